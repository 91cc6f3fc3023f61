// The float colour statistics, with their vector passes and histogram bins
// found without a division, against plain two-pass code over the same ranges:
// identical sums and counts, bit for bit.
#include <gtest/gtest.h>
#include <math.h>
#include <random>
#include <stdint.h>
#include <string.h>
#include <thread>
#include <type_traits>
#include <vector>

#include "debayer.h"
#include "image_preview.h"
#include "image_stats.h"
#include "utils.h"

namespace {

// The library measures images of this many pixels and more over worker ranges.
const int64_t STATS_SINGLE_THREAD_PIXELS = 1 << 18;

// Runs fn(index, first, last) over the same pixel ranges as the library, one after the other.
template <typename F> void for_ranges(int64_t pixels, int workers, F fn) {
	if (pixels < STATS_SINGLE_THREAD_PIXELS || workers <= 1) {
		fn(0, (int64_t)0, pixels);
		return;
	}
	int64_t chunk = (pixels + workers - 1) / workers;
	for (int i = 0; i < workers; i++) {
		int64_t first = i * chunk, last = first + chunk < pixels ? first + chunk : pixels;
		if (first >= pixels)
			break;
		fn(i, first, last);
	}
}

// Histogram bin of v for scale S: v / S x 255, truncated, within 0..255.
inline int bin_of(double v, double S) {
	double b = v / S * 255;
	if (!(b > 0))
		return 0;
	return b >= 255 ? 255 : (int)b;
}

struct PassOne {
	double min[3], max[3], sum[3];
	int64_t count[3];
};

struct PassTwo {
	double squares[3], absolutes[3];
	uint32_t histogram[3][256];
};

template <typename T> inline bool usable(T v) {
	return !std::is_floating_point<T>::value || std::isfinite((double)v);
}

template <typename T, int channels> void scalar_two_pass(const T *samples, int64_t pixels, ImageStats *stats) {
	int workers = (int)get_number_of_cores();
	std::vector<PassOne> one(workers);
	for_ranges(pixels, workers, [&](int index, int64_t first, int64_t last) {
		PassOne r = {};
		for (int k = 0; k < channels; k++) {
			r.min[k] = INFINITY;
			r.max[k] = -INFINITY;
		}
		for (int64_t i = first; i < last; i++)
			for (int k = 0; k < channels; k++) {
				T v = samples[i * channels + k];
				if (!usable(v))
					continue;
				double d = (double)v;
				r.min[k] = d < r.min[k] ? d : r.min[k];
				r.max[k] = d > r.max[k] ? d : r.max[k];
				r.sum[k] += d;
				r.count[k]++;
			}
		one[index] = r;
	});
	double mean[3] = {}, scale = std::is_floating_point<T>::value ? 0 : 4294967295.0;
	int64_t count[3] = {};
	for (int k = 0; k < channels; k++) {
		ImageStatsChannel &c = stats->channel[k];
		double sum = 0, lo = INFINITY, hi = -INFINITY;
		for (auto &r : one) {
			lo = r.count[k] && r.min[k] < lo ? r.min[k] : lo;
			hi = r.count[k] && r.max[k] > hi ? r.max[k] : hi;
			sum += r.sum[k];
			count[k] += r.count[k];
		}
		if (count[k] == 0)
			continue;   // nothing finite in this channel
		c.min = lo;
		c.max = hi;
		mean[k] = c.mean = sum / (double)count[k];
		if (std::is_floating_point<T>::value && hi > scale)
			scale = hi;
	}
	std::vector<PassTwo> two(workers);
	for_ranges(pixels, workers, [&](int index, int64_t first, int64_t last) {
		PassTwo r;
		memset(&r, 0, sizeof(r));
		for (int64_t i = first; i < last; i++)
			for (int k = 0; k < channels; k++) {
				T v = samples[i * channels + k];
				if (!usable(v))
					continue;
				double d = (double)v - mean[k];
				r.squares[k] += d * d;
				r.absolutes[k] += fabs(d);
				if (scale > 0)
					r.histogram[k][bin_of((double)v, scale)]++;
			}
		two[index] = r;
	});
	for (int k = 0; k < channels; k++) {
		if (count[k] == 0)
			continue;
		ImageStatsChannel &c = stats->channel[k];
		double squares = 0, absolutes = 0;
		for (auto &r : two) {
			squares += r.squares[k];
			absolutes += r.absolutes[k];
			for (int b = 0; b < 256; b++)
				c.histogram[b] += r.histogram[k][b];
		}
		c.stddev = sqrt(squares / (double)count[k]);
		c.mad = absolutes / (double)count[k];
	}
}

template <typename T> ImageStats scalar_stats(const T *samples, int64_t pixels, int channels) {
	ImageStats stats;
	memset(&stats, 0, sizeof(stats));
	if (channels == 1)
		scalar_two_pass<T, 1>(samples, pixels, &stats);
	else
		scalar_two_pass<T, 3>(samples, pixels, &stats);
	stats.channels = channels;
	stats.depth = std::is_floating_point<T>::value ? -32 : 32;
	return stats;
}

// Float samples of one kind of image: sky-like values, values around zero,
// special values (zeros of both signs, infinities, NaN, subnormals, extremes)
// or only tiny ones.
std::vector<float> float_samples(size_t n, int kind, std::mt19937_64 &rng) {
	static const float special[] = { 0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-40f, -1e-40f, 3.4e38f, -3.4e38f, 1.0f, 65535.0f };
	std::vector<float> v(n);
	for (auto &s : v) {
		uint64_t r = rng();
		switch (kind) {
			case 0: s = std::normal_distribution<float>(1000, 30)(rng); break;
			case 1: s = std::uniform_real_distribution<float>(-3, 3)(rng); break;
			case 2: s = r % 4 == 0 ? special[(r >> 8) % 11] : std::uniform_real_distribution<float>(-1e5f, 1e6f)(rng); break;
			default: s = (float)(r % 4) * 1e-45f; break;
		}
	}
	return v;
}

void expect_same(const ImageStats &a, const ImageStats &b, const std::string &where) {
	ASSERT_EQ(a.channels, b.channels) << where;
	ASSERT_EQ(a.depth, b.depth) << where;
	for (int k = 0; k < a.channels; k++) {
		const ImageStatsChannel &x = a.channel[k], &y = b.channel[k];
		std::string at = where + " channel " + std::to_string(k);
		EXPECT_EQ(x.min, y.min) << at;   // a zero's sign may differ
		EXPECT_EQ(x.max, y.max) << at;
		EXPECT_EQ(memcmp(&x.mean, &y.mean, sizeof(double)), 0) << at << ": " << x.mean << " " << y.mean;
		EXPECT_EQ(memcmp(&x.stddev, &y.stddev, sizeof(double)), 0) << at << ": " << x.stddev << " " << y.stddev;
		EXPECT_EQ(memcmp(&x.mad, &y.mad, sizeof(double)), 0) << at << ": " << x.mad << " " << y.mad;
		for (int i = 0; i < 256; i++)
			ASSERT_EQ(x.histogram[i], y.histogram[i]) << at << " bin " << i;
	}
}

}   // namespace

// Every pixel count up to a few blocks, so each remainder is met, for every kind of samples.
TEST(StatsExact, FloatImagesEqualPlainPasses) {
	std::mt19937_64 rng(1111);
	for (int kind = 0; kind < 4; kind++)
		for (int pixels = 1; pixels <= 30; pixels++) {
			std::vector<float> v = float_samples((size_t)pixels * 3, kind, rng);
			std::string where = "kind " + std::to_string(kind) + ", " + std::to_string(pixels) + " pixels";
			if (pixels >= 3)
				expect_same(compute_image_stats(v.data(), pixels, 1, PIX_FMT_RGBF), scalar_stats(v.data(), pixels, 3), "RGBF " + where);
			expect_same(compute_image_stats(v.data(), pixels, 1, PIX_FMT_F04), scalar_stats(v.data(), pixels, 1), "F04 " + where);
		}
}

// Frames large enough for the worker ranges; 32-bit samples share the histogram bins.
TEST(StatsExact, LargeImagesEqualPlainPasses) {
	std::mt19937_64 rng(2222);
	const int w = 613, h = 431;
	for (int kind = 0; kind < 3; kind++) {
		std::vector<float> v = float_samples((size_t)w * h * 3, kind, rng);
		expect_same(compute_image_stats(v.data(), w, h, PIX_FMT_RGBF), scalar_stats(v.data(), (int64_t)w * h, 3), "RGBF kind " + std::to_string(kind));
		expect_same(compute_image_stats(v.data(), w, h, PIX_FMT_F04), scalar_stats(v.data(), (int64_t)w * h, 1), "F04 kind " + std::to_string(kind));
	}
	std::vector<uint32_t> u((size_t)w * h * 3);
	for (auto &s : u)
		s = (uint32_t)rng();
	expect_same(compute_image_stats(u.data(), w, h, PIX_FMT_RGB8), scalar_stats(u.data(), (int64_t)w * h, 3), "RGB8");
	expect_same(compute_image_stats(u.data(), w, h, PIX_FMT_Y04), scalar_stats(u.data(), (int64_t)w * h, 1), "Y04");
}
