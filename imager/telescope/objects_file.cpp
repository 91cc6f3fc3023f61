// The user sky-object file: line format, escaping and the bounded reader.
#include "objects_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "indigo_base.h"

namespace {

bool is_blank(char c) {
	return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

int hex_digit(char c) {
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// A cursor over one line; every read stays inside [p, end).
struct line_reader {
	const char *p;
	const char *end;
	bool escapes;        // texts written by this reader's writer
	bool decimal_comma;  // numbers written under a decimal-comma locale

	void skip_blanks() {
		while (p < end && is_blank(*p))
			p++;
	}
	bool at_end() {
		skip_blanks();
		return p == end;
	}
	// A comma with blanks on either side.
	bool separator() {
		skip_blanks();
		if (p == end || *p != ',')
			return false;
		p++;
		skip_blanks();
		return true;
	}
	bool escaped_byte(QByteArray *out) {
		if (++p == end)
			return false;
		switch (*p) {
		case '"': out->append('"'); break;
		case '\\': out->append('\\'); break;
		case 'n': out->append('\n'); break;
		case 'r': out->append('\r'); break;
		case 't': out->append('\t'); break;
		case 'x': {
			int high = end - p > 2 ? hex_digit(p[1]) : -1, low = high >= 0 ? hex_digit(p[2]) : -1;
			if (low < 0) {
				out->append("\\x");
				break;
			}
			out->append((char)(high * 16 + low));
			p += 2;
			break;
		}
		default:
			// Not one of ours: a backslash of an older file, kept as it was.
			out->append('\\');
			out->append(*p);
		}
		p++;
		return true;
	}
	bool quoted(QByteArray *out) {
		if (p == end || *p != '"')
			return false;
		p++;
		out->clear();
		while (p < end && *p != '"') {
			if (escapes && *p == '\\') {
				if (!escaped_byte(out))
					return false;
			} else {
				out->append(*p++);
			}
		}
		if (p == end)
			return false;
		p++;
		return true;
	}
	bool digits(QByteArray *out) {
		const char *start = p;
		while (p < end && *p >= '0' && *p <= '9')
			out->append(*p++);
		return p > start;
	}
	// [+-]digits[(. or ,)digits][e[+-]digits], the comma only when it is the
	// line's decimal separator and a digit follows it.
	bool number(double *value) {
		QByteArray text;
		if (p < end && (*p == '+' || *p == '-'))
			text.append(*p++);
		bool whole = digits(&text);
		const char point = decimal_comma ? ',' : '.';
		bool fraction = false;
		if (p < end && *p == point && (!decimal_comma || (end - p > 1 && p[1] >= '0' && p[1] <= '9'))) {
			p++;
			text.append('.');
			fraction = digits(&text);
		}
		if (!whole && !fraction)
			return false;
		if (p < end && (*p == 'e' || *p == 'E')) {
			text.append(*p++);
			if (p < end && (*p == '+' || *p == '-'))
				text.append(*p++);
			if (!digits(&text))
				return false;
		}
		bool ok = false;
		*value = text.toDouble(&ok);   // C locale, whatever the process's
		return ok;
	}
};

bool parse_with(line_reader reader, object_line *out) {
	if (!reader.quoted(&out->name) || !reader.separator() || !reader.number(&out->ra) || !reader.separator() ||
		!reader.number(&out->dec) || !reader.separator() || !reader.number(&out->mag))
		return false;
	out->description.clear();
	if (reader.at_end())
		return true;
	if (!reader.separator())
		return false;
	if (reader.p == reader.end)
		return true;
	// Whatever follows the description is ignored, as it always was.
	return reader.quoted(&out->description);
}

}  // namespace

QByteArray escape_object_text(const QByteArray &text) {
	static const char hex[] = "0123456789abcdef";
	QByteArray out;
	out.reserve(text.size() + 8);
	for (char c : text) {
		switch (c) {
		case '"': out.append("\\\""); break;
		case '\\': out.append("\\\\"); break;
		case '\n': out.append("\\n"); break;
		case '\r': out.append("\\r"); break;
		case '\t': out.append("\\t"); break;
		default:
			if ((unsigned char)c < 0x20 || c == 0x7f) {
				out.append("\\x");
				out.append(hex[(unsigned char)c >> 4]);
				out.append(hex[c & 15]);
			} else {
				out.append(c);
			}
		}
	}
	return out;
}

QByteArray format_object_line(const QString &name, double ra, double dec, double mag, const QString &description) {
	QByteArray line;
	line.append('"').append(escape_object_text(name.toUtf8())).append("\", ");
	line.append(QByteArray::number(ra, 'f', 6)).append(", ");
	line.append(QByteArray::number(dec, 'f', 6)).append(", ");
	line.append(QByteArray::number(mag, 'f', 6)).append(", ");
	line.append('"').append(escape_object_text(description.toUtf8())).append("\"\n");
	return line;
}

object_line_kind parse_object_line(const char *text, size_t size, object_line *out) {
	line_reader reader = { text, text + size, true, false };
	reader.skip_blanks();
	if (reader.p == reader.end || *reader.p == '#')
		return OBJECT_LINE_SKIP;
	// Ours first; then numbers with a decimal comma; then the same two for a
	// line written before texts were escaped (a backslash that ends a name).
	static const bool forms[4][2] = { { true, false }, { true, true }, { false, false }, { false, true } };
	for (const auto &form : forms) {
		reader.escapes = form[0];
		reader.decimal_comma = form[1];
		if (parse_with(reader, out) && !out->name.trimmed().isEmpty())
			return OBJECT_LINE_OBJECT;
	}
	return OBJECT_LINE_ERROR;
}

// The whole file, at most OBJECTS_FILE_MAX_SIZE bytes; false when it cannot be
// had (missing: silently).
static bool read_whole_file(const char *path, QByteArray *data) {
	struct stat st;
	if (stat(path, &st) != 0)
		return false;
	if (!S_ISREG(st.st_mode)) {
		indigo_error("Object file error: %s is not a regular file", path);
		return false;
	}
	FILE *file = fopen(path, "rb");
	if (!file)
		return false;
	data->resize(OBJECTS_FILE_MAX_SIZE + 1);
	size_t size = fread(data->data(), 1, OBJECTS_FILE_MAX_SIZE + 1, file);
	bool failed = ferror(file);
	fclose(file);
	if (failed) {
		indigo_error("Object file error: cannot read %s", path);
		return false;
	}
	if (size > OBJECTS_FILE_MAX_SIZE) {
		indigo_error("Object file error: %s is larger than %d bytes", path, OBJECTS_FILE_MAX_SIZE);
		return false;
	}
	data->resize((int)size);
	return true;
}

bool read_objects_file(const char *path, const std::function<void(const object_line &)> &take) {
	QByteArray data;
	if (!read_whole_file(path, &data))
		return false;
	indigo_log("Objects file open: %s\n", path);
	const char *p = data.constData(), *end = p + data.size();
	int line_number = 0;
	while (p < end) {
		const char *newline = (const char *)memchr(p, '\n', end - p);
		const char *line_end = newline ? newline : end;
		line_number++;
		object_line object;
		switch (parse_object_line(p, line_end - p, &object)) {
		case OBJECT_LINE_OBJECT:
			take(object);
			break;
		case OBJECT_LINE_ERROR:
			indigo_error("Object file error: Parse error at line %d.", line_number);
			break;
		case OBJECT_LINE_SKIP:
			break;
		}
		p = newline ? newline + 1 : end;
	}
	return true;
}
