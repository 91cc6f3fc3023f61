// The correction-response bar: its colour rule, where it draws its parts and
// what a painted bar shows with and without a value.
#include <math.h>

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "balance_bar.h"
#include "window_test.h"

namespace {

class BalanceBarTest : public ImagerWindowTest {};

// The darkest pixel of a column between two rows (the marker's outline is dark).
int darkest(const QImage &image, int x, int y0, int y1) {
	int best = 255;
	for (int y = y0; y <= y1; y++)
		best = std::min(best, qGray(image.pixel(x, y)));
	return best;
}

}

TEST_F(BalanceBarTest, ColoursByMagnitudeWithInclusiveLimits) {
	BalanceBar bar;
	const QColor good(87, 164, 101), warning(190, 155, 70), bad(182, 87, 80);
	struct { double v; QColor colour; } cases[] = {
		{ 0, good }, { 0.2, good }, { -0.2, good }, { 0.2001, warning }, { 0.4, warning }, { -0.4, warning },
		{ 0.5, bad }, { -0.5, bad }, { NAN, bad }, { INFINITY, bad },
	};
	for (auto &c : cases)
		EXPECT_EQ(bar.value_color(c.v), c.colour) << c.v;
	EXPECT_EQ(format_correction_response(&bar, 0.0, true), "<span style='color:#57a465;'>+0.00</span>");
	EXPECT_EQ(format_correction_response(&bar, -0.126, true), QString::fromUtf8("<span style='color:#57a465;'>\u22120.13</span>"));
	EXPECT_EQ(format_correction_response(&bar, 0.45, true), "<span style='color:#b65750;'>+0.45</span>");
	EXPECT_EQ(format_correction_response(&bar, 0.45, false), "n/a");
	EXPECT_EQ(bar.sizeHint(), QSize(180, 22));
	EXPECT_EQ(bar.minimumSizeHint(), QSize(60, 12));
	EXPECT_FALSE(bar.valid());
}

TEST_F(BalanceBarTest, GeometryOfTheGuideTabBarAndTheLimits) {
	balance_bar_geometry g = balance_bar_layout(140, 16, 0.45);
	EXPECT_DOUBLE_EQ(g.w, 138);
	EXPECT_NEAR(g.s, 4.76, 1e-9);
	EXPECT_DOUBLE_EQ(g.k, 7);
	EXPECT_DOUBLE_EQ(g.centre, 70);
	EXPECT_DOUBLE_EQ(g.marker, 104.5);
	struct { int w, h; double s, k; } sizes[] = { { 180, 22, 6.8, 10 }, { 60, 12, 3.4, 5 }, { 300, 60, 8, 11 }, { 60, 4, 3, 5 } };
	for (auto &c : sizes) {
		balance_bar_geometry s = balance_bar_layout(c.w, c.h, 0);
		EXPECT_NEAR(s.s, c.s, 1e-9) << c.w << "x" << c.h;
		EXPECT_NEAR(s.k, c.k, 1e-9) << c.w << "x" << c.h;
	}
	// Beyond the range the marker sits at the end; NaN does not escape the bar.
	EXPECT_DOUBLE_EQ(balance_bar_layout(140, 16, 2.0).marker, 139);
	EXPECT_DOUBLE_EQ(balance_bar_layout(140, 16, -5.0).marker, 1);
	double nan_marker = balance_bar_layout(140, 16, NAN).marker;
	EXPECT_TRUE(nan_marker >= 1 && nan_marker <= 139);
}

TEST_F(BalanceBarTest, PaintsTheMarkerOnlyForAValidValue) {
	BalanceBar bar;
	bar.setFixedSize(180, 22);
	bar.set_value(0.45, true);
	QImage marked = bar.grab().toImage();
	// Marker tip at x = 1 + 0.75 * 178 = 134.5, under the scale (rows 8 to 18).
	balance_bar_geometry g = balance_bar_layout(180, 22, 0.45);
	int tip = (int)g.marker;
	int under_scale_top = (int)ceil(g.y + g.s + 2), under_scale_bottom = (int)(g.y + g.s + g.k);
	int at_tip = darkest(marked, tip, under_scale_top, under_scale_bottom);
	EXPECT_LT(at_tip, darkest(marked, 30, under_scale_top, under_scale_bottom) - 40);

	bar.set_value(0.45, false);
	QImage plain = bar.grab().toImage();
	EXPECT_FALSE(bar.valid());
	EXPECT_GT(darkest(plain, tip, under_scale_top, under_scale_bottom), at_tip + 40);
	// The scale is the same, its centre band green and its ends red.
	int scale_row = (int)(g.y + g.s / 2);
	EXPECT_EQ(plain.pixelColor((int)g.centre + 5, scale_row), marked.pixelColor((int)g.centre + 5, scale_row));
	QColor centre = plain.pixelColor((int)g.centre + 5, scale_row), end = plain.pixelColor(5, scale_row);
	EXPECT_GT(centre.green(), centre.red());
	EXPECT_GT(end.red(), end.green());
}
