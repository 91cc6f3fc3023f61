// Star measurement on synthetic stars of known position, size and shape.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include "star_field.h"
#include "star_snr.h"

namespace {

const int kSize = 64;

// One star on a 64 x 64 field with Poisson noise, as 16-bit samples.
preview_image one_star(const SyntheticStar &star, uint32_t seed = 1, double background = 100) {
	FieldSpec spec;
	spec.width = kSize;
	spec.height = kSize;
	spec.background = background;
	spec.poisson = true;
	spec.seed = seed;
	std::vector<double> field = render_stars(spec, { star });
	add_noise(spec, field);
	return make_mono_preview(field, kSize, kSize, PIX_FMT_Y02);
}

SNRResult measure(const preview_image &image, double x, double y) {
	return measure_star_snr(image.m_raw_data, image.m_width, image.m_height, image.m_pix_format, x, y);
}

// Difference of two orientations, modulo 180 degrees.
double angle_difference(double a, double b) {
	double d = fmod(fabs(a - b), 180.0);
	return std::min(d, 180 - d);
}

}

TEST(StarSnr, FormatsOtherThanMonoAreRefused) {
	uint8_t samples[16 * 16 * 3] = {};
	for (uint32_t format : { PIX_FMT_RGB3, PIX_FMT_RGGB, PIX_FMT_RGBF, 0u }) {
		SNRResult r = measure_star_snr(samples, 16, 16, format, 8, 8);
		EXPECT_FALSE(r.valid) << format;
		EXPECT_EQ(r.message, "SNR: Unsupported pixel format") << format;
		EXPECT_EQ(r.snr, 0) << format;
	}
}

TEST(StarSnr, NoStarInFlatOrEmptyWindows) {
	std::vector<uint16_t> flat(32 * 32, 500), zeros(32 * 32, 0);
	struct { const char *name; const uint16_t *samples; double x, y; } cases[] = {
		{ "flat", flat.data(), 16, 16 },
		{ "zeros", zeros.data(), 16, 16 },
		{ "far outside", flat.data(), -40, 16 },
		{ "not a number", flat.data(), std::numeric_limits<double>::quiet_NaN(), 16 },
		{ "huge", flat.data(), 1e300, -1e300 },
	};
	for (auto &c : cases) {
		SNRResult r = measure_star_snr(c.samples, 32, 32, PIX_FMT_Y02, c.x, c.y);
		EXPECT_FALSE(r.valid) << c.name;
		EXPECT_TRUE(r.message.empty()) << c.name;
		EXPECT_EQ(r.hfd, 0) << c.name;
	}
	SNRResult none = measure_star_snr(nullptr, 0, 0, PIX_FMT_Y02, 0, 0);
	EXPECT_FALSE(none.valid);
}

// The thresholded centroid is pulled toward the centre of the brightest sample;
// for compact stars (sigma 1 to 1.2 px) it stays within 0.1 px of the truth at
// any sub-pixel position, also when the click is up to 4 px off.
TEST(StarSnr, CentroidWithinATenthOfAPixel) {
	for (double sigma : { 1.0, 1.2 })
		for (int t = 0; t < 25; t++) {
			SyntheticStar star { 32 + (t % 5) * 0.2, 31 + (t / 5) * 0.2, 60000, sigma, sigma };
			preview_image image = one_star(star, t + 1);
			double click_dx = (t % 3 - 1) * 3.9, click_dy = (t % 2 ? -3.9 : 2.5);
			SNRResult r = measure(image, star.x + click_dx, star.y + click_dy);
			ASSERT_TRUE(r.valid) << sigma << " " << t;
			EXPECT_NEAR(r.center_x, star.x, 0.1) << sigma << " " << t;
			EXPECT_NEAR(r.center_y, star.y, 0.1) << sigma << " " << t;
			EXPECT_GT(r.snr, 100) << sigma << " " << t;
		}
}

// The HFR is the distance of one sample, measured from its integer index, so
// it moves in steps with the sub-pixel position: a single star lies within
// 20-25 % of the analytic HFD, the mean over 25 positions within 10 %. This
// holds while the 9 x 9 window of the aperture background still reaches the
// sky (HFD up to about 4 px); wider stars lose their wings and read smaller.
TEST(StarSnr, HfdCloseToAnalyticForWellSampledStars) {
	struct { const char *name; double alpha, beta, each, mean; } cases[] = {
		{ "gauss 1.2", 1.2, 0, 0.20, 0.10 },
		{ "gauss 1.4", 1.4, 0, 0.20, 0.10 },
		{ "moffat 2.2 beta 3", 2.2, 3, 0.25, 0.10 },
	};
	for (auto &c : cases) {
		double sum = 0;
		SyntheticStar star { 0, 0, 50000, c.alpha, c.alpha, 0, c.beta };
		double truth = analytic_hfd(star);
		for (int t = 0; t < 25; t++) {
			star.x = 32 + (t % 5) * 0.2;
			star.y = 31 + (t / 5) * 0.2;
			SNRResult r = measure(one_star(star, t + 7), 32.5, 31.5);
			ASSERT_TRUE(r.valid) << c.name << " " << t;
			EXPECT_NEAR(r.hfd / truth, 1, c.each) << c.name << " " << t;
			sum += r.hfd;
		}
		EXPECT_NEAR(sum / 25 / truth, 1, c.mean) << c.name;
	}
}

// Angle 90 - theta (mod 180): along x 90, along y 0; eccentricity from the
// moment ratio of the known sigmas (each widened by the pixel's 1/12).
TEST(StarSnr, EccentricityAndAngleSign) {
	struct { double theta, minor, angle; } cases[] = {
		{ 0, 1.2, 90 }, { 90, 1.2, 0 }, { 30, 1.2, 60 }, { 150, 1.2, 120 }, { 45, 1.5, 45 }, { -45, 1.5, 135 },
	};
	for (auto &c : cases) {
		SyntheticStar star { 32.2, 31.6, 50000, 2.0, c.minor, c.theta };
		SNRResult r = measure(one_star(star), 32, 31);
		ASSERT_TRUE(r.valid) << c.theta;
		double ratio = (c.minor * c.minor + 1 / 12.0) / (4 + 1 / 12.0);
		EXPECT_NEAR(r.eccentricity, sqrt(1 - ratio * ratio), 0.04) << c.theta;
		EXPECT_LT(angle_difference(r.angle, c.angle), 3) << c.theta;
		EXPECT_GE(r.angle, 0);
		EXPECT_LT(r.angle, 180);
	}
	SyntheticStar round { 32.5, 31.5, 50000, 1.5, 1.5 };
	FieldSpec spec;
	spec.width = spec.height = kSize;
	preview_image clean = make_mono_preview(render_stars(spec, { round }), kSize, kSize, PIX_FMT_F04);
	// The aperture is centred half a pixel off the star (distances from the
	// integer index), which leaves a small floor for round stars.
	SNRResult r = measure(clean, 32, 31);
	EXPECT_LT(r.eccentricity, 0.15);
}

// Six samples within 0.1 % of the peak make a flat top; five do not. A
// saturated star is still measured in full.
TEST(StarSnr, SaturationFlag) {
	for (uint32_t format : { PIX_FMT_Y02, PIX_FMT_F04 })
		for (int flat : { 5, 6, 9 }) {
			FieldSpec spec;
			spec.width = spec.height = kSize;
			std::vector<double> field = render_stars(spec, { { 32.5, 32.5, 40000, 1.6, 1.6 } });
			const int cells[9][2] = { { 32, 32 }, { 31, 32 }, { 33, 32 }, { 32, 31 }, { 32, 33 }, { 31, 31 }, { 33, 33 }, { 31, 33 }, { 33, 31 } };
			for (int i = 0; i < flat; i++)
				field[cells[i][1] * kSize + cells[i][0]] = 3000;
			double scale = format == PIX_FMT_F04 ? 1 / 65535.0 : 1.0;
			preview_image image = make_mono_preview(field, kSize, kSize, format, scale);
			SNRResult r = measure(image, 32, 32);
			EXPECT_TRUE(r.valid) << flat;
			EXPECT_EQ(r.saturated, flat >= 6) << format << " " << flat;
			EXPECT_NEAR(r.peak, 3000 * scale, 1e-3 * scale) << flat;
		}
}

TEST(StarSnr, RejectsHotPixelsClosePairsAndStarsWithoutSky) {
	FieldSpec spec;
	spec.width = spec.height = kSize;
	spec.poisson = true;
	// A single hot pixel has a half-flux radius below 0.75 px.
	std::vector<double> hot = render_stars(spec, {});
	add_noise(spec, hot);
	hot[20 * kSize + 20] = 20000;
	EXPECT_FALSE(measure(make_mono_preview(hot, kSize, kSize, PIX_FMT_Y02), 20, 20).valid);
	// A brighter neighbour 7 px away pulls the centroid more than 4 px off the peak.
	std::vector<double> pair = render_stars(spec, { { 20.5, 20.5, 20000, 1.5, 1.5 }, { 27.5, 20.5, 40000, 1.5, 1.5 } });
	add_noise(spec, pair);
	preview_image pair_image = make_mono_preview(pair, kSize, kSize, PIX_FMT_Y02);
	EXPECT_FALSE(measure(pair_image, 19, 20).valid);
	EXPECT_TRUE(measure(pair_image, 28, 20).valid) << "the brighter star alone";
	// On a 12 x 12 image the annulus of a centred star lies outside.
	FieldSpec tiny;
	tiny.width = tiny.height = 12;
	std::vector<double> small = render_stars(tiny, { { 6, 6, 20000, 1.5, 1.5 } });
	SNRResult r = measure(make_mono_preview(small, 12, 12, PIX_FMT_Y02), 6, 6);
	EXPECT_FALSE(r.valid);
	EXPECT_GT(r.hfd, 0) << "kept from the steps before the annulus";
	// A star on the edge is measured from the samples inside.
	preview_image edge = one_star({ 2.3, 30.5, 50000, 1.3, 1.3 });
	SNRResult e = measure(edge, 2, 30);
	EXPECT_TRUE(e.valid);
	EXPECT_NEAR(e.center_y, 30.5, 0.15);
}

// Background gradient and a noisy sky still give a sound background and SNR.
TEST(StarSnr, BackgroundAndSnrOnAGradient) {
	FieldSpec spec;
	spec.width = spec.height = kSize;
	spec.background = 500;
	spec.gradient_x = 4;
	spec.poisson = true;
	spec.read_noise = 5;
	SyntheticStar star { 30.4, 33.7, 30000, 1.3, 1.3 };
	std::vector<double> field = render_stars(spec, { star });
	add_noise(spec, field);
	SNRResult r = measure(make_mono_preview(field, kSize, kSize, PIX_FMT_Y02), 30, 33);
	ASSERT_TRUE(r.valid);
	EXPECT_NEAR(r.mean_background, 500 + 4 * 30, 15);
	EXPECT_NEAR(r.net_signal, 30000, 2000);
	// Noise: background spread over the aperture plus the photon noise.
	double expected = r.net_signal / sqrt(r.background_sigma * r.background_sigma * r.aperture_pixels + r.mean_signal * r.aperture_pixels);
	EXPECT_NEAR(r.snr, expected, 1e-9 * expected);
	EXPECT_NEAR(r.signal_sigma, sqrt(r.background_sigma * r.background_sigma + r.mean_signal), 1e-9);
	EXPECT_EQ(r.annulus_inner, 2 * r.aperture_radius);
	EXPECT_EQ(r.annulus_outer, std::min(3 * r.aperture_radius, 50.0));
	EXPECT_GT(r.background_pixels, 0);
}

// The same samples as 16-bit integers and as floats scaled by 1/65535 give the
// same SNR: floats use the gain 65535.
TEST(StarSnr, FloatGainMatchesIntegers) {
	FieldSpec spec;
	spec.width = spec.height = kSize;
	spec.poisson = true;
	std::vector<double> field = render_stars(spec, { { 31.3, 32.8, 30000, 1.4, 1.4 } });
	add_noise(spec, field);
	for (auto &v : field)
		v = std::round(v);
	SNRResult a = measure(make_mono_preview(field, kSize, kSize, PIX_FMT_Y02), 31, 32);
	SNRResult b = measure(make_mono_preview(field, kSize, kSize, PIX_FMT_F04, 1 / 65535.0), 31, 32);
	ASSERT_TRUE(a.valid);
	ASSERT_TRUE(b.valid);
	EXPECT_NEAR(b.snr, a.snr, 1e-4 * a.snr);
	EXPECT_NEAR(b.hfd, a.hfd, 1e-6);
	EXPECT_NEAR(b.center_x, a.center_x, 1e-4);
}

// Without sky noise a very bright star reaches an SNR of 10000 or more,
// which is not a valid measurement.
TEST(StarSnr, SnrOfTenThousandIsNotValid) {
	FieldSpec spec;
	spec.width = spec.height = kSize;
	spec.background = 0;
	spec.full_scale = 4e9;
	std::vector<double> field = render_stars(spec, { { 32.5, 32.5, 2e9, 1.5, 1.5 } });
	SNRResult r = measure(make_mono_preview(field, kSize, kSize, PIX_FMT_Y04), 32, 32);
	EXPECT_FALSE(r.valid);
	EXPECT_GE(r.snr, 10000);
	EXPECT_GT(r.hfd, 0);
}

// Not-a-number and infinite float samples read as 0 and poison nothing.
TEST(StarSnr, NonFiniteSamplesReadAsZero) {
	FieldSpec spec;
	spec.width = spec.height = kSize;
	spec.poisson = true;
	std::vector<double> field = render_stars(spec, { { 32.3, 31.6, 40000, 1.4, 1.4 } });
	add_noise(spec, field);
	const int spots[][2] = { { 36, 31 }, { 30, 27 }, { 44, 31 }, { 32, 20 }, { 25, 40 } };
	std::vector<double> zeroed = field, poisoned = field;
	const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
	int k = 0;
	for (auto &s : spots) {
		zeroed[s[1] * kSize + s[0]] = 0;
		poisoned[s[1] * kSize + s[0]] = bad[k++ % 3];
	}
	SNRResult a = measure(make_mono_preview(zeroed, kSize, kSize, PIX_FMT_F04), 32, 31);
	SNRResult b = measure(make_mono_preview(poisoned, kSize, kSize, PIX_FMT_F04), 32, 31);
	ASSERT_TRUE(a.valid);
	ASSERT_TRUE(b.valid);
	EXPECT_DOUBLE_EQ(b.snr, a.snr);
	EXPECT_DOUBLE_EQ(b.hfd, a.hfd);
	EXPECT_DOUBLE_EQ(b.mean_background, a.mean_background);
	EXPECT_TRUE(std::isfinite(b.center_x) && std::isfinite(b.eccentricity));
	// A star made of nothing but non-finite samples is no star.
	std::vector<float> nan_field(32 * 32, std::numeric_limits<float>::quiet_NaN());
	EXPECT_FALSE(measure_star_snr(nan_field.data(), 32, 32, PIX_FMT_F04, 16, 16).valid);
}

// 8-bit and 32-bit samples follow the same algorithm.
TEST(StarSnr, AllIntegerWidths) {
	FieldSpec spec;
	spec.width = spec.height = kSize;
	spec.background = 20;
	std::vector<double> field = render_stars(spec, { { 32.5, 32.5, 2000, 1.3, 1.3 } });
	spec.poisson = true;
	add_noise(spec, field);
	SNRResult a = measure(make_mono_preview(field, kSize, kSize, PIX_FMT_Y01), 32, 32);
	SNRResult b = measure(make_mono_preview(field, kSize, kSize, PIX_FMT_Y04), 32, 32);
	ASSERT_TRUE(a.valid);
	ASSERT_TRUE(b.valid);
	EXPECT_DOUBLE_EQ(a.snr, b.snr);
	EXPECT_DOUBLE_EQ(a.center_x, b.center_x);
}
