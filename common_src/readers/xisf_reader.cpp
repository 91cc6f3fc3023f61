// XISF reader: header through the XML parser, data blocks through zlib and LZ4.

#include "xisf_reader.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <lz4.h>
#include <zlib.h>

#include "indigo_base.h"
#include "reader_util.h"
#include "xml_parser.h"

namespace {

// The file starts with an 8-byte signature and a little-endian header length at offset 8, and the
// XML header begins after these 16 bytes.
const size_t XISF_PREFIX = 16;

// Exact, case-sensitive comparison of the whole slice; false for a null slice.
bool slice_is(const xml_slice *slice, const char *text) {
	size_t n = strlen(text);
	return slice && slice->length == n && memcmp(slice->buffer, text, n) == 0;
}

// Copies at most capacity - 1 bytes of the slice and terminates the copy.
void slice_to_field(const xml_slice *slice, char *field, size_t capacity) {
	size_t n = xml_slice_len(slice);
	if (n > capacity - 1)
		n = capacity - 1;
	if (n)
		memcpy(field, slice->buffer, n);
	field[n] = 0;
}

// Copies text into a terminated field of capacity bytes, cutting what does not fit.
void copy_field(char *field, size_t capacity, const char *text) {
	size_t n = strnlen(text, capacity - 1);
	memcpy(field, text, n);
	field[n] = 0;
}

// Whole unsigned decimal number; false for empty text, other characters or overflow.
bool parse_u64(const char *text, uint64_t *value) {
	if (!*text)
		return false;
	uint64_t v = 0;
	for (; *text; text++) {
		// Each digit multiplies by ten and adds with overflow checks, so "18446744073709551616",
		// one above the largest value, is refused rather than wrapped.
		if (*text < '0' || *text > '9' || __builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, (uint64_t)(*text - '0'), &v))
			return false;
	}
	*value = v;
	return true;
}

// Splits text at ':' into at most max fields (text is modified); returns the count.
int split_fields(char *text, char **fields, int max) {
	// Each ':' is overwritten with a NUL so the fields point into text. "zlib:1000" gives 2
	// fields, while "a:b:c:d" with max 3 returns 4 after cutting the first three, which the
	// callers treat as an error.
	int n = 0;
	char *start = text;
	for (char *p = text;; p++) {
		if (*p == ':' || *p == 0) {
			bool last = *p == 0;
			if (n == max)
				return max + 1;
			*p = 0;
			fields[n++] = start;
			if (last)
				break;
			start = p + 1;
		}
	}
	return n;
}

// "width:height:channels"; -1 when it does not read or a size is not above 0, -3 for channels.
int read_geometry(const xml_slice *value, xisf_header_info *header) {
	char text[64], *f[3];
	slice_to_field(value, text, sizeof(text));
	uint64_t w, h, c;
	// Width and height must lie in 1..INT32_MAX to fit the int32 fields. The channel count is
	// judged afterwards, so the sizes are stored even when it is refused.
	if (split_fields(text, f, 3) != 3 || !parse_u64(f[0], &w) || !parse_u64(f[1], &h) || !parse_u64(f[2], &c) || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) {
		indigo_error("XISF: Invalid geometry");
		return -1;
	}
	header->width = (int32_t)w;
	header->height = (int32_t)h;
	// A count above 3 is stored as 0. A count of 2 is stored but still reported as -3, so only 1
	// or 3 channels let the header read succeed.
	header->channels = c > 3 ? 0 : (int32_t)c;
	return c == 1 || c == 3 ? 0 : -3;
}

// "attachment:position:size"; -1 when it does not read, -3 for another kind.
int read_location(const xml_slice *value, xisf_header_info *header) {
	char text[128], *f[3];
	slice_to_field(value, text, sizeof(text));
	// The kind may be at most 30 characters. Position and size are stored even when the kind is
	// not attachment, but the -3 then ends the header read.
	if (split_fields(text, f, 3) != 3 || strlen(f[0]) > 30 || !parse_u64(f[1], &header->data_position) || !parse_u64(f[2], &header->data_size)) {
		indigo_error("XISF: Invalid location");
		return -1;
	}
	return strcmp(f[0], "attachment") == 0 ? 0 : -3;
}

// "codec:uncompressed size[:item size]"; -1 when it does not read.
int read_compression(const xml_slice *value, xisf_header_info *header) {
	char text[128], *f[3];
	slice_to_field(value, text, sizeof(text));
	int n = split_fields(text, f, 3);
	// Two or three fields are accepted. When the third, the shuffle item size, is absent it stays
	// 0 from the defaults. A codec longer than 30 characters is refused before it is copied.
	if (n < 2 || n > 3 || strlen(f[0]) > 30 || !parse_u64(f[1], &header->uncompressed_size) || (n == 3 && !parse_u64(f[2], &header->shuffle_item_size))) {
		indigo_error("XISF: Invalid compression");
		return -1;
	}
	strcpy(header->compression, f[0]);
	return 0;
}

// Maps the sampleFormat name to a FITS-style BITPIX, negative for floating point, and gives 0 for
// unknown names. Float64 maps to -64, which has no row in xisf_pixel_format, so such images are
// refused later.
int sample_format_bitpix(const xml_slice *value) {
	static const struct { const char *name; int bitpix; } formats[] = {
		{ "UInt8", 8 }, { "UInt16", 16 }, { "UInt32", 32 }, { "Float32", -32 }, { "Float64", -64 },
	};
	for (auto &f : formats)
		if (slice_is(value, f.name))
			return f.bitpix;
	return 0;
}

// Reads the Image element's attributes in order (walking the array: the
// indexed accessors count it on every call); stops at the first error code.
int read_image_attributes(const xml_element *image, xisf_header_info *header) {
	// Attributes are handled in document order, so with duplicates the last value wins unless an
	// earlier one returned an error. Unknown keys are ignored.
	for (xml_attr **a = image->attributes; a && *a; a++) {
		const xml_slice *key = (*a)->key, *value = (*a)->value;
		int res = 0;
		if (slice_is(key, "geometry"))
			res = read_geometry(value, header);
		else if (slice_is(key, "sampleFormat"))
			header->bitpix = sample_format_bitpix(value);
		else if (slice_is(key, "pixelStorage"))
			header->normal_storage = slice_is(value, "Normal");
		else if (slice_is(key, "byteOrder"))
			header->big_endian = slice_is(value, "big");
		else if (slice_is(key, "colorSpace"))
			slice_to_field(value, header->colour_space, sizeof(header->colour_space));
		else if (slice_is(key, "imageType"))
			slice_to_field(value, header->image_type, sizeof(header->image_type));
		else if (slice_is(key, "location"))
			res = read_location(value, header);
		else if (slice_is(key, "compression"))
			res = read_compression(value, header);
		if (res != 0)
			return res;
	}
	return 0;
}

// Value of the named attribute as a terminated string of at most 255 characters.
bool attribute_text(const xml_element *element, const char *name, char *text) {
	// The first attribute with the name wins; text must hold 256 bytes.
	for (xml_attr **a = element->attributes; a && *a; a++) {
		if (slice_is((*a)->key, name)) {
			slice_to_field((*a)->value, text, 256);
			return true;
		}
	}
	return false;
}

// A pattern from a Property or FITSKeyword counts only for a grey image without one yet.
bool may_take_pattern(const xisf_header_info *header) {
	// colour_space comes from the Image attributes, which are read before any child, so the Gray
	// test already sees it. A ColorFilterArray element is not bound by this rule and overwrites
	// any pattern.
	return header->bayer_pattern[0] == 0 && strcmp(header->colour_space, "Gray") == 0;
}

void read_property(const xml_element *child, xisf_header_info *header) {
	char id[256], value[256];
	if (!attribute_text(child, "id", id))
		return;
	bool has_value = attribute_text(child, "value", value);
	// The camera name is taken from the element's text, not from its value attribute. The numbers
	// are parsed with strtof, which gives 0 for text that is not a number.
	if (!strcmp(id, "Instrument:Camera:Name")) {
		slice_to_field(xml_element_text(child), header->camera, sizeof(header->camera));
	} else if (!strcmp(id, "Instrument:ExposureTime") && has_value) {
		header->exposure = strtof(value, nullptr);
	} else if (!strcmp(id, "Instrument:Sensor:Temperature") && has_value) {
		header->sensor_temperature = strtof(value, nullptr);
	} else if (!strcmp(id, "Observation:Time:Start") && has_value) {
		copy_field(header->observation_start, sizeof(header->observation_start), value);
	} else if (!strcmp(id, "PCL:CFASourcePattern") && may_take_pattern(header)) {
		slice_to_field(xml_element_text(child), header->bayer_pattern, sizeof(header->bayer_pattern));
	}
}

void read_fits_keyword(const xml_element *child, xisf_header_info *header) {
	char name[256], value[256];
	// Only a BAYERPAT keyword that has a value counts, and only under the same rule as a pattern
	// Property.
	if (!attribute_text(child, "name", name) || strcmp(name, "BAYERPAT") != 0 || !attribute_text(child, "value", value) || !may_take_pattern(header))
		return;
	const char *p = value;
	// Leading spaces and quotes are skipped and the pattern ends at the next space or quote, so
	// "'RGGB    '" gives RGGB. The result is cut to the field's capacity.
	while (*p == ' ' || *p == '\'')
		p++;
	size_t n = strcspn(p, " '");
	if (n > sizeof(header->bayer_pattern) - 1)
		n = sizeof(header->bayer_pattern) - 1;
	memcpy(header->bayer_pattern, p, n);
	header->bayer_pattern[n] = 0;
}

void read_image_children(const xml_element *image, xisf_header_info *header) {
	for (xml_element **c = image->children; c && *c; c++) {
		const xml_element *child = *c;
		const xml_slice *tag = xml_element_tag(child);
		char pattern[256];
		if (slice_is(tag, "ColorFilterArray")) {
			if (attribute_text(child, "pattern", pattern))
				copy_field(header->bayer_pattern, sizeof(header->bayer_pattern), pattern);
		} else if (slice_is(tag, "Property")) {
			read_property(child, header);
		} else if (slice_is(tag, "FITSKeyword")) {
			read_fits_keyword(child, header);
		}
	}
}

void set_defaults(xisf_header_info *header) {
	// Every field starts at zero, so strings are empty and compression is off until an attribute
	// sets it. Exposure and temperature start at -1 until a Property sets them.
	memset(header, 0, sizeof(*header));
	header->exposure = -1;
	header->sensor_temperature = -1;
}

int inflate_block(const uint8_t *in, uint64_t in_size, uint8_t *out, uint64_t out_size) {
	uLongf produced = (uLongf)out_size;
	// Success needs Z_OK and exactly out_size bytes out, so a block that inflates to fewer bytes
	// than declared is refused.
	if (uncompress(out, &produced, in, (uLong)in_size) != Z_OK || produced != out_size)
		return -1;
	return 0;
}

int lz4_block(const uint8_t *in, uint64_t in_size, uint8_t *out, uint64_t out_size) {
	// LZ4's interface takes int sizes, so larger blocks are refused rather than truncated.
	if (in_size > INT_MAX || out_size > INT_MAX)
		return -1;
	int produced = LZ4_decompress_safe((const char *)in, (char *)out, (int)in_size, (int)out_size);
	// A negative result is an LZ4 error, and a short result is refused like a short zlib block.
	return produced >= 0 && (uint64_t)produced == out_size ? 0 : -1;
}

uint32_t xisf_pixel_format(const xisf_header_info *header) {
	static const struct { int bitpix; uint32_t mono, normal, planar; } formats[] = {
		{ 8, PIX_FMT_Y01, PIX_FMT_RGB3, PIX_FMT_RG33 },
		{ 16, PIX_FMT_Y02, PIX_FMT_RGB4, PIX_FMT_RG34 },
		{ 32, PIX_FMT_Y04, PIX_FMT_RGB8, PIX_FMT_RG38 },
		{ -32, PIX_FMT_F04, PIX_FMT_RGBF, PIX_FMT_RG3F },
	};
	for (auto &f : formats) {
		if (f.bitpix != header->bitpix)
			continue;
		// Interleaved (Normal) storage and planar storage give different three-channel formats.
		// Any other bitpix or channel count gives 0.
		if (header->channels == 1)
			return f.mono;
		if (header->channels == 3)
			return header->normal_storage ? f.normal : f.planar;
	}
	return 0;
}

// Most bytes one compressed byte can become (deflate about 1032, LZ4 about
// 255), with room for small blocks; a larger declared size cannot be true.
uint64_t expansion_limit(const char *codec) {
	// Comparing only four characters makes zlib+sh use the zlib limit. For example, 1000
	// compressed zlib bytes accept a block of up to 1,101,099 bytes, since 1,101,100 / 1100 is
	// 1001, which is above 1000.
	return strncmp(codec, "zlib", 4) == 0 ? 1100 : 300;
}

// Decompressed or byte-swapped samples in a new block, or null after a message.
uint8_t *xisf_load_block(const uint8_t *data, size_t size, const xisf_header_info *header, uint64_t needed) {
	// A compressed block is as large as its declared uncompressed size; a plain one is the stored
	// bytes.
	uint64_t block_size = header->compression[0] ? header->uncompressed_size : header->data_size;
	if (!range_inside(header->data_position, header->data_size, size)) {
		indigo_error("XISF: Wrong size (file_size = %zu, required_size = %llu)", size, (unsigned long long)(header->data_position + header->data_size));
		return nullptr;
	}
	// The block must cover the image's bytes. Above SIZE_MAX its size could not be passed to
	// malloc.
	if (block_size < needed || block_size > SIZE_MAX) {
		indigo_error("XISF: Data block of %llu bytes does not hold the %llu bytes of the image", (unsigned long long)block_size, (unsigned long long)needed);
		return nullptr;
	}
	if (header->compression[0] && block_size / expansion_limit(header->compression) > header->data_size) {
		indigo_error("XISF: %llu compressed bytes can not hold %llu bytes", (unsigned long long)header->data_size, (unsigned long long)block_size);
		return nullptr;
	}
	uint8_t *block = (uint8_t *)malloc(block_size ? block_size : 1);
	if (!block) {
		indigo_error("XISF: Out of memory (%llu bytes)", (unsigned long long)block_size);
		return nullptr;
	}
	if (header->compression[0]) {
		int res = xisf_decompress(data, size, header, block);
		if (res != 0) {
			indigo_error("XISF: Decompression failed res = %d", res);
			free(block);
			return nullptr;
		}
	} else {
		memcpy(block, data + header->data_position, block_size);
	}
	// Only the image's needed bytes are swapped, so extra bytes at the block's end stay as stored.
	// One-byte samples never need swapping.
	int sample_bytes = abs(header->bitpix) / 8;
	if (header->big_endian && sample_bytes > 1)
		swap_samples(block, needed / sample_bytes, sample_bytes);
	return block;
}

// Copies the samples into a block of their own, lets a mapped file go, then
// builds the preview over the block. Null after a message.
preview_image *preview_from_copy(int width, int height, uint32_t format, const uint8_t *samples, uint64_t bytes, stretch_config_t config) {
	// The copy lets the preview outlive the mapped file: its pages are dropped once copied, and
	// the shared_ptr frees the block with free when the last owner goes.
	char *block = (char *)malloc(bytes);
	if (!block) {
		indigo_error("XISF: Out of memory (%llu bytes)", (unsigned long long)bytes);
		return nullptr;
	}
	memcpy(block, samples, bytes);
	indigo_uni_drop_mapped_pages(samples, bytes);
	std::shared_ptr<char> buffer(block, free);
	return create_shared_buffer_preview(width, height, format, buffer, block, config);
}

} // namespace

int xisf_read_header(const uint8_t *data, size_t size, xisf_header_info *header) {
	// Returns -2 for no data, no header or an empty buffer. This is checked before the defaults
	// are written, so header is left untouched in that case.
	if (!data || !header || size == 0)
		return -2;
	set_defaults(header);
	// Returns -4 when the signature is wrong, the header length does not fit the buffer, or no
	// <xisf tag lies inside the header.
	if (size < XISF_PREFIX || memcmp(data, "XISF0100", 8) != 0)
		return -4;
	// For example, a stored length of 4000 puts the header's end at byte 4016, which must not pass
	// size.
	uint64_t header_end = XISF_PREFIX + (uint64_t)read_le32(data + 8);
	if (header_end > size) {
		indigo_error("XISF: Header length %llu beyond the file size %zu", (unsigned long long)(header_end - XISF_PREFIX), size);
		return -4;
	}
	const uint8_t *start = (const uint8_t *)memmem(data, header_end, "<xisf", 5);
	if (!start)
		return -4;
	// Parsing starts at the <xisf tag and stops at the header's end, so bytes before the tag and
	// the data blocks are never parsed.
	xml_doc *doc = xml_parse_document(start, header_end - (size_t)(start - data));
	if (!doc)
		return -1;
	// Stays -1 when the root has no Image child; only the first Image element is read.
	int res = -1;
	xml_element *root = xml_doc_root(doc);
	for (xml_element **c = root->children; c && *c; c++) {
		const xml_element *child = *c;
		if (slice_is(xml_element_tag(child), "Image")) {
			res = read_image_attributes(child, header);
			// Children are read after the attributes, and only when there are some.
			if (res == 0 && child->attributes && *child->attributes)
				read_image_children(child, header);
			break;
		}
	}
	xml_free_doc(doc, false);
	return res;
}

int xisf_decompress(const uint8_t *data, size_t size, const xisf_header_info *header, uint8_t *out) {
	const char *codec = header->compression;
	// Codec names must match exactly. The +sh forms mean the decompressed bytes are byte-shuffled
	// and must be unshuffled.
	bool zlib = !strcmp(codec, "zlib") || !strcmp(codec, "zlib+sh");
	bool lz4 = !strcmp(codec, "lz4") || !strcmp(codec, "lz4hc") || !strcmp(codec, "lz4+sh") || !strcmp(codec, "lz4hc+sh");
	if (!zlib && !lz4)
		return -3;
	if (!range_inside(header->data_position, header->data_size, size))
		return -1;
	bool shuffled = strstr(codec, "+sh") != nullptr;
	// A shuffled codec needs a nonzero item size from the compression attribute.
	if (shuffled && header->shuffle_item_size == 0)
		return -1;
	if (shuffled && header->shuffle_item_size > header->uncompressed_size) {
		indigo_error("XISF: Shuffle item size %llu larger than the block of %llu bytes", (unsigned long long)header->shuffle_item_size, (unsigned long long)header->uncompressed_size);
		return -1;
	}
	const uint8_t *in = data + header->data_position;
	uint64_t n = header->uncompressed_size;
	uint8_t *target = out;
	// Shuffled data are decompressed into a temporary block and then unshuffled into out.
	// Unshuffled data go straight into out.
	if (shuffled && !(target = (uint8_t *)malloc(n ? n : 1)))
		return -1;
	int res = zlib ? inflate_block(in, header->data_size, target, n) : lz4_block(in, header->data_size, target, n);
	if (res == 0 && shuffled)
		xisf_unshuffle(out, target, n, header->shuffle_item_size);
	if (shuffled)
		free(target);
	return res;
}

void xisf_unshuffle(uint8_t *out, const uint8_t *in, size_t size, size_t item_size) {
	if (!out || !in || size == 0 || item_size == 0)
		return;
	if (item_size > size) {              // no whole item: the bytes stay as they are
		memcpy(out, in, size);
		return;
	}
	// The input holds byte i of every item as one run of n bytes starting at i * n, and the loop
	// scatters each run back to every item_size-th byte. For example, with size 10 and item 4, n
	// is 2, the first 8 bytes are reordered and the last 2 are copied as they are.
	size_t n = size / item_size;
	for (size_t i = 0; i < item_size; i++) {
		const uint8_t *src = in + i * n;
		uint8_t *dst = out + i;
		for (size_t j = 0; j < n; j++)
			dst[j * item_size] = src[j];
	}
	size_t whole = n * item_size;
	memcpy(out + whole, in + whole, size - whole);
}

preview_image *create_xisf_preview(const uint8_t *data, size_t size, stretch_config_t config) {
	indigo_debug("XISF_START");
	xisf_header_info header;
	int res = xisf_read_header(data, size, &header);
	if (res != 0) {
		indigo_error("XISF: Error parsing header res=%d", res);
		return nullptr;
	}
	// Returns 0 for a bitpix or channel count that has no format.
	uint32_t format = xisf_pixel_format(&header);
	if (format == 0) {
		indigo_error("XISF: Unsupported bitpix (BITPIX= %d)", header.bitpix);
		return nullptr;
	}
	uint64_t needed;
	// Computes width x height x channels x bytes per sample; an overflow refuses the image instead
	// of wrapping.
	if (!checked_product({ (uint64_t)header.width, (uint64_t)header.height, (uint64_t)header.channels, (uint64_t)abs(header.bitpix) / 8 }, &needed)) {
		indigo_error("XISF: Unsupported image size %d x %d", header.width, header.height);
		return nullptr;
	}
	// A mono image may become a Bayer format from the header's pattern and the configured choice.
	// A nonzero result replaces the plain format.
	if (header.channels == 1) {
		uint32_t bayer = resolve_bayer_format(header.bayer_pattern, header.bitpix, config.bayer_pattern);
		if (bayer)
			format = bayer;
	}
	preview_image *preview = nullptr;
	// Samples used in place must be little-endian and aligned to their size.
	size_t sample_bytes = (size_t)abs(header.bitpix) / 8;
	// For example, a block of 2-byte samples at an odd address is not aligned. It then takes the
	// xisf_load_block path, which copies the samples into a new malloc block.
	bool aligned = ((uintptr_t)data + header.data_position) % sample_bytes == 0;
	if (!header.compression[0] && !(header.big_endian && sample_bytes > 1) && aligned) {
		indigo_debug("XISF: file_size = %zu, required_size = %llu", size, (unsigned long long)(header.data_position + header.data_size));
		// Only the needed bytes are copied, so a data block larger than the image is accepted.
		if (!range_inside(header.data_position, header.data_size, size) || header.data_size < needed) {
			indigo_error("XISF: Wrong size (file_size = %zu, required_size = %llu)", size, (unsigned long long)(header.data_position + (header.data_size > needed ? header.data_size : needed)));
			return nullptr;
		}
		preview = preview_from_copy(header.width, header.height, format, data + header.data_position, needed, config);
	} else {
		uint8_t *block = xisf_load_block(data, size, &header, needed);
		if (!block)
			return nullptr;
		// The loaded block holds everything the preview needs, so the mapped file's pages can be
		// dropped.
		indigo_uni_drop_mapped_pages(data, size);
		std::shared_ptr<char> buffer((char *)block, free);
		preview = create_shared_buffer_preview(header.width, header.height, format, buffer, (char *)block, config);
	}
	indigo_debug("XISF_END");
	return preview;
}
