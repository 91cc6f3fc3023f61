// FITS reader: header cards, big-endian sample conversion and the preview.

#include "fits_reader.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "indigo_base.h"
#include "reader_util.h"

namespace {

// States follow the mandatory card order SIMPLE, BITPIX, NAXIS, NAXIS1..NAXISn; every card after
// them is handled in EXPECT_KEYWORD.
enum fits_state { EXPECT_SIMPLE, EXPECT_BITPIX, EXPECT_NAXIS, EXPECT_NAXISN, EXPECT_KEYWORD };

// A header fills whole 2880-byte blocks, each holding 36 cards of 80 bytes.
const size_t FITS_BLOCK = 2880;
const size_t FITS_CARD = 80;

// keyword holds up to 8 characters and value up to the 70 bytes after column 10, each with room
// for the terminator left by fits_read_card's memset.
struct fits_card {
	char keyword[9];
	char value[72];
};

// Splits one 80-byte card into its keyword and its value token.
void fits_read_card(const uint8_t *card, fits_card *out) {
	memset(out, 0, sizeof(*out));
	// The keyword ends at the first space or after 8 bytes; a card without '=' in column 8, such
	// as END, gets an empty value.
	for (int i = 0; i < 8 && card[i] != ' '; i++)
		out->keyword[i] = (char)card[i];
	if (card[8] != '=')
		return;
	size_t i = 10;
	while (i < FITS_CARD && card[i] == ' ')
		i++;
	if (i == FITS_CARD)
		return;
	size_t start = i, end;
	// A quoted or parenthesised value runs to its closing mark, which is kept, or to the card's
	// end; other values end at a space or '/', so "NAXIS1  =                 4096 / width" yields
	// "4096" and "BAYERPAT= 'RGGB'" yields "'RGGB'".
	if (card[i] == '\'' || card[i] == '(') {
		uint8_t close = card[i] == '\'' ? '\'' : ')';
		for (end = i + 1; end < FITS_CARD && card[end] != close; end++)
			;
		if (end < FITS_CARD)
			end++;
	} else {
		for (end = i + 1; end < FITS_CARD && card[end] != ' ' && card[end] != '/'; end++)
			;
	}
	memcpy(out->value, card + start, end - start);
}

// Fails only when no number starts the text; trailing characters are ignored, so "12abc" reads as
// 12 and "T" fails.
bool read_int(const char *text, int64_t *value) {
	char *end;
	long long v = strtoll(text, &end, 10);
	if (end == text)
		return false;
	*value = v;
	return true;
}

bool read_real(const char *text, double *value) {
	char *end;
	double v = strtod(text, &end);
	if (end == text)
		return false;
	*value = v;
	return true;
}

// Reads the value of a mandatory integer card within [low, high].
bool read_required_int(const fits_card &card, int64_t low, int64_t high, int64_t *value) {
	if (!read_int(card.value, value)) {
		indigo_error("Invalid value of %s keyword, %s = %s\n", card.keyword, card.keyword, card.value);
		return false;
	}
	if (*value < low || *value > high) {
		indigo_error("invalid value of %s %lld\n", card.keyword, (long long)*value);
		return false;
	}
	return true;
}

bool expect_keyword(const fits_card &card, const char *keyword) {
	if (strcmp(card.keyword, keyword) == 0)
		return true;
	indigo_error("Expected %s keyword, found %s = %s\n", keyword, card.keyword, card.value);
	return false;
}

// BZERO starts at 0 from the memset and BSCALE and GCOUNT at 1, so without those cards samples
// convert unchanged.
void set_defaults(fits_header_info *header) {
	memset(header, 0, sizeof(*header));
	header->state = EXPECT_SIMPLE;
	header->gcount = 1;
	header->bscale = 1.0;
}

// Optional keywords: an unreadable value leaves the field as it was.
void read_optional_card(const fits_card &card, fits_header_info *header) {
	int64_t i;
	double d;
	const char *k = card.keyword;
	// Keywords matched by no test below are ignored; a later card of the same keyword overwrites
	// an earlier one.
	if (!strcmp(k, "BLANK")) {
		if (read_int(card.value, &i)) {
			header->blank = i;
			header->has_blank = 1;
		}
	} else if (!strcmp(k, "BSCALE")) {
		read_real(card.value, &header->bscale);
	} else if (!strcmp(k, "BZERO")) {
		read_real(card.value, &header->bzero);
	} else if (!strcmp(k, "CTYPE3")) {
		// The flag is set when the value starts with a quote and RGB, as "'RGB'" does, and cleared
		// by any other CTYPE3 value.
		header->rgb = strncmp(card.value, "'RGB", 4) == 0;
	} else if (!strcmp(k, "BAYERPAT")) {
		// Only a quoted value is taken: up to four letters before the closing quote, with the old
		// pattern cleared first so "'GR'" leaves no earlier letters behind.
		if (card.value[0] == '\'') {
			memset(header->bayerpat, 0, sizeof(header->bayerpat));
			for (int j = 0; j < 4 && card.value[j + 1] && card.value[j + 1] != '\''; j++)
				header->bayerpat[j] = card.value[j + 1];
		}
	} else if (!strcmp(k, "XBAYROFF") || !strcmp(k, "YBAYROFF")) {
		// Offsets are read as reals and truncated toward zero, e.g. 1.9 gives 1; INT32_MIN and
		// INT32_MAX themselves are excluded, and the keyword's first letter picks the field.
		if (read_real(card.value, &d) && d > INT32_MIN && d < INT32_MAX)
			*(k[0] == 'X' ? &header->xbayroff : &header->ybayroff) = (int32_t)d;
	} else if (!strcmp(k, "DATAMIN")) {
		if (read_real(card.value, &header->datamin))
			header->has_datamin = 1;
	} else if (!strcmp(k, "GROUPS")) {
		header->groups = card.value[0] == 'T';
	} else if (!strcmp(k, "GCOUNT") || !strcmp(k, "PCOUNT")) {
		if (read_int(card.value, &i) && i >= INT32_MIN && i <= INT32_MAX)
			*(k[0] == 'G' ? &header->gcount : &header->pcount) = (int32_t)i;
	}
}

// |bitpix| / 8 times every NAXISn into *bytes; false when it overflows.
bool data_bytes(const fits_header_info *header, uint64_t *bytes) {
	*bytes = (uint64_t)(header->bitpix < 0 ? -header->bitpix : header->bitpix) / 8;
	// Example: BITPIX -32 with NAXIS1 4096 and NAXIS2 3000 gives 4 x 4096 x 3000 = 49,152,000
	// bytes; with NAXIS 0 only one sample's 4 bytes remain, and a zero axis gives 0.
	for (int i = 0; i < header->naxis && i < FITS_MAX_AXES; i++)
		if (!checked_mul_u64(*bytes, (uint64_t)header->naxisn[i], bytes))
			return false;
	return true;
}

// Checks at END; fails on an RGB cube without three planes or a data size overflow.
bool finish_header(fits_header_info *header, int64_t cards) {
	// cards includes END: 40 cards round up to 2 blocks, so the data start at byte 5760.
	int64_t blocks = (cards + 35) / 36;
	header->header_size = blocks * (int64_t)FITS_BLOCK;
	indigo_debug("lines_read = %lld, header blocks = %lld", (long long)cards, (long long)blocks);
	if (header->rgb && (header->naxis != 3 || (header->naxisn[2] != 3 && header->naxisn[2] != 4))) {
		indigo_error("File contains RGB image but NAXIS = %d and NAXIS3 = %d\n", header->naxis, header->naxis >= 3 ? header->naxisn[2] : 0);
		return false;
	}
	// BLANK applies to integer data only, so it is dropped for floating BITPIX.
	if (header->has_blank && (header->bitpix == -32 || header->bitpix == -64)) {
		indigo_log("BLANK keyword found but BITPIX = %d\n. Ignoring BLANK", header->bitpix);
		header->has_blank = 0;
	}
	uint64_t bytes;
	if (header->naxis >= 1 && !data_bytes(header, &bytes)) {
		indigo_error("unsupported size of FITS image");
		return false;
	}
	return true;
}

// Acts on one card by the parser state; returns false on an error, sets *end at END.
bool read_card(const fits_card &card, fits_header_info *header, bool *end) {
	int64_t v;
	switch (header->state) {
	case EXPECT_SIMPLE:
		if (!expect_keyword(card, "SIMPLE"))
			return false;
		// SIMPLE = F is logged but parsing goes on; any value other than T or F stops it.
		if (card.value[0] == 'F') {
			indigo_error("not a standard FITS file\n");
		} else if (card.value[0] != 'T') {
			indigo_error("invalid value of SIMPLE keyword, SIMPLE = %c\n", card.value[0]);
			return false;
		}
		header->state = EXPECT_BITPIX;
		return true;
	case EXPECT_BITPIX:
		if (!expect_keyword(card, "BITPIX") || !read_required_int(card, -64, 64, &v))
			return false;
		// The range check passes anything in -64..64; only the six standard sample widths are
		// kept.
		if (v != 8 && v != 16 && v != 32 && v != 64 && v != -32 && v != -64) {
			indigo_error("invalid value of BITPIX %d\n", (int)v);
			return false;
		}
		header->bitpix = (int32_t)v;
		header->state = EXPECT_NAXIS;
		return true;
	case EXPECT_NAXIS:
		if (!expect_keyword(card, "NAXIS") || !read_required_int(card, 0, FITS_MAX_AXES, &v))
			return false;
		header->naxis = (int32_t)v;
		// NAXIS 0 has no NAXISn cards, so parsing goes straight to the optional keywords.
		header->state = v == 0 ? EXPECT_KEYWORD : EXPECT_NAXISN;
		return true;
	case EXPECT_NAXISN: {
		char expected[24];
		// axes_read counts the sizes read so far, so after two the card must be NAXIS3; sizes must
		// come in order and lie in 0..INT32_MAX.
		snprintf(expected, sizeof(expected), "NAXIS%d", header->axes_read + 1);
		if (strcmp(card.keyword, expected) != 0) {
			indigo_error("expected NAXIS%d keyword, found %s = %s\n", header->axes_read + 1, card.keyword, card.value);
			return false;
		}
		if (!read_int(card.value, &v) || v < 0 || v > INT32_MAX) {
			indigo_error("invalid value of NAXIS%d keyword, %s = %s\n", header->axes_read + 1, card.keyword, card.value);
			return false;
		}
		header->naxisn[header->axes_read++] = (int32_t)v;
		if (header->axes_read == header->naxis)
			header->state = EXPECT_KEYWORD;
		return true;
	}
	default:
		// Every card after the axes is passed on until END, and cards after END are never read.
		if (!strcmp(card.keyword, "END"))
			*end = true;
		else
			read_optional_card(card, header);
		return true;
	}
}

// NaN gives 0 and values outside the int64 range saturate; 2^63 itself is out of range, hence >=
// here, while -2^63 is representable, hence < below.
inline int64_t truncate_to_int64(double v) {
	if (!(v == v))
		return 0;
	if (v >= 9223372036854775808.0)
		return INT64_MAX;
	if (v < -9223372036854775808.0)
		return INT64_MIN;
	return (int64_t)v;
}

inline float narrow_to_float(double v) {
	// Values beyond the float range become infinities rather than an out-of-range conversion.
	if (v > 3.4028234663852886e38)
		return INFINITY;
	if (v < -3.4028234663852886e38)
		return -INFINITY;
	return (float)v;
}

// Big-endian stored value of one sample as a signed integer (8-bit is unsigned).
template <int BYTES> inline int64_t load_stored(const uint8_t *p) {
	// BYTES is a template constant, so only one branch is live; 8-bit data are unsigned and wider
	// data two's complement, e.g. bytes FF FE give -2 as 16-bit.
	if (BYTES == 1)
		return p[0];
	if (BYTES == 2)
		return (int16_t)(uint16_t)(p[0] << 8 | p[1]);
	return (int32_t)((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
}

inline float load_float(const uint8_t *p) {
	uint32_t bits = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
	float f;
	// The assembled integer's bits are moved into the float through memcpy rather than a pointer
	// cast.
	memcpy(&f, &bits, sizeof(f));
	return f;
}

// Integer samples: exact integer arithmetic when BSCALE is 1 and BZERO whole,
// else v = BZERO + BSCALE x s in double, truncated; the low bits are kept.
template <typename T, int BYTES>
void convert_int(const uint8_t *in, T *out, uint64_t begin, uint64_t end, double bscale, double bzero) {
	// Integer fast path when BZERO is whole and under 2^53 in size: 16-bit data with BZERO 32768
	// map stored -32768 to 0 and 32767 to 65535; the uint64 cast keeps only T's low bits, so -1
	// becomes 65535 in uint16_t.
	if (bscale == 1.0 && bzero == floor(bzero) && fabs(bzero) < 9007199254740992.0) {
		int64_t offset = (int64_t)bzero;
		for (uint64_t i = begin; i < end; i++)
			out[i] = (T)(uint64_t)(load_stored<BYTES>(in + i * BYTES) + offset);
	} else {
		// Otherwise the scaling is done in double and truncated toward zero before the same
		// low-bit cast.
		for (uint64_t i = begin; i < end; i++)
			out[i] = (T)(uint64_t)truncate_to_int64(bzero + bscale * (double)load_stored<BYTES>(in + i * BYTES));
	}
}

void convert_float(const uint8_t *in, float *out, uint64_t begin, uint64_t end, double bscale, double bzero) {
	// Unscaled float samples are copied bit for bit; scaled ones are computed in double and then
	// narrowed.
	if (bscale == 1.0 && bzero == 0.0) {
		for (uint64_t i = begin; i < end; i++)
			out[i] = load_float(in + i * 4);
	} else {
		for (uint64_t i = begin; i < end; i++)
			out[i] = narrow_to_float(bzero + bscale * (double)load_float(in + i * 4));
	}
}

void convert_range(int bitpix, const uint8_t *in, void *out, uint64_t begin, uint64_t end, double bscale, double bzero) {
	// BITPIX 64 and -64 have no case and write nothing; fits_convert_data refuses them before
	// this.
	switch (bitpix) {
	case 8:
		convert_int<uint8_t, 1>(in, (uint8_t *)out, begin, end, bscale, bzero);
		break;
	case 16:
		convert_int<uint16_t, 2>(in, (uint16_t *)out, begin, end, bscale, bzero);
		break;
	case 32:
		convert_int<uint32_t, 4>(in, (uint32_t *)out, begin, end, bscale, bzero);
		break;
	case -32:
		convert_float(in, (float *)out, begin, end, bscale, bzero);
		break;
	}
}

// Pixel format of the preview input, or 0 when BITPIX or NAXIS is not supported.
uint32_t fits_pixel_format(const fits_header_info *header) {
	static const struct { int bitpix; uint32_t mono, planar; } formats[] = {
		{ 8, PIX_FMT_Y01, PIX_FMT_RG33 },
		{ 16, PIX_FMT_Y02, PIX_FMT_RG34 },
		{ 32, PIX_FMT_Y04, PIX_FMT_RG38 },
		{ -32, PIX_FMT_F04, PIX_FMT_RG3F },
	};
	for (auto &f : formats) {
		if (f.bitpix == header->bitpix) {
			// NAXIS 2 gives the mono format and NAXIS 3 the planar colour one; any other BITPIX or
			// NAXIS gives 0.
			if (header->naxis == 2)
				return f.mono;
			if (header->naxis == 3)
				return f.planar;
		}
	}
	return 0;
}

} // namespace

int fits_parse_header(const uint8_t *data, size_t size, fits_header_info *header) {
	// Data shorter than one 2880-byte block are refused before any card is read.
	if (!data || !header || size < FITS_BLOCK)
		return -1;
	set_defaults(header);
	int64_t cards = 0;
	// Only whole 80-byte cards are read; running out of them before END fails the parse.
	for (size_t offset = 0; offset + FITS_CARD <= size; offset += FITS_CARD) {
		fits_card card;
		fits_read_card(data + offset, &card);
		cards++;
		bool end = false;
		if (!read_card(card, header, &end))
			return -1;
		if (end)
			return finish_header(header, cards) ? 0 : -1;
	}
	indigo_error("END keyword not found\n");
	return -1;
}

uint64_t fits_data_size(const fits_header_info *header) {
	uint64_t bytes;
	return data_bytes(header, &bytes) ? bytes : 0;
}

int fits_convert_data(const uint8_t *data, size_t size, const fits_header_info *header, void *out) {
	uint64_t bytes = fits_data_size(header);
	int sample_bytes = (header->bitpix < 0 ? -header->bitpix : header->bitpix) / 8;
	uint64_t samples = sample_bytes ? bytes / sample_bytes : 0;
	indigo_debug("size = %llu min_size = %llu fits_size = %zu\n", (unsigned long long)samples, (unsigned long long)(header->header_size + bytes), size);
	// Checked before any data are touched: at least one axis, a BITPIX of 8, 16, 32 or -32, and
	// room for the samples after the header, tested by subtraction so no sum can overflow.
	if (header->naxis < 1 || header->bitpix == 64 || header->bitpix == -64 || sample_bytes == 0)
		return -1;
	if (header->header_size < 0 || (uint64_t)header->header_size > size || bytes > size - (uint64_t)header->header_size)
		return -1;
	const uint8_t *in = data + header->header_size;
	// Each output sample depends only on the input sample with the same index, so the ranges from
	// parallel_rows convert independently; out needs as many bytes as the data, since every sample
	// keeps its width.
	parallel_rows(samples, 1 << 20, [&](uint64_t begin, uint64_t end) {
		convert_range(header->bitpix, in, out, begin, end, header->bscale, header->bzero);
	});
	return 0;
}

preview_image *create_fits_preview(const uint8_t *data, size_t size, stretch_config_t config) {
	indigo_debug("FITS_START");
	fits_header_info header;
	if (fits_parse_header(data, size, &header) != 0) {
		indigo_error("FITS: Error parsing header");
		return nullptr;
	}
	uint32_t format = fits_pixel_format(&header);
	if (format == 0) {
		indigo_error("FITS: Unsupported bitpix (BITPIX= %d)", header.bitpix);
		return nullptr;
	}
	// A zero width or height is refused, and a cube needs at least three planes.
	if (header.naxisn[0] == 0 || header.naxisn[1] == 0 || (header.naxis == 3 && header.naxisn[2] < 3)) {
		indigo_error("FITS: Unsupported image size %d x %d x %d", header.naxisn[0], header.naxisn[1], header.naxis == 3 ? header.naxisn[2] : 1);
		return nullptr;
	}
	uint64_t bytes = fits_data_size(&header);
	// A byte count above SIZE_MAX could not be passed to malloc; the fit test repeats
	// fits_convert_data's so no buffer is allocated for data the file lacks.
	if (bytes > SIZE_MAX || (uint64_t)header.header_size > size || bytes > size - (uint64_t)header.header_size) {
		indigo_error("FITS: Image data do not fit the file (%llu bytes needed after the header, file_size = %zu)", (unsigned long long)bytes, size);
		return nullptr;
	}
	char *block = (char *)malloc(bytes);
	if (!block || fits_convert_data(data, size, &header, block) != 0) {
		indigo_error("FITS: Error processing data");
		free(block);
		return nullptr;
	}
	// The file's bytes are not read again: a mapped file lets them go before the picture is made.
	indigo_uni_drop_mapped_pages(data, size);
	// Only a 2-D image can be a mosaic; a nonzero result from resolve_bayer_format replaces the
	// mono format.
	if (header.naxis == 2) {
		uint32_t bayer = resolve_bayer_format(header.bayerpat, header.bitpix, config.bayer_pattern);
		if (bayer)
			format = bayer;
	}
	std::shared_ptr<char> buffer(block, free);
	preview_image *preview = create_shared_buffer_preview(header.naxisn[0], header.naxisn[1], format, buffer, block, config);
	indigo_debug("FITS_END: fits_data = %p (owned)", (void *)block);
	return preview;
}
