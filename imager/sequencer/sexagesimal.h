// Sexagesimal text of hours and degrees as typed into and shown by the angle
// fields of sequence items.
#ifndef ZEL_SEXAGESIMAL_H
#define ZEL_SEXAGESIMAL_H

#include <QString>

// Reads d:m:s.ss, d:m:s, d:m.mm, d:m or a plain decimal number, each with an
// optional sign. Returns 0 with ok false for text it cannot read.
double parseSexagesimal(const QString &text, bool *ok = nullptr);

// "[sign]DD:MM:SS.ss" with the given number of decimals; the sign is "-" for a
// set sign bit, "+" for other values when show_plus, else nothing.
QString formatSexagesimal(double value, int decimals, bool show_plus);

// True when minutes lie in 0..59 and seconds below 60; else false with message set.
bool check_sexagesimal_range(int minutes, double seconds, QString *message);

#endif
