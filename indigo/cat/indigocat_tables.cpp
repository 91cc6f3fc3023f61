// Reading the catalogue table texts into rows, and filling their JNow positions.
#include "indigocat_internal.h"

#include "indigo_base.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// Reads a plain decimal ("-12.345", no exponent) of the whole field. Independent of
// the C locale, which Qt programs set from the environment.
static bool read_decimal(const char *text, double *value) {
	// Example: "-12.345" gives mantissa 12345 and 3 decimals, so 12345 / 10^3 = 12.345, which is
	// then negated. A second '.', any other character, a lone sign or an empty field returns
	// false.
	const char *s = text;
	bool negative = *s == '-';
	if (*s == '-' || *s == '+')
		s++;
	uint64_t mantissa = 0;
	int digits = 0, decimals = 0;
	bool point = false;
	for (; *s; s++) {
		if (*s == '.' && !point) {
			point = true;
		} else if (*s >= '0' && *s <= '9') {
			// At most 18 digits keeps the mantissa below 10^18, inside uint64_t, so the multiply
			// cannot overflow.
			if (++digits > 18)
				return false;
			mantissa = mantissa * 10 + (uint64_t)(*s - '0');
			decimals += point;
		} else {
			return false;
		}
	}
	if (digits == 0)
		return false;
	double result = (double)mantissa;
	if (decimals > 0)
		result /= pow(10.0, decimals);
	*value = negative ? -result : result;
	return true;
}

static bool read_integer(const char *text, long min, long max, long *value) {
	double number;
	// Any '.' rejects the field, so "3.0" is not an integer. The range is checked on the double,
	// before the cast to long.
	if (!read_decimal(text, &number) || strchr(text, '.') || number < min || number > max)
		return false;
	*value = (long)number;
	return true;
}

// Splits the line at tabs in place; returns the number of fields (up to max).
static int split_fields(char *line, char **fields, int max) {
	// Example: "a\tb\tc" with max 7 gives 3 fields. One tab too many returns max + 1, so callers
	// that require exactly max fields reject both short and long lines.
	int count = 0;
	fields[count++] = line;
	for (char *s = line; *s; s++) {
		if (*s == '\t') {
			if (count == max)
				return max + 1;
			*s = 0;
			fields[count++] = s + 1;
		}
	}
	return count;
}

// Calls read_line for each line of text that is not blank or a comment. Lines are
// terminated in place; text must hold size + 1 bytes.
template <typename F> static void for_each_line(char *text, size_t size, F read_line) {
	// Terminates the last line when the text does not end in a newline; this is the extra byte the
	// caller allocated.
	text[size] = 0;
	char *line = text;
	int number = 0;
	while (line < text + size) {
		char *end = (char *)memchr(line, '\n', (size_t)(text + size - line));
		if (!end)
			end = text + size;
		*end = 0;
		// Strips the CR of CRLF line ends.
		if (end > line && end[-1] == '\r')
			end[-1] = 0;
		// Counted before the skip test, so logged numbers match the file's lines, blank and
		// comment lines included.
		number++;
		if (*line && *line != '#')
			read_line(line, number);
		// When end is text + size this steps one past it, and the loop ends.
		line = end + 1;
	}
}

static bool in_range(double value, double min, double max) {
	return value >= min && value <= max;
}

static bool is_hours(double ra) {
	return ra >= 0 && ra < 24;
}

static bool read_star(char *line, indigo_star_entry *star) {
	char *f[7];
	long hip;
	double ra, dec, mag, pmra, pmdec;
	// Fields in order: hip, RA, Dec, magnitude, pmRA, pmDec, name; the row stores them in a
	// different order.
	if (split_fields(line, f, 7) != 7 || !read_integer(f[0], 1, 129999, &hip) || !read_decimal(f[1], &ra) || !read_decimal(f[2], &dec) || !read_decimal(f[3], &mag) || !read_decimal(f[4], &pmra) || !read_decimal(f[5], &pmdec))
		return false;
	// A name points into the table text, so that text must live as long as the rows; an empty name
	// becomes null.
	if (!is_hours(ra) || !in_range(dec, -90, 90) || !in_range(mag, -30, 30) || !in_range(pmra, -1e5, 1e5) || !in_range(pmdec, -1e5, 1e5))
		return false;
	*star = indigo_star_entry{(int32_t)hip, ra, dec, pmra, pmdec, (float)mag, *f[6] ? f[6] : nullptr, 0, 0};
	return true;
}

static bool read_dso(char *line, indigo_dso_entry *dso) {
	char *f[9];
	long type;
	double ra, dec, mag, major, minor, angle;
	// Fields in order: id, type, RA, Dec, magnitude, major axis, minor axis, angle, names. An
	// empty id is rejected, and the type must index indigocat_dso_type_description.
	if (split_fields(line, f, 9) != 9 || !*f[0] || !read_integer(f[1], 0, INDIGOCAT_DSO_TYPE_COUNT - 1, &type) || !read_decimal(f[2], &ra) || !read_decimal(f[3], &dec) || !read_decimal(f[4], &mag) || !read_decimal(f[5], &major) || !read_decimal(f[6], &minor) || !read_decimal(f[7], &angle))
		return false;
	// names stays a pointer into the text even when empty, giving the "" the header describes.
	if (!is_hours(ra) || !in_range(dec, -90, 90) || !in_range(mag, -30, 30) || !in_range(major, 0, 1e4) || !in_range(minor, 0, 1e4) || !in_range(angle, -360, 360))
		return false;
	*dso = indigo_dso_entry{f[0], (int8_t)type, ra, dec, (float)mag, (float)major, (float)minor, (float)angle, f[8], 0, 0};
	return true;
}

// Parses text into rows with read_row, then adds end_row. Rows go to a new array.
template <typename Row, typename Reader> static bool parse_table(const char *data, size_t size, const char *what, Reader read_row, const Row &end_row, char **text_out, Row **rows_out, size_t *count, size_t *rejected) {
	*text_out = nullptr;
	*rows_out = nullptr;
	*count = *rejected = 0;
	// One byte more than the data, for for_each_line's terminator. A size of 0 still yields a
	// table holding only the end row.
	char *text = (char *)malloc(size + 1);
	if (!text)
		return false;
	// Skipped for size 0, so data is never read then.
	if (size)
		memcpy(text, data, size);
	std::vector<Row> rows;
	for_each_line(text, size, [&](char *line, int number) {
		Row row;
		if (read_row(line, &row)) {
			rows.push_back(row);
		} else {
			indigo_error("Sky catalogue: %s line %d cannot be read", what, number);
			(*rejected)++;
		}
	});
	// The end row is value-initialised, so hip is 0 or id is null: the marker readers stop at.
	rows.push_back(end_row);
	// Copied to a malloc'd array so the free functions can release it with free. The rows are
	// plain structs, so a byte copy suffices.
	Row *array = (Row *)malloc(rows.size() * sizeof(Row));
	if (!array) {
		free(text);
		return false;
	}
	memcpy((void *)array, rows.data(), rows.size() * sizeof(Row));
	*text_out = text;
	*rows_out = array;
	*count = rows.size() - 1;
	return true;
}

bool indigocat_parse_star_table(const char *data, size_t size, indigocat_star_table *table) {
	return parse_table(data, size, "star table", read_star, indigo_star_entry{}, &table->text, &table->rows, &table->count, &table->rejected);
}

bool indigocat_parse_dso_table(const char *data, size_t size, indigocat_dso_table *table) {
	return parse_table(data, size, "deep-sky table", read_dso, indigo_dso_entry{}, &table->text, &table->rows, &table->count, &table->rejected);
}

void indigocat_free_star_table(indigocat_star_table *table) {
	// Resetting to an empty table means a second call frees only null pointers.
	free(table->rows);
	free(table->text);
	*table = indigocat_star_table{};
}

void indigocat_free_dso_table(indigocat_dso_table *table) {
	free(table->rows);
	free(table->text);
	*table = indigocat_dso_table{};
}

void indigocat_fill_star_table(indigocat_star_table *table, const indigocat_epoch *epoch) {
	// Covers only the first count rows; the end row keeps its zero JNow fields.
	for (size_t i = 0; i < table->count; i++) {
		indigo_star_entry *star = &table->rows[i];
		star->ra_now = star->ra;
		star->dec_now = star->dec;
		indigocat_to_epoch(epoch, &star->ra_now, &star->dec_now, star->pmra, star->pmdec);
	}
}

void indigocat_fill_dso_table(indigocat_dso_table *table, const indigocat_epoch *epoch) {
	for (size_t i = 0; i < table->count; i++) {
		indigo_dso_entry *dso = &table->rows[i];
		dso->ra_now = dso->ra;
		dso->dec_now = dso->dec;
		// Deep-sky objects carry no proper motion.
		indigocat_to_epoch(epoch, &dso->ra_now, &dso->dec_now, 0, 0);
	}
}
