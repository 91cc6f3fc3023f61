// indigo_dtos and indigo_stod: rounding, carries, signs, formats, unreadable text.
#include "indigo_base.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string>
#include <thread>
#include <vector>

TEST(Dtos, FormatsTable) {
	struct {
		double value;
		const char *format;
		const char *text;
	} cases[] = {
		{ 12.5, "%d:%02d:%04.1f", "12:30:00.0" },
		{ 59.96 / 3600, "%d:%02d:%04.1f", "0:01:00.0" },
		{ 59.95 / 3600, "%d:%02d:%04.1f", "0:01:00.0" },
		{ 59.94 / 3600, "%d:%02d:%04.1f", "0:00:59.9" },
		{ 59.5 / 3600, "%02d:%02d:%02.0f", "00:01:00" },
		{ 59.4 / 3600, "%02d:%02d:%02.0f", "00:00:59" },
		{ 3660.0 / 3600, "%02d:%02d:%02.0f", "01:01:00" },
		{ (3599.96) / 3600, "%d:%02d:%04.1f", "1:00:00.0" },
		{ -0.5, "%d:%02d:%04.1f", "-0:30:00.0" },
		{ -0.5, "%+d:%02d:%04.1f", "-0:30:00.0" },
		{ 0.5, "%+d:%02d:%04.1f", "+0:30:00.0" },
		{ -0.00002, "%d:%02d:%04.1f", "-0:00:00.1" },
		{ -0.000001, "%d:%02d:%04.1f", "0:00:00.0" },
		{ -45.25, "%d:%02d:%04.1f", "-45:15:00.0" },
		{ -45.25, "%+03d:%02d:%04.1f", "-45:15:00.0" },
		{ 5.25, "%+03d:%02d:%04.1f", "+05:15:00.0" },
		{ -5.25, "%03d:%02d:%04.1f", "-05:15:00.0" },
		{ 359.999999, "%d:%02d:%05.2f", "360:00:00.00" },
		{ 23.999, "%dh%02d'%04.1f\"", "23h59'56.4\"" },
		{ 1.5, "%d:%02d", "1:30" },
		{ -0.75, "%d:%04.1f", "-0:45.0" },
		{ 12.345678, nullptr, "12:20:44.44" },
		{ 2.5, "%.2f", "2.50" },
		{ -2.5, "%5.1f", " -2.5" },
	};
	// The failure message names the value and the format, with "(default)" for a null format. The
	// default row traces as 0.345678 × 60 = 20.74 minutes and 0.74068 × 60 = 44.44 seconds.
	for (auto &c : cases)
		EXPECT_STREQ(indigo_dtos(c.value, c.format), c.text) << c.value << " with " << (c.format ? c.format : "(default)");
}

// NaN and infinity ignore the sexagesimal format and print as "nan" and "inf".
TEST(Dtos, NonFiniteAndOddFormats) {
	EXPECT_STREQ(indigo_dtos(NAN, "%d:%02d:%04.1f"), "nan");
	EXPECT_STREQ(indigo_dtos(INFINITY, "%d:%02d:%04.1f"), "inf");
	EXPECT_STREQ(indigo_dtos(1.0, "%s"), "1");   // unsupported conversion: plain %g
}

TEST(Dtos, TextsSurviveSeveralCallsAndThreads) {
	// All three pointers are held before any of them is compared, so each call's text must outlive
	// the next two calls.
	const char *a = indigo_dtos(1.0, "%d:%02d:%02.0f");
	const char *b = indigo_dtos(2.0, "%d:%02d:%02.0f");
	const char *c = indigo_dtos(3.0, "%d:%02d:%02.0f");
	EXPECT_STREQ(a, "1:00:00");
	EXPECT_STREQ(b, "2:00:00");
	EXPECT_STREQ(c, "3:00:00");
	std::vector<std::thread> threads;
	// Each thread counts only in its own slot, so the counters need no lock.
	std::vector<int> failures(8, 0);
	// v = t + i/3600 steps by whole seconds. A round trip through "%02.0f" seconds must therefore
	// land within half a second, 0.5/3600.
	for (int t = 0; t < 8; t++)
		threads.emplace_back([t, &failures]() {
			for (int i = 0; i < 2000; i++) {
				double v = t + i / 3600.0;
				// The text is copied before indigo_stod runs, so the check does not depend on how
				// long the returned buffer lives.
				std::string text = indigo_dtos(v, "%d:%02d:%02.0f");
				double back = indigo_stod(text.c_str());
				if (fabs(back - v) > 0.5 / 3600)
					failures[t]++;
			}
		});
	for (auto &t : threads)
		t.join();
	for (int t = 0; t < 8; t++)
		EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// "12:30:36" reads as 12 + 30/60 + 36/3600 = 12.51. Spaces work as separators, and surrounding
// blanks, a leading sign and a trailing colon are accepted.
TEST(Stod, ReadsTable) {
	struct {
		const char *text;
		double value;
	} cases[] = {
		{ "12:30:00", 12.5 },
		{ "12:30:36", 12.51 },
		{ "12 30 36", 12.51 },
		{ "  -0:30:00  ", -0.5 },
		{ "-0:30", -0.5 },
		{ "+5.25", 5.25 },
		{ "-12.5", -12.5 },
		{ "7", 7 },
		{ ".5", 0.5 },
		{ "-45:15:00.0", -45.25 },
		{ "1:30:", 1.5 },
		{ "0:00:59.5", 59.5 / 3600 },
	};
	for (auto &c : cases)
		EXPECT_NEAR(indigo_stod(c.text), c.value, 1e-12) << c.text;
}

// Text that is not sexagesimal gives NaN, so a caller can refuse it.
TEST(Stod, UnreadableIsNaN) {
	// A null pointer, exponent notation, a fourth field, unit letters, a lone sign and a leading
	// colon all count as unreadable.
	const char *cases[] = { "", "   ", "abc", "12:3x", "1e5", "--1", "1:2:3:4", "12h30m", "+", ":30", nullptr };
	for (auto c : cases)
		EXPECT_TRUE(isnan(indigo_stod(c))) << (c ? c : "(null)");
}

TEST(Stod, RoundTripsDtos) {
	// This covers about 247 values from -90 to 90. "%05.2f" keeps hundredths of a second, so each
	// value must read back within 0.005 seconds plus a small float slack.
	for (double v = -90; v <= 90; v += 0.731) {
		const char *text = indigo_dtos(v, "%d:%02d:%05.2f");
		EXPECT_NEAR(indigo_stod(text), v, 0.005 / 3600 + 1e-12) << text;
	}
}
