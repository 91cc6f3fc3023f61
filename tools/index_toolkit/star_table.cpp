// Plain-text star tables: "RA Dec magnitude" a line, degrees.
#include "index_toolkit.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Formats into a fixed buffer with room for a path and 128 more characters, so longer text is cut
// off; the format must take the path string first and then the line number.
static std::string message(const char *format, const char *path, long line = 0) {
	char text[INDIGO_SOLVER_PATH_SIZE + 128];
	snprintf(text, sizeof(text), format, path, line);
	return text;
}

// Reads three numbers separated by blanks or commas; false for anything else.
static bool parse_star(char *line, ToolStar *star) {
	double values[3];
	char *p = line;
	// A comma is skipped only before the second and third numbers, so "10.5, -20, 7.1" parses but
	// a line that starts with a comma fails in strtod.
	for (int i = 0; i < 3; i++) {
		while (*p == ' ' || *p == '\t' || (i > 0 && *p == ','))
			p++;
		char *end;
		errno = 0;
		values[i] = strtod(p, &end);
		// Fails when no digits were read or the value overflows; the finite check also turns away
		// "inf" and "nan", which strtod would accept.
		if (end == p || errno == ERANGE || !isfinite(values[i]))
			return false;
		p = end;
	}
	while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
		p++;
	// Only blanks and the line ending may follow the magnitude, so a fourth column fails the line.
	// Dec outside ±90 is an error, but RA is wrapped below.
	if (*p || values[1] < -90 || values[1] > 90)
		return false;
	// fmod keeps the sign, so -10 becomes 350 after the correction and 370 becomes 10.
	star->ra = fmod(values[0], 360.0);
	if (star->ra < 0)
		star->ra += 360;
	star->dec = values[1];
	star->mag = values[2];
	return true;
}

bool toolkit_read_text_table(const char *path, std::vector<ToolStar> *stars, std::string *error) {
	stars->clear();
	FILE *file = fopen(path, "r");
	if (!file) {
		*error = std::string(path) + ": cannot open: " + strerror(errno);
		return false;
	}
	char line[1024];
	long number = 0;
	while (fgets(line, sizeof(line), file)) {
		number++;
		// No newline before the end of the file means the line did not fit in the 1023-character
		// buffer; a last line with no newline is still read.
		if (!strchr(line, '\n') && !feof(file)) {
			*error = message("%s: line %ld is too long", path, number);
			fclose(file);
			return false;
		}
		char *p = line + strspn(line, " \t\r\n");
		if (!*p || *p == '#')
			continue;
		ToolStar star;
		// The first bad line stops the read; stars from the lines before it stay in the vector.
		if (!parse_star(p, &star)) {
			*error = message("%s: line %ld: expected RA and Dec in degrees and a magnitude", path, number);
			fclose(file);
			return false;
		}
		stars->push_back(star);
	}
	fclose(file);
	return true;
}

bool toolkit_write_text_table(const char *path, const std::vector<ToolStar> &stars, std::string *error) {
	FILE *file = fopen(path, "w");
	if (!file) {
		*error = std::string(path) + ": cannot create: " + strerror(errno);
		return false;
	}
	// The header starts with '#', so the reader skips it when the file is read back.
	fprintf(file, "# RA (deg) Dec (deg) magnitude\n");
	for (const ToolStar &s : stars)
		fprintf(file, "%.9f %.9f %.4f\n", s.ra, s.dec, s.mag);
	// Buffered output is written on close, so a write error only shows here.
	if (fclose(file) != 0) {
		*error = std::string(path) + ": write failed";
		return false;
	}
	return true;
}

bool toolkit_read_star_table(const char *path, std::vector<ToolStar> *stars, std::string *error) {
	char start[10] = { 0 };
	FILE *file = fopen(path, "rb");
	if (file) {
		size_t n = fread(start, 1, 9, file);
		fclose(file);
		// A FITS file opens with the SIMPLE keyword in its first nine bytes. A file that cannot be
		// opened goes to the text reader, which reports the error.
		if (n == 9 && memcmp(start, "SIMPLE  =", 9) == 0)
			return toolkit_read_fits_table(path, stars, error);
	}
	return toolkit_read_text_table(path, stars, error);
}
