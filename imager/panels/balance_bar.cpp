/*
 * Draws and colours the correction-response bar. balance_bar_layout turns the widget size and a
 * value into the positions that paintEvent draws at. The gradient's bands and value_color both
 * follow m_good and m_warning, so where the marker sits on the scale matches the colour
 * format_correction_response gives its label. set_value only stores the value and its validity,
 * then schedules a repaint.
 */
#include "balance_bar.h"

#include <math.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

static const QColor good_colour(87, 164, 101), warning_colour(190, 155, 70), bad_colour(182, 87, 80);

// Leaves a 1 px border on every side and maps values from -0.9 to 0.9 linearly across the width.
// Example: width 182 gives w 180, the centre at x 91, and a value of 0.45 at 1 + (0.25 + 0.5)·180
// = 136.
balance_bar_geometry balance_bar_layout(int width, int height, double value) {
	balance_bar_geometry g;
	g.x = 1;
	g.y = 1;
	g.w = width - 2.0;
	g.h = height - 2.0;
	// Scale height is 0.34·h held to 3..8 px, and marker size is 0.5·h held to 5..11 px. At height
	// 22, h is 20, so s is 6.8 and k is 10.
	g.s = fmin(fmax(0.34 * g.h, 3.0), 8.0);
	g.k = fmin(fmax(0.5 * g.h, 5.0), 11.0);
	auto position = [&g](double v) {
		// NaN is drawn at the centre, and values past ±0.9 are pinned to the ends, so the marker
		// never leaves the bar.
		if (isnan(v))
			v = 0;
		v = fmin(fmax(v, -0.9), 0.9);
		return g.x + (v / 1.8 + 0.5) * g.w;
	};
	g.centre = position(0);
	g.marker = position(value);
	return g;
}

BalanceBar::BalanceBar(QWidget *parent) : QWidget(parent) {
	setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
	setToolTip(QString::fromUtf8("<b>Correction response</b> \u2014 how well the guiding is tuned on this axis.<br><br>"
		"It compares each frame's leftover error with the previous one, and the marker shows where the guiding currently sits:<br><br>"
		"\u2022 <b>Centre (green)</b> \u2014 well tuned. The leftover error is just random noise; there is nothing more the guider can usefully correct.<br>"
		"\u2022 <b>Left (over-correcting)</b> \u2014 the guider is overshooting and oscillating. Try lowering aggressiveness or raising the min-move.<br>"
		"\u2022 <b>Right (under-correcting)</b> \u2014 the error keeps drifting the same way between frames. Try raising aggressiveness.<br><br>"
		"A slight bias to the right is usually preferable, so judge by the colour and how far the marker sits from centre. "
		"Please note it needs a couple of minutes of steady guiding after start or parameter change before it becomes meaningful."));
}

void BalanceBar::set_value(double value, bool valid) {
	m_value = value;
	m_valid = valid;
	update();
}

QColor BalanceBar::value_color(double value) const {
	double m = fabs(value);
	// fabs keeps a NaN value as NaN, which is shown in the bad colour.
	if (isnan(m))
		return bad_colour;
	if (m <= m_good)
		return good_colour;
	if (m <= m_warning)
		return warning_colour;
	return bad_colour;
}

QSize BalanceBar::sizeHint() const {
	return QSize(180, 22);
}

QSize BalanceBar::minimumSizeHint() const {
	return QSize(60, 12);
}

void BalanceBar::paintEvent(QPaintEvent *) {
	QPainter p(this);
	p.setRenderHint(QPainter::Antialiasing, true);
	balance_bar_geometry g = balance_bar_layout(width(), height(), m_value);
	// Stops at 0.5 ± threshold/1.8 use the same mapping as position, so band edges fall where
	// |value| is 0.2 and 0.4, about 0.389 and 0.278 from the left end. b blends each edge over
	// 0.035 on either side.
	const double b = 0.035, good = m_good / (2 * m_range), warn = m_warning / (2 * m_range);
	QLinearGradient gradient(g.x, g.y, g.x + g.w, g.y);
	gradient.setColorAt(0, bad_colour);
	gradient.setColorAt(0.5 - warn - b, bad_colour);
	gradient.setColorAt(0.5 - warn + b, warning_colour);
	gradient.setColorAt(0.5 - good - b, warning_colour);
	gradient.setColorAt(0.5 - good + b, good_colour);
	gradient.setColorAt(0.5 + good - b, good_colour);
	gradient.setColorAt(0.5 + good + b, warning_colour);
	gradient.setColorAt(0.5 + warn - b, warning_colour);
	gradient.setColorAt(0.5 + warn + b, bad_colour);
	gradient.setColorAt(1, bad_colour);
	p.setPen(Qt::NoPen);
	p.setBrush(gradient);
	p.drawRoundedRect(QRectF(g.x, g.y, g.w, g.s), g.s / 2, g.s / 2);
	p.setPen(QPen(QColor(20, 20, 20, 200), 1.4, Qt::SolidLine));
	p.drawLine(QPointF(g.centre, g.y + 1), QPointF(g.centre, g.y + g.s - 1));
	if (m_valid) {
		QPolygonF marker;
		// The triangle hangs below the scale: its tip is 1 px under the scale, its base is k lower
		// and 1.1·k wide.
		marker << QPointF(g.marker, g.y + g.s + 1) << QPointF(g.marker - 0.55 * g.k, g.y + g.s + g.k) << QPointF(g.marker + 0.55 * g.k, g.y + g.s + g.k);
		p.setPen(QPen(QColor(20, 20, 20, 160), 1, Qt::SolidLine));
		p.setBrush(QColor(235, 235, 238));
		p.drawPolygon(marker);
	} else {
		p.setPen(QColor(150, 150, 150));
		p.drawText(QRectF(g.x, g.y + g.s, g.w, g.h - g.s), Qt::AlignCenter, "n/a");
	}
}

QString format_correction_response(BalanceBar *bar, double value, bool reported) {
	if (!reported)
		return "n/a";
	// Negative values use the minus sign U+2212 and all values get two decimals, so -0.3 becomes
	// "−0.30" in the warning colour. Without a bar the good colour is used.
	QString text = (value < 0 ? QString(QChar(0x2212)) : QString("+")) + QString::number(fabs(value), 'f', 2);
	QColor colour = bar ? bar->value_color(value) : good_colour;
	return QString("<span style='color:%1;'>%2</span>").arg(colour.name(), text);
}
