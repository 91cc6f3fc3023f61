// Star matching and alignment: the affine fit and its checks, the rotation
// estimate, the 180-degree turn, and transforms recovered from rendered frames.
#include <gtest/gtest.h>

#include <cmath>

#include "stacker_fixtures.h"

// Largest distance between the frame positions two transforms give at the
// corners and the centre of a width x height frame.
static double transform_distance(const AlignTransform &a, const AlignTransform &b, int width, int height) {
	double worst = 0;
	const double points[5][2] = { { 0, 0 }, { width - 1.0, 0 }, { 0, height - 1.0 }, { width - 1.0, height - 1.0 }, { (width - 1) * 0.5, (height - 1) * 0.5 } };
	for (auto &p : points) {
		double ax, ay, bx, by;
		map_point(a, width, height, p[0], p[1], ax, ay);
		map_point(b, width, height, p[0], p[1], bx, by);
		worst = std::max(worst, std::hypot(ax - bx, ay - by));
	}
	return worst;
}

static double rotation_degrees(const AlignTransform &t) {
	return std::atan2(t.t3, t.t0) * 180.0 / M_PI;
}

static double angle_difference(double a, double b) {
	return std::fabs(std::remainder(a - b, 360.0));
}

static std::vector<StarCentroid> as_centroids(const std::vector<test_star> &stars) {
	std::vector<StarCentroid> out;
	for (const test_star &s : stars)
		out.push_back({ (float)s.x, (float)s.y, (float)s.flux });
	return out;
}

// Pairs of a reference set and its image under t.
static std::vector<StarPair> pairs_under(const std::vector<test_star> &stars, const AlignTransform &t, int width, int height) {
	std::vector<StarPair> pairs;
	for (const test_star &s : stars) {
		double X, Y;
		map_point(t, width, height, s.x, s.y, X, Y);
		pairs.push_back({ (float)s.x, (float)s.y, (float)X, (float)Y });
	}
	return pairs;
}

// n stars on a diagonal-free spread filling [x0, x1] x [y0, y1].
static std::vector<test_star> spread_stars(int n, double x0, double x1, double y0, double y1) {
	std::vector<test_star> stars;
	for (int i = 0; i < n; i++) {
		const double fx = (i % 5) / 4.0, fy = ((i * 3) % 7) / 6.0;
		stars.push_back({ x0 + (x1 - x0) * fx, y0 + (y1 - y0) * fy, 1000.0 - i });
	}
	return stars;
}

TEST(FitAffine, PairCountSpreadAndSingularity) {
	const int w = 1000, h = 800;
	const double cx = 499.5, cy = 399.5;
	const AlignTransform truth = make_transform(1.004, 0.003, 5.5, -0.002, 0.998, -3.25);
	AlignTransform fit;
	EXPECT_FALSE(fitAffine(cx, cy, w, h, pairs_under(spread_stars(14, 0, 999, 0, 799), truth, w, h), fit));
	ASSERT_TRUE(fitAffine(cx, cy, w, h, pairs_under(spread_stars(15, 0, 999, 0, 799), truth, w, h), fit));
	EXPECT_LT(transform_distance(fit, truth, w, h), 1e-3);

	struct {
		double x1, y1;
		bool fits;
	} spreads[] = {
		{ 400, 799, true },    // exactly 0.4 of the width
		{ 399, 799, false },
		{ 299, 799, false },   // the left 30 percent only
		{ 999, 320, true },    // exactly 0.4 of the height
		{ 999, 319, false },
	};
	for (auto &s : spreads)
		EXPECT_EQ(fitAffine(cx, cy, w, h, pairs_under(spread_stars(20, 0, s.x1, 0, s.y1), truth, w, h), fit), s.fits) << s.x1 << " " << s.y1;

	// Collinear reference stars: the normal matrix is singular.
	std::vector<test_star> line;
	for (int i = 0; i < 20; i++)
		line.push_back({ i * 50.0, i * 40.0, 1 });
	EXPECT_FALSE(fitAffine(cx, cy, w, h, pairs_under(line, truth, w, h), fit));
}

TEST(CountInliers, ToleranceIsInclusive) {
	const std::vector<StarPair> pairs = { { 10, 10, 13, 10 }, { 10, 10, 10, 7 }, { 10, 10, 13.01f, 10 }, { 10, 10, 10, 10 } };
	EXPECT_EQ(countInliers(pairs, 50, 50, AlignTransform(), 3), 3);
}

TEST(EstimateRigid, RotationAndShiftAboutTheCentre) {
	const int w = 1000, h = 800;
	const AlignTransform truth = rotation_shift(2.0, 7.5, -4.0);
	double angle = 9, tx = 9, ty = 9;
	estimateRigid(499.5, 399.5, pairs_under(spread_stars(2, 0, 999, 0, 799), truth, w, h), angle, tx, ty);
	EXPECT_EQ(angle, 9);   // nothing written for 2 pairs
	estimateRigid(499.5, 399.5, pairs_under(spread_stars(12, 0, 999, 0, 799), truth, w, h), angle, tx, ty);
	EXPECT_NEAR(angle * 180 / M_PI, 2.0, 1e-5);
	EXPECT_NEAR(tx, 7.5, 1e-3);
	EXPECT_NEAR(ty, -4.0, 1e-3);
}

// Star lists moved exactly by a transform: the estimator's choice between the
// affine fit and the rotation, at the area limit and at the pair counts.
TEST(EstimateAffine, ChecksOnExactStarLists) {
	const int w = 1000, h = 800;
	const auto stars = random_field(w, h, 60, 80, 5, 11);
	LiveStacker stacker;
	stacker.width = w;
	stacker.height = h;
	stacker.referenceStars = as_centroids(stars);
	struct {
		const char *name;
		AlignTransform truth;
		bool affine_used;
	} cases[] = {
		{ "shift", rotation_shift(0, 12.5, -7.25), true },
		{ "rotation", rotation_shift(1.5, -10, 8), true },
		{ "area 1.019", make_transform(std::sqrt(1.019), 0, 2, 0, std::sqrt(1.019), 1), true },
		{ "area 1.03", make_transform(std::sqrt(1.03), 0, 2, 0, std::sqrt(1.03), 1), false },
		{ "shear", make_transform(1.0, 0.01, 0, 0.0, 1.0, 0), true },
	};
	for (auto &c : cases) {
		AlignTransform t;
		ASSERT_TRUE(stacker.estimateAffine(as_centroids(moved_stars(stars, c.truth, w, h)), t)) << c.name;
		if (c.affine_used) {
			EXPECT_LT(transform_distance(t, c.truth, w, h), 1e-3) << c.name;
		} else {
			EXPECT_NEAR(std::hypot(t.t0, t.t3), 1.0, 1e-9) << c.name << ": the rotation estimate is used";
			EXPECT_NEAR(t.t0 * t.t4 - t.t1 * t.t3, 1.0, 1e-9) << c.name;
		}
	}
}

TEST(EstimateAffine, FewStarsAndTheTurnedFrame) {
	const int w = 1000, h = 800;
	LiveStacker stacker;
	stacker.width = w;
	stacker.height = h;
	AlignTransform t;

	// 14 stars: too few for the affine fit, the rotation estimate is used.
	const auto few = random_field(w, h, 14, 80, 5, 2);
	stacker.referenceStars = as_centroids(few);
	const AlignTransform sheared = make_transform(1.0, 0.004, 1, 0.0, 1.0, 1);
	ASSERT_TRUE(stacker.estimateAffine(as_centroids(moved_stars(few, sheared, w, h)), t));
	EXPECT_NEAR(t.t0, t.t4, 1e-12);
	EXPECT_NEAR(t.t1, -t.t3, 1e-12);

	// Identity: support equals the number of reference stars.
	EXPECT_EQ(stacker.fitToReference(stacker.referenceStars, t), 14);
	EXPECT_LT(transform_distance(t, AlignTransform(), w, h), 1e-3);

	// Turned by 180 degrees about the centre.
	ASSERT_TRUE(stacker.estimateAffine(as_centroids(moved_stars(few, rotation_shift(180, 0, 0), w, h)), t));
	EXPECT_NEAR(t.t0, -1, 1e-6);
	EXPECT_NEAR(t.t4, -1, 1e-6);
	EXPECT_NEAR(t.t1, 0, 1e-6);
	EXPECT_NEAR(t.t3, 0, 1e-6);
	EXPECT_NEAR(t.t2, 0, 1e-3);
	EXPECT_NEAR(t.t5, 0, 1e-3);

	// Fewer than 3 supporting pairs: refused with the identity.
	stacker.referenceStars = { { 100, 100, 1 }, { 600, 500, 1 } };
	EXPECT_FALSE(stacker.estimateAffine(stacker.referenceStars, t));
	EXPECT_EQ(transform_distance(t, AlignTransform(), w, h), 0);
	stacker.referenceStars.push_back({ 300, 700, 1 });
	EXPECT_TRUE(stacker.estimateAffine(stacker.referenceStars, t));
	EXPECT_FALSE(stacker.estimateAffine({}, t));
}

// Rendered frames: stars detected in the reference and in the moved frame give
// the transform back within 0.1 pixel and 0.05 degree.
TEST(EstimateAffine, RecoversTransformsOfRenderedFrames) {
	// Stars about as sparse as in a full-size frame: the support test of the
	// turned candidate needs neighbours further apart than 40 pixels.
	const int w = 800, h = 600;
	const auto truth_stars = random_field(w, h, 40, 60, 4, 21);
	auto reference = make_frame(w, h, PIX_FMT_Y02, render_field(w, h, truth_stars, 1000, 1.8, 3, 1));
	LiveStacker stacker;
	ASSERT_TRUE(stacker.addImage(reference.get(), true));
	ASSERT_GE(stacker.referenceStars.size(), 38u);
	struct {
		const char *name;
		AlignTransform truth;
	} cases[] = {
		{ "shift", rotation_shift(0, 12.5, -7.25) },
		{ "rotation", rotation_shift(1.5, 3, 4) },
		{ "affine", make_transform(1.005, 0.003, -2.2, -0.002, 0.997, 1.7) },
		{ "turned 180", rotation_shift(180, 1.25, -0.5) },
		{ "turned 179", rotation_shift(179.2, 0, 0) },
	};
	for (auto &c : cases) {
		auto frame = make_frame(w, h, PIX_FMT_Y02, render_field(w, h, moved_stars(truth_stars, c.truth, w, h), 1000, 1.8, 3, 2));
		AlignTransform t;
		ASSERT_TRUE(stacker.estimateAffine(stacker.detectStars(frame.get()), t)) << c.name;
		EXPECT_LT(transform_distance(t, c.truth, w, h), 0.1) << c.name;
		EXPECT_LT(angle_difference(rotation_degrees(t), rotation_degrees(c.truth)), 0.05) << c.name;
	}
}

// A mirrored frame is no rotation of the reference: no mirrored transform is
// ever produced, and the frame is still stacked.
TEST(EstimateAffine, MirroredFrameIsNotMatchedAsMirror) {
	const int w = 400, h = 300;
	const auto stars = random_field(w, h, 70, 24, 4, 21);
	auto reference = make_frame(w, h, PIX_FMT_Y02, render_field(w, h, stars, 1000, 1.8, 0, 0));
	const AlignTransform mirror = make_transform(-1, 0, 0, 0, 1, 0);
	auto frame = make_frame(w, h, PIX_FMT_Y02, render_field(w, h, moved_stars(stars, mirror, w, h), 1000, 1.8, 0, 0));
	LiveStacker stacker;
	ASSERT_TRUE(stacker.addImage(reference.get(), true));
	AlignTransform t;
	const bool aligned = stacker.estimateAffine(stacker.detectStars(frame.get()), t);
	if (aligned) {
		EXPECT_GT(t.t0 * t.t4 - t.t1 * t.t3, 0);
	}
	EXPECT_GT(transform_distance(t, mirror, w, h), 50);
	EXPECT_TRUE(stacker.addImage(frame.get(), true));
	EXPECT_EQ(stacker.frameCount, 2);
}
