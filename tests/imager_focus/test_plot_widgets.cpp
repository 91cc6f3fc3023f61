// SimplePlot and FocusGraph offscreen: setters and their clamps, the focus
// graph's count axis, series and bands, and painting that ends whatever the
// ranges (NaN, infinity, a huge value with a tiny span).
#include <math.h>

#include <limits>

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "focus_graph.h"
#include "simple_plot.h"

namespace {

void ensure_app() {
	static int argc = 1;
	static char arg0[] = "test_imager_focus_window";
	static char *argv[] = { arg0, nullptr };
	static QApplication *app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
	(void)app;
}

QImage render(QWidget &w, int width, int height) {
	w.resize(width, height);
	QImage image(width, height, QImage::Format_ARGB32);
	image.fill(Qt::black);
	w.render(&image);
	return image;
}

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf_value = std::numeric_limits<double>::infinity();

}

TEST(PlotWidgets, SettersClampAndCutAsTheirOwnersExpect) {
	ensure_app();
	SimplePlot line(0);
	ASSERT_NE(line.bottom_axis, nullptr);
	EXPECT_EQ(line.target, nullptr);
	EXPECT_FALSE(line.top_axis->visible());
	EXPECT_FALSE(line.right_axis->labels_visible());
	EXPECT_TRUE(line.left_axis->visible());
	const QColor palette[] = { QColor(255, 0, 0), QColor(3, 172, 240), QColor(0, 200, 0), QColor(241, 183, 1), QColor(255, 0, 0) };
	for (const QColor &c : palette)
		EXPECT_EQ(line.add_series()->pen().color(), c);
	EXPECT_EQ(line.series(-1), nullptr);
	EXPECT_EQ(line.series(5), nullptr);
	line.series(0)->set_data({ 0, 1, 2 }, { 5, 6 });
	EXPECT_EQ(line.series(0)->x(), (QVector<double>{ 0, 1 }));
	EXPECT_EQ(line.series(0)->y(), (QVector<double>{ 5, 6 }));
	line.left_axis->set_tick_count(1);
	EXPECT_EQ(line.left_axis->tick_count(), 2);
	line.set_bands({ 7 }, { 1 }, QColor(255, 255, 255, 15));
	ASSERT_EQ(line.bands().size(), 1);
	EXPECT_EQ(line.bands()[0], std::make_pair(6.5, 7.5));
	line.clear_bands();
	EXPECT_TRUE(line.bands().isEmpty());

	SimplePlot target(1);
	EXPECT_EQ(target.bottom_axis, nullptr);
	ASSERT_NE(target.target, nullptr);
	EXPECT_EQ(target.add_series(), nullptr);
	EXPECT_EQ(target.series(0), nullptr);
	target.target->set_scale(0);
	EXPECT_DOUBLE_EQ(target.target->scale(), 1e-6);
	target.target->set_ring_count(0);
	EXPECT_EQ(target.target->ring_count(), 1);
	QVector<double> x, y;
	for (int i = 0; i < 120; i++) {
		x << i;
		y << -i;
	}
	target.target->set_max_points(54);
	target.target->set_data(x, y);
	ASSERT_EQ(target.target->x().size(), 54);
	EXPECT_DOUBLE_EQ(target.target->x().first(), 66);
	EXPECT_DOUBLE_EQ(target.target->y().last(), -119);
	target.target->set_max_points(0);
	target.target->set_data(x, y);
	EXPECT_EQ(target.target->x().size(), 120);
	target.target->set_max_points(10);
	EXPECT_EQ(target.target->x().size(), 10);
	EXPECT_DOUBLE_EQ(target.target->x().first(), 110);
}

TEST(FocusGraph, CountsSamplesKeepsSeriesOneAndBandsFollowTheFlags) {
	ensure_app();
	FocusGraph g;
	EXPECT_TRUE(g.top_axis->visible());
	EXPECT_FALSE(g.top_axis->labels_visible());
	EXPECT_EQ(g.bottom_axis->tick_count(), 4);
	EXPECT_EQ(g.right_axis->tick_count(), 5);
	EXPECT_EQ(g.series(0)->pen().color(), QColor(Qt::red));

	g.redraw_data({});
	EXPECT_DOUBLE_EQ(g.bottom_axis->maximum(), 1);
	g.redraw_data({ 3.5 });
	EXPECT_DOUBLE_EQ(g.bottom_axis->maximum(), 0.2);
	EXPECT_EQ(g.series(0)->x(), (QVector<double>{ 0 }));

	g.redraw_data2({ 1, 2, 3 }, { 4, 5, 6 }, { 0, 1, 0 });
	EXPECT_DOUBLE_EQ(g.bottom_axis->maximum(), 2.2);
	ASSERT_EQ(g.bands().size(), 1);
	EXPECT_EQ(g.bands()[0], std::make_pair(0.5, 1.5));
	EXPECT_EQ(g.band_colour(), QColor(255, 255, 255, 15));
	// Different lengths: the previous picture stays.
	g.redraw_data2({ 1, 2 }, { 4, 5, 6 }, { 1, 1 });
	EXPECT_EQ(g.series(0)->y(), (QVector<double>{ 1, 2, 3 }));
	EXPECT_EQ(g.bands().size(), 1);
	// Flags of another length remove the bands.
	g.redraw_data2({ 1, 2, 3 }, { 4, 5, 6 }, { 1 });
	EXPECT_TRUE(g.bands().isEmpty());
	// One series redrawn, the other kept.
	g.redraw_data({ 9, 8 });
	EXPECT_EQ(g.series(0)->y(), (QVector<double>{ 9, 8 }));
	EXPECT_EQ(g.series(1)->y(), (QVector<double>{ 4, 5, 6 }));
	// The y axis moves only when set.
	EXPECT_DOUBLE_EQ(g.left_axis->maximum(), 1);
	g.set_yaxis_range(-2, 7);
	EXPECT_DOUBLE_EQ(g.left_axis->minimum(), -2);
}

TEST(PlotWidgets, PaintingEndsOnHostileRangesAndTheZeroLineIsBrighter) {
	ensure_app();
	FocusGraph g;
	g.set_background(QBrush(Qt::black));
	g.redraw_data2({ 1, nan_value, inf_value, -1e308 }, { 0, 0, 0, 0 }, { 1, 0, 1, 1 });
	struct { double xmin, xmax, ymin, ymax; const char *what; } ranges[] = {
		{ 0, 1, nan_value, nan_value, "NaN y" },
		{ -inf_value, inf_value, 0, 1, "infinite x" },
		{ 1e300, 1e300, 1e300, 1e300, "huge values, no span" },
		{ 0, 1, 1e15, 1e15 + 0.5, "huge value, tiny span" },
		{ -1e308, 1e308, -1e308, 1e308, "span overflows" },
		{ 5, 1, 3, -3, "reversed" },
	};
	for (auto &r : ranges) {
		g.bottom_axis->set_range(r.xmin, r.xmax);
		g.left_axis->set_range(r.ymin, r.ymax);
		QImage image = render(g, 200, 150);
		EXPECT_EQ(image.width(), 200) << r.what;
	}
	// Margins bigger than the widget still leave an area to draw into.
	g.set_margins(500, 500, 500, 500);
	render(g, 50, 40);
	g.set_margins(42, 8, 8, 22);

	// Area x 42..191, y 8..127; y from -1 to 1 in steps of 0.5: the zero
	// line at row 67, the 0.5 line at row 37. Column 110 meets no vertical
	// grid line (x steps of 0.2 land on columns 42, 72, 102, ...).
	g.redraw_data({});
	g.bottom_axis->set_range(0, 1);
	g.left_axis->set_range(-1, 1);
	QImage image = render(g, 200, 150);
	int zero = qGray(image.pixel(110, 67)), other = qGray(image.pixel(110, 37)), empty = qGray(image.pixel(110, 52));
	EXPECT_GT(zero, other + 30) << zero << " " << other;
	EXPECT_GT(other, empty) << other << " " << empty;
}

TEST(PlotWidgets, TargetPlotDrawsTheNewestPointInItsOwnColour) {
	ensure_app();
	SimplePlot target(1);
	target.set_background(QBrush(Qt::black));
	target.target->set_data({ 0 }, { 0 });
	QImage image = render(target, 201, 201);
	QColor centre = QColor::fromRgb(image.pixel(100, 100));
	EXPECT_EQ(centre, QColor(255, 50, 50));
	// Auto scale with a point far out keeps it inside the rings.
	target.target->set_auto_scale(true);
	target.target->set_data({ 0, 300, nan_value }, { 0, 400, 1 });
	render(target, 201, 201);
}
