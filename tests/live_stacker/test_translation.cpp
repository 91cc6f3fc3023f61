// Shift-only estimators: nearest-star median, histogram vote, radius search.
#include <gtest/gtest.h>

#include "live_stacker.h"

// Reference stars on a wide grid, 200 pixels apart.
static std::vector<StarCentroid> grid_stars(int count) {
	// Places star i in column i % 4 and row i / 4 of a 200-pixel grid, so i = 5 lands at (300,
	// 300). The weight 1000 - i gives every star a distinct brightness that falls with its index,
	// and the offsets leave the stars far apart, so each shifted star stays nearest its own
	// reference.
	std::vector<StarCentroid> stars;
	for (int i = 0; i < count; i++)
		stars.push_back({ 100.0f + 200.0f * (i % 4), 100.0f + 200.0f * (i / 4), 1000.0f - i });
	return stars;
}

// Each star is moved by the offset at its own index, and its weight is kept. The offsets list must
// have at least as many entries as the stars.
static std::vector<StarCentroid> offset_stars(const std::vector<StarCentroid> &stars, const std::vector<std::pair<float, float>> &offsets) {
	std::vector<StarCentroid> out;
	for (size_t i = 0; i < stars.size(); i++)
		out.push_back({ stars[i].x + offsets[i].first, stars[i].y + offsets[i].second, stars[i].weight });
	return out;
}

// Two reference stars are too few: the call returns false and still writes zeros to both outputs,
// which is why dx and dy start at 99.
TEST(EstimateTranslation, MedianOfNearestOffsets) {
	LiveStacker stacker;
	double dx = 99, dy = 99;
	stacker.referenceStars = grid_stars(2);
	EXPECT_FALSE(stacker.estimateTranslation(dx, dy, offset_stars(stacker.referenceStars, { { 5, 5 }, { 5, 5 } })));
	EXPECT_EQ(dx, 0);
	EXPECT_EQ(dy, 0);

	stacker.referenceStars = grid_stars(5);
	// Worked medians. The x offsets sort to -30, 10, 10.5, 11, 40, with a median of 10.5. The y
	// offsets sort to 0, 0.5, 1, 5, 40, with a median of 1. The two outliers do not stop the
	// estimate.
	ASSERT_TRUE(stacker.estimateTranslation(dx, dy, offset_stars(stacker.referenceStars, { { 10, 0 }, { 10.5f, 0.5f }, { 11, 1 }, { 40, 40 }, { -30, 5 } })));
	EXPECT_EQ(dx, 10.5);
	EXPECT_EQ(dy, 1);

	stacker.referenceStars = grid_stars(6);
	ASSERT_TRUE(stacker.estimateTranslation(dx, dy, offset_stars(stacker.referenceStars, std::vector<std::pair<float, float>>(6, { -3.25f, 7.5f }))));
	EXPECT_EQ(dx, -3.25);
	EXPECT_EQ(dy, 7.5);
}

// A refused estimate from a non-empty list zeroes both outputs. An empty frame list, or an empty
// reference list, returns false before anything is written.
TEST(EstimateTranslation, RefusesScatteredOffsetsAndEmptyLists) {
	LiveStacker stacker;
	stacker.referenceStars = grid_stars(5);
	double dx = 99, dy = 99;
	// Median (10, 10), but only two offsets agree within 4 pixels.
	EXPECT_FALSE(stacker.estimateTranslation(dx, dy, offset_stars(stacker.referenceStars, { { 0, 0 }, { 10, 10 }, { 14.5f, 10 }, { 30, 30 }, { 40, 40 } })));
	EXPECT_EQ(dx, 0);
	EXPECT_EQ(dy, 0);
	dx = dy = 99;
	EXPECT_FALSE(stacker.estimateTranslation(dx, dy, {}));
	EXPECT_EQ(dx, 99);   // untouched for empty lists
	stacker.referenceStars.clear();
	EXPECT_FALSE(stacker.estimateTranslation(dx, dy, grid_stars(5)));
	EXPECT_EQ(dx, 99);
}

// Three of the four pairs inside the radius are enough for a result. With only two inside, the
// call fails and writes zeros.
TEST(NearestTranslation, RadiusOfFiftyPixels) {
	LiveStacker stacker;
	stacker.referenceStars = grid_stars(4);
	double dx, dy;
	// Exactly 50 pixels away (30, 40) is used; 2501 squared pixels (50, 1) is not.
	ASSERT_TRUE(stacker.nearestTranslation(dx, dy, offset_stars(stacker.referenceStars, { { 30, 40 }, { 30, 40 }, { 30, 40 }, { 50, 1 } })));
	EXPECT_EQ(dx, 30);
	EXPECT_EQ(dy, 40);
	EXPECT_FALSE(stacker.nearestTranslation(dx, dy, offset_stars(stacker.referenceStars, { { 30, 40 }, { 30, 40 }, { 50, 1 }, { 50, 1 } })));
	EXPECT_EQ(dx, 0);
	EXPECT_EQ(dy, 0);
}

// The reported shift is the winning bin times four, not the mean of the votes. For example, 10 / 4
// = 2.5 rounds to bin 3, and 3 × 4 = 12. Three agreeing pairs are enough support.
TEST(VoteTranslation, BinsOfFourPixels) {
	LiveStacker stacker;
	struct {
		float ox, oy;
		bool found;
		double dx, dy;
	} cases[] = {
		{ 8, -8, true, 8, -8 },
		{ 10, 10, true, 12, 12 },   // 2.5 rounds away from zero to bin offset 3
		{ -10, 6, true, -12, 8 },   // -2.5 rounds to -3, 1.5 to 2
	};
	stacker.referenceStars = grid_stars(3);
	for (auto &c : cases) {
		double dx = 99, dy = 99;
		EXPECT_EQ(stacker.voteTranslation(dx, dy, offset_stars(stacker.referenceStars, std::vector<std::pair<float, float>>(3, { c.ox, c.oy }))), c.found) << c.ox;
		EXPECT_DOUBLE_EQ(dx, c.dx) << c.ox;
		EXPECT_DOUBLE_EQ(dy, c.dy) << c.ox;
	}
}

// An offset of 600 pixels falls outside the vote range, so nothing is cast and both outputs are
// zeroed.
TEST(VoteTranslation, NoVoteBeyond512Pixels) {
	LiveStacker stacker;
	stacker.referenceStars = { { 100, 100, 50 } };
	double dx = 99, dy = 99;
	EXPECT_FALSE(stacker.voteTranslation(dx, dy, { { 700, 100, 50 } }));
	EXPECT_EQ(dx, 0);
	EXPECT_EQ(dy, 0);
	// A single pair votes but has too little support: the shift is still written.
	EXPECT_FALSE(stacker.voteTranslation(dx, dy, { { 120, 100, 50 } }));
	EXPECT_DOUBLE_EQ(dx, 20);
	EXPECT_DOUBLE_EQ(dy, 0);
}
