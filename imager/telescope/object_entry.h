// Checks of a sky object typed by the user: name, RA and Dec texts.
#ifndef ZEL_OBJECT_ENTRY_H
#define ZEL_OBJECT_ENTRY_H

#include <QString>

enum object_entry_fault {
	OBJECT_NAME_EMPTY = 1,
	OBJECT_RA_EMPTY = 2,
	OBJECT_DEC_EMPTY = 4,
	OBJECT_RA_INVALID = 8,
	OBJECT_DEC_INVALID = 16
};

struct object_entry {
	QString name;          // trimmed
	QString description;   // trimmed
	double ra;             // hours, when valid
	double dec;            // degrees, when valid
	unsigned faults;       // object_entry_fault bits, 0 when the entry is good
};

// RA: sexagesimal or decimal hours from 0 to 24, digits, colons and one point
// only (no sign). Dec: the same in degrees from -90 to 90, with an optional
// sign. Every check runs, so faults names every field that is wrong.
object_entry check_object_entry(const QString &name, const QString &ra, const QString &dec, const QString &description);

#endif
