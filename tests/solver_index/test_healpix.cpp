// HEALPix RING routines against astropy-healpix, and the sky geometry helpers.
#include "indigo_solver.h"
#include "solver_test_util.h"

#include <gtest/gtest.h>
#include <math.h>
#include <sstream>

using namespace solver_test;

namespace {

// One step of a 64-bit linear congruential generator; unsigned overflow wraps modulo 2^64. With
// the fixed seeds, every run draws the same directions and pixels, so a failure repeats exactly.
uint64_t lcg(uint64_t *state) {
	*state = *state * 6364136223846793005ull + 1442695040888963407ull;
	// Dropping the low 11 bits keeps 53 bits, which is the width of a double's significand.
	return *state >> 11;
}

double uniform(uint64_t *state) {
	// Dividing a 53-bit value by 2^53 gives a double in [0, 1) exactly and never 1. Callers that
	// scale it by 2*pi or npix therefore stay below their upper bound.
	return (double)lcg(state) / 9007199254740992.0;
}

// Runs the reference script over the given input lines; one output line each.
std::vector<std::string> reference(const char *mode, const std::string &input, size_t expected_lines) {
	// The input lines go through a scratch file rather than the command line, so thousands of them
	// fit. The path is single-quoted for the shell.
	ScratchDir dir;
	std::string path = dir.file("input.txt");
	write_text(path, input);
	int status = 0;
	std::string out = run_reference("healpix_reference.py", std::string(mode) + " '" + path + "'", &status);
	EXPECT_EQ(status, 0) << "astropy-healpix reference failed (python3-astropy-healpix installed?)";
	std::vector<std::string> lines;
	std::istringstream in(out);
	// Blank lines are dropped so that a trailing newline does not count as an entry. The count
	// check then catches a script that stopped early or printed extra lines.
	for (std::string line; std::getline(in, line);)
		if (!line.empty())
			lines.push_back(line);
	// This is EXPECT, not ASSERT, so the caller still compares the lines it got. Every caller
	// loops only over the shorter of the two lists.
	EXPECT_EQ(lines.size(), expected_lines);
	return lines;
}

struct Direction {
	uint32_t nside;
	float ra, dec;
};

// These run from the smallest nside up to 2^20, where the 12 * nside^2 pixel numbers need 64 bits.
const uint32_t nsides[] = { 1, 2, 4, 8, 64, 1024, 8192, 1u << 20 };

std::vector<Direction> test_directions() {
	std::vector<Direction> d;
	const float pole = (float)M_PI_2;
	// This is the largest float below 2*pi, which must land in the last RA pixels. By contrast,
	// 2*pi itself and 7.0 wrap past zero, and -0.05 wraps from below.
	const float two_pi_below = nextafterf((float)(2 * M_PI), 0);
	uint64_t state = 12345;
	for (uint32_t nside : nsides) {
		// Poles, the RA wrap, the cap boundary |sin Dec| = 2/3 and the |cos theta| > 0.99 band.
		float edges[][2] = { { 0.3f, pole }, { 2.0f, -pole }, { 0, 0.01f }, { two_pi_below, 0.1f }, { (float)(2 * M_PI), -0.2f }, { -0.05f, 0.3f },
			{ 7.0f, 0.5f }, { 1.0f, (float)asin(2.0 / 3.0) + 1e-4f }, { 1.0f, (float)asin(2.0 / 3.0) - 1e-4f }, { 4.0f, 1.45f }, { 5.0f, -1.45f },
			{ 0.001f, 1.5707f }, { 6.28f, -1.5707f } };
		for (auto &e : edges)
			d.push_back({ nside, e[0], e[1] });
		// Each nside gets 150 random directions. Taking asin(2u - 1) makes sin Dec uniform, so the
		// directions spread evenly over the sphere instead of crowding at the poles.
		for (int i = 0; i < 150; i++) {
			float ra = (float)(uniform(&state) * 2 * M_PI);
			float dec = (float)asin(2 * uniform(&state) - 1);
			d.push_back({ nside, ra, dec });
		}
	}
	return d;
}

}

TEST(Healpix, Ang2PixMatchesAstropyIncludingPolesAndWrap) {
	std::vector<Direction> directions = test_directions();
	std::ostringstream input;
	for (auto &d : directions) {
		char line[96];
		// %.9g prints enough digits to give back the same float, so the reference sees exactly the
		// value the C code is given.
		snprintf(line, sizeof(line), "%u %.9g %.9g\n", d.nside, d.ra, d.dec);
		input << line;
	}
	std::vector<std::string> lines = reference("ang2pix", input.str(), directions.size());
	for (size_t i = 0; i < lines.size() && i < directions.size(); i++) {
		auto &d = directions[i];
		// Each nside gives 13 edge directions plus 150 random ones, so 8 nsides compare 1304 pixel
		// numbers.
		EXPECT_EQ(healpix_ang2pix_ring(d.nside, d.ra, d.dec), std::stoll(lines[i])) << "nside " << d.nside << " ra " << d.ra << " dec " << d.dec;
	}
}

namespace {

std::vector<std::pair<uint32_t, int64_t>> test_pixels() {
	std::vector<std::pair<uint32_t, int64_t>> p;
	uint64_t state = 777;
	for (uint32_t nside : nsides) {
		// For nside 4, npix = 192 and ncap = 24, so the fixed list holds 0, 1, 3, 4, 23, 24, 25,
		// 96, 167, 168, 188 and 191.
		int64_t npix = 12 * (int64_t)nside * nside;
		int64_t ncap = 2 * (int64_t)nside * (nside - 1);
		// First and last pixels, both cap boundaries and face corners, then random ones.
		int64_t fixed[] = { 0, 1, 3, 4, ncap - 1, ncap, ncap + 1, npix / 2, npix - ncap - 1, npix - ncap, npix - 4, npix - 1 };
		// For nside 1, ncap is 0, so ncap - 1 = -1 and npix - ncap = 12 fall outside 0..11 and are
		// dropped here.
		for (int64_t pixel : fixed)
			if (pixel >= 0 && pixel < npix)
				p.push_back({ nside, pixel });
		for (int i = 0; i < 60; i++)
			p.push_back({ nside, (int64_t)(uniform(&state) * (double)npix) });
	}
	return p;
}

// This writes one "nside pixel" line per pair; the pix2ang and neighbours modes share the same
// input.
std::string pixel_input(const std::vector<std::pair<uint32_t, int64_t>> &pixels) {
	std::ostringstream input;
	for (auto &p : pixels)
		input << p.first << " " << p.second << "\n";
	return input.str();
}

}

TEST(Healpix, Pix2AngMatchesAstropy) {
	auto pixels = test_pixels();
	std::vector<std::string> lines = reference("pix2ang", pixel_input(pixels), pixels.size());
	for (size_t i = 0; i < lines.size() && i < pixels.size(); i++) {
		double ra_ref, dec_ref;
		ASSERT_EQ(sscanf(lines[i].c_str(), "%lf %lf", &ra_ref, &dec_ref), 2);
		float ra, dec;
		ASSERT_TRUE(healpix_pix2ang_ring(pixels[i].first, pixels[i].second, &ra, &dec));
		EXPECT_NEAR(dec, dec_ref, 2e-7) << pixels[i].first << " " << pixels[i].second;
		// remainder maps the RA difference into [-pi, pi], so 0 and a value just under 2*pi count
		// as close. Multiplying by cos Dec turns it into an angle on the sky, which stays small
		// near the poles where RA is ill defined.
		double dra = fabs(remainder((double)ra - ra_ref, 2 * M_PI)) * cos(dec_ref);
		EXPECT_LT(dra, 2e-6) << pixels[i].first << " " << pixels[i].second;
		// Besides matching the reference, RA must come back normalised into [0, 2*pi).
		EXPECT_GE(ra, 0.0f);
		EXPECT_LT(ra, (float)(2 * M_PI));
	}
}

TEST(Healpix, NeighboursMatchAstropy) {
	auto pixels = test_pixels();
	std::vector<std::string> lines = reference("neighbours", pixel_input(pixels), pixels.size());
	for (size_t i = 0; i < lines.size() && i < pixels.size(); i++) {
		// Each reference line holds eight pixel numbers, compared position by position. So the
		// neighbour order must match astropy-healpix, not just the set of neighbours.
		int64_t expected[8], got[8];
		std::istringstream in(lines[i]);
		for (auto &e : expected)
			in >> e;
		ASSERT_TRUE(healpix_neighbours_ring(pixels[i].first, pixels[i].second, got));
		for (int k = 0; k < 8; k++)
			EXPECT_EQ(got[k], expected[k]) << "nside " << pixels[i].first << " pixel " << pixels[i].second << " neighbour " << k;
	}
}

TEST(Healpix, FacePositionsAndCentresRoundTrip) {
	for (uint32_t nside : { 1u, 2u, 4u, 8u, 16u }) {
		int64_t npix = 12 * (int64_t)nside * nside;
		// Every pixel of these small nsides is visited, from 12 pixels up to 3072.
		for (int64_t pixel = 0; pixel < npix; pixel++) {
			int ix, iy, face;
			ASSERT_TRUE(healpix_ring2xyf(nside, pixel, &ix, &iy, &face));
			// ix and iy index the nside by nside grid of one of the 12 base faces.
			ASSERT_TRUE(ix >= 0 && iy >= 0 && ix < (int)nside && iy < (int)nside && face >= 0 && face < 12);
			EXPECT_EQ(healpix_xyf2ring(nside, ix, iy, face), pixel);
			float ra, dec;
			ASSERT_TRUE(healpix_pix2ang_ring(nside, pixel, &ra, &dec));
			// A pixel's centre lies inside that pixel, so ang2pix must return the number it
			// started from.
			EXPECT_EQ(healpix_ang2pix_ring(nside, ra, dec), pixel);
		}
	}
}

TEST(Healpix, OutOfRangeArgumentsAreRefused) {
	float ra, dec;
	int64_t out[8];
	int ix, iy, face;
	// For nside 4 the valid pixels are 0 to 191, so 192 is the first number past the end. An nside
	// of 0 is refused outright.
	EXPECT_FALSE(healpix_pix2ang_ring(4, -1, &ra, &dec));
	EXPECT_FALSE(healpix_pix2ang_ring(4, 192, &ra, &dec));
	EXPECT_FALSE(healpix_pix2ang_ring(0, 0, &ra, &dec));
	EXPECT_FALSE(healpix_neighbours_ring(4, 192, out));
	EXPECT_FALSE(healpix_ring2xyf(4, 192, &ix, &iy, &face));
	// ix = 4 equals nside, which is one past the face grid, and face 12 is past the 12 base faces.
	// Both give -1 instead of a pixel.
	EXPECT_EQ(healpix_xyf2ring(4, 4, 0, 0), -1);
	EXPECT_EQ(healpix_xyf2ring(4, 0, 0, 12), -1);
	EXPECT_EQ(healpix_ang2pix_ring(4, NAN, 0), -1);
	EXPECT_EQ(healpix_ang2pix_ring(0, 0, 0), -1);
	// Declinations past a pole are taken as the pole.
	EXPECT_EQ(healpix_ang2pix_ring(4, 0.1f, 2.0f), healpix_ang2pix_ring(4, 0.1f, (float)M_PI_2));
	EXPECT_EQ(healpix_ang2pix_ring(4, 0.1f, -2.0f), healpix_ang2pix_ring(4, 0.1f, (float)-M_PI_2));
}

TEST(Healpix, NsideForResolution) {
	struct {
		double resolution;
		uint32_t nside;
	} cases[] = {
		{ 2.0, 1 }, { 1.0233267079464885, 1 }, { 1.0, 2 }, { 0.5, 4 }, { 0.3, 4 }, { 0.25, 8 },
		{ 1e-3, 1024 }, { 1e-12, HEALPIX_MAX_NSIDE }, { 0, HEALPIX_MAX_NSIDE }, { -1, HEALPIX_MAX_NSIDE },
	};
	// The cases agree with choosing the smallest power-of-two nside whose pixel size, sqrt(pi / 3)
	// / nside, is at most the resolution. For example, 1.0 needs 2 (0.512), 0.25 needs 8 because 4
	// gives 0.256, and 1e-3 needs 1024 (0.000999). Tiny, zero and negative resolutions give
	// HEALPIX_MAX_NSIDE.
	for (auto &c : cases)
		EXPECT_EQ(healpix_nside_for_resolution(c.resolution), c.nside) << c.resolution;
}

TEST(SkyGeometry, AngularDistance) {
	const float d = (float)(M_PI / 180);
	struct {
		float ra1, dec1, ra2, dec2, distance;
	} cases[] = {
		{ 0, 0, 0, 0, 0 },
		{ 0, 0, 90 * d, 0, 90 * d },
		{ 10 * d, 90 * d, 200 * d, 90 * d, 0 },
		{ 359.5f * d, 0, 0.5f * d, 0, 1 * d },        // across the RA wrap
		{ 0, -90 * d, 0, 90 * d, 180 * d },
		{ 0, 0, 180 * d, 0, 180 * d },
		{ 0.1f, 0.2f, 0.1f + 1e-6f, 0.2f, 1e-6f * cosf(0.2f) },
	};
	// The cases cover zero distance, two pole points with different RA, antipodes, and a tiny
	// offset where 1e-6 * cos 0.2 checks that small distances survive rounding.
	for (auto &c : cases)
		EXPECT_NEAR(indigo_solver_angular_distance(c.ra1, c.dec1, c.ra2, c.dec2), c.distance, 1e-6) << c.ra1 << " " << c.dec1;
}

TEST(SkyGeometry, ProjectionRoundTripAndFarSide) {
	uint64_t state = 99;
	// There are 500 centres with Dec in [-1.5, 1.5] rad and offsets of up to 0.1 rad in xi and
	// eta. Deprojecting, projecting and deprojecting again must land within 2e-6 rad of the first
	// point.
	for (int i = 0; i < 500; i++) {
		float ra0 = (float)(uniform(&state) * 2 * M_PI), dec0 = (float)(uniform(&state) * 3 - 1.5);
		float ra, dec;
		indigo_solver_deproject(ra0, dec0, (float)(uniform(&state) - 0.5) * 0.2f, (float)(uniform(&state) - 0.5) * 0.2f, &ra, &dec);
		EXPECT_GE(ra, 0.0f);
		EXPECT_LT(ra, (float)(2 * M_PI));
		float xi, eta, ra2, dec2;
		ASSERT_TRUE(indigo_solver_project(ra0, dec0, ra, dec, &xi, &eta));
		indigo_solver_deproject(ra0, dec0, xi, eta, &ra2, &dec2);
		EXPECT_LT(indigo_solver_angular_distance(ra, dec, ra2, dec2), 2e-6f);
	}
	float xi, eta;
	// Projection refuses points 90 degrees or more from the centre, so pi away and pi/2 + 0.01
	// both give false, while a point 0.01 rad east is accepted.
	EXPECT_FALSE(indigo_solver_project(0, 0, (float)M_PI, 0, &xi, &eta));
	EXPECT_FALSE(indigo_solver_project(0, 0, (float)M_PI_2 + 0.01f, 0, &xi, &eta));
	EXPECT_TRUE(indigo_solver_project(0, 0, 0.01f, 0, &xi, &eta));
	EXPECT_GT(xi, 0.0f);    // east is increasing xi
}

TEST(SkyGeometry, SkyToPixelOrientation) {
	const float arcsec = (float)(M_PI / 180 / 3600);
	const float ra0 = 1.0f, dec0 = 0.5f;
	float x, y;
	// The reference direction lands at the image centre, half of 200 by 100.
	ASSERT_TRUE(indigo_solver_sky_to_pixel(ra0, dec0, 0.3f, 2 * arcsec, 200, 100, 1, ra0, dec0, &x, &y));
	EXPECT_FLOAT_EQ(x, 100);
	EXPECT_FLOAT_EQ(y, 50);
	// Angle 0, parity +1: theta = -pi, so north (eta > 0) is down the rows only after the flip of y: y grows.
	float north_x, north_y, east_x, east_y;
	ASSERT_TRUE(indigo_solver_sky_to_pixel(ra0, dec0, 0, arcsec, 200, 100, 1, ra0, dec0 + 10 * arcsec, &north_x, &north_y));
	ASSERT_TRUE(indigo_solver_sky_to_pixel(ra0, dec0, 0, arcsec, 200, 100, 1, ra0 + 10 * arcsec / cosf(dec0), dec0, &east_x, &east_y));
	EXPECT_NEAR(north_x, 100, 1e-3);
	EXPECT_NEAR(north_y, 60, 1e-2);
	EXPECT_NEAR(east_x, 90, 1e-2);
	EXPECT_NEAR(east_y, 50, 1e-3);
	// Parity -1 mirrors east; north stays.
	ASSERT_TRUE(indigo_solver_sky_to_pixel(ra0, dec0, 0, arcsec, 200, 100, -1, ra0 + 10 * arcsec / cosf(dec0), dec0, &east_x, &east_y));
	EXPECT_NEAR(east_x, 110, 1e-2);
	// A point on the far side of the sky is refused, and so is a pixel scale of zero.
	EXPECT_FALSE(indigo_solver_sky_to_pixel(ra0, dec0, 0, arcsec, 200, 100, 1, ra0 + (float)M_PI, -dec0, &x, &y));
	EXPECT_FALSE(indigo_solver_sky_to_pixel(ra0, dec0, 0, 0, 200, 100, 1, ra0 + 0.001f, dec0, &x, &y));
}
