// Preview images: the pixel-format codes, the stretch configuration every
// builder takes, the preview_image record (display picture plus raw samples)
// and the builders that turn raw samples into stretched previews.
#ifndef ZEL_IMAGE_PREVIEW_H
#define ZEL_IMAGE_PREVIEW_H

#include <stdint.h>
#include <memory>
#include <mutex>
#include <QImage>

#include "stretch.h"

// A pixel format is four ASCII characters, the first in the lowest byte.
constexpr uint32_t pix_fmt_code(const char (&s)[5]) {
	return (uint32_t)(uint8_t)s[0] | (uint32_t)(uint8_t)s[1] << 8 | (uint32_t)(uint8_t)s[2] << 16 | (uint32_t)(uint8_t)s[3] << 24;
}

// Mono and interleaved colour: the formats a preview holds.
constexpr uint32_t PIX_FMT_Y01 = pix_fmt_code("Y01 ");   // mono 8-bit
constexpr uint32_t PIX_FMT_Y02 = pix_fmt_code("Y02 ");   // mono 16-bit
constexpr uint32_t PIX_FMT_Y04 = pix_fmt_code("Y04 ");   // mono 32-bit
constexpr uint32_t PIX_FMT_F04 = pix_fmt_code("F04 ");   // mono float
constexpr uint32_t PIX_FMT_RGB3 = pix_fmt_code("RGB3");  // RGB 8-bit
constexpr uint32_t PIX_FMT_RGB4 = pix_fmt_code("RGB4");  // RGB 16-bit
constexpr uint32_t PIX_FMT_RGB8 = pix_fmt_code("RGB8");  // RGB 32-bit
constexpr uint32_t PIX_FMT_RGBF = pix_fmt_code("RGBF");  // RGB float
// Planar colour (input only).
constexpr uint32_t PIX_FMT_RG33 = pix_fmt_code("RG33");
constexpr uint32_t PIX_FMT_RG34 = pix_fmt_code("RG34");
constexpr uint32_t PIX_FMT_RG38 = pix_fmt_code("RG38");
constexpr uint32_t PIX_FMT_RG3F = pix_fmt_code("RG3F");
// Bayer mosaics (input only), 8-bit, 16-bit, 32-bit and float.
constexpr uint32_t PIX_FMT_RGGB = pix_fmt_code("RGGB");
constexpr uint32_t PIX_FMT_GRBG = pix_fmt_code("GRBG");
constexpr uint32_t PIX_FMT_GBRG = pix_fmt_code("GBRG");
constexpr uint32_t PIX_FMT_BGGR = pix_fmt_code("BGGR");
constexpr uint32_t PIX_FMT_RG16 = pix_fmt_code("RG16");
constexpr uint32_t PIX_FMT_GR16 = pix_fmt_code("GR16");
constexpr uint32_t PIX_FMT_GB16 = pix_fmt_code("GB16");
constexpr uint32_t PIX_FMT_BG16 = pix_fmt_code("BG16");
constexpr uint32_t PIX_FMT_RG32 = pix_fmt_code("RG32");
constexpr uint32_t PIX_FMT_GR32 = pix_fmt_code("GR32");
constexpr uint32_t PIX_FMT_GB32 = pix_fmt_code("GB32");
constexpr uint32_t PIX_FMT_BG32 = pix_fmt_code("BG32");
constexpr uint32_t PIX_FMT_RGF = pix_fmt_code("RGF ");
constexpr uint32_t PIX_FMT_GRF = pix_fmt_code("GRF ");
constexpr uint32_t PIX_FMT_GBF = pix_fmt_code("GBF ");
constexpr uint32_t PIX_FMT_BGF = pix_fmt_code("BGF ");
// Debayer choices.
constexpr uint32_t PIX_FMT_AUTO = pix_fmt_code("AUTO");
constexpr uint32_t PIX_FMT_NONE = pix_fmt_code("NONE");

// True for the eight formats a preview can hold.
bool is_preview_format(uint32_t pixel_format);

// Passed by value to every builder: byte 0 the stretch preset (0 None .. 4 Hard),
// byte 1 the colour-balance mode (0 each channel its own, else green's for all),
// bytes 4-7 the Bayer choice (0 or "AUTO", "NONE", or a pattern code).
struct stretch_config_t {
	uint8_t stretch_level;
	uint8_t balance;
	uint8_t reserved[2];
	uint32_t bayer_pattern;
};
static_assert(sizeof(stretch_config_t) == 8, "stretch_config_t is 8 bytes");

// Fills a config from preset | balance << 8 | bayer << 32.
stretch_config_t stretch_config_from_u64(uint64_t value);
stretch_config_t make_stretch_config(uint8_t stretch_level, uint8_t balance, uint32_t bayer_pattern);

// Plate solution of an image, all zero when there is none (scale 0).
struct preview_wcs {
	double ra = 0;
	double dec = 0;
	double telescope_ra = 0;
	double telescope_dec = 0;
	double angle = 0;
	int32_t parity = 0;
	double scale = 0;
};

// An 8-bit display picture with the raw samples it was rendered from. Copies
// share the picture (implicitly) and the raw buffer (one more owner), so a copy
// keeps the samples alive after the original is deleted. m_raw_data may point
// anywhere inside the buffer; the buffer may be empty when the samples are kept
// by whoever built the preview. m_stretch always holds the default parameters.
class preview_image : public QImage {
public:
	preview_image();
	preview_image(int width, int height, QImage::Format format);
	preview_image(const preview_image &other);
	preview_image &operator=(const preview_image &other);
	virtual ~preview_image();

	// Sets the raw-sample members together.
	void set_raw(std::shared_ptr<char> buffer, char *data, int width, int height, uint32_t pixel_format);

	// Expires when this object is destroyed (each copy has its own).
	std::weak_ptr<const void> life() const { return m_life; }

	char *m_raw_data = nullptr;
	std::shared_ptr<char> m_raw_buffer;
	int32_t m_width = 0;
	int32_t m_height = 0;
	uint32_t m_pix_format = 0;
	preview_wcs m_wcs;
	StretchParams m_stretch;

private:
	std::shared_ptr<const void> m_life;
};

// Bayer pixel format for a pattern name ("RGGB", "GRBG", "GBRG", "BGGR" or
// their aliases) and a depth (8, 16, 32 or -32), or 0 when the image is not to
// be debayered. A choice other than 0 and "AUTO" replaces the pattern, which is
// then not read.
uint32_t resolve_bayer_format(const char *pattern, int depth, uint32_t choice);

// Where red sits in the 2 x 2 cell of a Bayer code: (column & 1) << 4 | (row & 1).
int bayer_cfa_offsets(uint32_t code);

// Serialises all building and stretching; recursive so that nested builds on
// one thread (from events served while waiting) re-enter it. Never destroyed.
extern std::recursive_mutex &preview_mutex;

// Builds a stretched preview from a copy of width x height pixels at data.
// Planar data is repacked and mosaics debayered into interleaved colour. Returns
// a new preview owned by the caller, or null for an unsupported format, bad
// sizes or when memory runs out. data must stay valid for the call.
preview_image *create_preview(int width, int height, uint32_t pixel_format, const char *data, stretch_config_t config);

// Builds a preview over samples that live in a shared block (data points into
// it). Mono and interleaved samples are shared, not copied; other formats are
// converted by create_preview. Returns a new preview owned by the caller or null.
preview_image *create_shared_buffer_preview(uint32_t width, uint32_t height, uint32_t pixel_format, std::shared_ptr<char> buffer, char *data, stretch_config_t config);

// Renders the preview's raw samples again into its picture with config. The
// samples stay alive for the call even if the preview is deleted by an event
// served while it waits; the picture is then simply not written.
void stretch_preview(preview_image *preview, stretch_config_t config);
// The same, holding one more owner of the preview for the whole call.
void stretch_preview(const std::shared_ptr<preview_image> &preview, stretch_config_t config);

#endif
