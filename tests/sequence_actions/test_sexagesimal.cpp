// Sexagesimal text of the angle and hour fields.
#include "indigo_base.h"
#include "zel_test_support.h"
#include "sexagesimal.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using zel_test::capture_stderr;

// Each case gives hours, minutes and optional seconds, and the value is their sum. For example,
// "12:30:45.5" reads as 12 + 30/60 + 45.5/3600 = 12.512638889, and "12:30.75" reads as 12 +
// 30.75/60 = 12.5125. The first field has no upper bound (400 and 1e20 pass), minutes of 60 or
// more fail, and every failing case expects 0.
TEST(Sexagesimal, Parse) {
	struct {
		const char *text;
		double value;
		bool ok;
	} cases[] = {
		{ "12:30:45.5", 12.512638889, true }, { "12:30:45", 12.5125, true }, { "12:30.75", 12.5125, true },
		{ "12:30", 12.5, true }, { "12.5125", 12.5125, true }, { "-00:30:00", -0.5, true }, { "  +7:05  ", 7.083333333, true },
		{ "-0:30", -0.5, true }, { "+5:30", 5.5, true }, { "400:00:00", 400, true }, { "7:00:07.050", 7.001958333, true },
		{ "\t-12\n", -12, true }, { "99999999999999999999:00", 1e20, true },
		{ "10:75.5", 0, false }, { "10:75:00", 0, false }, { ".5", 0, false }, { "1e3", 0, false }, { "12h30m", 0, false },
		{ "", 0, false }, { "12:60", 0, false }, { "1:2:3:4", 0, false }, { "\xD9\xA1:30", 0, false },
	};
	for (auto &c : cases) {
		// Starting ok at the opposite of the expected result proves that parseSexagesimal writes
		// the flag on success as well as on failure.
		bool ok = !c.ok;
		const double v = parseSexagesimal(QString::fromUtf8(c.text), &ok);
		EXPECT_EQ(ok, c.ok) << c.text;
		// The tolerance grows with the value: it is 5e-10 for anything up to 1, but 5e10 for the
		// 1e20 case, so digits lost in the double still pass.
		EXPECT_NEAR(v, c.value, 5e-10 * std::max(1.0, std::fabs(c.value))) << c.text;
	}
	EXPECT_EQ(parseSexagesimal("3:15"), 3.25);	// ok is optional
}

TEST(Sexagesimal, RangeMessageGoesToTheDebugLog) {
	indigo_set_log_level(INDIGO_LOG_DEBUG);
	// At debug level, only the fractional-minutes form "10:75.5" is expected to log the minutes
	// message; the three-field "10:75:00" and the malformed "12h30m" must print nothing.
	const std::string log = capture_stderr([]() { parseSexagesimal("10:75.5"); });
	const std::string quiet = capture_stderr([]() {
		parseSexagesimal("10:75:00");
		parseSexagesimal("12h30m");
	});
	// The info level is restored before the checks, so a failing expectation cannot leave later
	// tests logging at debug level.
	indigo_set_log_level(INDIGO_LOG_INFO);
	EXPECT_NE(log.find("Validation error: Minutes value 75 exceeds maximum of 59"), std::string::npos) << log;
	EXPECT_EQ(quiet, "");
}

// Minutes pass up to 59 and seconds up to 59.999. The message stays empty on success, and it shows
// the seconds with their fraction, such as 61.5.
TEST(Sexagesimal, RangeCheck) {
	struct {
		int minutes;
		double seconds;
		bool ok;
		const char *message;
	} cases[] = {
		{ 59, 59.999, true, "" }, { 60, 0, false, "Minutes value 60 exceeds maximum of 59" },
		{ 0, 60, false, "Seconds value 60 exceeds maximum of 59.999" },
		{ 0, 61.5, false, "Seconds value 61.5 exceeds maximum of 59.999" },
	};
	for (auto &c : cases) {
		QString message;
		EXPECT_EQ(check_sexagesimal_range(c.minutes, c.seconds, &message), c.ok) << c.minutes;
		EXPECT_EQ(message.toStdString(), c.message);
	}
}

// Rounding carries upward: 0.9999999 h is 59.99964 s past 0:59, which rounds to 60.00 and becomes
// 01:00:00.00. Hours are not wrapped at 24, -0.0 keeps its minus sign, and 0 decimals drops the
// fraction.
TEST(Sexagesimal, Format) {
	struct {
		double value;
		int decimals;
		bool plus;
		const char *text;
	} cases[] = {
		{ 12.5, 2, false, "12:30:00.00" }, { 12.5, 2, true, "+12:30:00.00" }, { -5.25, 2, false, "-05:15:00.00" },
		{ 0.9999999, 2, false, "01:00:00.00" }, { -0.0, 2, true, "-00:00:00.00" }, { 23.99999999, 2, false, "24:00:00.00" },
		{ 0, 2, true, "+00:00:00.00" }, { 123.5, 2, false, "123:30:00.00" }, { 1.0 / 3, 3, false, "00:20:00.000" },
		{ 12.5125, 0, false, "12:30:45" }, { 5.5, 0, true, "+05:30:00" },
	};
	for (auto &c : cases)
		EXPECT_EQ(formatSexagesimal(c.value, c.decimals, c.plus).toStdString(), c.text) << c.value;
}

TEST(Sexagesimal, FormattedTextReadsBack) {
	// s runs over whole seconds in steps of 997 across about ±111 hours, so every formatted value
	// has exact seconds and must read back equal, not just near.
	for (int s = -400000; s <= 400000; s += 997) {
		const int a = std::abs(s);
		// For s = -3997: a = 3997, which gives 1 h, 3997/60 % 60 = 6 min and 3997 % 60 = 37 s, and
		// then the sign is applied to the sum. Applying it last keeps values under one hour
		// negative.
		const double value = (a / 3600 + (a / 60 % 60) / 60.0 + (a % 60) / 3600.0) * (s < 0 ? -1 : 1);
		for (bool plus : { false, true }) {
			bool ok = false;
			EXPECT_EQ(parseSexagesimal(formatSexagesimal(value, 2, plus), &ok), value) << s;
			EXPECT_TRUE(ok);
		}
	}
}
