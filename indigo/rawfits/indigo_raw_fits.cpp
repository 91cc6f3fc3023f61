// INDIGO RAW to FITS: header check, keyword tail, FITS cards and the
// big-endian (planar for colour) data block.
#include "indigo_raw_fits.h"
#include "indigo_base.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

// Header and data are each padded to whole blocks of 2880 bytes, which is 36 cards of 80
// characters.
#define FITS_BLOCK 2880
#define FITS_CARD 80
// Four magic bytes, then the width and the height as little-endian 32-bit values; the pixel
// samples follow straight after.
#define RAW_HEADER 12
#define PATTERN_MAX 16

namespace {

// Filled by parse_raw_header; pixel_bytes also gives the offset of the keyword tail, which starts
// right after the samples.
struct raw_layout {
	uint32_t width;
	uint32_t height;
	int channels;               // 1 or 3
	int bytes;                  // per sample: 1 or 2
	uint64_t pixel_bytes;       // width x height x channels x bytes
};

// Assembled byte by byte, so the result does not depend on the host's byte order.
uint32_t read_le32(const unsigned char *p) {
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads and checks the 12-byte header against the buffer size.
bool parse_raw_header(const unsigned char *raw, uint64_t size, raw_layout *layout) {
	if (size < RAW_HEADER) {
		indigo_error("indigo_raw_to_fits: buffer too short for the header (%llu bytes)", (unsigned long long)size);
		return false;
	}
	if (memcmp(raw, "RAW1", 4) == 0) {
		layout->channels = 1; layout->bytes = 1;
	} else if (memcmp(raw, "RAW2", 4) == 0) {
		layout->channels = 1; layout->bytes = 2;
	} else if (memcmp(raw, "RAW3", 4) == 0) {
		layout->channels = 3; layout->bytes = 1;
	} else if (memcmp(raw, "RAW6", 4) == 0) {
		layout->channels = 3; layout->bytes = 2;
	} else {
		indigo_error("indigo_raw_to_fits: not an INDIGO RAW image");
		return false;
	}
	layout->width = read_le32(raw + 4);
	layout->height = read_le32(raw + 8);
	if (layout->width == 0 || layout->height == 0 || layout->width > INT32_MAX || layout->height > INT32_MAX) {
		indigo_error("indigo_raw_to_fits: bad image size %u x %u", layout->width, layout->height);
		return false;
	}
	// Checked by division: width x height x 6 can pass 2^64.
	const uint64_t row_bytes = (uint64_t)layout->width * layout->channels * layout->bytes;
	// size is at least 12 here and row_bytes is not zero, so the division is defined. Example:
	// width 4000 in RAW6 gives row_bytes 24000, and 100 000 012 bytes allow at most 4166 rows.
	if (layout->height > (size - RAW_HEADER) / row_bytes) {
		indigo_error("indigo_raw_to_fits: image %u x %u does not fit the data (%llu bytes)", layout->width, layout->height, (unsigned long long)size);
		return false;
	}
	// Cannot overflow, because the check above keeps it at most size - 12.
	layout->pixel_bytes = row_bytes * layout->height;
	return true;
}

// Finds BAYERPAT='XXXX'; among the records of a keyword tail ("SIMPLE=T;" then
// records ended by ';'). Writes the pattern without quotes; false when absent.
bool find_bayer_pattern(const char *tail, uint64_t length, char pattern[PATTERN_MAX + 1]) {
	// The tail must hold more than the 9 bytes of "SIMPLE=T;", so a tail with no records is
	// rejected.
	if (length <= 9 || memcmp(tail, "SIMPLE=T;", 9) != 0)
		return false;
	uint64_t start = 9;
	while (start < length) {
		const char *record = tail + start;
		// Bounded by the remaining length, so the tail does not need a terminating null.
		const void *end = memchr(record, ';', length - start);
		if (!end)
			return false;           // a last record without ';' does not count
		uint64_t record_length = (uint64_t)((const char *)end - record);
		// start moves past the ';' before the record is examined, so each continue goes on to the
		// next record.
		start += record_length + 1;
		if (record_length < 9 || memcmp(record, "BAYERPAT=", 9) != 0)
			continue;
		uint64_t i = 9;
		while (i < record_length && record[i] == ' ')
			i++;
		if (i >= record_length || record[i] != '\'')
			continue;
		uint64_t first = ++i, n = 0;
		while (i < record_length && record[i] != '\'')
			i++;
		if (i >= record_length)
			continue;
		// Only printable ASCII is copied, at most 16 characters. Example: 'RGGB    ' gives "RGGB"
		// once trailing blanks are trimmed. An all-blank value leaves n at 0, and the search moves
		// on to later records.
		for (uint64_t j = first; j < i && n < PATTERN_MAX; j++)
			if (record[j] >= ' ' && record[j] <= '~')
				pattern[n++] = record[j];
		pattern[n] = 0;
		while (n > 0 && pattern[n - 1] == ' ')
			pattern[--n] = 0;
		if (n > 0)
			return true;
	}
	return false;
}

// A null or empty name is rejected, as is any lowercase letter.
bool valid_keyword_name(const char *name) {
	size_t n = name ? strlen(name) : 0;
	if (n == 0 || n > 8)
		return false;
	for (size_t i = 0; i < n; i++) {
		char c = name[i];
		if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
			return false;
	}
	return true;
}

// Appends one 80-character card: name, "= ", value text, optional comment.
void add_card(std::string &header, const char *name, const std::string &value, const char *comment) {
	char card[FITS_CARD + 1];
	// %-8.8s pads or cuts the name to exactly 8 columns, which puts the value at column 11.
	// snprintf returns the length it would have written, so n is clamped to the 80 characters that
	// fit in card.
	int n = snprintf(card, sizeof(card), "%-8.8s= %s", name, value.c_str());
	std::string text(card, n < FITS_CARD ? (size_t)n : FITS_CARD);
	// The comment is added only when " / " still fits; the resize below may cut the comment
	// itself.
	if (comment && *comment && text.size() + 3 < FITS_CARD)
		text += std::string(" / ") + comment;
	// Pads with spaces or truncates, so every card is exactly 80 characters.
	text.resize(FITS_CARD, ' ');
	for (char &c : text)
		if (c < ' ' || c > '~')
			c = ' ';
	header += text;
}

// Right-justified in 20 columns, so the value ends at column 30 of the card.
std::string fixed_value(const char *text) {
	char value[32];
	snprintf(value, sizeof(value), "%20s", text);
	return value;
}

std::string integer_value(long long number) {
	char value[32];
	snprintf(value, sizeof(value), "%20lld", number);
	return value;
}

std::string number_value(double number) {
	char value[32];
	// 15 significant digits; %G switches to exponent form with an upper-case E for very large or
	// very small values.
	snprintf(value, sizeof(value), "%20.15G", number);
	return value;
}

// A FITS string: quotes doubled, at least 8 characters, at most 68 in all.
std::string string_value(const char *text) {
	// Example: "RGGB" becomes 'RGGB    ' (8 characters between the quotes). Copying stops once 66
	// characters are held; a doubled quote can bring this to 67, and the closing quote to 68.
	std::string value = "'";
	for (const char *p = text ? text : ""; *p && value.size() < 66; p++) {
		value += *p;
		if (*p == '\'')
			value += '\'';
	}
	while (value.size() < 9)
		value += ' ';
	return value + "'";
}

bool add_extra_cards(std::string &header, const indigo_fits_keyword *keywords) {
	// A null list adds nothing; otherwise the list is read up to its INDIGO_FITS_END entry.
	for (const indigo_fits_keyword *k = keywords; k && k->type != INDIGO_FITS_END; k++) {
		// A single bad entry fails the whole conversion.
		if (!valid_keyword_name(k->name)) {
			indigo_error("indigo_raw_to_fits: bad keyword name");
			return false;
		}
		switch (k->type) {
			case INDIGO_FITS_NUMBER: add_card(header, k->name, number_value(k->number), k->comment); break;
			case INDIGO_FITS_STRING: add_card(header, k->name, string_value(k->string), k->comment); break;
			case INDIGO_FITS_LOGICAL: add_card(header, k->name, fixed_value(k->logical ? "T" : "F"), k->comment); break;
			default:
				indigo_error("indigo_raw_to_fits: bad keyword type %d for %s", (int)k->type, k->name);
				return false;
		}
	}
	return true;
}

// Builds the primary header, padded to whole blocks.
bool make_header(const raw_layout &layout, const char *pattern, const indigo_fits_keyword *keywords, std::string &header) {
	// SIMPLE, BITPIX, NAXIS and then NAXISn must come first and in this order in a FITS primary
	// header.
	add_card(header, "SIMPLE", fixed_value("T"), "file conforms to FITS standard");
	add_card(header, "BITPIX", integer_value(layout.bytes * 8), "number of bits per data pixel");
	add_card(header, "NAXIS", integer_value(layout.channels == 3 ? 3 : 2), "number of data axes");
	add_card(header, "NAXIS1", integer_value(layout.width), "image width");
	add_card(header, "NAXIS2", integer_value(layout.height), "image height");
	if (layout.channels == 3)
		add_card(header, "NAXIS3", integer_value(3), "colour planes R, G, B");
	add_card(header, "EXTEND", fixed_value("T"), nullptr);
	if (layout.bytes == 2) {
		// FITS stores 16-bit samples as signed values, so write_data shifts each sample by 32768
		// to match this offset.
		add_card(header, "BZERO", integer_value(32768), "offset of unsigned 16-bit data");
		add_card(header, "BSCALE", integer_value(1), nullptr);
	}
	add_card(header, "ROWORDER", string_value("TOP-DOWN"), "first row is the top of the image");
	if (pattern && *pattern)
		add_card(header, "BAYERPAT", string_value(pattern), "Bayer colour filter pattern");
	if (!add_extra_cards(header, keywords))
		return false;
	std::string end = "END";
	end.resize(FITS_CARD, ' ');
	header += end;
	// Rounds up to a whole block with spaces. Example: 12 cards plus END make 1040 bytes, which
	// pads to 2880.
	header.resize((header.size() + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK, ' ');
	return true;
}

// Writes the samples big-endian; colour is split into R, G and B planes,
// 16-bit samples are stored signed with the BZERO offset.
void write_data(const raw_layout &layout, const unsigned char *pixels, unsigned char *out) {
	const uint64_t plane = (uint64_t)layout.width * layout.height;
	for (int c = 0; c < layout.channels; c++) {
		// in points at the first sample of channel c, and stride skips the interleaved samples of
		// the other channels. Example: in RAW6 the stride is 6 and green starts at byte 2.
		const unsigned char *in = pixels + (uint64_t)c * layout.bytes;
		const uint64_t stride = (uint64_t)layout.channels * layout.bytes;
		// The output is planar: the plane of channel c starts c whole planes in.
		unsigned char *o = out + (uint64_t)c * plane * layout.bytes;
		if (layout.bytes == 1) {
			for (uint64_t i = 0; i < plane; i++)
				o[i] = in[i * stride];
		} else {
			for (uint64_t i = 0; i < plane; i++) {
				// Reads the little-endian input; the XOR with 0x8000 subtracts 32768 in two's
				// complement, so 0 becomes 0x8000 (-32768) and 65535 becomes 0x7FFF. The result is
				// then stored big-endian.
				uint16_t v = (uint16_t)(in[i * stride] | in[i * stride + 1] << 8) ^ 0x8000;
				o[2 * i] = (unsigned char)(v >> 8);
				o[2 * i + 1] = (unsigned char)v;
			}
		}
	}
}

}  // namespace

int indigo_raw_to_fits(char *raw, int raw_size, char **fits, int *fits_size, const indigo_fits_keyword *keywords) {
	if (!raw || raw_size < 0 || !fits || !fits_size) {
		indigo_error("indigo_raw_to_fits: bad arguments");
		return -1;
	}
	const unsigned char *data = (const unsigned char *)raw;
	raw_layout layout;
	if (!parse_raw_header(data, (uint64_t)raw_size, &layout))
		return -1;
	char pattern[PATTERN_MAX + 1] = "";
	// The tail length cannot underflow, because parse_raw_header keeps pixel_bytes at most
	// raw_size - 12. An empty tail leaves pattern empty, and then no BAYERPAT card is written.
	if (layout.channels == 1)
		find_bayer_pattern(raw + RAW_HEADER + layout.pixel_bytes, (uint64_t)raw_size - RAW_HEADER - layout.pixel_bytes, pattern);
	std::string header;
	if (!make_header(layout, pattern, keywords, header))
		return -1;
	const uint64_t data_blocks = (layout.pixel_bytes + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK;
	const uint64_t total = header.size() + data_blocks;
	// The total must fit the int that *fits_size receives.
	if (total > INT_MAX) {
		indigo_error("indigo_raw_to_fits: FITS file of %llu bytes is too large", (unsigned long long)total);
		return -1;
	}
	// If realloc fails, the old buffer stays valid, and *fits and *fits_size are left untouched.
	unsigned char *out = (unsigned char *)realloc(*fits, (size_t)total);
	if (!out) {
		indigo_error("indigo_raw_to_fits: out of memory for %llu bytes", (unsigned long long)total);
		return -1;
	}
	memcpy(out, header.data(), header.size());
	write_data(layout, data + RAW_HEADER, out + header.size());
	// Zero-fills the padding after the samples, up to the end of the block.
	memset(out + header.size() + layout.pixel_bytes, 0, (size_t)(data_blocks - layout.pixel_bytes));
	*fits = (char *)out;
	*fits_size = (int)total;
	return 0;
}
