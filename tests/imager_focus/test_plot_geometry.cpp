// Plot geometry and focus histories without a screen: nice steps, label
// decimals, the plotting area, bands, grid values under hostile ranges,
// the target plot's outer ring, and the focus histories' rules.
#include <math.h>

#include <limits>

#include <gtest/gtest.h>

#include "focus_history.h"
#include "plot_geometry.h"

namespace {
// Quiet NaN and infinity feed the hostile cases below, which are checked to fall back or to stay
// within caps rather than produce a number.
const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf_value = std::numeric_limits<double>::infinity();
}

// Each row gives span, tick count, expected step, label decimals and minor divisions. For example,
// span 0.3 over 4 gives a raw step of 0.075, normalised 7.5, which rounds up to 10 x 0.01 = 0.1,
// one decimal and five minors. A zero, negative, NaN or infinite span, or a zero count, falls back
// to step 1.
TEST(PlotGeometry, NiceStepsAndTheirLabels) {
	struct { double span; int count; double step; int decimals; int minor; } cases[] = {
		{ 10, 5, 2, 0, 4 },          // raw 2: r = 2 -> 2
		{ 1, 5, 0.2, 1, 4 },
		{ 7, 5, 1, 0, 5 },           // raw 1.4 -> 1
		{ 0.3, 4, 0.1, 1, 5 },       // raw 0.075: r = 7.5 -> 10 x 0.01
		{ 2.5, 5, 0.5, 1, 5 },       // r = 5 -> 5
		{ 0.25, 5, 0.05, 2, 5 },
		{ 4.2, 4, 1, 0, 5 },         // the focus graph with five values
		{ 3000, 5, 500, 0, 5 },
		{ 0.0004, 4, 0.0001, 4, 5 },
		{ 0.00004, 4, 0.00001, 4, 5 }, // below 0.0001 still at most 4 decimals
		{ 0, 5, 1, 0, 5 },           // not positive
		{ -3, 5, 1, 0, 5 },
		{ 5, 0, 1, 0, 5 },           // no count
		{ nan_value, 5, 1, 0, 5 },
		{ inf_value, 5, 1, 0, 5 },
	};
	for (auto &c : cases) {
		double step = plot_nice_step(c.span, c.count);
		// The tolerance is relative because expected steps range from 500 down to 1e-5. No row has
		// a zero step, so the tolerance is always positive.
		EXPECT_NEAR(step, c.step, c.step * 1e-12) << c.span << " / " << c.count;
		// Decimals and minors are derived from the returned step, not the expected one, so a wrong
		// step also shows up in these two checks.
		EXPECT_EQ(plot_label_decimals(step), c.decimals) << c.span << " / " << c.count;
		EXPECT_EQ(plot_minor_divisions(step), c.minor) << c.span << " / " << c.count;
	}
	EXPECT_EQ(plot_label_decimals(0.05), 2);
	EXPECT_EQ(plot_label_decimals(0.5), 1);
	EXPECT_EQ(plot_label_decimals(2), 0);
	// However small the step, labels get at most four decimals.
	EXPECT_EQ(plot_label_decimals(1e-9), 4);
}

TEST(PlotGeometry, AreaAndMappingKeepTenPixelsAndTreatAFlatRangeAsOne) {
	// The corners are inclusive: x2 = 300 - 8 - 1 = 291 and y2 = 200 - 22 - 1 = 177.
	plot_rect_t r = plot_area(300, 200, 42, 8, 8, 22);
	EXPECT_EQ(r.x1, 42);
	EXPECT_EQ(r.y1, 8);
	EXPECT_EQ(r.x2, 291);
	EXPECT_EQ(r.y2, 177);
	// Smaller than the margins: still 10 x 10 pixels.
	plot_rect_t small = plot_area(20, 10, 42, 8, 8, 22);
	// Inclusive corners, so the pixel count is the difference plus one.
	EXPECT_EQ(small.x2 - small.x1 + 1, 10);
	EXPECT_EQ(small.y2 - small.y1 + 1, 10);

	EXPECT_DOUBLE_EQ(plot_map_x(r, 0, 0, 1), 42);
	// The scale is the pixel count, 250 columns, so 0.5 lands at 42 + 125 rather than halfway to
	// 291.
	EXPECT_DOUBLE_EQ(plot_map_x(r, 0.5, 0, 1), 42 + 125);
	EXPECT_DOUBLE_EQ(plot_map_y(r, 0, 0, 1), 177);
	// y grows upward from y2 over 170 rows, so the top value lands one row above y1.
	EXPECT_DOUBLE_EQ(plot_map_y(r, 1, 0, 1), 177 - 170);
	// A y range of zero width draws as if the span were 1.
	EXPECT_DOUBLE_EQ(plot_map_y(r, 3.5, 3, 3), 177 - 85);
}

// A run of flagged samples becomes one band reaching half a sample spacing past each end. For
// example, with spacing 2 the half-width is 1, giving -1..5. A lone sample uses a half-width of
// 0.5. Only the indices covered by both x and flags count.
TEST(PlotGeometry, BandsCoverRunsOfFlagsHalfASampleWide) {
	struct { std::vector<double> x, flags; std::vector<std::pair<double, double>> bands; const char *what; } cases[] = {
		{ { 0, 1, 2, 3, 4 }, { 0, 1, 1, 0, 1 }, { { 0.5, 2.5 }, { 3.5, 4.5 } }, "two runs, one at the end" },
		{ { 0, 1, 2 }, { 1, 0, 0 }, { { -0.5, 0.5 } }, "run at the start" },
		{ { 0, 2, 4 }, { 1, 1, 1 }, { { -1, 5 } }, "all flagged, step 2" },
		{ { 7 }, { 1 }, { { 6.5, 7.5 } }, "one value" },
		{ { 7 }, { 0 }, {}, "one zero flag" },
		{ { 0, 1, 2, 3 }, { 0, 1 }, { { 0.5, 1.5 } }, "flags shorter: the last index is 1" },
		{ {}, { 1 }, {}, "no x" },
	};
	for (auto &c : cases)
		EXPECT_EQ(plot_bands(c.x, c.flags), c.bands) << c.what;
}

TEST(PlotGeometry, GridValuesAreCappedWhateverTheRange) {
	std::vector<double> v = plot_grid_values(0, 4.2, 1);
	EXPECT_EQ(v, (std::vector<double>{ 0, 1, 2, 3, 4 }));
	v = plot_grid_values(-1, 1, 0.5);
	// From -1 to 1 in steps of 0.5, the middle value need only be zero within a tolerance scaled
	// by the step.
	ASSERT_EQ(v.size(), 5u);
	EXPECT_TRUE(plot_is_zero(v[2], 0.5));
	EXPECT_FALSE(plot_is_zero(v[3], 0.5));
	// The end is included with a tolerance of 1e-6 step.
	EXPECT_EQ(plot_grid_values(0.3, 1.0, 0.1).size(), 8u);

	// For each range, max - min can be NaN, infinite, zero or negative. Neither the major grid nor
	// the minor grid at step / divisions may exceed PLOT_MAX_LINES.
	struct { double min, max; const char *what; } hostile[] = {
		{ 1e300, 1e300, "huge value, no span" },
		{ 1e15, 1e15 + 0.5, "huge value, tiny span" },
		{ -1e308, 1e308, "span overflows" },
		{ nan_value, 1, "NaN minimum" },
		{ 0, nan_value, "NaN maximum" },
		{ -inf_value, 0, "infinite minimum" },
		{ 0, inf_value, "infinite maximum" },
		{ 5, 1, "reversed" },
	};
	for (auto &h : hostile) {
		for (int count : { 2, 5 }) {
			double step = plot_nice_step(h.max - h.min, count);
			std::vector<double> values = plot_grid_values(h.min, h.max, step);
			EXPECT_LE(values.size(), (size_t)PLOT_MAX_LINES) << h.what;
			std::vector<double> minor = plot_grid_values(h.min, h.max, step / plot_minor_divisions(step));
			EXPECT_LE(minor.size(), (size_t)PLOT_MAX_LINES) << h.what;
		}
	}
	// A non-positive or NaN step yields no lines at all.
	EXPECT_TRUE(plot_grid_values(0, 1, 0).empty());
	EXPECT_TRUE(plot_grid_values(0, 1, -1).empty());
	EXPECT_TRUE(plot_grid_values(0, 1, nan_value).empty());
	// At 1e300 adding 1 leaves the value unchanged, so the loop never advances on its own and
	// stops exactly at the cap.
	EXPECT_EQ(plot_grid_values(1e300, 1e300, 1).size(), (size_t)PLOT_MAX_LINES);
}

// With auto scale off, or with no points, the given scale is kept as the outer ring.
TEST(PlotGeometry, TargetOuterRingAndPointFading) {
	std::vector<double> none;
	EXPECT_DOUBLE_EQ(plot_target_outer(4, false, { 30 }, { 40 }, 4), 4);
	EXPECT_DOUBLE_EQ(plot_target_outer(4, true, none, none, 4), 4);
	// Largest distance 5 over 4 rings: nice step 1, outer 4.
	EXPECT_DOUBLE_EQ(plot_target_outer(4, true, { 3, 0.1 }, { 4, 0 }, 4), 4);
	// Distance 13 over 4 rings: raw 3.25, step 5, outer 20.
	EXPECT_DOUBLE_EQ(plot_target_outer(1, true, { 5 }, { 12 }, 4), 20);
	EXPECT_DOUBLE_EQ(plot_target_outer(2, true, { 0 }, { 0 }, 4), 2);
	EXPECT_DOUBLE_EQ(plot_target_outer(2, true, { nan_value }, { 1 }, 4), 2);
	EXPECT_DOUBLE_EQ(plot_target_outer(2, true, { inf_value }, { 1 }, 4), 4);
	// A zero scale without auto scale falls back to 1.
	EXPECT_DOUBLE_EQ(plot_target_outer(0, false, none, none, 4), 1);

	// Alpha depends on position index / (count - 1). A single point and points at or past 0.7 (7
	// of 10) are opaque. Index 0 gets 0.25, and between the two it rises linearly, so index 5 gets
	// 0.25 + 0.75 x 0.5 / 0.7.
	EXPECT_DOUBLE_EQ(plot_point_alpha(0, 1, 0.3), 1);
	EXPECT_DOUBLE_EQ(plot_point_alpha(10, 11, 0.3), 1);
	EXPECT_DOUBLE_EQ(plot_point_alpha(7, 11, 0.3), 1);
	EXPECT_DOUBLE_EQ(plot_point_alpha(0, 11, 0.3), 0.25);
	EXPECT_NEAR(plot_point_alpha(5, 11, 0.3), 0.25 + 0.75 * 0.5 / 0.7, 1e-12);
}

// Estimators 0 and 1 share the HFD graph. Out-of-range values get no graph, a null title and no
// history.
TEST(FocusHistory, EstimatorsChooseTheirGraphAndTitle) {
	struct { int estimator; focus_graph_kind graph; const char *title; } cases[] = {
		{ 0, FOCUS_GRAPH_HFD, "Focus HFD (px):" },
		{ 1, FOCUS_GRAPH_HFD, "Focus HFD (px):" },
		{ 2, FOCUS_GRAPH_CONTRAST, "RMS Contrast (x100):" },
		{ 3, FOCUS_GRAPH_BAHTINOV, "Bahtinov error (px):" },
		{ 4, FOCUS_GRAPH_NONE, nullptr },
		{ -1, FOCUS_GRAPH_NONE, nullptr },
	};
	focus_histories h;
	for (auto &c : cases) {
		EXPECT_EQ(focus_graph_for_estimator(c.estimator), c.graph) << c.estimator;
		const char *title = focus_graph_title(c.graph);
		if (c.title)
			EXPECT_STREQ(title, c.title) << c.estimator;
		else
			EXPECT_EQ(title, nullptr) << c.estimator;
		EXPECT_EQ(focus_history_of(&h, c.graph) == nullptr, c.graph == FOCUS_GRAPH_NONE) << c.estimator;
	}
	// Two names map to the HFD value, and unknown names give -1.
	EXPECT_EQ(focus_estimator_value("HFD_PEAK"), 1);
	EXPECT_EQ(focus_estimator_value("U_CURVE"), 1);
	EXPECT_EQ(focus_estimator_value("RMS_CONTRAST"), 2);
	EXPECT_EQ(focus_estimator_value("BAHTINOV"), 3);
	EXPECT_EQ(focus_estimator_value("OTHER"), -1);
}

TEST(FocusHistory, FramesAppendOnceKeepTheBestAndStartOverAtZero) {
	focus_histories h;
	// Zero measurements are never stored, so frame 0 with all zeros leaves every history empty
	// while still being accepted.
	EXPECT_TRUE(focus_histories_add(&h, 0, 0, 0, 0));
	EXPECT_TRUE(h.focus_hfd_history.isEmpty());
	EXPECT_TRUE(focus_histories_add(&h, 1, 2.5, 0.02, -1.5));
	EXPECT_DOUBLE_EQ(h.best_hfd, 2.5);
	EXPECT_TRUE(focus_histories_add(&h, 2, 3.0, 0.05, 0.5));
	EXPECT_DOUBLE_EQ(h.best_hfd, 2.5);          // a later 3.0 leaves it
	EXPECT_DOUBLE_EQ(h.best_contrast, 0.05);    // the largest, unscaled
	EXPECT_DOUBLE_EQ(h.best_bahtinov, 0.5);     // the smallest magnitude
	// Contrast is stored scaled by 100, while its best value stays unscaled.
	EXPECT_EQ(h.focus_contrast_history, (QVector<double>{ 2, 5 }));  // x100
	// The same frame again changes nothing.
	EXPECT_FALSE(focus_histories_add(&h, 2, 1.0, 0, 0));
	EXPECT_EQ(h.focus_hfd_history, (QVector<double>{ 2.5, 3.0 }));
	// Values the agent could not measure, or that are no number, are not kept.
	EXPECT_TRUE(focus_histories_add(&h, 3, nan_value, inf_value, 0));
	EXPECT_EQ(h.focus_hfd_history.size(), 2);
	EXPECT_EQ(h.focus_contrast_history.size(), 2);
	EXPECT_EQ(h.focus_bahtinov_history.size(), 2);

	// Frames 4 to 149 add 146 values to the existing 2. Only the newest FOCUS_HISTORY_MAX survive,
	// the oldest being 50. None of them beats 2.5, so best_hfd is kept.
	for (int f = 4; f < 150; f++)
		focus_histories_add(&h, f, f, 0, 0);
	ASSERT_EQ(h.focus_hfd_history.size(), FOCUS_HISTORY_MAX);
	EXPECT_DOUBLE_EQ(h.focus_hfd_history.last(), 149);
	EXPECT_DOUBLE_EQ(h.focus_hfd_history.first(), 50);
	EXPECT_DOUBLE_EQ(h.best_hfd, 2.5);

	// A new run: frame 0 empties everything, best values too.
	EXPECT_TRUE(focus_histories_add(&h, 0, 4, 0, 0));
	EXPECT_EQ(h.focus_hfd_history, (QVector<double>{ 4 }));
	EXPECT_TRUE(h.focus_contrast_history.isEmpty());
	EXPECT_TRUE(h.focus_bahtinov_history.isEmpty());
	EXPECT_DOUBLE_EQ(h.best_hfd, 4);
	EXPECT_DOUBLE_EQ(h.best_contrast, 0);
}

TEST(FocusHistory, GraphRangeWidensFlatHistoriesAndSkipsNonNumbers) {
	double lo = 0, hi = 0;
	// An empty history, or one holding only non-numbers, yields no range and returns false.
	EXPECT_FALSE(focus_graph_range({}, &lo, &hi));
	EXPECT_FALSE(focus_graph_range({ nan_value }, &lo, &hi));
	ASSERT_TRUE(focus_graph_range({ 2, 4, 3 }, &lo, &hi));
	// Span 2 is padded by 5% on each side: 2 - 0.1 and 4 + 0.1.
	EXPECT_DOUBLE_EQ(lo, 1.9);
	EXPECT_DOUBLE_EQ(hi, 4.1);
	ASSERT_TRUE(focus_graph_range({ 3 }, &lo, &hi));
	EXPECT_NEAR(lo, 2.67, 1e-12);
	EXPECT_NEAR(hi, 3.33, 1e-12);
	// Infinity is skipped, so the range comes from 2 and 4 alone.
	ASSERT_TRUE(focus_graph_range({ 2, inf_value, 4 }, &lo, &hi));
	EXPECT_DOUBLE_EQ(hi, 4.1);
}
