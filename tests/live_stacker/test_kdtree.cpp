// Star kd-tree against a plain scan, and the worker split of the parallel stages.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "live_stacker.h"
#include "stacker_parallel.h"

// Nearest squared distance found by checking every star, the reference the tree is compared
// against; it stays FLT_MAX for an empty list.
static float scan_distance2(const std::vector<StarCentroid> &stars, float qx, float qy) {
	float best = FLT_MAX;
	for (const StarCentroid &s : stars)
		best = std::min(best, (qx - s.x) * (qx - s.x) + (qy - s.y) * (qy - s.y));
	return best;
}

// An empty tree has root -1 and answers -1. A single star is returned for any query, even one a
// million pixels away.
TEST(StarKdTree, EmptyAndSingleStar) {
	StarKdTree empty({});
	EXPECT_EQ(empty.root, -1);
	EXPECT_EQ(empty.nearestStar(10, 10), -1);

	StarKdTree one({ { 5, 7, 1 } });
	EXPECT_EQ(one.root, 0);
	for (float q : { -1e6f, 0.0f, 5.0f, 1e6f })
		EXPECT_EQ(one.nearestStar(q, -q), 0) << q;
}

// Random sets, with coordinates on a coarse grid so that many queries lie on
// splitting lines and many stars share a coordinate.
TEST(StarKdTree, AgreesWithBruteForce) {
	std::mt19937 rng(7);
	for (int round = 0; round < 20; round++) {
		// Set sizes grow from 1 to 96 in steps of 5. Odd rounds draw from a 0..20 grid, so many
		// stars are duplicates and many queries are ties.
		const int n = 1 + round * 5;
		std::uniform_int_distribution<int> coarse(0, round % 2 ? 20 : 2000);
		std::vector<StarCentroid> stars;
		for (int i = 0; i < n; i++)
			stars.push_back({ (float)coarse(rng), (float)coarse(rng), (float)i });
		StarKdTree tree(stars);
		ASSERT_EQ(tree.nodes.size(), stars.size());
		for (int q = 0; q < 300; q++) {
			// Every third query sits half a pixel off the grid. The rest land on grid values,
			// where splitting lines lie.
			const float qx = (float)coarse(rng) + (q % 3 ? 0.0f : 0.5f), qy = (float)coarse(rng);
			const int32_t k = tree.nearestStar(qx, qy);
			ASSERT_GE(k, 0);
			const float d2 = (qx - stars[k].x) * (qx - stars[k].x) + (qy - stars[k].y) * (qy - stars[k].y);
			// Distances are compared instead of indices, since equally near stars may be returned
			// in either order.
			EXPECT_EQ(d2, scan_distance2(stars, qx, qy)) << "round " << round << " query " << qx << "," << qy;
		}
	}
}

// A query exactly on the root's splitting line searches right first, yet finds
// the nearer star on the left.
TEST(StarKdTree, QueryOnSplittingLineFindsLeftStar) {
	std::vector<StarCentroid> stars = { { 0, 0, 1 }, { 10, 50, 1 }, { 20, 100, 1 } };
	StarKdTree tree(stars);
	// Star 1 at x 10 is the root. Both queries share its x, so reaching star 0 at distance 2, or
	// star 2, depends on crossing the split correctly.
	ASSERT_EQ(tree.root, 1);
	EXPECT_EQ(tree.nearestStar(10, 2), 0);
	EXPECT_EQ(tree.nearestStar(10, 98), 2);
}

TEST(StackerParallel, RangesFollowTheChunkRule) {
	// The expected ranges use chunks of ceil(n / threads). For 494 on 8 that is 62, leaving 60 for
	// the last worker. For 10 on 4 it is 3, leaving 1.
	struct {
		uint64_t n;
		int threads;
		std::vector<std::pair<uint64_t, uint64_t>> ranges;
	} cases[] = {
		{ 494, 8, { { 0, 62 }, { 62, 124 }, { 124, 186 }, { 186, 248 }, { 248, 310 }, { 310, 372 }, { 372, 434 }, { 434, 494 } } },
		{ 5, 8, { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, 5 } } },
		{ 10, 4, { { 0, 3 }, { 3, 6 }, { 6, 9 }, { 9, 10 } } },
		{ 0, 3, {} },
	};
	for (auto &c : cases) {
		// Workers whose range is empty are dropped below, so 5 items on 8 threads yield 5 ranges.
		std::vector<std::pair<uint64_t, uint64_t>> seen(c.threads, { 0, 0 });
		parallel_ranges(c.n, c.threads, [&](int i, uint64_t b, uint64_t e) { seen[i] = { b, e }; });
		std::vector<std::pair<uint64_t, uint64_t>> got;
		for (auto &r : seen)
			if (r.second > r.first)
				got.push_back(r);
		EXPECT_EQ(got, c.ranges) << c.n << " items on " << c.threads;
	}
}

TEST(StackerParallel, RowsAndSumCoverEveryItemOnce) {
	for (int threads : { 1, 3, 8 }) {
		std::vector<int> hits(37, 0);
		parallelRows(37, threads, [&](int y) { hits[y]++; });
		EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 37) << threads;
		// 0 + 1 + ... + 999 = 499500; each partial sum is an integer exact in double, so the split
		// cannot change the total.
		EXPECT_EQ(parallelSum(1000, threads, [](uint64_t k) { return (double)k; }), 499500.0) << threads;
	}
}
