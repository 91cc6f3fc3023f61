// The user sky-object file "zel_imager.objects": one object a line,
//   "NAME", RA, DEC, MAG, "DESCRIPTION"
// RA in hours, Dec in degrees, numbers with a point and six decimals whatever
// the locale; texts in UTF-8 between double quotes, with \" \\ \n \r \t and
// \xHH escapes. Blank lines and lines starting with "#" are skipped. The
// reader also takes the lines of files written before texts were escaped and
// lines whose numbers carry a decimal comma.
#ifndef ZEL_OBJECTS_FILE_H
#define ZEL_OBJECTS_FILE_H

#include <stddef.h>

#include <functional>

#include <QByteArray>
#include <QString>

#define OBJECTS_FILE_NAME "zel_imager.objects"
// A larger file is refused whole: a sky-object list is a few kilobytes.
#define OBJECTS_FILE_MAX_SIZE (16 << 20)

// One object as read from a line: texts are UTF-8, unescaped, not trimmed.
struct object_line {
	QByteArray name;
	QByteArray description;
	double ra = 0, dec = 0, mag = 0;
};

enum object_line_kind {
	OBJECT_LINE_SKIP,    // blank or comment
	OBJECT_LINE_OBJECT,
	OBJECT_LINE_ERROR
};

// The quoted-field form of text (quotes not included).
QByteArray escape_object_text(const QByteArray &text);

// The file line of one object, newline included.
QByteArray format_object_line(const QString &name, double ra, double dec, double mag, const QString &description);

// Reads one line (without its newline) into out.
object_line_kind parse_object_line(const char *text, size_t size, object_line *out);

// Reads the file at path and hands every object to take, in file order;
// each bad line is logged with its line number and skipped. False, with
// nothing handed over, when the file is missing, not a regular file,
// unreadable or too large (the last three are logged).
bool read_objects_file(const char *path, const std::function<void(const object_line &)> &take);

#endif
