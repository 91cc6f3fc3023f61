// Stretch parameters: presets, full-scale values and the median/MAD estimate.
#include "stretch.h"

#include <math.h>
#include <algorithm>

#include "image_preview.h"

// Indexed by preset; the first entry is all zero and each later one pairs a rising first value
// with a negative second value.
const stretch_preset stretch_presets[STRETCH_PRESET_COUNT] = {
	{ 0.0f, 0.0f },     // None
	{ 0.05f, -2.8f },   // Slight
	{ 0.15f, -2.8f },   // Moderate
	{ 0.25f, -2.8f },   // Normal
	{ 0.40f, -2.5f },   // Hard
};

// Cap on samples per channel: from this many pixels on, estimate_strided takes every (pixels /
// SAMPLING_LIMIT)-th pixel, so 120000 pixels give step 2 and 60000 samples.
static const int64_t SAMPLING_LIMIT = 50000;
// Scales a median absolute deviation to the standard deviation it matches for normally distributed
// data.
static const double MAD_SCALE = 1.4826;

// Divisor that brings samples into 0..1; an unknown format gets 1, which leaves values unchanged.
double stretch_full_scale(uint32_t f) {
	switch (f) {
		case PIX_FMT_Y01: case PIX_FMT_RGB3: return 255.0;
		case PIX_FMT_Y02: case PIX_FMT_RGB4: return 65535.0;
		case PIX_FMT_Y04: case PIX_FMT_RGB8: case PIX_FMT_F04: case PIX_FMT_RGBF: return 4294967295.0;
		default: return 1.0;
	}
}

// estimate_stretch_params reads width, height, pixel_format and full_scale from this state, so it
// must be initialised first.
void stretch_state_init(stretch_state *state, int width, int height, uint32_t pixel_format) {
	state->width = width;
	state->height = height;
	state->pixel_format = pixel_format;
	state->full_scale = stretch_full_scale(pixel_format);
	state->params = StretchParams();
}

// Maps 0 to 0, m to 0.5 and 1 to 1. For example m = 0.25, x = 0.5 gives (-0.375) / (-0.5) = 0.75.
// The early returns give the end points exactly, and the x == m check also covers m = 0 or 1,
// where the formula would be 0/0.
float stretch_mtf(float m, float x) {
	if (x == 0)
		return 0;
	if (x == m)
		return 0.5f;
	if (x == 1)
		return 1;
	return (m - 1) * x / ((2 * m - 1) * x - m);
}

// Maps below 0 and NaN to 0, above 1 to 1.
static float clamp01(double v) {
	if (!(v > 0))
		return 0;
	return v > 1 ? 1.0f : (float)v;
}

// ---- medians ----------------------------------------------------------------

template <typename T> T selectMedian(std::vector<T> &scratch) {
	if (scratch.empty())
		return 0;
	// For an even count this is the upper of the two middle values, with no averaging. nth_element
	// reorders the caller's vector.
	auto middle = scratch.begin() + scratch.size() / 2;
	std::nth_element(scratch.begin(), middle, scratch.end());
	return *middle;
}

// Collects samples[0], samples[step], ...; float values that are not finite
// are left out so the selection always sees an ordered set.
template <typename T> static void collect(const T *samples, int64_t count, int64_t step, std::vector<T> &scratch) {
	// The count is truncated, so count 10 with step 3 reads indices 0, 3 and 6 only.
	int64_t n = count / step;
	scratch.clear();
	scratch.reserve((size_t)n);
	for (int64_t i = 0; i < n; i++) {
		T v = samples[i * step];
		if (std::is_floating_point<T>::value && !std::isfinite((double)v))
			continue;
		scratch.push_back(v);
	}
}

template <typename T> T sampledMedian(const T *samples, int64_t count, int64_t step) {
	std::vector<T> scratch;
	collect(samples, count, step, scratch);
	return selectMedian(scratch);
}

// Avoids the wrap-around a plain a - b would give for unsigned types when b > a.
template <typename T> static T absolute_difference(T a, T b) {
	return a > b ? a - b : b - a;
}

// ---- estimate ---------------------------------------------------------------

StretchChannel stretch_channel_params(float M, float D, float target, float clip) {
	// Fields that no branch sets keep the values StretchChannel() gives.
	StretchChannel result;
	StretchChannel *params = &result;
	if (M > 0.5f && D != 0) {
		params->highlights = clamp01(M - clip * D);
		// For a bright median the midtones are computed with the arguments of stretch_mtf in the
		// other order, using the negative distance highlights - M.
		params->midtones = stretch_mtf(params->highlights - M, target);
	} else if (D == 0) {
		// MAD 0 means at least half the sampled values equal the median; only the midtones are
		// set.
		params->midtones = M > 0.5f ? stretch_mtf(1 - M, target) : stretch_mtf(target, M);
	} else {
		// Example with M 0.1, D 0.01, clip -2.8 and target 0.25: shadows 0.072, midtones =
		// stretch_mtf(0.25, 0.028), about 0.080.
		params->shadows = clamp01(M + clip * D);
		params->midtones = stretch_mtf(target, M - params->shadows);
	}
	// Samples beyond the full-scale value (floats) can push the balance out
	// of range; the renderer must never see a value outside 0..1.
	if (!(params->midtones >= 0 && params->midtones <= 1))
		params->midtones = clamp01(params->midtones == params->midtones ? params->midtones : 0.5);
	return result;
}

// Estimate of one channel whose values are samples[0], samples[stride], ...
template <typename T> static void estimate_strided(const T *samples, int64_t pixels, int stride, StretchChannel *params, double full_scale, float target, float clip) {
	*params = StretchChannel();
	if (pixels <= 0)
		return;
	int64_t step = pixels < SAMPLING_LIMIT ? 1 : pixels / SAMPLING_LIMIT;
	std::vector<T> scratch;
	// Multiplying both the count and the step by stride keeps collect on one channel. With stride
	// 3 and samples offset by k, it reads k, k + 3·step, and so on.
	collect(samples, pixels * stride, step * stride, scratch);
	if (scratch.empty())
		return;   // nothing finite to measure
	T median = selectMedian(scratch);
	// Deviations overwrite the samples in place; the earlier reordering does not matter because
	// each value is replaced.
	for (auto &v : scratch)
		v = absolute_difference(v, median);
	T mad = selectMedian(scratch);
	float M = (float)((double)median / full_scale);
	// For example, a 16-bit MAD of 100 gives D = 100 × 1.4826 / 65535, about 0.00226.
	float D = (float)((double)(float)mad * MAD_SCALE / full_scale);
	*params = stretch_channel_params(M, D, target, clip);
}

template <typename T> void estimateOneChannel(const T *samples, StretchChannel *params, double full_scale, int height, int width, float target, float clip) {
	estimate_strided(samples, (int64_t)width * height, 1, params, full_scale, target, clip);
}

// Each interleaved channel is estimated on its own, with its own median and MAD.
template <typename T> void estimateThreeChannels(const T *samples, StretchParams *params, double full_scale, int height, int width, float target, float clip) {
	for (int k = 0; k < 3; k++)
		estimate_strided(samples + k, (int64_t)width * height, 3, &params->channel[k], full_scale, target, clip);
}

// One-channel formats fill only channel[0]. Null samples, non-positive sizes or an unknown format
// return default-constructed params.
StretchParams estimate_stretch_params(const stretch_state *state, const void *samples, float target, float clip) {
	StretchParams params;
	if (samples == nullptr || state->width <= 0 || state->height <= 0)
		return params;
	double F = state->full_scale;
	int w = state->width, h = state->height;
	switch (state->pixel_format) {
		case PIX_FMT_F04: estimateOneChannel((const float *)samples, &params.channel[0], F, h, w, target, clip); break;
		case PIX_FMT_Y01: estimateOneChannel((const uint8_t *)samples, &params.channel[0], F, h, w, target, clip); break;
		case PIX_FMT_Y02: estimateOneChannel((const uint16_t *)samples, &params.channel[0], F, h, w, target, clip); break;
		case PIX_FMT_Y04: estimateOneChannel((const uint32_t *)samples, &params.channel[0], F, h, w, target, clip); break;
		case PIX_FMT_RGBF: estimateThreeChannels((const float *)samples, &params, F, h, w, target, clip); break;
		case PIX_FMT_RGB3: estimateThreeChannels((const uint8_t *)samples, &params, F, h, w, target, clip); break;
		case PIX_FMT_RGB4: estimateThreeChannels((const uint16_t *)samples, &params, F, h, w, target, clip); break;
		case PIX_FMT_RGB8: estimateThreeChannels((const uint32_t *)samples, &params, F, h, w, target, clip); break;
		default: break;
	}
	return params;
}

// The templates are defined only in this file, so each sample type used elsewhere is instantiated
// here.
#define INSTANTIATE(T) \
	template void estimateOneChannel<T>(const T *, StretchChannel *, double, int, int, float, float); \
	template void estimateThreeChannels<T>(const T *, StretchParams *, double, int, int, float, float); \
	template T sampledMedian<T>(const T *, int64_t, int64_t); \
	template T selectMedian<T>(std::vector<T> &);
INSTANTIATE(uint8_t)
INSTANTIATE(uint16_t)
INSTANTIATE(uint32_t)
INSTANTIATE(float)
