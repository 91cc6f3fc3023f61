// The compiled-in tables: known objects, the end rows, stable pointers and the
// one-time JNow fill under concurrent first use.
#include "indigocat.h"
#include "indigocat_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <math.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Scans the table up to its end row, whose id is null, and returns nullptr when no row matches.
const indigo_dso_entry *find_dso(const char *id) {
	for (const indigo_dso_entry *row = indigocat_get_dso_data(); row->id; row++)
		if (!strcmp(row->id, id))
			return row;
	return nullptr;
}

// Same scan for stars, ending at the row whose hip is 0.
const indigo_star_entry *find_star(int hip) {
	for (const indigo_star_entry *row = indigocat_get_star_data(); row->hip; row++)
		if (row->hip == hip)
			return row;
	return nullptr;
}

// names is a list separated by a comma and a space. Framing it as ", " + names + "," lets only
// whole names match: in "M42, Orion Nebula", M42 and Orion Nebula are found but M4 is not.
bool has_name(const char *names, const char *name) {
	std::string list = std::string(", ") + names + ",";
	return list.find(std::string(", ") + name + ",") != std::string::npos;
}

// Angular distance in arcseconds by the spherical law of cosines, with RA in hours turned into
// degrees by × 15. fmin clamps c, which rounding can push just above 1, so acos never gets an
// argument past 1 and identical positions give 0.
double separation_arcsec(double ra1, double dec1, double ra2, double dec2) {
	const double r = M_PI / 180.0;
	double c = sin(dec1 * r) * sin(dec2 * r) + cos(dec1 * r) * cos(dec2 * r) * cos((ra1 - ra2) * 15 * r);
	return acos(fmin(1.0, c)) / r * 3600;
}

} // namespace

// RA in hours and Dec in degrees must match within 1e-3. The same NGC row is looked up by two of
// its names.
TEST(SkyCatalogue, DeepSkyObjectsComeOutRight) {
	struct {
		const char *id, *name;
		int type;
		double ra, dec;
	} cases[] = {
		{"NGC1976", "M42", 3, 5.5879, -5.3897},          // M 42, Messier among the names
		{"NGC1976", "Orion Nebula", 3, 5.5879, -5.3897},
		{"NGC224", "M31", 0, 0.7123, 41.2691},
		{"NGC104", "47 Tuc Cluster", 2, 0.4015, -72.0814}, // far south
		{"IC434", "Flame Nebula", 3, 5.6836, -2.4538},
		{"M45", "Pleiades", 1, 3.79, 24.1167},
	};
	for (auto &c : cases) {
		const indigo_dso_entry *row = find_dso(c.id);
		ASSERT_NE(row, nullptr) << c.id;
		EXPECT_TRUE(has_name(row->names, c.name)) << c.id << ": " << row->names;
		EXPECT_EQ(row->type, c.type) << c.id;
		EXPECT_NEAR(row->ra, c.ra, 1e-3) << c.id;
		EXPECT_NEAR(row->dec, c.dec, 1e-3) << c.id;
	}
	const indigo_dso_entry *m42 = find_dso("NGC1976");
	EXPECT_FLOAT_EQ(m42->mag, 4.0f);
	EXPECT_FLOAT_EQ(m42->major, 90.0f);
	EXPECT_FLOAT_EQ(m42->minor, 60.0f);
	EXPECT_STREQ(indigocat_dso_type_description[m42->type], "Nebula");
	const indigo_dso_entry *ic2 = find_dso("IC2"); // a galaxy without names
	ASSERT_NE(ic2, nullptr);
	EXPECT_STREQ(ic2->names, "");
	EXPECT_EQ(ic2->type, 0);
	EXPECT_NEAR(ic2->angle, 142.0f, 1e-4);
}

// Every DSO row must have a type inside the description table, a names string, an RA from 0 to 24
// and a Dec within ±90; the filled RA must stay below 24. Star names are either null or non-empty.
// Both tables must reach their minimum size, and every type must have a non-empty description.
TEST(SkyCatalogue, EveryRowIsUsable) {
	size_t dso_count = 0, named = 0;
	for (const indigo_dso_entry *row = indigocat_get_dso_data(); row->id; row++, dso_count++) {
		ASSERT_TRUE(row->type >= 0 && row->type < INDIGOCAT_DSO_TYPE_COUNT) << row->id;
		ASSERT_NE(row->names, nullptr) << row->id;
		ASSERT_TRUE(row->ra >= 0 && row->ra <= 24 && fabs(row->dec) <= 90) << row->id;
		ASSERT_TRUE(row->ra_now >= 0 && row->ra_now < 24 && fabs(row->dec_now) <= 90) << row->id;
		named += row->names[0] != 0;
	}
	EXPECT_GT(dso_count, 13000u);
	EXPECT_GT(named, 100u);
	size_t star_count = 0;
	for (const indigo_star_entry *row = indigocat_get_star_data(); row->hip; row++, star_count++) {
		ASSERT_TRUE(row->hip > 0 && row->hip < 130000);
		ASSERT_TRUE(row->name == nullptr || row->name[0]) << row->hip;
		ASSERT_TRUE(row->ra_now >= 0 && row->ra_now < 24 && fabs(row->dec_now) <= 90) << row->hip;
	}
	EXPECT_GT(star_count, 38000u);
	for (int i = 0; i < INDIGOCAT_DSO_TYPE_COUNT; i++)
		EXPECT_TRUE(indigocat_dso_type_description[i] && indigocat_dso_type_description[i][0]) << i;
}

// A star without a proper name has a null name, not an empty one.
TEST(SkyCatalogue, StarsComeOutRight) {
	struct {
		int hip;
		const char *name;
		double ra, dec, mag;
	} cases[] = {
		{32349, "Sirius", 6.752477, -16.71612, -1.44},
		{71683, "Rigil Kentaurus", 14.66, -60.8353, -0.01}, // southern
		{11767, "Polaris", 2.530318, 89.26411, 2.00},
		{25, nullptr, 0.005316, -44.29078, 6.41},           // no proper name
		{11, nullptr, 0.002492, 46.94, 7.35},               // fainter than the BSC goes
	};
	for (auto &c : cases) {
		const indigo_star_entry *star = find_star(c.hip);
		ASSERT_NE(star, nullptr) << c.hip;
		if (c.name)
			EXPECT_STREQ(star->name, c.name) << c.hip;
		else
			EXPECT_EQ(star->name, nullptr) << c.hip;
		EXPECT_NEAR(star->ra, c.ra, 1e-6) << c.hip;
		EXPECT_NEAR(star->dec, c.dec, 1e-5) << c.hip;
		EXPECT_NEAR(star->mag, c.mag, 1e-3) << c.hip;
	}
	const indigo_star_entry *sirius = find_star(32349);
	EXPECT_NEAR(sirius->pmra, -546.01, 1e-6);
	EXPECT_NEAR(sirius->pmdec, -1223.07, 1e-6);
}

// Repeated calls must return the same tables and the same row for Sirius, and the load count must
// stay at one.
TEST(SkyCatalogue, PointersStayTheSame) {
	indigo_star_entry *stars = indigocat_get_star_data();
	indigo_dso_entry *dso = indigocat_get_dso_data();
	const char *id = dso[0].id;
	const indigo_star_entry *sirius = find_star(32349);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(indigocat_get_star_data(), stars);
		EXPECT_EQ(indigocat_get_dso_data(), dso);
	}
	EXPECT_EQ(dso[0].id, id);
	EXPECT_EQ(find_star(32349), sirius);
	EXPECT_EQ(indigocat_load_count(), 1);
}

// Many threads make the first call together: one load, one fill, every thread sees the
// same tables already filled.
TEST(SkyCatalogue, FirstUseFromManyThreadsFillsOnce) {
	// Every thread counts itself ready and then spins until go, so all first calls start together.
	// Odd threads ask for the DSO table first and even threads for the star table first, so both
	// entry points race. The filled coordinates of row 100 are read at once, and a thread that got
	// the tables before the fill ended would see different values.
	const int threads = 12;
	std::atomic<int> ready{0};
	std::atomic<bool> go{false};
	std::vector<indigo_star_entry *> stars(threads);
	std::vector<indigo_dso_entry *> dso(threads);
	std::vector<double> seen_ra(threads), seen_dec(threads);
	std::vector<std::thread> pool;
	for (int t = 0; t < threads; t++) {
		pool.emplace_back([&, t]() {
			ready++;
			while (!go.load())
				std::this_thread::yield();
			if (t % 2) {
				dso[t] = indigocat_get_dso_data();
				stars[t] = indigocat_get_star_data();
			} else {
				stars[t] = indigocat_get_star_data();
				dso[t] = indigocat_get_dso_data();
			}
			seen_ra[t] = stars[t][100].ra_now;
			seen_dec[t] = dso[t][100].dec_now;
		});
	}
	while (ready.load() < threads)
		std::this_thread::yield();
	go = true;
	for (auto &thread : pool)
		thread.join();
	EXPECT_EQ(indigocat_load_count(), 1);
	for (int t = 1; t < threads; t++) {
		EXPECT_EQ(stars[t], stars[0]);
		EXPECT_EQ(dso[t], dso[0]);
		EXPECT_EQ(seen_ra[t], seen_ra[0]);
		EXPECT_EQ(seen_dec[t], seen_dec[0]);
	}
	// The fill is JNow with proper motion for today, for every row.
	const double jd = indigocat_jd_now();
	for (const indigo_star_entry *row = stars[0]; row->hip; row++) {
		double ra = row->ra, dec = row->dec;
		indigocat_j2k_to_epoch_pm(jd, &ra, &dec, row->pmra, row->pmdec);
		ASSERT_LT(separation_arcsec(ra, dec, row->ra_now, row->dec_now), 0.01) << row->hip;
	}
	for (const indigo_dso_entry *row = dso[0]; row->id; row++) {
		double ra = row->ra, dec = row->dec;
		indigocat_j2k_to_epoch_pm(jd, &ra, &dec, 0, 0);
		ASSERT_LT(separation_arcsec(ra, dec, row->ra_now, row->dec_now), 0.01) << row->id;
	}
}
