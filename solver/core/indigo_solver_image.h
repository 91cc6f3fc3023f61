// Solving core: image preparation. The 16-bit monochrome copy of decoded
// samples, binning, the noise estimate with defect repair and smoothing, and
// star detection into SolverStar records.
#ifndef ZEL_INDIGO_SOLVER_IMAGE_H
#define ZEL_INDIGO_SOLVER_IMAGE_H

#include "indigo_solver_types.h"

#define INDIGO_SOLVER_RAW_MONO8 0x31574152u     // "RAW1"
#define INDIGO_SOLVER_RAW_MONO16 0x32574152u    // "RAW2"
#define INDIGO_SOLVER_RAW_HEADER_SIZE 12

// The 12-byte header of a raw image; the pixels follow it, row by row.
typedef struct {
	uint32_t signature;
	int32_t width;
	int32_t height;
} SolverRawHeader;

// Pixel-format codes of decoded samples (four ASCII letters, first in the low byte).
#define INDIGO_SOLVER_FMT(a, b, c, d) ((uint32_t)(a) | (uint32_t)(b) << 8 | (uint32_t)(c) << 16 | (uint32_t)(d) << 24)

// A new "RAW2" image (header and pixels, freed with free()) converted from
// width x height samples of pixel_format ("Y01 ", "Y02 ", "Y04 ", "F04 ",
// "RGB3", "RGB4", "RGB8", "RGBF"). Null for any other format or a bad size.
uint8_t *indigo_solver_mono_from_samples(const void *samples, uint32_t pixel_format, int width, int height);

// A new "RAW2" image from a 32-bit RGB picture (0xAARRGGBB words, bytes_per_line
// apart): luminance times 257.
uint8_t *indigo_solver_mono_from_rgb32(const uint8_t *picture, int width, int height, size_t bytes_per_line);

// Bins a "RAW2" image in place by factor; other types and factors <= 1 are left.
void indigo_solver_bin_image(uint8_t *image, int factor);

// Repairs defective pixels and smooths width x height 16-bit pixels into out
// (same size). Returns the noise sigma, or -1 when memory runs out; replaced
// receives the repairs.
float filtered_image(const uint16_t *pixels, int width, int height, uint16_t *out, int *replaced);

// Detects up to maximum stars of a raw image, brightest first. 0 on any failure.
int indigo_solver_image_stars(const uint8_t *image, SolverStar *stars, int maximum);

#endif
