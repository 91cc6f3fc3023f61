// Image statistics against numpy, the documented cases, and the histogram picture.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <QTemporaryDir>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "image_preview.h"
#include "image_stats.h"

// Holds one channel's statistics as parsed from the reference script's output: min, max, mean,
// standard deviation, MAD and 256 histogram bins.
struct Reference {
	double min, max, mean, stddev, mad;
	std::vector<uint32_t> histogram;
};

// Runs the numpy script over the samples; one Reference per channel.
template <typename T> static std::vector<Reference> numpy_stats(const std::vector<T> &samples, const char *dtype, int channels) {
	// The temporary directory and its file are removed when dir goes out of scope, which is after
	// the script has run.
	QTemporaryDir dir;
	std::string path = dir.path().toStdString() + "/samples.raw";
	FILE *f = fopen(path.c_str(), "wb");
	fwrite(samples.data(), sizeof(T), samples.size(), f);
	fclose(f);
	std::string command = std::string("/usr/bin/python3 " IMAGE_CORE_TEST_DIR "/stats_reference.py ") + path + " " + dtype + " " + std::to_string(channels);
	// The script's standard output is read to the end. A nonzero exit status is then reported as a
	// test failure.
	FILE *p = popen(command.c_str(), "r");
	std::string text;
	char chunk[4096];
	size_t n;
	while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0)
		text.append(chunk, n);
	EXPECT_EQ(pclose(p), 0) << command;
	std::istringstream in(text);
	std::vector<Reference> result(channels);
	// Each channel's line holds an index, the five statistics, another integer and a word, then
	// 256 counts. The second integer and the word are read and discarded.
	for (int k = 0; k < channels; k++) {
		int index;
		std::string word;
		Reference &r = result[k];
		in >> index >> r.min >> r.max >> r.mean >> r.stddev >> r.mad >> index >> word;
		r.histogram.resize(256);
		for (auto &c : r.histogram)
			in >> c;
	}
	return result;
}

// Seeding per call makes every sample set reproducible. Floats are normal around 1000 with spread
// 300. Integers take the top 8 × sizeof(T) bits of each draw, covering the type's full range.
template <typename T> static std::vector<T> random_samples(size_t n, unsigned seed) {
	std::mt19937_64 rng(seed);
	std::vector<T> v(n);
	std::normal_distribution<double> noise(0, 1);
	for (size_t i = 0; i < n; i++) {
		if constexpr (std::is_floating_point<T>::value)
			v[i] = (T)(noise(rng) * 300 + 1000);   // some negative far tails are fine
		else
			v[i] = (T)(rng() >> (64 - 8 * sizeof(T)));
	}
	return v;
}

template <typename T> static void check_against_numpy(uint32_t format, const char *dtype, int channels, int w, int h) {
	// The seed mixes format and width, so each format and size gets different samples.
	std::vector<T> samples = random_samples<T>((size_t)w * h * channels, format ^ (unsigned)w);
	if constexpr (std::is_floating_point<T>::value) {
		samples[5] = NAN;   // left out of every statistic
		samples[17] = INFINITY;
	}
	ImageStats s = compute_image_stats(samples.data(), w, h, format);
	std::vector<Reference> ref = numpy_stats(samples, dtype, channels);
	ASSERT_EQ(s.channels, channels);
	EXPECT_EQ(s.depth, std::is_floating_point<T>::value ? -32 : (int)(8 * sizeof(T)));
	EXPECT_EQ(s.stacked_frames, 0);
	for (int k = 0; k < channels; k++) {
		std::string what = std::string(dtype) + " " + std::to_string(w) + "x" + std::to_string(h) + " channel " + std::to_string(k);
		const ImageStatsChannel &c = s.channel[k];
		// Minimum and maximum must match exactly. The mean is checked to 1e-12 relative, and the
		// standard deviation and MAD to 1e-9.
		EXPECT_EQ(c.min, ref[k].min) << what;
		EXPECT_EQ(c.max, ref[k].max) << what;
		EXPECT_NEAR(c.mean, ref[k].mean, fabs(ref[k].mean) * 1e-12) << what;
		EXPECT_NEAR(c.stddev, ref[k].stddev, ref[k].stddev * 1e-9) << what;
		EXPECT_NEAR(c.mad, ref[k].mad, ref[k].mad * 1e-9) << what;
		for (int b = 0; b < 256; b++)
			ASSERT_EQ(c.histogram[b], ref[k].histogram[b]) << what << " bin " << b;
	}
	// Channels the format does not have must stay zeroed.
	for (int k = channels; k < 3; k++)
		EXPECT_EQ(s.channel[k].max, 0) << "unused channel " << k;
}

TEST(ImageStats, MatchesNumpy) {
	struct { int w, h; } sizes[] = { { 37, 11 }, { 600, 500 } };   // the second is split over threads
	for (auto &z : sizes) {
		check_against_numpy<uint8_t>(PIX_FMT_Y01, "uint8", 1, z.w, z.h);
		check_against_numpy<uint16_t>(PIX_FMT_Y02, "uint16", 1, z.w, z.h);
		check_against_numpy<uint32_t>(PIX_FMT_Y04, "uint32", 1, z.w, z.h);
		check_against_numpy<float>(PIX_FMT_F04, "float32", 1, z.w, z.h);
		check_against_numpy<uint8_t>(PIX_FMT_RGB3, "uint8", 3, z.w, z.h);
		check_against_numpy<uint16_t>(PIX_FMT_RGB4, "uint16", 3, z.w, z.h);
		check_against_numpy<uint32_t>(PIX_FMT_RGB8, "uint32", 3, z.w, z.h);
		check_against_numpy<float>(PIX_FMT_RGBF, "float32", 3, z.w, z.h);
	}
}

TEST(ImageStats, DocumentedCases) {
	uint8_t two[] = { 0, 255 };
	ImageStats s = compute_image_stats(two, 2, 1, PIX_FMT_Y01);
	EXPECT_EQ(s.channels, 1);
	EXPECT_EQ(s.depth, 8);
	EXPECT_EQ(s.channel[0].min, 0);
	EXPECT_EQ(s.channel[0].max, 255);
	// For {0, 255}: the mean is 127.5. The standard deviation is the population one, sqrt((127.5²
	// + 127.5²) / 2) = 127.5. The MAD is the median of |v − 127.5|, which is also 127.5.
	EXPECT_EQ(s.channel[0].mean, 127.5);
	EXPECT_EQ(s.channel[0].stddev, 127.5);
	EXPECT_EQ(s.channel[0].mad, 127.5);
	EXPECT_EQ(s.channel[0].histogram[0], 1u);
	EXPECT_EQ(s.channel[0].histogram[255], 1u);

	uint16_t sixteen[] = { 257, 65535 };
	// The 16-bit bins are consistent with v >> 8: 257 falls in bin 1 and 65535 in bin 255.
	s = compute_image_stats(sixteen, 2, 1, PIX_FMT_Y02);
	EXPECT_EQ(s.channel[0].histogram[1], 1u);
	EXPECT_EQ(s.channel[0].histogram[255], 1u);

	float f[] = { 0, 1, 2 };
	// Float bins scale by the largest sample: 1 / 2 × 255 = 127.5 goes to bin 127, and 2 goes to
	// bin 255.
	s = compute_image_stats(f, 3, 1, PIX_FMT_F04);
	EXPECT_EQ(s.depth, -32);
	EXPECT_EQ(s.channel[0].histogram[0], 1u);
	EXPECT_EQ(s.channel[0].histogram[127], 1u);
	EXPECT_EQ(s.channel[0].histogram[255], 1u);

	float dark[] = { 0, -1, -2 };
	// With no sample above zero there is no scale to bin by, so every bin stays empty while the
	// mean is still −1.
	s = compute_image_stats(dark, 3, 1, PIX_FMT_F04);
	EXPECT_EQ(s.channels, 1);
	EXPECT_EQ(s.channel[0].mean, -1);
	for (uint32_t c : s.channel[0].histogram)
		EXPECT_EQ(c, 0u);

	// colour float: one scale, the largest sample of any channel (blue 10)
	float rgb[] = { 5, 1, 10, 0, 0, 0, 0, 0, 0 };
	// Red 5 / 10 × 255 = 127.5 goes to bin 127, green 1 / 10 × 255 = 25.5 goes to bin 25, and blue
	// 10 goes to bin 255.
	s = compute_image_stats(rgb, 3, 1, PIX_FMT_RGBF);
	EXPECT_EQ(s.channel[0].histogram[127], 1u);
	EXPECT_EQ(s.channel[1].histogram[25], 1u);
	EXPECT_EQ(s.channel[2].histogram[255], 1u);

	uint8_t small[9] = {};
	EXPECT_EQ(compute_image_stats(small, 2, 1, PIX_FMT_RGB3).channels, 0);
	EXPECT_EQ(compute_image_stats(small, 3, 1, PIX_FMT_RGB3).channels, 3);
	// Null data, Bayer formats and a zero width all give zero channels, and a Bayer format also
	// reports depth 0.
	EXPECT_EQ(compute_image_stats(nullptr, 3, 1, PIX_FMT_Y01).channels, 0);
	EXPECT_EQ(compute_image_stats(small, 3, 1, PIX_FMT_RGGB).channels, 0);
	EXPECT_EQ(compute_image_stats(small, 0, 1, PIX_FMT_Y01).channels, 0);
	EXPECT_EQ(compute_image_stats(small, 3, 1, PIX_FMT_RGGB).depth, 0);

	// only NaN and infinities: nothing to measure, no bins touched
	float bad[] = { NAN, INFINITY, -INFINITY };
	s = compute_image_stats(bad, 3, 1, PIX_FMT_F04);
	EXPECT_EQ(s.channel[0].mean, 0);
	for (uint32_t c : s.channel[0].histogram)
		EXPECT_EQ(c, 0u);
}

// The histogram picture is 256 × 128, one column per bin. The expected bar heights fit 127 ×
// ln(count) / ln(largest count): 100 gives 127 rows, 8 gives 57.3, which truncates to 57, and 1
// gives 0. Row 0 stays unlit.
TEST(ImageStats, HistogramPicture) {
	ImageStats s = {};
	s.channels = 1;
	s.channel[0].histogram[10] = 100;
	s.channel[0].histogram[20] = 8;
	s.channel[0].histogram[30] = 1;
	QImage picture = create_histogram_image(s);
	ASSERT_EQ(picture.size(), QSize(256, 128));
	EXPECT_EQ(picture.format(), QImage::Format_ARGB32);
	auto lit_rows = [&](int x) {
		int n = 0, top = -1;
		for (int y = 0; y < 128; y++)
			if (qAlpha(picture.pixel(x, y)) != 0) {
				n++;
				top = top < 0 ? y : top;
			}
		return std::make_pair(n, top);
	};
	EXPECT_EQ(lit_rows(10), std::make_pair(127, 1));
	EXPECT_EQ(lit_rows(20), std::make_pair(57, 71));
	EXPECT_EQ(lit_rows(30).first, 0);
	// Bars are white with alpha 100, and empty columns stay fully transparent.
	EXPECT_EQ(picture.pixel(10, 127), qRgba(255, 255, 255, 100));
	EXPECT_EQ(picture.pixel(0, 127), 0u);

	ImageStats colour = {};
	colour.channels = 3;
	colour.channel[0].histogram[5] = 50;
	colour.channel[1].histogram[5] = 50;
	QImage c = create_histogram_image(colour);
	// Red and green bars in the same bin combine to yellow.
	EXPECT_EQ(c.pixel(5, 127), qRgba(255, 255, 0, 100));

	ImageStats none = {};
	// With zero channels there is no picture. With one channel and empty bins the picture exists
	// but is transparent.
	EXPECT_TRUE(create_histogram_image(none).isNull());
	none.channels = 1;
	QImage empty = create_histogram_image(none);
	EXPECT_FALSE(empty.isNull());
	EXPECT_EQ(empty.pixel(0, 127), 0u);
}
