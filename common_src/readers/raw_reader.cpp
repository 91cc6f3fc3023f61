// INDIGO RAW reader: 12-byte header, pixels and the optional keyword tail.

#include "raw_reader.h"

#include <stdlib.h>
#include <string.h>

#include "indigo_base.h"
#include "reader_util.h"

namespace {

// Fixed header: a four-byte signature, then width and height as little-endian 32-bit numbers at
// offsets 4 and 8. The pixels follow straight after it.
const size_t RAW_HEADER = 12;

struct raw_kind {
	char signature[5];
	uint32_t format;
	int bytes_per_pixel;
	int depth;                       // 0 for colour: never debayered
};

const raw_kind raw_kinds[] = {
	{ "RAW1", PIX_FMT_Y01, 1, 8 },
	{ "RAW2", PIX_FMT_Y02, 2, 16 },
	{ "RAW3", PIX_FMT_RGB3, 3, 0 },
	{ "RAW6", PIX_FMT_RGB4, 6, 0 },
};

// Value of one tail record "KEYWORD = value": a quoted string or parenthesised
// value with its delimiters, or a token ended by a space or "/".
void raw_record_value(const char *record, size_t length, char *value, size_t capacity) {
	// Only the first eight characters can form the key. For "BAYERPAT= 'RGGB'" the scan stops at
	// the '=' at index 8 and the value is "'RGGB'" with its quotes; for "X = 12 / note" it is
	// "12".
	size_t i = 0;
	while (i < length && i < 8 && record[i] != ' ' && record[i] != '=')
		i++;
	while (i < length && record[i] == ' ')
		i++;
	value[0] = 0;
	if (i >= length || record[i] != '=')
		return;
	i++;
	while (i < length && record[i] == ' ')
		i++;
	size_t start = i, end = i;
	if (i < length && (record[i] == '\'' || record[i] == '(')) {
		char close = record[i] == '\'' ? '\'' : ')';
		for (end = i + 1; end < length && record[end] != close; end++)
			;
		if (end < length)
			end++;
	} else {
		while (end < length && record[end] != ' ' && record[end] != '/')
			end++;
	}
	// The copy is cut to capacity - 1 bytes so the value always ends with a NUL, which needs a
	// capacity of at least 1.
	size_t n = end - start < capacity - 1 ? end - start : capacity - 1;
	memcpy(value, record + start, n);
	value[n] = 0;
}

// Bayer code named by BAYERPAT in the tail, or 0.
uint32_t raw_tail_bayer(const uint8_t *tail, size_t length, int depth, uint32_t choice) {
	indigo_debug("RAW: extension_length = %zu", length);
	// The tail counts only when it starts with SIMPLE=T;. Each record after it must end with ';',
	// so text after the last ';' or past a NUL is not read.
	if (length <= 9 || memcmp(tail, "SIMPLE=T;", 9) != 0)
		return 0;
	const char *text = (const char *)tail;
	size_t end = strnlen(text, length);
	uint32_t code = 0;
	for (size_t start = 9; start < end;) {
		const char *semicolon = (const char *)memchr(text + start, ';', end - start);
		if (!semicolon)
			break;
		size_t record_length = (size_t)(semicolon - (text + start));
		const char *record = text + start;
		// The key must be BAYERPAT followed by the record's end, a space or '=', so a longer key
		// starting with it is skipped. A later BAYERPAT record overrides an earlier one.
		if (record_length >= 8 && memcmp(record, "BAYERPAT", 8) == 0 && (record_length == 8 || record[8] == ' ' || record[8] == '=')) {
			char value[72];
			raw_record_value(record, record_length, value, sizeof(value));
			indigo_debug("RAW: BAYERPAT = %s", value);
			size_t n = strlen(value);
			char pattern[8] = { 0 };
			// The quotes are dropped by skipping the first and last characters: "'RGGB'" gives
			// RGGB, and at most four letters are kept.
			if (n >= 2)
				memcpy(pattern, value + 1, n - 2 < 4 ? n - 2 : 4);
			code = resolve_bayer_format(pattern, depth, choice);
		}
		start += record_length + 1;
	}
	return code;
}

} // namespace

preview_image *create_raw_preview(const uint8_t *data, size_t size, stretch_config_t config) {
	if (!data || size < RAW_HEADER) {
		indigo_error("RAW: Image buffer is too short: can not fit the header (%zuB)", data ? size : 0);
		return nullptr;
	}
	indigo_debug("RAW_START");
	const raw_kind *kind = nullptr;
	for (auto &k : raw_kinds)
		if (memcmp(data, k.signature, 4) == 0)
			kind = &k;
	if (!kind) {
		int32_t signature;
		memcpy(&signature, data, 4);
		indigo_error("RAW: Unsupported image format (%d)", signature);
		return nullptr;
	}
	uint32_t width = read_le32(data + 4), height = read_le32(data + 8);
	uint64_t pixel_bytes;
	// size is at least RAW_HEADER here, so size - RAW_HEADER cannot wrap. For example, a 100 x 50
	// RAW2 image needs 10000 pixel bytes and a buffer of at least 10012.
	if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || !checked_product({ width, height, (uint64_t)kind->bytes_per_pixel }, &pixel_bytes) || pixel_bytes > size - RAW_HEADER) {
		indigo_error("RAW: Image %u x %u does not fit the buffer (%zuB)", width, height, size);
		return nullptr;
	}
	uint32_t format = kind->format;
	if (kind->depth) {
		uint32_t choice = config.bayer_pattern;
		uint32_t bayer = 0;
		// Only the single-channel kinds reach this test. With no explicit choice the pattern is
		// read from the keyword tail, which is whatever follows the pixels and may be empty; a
		// nonzero code replaces the plain format.
		if (choice == 0 || choice == PIX_FMT_AUTO)
			bayer = raw_tail_bayer(data + RAW_HEADER + pixel_bytes, size - RAW_HEADER - pixel_bytes, kind->depth, choice);
		else
			bayer = resolve_bayer_format(nullptr, kind->depth, choice);
		if (bayer)
			format = bayer;
	}
	// The samples get a block of their own so that a mapped file can go before the picture is made.
	char *block = (char *)malloc(pixel_bytes);
	if (!block) {
		indigo_error("RAW: Out of memory (%llu bytes)", (unsigned long long)pixel_bytes);
		return nullptr;
	}
	memcpy(block, data + RAW_HEADER, pixel_bytes);
	indigo_uni_drop_mapped_pages(data, size);
	std::shared_ptr<char> buffer(block, free);
	preview_image *preview = create_shared_buffer_preview(width, height, format, buffer, block, config);
	indigo_debug("RAW_END: raw_data = %p", (const void *)(data + RAW_HEADER));
	return preview;
}
