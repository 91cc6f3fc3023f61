// Index toolkit: star tables, synthetic skies, rendered fields checked by
// astropy, and index files that hold the quads of a rendered field.
#include "index_toolkit.h"
#include "solver_test_util.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <math.h>
#include <set>
#include <sstream>
#include <string.h>

using namespace solver_test;

namespace {

const double DEG = M_PI / 180;

double angular_distance_deg(double ra1, double dec1, double ra2, double dec2) {
	return indigo_solver_angular_distance((float)(ra1 * DEG), (float)(dec1 * DEG), (float)(ra2 * DEG), (float)(dec2 * DEG)) / DEG;
}

}

TEST(SyntheticSky, SeededPatchWithPowerLawMagnitudes) {
	SyntheticSkyOptions o;
	o.seed = 11;
	o.count = 20000;
	o.mag_min = 2;
	o.mag_max = 12;
	o.ra = 359;
	o.dec = 60;
	o.radius = 5;
	std::vector<ToolStar> a = toolkit_synthetic_sky(o), b = toolkit_synthetic_sky(o);
	ASSERT_EQ(a.size(), 20000u);
	EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(ToolStar)), 0);
	o.seed = 12;
	EXPECT_NE(toolkit_synthetic_sky(o)[0].ra, a[0].ra);
	int bins[2] = { 0, 0 };
	bool wraps = false;
	for (const ToolStar &s : a) {
		EXPECT_LE(angular_distance_deg(s.ra, s.dec, 359, 60), 5.0001);
		EXPECT_GE(s.ra, 0);
		EXPECT_LT(s.ra, 360);
		EXPECT_GE(s.mag, 2);
		EXPECT_LE(s.mag, 12);
		wraps |= s.ra < 1;
		if (s.mag >= 10 && s.mag < 11)
			bins[0]++;
		else if (s.mag >= 11)
			bins[1]++;
	}
	EXPECT_TRUE(wraps);    // the patch crosses RA 0
	EXPECT_NEAR((double)bins[1] / bins[0], pow(10, 0.35), 0.15);
}

TEST(SyntheticSky, WholeSkyIsUniform) {
	SyntheticSkyOptions o;
	o.count = 20000;
	std::vector<ToolStar> stars = toolkit_synthetic_sky(o);
	int north = 0, band = 0;
	for (const ToolStar &s : stars) {
		north += s.dec > 0;
		band += fabs(s.dec) < 30;
	}
	EXPECT_NEAR(north / 20000.0, 0.5, 0.02);
	EXPECT_NEAR(band / 20000.0, 0.5, 0.02);    // sin 30 = 0.5 of the sphere's area
}

TEST(StarTable, TextRoundTripAndRefusals) {
	ScratchDir dir;
	std::string path = dir.file("stars.txt");
	write_text(path, "# comment\n\n 10.5 -20.25 7.5\n370,10,3\n-10\t89.5\t-1.25\r\n");
	std::vector<ToolStar> stars;
	std::string error;
	ASSERT_TRUE(toolkit_read_star_table(path.c_str(), &stars, &error)) << error;
	ASSERT_EQ(stars.size(), 3u);
	EXPECT_DOUBLE_EQ(stars[0].dec, -20.25);
	EXPECT_DOUBLE_EQ(stars[1].ra, 10);
	EXPECT_DOUBLE_EQ(stars[2].ra, 350);
	EXPECT_DOUBLE_EQ(stars[2].mag, -1.25);
	std::string copy = dir.file("copy.txt");
	ASSERT_TRUE(toolkit_write_text_table(copy.c_str(), stars, &error));
	std::vector<ToolStar> back;
	ASSERT_TRUE(toolkit_read_text_table(copy.c_str(), &back, &error));
	ASSERT_EQ(back.size(), 3u);
	for (size_t i = 0; i < 3; i++) {
		EXPECT_NEAR(back[i].ra, stars[i].ra, 1e-9);
		EXPECT_NEAR(back[i].dec, stars[i].dec, 1e-9);
		EXPECT_NEAR(back[i].mag, stars[i].mag, 1e-4);
	}
	struct {
		const char *text;
		const char *message;
	} bad[] = {
		{ "1 2\n", "line 1: expected RA and Dec" },
		{ "1 2 3\n1 95 3\n", "line 2: expected RA and Dec" },
		{ "1 2 3 4\n", "line 1: expected" },
		{ "1 nan 3\n", "line 1: expected" },
		{ "ra dec mag\n", "line 1: expected" },
	};
	for (auto &b : bad) {
		write_text(path, b.text);
		EXPECT_FALSE(toolkit_read_star_table(path.c_str(), &stars, &error)) << b.text;
		EXPECT_NE(error.find(b.message), std::string::npos) << error;
	}
	write_text(path, std::string(2000, '1') + "\n");
	EXPECT_FALSE(toolkit_read_text_table(path.c_str(), &stars, &error));
	EXPECT_NE(error.find("line 1 is too long"), std::string::npos) << error;
	EXPECT_FALSE(toolkit_read_star_table(dir.file("missing.txt").c_str(), &stars, &error));
	EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(StarTable, FitsTableWrittenByAstropy) {
	ScratchDir dir;
	std::string path = dir.file("table.fits");
	int status;
	run_reference("astropy_reference.py", "write-table '" + path + "'", &status);
	ASSERT_EQ(status, 0) << "astropy could not write the table (python3-astropy installed?)";
	std::vector<ToolStar> stars;
	std::string error;
	ASSERT_TRUE(toolkit_read_star_table(path.c_str(), &stars, &error)) << error;
	ASSERT_EQ(stars.size(), 3u);
	const double expected[3][3] = { { 10.5, -45.25, 3.5 }, { 359.25, 89.5, 12 }, { 359.5, 0, -1.5 } };
	for (size_t i = 0; i < 3; i++) {
		EXPECT_DOUBLE_EQ(stars[i].ra, expected[i][0]);
		EXPECT_DOUBLE_EQ(stars[i].dec, expected[i][1]);
		EXPECT_NEAR(stars[i].mag, expected[i][2], 1e-12);
	}
	// Damaged copies are refused with a reason, never read past their end.
	std::vector<uint8_t> good = read_file(path);
	auto find = [&good](const char *text) { return (size_t)(std::search(good.begin(), good.end(), text, text + strlen(text)) - good.begin()); };
	struct Case {
		const char *name;
		std::function<void(std::vector<uint8_t> &)> change;
		const char *message;
	} cases[] = {
		{ "cut in the table data", [](std::vector<uint8_t> &b) { b.resize(2880 * 2 + 10); }, "is truncated" },
		{ "cut in a header", [](std::vector<uint8_t> &b) { b.resize(2880 + 800); }, "is not valid FITS" },
		{ "no MAG column", [&](std::vector<uint8_t> &b) { memcpy(&b[find("'mag")], "'mog", 4); }, "no column MAG" },
		{ "rows beyond the data", [&](std::vector<uint8_t> &b) { memcpy(&b[find("NAXIS2  =") + 27], "999", 3); }, "is truncated" },
		{ "RA as text", [&](std::vector<uint8_t> &b) { memcpy(&b[find("'D  ")], "'A  ", 4); }, "column RA is not one number" },
		{ "huge row count", [&](std::vector<uint8_t> &b) { memcpy(&b[find("NAXIS2  =") + 10], "     999999999999", 17); }, "" },
	};
	for (auto &c : cases) {
		std::vector<uint8_t> bytes = good;
		c.change(bytes);
		std::string bad = dir.file("bad.fits");
		write_file(bad, bytes.data(), bytes.size());
		error.clear();
		EXPECT_FALSE(toolkit_read_star_table(bad.c_str(), &stars, &error)) << c.name;
		EXPECT_TRUE(stars.empty()) << c.name;
		EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
		EXPECT_FALSE(error.empty()) << c.name;
	}
}

namespace {

// A patch of synthetic sky and the field drawn from it.
std::vector<ToolStar> test_sky(uint64_t seed) {
	SyntheticSkyOptions o;
	o.seed = seed;
	o.count = 20000;
	o.mag_min = 3;
	o.mag_max = 13;
	o.ra = 150;
	o.dec = 40;
	o.radius = 4;
	return toolkit_synthetic_sky(o);
}

FieldOptions test_field(double angle, int parity) {
	FieldOptions f;
	f.ra = 150.3;
	f.dec = 40.2;
	f.angle = angle;
	f.parity = parity;
	f.scale = 5.4;    // 1.8 x 1.2 degrees: the 1 degree index suits it
	f.width = 1200;
	f.height = 800;
	f.zero_point = 16;
	f.noise = 8;
	f.background = 800;
	f.hot_pixels = 25;
	return f;
}

}

TEST(RenderedField, AstropyReadsTheImageAndItsWcsAgreesWithTheProjection) {
	ScratchDir dir;
	std::vector<ToolStar> sky = test_sky(3);
	for (auto [angle, parity] : { std::pair<double, int>(30, 1), { 30, -1 }, { 200, 1 }, { 0, -1 } }) {
		FieldOptions f = test_field(angle, parity);
		std::vector<uint16_t> pixels;
		std::string error;
		ASSERT_TRUE(toolkit_render_field(sky, f, &pixels, &error)) << error;
		std::string image = dir.file("field.fits"), raw = dir.file("field.raw"), list = dir.file("stars.txt");
		ASSERT_TRUE(toolkit_write_fits_image(image.c_str(), pixels, f, &error)) << error;
		write_file(raw, pixels.data(), pixels.size() * 2);
		std::vector<ToolStar> inside;
		std::ostringstream text;
		text.precision(12);
		for (const ToolStar &s : sky) {
			float x, y;
			if (toolkit_field_position(f, s.ra, s.dec, &x, &y) && x > 0 && y > 0 && x < f.width && y < f.height) {
				inside.push_back(s);
				text << s.ra << " " << s.dec << "\n";
			}
		}
		ASSERT_GT(inside.size(), 100u);
		write_text(list, text.str());
		int status;
		std::string out = run_reference("astropy_reference.py", "field '" + image + "' '" + raw + "' '" + list + "'", &status);
		ASSERT_EQ(status, 0) << out;
		std::istringstream in(out);
		std::string first;
		std::getline(in, first);
		ASSERT_EQ(first, "pixels equal");
		for (const ToolStar &s : inside) {
			double ax, ay;
			ASSERT_TRUE(in >> ax >> ay);
			float x, y;
			toolkit_field_position(f, s.ra, s.dec, &x, &y);
			EXPECT_NEAR(x, ax, 0.02) << angle << " " << parity;
			EXPECT_NEAR(y, ay, 0.02) << angle << " " << parity;
		}
		// Bright stars stand out at their positions; hot pixels are saturated.
		int bright = 0, peaks = 0, hot = 0;
		for (const ToolStar &s : inside) {
			float x, y;
			toolkit_field_position(f, s.ra, s.dec, &x, &y);
			if (s.mag > 8 || x < 3 || y < 3 || x > f.width - 4 || y > f.height - 4)
				continue;
			bright++;
			peaks += pixels[(size_t)lroundf(y) * (size_t)f.width + (size_t)lroundf(x)] > f.background + 10 * f.noise;
		}
		for (uint16_t v : pixels)
			hot += v == 65535;
		EXPECT_GT(bright, 5);
		EXPECT_EQ(peaks, bright);
		EXPECT_GE(hot, 20);
	}
}

TEST(RenderedField, RefusesImpossibleFields) {
	std::vector<uint16_t> pixels;
	std::string error;
	FieldOptions f = test_field(0, 1);
	f.width = 0;
	EXPECT_FALSE(toolkit_render_field({}, f, &pixels, &error));
	f = test_field(0, 1);
	f.scale = 0;
	EXPECT_FALSE(toolkit_render_field({}, f, &pixels, &error));
	f = test_field(0, 1);
	EXPECT_FALSE(toolkit_write_fits_image("/tmp/never.fits", std::vector<uint16_t>(10), f, &error));
}
