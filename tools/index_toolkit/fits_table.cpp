// Reading RA, Dec and magnitude columns from the first binary table of a FITS
// file. Every size comes from the file and is checked before use.
#include "index_toolkit.h"
#include "tool_support.h"

#include <ctype.h>
#include <map>
#include <math.h>
#include <stdio.h>
#include <string.h>

// Header and data units start at multiples of this; each header card is FITS_CARD bytes.
#define FITS_BLOCK 2880
#define FITS_CARD 80

namespace {

// Keyword to value; a repeated keyword keeps the value of its last card.
typedef std::map<std::string, std::string> Cards;

std::string trim(const std::string &s) {
	size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
	return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Keyword values of one header starting at offset; header_size gets its length
// in whole blocks. False when no END card comes before the data ends.
bool read_header(const std::vector<uint8_t> &data, uint64_t offset, Cards *cards, uint64_t *header_size) {
	cards->clear();
	// Scans only while a whole card fits, so a truncated last card is never read.
	for (uint64_t at = offset; at + FITS_CARD <= data.size(); at += FITS_CARD) {
		std::string card((const char *)data.data() + at, FITS_CARD);
		std::string keyword = trim(card.substr(0, 8));
		if (keyword == "END") {
			// Rounds up to whole blocks: if END is the 40th card, used is 3200 and the header
			// takes 5760 bytes.
			uint64_t used = at + FITS_CARD - offset;
			*header_size = (used + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK;
			return true;
		}
		// Only cards with "= " in columns 9 and 10 carry values; others, such as comments, are
		// skipped.
		if (card.compare(8, 2, "= ") != 0)
			continue;
		std::string value = card.substr(10);
		// A quoted value keeps the text up to the next quote; a value with no closing quote
		// becomes empty.
		if (trim(value).rfind('\'', 0) == 0) {
			size_t open = value.find('\''), close = value.find('\'', open + 1);
			value = close == std::string::npos ? "" : value.substr(open + 1, close - open - 1);
		} else {
			// Drops the comment after the slash from unquoted values.
			size_t slash = value.find('/');
			if (slash != std::string::npos)
				value = value.substr(0, slash);
		}
		(*cards)[keyword] = trim(value);
	}
	return false;
}

bool integer_card(const Cards &cards, const std::string &key, int64_t *value, int64_t lo, int64_t hi) {
	auto it = cards.find(key);
	if (it == cards.end())
		return false;
	char *end;
	long long v = strtoll(it->second.c_str(), &end, 10);
	// The whole value must be an integer within [lo, hi]; "T" or "12.5" fail.
	if (end == it->second.c_str() || *end || v < lo || v > hi)
		return false;
	*value = v;
	return true;
}

double real_card(const Cards &cards, const std::string &key, double fallback) {
	auto it = cards.find(key);
	if (it == cards.end())
		return fallback;
	char *end;
	double v = strtod(it->second.c_str(), &end);
	// Unparseable values fall back; trailing text after a number is ignored.
	return end == it->second.c_str() ? fallback : v;
}

// Bytes of the data that follows a header: |BITPIX| / 8 * GCOUNT * (PCOUNT + product of NAXISn).
bool data_size(const Cards &cards, uint64_t *size) {
	int64_t bitpix, naxis, pcount = 0, gcount = 1;
	if (!integer_card(cards, "BITPIX", &bitpix, -64, 64) || !integer_card(cards, "NAXIS", &naxis, 0, 999))
		return false;
	if (cards.count("PCOUNT") && !integer_card(cards, "PCOUNT", &pcount, 0, INT64_C(1) << 40))
		return false;
	if (cards.count("GCOUNT") && !integer_card(cards, "GCOUNT", &gcount, 0, 1 << 10))
		return false;
	// NAXIS 0 means no data follows the header.
	if (naxis == 0) {
		*size = 0;
		return true;
	}
	uint64_t product = 1;
	for (int i = 1; i <= naxis; i++) {
		int64_t n;
		// Keeps the product of the axes at or below 2^50 so that the multiply cannot overflow; a
		// zero axis makes the product, and so the data, zero.
		if (!integer_card(cards, "NAXIS" + std::to_string(i), &n, 0, INT64_C(1) << 40) || (n && product > (UINT64_C(1) << 50) / (uint64_t)n))
			return false;
		product *= (uint64_t)n;
	}
	*size = (uint64_t)(bitpix < 0 ? -bitpix : bitpix) / 8 * (uint64_t)gcount * ((uint64_t)pcount + product);
	return true;
}

// offset is the byte position in a row, or -1 until the column is found.
struct Column {
	int64_t offset = -1;
	char type = 0;
	double scale = 1, zero = 0;
};

// Bytes of one field of a TFORM ("1D", "E", "20A") and its type letter.
bool field_width(const std::string &form, int64_t *repeat, char *type, int64_t *bytes) {
	size_t i = 0;
	while (i < form.size() && isdigit((unsigned char)form[i]))
		i++;
	*repeat = i ? strtoll(form.substr(0, i).c_str(), nullptr, 10) : 1;
	if (i >= form.size() || *repeat < 0 || *repeat > 1 << 24)
		return false;
	*type = (char)toupper((unsigned char)form[i]);
	static const char types[] = "LXBIJKAEDCMPQ";
	// Bytes per element, paired by position with the type letters; X counts bits, so 12X takes 2
	// bytes.
	static const int sizes[] = { 1, 1, 1, 2, 4, 8, 1, 4, 8, 8, 16, 8, 16 };
	const char *at = strchr(types, *type);
	// strchr also matches the terminating '\0', so an empty type has to be rejected here.
	if (!at || !*type)
		return false;
	int64_t size = sizes[at - types];
	*bytes = *type == 'X' ? (*repeat + 7) / 8 : *repeat * size;
	return true;
}

double read_value(const uint8_t *p, char type) {
	uint64_t bits = 0;
	int n = type == 'I' ? 2 : (type == 'J' || type == 'E') ? 4 : 8;
	for (int i = 0; i < n; i++)
		bits = bits << 8 | p[i];
	switch (type) {
	case 'I':
		return (int16_t)bits;
	case 'J':
		return (int32_t)bits;
	case 'K':
		return (double)(int64_t)bits;
	case 'E': {
		uint32_t b = (uint32_t)bits;
		float f;
		// memcpy reinterprets the 32 bits as an IEEE single without breaking aliasing rules.
		memcpy(&f, &b, 4);
		return f;
	}
	default: {
		double d;
		memcpy(&d, &bits, 8);
		return d;
	}
	}
}

// Finds the three columns of a binary table header; row_bytes is NAXIS1.
bool find_columns(const Cards &cards, int64_t row_bytes, Column columns[3], std::string *why) {
	static const char *names[3] = { "RA", "DEC", "MAG" };
	int64_t fields, offset = 0;
	if (!integer_card(cards, "TFIELDS", &fields, 0, 999)) {
		*why = "no TFIELDS";
		return false;
	}
	for (int64_t i = 1; i <= fields; i++) {
		std::string n = std::to_string(i);
		auto form = cards.find("TFORM" + n);
		int64_t repeat, bytes;
		char type;
		if (form == cards.end() || !field_width(form->second, &repeat, &type, &bytes)) {
			*why = "bad TFORM" + n;
			return false;
		}
		auto name = cards.find("TTYPE" + n);
		std::string upper = name == cards.end() ? "" : name->second;
		for (auto &c : upper)
			c = (char)toupper((unsigned char)c);
		for (int k = 0; k < 3; k++) {
			// TTYPE names are compared in upper case, and only the first column of each name is
			// used.
			if (upper != names[k] || columns[k].offset >= 0)
				continue;
			// Only one scalar of type D, E, I, J or K per row is accepted.
			if (repeat != 1 || !strchr("DEIJK", type)) {
				*why = std::string("column ") + names[k] + " is not one number";
				return false;
			}
			columns[k].offset = offset;
			columns[k].type = type;
			columns[k].scale = real_card(cards, "TSCAL" + n, 1);
			columns[k].zero = real_card(cards, "TZERO" + n, 0);
		}
		// Every field, matched or not, advances the offset, so later columns get their true
		// positions.
		offset += bytes;
	}
	// The summed field widths must fit in NAXIS1, so every read stays inside its row.
	if (offset > row_bytes) {
		*why = "columns wider than NAXIS1";
		return false;
	}
	for (int k = 0; k < 3; k++)
		if (columns[k].offset < 0) {
			*why = std::string("no column ") + names[k];
			return false;
		}
	return true;
}

bool read_rows(const std::vector<uint8_t> &data, uint64_t at, int64_t row_bytes, int64_t rows, const Column columns[3], std::vector<ToolStar> *stars, std::string *why) {
	for (int64_t r = 0; r < rows; r++) {
		// The caller has checked that rows * row_bytes fits in the data unit.
		const uint8_t *row = data.data() + at + (uint64_t)(r * row_bytes);
		double v[3];
		for (int k = 0; k < 3; k++)
			v[k] = read_value(row + columns[k].offset, columns[k].type) * columns[k].scale + columns[k].zero;
		// One bad row rejects the whole table rather than being skipped.
		if (!isfinite(v[0]) || !isfinite(v[1]) || !isfinite(v[2]) || v[1] < -90 || v[1] > 90) {
			*why = "row " + std::to_string(r + 1) + " has no valid RA, Dec and magnitude";
			return false;
		}
		// fmod keeps the sign, so -10 becomes -10 and then 350.
		double ra = fmod(v[0], 360.0);
		stars->push_back({ ra < 0 ? ra + 360 : ra, v[1], v[2] });
	}
	return true;
}

}

bool toolkit_read_fits_table(const char *path, std::vector<ToolStar> *stars, std::string *error) {
	stars->clear();
	std::vector<uint8_t> data;
	if (!tool_read_file(path, &data)) {
		*error = std::string(path) + ": cannot read";
		return false;
	}
	uint64_t at = 0;
	for (int hdu = 0; at < data.size(); hdu++) {
		Cards cards;
		uint64_t header_size, size;
		if (!read_header(data, at, &cards, &header_size) || !data_size(cards, &size)) {
			*error = std::string(path) + ": header " + std::to_string(hdu + 1) + " is not valid FITS";
			return false;
		}
		uint64_t data_at = at + header_size;
		// Compares by subtraction so that the sum cannot overflow.
		if (data_at > data.size() || data.size() - data_at < size) {
			*error = std::string(path) + ": data of header " + std::to_string(hdu + 1) + " is truncated";
			return false;
		}
		// The primary header is never a table; operator[] yields an empty value when XTENSION is
		// absent.
		if (hdu > 0 && cards["XTENSION"] == "BINTABLE") {
			int64_t row_bytes, rows;
			Column columns[3];
			std::string why;
			// rows * row_bytes is checked against size by division to avoid overflow; with
			// row_bytes 0 the check is skipped.
			if (!integer_card(cards, "NAXIS1", &row_bytes, 0, INT64_C(1) << 30) || !integer_card(cards, "NAXIS2", &rows, 0, INT64_C(1) << 40) ||
				(row_bytes > 0 && (uint64_t)rows > size / (uint64_t)row_bytes) || !find_columns(cards, row_bytes, columns, &why) || !read_rows(data, data_at, row_bytes, rows, columns, stars, &why)) {
				*error = std::string(path) + ": binary table: " + (why.empty() ? "bad NAXIS1 or NAXIS2" : why);
				// Drops the stars read before the failing row.
				stars->clear();
				return false;
			}
			// Only the first binary table is read; later ones are ignored.
			return true;
		}
		// The next header starts after the data, padded to whole blocks.
		at = data_at + (size + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK;
	}
	*error = std::string(path) + ": no binary table";
	return false;
}
