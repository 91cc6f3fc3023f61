// Quad codes: packing, the canonical choices, invariance, and the variants.
#include "indigo_solver.h"
#include "solver_test_util.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <math.h>

using solver_test::Fields;
using solver_test::unpack;

namespace {

// A star with only its image position set; every other field is zeroed.
SolverStar star_at(float x, float y) {
	SolverStar s = {};
	s.x = x;
	s.y = y;
	return s;
}

// Asks for at most one code, the canonical one, and expects exactly one back.
uint64_t first_code(SolverStar *a, SolverStar *b, SolverStar *c, SolverStar *d) {
	SolverStar *stars[4] = { a, b, c, d };
	SolverQuad quad;
	EXPECT_EQ(indigo_solver_make_quad_codes(1, stars, &quad), 1);
	return quad.code;
}

}

TEST(QuadCode, PackClampsAndUnpackSplits) {
	struct {
		int x1, y1, x2, y2;
		uint64_t code;
		Fields back;
	} cases[] = {
		{ 0, 0, 0, 0, 0, { 0, 0, 0, 0 } },
		{ 1000, 1000, 1000, 1000, 0x03E803E803E803E8ull, { 1000, 1000, 1000, 1000 } },
		{ 3, 7, 500, -20, 0x0003000701F4FFECull, { 3, 7, 500, -20 } },
		{ -5, 2000, -1, -1001, 0x000003E80000FC18ull, { 0, 1000, 0, -1000 } },
	};
	// Codes pack four 16-bit fields, x1 y1 x2 y2 from high to low, with a negative y2 in two's
	// complement (500 is 0x01F4, -20 is 0xFFEC). The last case shows the clamps: x1 -5 and x2 -1
	// become 0, y1 2000 becomes 1000, and y2 -1001 becomes -1000 (0xFC18).
	for (auto &c : cases) {
		uint64_t code = indigo_solver_pack_code(c.x1, c.y1, c.x2, c.y2);
		EXPECT_EQ(code, c.code) << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
		Fields f = unpack(code);
		EXPECT_EQ(f.x1, c.back.x1);
		EXPECT_EQ(f.y1, c.back.y1);
		EXPECT_EQ(f.x2, c.back.x2);
		EXPECT_EQ(f.y2, c.back.y2);
	}
	// The key is x1 * 1001 + y1, so (3, 7) gives 3010 and (1000, 1000) gives the largest key,
	// 1002000. x2 and y2 play no part in it.
	EXPECT_EQ(indigo_solver_code_key(indigo_solver_pack_code(3, 7, 1, 1)), 3u * 1001 + 7);
	EXPECT_EQ(indigo_solver_code_key(indigo_solver_pack_code(1000, 1000, 0, 0)), 1002000u);
	// A value of 0xFFFF in the x1 or y1 field lies outside 0..1000, so the key is UINT32_MAX
	// rather than a bucket.
	EXPECT_EQ(indigo_solver_code_key(0xFFFF000000000000ull), UINT32_MAX);
	EXPECT_EQ(indigo_solver_code_key(0x0000FFFF00000000ull), UINT32_MAX);
}

TEST(QuadCode, HandWorkedQuadAndItsMirror) {
	// Baseline P -> Q of length 10; C at (0.3, 0.2), D at (0.6, -0.1) in its frame.
	SolverStar p = star_at(0, 0), q = star_at(10, 0), c = star_at(3, 2), d = star_at(6, -1);
	// The stars are passed out of order. P and Q are the farthest pair, at distance 10, so they
	// become the baseline wherever they sit in the array.
	SolverStar *stars[4] = { &c, &p, &d, &q };
	SolverQuad quads[8];
	ASSERT_EQ(indigo_solver_make_quad_codes(8, stars, quads), 1);
	// In the baseline frame C is (3/10, 2/10) and D is (6/10, -1/10); scaled by 1000 these give
	// 300, 200, 600, -100.
	EXPECT_EQ(quads[0].code, indigo_solver_pack_code(300, 200, 600, -100));
	EXPECT_EQ(quads[0].a, &p);
	EXPECT_EQ(quads[0].b, &q);
	EXPECT_EQ(quads[0].c, &c);
	EXPECT_EQ(quads[0].d, &d);
	EXPECT_FLOAT_EQ(quads[0].size, 10);
	EXPECT_FLOAT_EQ(quads[0].x1, 0.3f);
	EXPECT_FLOAT_EQ(quads[0].y2, -0.1f);
	// Reflected in x = 5: the same code, now read from Q's end with the mirror choice.
	SolverStar mc = star_at(7, 2), md = star_at(4, -1);
	SolverStar *mirrored[4] = { &p, &q, &mc, &md };
	ASSERT_EQ(indigo_solver_make_quad_codes(8, mirrored, quads), 1);
	EXPECT_EQ(quads[0].code, indigo_solver_pack_code(300, 200, 600, -100));
	EXPECT_EQ(quads[0].a, &q);
	EXPECT_EQ(quads[0].b, &p);
	EXPECT_EQ(quads[0].c, &mc);
	EXPECT_EQ(quads[0].d, &md);
}

TEST(QuadCode, SquareUsesTheFirstDiagonalWhateverTheOrder) {
	// A square has two diagonals of equal length. The code must break this tie the same way for
	// all 24 input orders.
	SolverStar s[4] = { star_at(0, 0), star_at(1, 0), star_at(1, 1), star_at(0, 1) };
	int order[4] = { 0, 1, 2, 3 };
	// With the diagonal from (0,0) to (1,1) as baseline, the other two corners sit halfway along
	// it and half its length to either side.
	uint64_t expected = indigo_solver_pack_code(500, 500, 500, -500);
	do {
		EXPECT_EQ(first_code(&s[order[0]], &s[order[1]], &s[order[2]], &s[order[3]]), expected) << order[0] << order[1] << order[2] << order[3];
	} while (std::next_permutation(order, order + 4));
	SolverStar *stars[4] = { &s[0], &s[1], &s[2], &s[3] };
	SolverQuad quad;
	indigo_solver_make_quad_codes(1, stars, &quad);
	// The tie goes to the s[0]-s[2] diagonal, in either direction.
	EXPECT_TRUE((quad.a == &s[0] && quad.b == &s[2]) || (quad.a == &s[2] && quad.b == &s[0]));
}

TEST(QuadCode, UnchangedByOrderMoveTurnScaleAndMirror) {
	uint64_t state = 4242;
	// A 64-bit linear congruential generator. Its top 53 bits divided by 2^53 give a uniform
	// double in [0, 1).
	auto uniform = [&state]() {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		return (double)(state >> 11) / 9007199254740992.0;
	};
	int exact = 0, within_one = 0;
	const int trials = 400;
	for (int t = 0; t < trials; t++) {
		SolverStar s[4];
		for (auto &star : s)
			star = star_at((float)(uniform() * 1000), (float)(uniform() * 1000));
		uint64_t code = first_code(&s[0], &s[1], &s[2], &s[3]);
		EXPECT_EQ(first_code(&s[2], &s[0], &s[3], &s[1]), code);
		EXPECT_EQ(first_code(&s[3], &s[2], &s[1], &s[0]), code);
		// Odd trials mirror x before turning, so parity flips are tested along with rotation, a
		// scale from 0.001 to about 5, and a shift.
		double angle = uniform() * 2 * M_PI, scale = 0.001 + uniform() * 5, mirror = t % 2 ? -1 : 1;
		SolverStar m[4];
		for (int i = 0; i < 4; i++) {
			double x = mirror * s[i].x, y = s[i].y;
			m[i] = star_at((float)(scale * (cos(angle) * x - sin(angle) * y) + 123.4), (float)(scale * (sin(angle) * x + cos(angle) * y) - 56.7));
		}
		uint64_t moved = first_code(&m[0], &m[1], &m[2], &m[3]);
		Fields a = unpack(code), b = unpack(moved);
		if (moved == code)
			exact++;
		if (abs(a.x1 - b.x1) <= 1 && abs(a.y1 - b.y1) <= 1 && abs(a.x2 - b.x2) <= 1 && abs(a.y2 - b.y2) <= 1)
			within_one++;
	}
	// Exactness is required of most trials, not all. Float arithmetic in the moved frame can push
	// a field across a rounding boundary, which the looser within-one count allows for.
	EXPECT_GE(exact, trials * 9 / 10);
	EXPECT_GE(within_one, trials * 98 / 100);
}

TEST(QuadCode, NearTiesAddDistinctVariants) {
	SolverQuad quads[8];
	// c barely above the baseline: the mirrored reading is a variant.
	SolverStar p = star_at(0, 0), q = star_at(100, 0), c = star_at(30, 0.3f), d = star_at(60, -20);
	SolverStar *stars[4] = { &p, &q, &c, &d };
	int n = indigo_solver_make_quad_codes(8, stars, quads);
	// With c only 0.3 off a baseline of 100, its y1 is 3, close to zero, so the reading from the
	// other side is emitted as well.
	EXPECT_GE(n, 2);
	EXPECT_EQ(quads[0].code, first_code(&p, &q, &c, &d));
	// The first output is still the canonical code, the same one a one-code call returns.
	EXPECT_EQ(quads[0].code, indigo_solver_pack_code(300, 3, 600, -200));
	bool mirrored = false;
	for (int i = 1; i < n; i++) {
		// Each variant must differ from every earlier one.
		for (int j = 0; j < i; j++)
			EXPECT_NE(quads[i].code, quads[j].code);
		mirrored |= quads[i].code == indigo_solver_pack_code(300, 0, 600, 200);
	}
	EXPECT_TRUE(mirrored);
	// c and d at nearly the same x: the other swap is a variant too; the limit holds.
	SolverStar c2 = star_at(40, 20), d2 = star_at(40.2f, -30);
	SolverStar *near_swap[4] = { &p, &q, &c2, &d2 };
	n = indigo_solver_make_quad_codes(8, near_swap, quads);
	EXPECT_GE(n, 2);
	// The first argument caps the count: a cap of one gives one code, and a cap of zero gives
	// none.
	EXPECT_EQ(indigo_solver_make_quad_codes(1, near_swap, quads), 1);
	EXPECT_EQ(indigo_solver_make_quad_codes(0, near_swap, quads), 0);
	// A symmetric quad gives both frames; each variant is kept once.
	SolverStar c3 = star_at(50, 10), d3 = star_at(50, -10);
	SolverStar *symmetric[4] = { &p, &q, &c3, &d3 };
	n = indigo_solver_make_quad_codes(8, symmetric, quads);
	for (int i = 0; i < n; i++)
		for (int j = 0; j < i; j++)
			EXPECT_NE(quads[i].code, quads[j].code);
}

TEST(QuadCode, FieldsRoundHalfToEvenAndClamp) {
	// indigo_solver_quad_code is given the frame directly. The stars only supply pointers, so c
	// and d may share one position.
	SolverStar p = star_at(0, 0), q = star_at(1, 0), c = star_at(0, 0), d = star_at(0, 0);
	struct {
		SolverQuadFrame frame;
		bool swap, mirror;
		uint64_t code;
	} cases[] = {
		{ { 0.0125f, 0.0135f, 0.5f, -0.2f, 1 }, false, false, indigo_solver_pack_code(12, 14, 500, -200) },
		{ { 1.2f, 1.5f, -0.3f, -1.5f, 1 }, false, false, indigo_solver_pack_code(1000, 1000, 0, -1000) },
		{ { 0.7f, 0.1f, 0.2f, -0.3f, 1 }, true, true, indigo_solver_pack_code(200, 300, 700, -100) },
		{ { NAN, 0.1f, 0.2f, NAN, 1 }, false, false, indigo_solver_pack_code(0, 100, 200, 0) },
	};
	// 12.5 and 13.5 round to their even neighbours, 12 and 14. Values beyond 1 or -1 clamp, and a
	// negative x2 clamps to 0. Swap exchanges c's and d's fields and mirror negates y, so (0.7,
	// 0.1, 0.2, -0.3) becomes 200, 300, 700, -100. NaN fields read 0.
	for (auto &k : cases) {
		SolverQuad quad;
		EXPECT_EQ(indigo_solver_quad_code(&quad, &p, &q, &c, &d, &k.frame, k.swap, k.mirror), k.code) << k.frame.cx;
		EXPECT_EQ(quad.code, k.code);
		// Swap also exchanges the stored c and d pointers, not only their coordinates.
		EXPECT_EQ(quad.c, k.swap ? &d : &c);
	}
}

TEST(QuadCode, CoincidentStarsGiveACodeWithoutFault) {
	SolverStar s = star_at(5, 5);
	SolverStar *stars[4] = { &s, &s, &s, &s };
	SolverQuad quads[8];
	// No frame can be drawn: every field is undefined and reads 0, once.
	EXPECT_EQ(indigo_solver_make_quad_codes(8, stars, quads), 1);
	EXPECT_EQ(quads[0].code, indigo_solver_pack_code(0, 0, 0, 0));
}
