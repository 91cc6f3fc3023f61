// Preview records and the builders that turn raw samples into stretched previews.
#include "image_preview.h"

#include <stdlib.h>
#include <string.h>

#include <QCoreApplication>

#include "debayer.h"
#include "indigo_base.h"

// Allocated and never freed, so the mutex stays usable by code that still runs while static
// objects are being destroyed.
std::recursive_mutex &preview_mutex = *new std::recursive_mutex;

// ---- formats ----------------------------------------------------------------

bool is_preview_format(uint32_t f) {
	// Planar and Bayer codes are false here. That is how create_shared_buffer_preview sends them
	// to create_preview for conversion, and how stretch_preview refuses them.
	return f == PIX_FMT_Y01 || f == PIX_FMT_Y02 || f == PIX_FMT_Y04 || f == PIX_FMT_F04 ||
		f == PIX_FMT_RGB3 || f == PIX_FMT_RGB4 || f == PIX_FMT_RGB8 || f == PIX_FMT_RGBF;
}

stretch_config_t make_stretch_config(uint8_t stretch_level, uint8_t balance, uint32_t bayer_pattern) {
	stretch_config_t config = {};
	config.stretch_level = stretch_level;
	config.balance = balance;
	config.bayer_pattern = bayer_pattern;
	return config;
}

stretch_config_t stretch_config_from_u64(uint64_t value) {
	// Bits 0-7 are the preset, 8-15 the balance and 32-63 the Bayer choice; bits 16-31 are
	// dropped. Example: 0x0000000500000102 gives preset 2, balance 1 and bayer_pattern 5.
	return make_stretch_config((uint8_t)value, (uint8_t)(value >> 8), (uint32_t)(value >> 32));
}

uint32_t resolve_bayer_format(const char *pattern, int depth, uint32_t choice) {
	// name holds four characters with no terminator and is only compared with memcmp, so pattern
	// must have at least four readable bytes.
	char name[4];
	// A choice of PIX_FMT_NONE is copied as the name too. It matches no table row, so the result
	// is 0.
	if (choice != 0 && choice != PIX_FMT_AUTO)
		memcpy(name, &choice, 4);
	else if (pattern != nullptr)
		memcpy(name, pattern, 4);
	else
		return 0;
	// Each row lists two accepted spellings and the codes for 8-bit, 16-bit, 32-bit and float
	// samples, and depth picks the column. Example: RGGB at depth 16 gives PIX_FMT_RG16.
	static const struct { const char *names[2]; uint32_t codes[4]; } table[] = {
		{ { "RGGB", "RGBG" }, { PIX_FMT_RGGB, PIX_FMT_RG16, PIX_FMT_RG32, PIX_FMT_RGF } },
		{ { "GRBG", "GRGB" }, { PIX_FMT_GRBG, PIX_FMT_GR16, PIX_FMT_GR32, PIX_FMT_GRF } },
		{ { "GBRG", "GBGR" }, { PIX_FMT_GBRG, PIX_FMT_GB16, PIX_FMT_GB32, PIX_FMT_GBF } },
		{ { "BGGR", "BGRG" }, { PIX_FMT_BGGR, PIX_FMT_BG16, PIX_FMT_BG32, PIX_FMT_BGF } },
	};
	int column;
	// Casting to uint8_t lets the float depth -32 match as 224, the byte (uint8_t)-32.
	switch ((uint8_t)depth) {
		case 8: column = 0; break;
		case 16: column = 1; break;
		case 32: column = 2; break;
		case (uint8_t)-32: column = 3; break;
		default: return 0;
	}
	for (auto &row : table)
		if (memcmp(name, row.names[0], 4) == 0 || memcmp(name, row.names[1], 4) == 0)
			return row.codes[column];
	return 0;
}

int bayer_cfa_offsets(uint32_t code) {
	// Red's column parity goes in bit 4 and its row parity in bit 0. GRBG has red at column 1 of
	// row 0, giving 16; BGGR has it at column 1 of row 1, giving 17.
	switch (code) {
		case PIX_FMT_GRBG: case PIX_FMT_GR16: case PIX_FMT_GR32: case PIX_FMT_GRF:
			return 16;
		case PIX_FMT_GBRG: case PIX_FMT_GB16: case PIX_FMT_GB32: case PIX_FMT_GBF:
			return 1;
		case PIX_FMT_BGGR: case PIX_FMT_BG16: case PIX_FMT_BG32: case PIX_FMT_BGF:
			return 17;
		// RGGB and every non-Bayer code give 0. Debayering XORs the value with each pixel's parity
		// bits to find its site kind.
		default:
			return 0;
	}
}

// ---- preview_image ----------------------------------------------------------

static std::shared_ptr<const void> new_life() {
	// Only the lifetime of this one-byte object matters: life() hands out weak pointers to it, and
	// they expire when the owning preview is destroyed.
	return std::make_shared<char>(0);
}

preview_image::preview_image() : QImage(), m_life(new_life()) {
}

preview_image::preview_image(int width, int height, QImage::Format format) : QImage(width, height, format), m_life(new_life()) {
}

// The copy shares the picture and the raw buffer but gets a fresh m_life, so weak pointers taken
// from the original expire with the original. m_stretch starts at its defaults.
preview_image::preview_image(const preview_image &other)
	: QImage(other), m_raw_data(other.m_raw_data), m_raw_buffer(other.m_raw_buffer), m_width(other.m_width),
	  m_height(other.m_height), m_pix_format(other.m_pix_format), m_wcs(other.m_wcs), m_stretch(), m_life(new_life()) {
}

preview_image &preview_image::operator=(const preview_image &other) {
	QImage::operator=(other);
	m_raw_data = other.m_raw_data;
	m_raw_buffer = other.m_raw_buffer;
	m_width = other.m_width;
	m_height = other.m_height;
	m_pix_format = other.m_pix_format;
	m_wcs = other.m_wcs;
	// As in the copy constructor, m_stretch is reset and m_life is kept, so weak pointers already
	// taken from this object stay valid.
	m_stretch = StretchParams();
	return *this;
}

preview_image::~preview_image() {
	// Drops this object's share of the samples. The block is freed only when the last owner, such
	// as a copy or a running stretch_preview, lets go.
	m_raw_buffer.reset();
}

void preview_image::set_raw(std::shared_ptr<char> buffer, char *data, int width, int height, uint32_t pixel_format) {
	m_raw_buffer = std::move(buffer);
	m_raw_data = data;
	m_width = width;
	m_height = height;
	m_pix_format = pixel_format;
}

// ---- building ---------------------------------------------------------------

static void log_unsupported(const char *function, uint32_t f) {
	// The code's four bytes are printed as characters from the lowest byte up, the order in which
	// pix_fmt_code packs them.
	indigo_error("%s(): Unsupported pixel format (%c%c%c%c)", function, f & 0xFF, (f >> 8) & 0xFF, (f >> 16) & 0xFF, f >> 24);
}

// Bytes per sample and samples per pixel of the formats create_preview takes;
// false for any other format.
static bool input_layout(uint32_t f, int *sample_size, int *channels, uint32_t *result) {
	// Planar and Bayer inputs map to the interleaved RGB format of their sample size. Example:
	// PIX_FMT_GR16 is 2 bytes and 1 channel, and becomes PIX_FMT_RGB4.
	struct { uint32_t code; int size; int channels; uint32_t result; } table[] = {
		{ PIX_FMT_Y01, 1, 1, PIX_FMT_Y01 }, { PIX_FMT_Y02, 2, 1, PIX_FMT_Y02 },
		{ PIX_FMT_Y04, 4, 1, PIX_FMT_Y04 }, { PIX_FMT_F04, 4, 1, PIX_FMT_F04 },
		{ PIX_FMT_RGB3, 1, 3, PIX_FMT_RGB3 }, { PIX_FMT_RGB4, 2, 3, PIX_FMT_RGB4 },
		{ PIX_FMT_RGB8, 4, 3, PIX_FMT_RGB8 }, { PIX_FMT_RGBF, 4, 3, PIX_FMT_RGBF },
		{ PIX_FMT_RG33, 1, 3, PIX_FMT_RGB3 }, { PIX_FMT_RG34, 2, 3, PIX_FMT_RGB4 },
		{ PIX_FMT_RG38, 4, 3, PIX_FMT_RGB8 }, { PIX_FMT_RG3F, 4, 3, PIX_FMT_RGBF },
		{ PIX_FMT_RGGB, 1, 1, PIX_FMT_RGB3 }, { PIX_FMT_GRBG, 1, 1, PIX_FMT_RGB3 },
		{ PIX_FMT_GBRG, 1, 1, PIX_FMT_RGB3 }, { PIX_FMT_BGGR, 1, 1, PIX_FMT_RGB3 },
		{ PIX_FMT_RG16, 2, 1, PIX_FMT_RGB4 }, { PIX_FMT_GR16, 2, 1, PIX_FMT_RGB4 },
		{ PIX_FMT_GB16, 2, 1, PIX_FMT_RGB4 }, { PIX_FMT_BG16, 2, 1, PIX_FMT_RGB4 },
		{ PIX_FMT_RG32, 4, 1, PIX_FMT_RGB8 }, { PIX_FMT_GR32, 4, 1, PIX_FMT_RGB8 },
		{ PIX_FMT_GB32, 4, 1, PIX_FMT_RGB8 }, { PIX_FMT_BG32, 4, 1, PIX_FMT_RGB8 },
		{ PIX_FMT_RGF, 4, 1, PIX_FMT_RGBF }, { PIX_FMT_GRF, 4, 1, PIX_FMT_RGBF },
		{ PIX_FMT_GBF, 4, 1, PIX_FMT_RGBF }, { PIX_FMT_BGF, 4, 1, PIX_FMT_RGBF },
	};
	for (auto &row : table)
		if (row.code == f) {
			*sample_size = row.size;
			*channels = row.channels;
			*result = row.result;
			return true;
		}
	return false;
}

static bool is_planar(uint32_t f) {
	return f == PIX_FMT_RG33 || f == PIX_FMT_RG34 || f == PIX_FMT_RG38 || f == PIX_FMT_RG3F;
}

// Repacks planar R, G, B planes into interleaved triples, serving GUI events once per row.
template <typename T> static void repack_planar(const T *input, T *output, int width, int height) {
	size_t plane = (size_t)width * (size_t)height;
	for (int y = 0; y < height; y++) {
		// Events served here can re-enter the builders on this thread, which the recursive
		// preview_mutex allows.
		QCoreApplication::processEvents();
		const T *r = input + (size_t)y * width, *g = r + plane, *b = g + plane;
		T *out = output + (size_t)y * width * 3;
		for (int x = 0; x < width; x++) {
			out[3 * x] = r[x];
			out[3 * x + 1] = g[x];
			out[3 * x + 2] = b[x];
		}
	}
}

// Fills block (width x height x 3 samples) from a mosaic or planar input.
static void convert_into(uint32_t f, int sample_size, const char *data, char *block, int width, int height) {
	if (is_planar(f)) {
		switch (sample_size) {
			case 1: repack_planar((const uint8_t *)data, (uint8_t *)block, width, height); break;
			case 2: repack_planar((const uint16_t *)data, (uint16_t *)block, width, height); break;
			// Four-byte planes, integer or float, are moved as uint32_t bit patterns, so float
			// values arrive unchanged.
			default: repack_planar((const uint32_t *)data, (uint32_t *)block, width, height); break;
		}
		return;
	}
	int cfa = bayer_cfa_offsets(f);
	// Float and 32-bit integer mosaics share sample size 4, so the code is what tells the float
	// case apart.
	bool is_float = f == PIX_FMT_RGF || f == PIX_FMT_GRF || f == PIX_FMT_GBF || f == PIX_FMT_BGF;
	if (is_float)
		parallel_debayer((const float *)data, width, height, cfa, (float *)block);
	else if (sample_size == 1)
		parallel_debayer((const uint8_t *)data, width, height, cfa, (uint8_t *)block);
	else if (sample_size == 2)
		parallel_debayer((const uint16_t *)data, width, height, cfa, (uint16_t *)block);
	else
		parallel_debayer((const uint32_t *)data, width, height, cfa, (uint32_t *)block);
}

preview_image *create_preview(int width, int height, uint32_t pixel_format, const char *data, stretch_config_t config) {
	std::lock_guard<std::recursive_mutex> lock(preview_mutex);
	int sample_size, channels;
	uint32_t result;
	if (!input_layout(pixel_format, &sample_size, &channels, &result)) {
		log_unsupported("create_preview", pixel_format);
		return nullptr;
	}
	if (width <= 0 || height <= 0 || data == nullptr) {
		indigo_error("%s(): Invalid image %d x %d", "create_preview", width, height);
		return nullptr;
	}
	// Example: a 100 x 50 RGGB mosaic gives result RGB3, 3 output channels of 1 byte each, so size
	// is 15000. For a format that is copied as is, size also equals the input's byte count.
	int out_channels = (result == PIX_FMT_RGB3 || result == PIX_FMT_RGB4 || result == PIX_FMT_RGB8 || result == PIX_FMT_RGBF) ? 3 : 1;
	size_t size = (size_t)width * (size_t)height * (size_t)out_channels * (size_t)sample_size;
	char *block = (char *)malloc(size);
	if (block == nullptr) {
		indigo_error("%s(): Cannot allocate %zu bytes", "create_preview", size);
		return nullptr;
	}
	// From here the block is released with free when its last owner drops it, including on the
	// early return below.
	std::shared_ptr<char> buffer(block, free);
	preview_image *preview = new preview_image(width, height, QImage::Format_RGB32);
	if (preview->isNull()) {
		indigo_error("%s(): Cannot allocate a %d x %d picture", "create_preview", width, height);
		delete preview;
		return nullptr;
	}
	// Formats already in preview layout are copied unchanged; all others are repacked or debayered
	// into the block.
	if (pixel_format == result)
		memcpy(block, data, size);
	else
		convert_into(pixel_format, sample_size, data, block, width, height);
	preview->set_raw(buffer, block, width, height, result);
	stretch_preview(preview, config);
	return preview;
}

preview_image *create_shared_buffer_preview(uint32_t width, uint32_t height, uint32_t pixel_format, std::shared_ptr<char> buffer, char *data, stretch_config_t config) {
	std::lock_guard<std::recursive_mutex> lock(preview_mutex);
	// For other formats create_preview copies or converts from data, so buffer need only stay
	// valid for this call and is released on return.
	if (!is_preview_format(pixel_format))
		return create_preview((int)width, (int)height, pixel_format, data, config);
	if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || data == nullptr) {
		indigo_error("%s(): Invalid image %u x %u", "create_shared_buffer_preview", width, height);
		return nullptr;
	}
	preview_image *preview = new preview_image((int)width, (int)height, QImage::Format_RGB32);
	if (preview->isNull()) {
		indigo_error("%s(): Cannot allocate a %u x %u picture", "create_shared_buffer_preview", width, height);
		delete preview;
		return nullptr;
	}
	// The samples are not copied: the preview becomes one more owner of the block.
	preview->set_raw(std::move(buffer), data, (int)width, (int)height, pixel_format);
	stretch_preview(preview, config);
	return preview;
}

// ---- stretching -------------------------------------------------------------

// Parameters for a config: preset 0 a straight line to white at 90 %, else the
// estimate for the preset (presets above the table use the last one).
static StretchParams params_for(const stretch_state *state, const void *samples, stretch_config_t config) {
	StretchParams params;
	int level = config.stretch_level;
	if (level == 0) {
		for (auto &channel : params.channel)
			channel.highlights = 0.9f;
	} else {
		if (level >= STRETCH_PRESET_COUNT)
			level = STRETCH_PRESET_COUNT - 1;
		params = estimate_stretch_params(state, samples, stretch_presets[level].target, stretch_presets[level].clip);
	}
	indigo_debug("Stretch level: %d, params %f %f %f\n", config.stretch_level, params.channel[0].shadows, params.channel[0].midtones, params.channel[0].highlights);
	// The link flag is set after estimation, so it overrides whatever estimate_stretch_params
	// returned.
	params.link = config.balance != 0 ? 1 : -1;
	return params;
}

void stretch_preview(preview_image *preview, stretch_config_t config) {
	std::lock_guard<std::recursive_mutex> lock(preview_mutex);
	if (preview == nullptr)
		return;
	// Only mono and interleaved samples can be rendered. A missing raw pointer is reported through
	// the same message.
	if (!is_preview_format(preview->m_pix_format) || preview->m_raw_data == nullptr) {
		log_unsupported("stretch_preview", preview->m_pix_format);
		return;
	}
	// Events served while the renderer waits may delete the preview: keep
	// the samples alive and write the picture only if the preview still is.
	std::shared_ptr<char> samples_owner = preview->m_raw_buffer;
	std::weak_ptr<const void> alive = preview->life();
	const char *samples = preview->m_raw_data;
	stretch_state state;
	stretch_state_init(&state, preview->m_width, preview->m_height, preview->m_pix_format);
	if (state.width <= 0 || state.height <= 0)
		return;
	state.params = params_for(&state, samples, config);
	QImage picture;
	// The render goes into a local picture, so the preview is written only after the liveness
	// check below.
	apply_stretch(&state, samples, &picture, 1);
	// Only the QImage part is replaced; the raw samples, format and m_life stay. A null render
	// keeps the old picture.
	if (!alive.expired() && !picture.isNull())
		static_cast<QImage &>(*preview) = picture;
}

void stretch_preview(const std::shared_ptr<preview_image> &preview, stretch_config_t config) {
	// The local copy keeps the preview alive for the whole call, so other owners dropping it
	// during served events cannot expire it.
	std::shared_ptr<preview_image> hold = preview;
	stretch_preview(hold.get(), config);
}
