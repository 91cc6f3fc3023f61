// Overlay texts: the measurement panel's table and the inspection labels.
#include "overlay_texts.h"

#include <cmath>

void snr_grade(const SNRResult &result, QString *grade, QString *colour) {
	// Upper bounds are exclusive and checked in ascending order. SNR 7 gives "Fair", SNR 3 gives
	// "Weak", and 50 or more falls through to "Excellent".
	static const struct { double below; const char *grade, *colour; } grades[] = {
		{ 3, "Noisy", "#FF0000" }, { 5, "Weak", "#FF6600" }, { 10, "Fair", "#FFA500" },
		{ 20, "Good", "#FFFF00" }, { 50, "Very Good", "#9ABD32" },
	};
	// Saturation takes precedence over any SNR value.
	if (result.saturated) {
		*grade = "SATURATED";
		*colour = "#FF00FF";
		return;
	}
	for (auto &g : grades)
		if (result.snr < g.below) {
			*grade = g.grade;
			*colour = g.colour;
			return;
		}
	*grade = "Excellent";
	*colour = "#00DD00";
}

QString snr_overlay_text(const SNRResult &result) {
	if (!result.valid) {
		// An empty message is replaced by a default text. Either text is returned in bold.
		QString message = result.message.empty() ? QString(" SNR: No star detected") : QString::fromStdString(result.message);
		return "<b>" + message + "</b>";
	}
	QString grade, colour;
	snr_grade(result, &grade, &colour);
	// A peak below 1.5 is printed with five decimals and no unit, for example 0.73 becomes
	// "0.73000". Otherwise values get no decimals and " ADU".
	int p = result.peak < 1.5 ? 5 : 0;
	QString unit = result.peak < 1.5 ? "" : " ADU";
	// The angle is added only from eccentricity 0.1 upward.
	QString eccentricity = result.eccentricity >= 0.1
		? QString("%1 (%2°)").arg(QString::number(result.eccentricity, 'f', 3), QString::number(result.angle, 'f', 0))
		: QString("%1").arg(QString::number(result.eccentricity, 'f', 3));
	auto n = [](double v, int decimals) { return QString::number(v, 'f', decimals); };
	// Multi-argument arg fills the lowest remaining placeholders. The first call fills %1 to %9
	// and the second %10 to %18, and the last two calls fill %19 and %20.
	return QString("<table cellspacing='5' cellpadding='0' style='border-collapse: collapse;'>"
		"<tr><td><b>SNR:</b></td><td align='right'><b><font color='%1'>%2</font> (%3)</b></td></tr>"
		"<tr><td>Peak:</td><td align='right'>%4%5</td></tr>"
		"<tr><td>Total Flux:</td><td align='right'>%6%7</td></tr>"
		"<tr><td>μ Signal:</td><td align='right'>%8±%9%10</td></tr>"
		"<tr><td>μ Background:</td><td align='right'>%11±%12%13</td></tr>"
		"<tr><td>HFD:</td><td align='right'>%14 px</td></tr>"
		"<tr><td>Eccentricity:</td><td align='right'>%15</td></tr>"
		"<tr><td>Center:</td><td align='right'>(%16,%17)</td></tr>"
		"<tr><td>Radius:</td><td align='right'>%18px (%19/%20)</td></tr></table>")
		.arg(colour, n(result.snr, 1), grade, n(result.peak, p), unit, n(result.net_signal, p), unit, n(result.mean_signal, p), n(result.signal_sigma, p))
		.arg(unit, n(result.mean_background, p), n(result.background_sigma, p), unit, n(result.hfd, 2), eccentricity, n(result.center_x, 1), n(result.center_y, 1), n(result.aperture_radius, 1))
		.arg(result.aperture_pixels)
		.arg(result.background_pixels);
}

// 0.4 and 0.55 both fall in class 1. NaN also does, because both comparisons are false for it.
int elongation_class(double eccentricity) {
	if (eccentricity < 0.4)
		return 0;
	if (eccentricity > 0.55)
		return 2;
	return 1;
}

QColor elongation_outline(int elongation) {
	static const QColor colours[3] = { QColor(0, 200, 120), QColor(255, 180, 80), QColor(220, 60, 60) };
	// An index outside 0 to 2 gets the medium colour.
	return colours[elongation < 0 || elongation > 2 ? 1 : elongation];
}

QColor elongation_axis(int elongation) {
	static const QColor colours[3] = { QColor(120, 240, 200), QColor(255, 220, 120), QColor(255, 140, 140) };
	return colours[elongation < 0 || elongation > 2 ? 1 : elongation];
}

QStringList inspection_label_lines(double hfd, bool has_shape, double eccentricity, double angle, bool has_counts, int found, int used, int dropped) {
	QStringList lines;
	lines << QString("%1 px").arg(QString::number(hfd, 'f', 2));
	if (has_shape)
		lines << QString("ε:%1 ∠%2°").arg(QString::number(eccentricity, 'f', 2), QString::number(angle, 'f', 0));
	if (has_counts)
		lines << QString("★%1 ✓%2 ✕%3").arg(found).arg(used).arg(dropped);
	return lines;
}
