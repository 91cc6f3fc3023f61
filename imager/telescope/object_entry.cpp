// Checks of a typed sky object.
#include "object_entry.h"

#include <math.h>

#include <QRegularExpression>

#include "indigo_base.h"

// The value of text in [low, high] when the whole of it matches pattern; NaN otherwise.
static double checked_value(const QString &text, const QRegularExpression &pattern, double low, double high) {
	// The anchors make the pattern cover the whole text, so a stray letter anywhere rejects it.
	if (!pattern.match(text).hasMatch())
		return NAN;
	const double value = indigo_stod(text.toUtf8().constData());
	// The range is inclusive. A NaN from parsing fails both comparisons and stays NaN.
	return value >= low && value <= high ? value : NAN;
}

object_entry check_object_entry(const QString &name, const QString &ra, const QString &dec, const QString &description) {
	// Compiled once. The RA pattern allows no sign, so "-1" is marked invalid.
	static const QRegularExpression ra_pattern("\\A\\d*:?\\d*:?\\d*\\.?\\d*\\z");
	static const QRegularExpression dec_pattern("\\A[+-]?\\d*:?\\d*:?\\d*\\.?\\d*\\z");
	object_entry entry;
	entry.faults = 0;
	entry.name = name.trimmed();
	entry.description = description.trimmed();
	const QString ra_text = ra.trimmed(), dec_text = dec.trimmed();
	if (entry.name.isEmpty())
		entry.faults |= OBJECT_NAME_EMPTY;
	if (ra_text.isEmpty())
		entry.faults |= OBJECT_RA_EMPTY;
	if (dec_text.isEmpty())
		entry.faults |= OBJECT_DEC_EMPTY;
	// The checks run independently, so faults can hold several bits at once: an empty name with RA
	// 25 gives OBJECT_NAME_EMPTY | OBJECT_RA_INVALID, which is 9.
	entry.ra = checked_value(ra_text, ra_pattern, 0, 24);
	if (isnan(entry.ra))
		entry.faults |= OBJECT_RA_INVALID;
	entry.dec = checked_value(dec_text, dec_pattern, -90, 90);
	if (isnan(entry.dec))
		entry.faults |= OBJECT_DEC_INVALID;
	return entry;
}
