// Stretch parameter estimate: worked examples, sampling, cases and unsafe samples.
#include <gtest/gtest.h>
#include <math.h>
#include <vector>

#include "image_preview.h"
#include "stretch.h"

// Builds a fresh stretch_state for the given geometry and format, then estimates with the target
// and clip of stretch_presets[preset]. The numbers below trace preset 3 as clipping at -2.8 sigmas
// and preset 4 at -2.5.
static StretchParams estimate(uint32_t format, int width, int height, const void *samples, int preset) {
	stretch_state state;
	stretch_state_init(&state, width, height, format);
	return estimate_stretch_params(&state, samples, stretch_presets[preset].target, stretch_presets[preset].clip);
}

TEST(StretchEstimate, WorkedExamples) {
	// median 1000, MAD 20 in a 16-bit mono image
	std::vector<uint16_t> samples = { 960, 980, 1000, 1020, 1040 };
	// Worked trace: M = 1000 / 65535 ≈ 0.0152590 and D = 1.4826 × 20 / 65535 ≈ 0.00045246, so
	// shadows = M − 2.8 D ≈ 0.0139921. The midtones value matches stretch_mtf(0.25, M − shadows):
	// with x ≈ 0.00126689, 0.75x / (0.25 + 0.5x) ≈ 0.0037911.
	StretchParams normal = estimate(PIX_FMT_Y02, 5, 1, samples.data(), 3);
	EXPECT_NEAR(normal.channel[0].shadows, 0.0139921f, 5e-8);
	EXPECT_EQ(normal.channel[0].highlights, 1.0f);
	EXPECT_NEAR(normal.channel[0].midtones, 0.00379106f, 5e-9);
	EXPECT_EQ(normal.channel[0].low_output, 0.0f);
	EXPECT_EQ(normal.channel[0].high_output, 1.0f);
	EXPECT_EQ(normal.link, -1);
	// With clip -2.5, shadows = M − 2.5 D ≈ 0.0141279. That leaves a smaller gap to M, and so a
	// smaller midtones value.
	StretchParams hard = estimate(PIX_FMT_Y02, 5, 1, samples.data(), 4);
	EXPECT_NEAR(hard.channel[0].shadows, 0.0141279f, 5e-8);
	EXPECT_NEAR(hard.channel[0].midtones, 0.00169577f, 5e-9);

	// A median above half scale takes the bright branch. Shadows stay 0, highlights = M + 2.8 D =
	// 0.928, and midtones = 1 − stretch_mtf(0.25, 0.028) = 1 − 0.021 / 0.264 ≈ 0.920455.
	StretchChannel bright = stretch_channel_params(0.9f, 0.01f, stretch_presets[3].target, stretch_presets[3].clip);
	EXPECT_EQ(bright.shadows, 0.0f);
	EXPECT_NEAR(bright.highlights, 0.928f, 1e-6);
	EXPECT_NEAR(bright.midtones, 0.920455f, 1e-6);

	// Flat images have MAD 0, so nothing is clipped. Value 100 gives M ≈ 0.392157 and midtones
	// stretch_mtf(0.25, M) ≈ 0.659341. Value 200 is bright, with M ≈ 0.784314 and midtones 1 −
	// stretch_mtf(0.25, 1 − M) ≈ 0.547945.
	struct { uint8_t value; float midtones; } flat[] = { { 100, 0.659341f }, { 200, 0.547945f } };
	for (auto &c : flat) {
		std::vector<uint8_t> image(64, c.value);
		StretchParams p = estimate(PIX_FMT_Y01, 8, 8, image.data(), 3);
		EXPECT_EQ(p.channel[0].shadows, 0.0f) << (int)c.value;
		EXPECT_EQ(p.channel[0].highlights, 1.0f) << (int)c.value;
		EXPECT_NEAR(p.channel[0].midtones, c.midtones, 1e-6) << (int)c.value;
	}
}

TEST(StretchEstimate, MedianAndMad) {
	std::vector<uint8_t> samples = { 4, 1, 3, 2 };
	// The median is the value at rank n / 2 of the sorted samples: sorted {1, 2, 3, 4} has 3 at
	// index 2.
	EXPECT_EQ(sampledMedian(samples.data(), 4, 1), 3);
	// MAD 1 about median 3: D = 1.4826 / 255 in the normal case
	StretchParams p = estimate(PIX_FMT_Y01, 4, 1, samples.data(), 3);
	float M = 3.0f / 255, D = (float)(1.4826 / 255);
	EXPECT_EQ(p.channel[0].shadows, 0.0f);   // M - 2.8 D is negative: clamped
	EXPECT_FLOAT_EQ(p.channel[0].midtones, stretch_mtf(0.25f, M));
	(void)D;
	std::vector<uint16_t> rgb = { 10, 100, 1000, 20, 200, 2000, 30, 300, 3000 };
	// Starting at an offset with step 3 reads a single channel of the interleaved pixels, so
	// offset 1 sees 100, 200, 300 and gives 200.
	EXPECT_EQ(sampledMedian(rgb.data() + 1, 9, 3), 200);
	EXPECT_EQ(sampledMedian(rgb.data() + 2, 9, 3), 2000);
}

// Pixels at even indexes hold 10, odd ones 200: sampled at every pixel, the
// median (rank n / 2 of an even count) is 200; at every second pixel it is 10.
TEST(StretchEstimate, SamplingStep) {
	// The sampling step switches from every pixel to every second pixel somewhere between 50000
	// and 100000 pixels.
	struct { int pixels; bool every_pixel; } cases[] = {
		{ 49998, true }, { 50000, true }, { 100000, false }, { 120000, false },
	};
	for (auto &c : cases) {
		std::vector<uint8_t> image(c.pixels);
		for (int i = 0; i < c.pixels; i++)
			image[i] = (i & 1) ? 200 : 10;
		StretchParams p = estimate(PIX_FMT_Y01, c.pixels, 1, image.data(), 3);
		// Sampling every pixel gives median 200 and MAD 190, far from flat. Sampling only even
		// indexes sees nothing but 10s and MAD 0, which gives the flat result checked here.
		bool flat = p.channel[0].shadows == 0 && p.channel[0].highlights == 1 && p.channel[0].midtones == stretch_mtf(0.25f, 10.0f / 255);
		EXPECT_EQ(flat, !c.every_pixel) << c.pixels;
	}
}

TEST(StretchEstimate, Cases) {
	// 8-bit median 127 is normal (highlights 1), 128 bright (shadows 0, highlights < 1)
	std::vector<uint8_t> dark = { 117, 127, 137 }, light = { 118, 128, 138 };
	// 127 / 255 ≈ 0.498 is just below half scale and 128 / 255 ≈ 0.502 just above it, so the two
	// images take different branches.
	StretchParams d = estimate(PIX_FMT_Y01, 3, 1, dark.data(), 3);
	StretchParams l = estimate(PIX_FMT_Y01, 3, 1, light.data(), 3);
	EXPECT_EQ(d.channel[0].highlights, 1.0f);
	EXPECT_GT(d.channel[0].shadows, 0.0f);
	EXPECT_EQ(l.channel[0].shadows, 0.0f);
	EXPECT_LT(l.channel[0].highlights, 1.0f);
	// exactly half of full scale (16-bit 32767.5 cannot occur; use M directly)
	StretchChannel half = stretch_channel_params(0.5f, 0.01f, 0.25f, -2.8f);
	EXPECT_EQ(half.highlights, 1.0f);
	EXPECT_GT(half.shadows, 0.0f);

	// float samples in 0..1 against 4294967295: finite, tiny parameters
	std::vector<float> unit(1000);
	for (int i = 0; i < 1000; i++)
		unit[i] = 0.4f + 0.0002f * (i % 100);
	// The median 0.41 taken against 4294967295 gives M ≈ 9.5e-11, so shadows and midtones come out
	// tiny but finite and positive.
	StretchParams f = estimate(PIX_FMT_F04, 1000, 1, unit.data(), 3);
	EXPECT_TRUE(std::isfinite(f.channel[0].midtones));
	EXPECT_LT(f.channel[0].shadows, 1e-9);
	EXPECT_GT(f.channel[0].midtones, 0.0f);
	EXPECT_LT(f.channel[0].midtones, 1e-8);

	// colour under Hard: every channel clipped at -2.5 sigmas, no link
	std::vector<uint16_t> rgb;
	// Channel k holds 1000 (k + 1) offset by 0, ±20 and ±40, so each channel has median 1000 (k +
	// 1) and MAD 20 and is clipped on its own statistics.
	for (int i = 0; i < 5; i++)
		for (int k = 0; k < 3; k++)
			rgb.push_back((uint16_t)(1000 * (k + 1) + 20 * (i - 2)));
	StretchParams c = estimate(PIX_FMT_RGB4, 5, 1, rgb.data(), 4);
	EXPECT_EQ(c.link, -1);
	for (int k = 0; k < 3; k++) {
		float M = (float)(1000.0 * (k + 1) / 65535), D = (float)(20.0 * 1.4826 / 65535);
		EXPECT_FLOAT_EQ(c.channel[k].shadows, M + -2.5f * D) << k;
	}
	// unknown format: default
	StretchParams u = estimate(PIX_FMT_RGGB, 5, 1, rgb.data(), 3);
	EXPECT_EQ(u.channel[0].highlights, 1.0f);
	EXPECT_EQ(u.channel[0].midtones, 0.5f);
}

// NaN, infinite and all-zero samples give parameters inside 0..1.
TEST(StretchEstimate, UnsafeSamplesGiveUsableParameters) {
	const float nan = NAN, inf = INFINITY;
	std::vector<std::vector<float>> images = {
		{ nan, nan, nan, nan },
		{ nan, 5, inf, -inf, 7, 6 },
		{ 0, 0, 0, 0 },
		{ 1e30f, 2e30f, 3e30f },
		{ -3e38f, 3e38f, 0 },
	};
	// Every preset is run against every image. The range test is false for NaN, so a NaN parameter
	// fails it as well.
	for (size_t i = 0; i < images.size(); i++)
		for (int preset = 1; preset <= 4; preset++) {
			StretchParams p = estimate(PIX_FMT_F04, (int)images[i].size(), 1, images[i].data(), preset);
			for (float v : { p.channel[0].shadows, p.channel[0].highlights, p.channel[0].midtones }) {
				EXPECT_TRUE(v >= 0 && v <= 1) << "image " << i << " preset " << preset << " value " << v;
			}
		}
	// In an all-zero 16-bit image M and MAD are both 0, so the normal branch leaves shadows at 0
	// and midtones at stretch_mtf of 0, which is 0.
	std::vector<uint16_t> zero(100, 0);
	for (int preset = 1; preset <= 4; preset++) {
		StretchParams p = estimate(PIX_FMT_Y02, 10, 10, zero.data(), preset);
		EXPECT_EQ(p.channel[0].shadows, 0.0f);
		EXPECT_EQ(p.channel[0].highlights, 1.0f);
		EXPECT_EQ(p.channel[0].midtones, 0.0f);
	}
}
