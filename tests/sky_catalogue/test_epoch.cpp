// J2000 <-> JNow against pyerfa (a different route to the same IAU models) for several
// epochs, with and without proper motion.
#include "indigocat.h"
#include "zel_test_support.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One conversion case: the target epoch as a Julian date, a J2000 position with RA in hours and
// Dec in degrees, and the proper motions passed to both the library and the reference script.
struct Case {
	double jd, ra, dec, pmra, pmdec;
};

// Per case, the reference script's position at the epoch and its conversion of the input back to
// J2000.
struct Reference {
	double ra_now, dec_now, ra_j2k, dec_j2k;
};

// Angle between two positions in arc-seconds.
double separation(double ra1, double dec1, double ra2, double dec2) {
	const double r = M_PI / 180.0;
	// RA hours are multiplied by 15 to give degrees, then both coordinates are converted to
	// radians.
	double a1 = ra1 * 15 * r, d1 = dec1 * r, a2 = ra2 * 15 * r, d2 = dec2 * r;
	double x = cos(d1) * cos(a1) - cos(d2) * cos(a2), y = cos(d1) * sin(a1) - cos(d2) * sin(a2), z = sin(d1) - sin(d2);
	// The chord between the two unit vectors, turned into an angle with 2 asin(chord / 2), stays
	// accurate for tiny separations where acos loses precision. For example, a 1 arc-second gap
	// gives a chord of about 4.85e-6.
	return 2 * asin(sqrt(x * x + y * y + z * z) / 2) / r * 3600;
}

std::vector<Reference> python_reference(const std::vector<Case> &cases) {
	char input[] = "/tmp/zel_erfa_cases_XXXXXX";
	int fd = mkstemp(input);
	EXPECT_GE(fd, 0);
	FILE *file = fdopen(fd, "w");
	for (auto &c : cases)
		fprintf(file, "%.9f %.12f %.12f %.6f %.6f\n", c.jd, c.ra, c.dec, c.pmra, c.pmdec);
	fclose(file);
	std::string command = std::string("/usr/bin/python3 ") + zel_test::source_dir() + "/tests/sky_catalogue/erfa_reference.py < " + input;
	FILE *pipe = popen(command.c_str(), "r");
	std::vector<Reference> result;
	Reference r;
	// Reading stops at the first line that does not yield four numbers. If the script fails, the
	// result comes back short, and the size assertion in the test reports it.
	while (pipe && fscanf(pipe, "%lf %lf %lf %lf", &r.ra_now, &r.dec_now, &r.ra_j2k, &r.dec_j2k) == 4)
		result.push_back(r);
	if (pipe)
		pclose(pipe);
	unlink(input);
	return result;
}

// Julian dates used as target epochs; J2000 is 2451545.0.
const double J1950 = 2433282.4235, J2000 = 2451545.0, Y2024 = 2460310.5, Y2037 = 2465059.5, J2100 = 2488070.0;

} // namespace

TEST(SkyEpoch, MatchesErfaForSeveralEpochs) {
	std::vector<Case> cases = {
		{J2000, 6.7525, -16.7161, -546.01, -1223.07}, // Sirius
		{Y2024, 6.7525, -16.7161, -546.01, -1223.07},
		{J2100, 6.7525, -16.7161, -546.01, -1223.07},
		{J1950, 14.66, -60.8353, -3678.19, 481.84},    // Rigil Kentaurus
		{Y2037, 2.5302, 89.2642, 44.48, -11.85},       // Polaris, near the pole
		{Y2024, 23.9999, 0.001, 0, 0},                 // RA wraps
		{J2100, 0.0001, -89.9, 0, 0},
		{J1950, 18.0, 66.56, 0, 0},                     // ecliptic pole
		{Y2037, 5.587911, -5.38967, 0, 0},              // M 42
		{Y2024, 12.0, 45.0, 1000, -1000},
	};
	std::vector<Reference> expected = python_reference(cases);
	ASSERT_EQ(expected.size(), cases.size()) << "pyerfa reference did not run";
	for (size_t i = 0; i < cases.size(); i++) {
		const Case &c = cases[i];
		double ra = c.ra, dec = c.dec;
		indigocat_j2k_to_epoch_pm(c.jd, &ra, &dec, c.pmra, c.pmdec);
		EXPECT_LT(separation(ra, dec, expected[i].ra_now, expected[i].dec_now), 0.01) << "to date, case " << i;
		// Wrapping must keep RA in [0, 24), including the case that starts at 23.9999 hours.
		EXPECT_TRUE(ra >= 0 && ra < 24) << i;
		ra = c.ra, dec = c.dec;
		// The reverse conversion takes no proper motion; it is compared with the reference's own
		// conversion back to J2000.
		indigocat_epoch_to_j2k(c.jd, &ra, &dec);
		EXPECT_LT(separation(ra, dec, expected[i].ra_j2k, expected[i].dec_j2k), 0.01) << "to J2000, case " << i;
	}
}

TEST(SkyEpoch, JNowRoundTripsWithoutProperMotion) {
	struct { double ra, dec; } cases[] = {{0, 0}, {23.99, 89.99}, {12.5, -45}, {6.0, -89.5}};
	for (auto &c : cases) {
		double ra = c.ra, dec = c.dec;
		indigocat_j2k_to_jnow_pm(&ra, &dec, 0, 0);
		// Precession since J2000 moves every case by more than 10 arc-seconds, so a conversion
		// that did nothing would fail here before the round trip is checked.
		EXPECT_GT(separation(ra, dec, c.ra, c.dec), 10.0) << "no precession applied " << c.ra;
		indigocat_jnow_to_j2k(&ra, &dec);
		EXPECT_LT(separation(ra, dec, c.ra, c.dec), 1e-4) << c.ra << " " << c.dec;
	}
}

TEST(SkyEpoch, JNowIsTheCurrentDate) {
	double jd = indigocat_jd_now();
	// Only checks that the date is a recent Julian date, not the exact current time.
	EXPECT_GT(jd, 2460000.0);
	double ra = 5.587911, dec = -5.38967, ra_at = ra, dec_at = dec;
	indigocat_j2k_to_jnow_pm(&ra, &dec, 100, 100);
	indigocat_j2k_to_epoch_pm(jd, &ra_at, &dec_at, 100, 100);
	// JNow must equal conversion to the current Julian date. The two calls read the clock
	// separately, and the tolerance absorbs the gap between them.
	EXPECT_LT(separation(ra, dec, ra_at, dec_at), 0.01);
}
