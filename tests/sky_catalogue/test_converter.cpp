// The converter of tools/catalog/ on small inputs in the Debian packages' formats:
// designations, Messier names, types, name cleaning, HIP matching and proper names.
#include "indigocat_internal.h"
#include "zel_test_support.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string &path) {
	std::string text;
	FILE *file = fopen(path.c_str(), "rb");
	if (!file)
		return text;
	char buffer[4096];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
		text.append(buffer, n);
	fclose(file);
	return text;
}

class Converter : public ::testing::Test {
protected:
	// Per test, so that a failing converter fails the test rather than skipping it.
	void SetUp() override {
		// mkdtemp needs a writable array whose name ends in XXXXXX; it replaces the Xs in place,
		// so dir then holds the real folder name that the rest of the fixture uses.
		char dir[] = "/tmp/zel_catalog_XXXXXX";
		ASSERT_NE(mkdtemp(dir), nullptr);
		folder = dir;
		const std::string source = zel_test::source_dir();
		const std::string in = folder + "/in";
		// The fixture script writes small Debian-format inputs into in/, and && runs the converter
		// only if that succeeded. The converter's stdout is discarded, so only the exit status
		// shows a failure, and the assertion prints the whole command when it does.
		std::string command = "/usr/bin/python3 " + source + "/tests/sky_catalogue/make_converter_fixtures.py " + in +
			" && /usr/bin/python3 " + source + "/tools/catalog/make_catalog.py --ngc " + in + "/OpenNGC.kscat --bsc " + in +
			"/BSC --kstars-stars " + in + "/namedstars.dat " + in + "/unnamedstars.dat --cross-id " + in + "/cross-id.dat --proper-motions " + in + "/hip_pm.dat --names " + in +
			"/star_names.fab --out " + folder + " > /dev/null";
		ASSERT_EQ(system(command.c_str()), 0) << command;
		// If the converter wrote no file, read_file returns an empty string, which parses as an
		// empty table; the failure then shows up as a row-count mismatch rather than a parse
		// failure.
		std::string text = read_file(folder + "/dso.tsv");
		ASSERT_TRUE(indigocat_parse_dso_table(text.data(), text.size(), &dso));
		text = read_file(folder + "/stars.tsv");
		ASSERT_TRUE(indigocat_parse_star_table(text.data(), text.size(), &stars));
	}

	void TearDown() override {
		indigocat_free_dso_table(&dso);
		indigocat_free_star_table(&stars);
		// Removes the temporary folder together with its in/ fixtures, whether or not the test
		// passed.
		system(("rm -rf " + folder).c_str());
	}

	// Linear search by exact id; returns nullptr when no row matches, which the tests assert
	// against before dereferencing.
	const indigo_dso_entry *find_dso(const char *id) {
		for (size_t i = 0; i < dso.count; i++)
			if (!strcmp(dso.rows[i].id, id))
				return &dso.rows[i];
		return nullptr;
	}

	// Returns the first row with this Hipparcos number, or nullptr if there is none.
	const indigo_star_entry *find_star(int hip) {
		for (size_t i = 0; i < stars.count; i++)
			if (stars.rows[i].hip == hip)
				return &stars.rows[i];
		return nullptr;
	}

	std::string folder;
	indigocat_dso_table dso = {};
	indigocat_star_table stars = {};
};

} // namespace

TEST_F(Converter, DeepSkyRows) {
	struct {
		const char *id, *names;
		int type;
		double ra, dec, mag, major, minor, angle;
	} cases[] = {
		{"NGC1976", "M42, Great Orion Nebula, Orion Nebula", 3, 5.587911, -5.38967, 4.0, 90, 60, 0},
		{"NGC224", "M31, Andromeda Galaxy", 0, 0.712319, 41.26906, 4.36, 177.83, 69.66, 35},
		{"NGC104", "47 Tuc Cluster", 2, 0.401489, -72.08144, 5.78, 31.8, 0, 0}, // south
		{"IC2", "", 0, 0.183578, -12.82286, 15.46, 0.98, 0.32, 142},           // PGC number dropped
		{"IC4347", "", 11, 13.962186, -39.97842, 0, 0, 0, 0},                  // nothing known
		{"IC80 NED01", "Tab Name", 0, 1.333333, 10, 14, 1, 0.5, 350},
		{"M45", "Pleiades", 1, 3.79, 24.11667, 1.6, 110, 0, 0},
		{"NGC9999", "", 11, 0, 0, 0, 0, 0, 0},                                 // RA wraps to 0
	};
	// Every row the converter wrote must parse, and the count must be exactly the eight cases, so
	// the converter can emit no extra rows.
	EXPECT_EQ(dso.rejected, 0u);
	ASSERT_EQ(dso.count, sizeof(cases) / sizeof(cases[0]));
	for (auto &c : cases) {
		const indigo_dso_entry *row = find_dso(c.id);
		ASSERT_NE(row, nullptr) << c.id;
		EXPECT_STREQ(row->names, c.names) << c.id;
		EXPECT_EQ(row->type, c.type) << c.id;
		// RA is in hours and is checked more tightly than the degree-valued fields.
		EXPECT_NEAR(row->ra, c.ra, 1e-6) << c.id;
		EXPECT_NEAR(row->dec, c.dec, 1e-5) << c.id;
		EXPECT_NEAR(row->mag, c.mag, 1e-5) << c.id;
		EXPECT_NEAR(row->major, c.major, 1e-4) << c.id;
		EXPECT_NEAR(row->minor, c.minor, 1e-4) << c.id;
		EXPECT_NEAR(row->angle, c.angle, 1e-4) << c.id;
	}
	// NGC before IC, by number; the Messier-only rows last.
	EXPECT_STREQ(dso.rows[0].id, "NGC104");
	// NGC104 comes first and M45 last: catalogue prefix ranks before number, and rows with only a
	// Messier id follow every NGC and IC row.
	EXPECT_STREQ(dso.rows[dso.count - 1].id, "M45");
}

TEST_F(Converter, StarRows) {
	struct {
		int hip;
		const char *name;
		double ra, dec, mag, pmra, pmdec;
	} cases[] = {
		{32349, "Sirius", 6.752477, -16.71612, -1.44, -546.01, -1223.07},     // KStars, carried to J2000
		{1000, nullptr, 1.0, 10.0, 7.5, 0, 0},                                // KStars only, brighter of two
		{71683, "Rigil Kentaurus", 14.66, -60.8353, -0.01, -3678.19, 481.84}, // brighter of two HR
		{11767, "Polaris", 2.5302, 89.2642, 2.02, 44.48, -11.85},
		{25, nullptr, 0.0053, -44.2906, 6.29, 0, 0},                          // by HD, no name
	};
	EXPECT_EQ(stars.rejected, 0u);
	// Exactly the five cases, so any fixture star that has no HIP match must be absent.
	ASSERT_EQ(stars.count, sizeof(cases) / sizeof(cases[0])); // stars without HIP are left out
	for (auto &c : cases) {
		const indigo_star_entry *star = find_star(c.hip);
		ASSERT_NE(star, nullptr) << c.hip;
		// A star without a proper name has a null name, not an empty string, so the two cases need
		// different checks.
		if (c.name)
			EXPECT_STREQ(star->name, c.name);
		else
			EXPECT_EQ(star->name, nullptr);
		EXPECT_NEAR(star->ra, c.ra, 1e-6) << c.hip;
		EXPECT_NEAR(star->dec, c.dec, 1e-5) << c.hip;
		EXPECT_NEAR(star->mag, c.mag, 1e-5) << c.hip;
		EXPECT_NEAR(star->pmra, c.pmra, 1e-6) << c.hip;
		EXPECT_NEAR(star->pmdec, c.pmdec, 1e-6) << c.hip;
	}
	// Strictly increasing HIP means the rows are sorted and no HIP number appears twice. Where two
	// inputs share a HIP, only the brighter one survives.
	for (size_t i = 1; i < stars.count; i++)
		EXPECT_LT(stars.rows[i - 1].hip, stars.rows[i].hip);
}
