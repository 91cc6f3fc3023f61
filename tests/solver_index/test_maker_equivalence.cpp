// The index maker against the band-scan maker it replaced: the same catalogue,
// array for array, on skies that cross RA 0, reach a pole, cover the whole sky
// or tie on magnitude, with one thread or four.
#include "index_toolkit.h"
#include "reference_index_maker.h"
#include "solver_test_util.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

using namespace solver_test;

namespace {

// Builds a seeded patch with magnitudes 3 to 13. A positive mag_step floors every magnitude to a
// multiple of it to force ties: a step of 1 turns 7.8 into 7, and a step of 20 turns every
// magnitude in 3..13 into 0.
std::vector<ToolStar> sky(uint64_t seed, int count, double ra, double dec, double radius, double mag_step) {
	SyntheticSkyOptions o;
	o.seed = seed;
	o.count = count;
	o.mag_min = 3;
	o.mag_max = 13;
	o.ra = ra;
	o.dec = dec;
	o.radius = radius;
	std::vector<ToolStar> stars = toolkit_synthetic_sky(o);
	if (mag_step > 0)
		for (ToolStar &s : stars)
			s.mag = floor(s.mag / mag_step) * mag_step;
	return stars;
}

// Compares byte for byte, so the two makers must give identical bits, not merely close values.
// Empty arrays count as equal without their pointers ever reaching memcmp.
template <typename T> bool same(const T *a, const T *b, size_t n) {
	return n == 0 || memcmp(a, b, n * sizeof(T)) == 0;
}

void expect_same_catalog(const SolverCatalog &want, const SolverCatalog &got, const std::string &name) {
	EXPECT_EQ(got.scale, want.scale) << name;
	// The counts are asserted before any memcmp because every comparison length is taken from want
	// and would overrun got if the counts differed.
	ASSERT_EQ(got.star_count, want.star_count) << name;
	ASSERT_EQ(got.quad_count, want.quad_count) << name;
	EXPECT_TRUE(same(want.stars, got.stars, want.star_count)) << name << ": stars";
	// The bucket table has a fixed length whatever the quad count, so it is compared in full even
	// when there are few quads.
	EXPECT_TRUE(same(want.buckets, got.buckets, INDIGO_SOLVER_BUCKET_COUNT)) << name << ": buckets";
	EXPECT_TRUE(same(want.quad_codes, got.quad_codes, want.quad_count)) << name << ": codes";
	EXPECT_TRUE(same(want.quad_sizes, got.quad_sizes, want.quad_count)) << name << ": sizes";
	// Each quad holds four star indices, so the array has 4 * quad_count entries.
	EXPECT_TRUE(same(want.quad_stars, got.quad_stars, 4 * (size_t)want.quad_count)) << name << ": quad stars";
}

struct Case {
	const char *name;
	std::vector<ToolStar> stars;
	float scale;
	IndexMakerOptions options;
};

// The band-scan maker's catalogue, then the index maker's with one thread and four.
void expect_same_as_band_scan(const std::vector<Case> &cases) {
	for (auto &c : cases) {
		SolverCatalog want, got;
		std::string error;
		ASSERT_TRUE(reference_make_catalog(c.stars, c.scale, c.options, &want, &error)) << c.name << ": " << error;
		// Guards against a vacuous pass: a case whose reference catalogue held only a few quads
		// would prove little.
		EXPECT_GT(want.quad_count, 1000u) << c.name;
		// One thread checks the ordering alone; four threads check that splitting the work does
		// not change a single byte.
		for (int threads : { 1, 4 }) {
			IndexMakerOptions o = c.options;
			o.threads = threads;
			ASSERT_TRUE(toolkit_make_catalog(c.stars, c.scale, o, &got, &error)) << c.name << ": " << error;
			expect_same_catalog(want, got, std::string(c.name) + ", " + std::to_string(threads) + " threads");
			// got is reused for the next thread count, so it is freed here; want stays alive until
			// both counts have been compared against it.
			indigo_solver_free_catalog(&got);
		}
		indigo_solver_free_catalog(&want);
	}
}

}

TEST(IndexMaker, SameCatalogueAsTheBandScanAcrossRaZeroAndThePoles) {
	// Default-constructed options serve as the plain case; each variant changes only the fields
	// set below.
	IndexMakerOptions plain, wide, lean;
	wide.quad_stars = 10;
	lean.stars_per_cell = 2;
	lean.variants = 1;
	lean.quad_radius = 0.7;
	// RA 359 with radius 6 spans RA 0. Centres at Dec 88 and -89, with radii 9 and 12, reach over
	// the poles, where bands of RA shrink to a point.
	expect_same_as_band_scan({
		{ "patch across RA 0", sky(41, 20000, 359, 10, 6, 0), 1, plain },
		{ "patch across RA 0, lean", sky(41, 20000, 359, 10, 6, 0), 0.5f, lean },
		{ "north pole cap", sky(42, 15000, 0, 88, 9, 0), 2, plain },
		{ "south pole cap, wide", sky(43, 15000, 120, -89, 12, 0), 5, wide },
	});
}

TEST(IndexMaker, SameCatalogueAsTheBandScanOverTheWholeSkyAndOnTies) {
	IndexMakerOptions plain, wide, widest;
	wide.quad_stars = 10;
	widest.quad_stars = 16;
	widest.stars_per_cell = 100;
	widest.variants = 1;
	// Stars on top of each other, in and out of input order.
	std::vector<ToolStar> twins = sky(45, 20000, 200, -30, 5, 1);
	// Appends exact copies of stars 0, 7, ..., 2093 at the end. Each twin then shares position and
	// magnitude with a star much earlier in the input.
	for (int i = 0; i < 300; i++)
		twins.push_back(twins[(size_t)i * 7]);
	expect_same_as_band_scan({
		{ "whole sky", sky(44, 15000, 0, 0, 180, 0), 10, plain },
		{ "whole sky, wide", sky(44, 8000, 0, 0, 180, 0), 20, wide },
		{ "magnitudes in whole steps, twin stars", twins, 1, plain },
		{ "one magnitude for all", sky(46, 5000, 80, 60, 4, 20), 1, wide },
		{ "16 stars around a centre", sky(48, 3000, 30, 30, 2, 0), 1, widest },
	});
}

TEST(IndexMaker, RefusesBadOptionsAndMakesEmptyCatalogues) {
	std::vector<ToolStar> stars = sky(47, 2000, 10, 10, 3, 0);
	struct Case {
		const char *name;
		float scale;
		void (*change)(IndexMakerOptions *);
		bool ok;
	} cases[] = {
		{ "zero scale", 0, [](IndexMakerOptions *) {}, false },
		{ "infinite scale", INFINITY, [](IndexMakerOptions *) {}, false },
		{ "three quad stars", 1, [](IndexMakerOptions *o) { o->quad_stars = 3; }, false },
		{ "65 quad stars", 1, [](IndexMakerOptions *o) { o->quad_stars = 65; }, false },
		{ "nine variants", 1, [](IndexMakerOptions *o) { o->variants = 9; }, false },
		{ "negative threads", 1, [](IndexMakerOptions *o) { o->threads = -1; }, false },
		{ "no radius", 1, [](IndexMakerOptions *o) { o->quad_radius = 0; }, false },
		{ "no thinning cell", 1, [](IndexMakerOptions *o) { o->star_cell = 0; }, false },
	};
	// Each case moves the scale, or one default option, out of range. Every case must be refused
	// with the same message and leave no owned code array.
	for (auto &c : cases) {
		IndexMakerOptions o;
		c.change(&o);
		SolverCatalog catalog;
		std::string error;
		EXPECT_FALSE(toolkit_make_catalog(stars, c.scale, o, &catalog, &error)) << c.name;
		EXPECT_NE(error.find("invalid scale or options"), std::string::npos) << c.name;
		// A null owned_codes shows that the refused call left nothing allocated in the catalogue.
		EXPECT_EQ(catalog.owned_codes, nullptr) << c.name;
	}
	// Too few stars for a quad: an empty catalogue, its buckets all zero.
	for (size_t count : { (size_t)0, (size_t)3 }) {
		SolverCatalog none;
		std::string error;
		// Both zero and three stars fall short of the four a quad needs, yet the call must still
		// succeed.
		ASSERT_TRUE(toolkit_make_catalog(std::vector<ToolStar>(stars.begin(), stars.begin() + (ptrdiff_t)count), 1, IndexMakerOptions(), &none, &error)) << error;
		EXPECT_EQ(none.star_count, 0u);
		EXPECT_EQ(none.quad_count, 0u);
		ASSERT_NE(none.buckets, nullptr);
		// The last bucket entry is the end offset of the final bucket, so zero there means there
		// are no quads at all.
		EXPECT_EQ(none.buckets[INDIGO_SOLVER_BUCKET_COUNT - 1], 0u);
		indigo_solver_free_catalog(&none);
	}
}
