// Image preparation and star detection: monochrome conversion of every format,
// binning, noise and defect repair, the detector and the solver's star list.
#include "indigo_solver.h"
#include "indigo_stars.h"
#include "index_toolkit.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace {

uint32_t fmt(const char *s) {
	return INDIGO_SOLVER_FMT(s[0], s[1], s[2], s[3]);
}

struct Mono {
	uint8_t *image;
	explicit Mono(uint8_t *i) : image(i) {}
	~Mono() { free(image); }
	SolverRawHeader header() const {
		SolverRawHeader h;
		memcpy(&h, image, sizeof(h));
		return h;
	}
	uint16_t at(int i) const {
		uint16_t v;
		memcpy(&v, image + INDIGO_SOLVER_RAW_HEADER_SIZE + 2 * i, 2);
		return v;
	}
};

uint8_t *mono_image(int width, int height, const std::vector<uint16_t> &pixels) {
	return indigo_solver_mono_from_samples(pixels.data(), fmt("Y02 "), width, height);
}

// Gaussian stars of the given flux on a background with seeded noise.
std::vector<uint16_t> star_image(int width, int height, const std::vector<std::array<double, 3>> &stars, double background, double noise, uint64_t seed) {
	ToolRandom random = { seed };
	std::vector<uint16_t> pixels((size_t)width * height);
	double sigma = 1.2;
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			double v = background + noise * toolkit_random_gaussian(&random);
			for (auto &s : stars) {
				double r2 = (x - s[0]) * (x - s[0]) + (y - s[1]) * (y - s[1]);
				v += s[2] / (2 * M_PI * sigma * sigma) * exp(-r2 / (2 * sigma * sigma));
			}
			pixels[(size_t)y * width + x] = (uint16_t)std::min(65535.0, std::max(0.0, round(v)));
		}
	return pixels;
}

}

TEST(MonoConversion, EveryFormatGivesItsValue) {
	uint8_t y01[2] = { 0, 255 };
	uint16_t y02[2] = { 7, 65535 };
	uint32_t y04[2] = { 100, 300 };
	float f04[2] = { -1.0f, NAN };
	uint8_t rgb3[6] = { 255, 255, 255, 10, 20, 30 };
	uint16_t rgb4[6] = { 1000, 2000, 3000, 65535, 65535, 65535 };
	uint32_t rgb8[6] = { 0, 0, 0, 10, 10, 10 };
	float rgbf[6] = { 0.5f, 0.5f, 0.5f, INFINITY, 1.0f, 1.0f };
	struct {
		const char *format;
		const void *samples;
		uint16_t first, second;
	} cases[] = {
		{ "Y01 ", y01, 0, 65535 },
		{ "Y02 ", y02, 7, 65535 },
		{ "Y04 ", y04, 0, 65535 },
		{ "F04 ", f04, 0, 65535 },    // NaN counts as 0, the maximum
		{ "RGB3", rgb3, 65535, (uint16_t)((0.299f * 10 + 0.587f * 20 + 0.114f * 30) * 257 + 0.5f) },
		{ "RGB4", rgb4, (uint16_t)(0.299f * 1000 + 0.587f * 2000 + 0.114f * 3000 + 0.5f), 65535 },
		{ "RGB8", rgb8, 0, 65535 },
		{ "RGBF", rgbf, 65535, 0 },    // infinite red counts as 0: luminance 0.701 below 0.5
	};
	for (auto &c : cases) {
		Mono m(indigo_solver_mono_from_samples(c.samples, fmt(c.format), 2, 1));
		ASSERT_NE(m.image, nullptr) << c.format;
		EXPECT_EQ(m.header().signature, INDIGO_SOLVER_RAW_MONO16);
		EXPECT_EQ(m.header().width, 2);
		EXPECT_EQ(m.header().height, 1);
		EXPECT_EQ(m.at(0), c.first) << c.format;
		EXPECT_EQ(m.at(1), c.second) << c.format;
	}
	// All equal floats: factor 1 and every value 0.
	float flat[4] = { 3.5f, 3.5f, 3.5f, 3.5f };
	Mono f(indigo_solver_mono_from_samples(flat, fmt("F04 "), 2, 2));
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(f.at(i), 0);
	// Mosaics, planar colour and bad sizes are refused.
	for (const char *format : { "RGGB", "RG34", "AUTO" })
		EXPECT_EQ(indigo_solver_mono_from_samples(y02, fmt(format), 2, 1), nullptr) << format;
	EXPECT_EQ(indigo_solver_mono_from_samples(y02, fmt("Y02 "), 0, 1), nullptr);
	EXPECT_EQ(indigo_solver_mono_from_samples(nullptr, fmt("Y02 "), 1, 1), nullptr);
	EXPECT_EQ(indigo_solver_mono_from_samples(y02, fmt("Y02 "), 65536, 65536), nullptr);
}

TEST(MonoConversion, PictureLuminanceTimes257) {
	uint32_t picture[2 * 2] = { 0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFF102030u };
	Mono m(indigo_solver_mono_from_rgb32((const uint8_t *)picture, 2, 2, 8));
	ASSERT_NE(m.image, nullptr);
	EXPECT_EQ(m.at(0), 0);
	EXPECT_EQ(m.at(1), 65535);
	EXPECT_EQ(m.at(2), 128 * 257);
	EXPECT_EQ(m.at(3), (uint16_t)((0.299f * 16 + 0.587f * 32 + 0.114f * 48) * 257 + 0.5f));
	EXPECT_EQ(indigo_solver_mono_from_rgb32((const uint8_t *)picture, 2, 2, 4), nullptr);    // lines overlap
}

TEST(Binning, DropsTheRemainderAndRoundsDown) {
	// 5 x 2: the last column goes; the first block 1 2 / 3 4 gives 2 (10 / 4).
	Mono m(mono_image(5, 2, { 1, 2, 9, 9, 500, 3, 4, 9, 10, 500 }));
	indigo_solver_bin_image(m.image, 2);
	EXPECT_EQ(m.header().width, 2);
	EXPECT_EQ(m.header().height, 1);
	EXPECT_EQ(m.at(0), 2);
	EXPECT_EQ(m.at(1), 9);
	// Full-scale blocks do not overflow; factors up to 1 and other types are left alone.
	std::vector<uint16_t> white(32 * 32, 65535);
	Mono w(mono_image(32, 32, white));
	indigo_solver_bin_image(w.image, 32);
	EXPECT_EQ(w.header().width, 1);
	EXPECT_EQ(w.at(0), 65535);
	Mono same(mono_image(3, 1, { 1, 2, 3 }));
	indigo_solver_bin_image(same.image, 1);
	indigo_solver_bin_image(same.image, 0);
	EXPECT_EQ(same.header().width, 3);
	SolverRawHeader eight = { INDIGO_SOLVER_RAW_MONO8, 4, 4 };
	std::vector<uint8_t> raw8(12 + 16, 1);
	memcpy(raw8.data(), &eight, 12);
	indigo_solver_bin_image(raw8.data(), 2);
	SolverRawHeader after;
	memcpy(&after, raw8.data(), 12);
	EXPECT_EQ(after.width, 4);
}

TEST(Filter, FlatImageAndHotPixel) {
	int replaced = -1;
	std::vector<uint16_t> flat(40 * 30, 500), out(flat.size());
	EXPECT_NEAR(filtered_image(flat.data(), 40, 30, out.data(), &replaced), 1 / 0.9538870478206527, 1e-5);
	EXPECT_EQ(replaced, 0);
	EXPECT_EQ(out[0], 500);
	// Noise of sigma about 1 around 500 and one pixel 1000 above it.
	ToolRandom random = { 5 };
	std::vector<uint16_t> noisy(64 * 64);
	for (auto &v : noisy)
		v = (uint16_t)lround(500 + toolkit_random_gaussian(&random));
	noisy[20 * 64 + 30] = 1500;
	std::vector<uint16_t> smooth(noisy.size());
	float sigma = filtered_image(noisy.data(), 64, 64, smooth.data(), &replaced);
	EXPECT_GE(sigma, 1.0f);
	EXPECT_LT(sigma, 2.0f);
	EXPECT_EQ(replaced, 1);
	EXPECT_NEAR(smooth[20 * 64 + 30], 500, 2);    // no trace of it after smoothing
	// Thin bright lines are defects too: the column test catches a row segment,
	// the row test a column segment.
	std::vector<uint16_t> lines = noisy;
	lines[20 * 64 + 30] = noisy[20 * 64 + 31];
	for (int i = 0; i < 5; i++) {
		lines[40 * 64 + 10 + i] = 1500;
		lines[(10 + i) * 64 + 50] = 1500;
	}
	filtered_image(lines.data(), 64, 64, smooth.data(), &replaced);
	EXPECT_EQ(replaced, 10);
	EXPECT_NEAR(smooth[40 * 64 + 12], 500, 2);
	// A star is not a defect.
	std::vector<uint16_t> star = star_image(64, 64, { { { 30, 20, 20000 } } }, 500, 1, 6);
	filtered_image(star.data(), 64, 64, smooth.data(), &replaced);
	EXPECT_EQ(replaced, 0);
	EXPECT_GT(smooth[20 * 64 + 30], 1000);
}

TEST(Detector, CentroidsOrderSeparationAndRefusals) {
	std::vector<std::array<double, 3>> truth = { { 40.3, 30.7, 20000 }, { 100.5, 80.25, 50000 }, { 150.8, 20.1, 8000 }, { 108.0, 84.0, 4000 }, { 20.2, 100.6, 12000 } };
	std::vector<uint16_t> pixels = star_image(180, 120, truth, 1000, 5, 9);
	indigo_star_detection list[10];
	int found = -1;
	ASSERT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, pixels.data(), 16, 5, 180, 120, 10, list, &found), INDIGO_OK);
	// The faint star 9 pixels from the brightest is dropped by the separation.
	ASSERT_EQ(found, 4);
	int expected_order[4] = { 1, 0, 4, 2 };
	for (int i = 0; i < 4; i++) {
		auto &t = truth[(size_t)expected_order[i]];
		EXPECT_NEAR(list[i].x, t[0], 0.1) << i;
		EXPECT_NEAR(list[i].y, t[1], 0.1) << i;
		EXPECT_NEAR(list[i].luminance, t[2], t[2] * 0.1) << i;
		EXPECT_FALSE(list[i].oversaturated);
		if (i > 0) {
			EXPECT_GE(list[i - 1].luminance, list[i].luminance);
		}
	}
	// With a small radius the close pair is resolved; the cap keeps the brightest.
	ASSERT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, pixels.data(), 4, 5, 180, 120, 10, list, &found), INDIGO_OK);
	EXPECT_EQ(found, 5);
	ASSERT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, pixels.data(), 16, 5, 180, 120, 2, list, &found), INDIGO_OK);
	EXPECT_EQ(found, 2);
	EXPECT_NEAR(list[0].x, 100.5, 0.1);
	// 8-bit frames, and frames the detector refuses.
	std::vector<uint8_t> eight(pixels.size());
	for (size_t i = 0; i < pixels.size(); i++)
		eight[i] = (uint8_t)std::min(255, pixels[i] / 8);
	ASSERT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO8, eight.data(), 16, 5, 180, 120, 10, list, &found), INDIGO_OK);
	EXPECT_GE(found, 3);
	EXPECT_NEAR(list[0].x, 100.5, 0.2);
	EXPECT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_RGB24, eight.data(), 16, 5, 60, 40, 10, list, &found), INDIGO_FAILED);
	EXPECT_EQ(found, 0);
	EXPECT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, pixels.data(), 16, 5, 2, 2, 10, list, &found), INDIGO_FAILED);
	EXPECT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, pixels.data(), 0, 5, 180, 120, 10, list, &found), INDIGO_FAILED);
	EXPECT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, pixels.data(), 16, 0, 180, 120, 10, list, &found), INDIGO_FAILED);
	EXPECT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, nullptr, 16, 5, 180, 120, 10, list, &found), INDIGO_FAILED);
	// Flat frames have no stars; a saturated peak is flagged.
	std::vector<uint16_t> flat(64 * 64, 300);
	ASSERT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, flat.data(), 16, 3.5, 64, 64, 10, list, &found), INDIGO_OK);
	EXPECT_EQ(found, 0);
	flat[30 * 64 + 30] = 65535;
	flat[30 * 64 + 31] = 40000;
	ASSERT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, flat.data(), 16, 3.5, 64, 64, 10, list, &found), INDIGO_OK);
	ASSERT_EQ(found, 1);
	EXPECT_TRUE(list[0].oversaturated);
}

// A peak on a bright row that keeps level to the far edge: the aperture
// grows to the largest radius the frame allows.
TEST(Detector, LevelRowAsWideAsTheLargestFrame) {
	const int width = 65535, height = 3;
	std::vector<uint16_t> pixels((size_t)width * height, 0);
	for (int x = 2; x < width; x++)
		pixels[(size_t)width + (size_t)x] = 200;
	pixels[(size_t)width + 1] = 201;
	indigo_star_detection list[4];
	int found = -1;
	ASSERT_EQ(indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, pixels.data(), 65535, 5, width, height, 4, list, &found), INDIGO_OK);
	ASSERT_EQ(found, 1);
	EXPECT_GT(list[0].luminance, 200.0 * (width - 3));
}

TEST(ImageStars, KeysPositionsAndRefusals) {
	std::vector<std::array<double, 3>> truth = { { 40.3, 30.7, 20000 }, { 100.5, 80.25, 50000 }, { 150.8, 20.1, 8000 } };
	std::vector<uint16_t> pixels = star_image(180, 120, truth, 1000, 5, 9);
	pixels[60 * 180 + 60] = 60000;    // a hot pixel is repaired, not detected
	Mono m(mono_image(180, 120, pixels));
	SolverStar stars[10];
	int found = indigo_solver_image_stars(m.image, stars, 10);
	ASSERT_GE(found, 3);
	EXPECT_NEAR(stars[0].x, 100.5, 0.1);
	EXPECT_NEAR(stars[2].x, 150.8, 0.1);
	for (int i = 3; i < found; i++) {    // noise peaks come last, never the hot pixel
		EXPECT_GT(stars[i].brightness_key, 1 / 2000.0f);
		EXPECT_GT(fabs(stars[i].x - 60) + fabs(stars[i].y - 60), 3);
	}
	EXPECT_NEAR(stars[0].y, 80.25, 0.1);
	EXPECT_LT(stars[0].brightness_key, stars[1].brightness_key);
	EXPECT_NEAR(1 / stars[0].brightness_key, 50000, 5000);
	EXPECT_EQ(stars[0].use_count, 0);
	EXPECT_EQ(stars[0].ra, 0);
	EXPECT_EQ(indigo_solver_image_stars(m.image, stars, 0), 0);
	EXPECT_EQ(indigo_solver_image_stars(m.image, nullptr, 10), 0);
	EXPECT_EQ(indigo_solver_image_stars(nullptr, stars, 10), 0);
	// Headers the detection refuses: zero and huge sizes, tiny frames, other types.
	struct {
		uint32_t signature;
		int32_t width, height;
	} bad[] = { { INDIGO_SOLVER_RAW_MONO16, 0, 5 }, { INDIGO_SOLVER_RAW_MONO16, 65536, 1 }, { INDIGO_SOLVER_RAW_MONO16, 40000, 40000 },
		{ INDIGO_SOLVER_RAW_MONO16, 2, 2 }, { 0x33574152u, 4, 4 } };
	std::vector<uint8_t> buffer(12 + 64, 0);
	for (auto &b : bad) {
		SolverRawHeader h = { b.signature, b.width, b.height };
		memcpy(buffer.data(), &h, 12);
		EXPECT_EQ(indigo_solver_image_stars(buffer.data(), stars, 10), 0) << b.width << " x " << b.height;
	}
}
