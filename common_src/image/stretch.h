// Stretch parameters of a display picture: the per-channel shadows, highlights
// and midtones, their automatic estimate from the raw samples (median and MAD)
// for the five presets, and the renderer that maps samples onto 8-bit pixels.
#ifndef ZEL_STRETCH_H
#define ZEL_STRETCH_H

#include <stddef.h>
#include <stdint.h>
#include <vector>

class QImage;

// One channel's transfer: shadows and highlights clip as fractions of the
// full-scale value, midtones balance (0.5 a straight line). The two output
// fields are carried as 0 and 1.
struct StretchChannel {
	float shadows = 0.0f;
	float highlights = 1.0f;
	float midtones = 0.5f;
	float low_output = 0.0f;
	float high_output = 1.0f;
};

// The stretch of one image. link names the channel whose parameters every
// channel of a colour image uses, -1 when each channel uses its own.
struct StretchParams {
	int link = -1;
	StretchChannel channel[3];
};

// What the renderer needs of one image.
struct stretch_state {
	int32_t width = 0;
	int32_t height = 0;
	double full_scale = 1.0;
	uint32_t pixel_format = 0;
	StretchParams params;
};

// Target background and shadows clip (in sigmas) per preset 0..4.
struct stretch_preset {
	float target;
	float clip;
};
#define STRETCH_PRESET_COUNT 5
extern const stretch_preset stretch_presets[STRETCH_PRESET_COUNT];

// Sample value that stands for full brightness in a pixel format; 1.0 for a
// code that is not one of the eight preview formats.
double stretch_full_scale(uint32_t pixel_format);

// Fills state for an image: sizes, format, its full-scale value, default params.
void stretch_state_init(stretch_state *state, int width, int height, uint32_t pixel_format);

// The midtones transfer function.
float stretch_mtf(float m, float x);

// Parameters of one channel from its normalised median M and noise D
// (1.4826 x MAD / full scale) for a preset's target and clip.
StretchChannel stretch_channel_params(float M, float D, float target, float clip);

// Estimates the parameters of the state's image for a preset's target and clip.
// samples is the image's raw buffer; the default is returned for a format
// outside the eight preview formats or an image without pixels.
StretchParams estimate_stretch_params(const stretch_state *state, const void *samples, float target, float clip);

// Per-sample-type estimates (instantiated for uint8_t, uint16_t, uint32_t, float).
template <typename T> void estimateOneChannel(const T *samples, StretchChannel *params, double full_scale, int height, int width, float target, float clip);
template <typename T> void estimateThreeChannels(const T *samples, StretchParams *params, double full_scale, int height, int width, float target, float clip);
// Median of samples[0], samples[step], ... (count / step of them).
template <typename T> T sampledMedian(const T *samples, int64_t count, int64_t step);
// Element of rank n / 2, found by partial selection; reorders scratch.
template <typename T> T selectMedian(std::vector<T> &scratch);

// Renders the samples into picture (outW x outH = ceil(size / step) pixels,
// Format_RGB32) with the state's parameters. The picture is replaced only after
// every worker has finished; the calling thread serves its Qt events while it
// waits. Nothing happens for a format outside the eight preview formats.
void apply_stretch(const stretch_state *state, const void *samples, QImage *picture, int step);

// Bytes of the rendered pictures' spare blocks kept for reuse (only of sizes
// that a picture still has).
size_t stretch_spare_bytes();

// Per-sample-type renderers (instantiated for uint8_t, uint16_t, uint32_t, float).
template <typename T> void stretchOneChannel(const T *samples, QImage *picture, const StretchParams &params, double full_scale, int height, int width, int step);
template <typename T> void stretchThreeChannels(const T *samples, QImage *picture, const StretchParams &params, double full_scale, int height, int width, int step);

#endif
