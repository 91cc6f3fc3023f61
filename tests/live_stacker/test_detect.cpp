// Star detection on the half-size luminance map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "stacker_fixtures.h"

// A stacker whose stored geometry and format match the frame, as after the
// first frame.
static void take_geometry(LiveStacker &stacker, const preview_image &frame) {
	stacker.width = frame.m_width;
	stacker.height = frame.m_height;
	stacker.pixelFormat = frame.m_pix_format;
	stacker.channels = (frame.m_pix_format == PIX_FMT_RGB3 || frame.m_pix_format == PIX_FMT_RGB4 || frame.m_pix_format == PIX_FMT_RGBF) ? 3 : 1;
}

static std::vector<StarCentroid> detect(const preview_image &frame) {
	LiveStacker stacker;
	take_geometry(stacker, frame);
	return stacker.detectStars(&frame);
}

// Index of the true star nearest to a detected one, and its distance.
static size_t nearest_truth(const std::vector<test_star> &truth, const StarCentroid &s, double &distance) {
	size_t best = 0;
	distance = 1e9;
	for (size_t i = 0; i < truth.size(); i++) {
		const double d = std::hypot(truth[i].x - s.x, truth[i].y - s.y);
		if (d < distance)
			distance = d, best = i;
	}
	return best;
}

TEST(LuminanceMap, BlockMeansLessTheirMean) {
	// 4 x 2 mono frame: blocks average 2.5 and 6.5, mean 4.5.
	auto frame = make_frame(4, 2, PIX_FMT_Y02, { 1, 2, 5, 6, 3, 4, 7, 8 });
	LiveStacker stacker;
	take_geometry(stacker, *frame);
	EXPECT_EQ(stacker.buildLuminanceMap(frame.get(), 2), (std::vector<float> { -2.0f, 2.0f }));
	// Odd last column and row are left out; colour uses the luminance weights.
	const double gains[3] = { 1, 0, 0 };
	auto colour = make_frame(5, 3, PIX_FMT_RGBF, std::vector<double>(15, 100.0), gains);
	take_geometry(stacker, *colour);
	auto map = stacker.buildLuminanceMap(colour.get(), 2);
	ASSERT_EQ(map.size(), 2u);
	EXPECT_FLOAT_EQ(map[0], 0.0f);
}

TEST(DetectStars, NothingInSmallOrFlatFrames) {
	struct {
		int width, height;
		double value;
	} cases[] = { { 8, 8, 100 }, { 64, 13, 100 }, { 13, 64, 100 }, { 7, 200, 100 }, { 64, 64, 100 } };
	std::vector<test_star> one_star = { { 6.5, 6.5, 1e5 } };
	for (auto &c : cases) {
		auto image = render_field(c.width, c.height, c.width == 64 && c.height == 64 ? std::vector<test_star>() : one_star, c.value, 1.5, 0, 0);
		auto frame = make_frame(c.width, c.height, PIX_FMT_Y02, image);
		EXPECT_TRUE(detect(*frame).empty()) << c.width << " x " << c.height;
	}
}

TEST(DetectStars, FindsStarsAtTheirCentroids) {
	const int w = 320, h = 240;
	auto truth = random_field(w, h, 30, 16, 10, 3);
	auto image = render_field(w, h, truth, 1000, 1.8, 0, 0);
	for (uint32_t format : { PIX_FMT_Y02, PIX_FMT_F04, PIX_FMT_RGB4, PIX_FMT_RGBF }) {
		auto frame = make_frame(w, h, format, image);
		auto stars = detect(*frame);
		EXPECT_EQ(stars.size(), truth.size()) << std::hex << format;
		for (size_t i = 0; i < stars.size(); i++) {
			double distance;
			nearest_truth(truth, stars[i], distance);
			EXPECT_LT(distance, 0.3) << "star " << i;
			if (i > 0) {
				EXPECT_GE(stars[i - 1].weight, stars[i].weight);
			}
		}
	}
}

TEST(DetectStars, ClosePeaksGiveOneStarAndFlatTopsNone) {
	// Two stars 6 pixels apart: one candidate, from the brighter.
	auto image = render_field(64, 64, { { 30.5, 30.5, 2e5 }, { 36.5, 30.5, 1e5 } }, 1000, 1.0, 0, 0);
	auto stars = detect(*make_frame(64, 64, PIX_FMT_F04, image));
	ASSERT_EQ(stars.size(), 1u);
	EXPECT_LT(stars[0].x, 33.0f);

	// A peak covering two equal map pixels side by side is no strict maximum.
	std::vector<double> flat(64 * 64, 1000);
	for (int y = 30; y < 32; y++)
		for (int x = 30; x < 34; x++)
			flat[y * 64 + x] = 5000;
	EXPECT_TRUE(detect(*make_frame(64, 64, PIX_FMT_Y02, flat)).empty());
}

TEST(DetectStars, KeepsTheHundredBrightest) {
	// 300 stars on a 12-pixel grid, every flux different.
	std::vector<test_star> truth;
	for (int i = 0; i < 300; i++)
		truth.push_back({ 12.0 + 12 * (i % 20), 12.0 + 12 * (i / 20), 2e4 + 997.0 * ((i * 7919) % 300) });
	const int w = 12 * 21, h = 12 * 16;
	auto stars = detect(*make_frame(w, h, PIX_FMT_F04, render_field(w, h, truth, 100, 1.2, 0, 0)));
	ASSERT_EQ(stars.size(), 100u);
	std::vector<double> fluxes;
	for (auto &t : truth)
		fluxes.push_back(t.flux);
	std::sort(fluxes.begin(), fluxes.end(), std::greater<double>());
	for (size_t i = 0; i < stars.size(); i++) {
		double distance;
		const size_t k = nearest_truth(truth, stars[i], distance);
		EXPECT_LT(distance, 0.5);
		EXPECT_GE(truth[k].flux, fluxes[99]) << "star " << i << " is not among the 100 brightest";
		if (i > 0) {
			EXPECT_GE(stars[i - 1].weight, stars[i].weight);
		}
	}
}

// Non-finite samples neither stop detection nor move the stars found.
TEST(DetectStars, NonFiniteSamplesAreIgnored) {
	const int w = 160, h = 120;
	auto truth = random_field(w, h, 20, 16, 10, 5);
	auto image = render_field(w, h, truth, 1000, 1.8, 5, 9);
	auto clean = detect(*make_frame(w, h, PIX_FMT_F04, image));
	ASSERT_GE(clean.size(), 15u);
	for (uint32_t format : { PIX_FMT_F04, PIX_FMT_RGBF }) {
		auto spoiled = image;
		spoiled[5 * w + 7] = NAN;
		spoiled[80 * w + 100] = INFINITY;
		spoiled[81 * w + 100] = -INFINITY;
		for (int y = 100; y < 102; y++)   // one whole map block
			for (int x = 40; x < 42; x++)
				spoiled[y * w + x] = NAN;
		auto stars = detect(*make_frame(w, h, format, spoiled));
		ASSERT_EQ(stars.size(), clean.size()) << std::hex << format;
		for (size_t i = 0; i < stars.size(); i++) {
			double distance;
			nearest_truth(truth, stars[i], distance);
			EXPECT_LT(distance, 0.5);
		}
	}
	// A frame with nothing finite has no stars.
	EXPECT_TRUE(detect(*make_frame(64, 64, PIX_FMT_F04, std::vector<double>(64 * 64, NAN))).empty());
}
