// Debayering against a plain reference: every pattern, depth and size, edges included.
#include <gtest/gtest.h>
#include <math.h>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "debayer.h"
#include "image_preview.h"
#include "work_pool.h"

// Reference: each missing colour is the mean of the pixels of that colour in
// the 3 x 3 neighbourhood that lie inside the image (0 when there are none).
template <typename T> static std::vector<T> reference(const std::vector<T> &in, int w, int h, const char *pattern) {
	auto colour = [&](int x, int y) { char c = pattern[(y & 1) * 2 + (x & 1)]; return c == 'R' ? 0 : c == 'G' ? 1 : 2; };
	std::vector<T> out((size_t)w * h * 3);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			for (int c = 0; c < 3; c++) {
				T &o = out[((size_t)y * w + x) * 3 + c];
				if (colour(x, y) == c) {
					o = in[(size_t)y * w + x];
					continue;
				}
				double sum = 0;
				int count = 0;
				for (int dy = -1; dy <= 1; dy++)
					for (int dx = -1; dx <= 1; dx++) {
						int nx = x + dx, ny = y + dy;
						if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h && colour(nx, ny) == c) {
							sum += (double)in[(size_t)ny * w + nx];
							count++;
						}
					}
				if (count == 0)
					o = 0;
				else if (std::is_floating_point<T>::value)
					o = (T)(sum / count);
				else
					o = (T)(uint64_t)(sum / count);   // exact in double for these sums
			}
	return out;
}

template <typename T> static std::vector<T> random_mosaic(int w, int h, unsigned seed) {
	std::mt19937_64 rng(seed);
	std::vector<T> in((size_t)w * h);
	for (auto &v : in) {
		if (std::is_floating_point<T>::value)
			v = (T)(std::uniform_real_distribution<double>(0, 65535)(rng));
		else
			v = (T)rng();   // full range, so 32-bit sums need 64 bits
	}
	return in;
}

template <typename T> static void check_against_reference(const char *type, int w, int h, int workers) {
	const char *patterns[] = { "RGGB", "GRBG", "GBRG", "BGGR" };
	for (const char *pattern : patterns) {
		std::vector<T> in = random_mosaic<T>(w, h, (unsigned)(w * 131 + h));
		std::vector<T> out((size_t)w * h * 3, (T)7);
		parallel_debayer_workers(in.data(), w, h, bayer_cfa_offsets(resolve_bayer_format(pattern, 8, 0)), out.data(), workers);
		std::vector<T> expect = reference(in, w, h, pattern);
		// The first difference, so a large mosaic costs no assertion per sample.
		auto close = [](T a, T b) { return std::is_floating_point<T>::value ? fabs((double)a - (double)b) <= fabs((double)b) * 1e-6 : a == b; };
		size_t i = 0;
		while (i < out.size() && close(out[i], expect[i]))
			i++;
		if (i < out.size()) {
			std::string where = std::string(type) + " " + pattern + " " + std::to_string(w) + "x" + std::to_string(h) +
				" pixel " + std::to_string(i / 3 % w) + "," + std::to_string(i / 3 / w) + " channel " + std::to_string(i % 3);
			if (std::is_floating_point<T>::value)
				ASSERT_NEAR(out[i], expect[i], fabs((double)expect[i]) * 1e-6) << where;
			else
				ASSERT_EQ(out[i], expect[i]) << where;
		}
	}
}

TEST(Debayer, MatchesReferenceForEveryPatternDepthAndSize) {
	struct { int w, h; } sizes[] = { { 2, 2 }, { 3, 3 }, { 4, 5 }, { 7, 3 }, { 33, 17 }, { 1, 5 }, { 6, 1 }, { 1, 1 }, { 2, 1 }, { 1, 2 } };
	for (auto &s : sizes) {
		check_against_reference<uint8_t>("8-bit", s.w, s.h, 0);
		check_against_reference<uint16_t>("16-bit", s.w, s.h, 0);
		check_against_reference<uint32_t>("32-bit", s.w, s.h, 0);
		check_against_reference<float>("float", s.w, s.h, 0);
	}
}

// Above 262,142 pixels the rows are split over threads; the bands must join seamlessly.
TEST(Debayer, ThreadedBandsMatchReference) {
	check_against_reference<uint16_t>("16-bit", 601, 437, 0);
	check_against_reference<uint16_t>("16-bit", 601, 437, 16);
	check_against_reference<float>("float", 512, 512, 3);
	check_against_reference<uint8_t>("8-bit", 262143, 1, 0);
}

TEST(Debayer, SmallExamples) {
	// 2 x 2 RGGB: R G1 / G2 B
	uint8_t m[] = { 200, 10, 30, 90 };
	uint8_t out[12];
	parallel_debayer(m, 2, 2, 0, out);
	uint8_t expect[] = { 200, 20, 90, 200, 10, 90, 200, 30, 90, 200, 20, 90 };
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(out[i], expect[i]) << i;
	// BGGR swaps red and blue of RGGB
	uint8_t swapped[12];
	parallel_debayer(m, 2, 2, 17, swapped);
	for (int p = 0; p < 4; p++) {
		EXPECT_EQ(swapped[3 * p], out[3 * p + 2]);
		EXPECT_EQ(swapped[3 * p + 1], out[3 * p + 1]);
		EXPECT_EQ(swapped[3 * p + 2], out[3 * p]);
	}
	// truncation in a 6 x 2 RGGB mosaic: green of red (0,0) from 3 and 4 gives 3, green of red (4,0) from 1, 1 and 2 gives 1
	uint8_t t[] = { 0, 3, 0, 1, 0, 1,
	                4, 0, 0, 0, 2, 0 };
	uint8_t tout[36];
	parallel_debayer(t, 6, 2, 0, tout);
	EXPECT_EQ(tout[1], 3);
	EXPECT_EQ(tout[4 * 3 + 1], 1);
	// 32-bit: mean of two 4000000000 stays exact; own sample 4294967295 unchanged
	uint32_t big[] = { 4294967295u, 4000000000u, 4000000000u, 5 };
	uint32_t bout[12];
	parallel_debayer(big, 2, 2, 0, bout);
	EXPECT_EQ(bout[0], 4294967295u);
	EXPECT_EQ(bout[1], 4000000000u);
}

TEST(Debayer, BandSplit) {
	// 16 workers, 100 rows: bands of 7; worker 14 takes 98-99, worker 15 nothing
	struct { int index; uint64_t first, last; } cases[] = { { 0, 0, 7 }, { 13, 91, 98 }, { 14, 98, 100 }, { 15, 100, 100 } };
	for (auto &c : cases) {
		uint64_t first, last;
		range_part(100, 16, c.index, &first, &last);
		EXPECT_EQ(first, c.first) << c.index;
		EXPECT_EQ(last, c.last) << c.index;
	}
}
