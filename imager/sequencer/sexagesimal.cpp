// Sexagesimal text: five notations read by pattern, one written form.
#include "sexagesimal.h"

#include "indigo_base.h"

#include <QRegularExpression>
#include <cmath>

namespace {

// Each pattern is anchored at both ends and allows surrounding spaces. Minutes and seconds carry
// no sign; only the whole part does.
struct notations {
	QRegularExpression dms_decimals { QStringLiteral("^\\s*([+-]?\\d+):([0-5]?\\d):([0-5]?\\d)\\.(\\d+)\\s*$") };
	QRegularExpression dms { QStringLiteral("^\\s*([+-]?\\d+):([0-5]?\\d):([0-5]?\\d)\\s*$") };
	QRegularExpression dm_decimals { QStringLiteral("^\\s*([+-]?\\d+):(\\d{1,2})\\.(\\d+)\\s*$") };
	QRegularExpression dm { QStringLiteral("^\\s*([+-]?\\d+):([0-5]?\\d)\\s*$") };
	QRegularExpression decimal { QStringLiteral("^\\s*([+-]?\\d+)(\\.(\\d+))?\\s*$") };
};

const notations &patterns() {
	// Built once, on first use; C++ runs this initialisation only once, even when the first calls
	// are concurrent.
	static const notations n;
	return n;
}

// The whole part's magnitude; digits beyond any integer type still read.
double whole_part(const QString &captured) {
	QString digits = captured;
	// The sign is dropped here and applied once to the total at the end. Otherwise "-1:30" would
	// give -1 + 0.5 = -0.5 instead of -1.5.
	if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
		digits.remove(0, 1);
	return digits.toDouble();
}

// Decimal digits d1 d2 ... as the fraction 0.d1d2...
double fraction(const QString &digits) {
	// "25" reads as 0.25, and leading zeros are kept: "05" reads as 0.05.
	return (QLatin1String("0.") + digits).toDouble();
}

}  // namespace

double parseSexagesimal(const QString &text, bool *ok) {
	bool read = true;
	const QString trimmed = text.trimmed();
	const notations &n = patterns();
	double whole = 0, seconds = 0;
	int minutes = 0;
	QRegularExpressionMatch m;
	if ((m = n.dms_decimals.match(trimmed)).hasMatch()) {
		whole = whole_part(m.captured(1));
		minutes = m.captured(2).toInt();
		seconds = m.captured(3).toInt() + fraction(m.captured(4));
	} else if ((m = n.dms.match(trimmed)).hasMatch()) {
		whole = whole_part(m.captured(1));
		minutes = m.captured(2).toInt();
		seconds = m.captured(3).toInt();
	} else if ((m = n.dm_decimals.match(trimmed)).hasMatch()) {
		whole = whole_part(m.captured(1));
		minutes = m.captured(2).toInt();
		// In d:m.mm the fraction belongs to the minutes: "12:30.5" gives 30 minutes and 0.5 × 60 =
		// 30 seconds, so 12.50833.
		seconds = fraction(m.captured(3)) * 60;
	} else if ((m = n.dm.match(trimmed)).hasMatch()) {
		whole = whole_part(m.captured(1));
		minutes = m.captured(2).toInt();
	} else if (n.decimal.match(trimmed).hasMatch()) {
		const double value = trimmed.toDouble(&read);
		if (ok)
			*ok = read;
		return read ? value : 0;
	} else {
		if (ok)
			*ok = false;
		return 0;
	}
	QString message;
	// "12:75.0" is matched by d:m.mm, whose minutes take any two digits, and is refused here with
	// ok false.
	if (!check_sexagesimal_range(minutes, seconds, &message)) {
		indigo_debug("Validation error: %s", message.toUtf8().constData());
		if (ok)
			*ok = false;
		return 0;
	}
	if (ok)
		*ok = true;
	const double value = whole + minutes / 60.0 + seconds / 3600.0;
	// The sign comes from the text, so "-0:30" gives -0.5 even though its whole part is 0.
	return trimmed.startsWith(QLatin1Char('-')) ? -value : value;
}

QString formatSexagesimal(double value, int decimals, bool show_plus) {
	decimals = qBound(0, decimals, 15);
	const QString sign = std::signbit(value) ? QStringLiteral("-") : show_plus ? QStringLiteral("+") : QString();
	const double magnitude = std::fabs(value);
	double degrees = std::floor(magnitude);
	const double m = (magnitude - degrees) * 60;
	double minutes = std::floor(m);
	const double scale = std::pow(10.0, decimals);
	// Seconds are rounded to the requested decimals and can reach 60, which carries upward:
	// 1.9999999 with 0 decimals gives 1°, 59′ and round(59.9996) = 60, so the result is 02:00:00.
	double seconds = std::round((m - minutes) * 60 * scale) / scale;
	if (seconds >= 60) {
		seconds = 0;
		minutes += 1;
		if (minutes > 59) {
			minutes = 0;
			degrees += 1;
		}
	}
	// Without decimals there is no point, so the seconds take two places.
	const int seconds_width = decimals > 0 ? decimals + 3 : 2;
	// With 2 decimals the seconds field is 5 wide, for example "05.25".
	return QStringLiteral("%1%2:%3:%4")
		.arg(sign)
		.arg(degrees, 2, 'f', 0, QLatin1Char('0'))
		.arg(minutes, 2, 'f', 0, QLatin1Char('0'))
		.arg(seconds, seconds_width, 'f', decimals, QLatin1Char('0'));
}

bool check_sexagesimal_range(int minutes, double seconds, QString *message) {
	if (minutes > 59) {
		if (message)
			*message = QStringLiteral("Minutes value %1 exceeds maximum of 59").arg(minutes);
		return false;
	}
	if (seconds >= 60) {
		if (message)
			*message = QStringLiteral("Seconds value %1 exceeds maximum of 59.999").arg(seconds);
		return false;
	}
	return true;
}
