// Frame accumulation: the three kernels at integer, shifted and half-pixel
// positions, edges, and non-finite samples.
#include <gtest/gtest.h>

#include <cmath>

#include "stacker_fixtures.h"

// A stacker holding a zero accumulator for frames like this one.
static void prepare(LiveStacker &stacker, const preview_image &frame, int mode) {
	stacker.width = frame.m_width;
	stacker.height = frame.m_height;
	stacker.pixelFormat = frame.m_pix_format;
	stacker.channels = (frame.m_pix_format == PIX_FMT_RGB3 || frame.m_pix_format == PIX_FMT_RGB4 || frame.m_pix_format == PIX_FMT_RGBF) ? 3 : 1;
	stacker.interpolationMode = mode;
	stacker.accumulator.assign((size_t)stacker.width * stacker.height * stacker.channels, 0.0);
}

static AlignTransform shift(double dx, double dy) {
	return make_transform(1, 0, dx, 0, 1, dy);
}

// Values x + 10 y + 1 on a w x h grid.
static std::vector<double> ramp(int w, int h) {
	std::vector<double> v((size_t)w * h);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			v[(size_t)y * w + x] = x + 10 * y + 1;
	return v;
}

TEST(Accumulate, IdentityAddsEverySampleExactly) {
	const int w = 9, h = 7;
	std::vector<double> values = ramp(w, h);
	values[3] = 250;
	for (uint32_t format : { PIX_FMT_Y01, PIX_FMT_Y02, PIX_FMT_F04, PIX_FMT_RGB3, PIX_FMT_RGB4, PIX_FMT_RGBF }) {
		const double gains[3] = { 1, 0.5, 0.25 };
		auto frame = make_frame(w, h, format, values, gains);
		for (int mode : { 0, 1, 2, 7 }) {
			LiveStacker stacker;
			prepare(stacker, *frame, mode);
			stacker.accumulate(frame.get(), AlignTransform());
			stacker.accumulate(frame.get(), AlignTransform());
			for (size_t p = 0; p < values.size(); p++)
				for (int c = 0; c < stacker.channels; c++) {
					double v = values[p] * gains[c];
					if (format != PIX_FMT_F04 && format != PIX_FMT_RGBF)
						v = std::lround(v);
					ASSERT_EQ(stacker.accumulator[p * stacker.channels + c], 2 * v) << std::hex << format << std::dec << " mode " << mode << " sample " << p;
				}
		}
	}
}

TEST(Accumulate, ShiftOfThreeColumns) {
	const int w = 8, h = 4;
	auto frame = make_frame(w, h, PIX_FMT_F04, ramp(w, h));
	for (int mode : { 0, 1, 2 }) {
		LiveStacker stacker;
		prepare(stacker, *frame, mode);
		stacker.accumulate(frame.get(), shift(3, 0));
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				const int source = x + 3 < w ? x + 3 : (mode == 0 ? -1 : w - 1);
				const double expected = source < 0 ? 0.0 : source + 10 * y + 1;
				EXPECT_NEAR(stacker.accumulator[(size_t)y * w + x], expected, 1e-12) << "mode " << mode << " at " << x << "," << y;
			}
	}
}

TEST(Accumulate, NearestRoundsHalvesAwayFromZero) {
	const int w = 6, h = 1;
	auto frame = make_frame(w, h, PIX_FMT_F04, { 10, 20, 30, 40, 50, 60 });
	struct {
		double dx;
		double first;   // what pixel 0 receives
	} cases[] = { { 2.5, 40 }, { -0.5, 0 }, { -0.49, 10 }, { 0.49, 10 }, { 0.5, 20 } };
	for (auto &c : cases) {
		LiveStacker stacker;
		prepare(stacker, *frame, 0);
		stacker.accumulate(frame.get(), shift(c.dx, 0));
		EXPECT_EQ(stacker.accumulator[0], c.first) << c.dx;
	}
}

TEST(Accumulate, HalfPixelBicubicWeights) {
	const int w = 12, h = 5;
	std::vector<double> values((size_t)w * h, 0.0);
	const double bright = 1600;
	values[2 * w + 6] = bright;
	auto frame = make_frame(w, h, PIX_FMT_F04, values);
	LiveStacker stacker;
	prepare(stacker, *frame, 2);
	stacker.accumulate(frame.get(), shift(0.5, 0));
	// Pixel x samples 0.5 right of x: taps x-1..x+2 weigh -1/16, 9/16, 9/16, -1/16.
	const double expected[] = { 0, 0, 0, 0, -0.0625, 0.5625, 0.5625, -0.0625, 0, 0, 0, 0 };
	for (int x = 0; x < w; x++)
		EXPECT_DOUBLE_EQ(stacker.accumulator[2 * w + x], expected[x] * bright) << x;
	EXPECT_EQ(stacker.accumulator[0], 0);
}

// Bilinear at a quarter pixel inside and at the border (clamped taps).
TEST(Accumulate, BilinearWeightsAndClampedBorder) {
	const int w = 4, h = 3;
	auto frame = make_frame(w, h, PIX_FMT_Y02, ramp(w, h));
	LiveStacker stacker;
	prepare(stacker, *frame, 1);
	stacker.accumulate(frame.get(), shift(0.25, 0.5));
	// Inside: the ramp is linear, so the value at (x + 0.25, y + 0.5).
	EXPECT_DOUBLE_EQ(stacker.accumulator[0], 0.25 + 5 + 1);
	// Last column and row: taps clamped, so x stays at 3 and y at 2.
	EXPECT_DOUBLE_EQ(stacker.accumulator[2 * w + 3], 3 + 20 + 1);
	EXPECT_DOUBLE_EQ(stacker.accumulator[1 * w + 3], 3 + 15 + 1);
}

// Far outside the frame: nearest adds nothing, the others the edge samples.
TEST(Accumulate, PositionsOutsideTheFrame) {
	const int w = 5, h = 4;
	auto frame = make_frame(w, h, PIX_FMT_RGB4, ramp(w, h));
	for (double dx : { -1e7, 1e7, -40.5, 40.25 }) {
		for (int mode : { 0, 1, 2 }) {
			LiveStacker stacker;
			prepare(stacker, *frame, mode);
			stacker.accumulate(frame.get(), shift(dx, 0));
			for (int y = 0; y < h; y++)
				for (int x = 0; x < w; x++)
					for (int c = 0; c < 3; c++) {
						const double edge = (dx < 0 ? 0 : w - 1) + 10 * y + 1;
						const double got = stacker.accumulator[((size_t)y * w + x) * 3 + c];
						if (mode == 0)
							EXPECT_EQ(got, 0) << dx;
						else
							EXPECT_NEAR(got, edge, 1e-9) << dx << " mode " << mode;
					}
		}
	}
}

// A rotation through the kernels: a smooth linear field is reproduced inside.
TEST(Accumulate, RotatedLinearFieldIsReproduced) {
	const int w = 40, h = 30;
	auto frame = make_frame(w, h, PIX_FMT_F04, ramp(w, h));
	const AlignTransform t = rotation_shift(5, 1.3, -0.7);
	for (int mode : { 1, 2 }) {
		LiveStacker stacker;
		prepare(stacker, *frame, mode);
		stacker.accumulate(frame.get(), t);
		for (int y = 5; y < h - 5; y++)
			for (int x = 5; x < w - 5; x++) {
				double X, Y;
				map_point(t, w, h, x, y, X, Y);
				EXPECT_NEAR(stacker.accumulator[(size_t)y * w + x], X + 10 * Y + 1, 1e-4) << mode << " at " << x << "," << y;
			}
	}
}

// Non-finite float samples are not added: the sums they would reach stay finite.
TEST(Accumulate, NonFiniteSamplesAreNotAdded) {
	const int w = 10, h = 8;
	std::vector<double> values((size_t)w * h, 100.0);
	values[3 * w + 4] = NAN;
	values[6 * w + 8] = INFINITY;
	for (uint32_t format : { PIX_FMT_F04, PIX_FMT_RGBF }) {
		auto frame = make_frame(w, h, format, values);
		for (int mode : { 0, 1, 2 }) {
			LiveStacker stacker;
			prepare(stacker, *frame, mode);
			stacker.accumulate(frame.get(), shift(0.3, 0.2));
			for (size_t i = 0; i < stacker.accumulator.size(); i++) {
				ASSERT_TRUE(std::isfinite(stacker.accumulator[i])) << std::hex << format << std::dec << " mode " << mode << " element " << i;
				EXPECT_TRUE(stacker.accumulator[i] == 0 || std::fabs(stacker.accumulator[i] - 100) < 1e-9) << i;
			}
		}
	}
}
