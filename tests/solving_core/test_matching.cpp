// Quads, the search cone, the index order, quad and star matching and the
// fitted solution, on hand-made catalogues and star lists.
#include "indigo_solver.h"
#include "solver_test_util.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <vector>

using namespace solver_test;

namespace {

const double DEG = M_PI / 180;

// A zeroed star with only the pixel position and brightness key set; a smaller key counts as
// brighter in these tests.
SolverStar star_at(float x, float y, float key = 1) {
	SolverStar s = {};
	s.x = x;
	s.y = y;
	s.brightness_key = key;
	return s;
}

// A catalogue built from stars and quads given by code and four star numbers.
struct Catalog {
	std::vector<SolverStar> stars;
	SolverCatalog catalog = {};
	Catalog(int star_count, const std::vector<std::pair<uint64_t, std::array<int, 4>>> &quads, float size = 0.01f) {
		for (int i = 0; i < star_count; i++) {
			SolverStar s = {};
			s.ra = (float)(i * 0.001);
			s.dec = 0.1f;
			stars.push_back(s);
		}
		std::vector<SolverQuad> q(quads.size());
		for (size_t j = 0; j < quads.size(); j++) {
			q[j] = SolverQuad();
			q[j].code = quads[j].first;
			q[j].size = size;
			q[j].a = &stars[(size_t)quads[j].second[0]];
			q[j].b = &stars[(size_t)quads[j].second[1]];
			q[j].c = &stars[(size_t)quads[j].second[2]];
			q[j].d = &stars[(size_t)quads[j].second[3]];
		}
		EXPECT_TRUE(indigo_solver_catalog_build(stars.data(), (uint32_t)stars.size(), q.data(), (uint32_t)q.size(), 1, &catalog));
	}
	~Catalog() { indigo_solver_free_catalog(&catalog); }
};

// Image quads carrying the given codes and sizes over four image stars each.
struct ImageQuads {
	std::vector<SolverStar> stars;
	std::vector<SolverQuad> quads;
	// stars is sized before any pointer is taken, so the pointers stay valid. Quad j uses stars 4j
	// to 4j + 3, so no two quads share a star unless a test reassigns a pointer.
	ImageQuads(const std::vector<std::pair<uint64_t, float>> &codes) : stars(codes.size() * 4) {
		for (size_t j = 0; j < codes.size(); j++) {
			SolverQuad q = {};
			q.code = codes[j].first;
			q.size = codes[j].second;
			q.a = &stars[4 * j];
			q.b = &stars[4 * j + 1];
			q.c = &stars[4 * j + 2];
			q.d = &stars[4 * j + 3];
			quads.push_back(q);
		}
	}
};

// Deadline 0, no abort flag, not stopped and no message. Tests that pass these get full results,
// while LimitsStopBothMatchers fills the same four fields with a real deadline or flag.
SolveLimits no_limits() {
	return { 0, nullptr, false, nullptr };
}

int match(const ImageQuads &image, const SolverCatalog &catalog, std::vector<QuadMatch> *matches) {
	// Leaves room for 1000 matches, then trims to the number the matcher returns.
	matches->resize(1000);
	SolveLimits limits = no_limits();
	int n = indigo_solver_match_quads(image.quads.data(), (int)image.quads.size(), &catalog, matches->data(), 1000, &limits);
	matches->resize((size_t)n);
	return n;
}

}

// For each move, 200 random quads in a 1000 pixel square are rotated, scaled, mirrored, translated
// and relabelled. One code is made for the original and up to eight variants for the moved stars,
// and some variant must lie within 1 in each of x1, y1, x2 and y2.
TEST(QuadCode, InvariantUnderTheMovesOfAnImage) {
	uint64_t state = 99;
	auto uniform = [&state]() {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		// One step of a 64-bit linear congruential generator. The top 53 bits divided by 2^53 give
		// a double in [0, 1), so every run draws the same stars.
		return (double)(state >> 11) / 9007199254740992.0;
	};
	struct Move {
		const char *name;
		double angle, scale, dx, dy;
		bool mirror;
		int order[4];
	} moves[] = {
		{ "rotation 90", 90, 1, 0, 0, false, { 0, 1, 2, 3 } },
		{ "rotation 180", 180, 1, 0, 0, false, { 0, 1, 2, 3 } },
		{ "rotation 270", 270, 1, 0, 0, false, { 0, 1, 2, 3 } },
		{ "rotation 33.3", 33.3, 1, 0, 0, false, { 0, 1, 2, 3 } },
		{ "scale 1/16", 0, 1.0 / 16, 0, 0, false, { 0, 1, 2, 3 } },
		{ "scale 40", 0, 40, 0, 0, false, { 0, 1, 2, 3 } },
		{ "translation", 0, 1, 5123.25, -812.5, false, { 0, 1, 2, 3 } },
		{ "mirror", 0, 1, 0, 0, true, { 0, 1, 2, 3 } },
		{ "mirror and rotation 135", 135, 1, 0, 0, true, { 0, 1, 2, 3 } },
		{ "relabelling", 0, 1, 0, 0, false, { 3, 1, 0, 2 } },
		{ "everything", 251, 3.5, -77, 300, true, { 2, 3, 1, 0 } },
	};
	for (auto &m : moves) {
		int exact = 0;
		const int trials = 200;
		for (int t = 0; t < trials; t++) {
			SolverStar s[4], moved[4];
			for (auto &star : s)
				star = star_at((float)(uniform() * 1000), (float)(uniform() * 1000));
			double c = cos(m.angle * DEG), sn = sin(m.angle * DEG);
			for (int i = 0; i < 4; i++) {
				const SolverStar &o = s[m.order[i]];
				// The mirror flips x before the rotation, and order picks which original star
				// becomes moved star i.
				double x = m.mirror ? -o.x : o.x, y = o.y;
				moved[i] = star_at((float)(m.scale * (c * x - sn * y) + m.dx), (float)(m.scale * (sn * x + c * y) + m.dy));
			}
			SolverStar *a[4] = { &s[0], &s[1], &s[2], &s[3] }, *b[4] = { &moved[0], &moved[1], &moved[2], &moved[3] };
			SolverQuad qa, qb[8];
			indigo_solver_make_quad_codes(1, a, &qa);
			int variants = indigo_solver_make_quad_codes(8, b, qb);
			Fields fa = unpack(qa.code);
			bool near = false;
			for (int v = 0; v < variants; v++) {
				Fields fb = unpack(qb[v].code);
				near |= abs(fa.x1 - fb.x1) <= 1 && abs(fa.y1 - fb.y1) <= 1 && abs(fa.x2 - fb.x2) <= 1 && abs(fa.y2 - fb.y2) <= 1;
			}
			// The matcher's tolerance of 1 with the stored variants finds every one.
			EXPECT_TRUE(near) << m.name << " trial " << t;
			// Counts how often the first variant reproduces the code exactly; at least 180 of the
			// 200 trials must.
			exact += qb[0].code == qa.code;
		}
		EXPECT_GE(exact, trials * 9 / 10) << m.name;
	}
}

// Without a scale hint (0) the scales come largest first. With 1.5 arcsec per pixel given in
// degrees, the 3000 × 2000 field spans 1.25 × 0.83 degrees. The order then starts at 1, goes to
// 0.5, 2 and 0.2, and ends with 5, 10 and 20.
TEST(IndexOrder, LargestFirstWithoutHintClosestFirstWithOne) {
	ScratchDir dir;
	const float scales[7] = { 0.2f, 0.5f, 1, 2, 5, 10, 20 };
	float order[7];
	ASSERT_EQ(indigo_solver_order_scales(dir.path.c_str(), scales, 7, 3000, 2000, 0, order), 7);
	const float largest_first[7] = { 20, 10, 5, 2, 1, 0.5f, 0.2f };
	for (int i = 0; i < 7; i++)
		EXPECT_EQ(order[i], largest_first[i]) << i;
	const float by_field[7] = { 1, 0.5f, 2, 0.2f, 5, 10, 20 };
	// With and without readable files (the first entry comes from the selection).
	for (bool files : { false, true }) {
		if (files)
			for (float s : scales) {
				char path[INDIGO_SOLVER_PATH_SIZE];
				indigo_solver_index_file_name(path, sizeof(path), dir.path.c_str(), s);
				// Each file holds only "x", so it exists but holds no index, and the order must
				// come out the same as without files.
				write_text(path, "x");
			}
		ASSERT_EQ(indigo_solver_order_scales(dir.path.c_str(), scales, 7, 3000, 2000, 1.5 / 3600, order), 7);
		for (int i = 0; i < 7; i++)
			EXPECT_EQ(order[i], by_field[i]) << i << (files ? " with files" : " without files");
	}
	// A scale listed twice is placed once; an empty list gives nothing.
	const float twice[3] = { 5, 5, 1 };
	EXPECT_EQ(indigo_solver_order_scales(dir.path.c_str(), twice, 3, 3000, 2000, 0, order), 2);
	EXPECT_EQ(indigo_solver_order_scales(dir.path.c_str(), scales, 0, 3000, 2000, 1.5 / 3600, order), 0);
}

// The cone centre is (1.0, 0.5) radians. Star 1 is 0.1 north, so it is inside from radius 0.11.
// Star 3 is 0.2 of RA away, about 0.175 after the cos Dec factor. Star 4 is about 128 degrees
// away, and star 2 is the antipode. Radius 0 still keeps the star exactly at the centre.
TEST(Cone, ExactCentreHalfSkyAndWholeSky) {
	SolverStar stars[5] = {};
	float positions[5][2] = { { 1.0f, 0.5f }, { 1.0f, 0.6f }, { (float)(1.0 + M_PI), -0.5f }, { 1.2f, 0.5f }, { 4.0f, -1.4f } };
	for (int i = 0; i < 5; i++) {
		stars[i].ra = positions[i][0];
		stars[i].dec = positions[i][1];
	}
	SolverQuad quad = {};
	quad.a = &stars[0];
	quad.b = &stars[1];
	quad.c = &stars[2];
	quad.d = &stars[3];
	SolverCatalog source;
	ASSERT_TRUE(indigo_solver_catalog_build(stars, 5, &quad, 1, 5, &source));
	struct {
		float radius;
		std::vector<uint8_t> inside;
	} cases[] = {
		{ 0, { 1, 0, 0, 0, 0 } },
		{ 0.11f, { 1, 1, 0, 0, 0 } },
		{ (float)(170 * DEG), { 1, 1, 0, 1, 1 } },    // the antipode stays out
		{ (float)M_PI, { 1, 1, 1, 1, 1 } },
		{ (float)(250 * DEG), { 1, 1, 1, 1, 1 } },
	};
	for (auto &c : cases) {
		SolverCatalog view;
		uint32_t n = indigo_solver_cone_catalog(&source, 1.0f, 0.5f, c.radius, &view);
		ASSERT_NE(view.cone_mask, nullptr);
		EXPECT_EQ(n, (uint32_t)std::count(c.inside.begin(), c.inside.end(), 1)) << c.radius;
		for (int i = 0; i < 5; i++)
			EXPECT_EQ(view.cone_mask[i], c.inside[(size_t)i]) << c.radius << " star " << i;
		// The view shares the source's stars and quad codes and owns neither a mapping nor stars;
		// only its cone mask is new, so each view is freed before the source.
		EXPECT_EQ(view.stars, source.stars);
		EXPECT_EQ(view.quad_codes, source.quad_codes);
		EXPECT_EQ(view.map_base, nullptr);
		EXPECT_EQ(view.owned_stars, nullptr);
		indigo_solver_free_catalog(&view);
	}
	indigo_solver_free_catalog(&source);
}

TEST(ImageQuads, OneStarPerCellSortedAndCapped) {
	// A 100 x 100 image in cells of 25: stars 0 and 1 share a cell, 1 is brighter.
	std::vector<SolverStar> stars = { star_at(10, 10, 2), star_at(12, 14, 1), star_at(60, 10, 3), star_at(90, 90, 4), star_at(30, 80, 5), star_at(-1, 5, 0.5f),
		star_at(99.9f, 100.5f, 0.5f) };
	std::vector<SolverQuad> quads(10);
	int used = -1;
	// Cells of 25 make a 4 × 4 grid. With three stars, star 2 alone holds cell (2, 0), and the
	// four cells a quad needs are not reached.
	EXPECT_EQ(indigo_solver_build_image_quads(stars.data(), 3, 100, 100, 25, &used, quads.data(), 10), 0);    // two cells
	EXPECT_EQ(used, 2);
	for (auto &s : stars)
		s.use_count = 0;
	// Star 5 (x −1) and star 6 (y 100.5) lie outside the image, and star 0 loses its cell to the
	// brighter star 1. That leaves stars 1 to 4 in cells (0, 0), (2, 0), (3, 3) and (1, 3), giving
	// exactly one quad.
	int n = indigo_solver_build_image_quads(stars.data(), 7, 100, 100, 25, &used, quads.data(), 10);
	EXPECT_EQ(used, 4);
	ASSERT_EQ(n, 1);
	int uses[7] = { 0, 1, 1, 1, 1, 0, 0 };
	for (int i = 0; i < 7; i++)
		EXPECT_EQ(stars[(size_t)i].use_count, uses[i]) << i;
	for (SolverStar *s : { quads[0].a, quads[0].b, quads[0].c, quads[0].d })
		EXPECT_NE(s, &stars[0]);
	// Five cells: C(5, 4) = 5 quads sorted by the list positions of a, b, c, d; a cap of 3 stops early.
	stars.push_back(star_at(80, 40, 6));
	// Star 7 at (80, 40) takes cell (3, 1).
	n = indigo_solver_build_image_quads(stars.data(), 8, 100, 100, 25, &used, quads.data(), 10);
	ASSERT_EQ(n, 5);
	for (int i = 1; i < n; i++) {
		auto key = [&stars](const SolverQuad &q) { return std::array<long, 4>{ q.a - stars.data(), q.b - stars.data(), q.c - stars.data(), q.d - stars.data() }; };
		EXPECT_LE(key(quads[(size_t)i - 1]), key(quads[(size_t)i]));
	}
	// A cap of 3 returns 3 quads. A cell size of 0, or a 5 × 5 image that holds none of the stars,
	// gives no quads.
	EXPECT_EQ(indigo_solver_build_image_quads(stars.data(), 8, 100, 100, 25, &used, quads.data(), 3), 3);
	EXPECT_EQ(indigo_solver_build_image_quads(stars.data(), 8, 100, 100, 0, &used, quads.data(), 10), 0);
	EXPECT_EQ(indigo_solver_build_image_quads(stars.data(), 8, 5, 5, 25, &used, quads.data(), 10), 0);
}

TEST(QuadMatching, CodeToleranceAndBucketEdges) {
	// Codes pack x1, y1, x2 and y2 in that order. Only the first two catalogue quads lie within 1
	// in every field. Ratio 100 is the image quad's size 1.0 over the catalogue size 0.01.
	uint64_t image_code = indigo_solver_pack_code(0, 1000, 500, -20);
	Catalog c(8, {
		{ indigo_solver_pack_code(0, 1000, 500, -20), { 0, 1, 2, 3 } },    // same
		{ indigo_solver_pack_code(1, 999, 501, -19), { 1, 2, 3, 4 } },     // 1 off in every field
		{ indigo_solver_pack_code(1, 999, 502, -20), { 2, 3, 4, 5 } },     // 2 off in x2
		{ indigo_solver_pack_code(2, 1000, 500, -20), { 3, 4, 5, 6 } },    // 2 off in x1
		{ indigo_solver_pack_code(0, 998, 500, -20), { 4, 5, 6, 7 } },     // 2 off in y1
		{ indigo_solver_pack_code(1, 0, 500, -20), { 4, 5, 6, 7 } },       // the next row of buckets
	});
	ImageQuads image({ { image_code, 1.0f } });
	std::vector<QuadMatch> matches;
	ASSERT_EQ(match(image, c.catalog, &matches), 2);
	EXPECT_EQ(matches[0].stars[0], &c.catalog.stars[0]);
	EXPECT_EQ(matches[1].stars[0], &c.catalog.stars[1]);
	EXPECT_EQ(matches[0].quad, &image.quads[0]);
	EXPECT_FLOAT_EQ(matches[0].ratio, 100);
	EXPECT_EQ(matches[0].votes, 0);    // no shared (image star, catalogue star) pair
}

TEST(QuadMatching, VotesPickTheScale) {
	// Three image quads over shared stars agree on one catalogue; a fourth has another ratio.
	Catalog c(10, {
		{ indigo_solver_pack_code(100, 100, 200, 0), { 0, 1, 2, 3 } },
		{ indigo_solver_pack_code(300, 100, 400, 0), { 0, 1, 4, 5 } },
		{ indigo_solver_pack_code(500, 100, 600, 0), { 5, 1, 7, 8 } },
		{ indigo_solver_pack_code(700, 100, 800, 0), { 9, 6, 7, 8 } },
	});
	ImageQuads image({ { indigo_solver_pack_code(100, 100, 200, 0), 1.0f },
		{ indigo_solver_pack_code(300, 100, 400, 0), 1.005f },
		{ indigo_solver_pack_code(500, 100, 600, 0), 0.995f },
		{ indigo_solver_pack_code(700, 100, 800, 0), 2.0f } });
	// Quad 1 shares its first star with quad 0, quad 2 its second; quad 3 shares nothing.
	image.quads[1].a = image.quads[0].a;
	image.quads[2].b = image.quads[0].b;
	std::vector<QuadMatch> matches;
	// Image quad 0 shares its star a with quad 1 and its star b with quad 2, and each is paired
	// with the same catalogue star (0 and 1). So quad 0 gets 2 votes and quads 1 and 2 one each.
	// Quad 3, with ratio 200 and no shared pair, is not among the matches.
	ASSERT_EQ(match(image, c.catalog, &matches), 3);
	EXPECT_EQ(matches[0].votes, 2);
	EXPECT_EQ(matches[1].votes, 1);
	EXPECT_EQ(matches[2].votes, 1);
	// Without shared pairs the first match sets the scale: only ratios within 1 % stay.
	ImageQuads apart({ { indigo_solver_pack_code(100, 100, 200, 0), 1.0f },
		{ indigo_solver_pack_code(300, 100, 400, 0), 1.02f },
		{ indigo_solver_pack_code(500, 100, 600, 0), 0.995f } });
	// The ratios are 100, 102 and 99.5. The 102 is 2 % off the first and is dropped, while 99.5 is
	// 0.5 % off and stays.
	ASSERT_EQ(match(apart, c.catalog, &matches), 2);
	EXPECT_EQ(matches[0].quad, &apart.quads[0]);
	EXPECT_EQ(matches[1].quad, &apart.quads[2]);
	ImageQuads none({});
	EXPECT_EQ(match(none, c.catalog, &matches), 0);
}

TEST(QuadMatching, ConeAndOutOfRangeStarNumbersAreSkipped) {
	ScratchDir dir;
	uint64_t code = indigo_solver_pack_code(400, 300, 600, 100);
	Catalog c(6, { { code, { 0, 1, 2, 3 } }, { code, { 2, 3, 4, 5 } } });
	ImageQuads image({ { code, 1.0f } });
	std::vector<QuadMatch> matches;
	ASSERT_EQ(match(image, c.catalog, &matches), 2);
	// A cone holding stars 0 to 3 only: the second quad has stars outside.
	SolverCatalog view;
	// The stars lie 0.001 apart in RA on Dec 0.1, so their distance from RA 0.0015 is about 0.995
	// × ΔRA. Stars 0 to 3 are at most about 0.00149 away, inside 0.00151, while star 4 at about
	// 0.00249 is out.
	ASSERT_EQ(indigo_solver_cone_catalog(&c.catalog, 0.0015f, 0.1f, 0.00151f, &view), 4u);
	ASSERT_EQ(match(image, view, &matches), 1);
	EXPECT_EQ(matches[0].stars[0], &c.catalog.stars[0]);
	indigo_solver_free_catalog(&view);
	// The reader leaves star numbers unchecked: a number equal to star_count is skipped.
	std::string path = dir.file("index-01deg-tyc2.isix");
	ASSERT_TRUE(indigo_solver_write_index(path.c_str(), &c.catalog));
	std::vector<uint8_t> bytes = read_file(path);
	uint64_t quad_star_offset;
	// The offset of the quad star numbers is read from byte 56 of the written file. Each quad
	// stores four 32-bit numbers, so +16 skips the first quad and +8 reaches the second quad's
	// star c.
	memcpy(&quad_star_offset, &bytes[56], 8);
	// With six stars, 6 is one past the last valid number.
	uint32_t out_of_range = 6;
	memcpy(&bytes[quad_star_offset + 16 + 8], &out_of_range, 4);    // second quad's star c
	write_file(path, bytes.data(), bytes.size());
	SolverCatalog loaded;
	ASSERT_TRUE(indigo_solver_load_index(path.c_str(), &loaded));
	ASSERT_EQ(match(image, loaded, &matches), 1);
	EXPECT_EQ(matches[0].stars[0], &loaded.stars[0]);
	indigo_solver_free_catalog(&loaded);
}

TEST(QuadMatching, LimitsStopBothMatchers) {
	uint64_t code = indigo_solver_pack_code(400, 300, 600, 100);
	Catalog c(4, { { code, { 0, 1, 2, 3 } } });
	ImageQuads image({ { code, 1.0f } });
	std::vector<QuadMatch> matches(10);
	std::vector<StarMatch> pairs(10);
	std::atomic<bool> abort_flag(true);
	// An abort flag that is already set stops matching before any result.
	SolveLimits aborted = { 0, &abort_flag, false, nullptr };
	EXPECT_EQ(indigo_solver_match_quads(image.quads.data(), 1, &c.catalog, matches.data(), 10, &aborted), 0);
	EXPECT_TRUE(aborted.stopped);
	EXPECT_STREQ(aborted.stop_message, "Aborted");
	// A deadline one unit of indigo_solver_now in the past stops matching with the time message,
	// while one 60 units ahead lets the single quad match.
	SolveLimits late = { indigo_solver_now() - 1, nullptr, false, nullptr };
	EXPECT_EQ(indigo_solver_match_quads(image.quads.data(), 1, &c.catalog, matches.data(), 10, &late), 0);
	EXPECT_STREQ(late.stop_message, "CPU time limit exceeded");
	SolveLimits fine = { indigo_solver_now() + 60, nullptr, false, nullptr };
	ASSERT_EQ(indigo_solver_match_quads(image.quads.data(), 1, &c.catalog, matches.data(), 10, &fine), 1);
	EXPECT_FALSE(fine.stopped);
	// stopped is cleared so that a stop seen afterwards comes from the star matcher.
	late.stopped = false;
	EXPECT_EQ(indigo_solver_match_stars(matches.data(), 1, pairs.data(), 10, &late), 0);
	EXPECT_TRUE(late.stopped);
	// One quad match over four distinct stars yields four pairs.
	EXPECT_EQ(indigo_solver_match_stars(matches.data(), 1, pairs.data(), 10, &fine), 4);
}

TEST(StarMatching, VotesRankPairsAndEachStarCountsOnce) {
	SolverStar image[3] = {};
	CatalogStar catalog[3] = {};
	SolverQuad q[3] = {};
	for (auto &quad : q) {
		quad.a = &image[0];
		quad.b = &image[1];
		quad.c = &image[2];
		quad.d = &image[2];
	}
	// Image star 0 pairs with catalogue star 0 twice and with star 1 once.
	QuadMatch m[3] = {};
	// Every quad uses image star 2 as both c and d, and every match pairs both with catalogue star
	// 2, so that pair collects 2 × 3 = 6 votes. Image star 1 mirrors image star 0: two votes for
	// catalogue star 1 and one for catalogue star 0.
	m[0] = { &q[0], { &catalog[0], &catalog[1], &catalog[2], &catalog[2] }, 1, 0 };
	m[1] = { &q[1], { &catalog[0], &catalog[1], &catalog[2], &catalog[2] }, 1, 0 };
	m[2] = { &q[2], { &catalog[1], &catalog[0], &catalog[2], &catalog[2] }, 1, 0 };
	std::vector<StarMatch> pairs(10);
	SolveLimits limits = no_limits();
	int n = indigo_solver_match_stars(m, 3, pairs.data(), 10, &limits);
	// Three pairs, not five: once an image star is placed, its lower-voted pairs, (image 0,
	// catalogue 1) and (image 1, catalogue 0), are left out.
	ASSERT_EQ(n, 3);
	EXPECT_EQ(pairs[0].image_star, &image[2]);    // 6 votes
	EXPECT_EQ(pairs[0].votes, 6);
	EXPECT_EQ(pairs[1].image_star, &image[0]);
	EXPECT_EQ(pairs[1].catalog_star, &catalog[0]);
	EXPECT_EQ(pairs[1].votes, 2);
	EXPECT_EQ(pairs[2].image_star, &image[1]);
	EXPECT_EQ(pairs[2].catalog_star, &catalog[1]);
	// A full list stops collecting.
	EXPECT_EQ(indigo_solver_match_stars(m, 3, pairs.data(), 2, &limits), 2);
}

namespace {

// Image stars of a field of known solution and their catalogue stars.
struct PairSet {
	std::vector<SolverStar> image;
	std::vector<CatalogStar> catalog;
	std::vector<StarMatch> pairs;
	// image and catalog are sized up front so that pairs can point into them.
	PairSet(int n, float ra0, float dec0, float angle, float scale, int parity, int width, int height, uint64_t seed) : image((size_t)n), catalog((size_t)n) {
		uint64_t state = seed;
		auto uniform = [&state]() {
			state = state * 6364136223846793005ull + 1442695040888963407ull;
			return (double)(state >> 11) / 9007199254740992.0;
		};
		for (int i = 0; i < n; i++) {
			float x, y;
			do {
				// Draws a position in a field-sized box around the centre, widening RA by 1 / cos
				// Dec. It retries until the projection falls inside the image, and the image star
				// is then placed at that exact pixel.
				catalog[(size_t)i].ra = ra0 + (float)((uniform() - 0.5) * width * scale / cos(dec0));
				catalog[(size_t)i].dec = dec0 + (float)((uniform() - 0.5) * height * scale);
			} while (!indigo_solver_sky_to_pixel(ra0, dec0, angle, scale, width, height, parity, catalog[(size_t)i].ra, catalog[(size_t)i].dec, &x, &y) || x < 0 || y < 0 ||
				x >= width || y >= height);
			image[(size_t)i] = star_at(x, y);
		}
		// Votes run from n down to 1, so pair 0 ranks first.
		for (int i = 0; i < n; i++)
			pairs.push_back({ &image[(size_t)i], &catalog[(size_t)i], n - i });
	}
};

}

TEST(Solution, SixConsistentPairsSolveFiveDoNot) {
	float ra0 = (float)(150 * DEG), dec0 = (float)(40 * DEG), scale = (float)(5 / 3600.0 * DEG);
	PairSet set(6, ra0, dec0, (float)(30 * DEG), scale, 1, 1000, 800, 3);
	float ra, dec, angle, s, rms;
	int parity, count;
	// capture_stderr collects the solver's log so its reason can be checked; five exact pairs are
	// not enough for a solution.
	std::string log = capture_stderr([&]() { EXPECT_FALSE(indigo_solver_compute_center(set.pairs.data(), 5, 1000, 800, &ra, &dec, &angle, &s, &parity, &count, &rms)); });
	EXPECT_NE(log.find("indigo_solver_compute_center: no consistent set of matches found (5 of 5)"), std::string::npos) << log;
	ASSERT_TRUE(indigo_solver_compute_center(set.pairs.data(), 6, 1000, 800, &ra, &dec, &angle, &s, &parity, &count, &rms));
	EXPECT_NEAR(ra, ra0, 1e-6);
	EXPECT_NEAR(dec, dec0, 1e-6);
	EXPECT_NEAR(angle / DEG, 30, 0.01);
	EXPECT_NEAR(s / scale, 1, 1e-4);
	EXPECT_EQ(parity, 1);
	EXPECT_EQ(count, 6);
	// The rms, in radians, must stay under 1 % of a pixel.
	EXPECT_LT(rms, scale * 0.01);
	// Two pairs fail as well, with the optional outputs passed as null.
	EXPECT_FALSE(indigo_solver_compute_center(set.pairs.data(), 2, 1000, 800, &ra, &dec, &angle, &s, nullptr, nullptr, nullptr));
}

TEST(Solution, ParityAngleOutliersAndFarStars) {
	float ra0 = (float)(300 * DEG), dec0 = (float)(-60 * DEG), scale = (float)(20 / 3600.0 * DEG);
	for (int parity : { 1, -1 })
		for (double angle : { 0.0, 95.0, 181.0, 300.0 }) {
			PairSet set(30, ra0, dec0, (float)(angle * DEG), scale, parity, 2000, 1500, 7);
			// Wrong pairs and one catalogue star on the far side of the sky.
			std::swap(set.pairs[3].catalog_star, set.pairs[20].catalog_star);
			std::swap(set.pairs[5].catalog_star, set.pairs[25].catalog_star);
			set.catalog[10].dec = -set.catalog[10].dec;
			set.catalog[10].ra += (float)M_PI;
			float ra, dec, a, s, rms;
			int p, count;
			// Two swaps give four wrong pairs, and star 10 is moved to its antipode, so 25 of the
			// 30 pairs should survive.
			ASSERT_TRUE(indigo_solver_compute_center(set.pairs.data(), 30, 2000, 1500, &ra, &dec, &a, &s, &p, &count, &rms)) << angle << " " << parity;
			EXPECT_EQ(p, parity);
			// The difference is wrapped into [−180, 180) before comparing. For angle 300 and a fit
			// of 299.995, fmod(539.995, 360) − 180 gives −0.005.
			EXPECT_NEAR(fmod(a / DEG - angle + 540, 360) - 180, 0, 0.01) << angle << " " << parity;
			EXPECT_NEAR(s / scale, 1, 1e-4);
			EXPECT_EQ(count, 25);
			EXPECT_NEAR(indigo_solver_angular_distance(ra, dec, ra0, dec0) / scale, 0, 0.01);
		}
	// x along xi and y along eta: parity -1, angle 0.
	SolverStar image[8];
	CatalogStar catalog[8];
	StarMatch pairs[8];
	for (int i = 0; i < 8; i++) {
		float x = (float)(i * 37 % 100), y = (float)(i * 53 % 90);
		image[i] = star_at(x + 50, y + 50);
		// Each catalogue star is deprojected from tangent-plane offsets of x × 1e-5 and y × 1e-5
		// radians about (1.0, 0.2), and its image star sits at (x + 50, y + 50). So image x
		// follows xi, image y follows eta, and one pixel is 1e-5 radians.
		indigo_solver_deproject(1.0f, 0.2f, x * 1e-5f, y * 1e-5f, &catalog[i].ra, &catalog[i].dec);
		pairs[i] = { &image[i], &catalog[i], 1 };
	}
	float ra, dec, a, s;
	int p;
	ASSERT_TRUE(indigo_solver_compute_center(pairs, 8, 100, 100, &ra, &dec, &a, &s, &p, nullptr, nullptr));
	EXPECT_EQ(p, -1);
	EXPECT_NEAR(fmod(a / DEG + 180, 360) - 180, 0, 0.01);
	EXPECT_NEAR(s, 1e-5, 1e-9);
}

// On a field 30 degrees wide whose best-voted pairs lie in the corners, the
// fit must end on the plane of the image centre: its rotation is the one of
// the centre, not of a point between the centre and the seed star.
TEST(Solution, WideFieldWithSeedsInTheCornersFitsAtTheCentre) {
	const int width = 1500, height = 1000;
	float ra0 = (float)(80 * DEG), dec0 = (float)(55 * DEG), scale = (float)(72 / 3600.0 * DEG);
	for (int parity : { 1, -1 })
		for (double angle : { 20.0, 135.0 }) {
			PairSet set(40, ra0, dec0, (float)(angle * DEG), scale, parity, width, height, 11);
			// The eight pairs farthest from the centre get the most votes (the seeds).
			std::vector<StarMatch> pairs = set.pairs;
			// Orders the pairs by distance from the image centre, farthest first, so that the
			// farthest get the most votes and seed the fit from the corners.
			std::sort(pairs.begin(), pairs.end(), [&](const StarMatch &a, const StarMatch &b) {
				return hypot(a.image_star->x - width / 2.0, a.image_star->y - height / 2.0) > hypot(b.image_star->x - width / 2.0, b.image_star->y - height / 2.0);
			});
			for (size_t i = 0; i < pairs.size(); i++)
				pairs[i].votes = (int)(pairs.size() - i);
			// The eighth seed must lie over 500 pixels from the centre; otherwise the corners
			// would not be exercised.
			ASSERT_GT(hypot(pairs[7].image_star->x - width / 2.0, pairs[7].image_star->y - height / 2.0), 500) << "seeds far from the centre";
			float ra, dec, a, s, rms;
			int p, count;
			ASSERT_TRUE(indigo_solver_compute_center(pairs.data(), (int)pairs.size(), width, height, &ra, &dec, &a, &s, &p, &count, &rms)) << angle << " " << parity;
			EXPECT_EQ(p, parity);
			// No pair is false here, so all 40 must be kept.
			EXPECT_EQ(count, 40);
			// 0.002 degrees turn a corner 900 pixels out by 0.03 pixels.
			EXPECT_NEAR(fmod(a / DEG - angle + 540, 360) - 180, 0, 0.002) << angle << " " << parity;
			EXPECT_NEAR(indigo_solver_angular_distance(ra, dec, ra0, dec0) / scale, 0, 0.01) << angle << " " << parity;
			EXPECT_NEAR(s / scale, 1, 1e-4) << angle << " " << parity;
			EXPECT_LT(rms, scale * 0.01) << angle << " " << parity;
		}
}

TEST(QuadMatching, VotesEqualTheirDefinition) {
	// Random matches over few stars share pairs often; each match's votes are the
	// number of other matches naming some same (image star, catalogue star) pair.
	uint64_t state = 17;
	// Uses bits 33 and up of the same generator, reduced modulo count.
	auto pick = [&state](int count) {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		return (int)((state >> 33) % (uint64_t)count);
	};
	const int n = 400;
	std::vector<SolverStar> image(12);
	std::vector<CatalogStar> catalog(15);
	std::vector<SolverQuad> quads(n);
	std::vector<QuadMatch> matches(n);
	// Picks are independent, so a quad may repeat an image star. With only 12 image and 15
	// catalogue stars, matches overlap often.
	for (int i = 0; i < n; i++) {
		quads[(size_t)i] = SolverQuad();
		quads[(size_t)i].a = &image[(size_t)pick(12)];
		quads[(size_t)i].b = &image[(size_t)pick(12)];
		quads[(size_t)i].c = &image[(size_t)pick(12)];
		quads[(size_t)i].d = &image[(size_t)pick(12)];
		matches[(size_t)i] = { &quads[(size_t)i], { &catalog[(size_t)pick(15)], &catalog[(size_t)pick(15)], &catalog[(size_t)pick(15)], &catalog[(size_t)pick(15)] }, 1, 0 };
	}
	SolveLimits limits = no_limits();
	ASSERT_TRUE(indigo_solver_vote_quads(matches.data(), n, &limits));
	// Recounts each match's votes by brute force over every other match. One shared (image star,
	// catalogue star) pair, at any positions, is enough for a vote.
	for (int p = 0; p < n; p++) {
		const SolverQuad *qp = matches[(size_t)p].quad;
		const SolverStar *sp[4] = { qp->a, qp->b, qp->c, qp->d };
		int votes = 0;
		for (int q = 0; q < n; q++) {
			if (q == p)
				continue;
			const SolverQuad *qq = matches[(size_t)q].quad;
			const SolverStar *sq[4] = { qq->a, qq->b, qq->c, qq->d };
			bool shared = false;
			for (int i = 0; i < 4 && !shared; i++)
				for (int k = 0; k < 4 && !shared; k++)
					shared = sp[i] == sq[k] && matches[(size_t)p].stars[i] == matches[(size_t)q].stars[k];
			votes += shared;
		}
		EXPECT_EQ(matches[(size_t)p].votes, votes) << p;
	}
	// The limits are checked every 64 matches.
	std::atomic<bool> abort_flag(true);
	SolveLimits aborted = { 0, &abort_flag, false, nullptr };
	// With the flag already set, voting reports failure.
	EXPECT_FALSE(indigo_solver_vote_quads(matches.data(), n, &aborted));
}
