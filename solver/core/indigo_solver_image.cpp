// Image preparation: 16-bit monochrome conversion, binning, defect repair and
// smoothing, and star detection through the INDIGO layer's detector.
#include "indigo_solver_image.h"
#include "indigo_base.h"
#include "indigo_stars.h"

#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <string.h>

// noise_sigma divides the median neighbour difference by this to get a per-pixel sigma; for
// example, a median difference of 20 gives a sigma of about 21.0.
#define MEDIAN_ABS_DIFF 0.9538870478206527    // median |a - b| of two unit normal values
// Upper bound on width × height used by both converters and by indigo_solver_image_stars; the
// product is formed in 64 bits so the test itself cannot overflow.
#define MAX_PIXELS 0x1FFFFFFFu

static uint8_t *new_mono(int width, int height) {
	// The buffer holds the header followed by width × height 16-bit pixels, sized in size_t;
	// allocation failure yields null.
	uint8_t *image = (uint8_t *)indigo_solver_alloc(INDIGO_SOLVER_RAW_HEADER_SIZE + (size_t)width * (size_t)height * 2);
	if (!image)
		return nullptr;
	SolverRawHeader header = { INDIGO_SOLVER_RAW_MONO16, width, height };
	// The header is copied in with memcpy, so the byte buffer never needs the struct's alignment.
	memcpy(image, &header, sizeof(header));
	return image;
}

static inline uint16_t *mono_pixels(uint8_t *image) {
	return (uint16_t *)(image + INDIGO_SOLVER_RAW_HEADER_SIZE);
}

// Rounds to nearest and clamps. 0.4 becomes 0.9 and truncates to 0, -3 gives 0, 70000 gives 65535,
// and NaN also gives 0 because !(value > 0) holds for it.
static inline uint16_t to_u16(float value) {
	value += 0.5f;
	if (!(value > 0))
		return 0;
	return value >= 65535.0f ? 65535 : (uint16_t)value;
}

static inline float luma(float r, float g, float b) {
	// The weights sum to 1, so grey levels keep their value: (255, 255, 255) maps to 255.
	return 0.299f * r + 0.587f * g + 0.114f * b;
}

// Values spread over 0..65535 by their minimum and maximum.
static void stretch_into(const float *values, size_t n, uint16_t *out) {
	// Needs n >= 1, which the callers' width and height checks guarantee.
	float lo = values[0], hi = values[0];
	for (size_t i = 1; i < n; i++) {
		lo = std::min(lo, values[i]);
		hi = std::max(hi, values[i]);
	}
	// A flat input (hi == lo) keeps factor 1 and maps every value to 0. For values 10..30, factor
	// is 65535/20, so 20 maps to 32767.5, rounded to 32768.
	float factor = hi > lo ? 65535.0f / (hi - lo) : 1.0f;
	for (size_t i = 0; i < n; i++)
		out[i] = to_u16((values[i] - lo) * factor);
}

static inline float finite_or_zero(float v) {
	// NaN and infinite samples count as 0, so they cannot become the stretch's minimum or maximum.
	return isfinite(v) ? v : 0.0f;
}

// Luminance (or the value) of every pixel as float, for the stretched formats.
template <typename T, int CHANNELS> static void gather(const T *s, size_t n, float *values) {
	// CHANNELS is a compile-time constant, so the branch folds away; three-channel samples are
	// read as r, g, b and advance three values per pixel.
	for (size_t i = 0; i < n; i++, s += CHANNELS)
		values[i] = CHANNELS == 1 ? finite_or_zero((float)s[0]) : finite_or_zero(luma((float)s[0], (float)s[1], (float)s[2]));
}

uint8_t *indigo_solver_mono_from_samples(const void *samples, uint32_t format, int width, int height) {
	// Everything is rejected before any allocation.
	if (!samples || width < 1 || height < 1 || (uint64_t)width * (uint64_t)height > MAX_PIXELS)
		return nullptr;
	size_t n = (size_t)width * (size_t)height;
	const uint32_t Y01 = INDIGO_SOLVER_FMT('Y', '0', '1', ' '), Y02 = INDIGO_SOLVER_FMT('Y', '0', '2', ' '), Y04 = INDIGO_SOLVER_FMT('Y', '0', '4', ' ');
	const uint32_t F04 = INDIGO_SOLVER_FMT('F', '0', '4', ' '), RGB3 = INDIGO_SOLVER_FMT('R', 'G', 'B', '3'), RGB4 = INDIGO_SOLVER_FMT('R', 'G', 'B', '4');
	const uint32_t RGB8 = INDIGO_SOLVER_FMT('R', 'G', 'B', '8'), RGBF = INDIGO_SOLVER_FMT('R', 'G', 'B', 'F');
	// Any format outside the eight handled below returns null.
	if (format != Y01 && format != Y02 && format != Y04 && format != F04 && format != RGB3 && format != RGB4 && format != RGB8 && format != RGBF)
		return nullptr;
	uint8_t *image = new_mono(width, height);
	if (!image)
		return nullptr;
	uint16_t *out = mono_pixels(image);
	if (format == Y01) {
		const uint8_t *s = (const uint8_t *)samples;
		for (size_t i = 0; i < n; i++)
			out[i] = to_u16(s[i] * 257.0f);
	} else if (format == Y02) {
		// 16-bit samples are copied unchanged, in host byte order.
		memcpy(out, samples, n * 2);
	} else if (format == RGB3) {
		const uint8_t *s = (const uint8_t *)samples;
		for (size_t i = 0; i < n; i++, s += 3)
			out[i] = to_u16(luma(s[0], s[1], s[2]) * 257.0f);
	} else if (format == RGB4) {
		const uint16_t *s = (const uint16_t *)samples;
		for (size_t i = 0; i < n; i++, s += 3)
			out[i] = to_u16(luma(s[0], s[1], s[2]));
	} else {
		// The 32-bit integer and float formats have no fixed range, so their values are gathered
		// as floats and stretched by min and max.
		float *values = (float *)indigo_solver_alloc(n * sizeof(float));
		if (!values) {
			// The already allocated image is released so the failure leaks nothing.
			free(image);
			return nullptr;
		}
		if (format == Y04)
			gather<uint32_t, 1>((const uint32_t *)samples, n, values);
		else if (format == F04)
			gather<float, 1>((const float *)samples, n, values);
		else if (format == RGB8)
			gather<uint32_t, 3>((const uint32_t *)samples, n, values);
		else
			gather<float, 3>((const float *)samples, n, values);
		stretch_into(values, n, out);
		free(values);
	}
	return image;
}

uint8_t *indigo_solver_mono_from_rgb32(const uint8_t *picture, int width, int height, size_t bytes_per_line) {
	// Each row must hold width 4-byte words; rows may be padded, which bytes_per_line skips.
	if (!picture || width < 1 || height < 1 || (uint64_t)width * (uint64_t)height > MAX_PIXELS || bytes_per_line < (size_t)width * 4)
		return nullptr;
	uint8_t *image = new_mono(width, height);
	if (!image)
		return nullptr;
	uint16_t *out = mono_pixels(image);
	for (int y = 0; y < height; y++) {
		const uint32_t *row = (const uint32_t *)(picture + (size_t)y * bytes_per_line);
		for (int x = 0; x < width; x++) {
			// Red is taken from bits 16-23, green from bits 8-15 and blue from bits 0-7; the top
			// byte is ignored.
			uint32_t p = row[x];
			*out++ = to_u16(luma((float)((p >> 16) & 0xFF), (float)((p >> 8) & 0xFF), (float)(p & 0xFF)) * 257.0f);
		}
	}
	return image;
}

void indigo_solver_bin_image(uint8_t *image, int factor) {
	if (!image || factor <= 1)
		return;
	SolverRawHeader header;
	memcpy(&header, image, sizeof(header));
	if (header.signature != INDIGO_SOLVER_RAW_MONO16) {
		indigo_debug("%s: only 16 bit mono images are binned, signature = %08x", __FUNCTION__, header.signature);
		return;
	}
	indigo_debug("%s: original image width = %d, height = %d", __FUNCTION__, header.width, header.height);
	// Integer division drops leftover rows and columns: 1001 × 777 binned by 2 gives 500 × 388.
	int w = header.width / factor, h = header.height / factor;
	uint16_t *pixels = mono_pixels(image);
	// The area and the sum are 64-bit, so factor² pixels of up to 65535 each cannot overflow
	// before the truncating average.
	uint64_t area = (uint64_t)factor * (uint64_t)factor;
	// Row by row the packed output never overtakes the rows still to be read.
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			uint64_t sum = 0;
			for (int j = 0; j < factor; j++) {
				const uint16_t *row = pixels + ((size_t)y * factor + j) * (size_t)header.width + (size_t)x * factor;
				for (int i = 0; i < factor; i++)
					sum += row[i];
			}
			pixels[(size_t)y * (size_t)w + (size_t)x] = (uint16_t)(sum / area);
		}
	// Only the header shrinks; the buffer keeps its size and the bytes after the binned pixels are
	// left unused.
	header.width = w;
	header.height = h;
	memcpy(image, &header, sizeof(header));
	indigo_debug("%s: binned image width = %d, height = %d", __FUNCTION__, w, h);
}

// Noise sigma from the histogram of absolute differences of row neighbours;
// -1 when memory runs out.
static float noise_sigma(const uint16_t *pixels, int width, int height) {
	// There is one bin for each possible absolute difference from 0 to 65535.
	uint64_t *histogram = (uint64_t *)indigo_solver_calloc(65536, sizeof(uint64_t));
	if (!histogram)
		return -1;
	for (int y = 0; y < height; y++) {
		const uint16_t *row = pixels + (size_t)y * (size_t)width;
		// Only horizontal pairs are counted; an image one pixel wide contributes none.
		for (int x = 0; x + 1 < width; x++)
			histogram[abs((int)row[x + 1] - (int)row[x])]++;
	}
	uint64_t total = (uint64_t)height * (uint64_t)(width - 1);
	uint64_t below = histogram[0];
	// z becomes the smallest nonzero difference and m the first difference whose cumulative count
	// reaches half of the total.
	int m = 0, z = 0;
	// The scan starts at 1, so m and z are at least 1 when found; if zeros alone make up half the
	// pairs, m is 1.
	for (int d = 1; d < 65536; d++) {
		below += histogram[d];
		if (!z && histogram[d])
			z = d;
		if (!m && 2 * below >= total)
			m = d;
		if (m && z)
			break;
	}
	free(histogram);
	// Sigma is the largest of 1, z and m / 0.954. With m = 12 and z = 1 it is about 12.6. An image
	// whose differences come in steps of z never gets a sigma below that step.
	return std::max(std::max(1.0f, (float)z), (float)(m / MEDIAN_ABS_DIFF));
}

// One repair pass over the interior of work, reading snapshot; returns the repairs.
static int repair_pass(const uint16_t *snapshot, uint16_t *work, int width, int height, float threshold) {
	int replaced = 0;
	size_t w = (size_t)width;
	// The 0.9·threshold bound follows from e >= threshold; the -1 gives slack for integer pixel
	// values.
	float near = 0.9f * threshold - 1;
	// Only interior pixels are tested, so the border rows and columns are never repaired.
	for (int y = 1; y < height - 1; y++) {
		// Neighbours come from the snapshot, so a repair in this pass never changes another
		// pixel's test in the same pass.
		const uint16_t *up = snapshot + (size_t)(y - 1) * w, *mid = up + w, *down = mid + w;
		for (int x = 1; x < width - 1; x++) {
			int v = mid[x];
			// The row test (0.1 e > max(left, right) - mn) needs the pixel more than
			// 0.9 e >= 0.9 threshold above both row neighbours, the column test the
			// same above both column neighbours: most pixels fail both at once.
			if (v < threshold || (v - std::max(mid[x - 1], mid[x + 1]) < near && v - std::max(up[x], down[x]) < near))
				continue;
			uint16_t n[8] = { up[x - 1], up[x], up[x + 1], mid[x - 1], mid[x + 1], down[x - 1], down[x], down[x + 1] };
			int mn = *std::min_element(n, n + 8);
			// e is the pixel's height above its darkest neighbour.
			float e = (float)(v - mn);
			if (e < threshold)
				continue;
			int horizontal = std::max(mid[x - 1], mid[x + 1]) - mn, vertical = std::max(up[x], down[x]) - mn;
			// The pixel needs only one direction in which both neighbours are within 10% of e
			// above the minimum, so a pixel on a one-pixel-wide horizontal or vertical streak
			// still qualifies.
			if (!(0.1f * e > horizontal || 0.1f * e > vertical))
				continue;
			std::sort(n, n + 8);
			// The replacement is the median of the eight neighbours: the mean of the 4th and 5th
			// sorted values.
			work[(size_t)y * w + (size_t)x] = (uint16_t)(((int)n[3] + (int)n[4]) / 2);
			replaced++;
		}
	}
	return replaced;
}

// One row through the 7-tap kernel, edges repeated.
static void smooth_row(const uint16_t *src, int width, const float k[7], float *dst) {
	// Out-of-range indices are clamped to the first or last pixel, which repeats the edge.
	auto tap = [src, width](int x) { return (float)src[x < 0 ? 0 : (x >= width ? width - 1 : x)]; };
	for (int x = 0; x < width; x++) {
		// Interior pixels take the unclamped path, since all seven taps lie inside the row.
		if (x >= 3 && x < width - 3) {
			const uint16_t *p = src + x - 3;
			dst[x] = k[0] * p[0] + k[1] * p[1] + k[2] * p[2] + k[3] * p[3] + k[4] * p[4] + k[5] * p[5] + k[6] * p[6];
			continue;
		}
		float acc = 0;
		for (int i = -3; i <= 3; i++)
			acc += k[i + 3] * tap(x + i);
		dst[x] = acc;
	}
}

// Gaussian of sigma 1 over 7 taps, rows then columns, edges repeated; false
// when memory runs out.
static bool smooth(const uint16_t *in, int width, int height, uint16_t *out) {
	float k[7], sum = 0;
	for (int i = -3; i <= 3; i++)
		sum += k[i + 3] = expf(-(float)(i * i) / 2);
	for (float &v : k)
		v /= sum;
	size_t w = (size_t)width;
	// The row pass is kept in floats, so it is not rounded to 16 bits before the column pass.
	float *rows = (float *)indigo_solver_alloc(w * (size_t)height * sizeof(float));
	if (!rows)
		return false;
	for (int y = 0; y < height; y++)
		smooth_row(in + (size_t)y * w, width, k, rows + (size_t)y * w);
	for (int y = 0; y < height; y++) {
		const float *t[7];
		for (int i = -3; i <= 3; i++)
			t[i + 3] = rows + (size_t)std::min(std::max(y + i, 0), height - 1) * w;
		uint16_t *dst = out + (size_t)y * w;
		for (size_t x = 0; x < w; x++)
			dst[x] = to_u16(k[0] * t[0][x] + k[1] * t[1][x] + k[2] * t[2][x] + k[3] * t[3][x] + k[4] * t[4][x] + k[5] * t[5][x] + k[6] * t[6][x]);
	}
	free(rows);
	return true;
}

float filtered_image(const uint16_t *pixels, int width, int height, uint16_t *out, int *replaced) {
	size_t n = (size_t)width * (size_t)height;
	// Sigma is estimated on the unrepaired input and fixes the repair threshold for every pass.
	float sigma = noise_sigma(pixels, width, height);
	uint16_t *work = (uint16_t *)indigo_solver_alloc(n * 2);
	uint16_t *snapshot = (uint16_t *)indigo_solver_alloc(n * 2);
	// Any allocation failure frees what was obtained and returns -1, leaving out unwritten.
	if (sigma < 0 || !work || !snapshot) {
		free(work);
		free(snapshot);
		return -1;
	}
	memcpy(work, pixels, n * 2);
	int total = 0;
	// There are at most four passes, each working on a snapshot of the previous result. It stops
	// early once a pass replaces nothing, so clustered defects can be worn down over several
	// passes.
	for (int pass = 0; pass < 4; pass++) {
		memcpy(snapshot, work, n * 2);
		// The threshold is ten sigmas: a sigma of 20 means only pixels at least 200 above their
		// darkest neighbour are candidates.
		int count = repair_pass(snapshot, work, width, height, 10 * sigma);
		total += count;
		if (!count)
			break;
	}
	free(snapshot);
	bool smoothed = smooth(work, width, height, out);
	free(work);
	if (!smoothed)
		return -1;
	indigo_debug("%s: noise sigma %.1f, %d defective pixels replaced", "filtered_image", sigma, total);
	// replaced may be null; it is written only on success.
	if (replaced)
		*replaced = total;
	return sigma;
}

// Runs the detector and turns its list into image stars.
static int detect(uint32_t type, const void *pixels, int width, int height, SolverStar *stars, int maximum) {
	// The list is sized for maximum entries, and maximum is passed to the detector as its
	// capacity.
	indigo_star_detection *list = (indigo_star_detection *)indigo_solver_calloc((size_t)maximum, sizeof(indigo_star_detection));
	if (!list)
		return 0;
	int found = 0;
	indigo_result result = indigo_find_stars_fast_threshold((indigo_raw_type)type, pixels, 16, 3.5, width, height, maximum, list, &found);
	// A count outside 0..maximum is treated as a failure, so stars is never written past maximum.
	if (result != INDIGO_OK || found < 0 || found > maximum) {
		free(list);
		return 0;
	}
	for (int i = 0; i < found; i++) {
		SolverStar &s = stars[i];
		// Fields not set here are zeroed.
		memset(&s, 0, sizeof(s));
		s.x = (float)list[i].x;
		s.y = (float)list[i].y;
		// Brighter stars get smaller keys: luminance 4 gives 0.25 and luminance 2 gives 0.5.
		s.brightness_key = (float)(1.0 / list[i].luminance);
	}
	free(list);
	indigo_debug("%s: detected %d image stars", "indigo_solver_image_stars", found);
	return found;
}

int indigo_solver_image_stars(const uint8_t *image, SolverStar *stars, int maximum) {
	if (!stars || maximum <= 0 || !image)
		return 0;
	SolverRawHeader header;
	memcpy(&header, image, sizeof(header));
	int w = header.width, h = header.height;
	// Sizes are bounded before any pixel offset or buffer size is computed from the header.
	if (w <= 0 || h <= 0 || w >= 65536 || h >= 65536 || (uint64_t)w * (uint64_t)h > MAX_PIXELS)
		return 0;
	const uint8_t *pixels = image + INDIGO_SOLVER_RAW_HEADER_SIZE;
	// Images smaller than 3 × 3, or of other raw types, go to the detector unfiltered.
	if (w < 3 || h < 3 || (header.signature != INDIGO_SOLVER_RAW_MONO16 && header.signature != INDIGO_SOLVER_RAW_MONO8))
		return detect(header.signature, pixels, w, h, stars, maximum);
	size_t n = (size_t)w * (size_t)h;
	uint16_t *copy = (uint16_t *)indigo_solver_alloc(n * 2);
	uint16_t *filtered = (uint16_t *)indigo_solver_alloc(n * 2);
	if (!copy || !filtered) {
		free(copy);
		free(filtered);
		return 0;
	}
	if (header.signature == INDIGO_SOLVER_RAW_MONO16)
		memcpy(copy, pixels, n * 2);
	else
		for (size_t i = 0; i < n; i++)
			copy[i] = pixels[i];
	float sigma = filtered_image(copy, w, h, filtered, nullptr);
	free(copy);
	// The filtered buffer is always 16-bit, whichever type the input had.
	int found = sigma < 0 ? 0 : detect(INDIGO_SOLVER_RAW_MONO16, filtered, w, h, stars, maximum);
	free(filtered);
	return found;
}
