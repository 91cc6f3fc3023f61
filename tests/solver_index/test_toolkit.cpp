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
#include <sys/stat.h>

using namespace solver_test;

namespace {

// Degrees to radians; the solver API works in radians and single precision.
const double DEG = M_PI / 180;

// Rounds through float, so distances carry single-precision error, which is why the bounds below
// have slack such as 5.0001.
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
	// Two calls with the same seed must give identical bytes; a different seed must change at
	// least the first star.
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
		// Any RA below 1 degree comes from the part of the patch past RA 0, since the centre is at
		// RA 359.
		wraps |= s.ra < 1;
		if (s.mag >= 10 && s.mag < 11)
			bins[0]++;
		else if (s.mag >= 11)
			bins[1]++;
	}
	EXPECT_TRUE(wraps);    // the patch crosses RA 0
	// Counts grow by a factor of 10^0.35, about 2.24, per magnitude, so the 11–12 bin should hold
	// about that many times the stars in the 10–11 bin.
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
	// Half the stars should be north of the equator.
	EXPECT_NEAR(north / 20000.0, 0.5, 0.02);
	EXPECT_NEAR(band / 20000.0, 0.5, 0.02);    // sin 30 = 0.5 of the sphere's area
}

TEST(StarTable, TextRoundTripAndRefusals) {
	ScratchDir dir;
	std::string path = dir.file("stars.txt");
	// Covers a comment line, a blank line, leading spaces, commas, tabs and a CRLF ending. RA 370
	// must read as 10 and RA -10 as 350, wrapped into [0, 360).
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
	// Text written back and read again must agree to 1e-9 in position; the magnitude tolerance is
	// looser.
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
	// The bad tables have a missing magnitude, a Dec of 95, a fourth column, a NaN and a header
	// row. Each message must name the offending line.
	for (auto &b : bad) {
		write_text(path, b.text);
		EXPECT_FALSE(toolkit_read_star_table(path.c_str(), &stars, &error)) << b.text;
		EXPECT_NE(error.find(b.message), std::string::npos) << error;
	}
	// A single 2000-character line is refused as too long instead of being split.
	write_text(path, std::string(2000, '1') + "\n");
	EXPECT_FALSE(toolkit_read_text_table(path.c_str(), &stars, &error));
	EXPECT_NE(error.find("line 1 is too long"), std::string::npos) << error;
	// A missing file is refused with "cannot open".
	EXPECT_FALSE(toolkit_read_star_table(dir.file("missing.txt").c_str(), &stars, &error));
	EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(StarTable, FitsTableWrittenByAstropy) {
	ScratchDir dir;
	std::string path = dir.file("table.fits");
	int status;
	// The Python reference writes a three-row binary FITS table. A non-zero status usually means
	// astropy is absent, hence the hint in the message.
	run_reference("astropy_reference.py", "write-table '" + path + "'", &status);
	ASSERT_EQ(status, 0) << "astropy could not write the table (python3-astropy installed?)";
	std::vector<ToolStar> stars;
	std::string error;
	ASSERT_TRUE(toolkit_read_star_table(path.c_str(), &stars, &error)) << error;
	ASSERT_EQ(stars.size(), 3u);
	// The rows include RA near 360, a Dec close to the pole and a negative magnitude.
	const double expected[3][3] = { { 10.5, -45.25, 3.5 }, { 359.25, 89.5, 12 }, { 359.5, 0, -1.5 } };
	for (size_t i = 0; i < 3; i++) {
		EXPECT_DOUBLE_EQ(stars[i].ra, expected[i][0]);
		EXPECT_DOUBLE_EQ(stars[i].dec, expected[i][1]);
		EXPECT_NEAR(stars[i].mag, expected[i][2], 1e-12);
	}
	// Damaged copies are refused with a reason, never read past their end.
	std::vector<uint8_t> good = read_file(path);
	// Byte offset of the first occurrence of text in the good file, used to patch header cards in
	// place.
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
	// FITS files are laid out in 2880-byte blocks. Cutting at 2880 * 2 + 10 lands in the table
	// data, and cutting at 2880 + 800 lands in the extension header. NAXIS2's value ends at byte
	// 30 of its card, so +27 overwrites its last three digits. 'D' is the double-precision column
	// format, and changing it to 'A' makes RA text.
	for (auto &c : cases) {
		std::vector<uint8_t> bytes = good;
		c.change(bytes);
		std::string bad = dir.file("bad.fits");
		write_file(bad, bytes.data(), bytes.size());
		error.clear();
		EXPECT_FALSE(toolkit_read_star_table(bad.c_str(), &stars, &error)) << c.name;
		// A refused table must leave the output vector empty, with no partial rows.
		EXPECT_TRUE(stars.empty()) << c.name;
		EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
		// The huge-row case expects no particular message, but every case must give some reason.
		EXPECT_FALSE(error.empty()) << c.name;
	}
}

namespace {

// A patch of synthetic sky and the field drawn from it.
std::vector<ToolStar> test_sky(uint64_t seed) {
	// Seeded patch of radius 4 around (150, 40), large enough to surround every test field.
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
	// Noise 8 on a background of 800 sets the threshold of 880 used for bright-star peaks below.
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
	// The cases cover two angles with both parities, a turn past 180 degrees, and a mirrored field
	// with no turn.
	for (auto [angle, parity] : { std::pair<double, int>(30, 1), { 30, -1 }, { 200, 1 }, { 0, -1 } }) {
		FieldOptions f = test_field(angle, parity);
		std::vector<uint16_t> pixels;
		std::string error;
		ASSERT_TRUE(toolkit_render_field(sky, f, &pixels, &error)) << error;
		std::string image = dir.file("field.fits"), raw = dir.file("field.raw"), list = dir.file("stars.txt");
		ASSERT_TRUE(toolkit_write_fits_image(image.c_str(), pixels, f, &error)) << error;
		// Raw pixels are written 2 bytes each, so the reference can check that the FITS data holds
		// exactly these values.
		write_file(raw, pixels.data(), pixels.size() * 2);
		std::vector<ToolStar> inside;
		std::ostringstream text;
		text.precision(12);
		for (const ToolStar &s : sky) {
			float x, y;
			// Only stars that project strictly inside the frame are listed. They are written in
			// the same order they are kept in inside, so each output line of the reference pairs
			// with one entry of inside.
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
		// The first line of the reference output reports the pixel comparison; the lines after it
		// give each listed star's pixel position from the image's WCS.
		ASSERT_EQ(first, "pixels equal");
		for (const ToolStar &s : inside) {
			double ax, ay;
			ASSERT_TRUE(in >> ax >> ay);
			float x, y;
			toolkit_field_position(f, s.ra, s.dec, &x, &y);
			// The WCS in the header and toolkit_field_position must agree within 0.02 pixel for
			// every listed star.
			EXPECT_NEAR(x, ax, 0.02) << angle << " " << parity;
			EXPECT_NEAR(y, ay, 0.02) << angle << " " << parity;
		}
		// Bright stars stand out at their positions; hot pixels are saturated.
		int bright = 0, peaks = 0, hot = 0;
		for (const ToolStar &s : inside) {
			float x, y;
			toolkit_field_position(f, s.ra, s.dec, &x, &y);
			// Only stars of magnitude 8 or brighter, at least 3 to 4 pixels from every edge, are
			// expected to stand out.
			if (s.mag > 8 || x < 3 || y < 3 || x > f.width - 4 || y > f.height - 4)
				continue;
			bright++;
			// The pixel nearest the star must exceed background + 10 * noise, which is 800 + 80 =
			// 880.
			peaks += pixels[(size_t)lroundf(y) * (size_t)f.width + (size_t)lroundf(x)] > f.background + 10 * f.noise;
		}
		for (uint16_t v : pixels)
			hot += v == 65535;
		EXPECT_GT(bright, 5);
		EXPECT_EQ(peaks, bright);
		// At least 20 of the 25 hot pixels requested must read the full 16-bit value.
		EXPECT_GE(hot, 20);
	}
}

TEST(RenderedField, RefusesImpossibleFields) {
	std::vector<uint16_t> pixels;
	std::string error;
	FieldOptions f = test_field(0, 1);
	// A zero width, a zero scale, and a 10-pixel buffer for a 1200 x 800 field must all be
	// refused.
	f.width = 0;
	EXPECT_FALSE(toolkit_render_field({}, f, &pixels, &error));
	f = test_field(0, 1);
	f.scale = 0;
	EXPECT_FALSE(toolkit_render_field({}, f, &pixels, &error));
	f = test_field(0, 1);
	EXPECT_FALSE(toolkit_write_fits_image("/tmp/never.fits", std::vector<uint16_t>(10), f, &error));
}

namespace {

// Input star of each catalogue star, matched by its exact single-precision position.
std::vector<int64_t> catalog_to_input(const SolverCatalog &catalog, const std::vector<ToolStar> &sky) {
	// Keys are the input's positions converted to radians in float, the same form the catalogue
	// stores. A catalogue star therefore matches only if its position was copied through
	// unchanged.
	std::map<std::pair<float, float>, int64_t> by_position;
	for (size_t i = 0; i < sky.size(); i++)
		by_position[{ (float)(sky[i].ra * DEG), (float)(sky[i].dec * DEG) }] = (int64_t)i;
	// Entries stay -1 for catalogue stars with no input star at exactly the same position.
	std::vector<int64_t> input(catalog.star_count, -1);
	for (uint32_t k = 0; k < catalog.star_count; k++) {
		auto it = by_position.find({ catalog.stars[k].ra, catalog.stars[k].dec });
		if (it != by_position.end())
			input[k] = it->second;
	}
	return input;
}

}

TEST(IndexMaker, FileIsAcceptedAndWellFormed) {
	ScratchDir dir;
	std::vector<ToolStar> sky = test_sky(5);
	std::string error;
	// A single 1-degree index is written to the scratch folder under its standard name, then
	// loaded back as the solver would load it.
	ASSERT_TRUE(toolkit_make_index_files(sky, dir.path.c_str(), { 1.0f }, IndexMakerOptions(), &error)) << error;
	SolverCatalog catalog;
	ASSERT_TRUE(indigo_solver_load_index(dir.file("index-01deg-tyc2.isix").c_str(), &catalog));
	EXPECT_EQ(catalog.scale, 1.0f);
	EXPECT_GT(catalog.star_count, 100u);
	EXPECT_GT(catalog.quad_count, 1000u);
	std::vector<int64_t> input = catalog_to_input(catalog, sky);
	// Every catalogue star must trace back to an input star.
	EXPECT_EQ(std::count(input.begin(), input.end(), -1), 0);
	const double scale = DEG;
	for (uint32_t j = 0; j < catalog.quad_count; j++) {
		if (j > 0) {
			// The codes must be sorted, which is what lets buckets hold contiguous ranges.
			ASSERT_LE(catalog.quad_codes[j - 1], catalog.quad_codes[j]);
		}
		uint32_t key = indigo_solver_code_key(catalog.quad_codes[j]);
		// Each key must be a real bucket with a following entry, so buckets[key + 1] is its end.
		ASSERT_LT(key, INDIGO_SOLVER_BUCKET_COUNT - 1);
		ASSERT_TRUE(catalog.buckets[key] <= j && j < catalog.buckets[key + 1]) << j;
		// Quad sizes are in radians; for the 1-degree index they must lie between 0.05 and 1.01
		// degrees.
		ASSERT_GE(catalog.quad_sizes[j], 0.05 * scale);
		ASSERT_LE(catalog.quad_sizes[j], 1.01 * scale);
		std::set<uint32_t> members;
		for (int i = 0; i < 4; i++) {
			ASSERT_LT(catalog.quad_stars[4 * j + (uint32_t)i], catalog.star_count);
			members.insert(catalog.quad_stars[4 * j + (uint32_t)i]);
		}
		// The four stars of a quad must be distinct catalogue entries.
		ASSERT_EQ(members.size(), 4u);
		// The stored baseline joins a and b.
		const CatalogStar &a = catalog.stars[catalog.quad_stars[4 * j]], &b = catalog.stars[catalog.quad_stars[4 * j + 1]];
		// The stored size equals the angular distance from a to b within 0.1%, so the first two
		// indices are the baseline pair.
		EXPECT_NEAR(indigo_solver_angular_distance(a.ra, a.dec, b.ra, b.dec), catalog.quad_sizes[j], 1e-3 * catalog.quad_sizes[j]);
	}
	indigo_solver_free_catalog(&catalog);
	SolverCatalog none;
	// A zero scale and three quad stars are refused; an empty sky still gives a valid, empty
	// catalogue.
	EXPECT_FALSE(toolkit_make_catalog(sky, 0, IndexMakerOptions(), &none, &error));
	IndexMakerOptions bad;
	bad.quad_stars = 3;
	EXPECT_FALSE(toolkit_make_catalog(sky, 1, bad, &none, &error));
	ASSERT_TRUE(toolkit_make_catalog({}, 1, IndexMakerOptions(), &none, &error));
	EXPECT_EQ(none.quad_count, 0u);
	indigo_solver_free_catalog(&none);
}

namespace {

struct ImageStar {
	float x, y;
	int64_t input;
};

// The stars the solver would take from the field: the brightest, at most one per
// cell of a tenth of the larger side, as they lie in the image (with a little
// centroid noise).
std::vector<ImageStar> field_stars(const std::vector<ToolStar> &sky, const FieldOptions &f, int brightest) {
	std::vector<size_t> order(sky.size());
	for (size_t i = 0; i < order.size(); i++)
		order[i] = i;
	// Brightest first, the order the solver would take stars from an image.
	std::sort(order.begin(), order.end(), [&sky](size_t a, size_t b) { return sky[a].mag < sky[b].mag; });
	// A fixed seed keeps the 0.1-pixel centroid noise the same on every run.
	ToolRandom random = { 77 };
	std::vector<ImageStar> list;
	for (size_t i : order) {
		float x, y;
		// Stops taking stars once brightest are inside the frame.
		if ((int)list.size() < brightest && toolkit_field_position(f, sky[i].ra, sky[i].dec, &x, &y) && x >= 0 && y >= 0 && x < f.width && y < f.height)
			list.push_back({ x + 0.1f * (float)toolkit_random_gaussian(&random), y + 0.1f * (float)toolkit_random_gaussian(&random), (int64_t)i });
	}
	// The cell is a tenth of the larger side; for 1200 x 800 that is 120 pixels, giving 10 columns
	// and 800 / 120 = 6 rows. Stars beyond row 6, at y of 720 or more, are dropped.
	int cell = std::max(f.width, f.height) / 10, columns = f.width / cell, rows = f.height / cell;
	std::vector<int> first((size_t)(columns * rows), -1);
	for (size_t k = 0; k < list.size(); k++) {
		int column = (int)(list[k].x / (float)cell), row = (int)(list[k].y / (float)cell);
		// The list is in brightness order, so the first star to reach a cell is its brightest.
		if (column < columns && row < rows && first[(size_t)(row * columns + column)] < 0)
			first[(size_t)(row * columns + column)] = (int)k;
	}
	std::vector<ImageStar> kept;
	for (int k : first)
		if (k >= 0)
			kept.push_back(list[(size_t)k]);
	// The result is in cell order, row by row, not in brightness order.
	return kept;
}

}

TEST(IndexMaker, HoldsTheQuadsOfARenderedField) {
	std::vector<ToolStar> sky = test_sky(5);
	SolverCatalog catalog;
	std::string error;
	ASSERT_TRUE(toolkit_make_catalog(sky, 1.0f, IndexMakerOptions(), &catalog, &error)) << error;
	std::vector<int64_t> input = catalog_to_input(catalog, sky);
	for (auto [angle, parity] : { std::pair<double, int>(30, 1), { 120, -1 } }) {
		FieldOptions f = test_field(angle, parity);
		// 40 bright stars thinned to at least 20 give at least 4845 four-star combinations.
		std::vector<ImageStar> stars = field_stars(sky, f, 40);
		ASSERT_GE(stars.size(), 20u);
		std::vector<SolverStar> image(stars.size());
		for (size_t k = 0; k < stars.size(); k++) {
			image[k] = SolverStar();
			image[k].x = stars[k].x;
			image[k].y = stars[k].y;
		}
		int matched = 0, false_hits = 0;
		std::set<int64_t> matched_stars;
		// Pixels per radian: the field scale of 5.4 arcsec per pixel converted to radians and
		// inverted. An image quad's pixel size divided by its catalogue size in radians should
		// equal this.
		const double expected_ratio = 1 / (f.scale / 3600 * DEG);
		size_t n = image.size();
		for (size_t a = 0; a < n; a++)
			for (size_t b = a + 1; b < n; b++)
				for (size_t c = b + 1; c < n; c++)
					for (size_t d = c + 1; d < n; d++) {
						SolverStar *four[4] = { &image[a], &image[b], &image[c], &image[d] };
						SolverQuad quad;
						indigo_solver_make_quad_codes(1, four, &quad);
						// Pointer offsets into image give each chosen star's index in stars, and
						// from there the input star, in the quad's a, b, c, d order.
						int64_t want[4] = { stars[(size_t)(quad.a - image.data())].input, stars[(size_t)(quad.b - image.data())].input,
							stars[(size_t)(quad.c - image.data())].input, stars[(size_t)(quad.d - image.data())].input };
						uint16_t x1;
						int16_t y1, x2, y2;
						indigo_solver_unpack_code(quad.code, &x1, &y1, &x2, &y2);
						// The nine buckets around the code, then x2 and y2 within one.
						for (int X = x1 - 1; X <= x1 + 1; X++)
							for (int Y = y1 - 1; Y <= y1 + 1; Y++) {
								// Neighbour keys outside the 0..1000 range of x1 and y1 do not
								// exist and are skipped, which covers a negative y1 too.
								if (X < 0 || Y < 0 || X > 1000 || Y > 1000)
									continue;
								// The same key formula as indigo_solver_code_key, 1001 values of
								// y1 for each x1.
								uint32_t key = (uint32_t)(X * 1001 + Y);
								for (uint32_t j = catalog.buckets[key]; j < catalog.buckets[key + 1]; j++) {
									int16_t cx2, cy2;
									indigo_solver_unpack_code(catalog.quad_codes[j], nullptr, nullptr, &cx2, &cy2);
									// A bucket fixes only x1 and y1, so x2 and y2 are checked
									// here, also within one step.
									if (abs(cx2 - x2) > 1 || abs(cy2 - y2) > 1)
										continue;
									bool same = true;
									for (int i = 0; i < 4; i++)
										same &= input[catalog.quad_stars[4 * j + (uint32_t)i]] == want[i];
									// A code close enough but built from other stars counts as a
									// false hit; it is reported, not failed.
									if (!same) {
										false_hits++;
										continue;
									}
									matched++;
									matched_stars.insert(want, want + 4);
									// A match must have the image's pixel size equal to the
									// catalogue size times pixels per radian, within 1%.
									EXPECT_NEAR(quad.size / catalog.quad_sizes[j] / expected_ratio, 1, 0.01);
								}
							}
					}
		// At least 10 matched quads, spread over at least 6 distinct stars, so a single repeated
		// quad cannot pass.
		EXPECT_GE(matched, 10) << angle << " " << parity;
		EXPECT_GE(matched_stars.size(), 6u) << angle << " " << parity;
		printf("field %g/%d: %zu stars, %d quads found in the index over %zu stars, %d other code hits\n", angle, parity, n, matched, matched_stars.size(), false_hits);
	}
	indigo_solver_free_catalog(&catalog);
}

TEST(IndexTools, CommandLinesMakeStandardFilesAndFields) {
	ScratchDir dir;
	std::string sky = dir.file("sky.txt"), field = dir.file("field.fits");
	int status;
	// Builds a 5000-star patch of radius 6 around RA 80, Dec -30, with magnitudes 3 to 12 and seed
	// 9.
	std::string out = run_command(tool_path("zel_synthetic_sky") + " -n 5000 -S 9 -m 3,12 -c 80,-30,6 '" + sky + "' 2>&1", &status);
	ASSERT_EQ(status, 0) << out;
	// With no -s given, the index maker must write every standard index, print a progress line per
	// scale, and name each file it writes.
	out = run_command(tool_path("zel_index_maker") + " -o '" + dir.path + "' '" + sky + "' 2>&1", &status);
	ASSERT_EQ(status, 0) << out;
	for (const SolverStandardIndex &index : indigo_solver_standard_indexes) {
		char path[INDIGO_SOLVER_PATH_SIZE], progress[64];
		ASSERT_TRUE(indigo_solver_index_file_name(path, sizeof(path), dir.path.c_str(), index.scale));
		EXPECT_NE(out.find(std::string(path) + ": "), std::string::npos) << out;
		// Scales print through %g, so 1 prints as 1 and not 1.0.
		snprintf(progress, sizeof(progress), "\n%g°: ", index.scale);
		EXPECT_NE(out.find(progress), std::string::npos) << out;
		SolverCatalog catalog;
		ASSERT_TRUE(indigo_solver_load_index(path, &catalog)) << path;
		EXPECT_EQ(catalog.scale, index.scale);
		indigo_solver_free_catalog(&catalog);
	}
	// The summary reports how many of the 5000 input stars each index kept.
	EXPECT_NE(out.find(" of 5000 stars kept, "), std::string::npos) << out;
	// One thread or several, the same file.
	std::string one = dir.file("one"), three = dir.file("three");
	mkdir(one.c_str(), 0755);
	mkdir(three.c_str(), 0755);
	// -j and --threads set the same option; the 2-degree files from one thread and from three must
	// be byte-identical.
	out = run_command(tool_path("zel_index_maker") + " -j 1 -s 2 -o '" + one + "' '" + sky + "' 2>&1", &status);
	ASSERT_EQ(status, 0) << out;
	out = run_command(tool_path("zel_index_maker") + " --threads 3 -s 2 -o '" + three + "' '" + sky + "' 2>&1", &status);
	ASSERT_EQ(status, 0) << out;
	std::vector<uint8_t> made = read_file(one + "/index-02deg-tyc2.isix");
	EXPECT_GT(made.size(), 4008008u);
	EXPECT_TRUE(made == read_file(three + "/index-02deg-tyc2.isix"));
	// A missing folder is made, with the folders above it.
	std::string fresh = dir.file("solver/cache/indexes");
	// An output path three folders deep that does not exist yet must be created.
	out = run_command(tool_path("zel_index_maker") + " -s 1 -o '" + fresh + "' '" + sky + "' 2>&1", &status);
	ASSERT_EQ(status, 0) << out;
	EXPECT_GT(read_file(fresh + "/index-01deg-tyc2.isix").size(), 4000000u);
	mkdir(dir.file("blocked").c_str(), 0755);
	// A folder with the index file's name makes the later write fail with "Is a directory".
	mkdir(dir.file("blocked/index-01deg-tyc2.isix").c_str(), 0755);
	out = run_command(tool_path("zel_render_field") + " -c 80,-30 -r 45 -s 10 -z 320,240 -H 3 '" + sky + "' '" + field + "' 2>&1", &status);
	ASSERT_EQ(status, 0) << out;
	// One 2880-byte header block plus 320 * 240 * 2 = 153600 data bytes padded up to 54 blocks of
	// 2880, so 158400 bytes in all.
	EXPECT_EQ(read_file(field).size(), 2880u + (320 * 240 * 2 + 2879) / 2880 * 2880);
	// Exit status 2 marks a bad argument and 1 a failure while running. Using the sky file as a
	// parent folder gives "Not a directory".
	struct {
		std::string command;
		int status;
		std::string message;
	} failures[] = {
		{ tool_path("zel_index_maker") + " '" + dir.file("missing.txt") + "'", 1, "cannot open" },
		{ tool_path("zel_index_maker") + " -s zero '" + sky + "'", 2, "bad scale 'zero'" },
		{ tool_path("zel_index_maker") + " -j 0 '" + sky + "'", 2, "bad thread count '0'" },
		{ tool_path("zel_index_maker") + " -q 4.5 '" + sky + "'", 2, "bad quad star count '4.5'" },
		{ tool_path("zel_index_maker") + " -v 9 '" + sky + "'", 2, "bad variant count '9'" },
		{ tool_path("zel_index_maker") + " -o '" + sky + "/folder' -s 1 '" + sky + "'", 1, "cannot create the folder " + sky + "/folder: Not a directory" },
		{ tool_path("zel_index_maker") + " -o '" + dir.file("blocked") + "' -s 1 '" + sky + "'", 1, "cannot write " + dir.file("blocked/index-01deg-tyc2.isix") + ": Is a directory" },
		{ tool_path("zel_render_field") + " -z 0,10 '" + sky + "' '" + field + "'", 1, "width and height" },
		{ tool_path("zel_synthetic_sky") + " -c 1,2 '" + sky + "'", 2, "bad argument" },
	};
	// stderr is merged into the output so that the message checks can see it.
	for (auto &f : failures) {
		out = run_command(f.command + " 2>&1", &status);
		EXPECT_EQ(status, f.status) << f.command;
		EXPECT_NE(out.find(f.message), std::string::npos) << out;
	}
}
