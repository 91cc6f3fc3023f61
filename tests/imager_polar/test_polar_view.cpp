// The polar-alignment error view: scale choice, geometry, arrows and texts
// without a screen, and the painted widget offscreen, its colours looked up
// at the points the geometry gives.
#include <math.h>

#include <memory>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "polar_alignment_widget.h"
#include "polar_view_geometry.h"

static QApplication &app() {
	static int argc = 1;
	static char name[] = "test_polar_view";
	static char *argv[] = { name, nullptr };
	static QApplication *a = new QApplication(argc, argv);
	return *a;
}

TEST(PolarViewGeometry, ScaleIsTheFirstWhoseLimitHoldsTheTotal) {
	struct {
		double total;
		double outer;
	} cases[] = { { 0, 6 }, { 0.583, 6 }, { 6, 6 }, { 6.01, 60 }, { 60, 60 }, { 60.5, 300 }, { 300, 300 }, { 301, 900 }, { 900, 900 }, { 1200, 900 } };
	const std::vector<polar_scale> &scales = default_polar_scales();
	for (auto &c : cases) {
		int i = polar_scale_index(scales, c.total);
		ASSERT_GE(i, 0);
		EXPECT_EQ(scales[i].rings.back(), c.outer) << c.total;
		EXPECT_EQ(scales[i].limit, c.outer) << c.total;
	}
	EXPECT_EQ(polar_scale_index({}, 1), -1);
}

TEST(PolarViewGeometry, TargetMarkerArrowsAndTexts) {
	struct {
		int w, h, margin, radius, cx, cy;
	} sizes[] = { { 380, 240, 24, 95, 119, 120 }, { 360, 240, 24, 90, 114, 120 }, { 800, 300, 30, 120, 150, 150 }, { 361, 241, 24, 90, 114, 120 } };
	for (auto &s : sizes) {
		polar_target t = polar_target_geometry(s.w, s.h);
		EXPECT_EQ(t.margin, s.margin) << s.w << "x" << s.h;
		EXPECT_EQ(t.radius, s.radius) << s.w << "x" << s.h;
		EXPECT_EQ(t.cx, s.cx) << s.w << "x" << s.h;
		EXPECT_EQ(t.cy, s.cy) << s.w << "x" << s.h;
	}
	// Altitude 0.5', azimuth -0.3' on the 6' scale: right of and below the centre.
	polar_target t = polar_target_geometry(380, 240);
	polar_point p = polar_marker_position(t, 6, 0.5, -0.3);
	EXPECT_NEAR(p.x - t.cx, 0.05 * t.radius, 1e-9);
	EXPECT_NEAR(p.y - t.cy, 0.5 / 6 * t.radius, 1e-9);
	// The drawn marker: where it lies while near the 380 x 240 view, held to
	// the view and 16 px around it beyond, none for a position that is no number.
	struct {
		double x, y;
		bool drawn;
		double at_x, at_y;
	} drawn[] = { { 100.5, 50, true, 100.5, 50 }, { -16, 256, true, -16, 256 }, { -1e13, 1e13, true, -16, 256 },
		{ INFINITY, -INFINITY, true, 396, -16 }, { NAN, 10, false, 0, 0 }, { 10, NAN, false, 0, 0 } };
	for (auto &d : drawn) {
		polar_point at = { 0, 0 };
		EXPECT_EQ(polar_marker_drawn({ d.x, d.y }, 380, 240, &at), d.drawn) << d.x << ", " << d.y;
		EXPECT_EQ(at.x, d.at_x) << d.x << ", " << d.y;
		EXPECT_EQ(at.y, d.at_y) << d.x << ", " << d.y;
	}
	struct {
		double total;
		polar_error_class kind;
	} classes[] = { { 0, POLAR_ERROR_GOOD }, { 0.999, POLAR_ERROR_GOOD }, { 1, POLAR_ERROR_WARNING }, { 6, POLAR_ERROR_WARNING }, { 6.01, POLAR_ERROR_BAD } };
	for (auto &c : classes)
		EXPECT_EQ(polar_error_class_of(c.total), c.kind) << c.total;
	struct {
		double arcmin;
		const char *ring, *value;
	} texts[] = { { 1, "1'", "1.00'" }, { 6, "6'", "6.00'" }, { 60, "1°", "1.00°" }, { 300, "5°", "5.00°" }, { 900, "15°", "15.00°" },
		{ -75.5, "-1°", "1.26°" }, { 0.3, "0'", "0.30'" }, { 59.999, "60'", "60.00'" } };
	for (auto &c : texts) {
		if (c.arcmin > 0) {
			EXPECT_EQ(polar_ring_label(c.arcmin), c.ring) << c.arcmin;
		}
		EXPECT_EQ(polar_value_text(c.arcmin), c.value) << c.arcmin;
	}
	// Arrows: right / left for azimuth, up / down for altitude, none at 0.01'.
	int x0 = polar_readout_x(t), cy = t.cy;
	EXPECT_EQ(x0, 224);
	std::vector<polar_int_point> right = polar_azimuth_arrow(x0, cy, 2), left = polar_azimuth_arrow(x0, cy, -2);
	std::vector<polar_int_point> up = polar_altitude_arrow(x0, cy, 2), down = polar_altitude_arrow(x0, cy, -2);
	ASSERT_EQ(right.size(), 7u);
	ASSERT_EQ(left.size(), 7u);
	EXPECT_EQ(right[4].x, x0 + 28);
	EXPECT_EQ(right[4].y, cy - 20);
	EXPECT_EQ(left[4].x, x0 + 4);
	EXPECT_EQ(left[0].x, x0 + 28);
	ASSERT_EQ(up.size(), 7u);
	EXPECT_EQ(up[4].x, x0 + 16);
	EXPECT_EQ(up[4].y, cy + 8);
	EXPECT_EQ(down[4].y, cy + 32);
	EXPECT_EQ(down[0].y, cy + 8);
	EXPECT_TRUE(polar_azimuth_arrow(x0, cy, 0.01).empty());
	EXPECT_TRUE(polar_altitude_arrow(x0, cy, -0.01).empty());
	EXPECT_FALSE(polar_altitude_arrow(x0, cy, 0.011).empty());
}

// The brightest pixel of a 3 x 3 patch, so antialiasing cannot hide a line.
static QColor around(const QImage &image, int x, int y) {
	QColor best(0, 0, 0);
	for (int dy = -1; dy <= 1; dy++)
		for (int dx = -1; dx <= 1; dx++) {
			if (!image.valid(x + dx, y + dy))
				continue;
			QColor c = image.pixelColor(x + dx, y + dy);
			if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue())
				best = c;
		}
	return best;
}

static QImage render(PolarAlignmentWidget &view) {
	QImage image(view.size(), QImage::Format_ARGB32);
	image.fill(Qt::black);
	view.render(&image);
	return image;
}

// For a table of errors: the scale, the marker (at alpha 0.35 over black) and
// the two readout arrows or dots in the colour of the error's class.
TEST(PolarAlignmentWidget, ScaleMarkerAndArrowsForATableOfErrors) {
	app();
	struct {
		double alt, az;
		double outer;
		QColor colour;
	} cases[] = {
		{ 0.5, -0.3, 6, Qt::green },
		{ 0, 0, 6, Qt::green },
		{ 3.6, 4.8, 6, QColor(255, 180, 0) },        // total exactly 6'
		{ -6.01, 0, 60, Qt::red },
		{ 20, -35, 60, Qt::red },
		{ -150, 200, 300, Qt::red },
		{ 400, -500, 900, Qt::red },
	};
	PolarAlignmentWidget view;
	view.resize(380, 240);
	polar_target t = polar_target_geometry(380, 240);
	int x0 = polar_readout_x(t);
	for (auto &c : cases) {
		std::string name = std::to_string(c.alt) + "," + std::to_string(c.az);
		view.set_polar_error(c.alt, c.az);
		EXPECT_EQ(default_polar_scales()[view.scale_index()].limit, c.outer) << name;
		EXPECT_EQ(view.marker_color(), c.colour) << name;
		QImage image = render(view);
		// Marker fill: the class colour at alpha 0.35 over the black background,
		// looked at 3 px off its centre diagonally (an axis or ring may run
		// through the centre itself; at zero error the centre mark covers it).
		polar_point p = polar_marker_position(t, c.outer, c.alt, c.az);
		int filled = 0;
		for (int dx : { -3, 3 })
			for (int dy : { -3, 3 }) {
				QColor fill = image.pixelColor((int)lround(p.x) + dx, (int)lround(p.y) + dy);
				bool near = abs(fill.red() - c.colour.red() * 35 / 100) <= 12 && abs(fill.green() - c.colour.green() * 35 / 100) <= 12 &&
					abs(fill.blue() - c.colour.blue() * 35 / 100) <= 12;
				filled += near;
			}
		if (c.alt != 0 || c.az != 0) {
			EXPECT_GE(filled, 2) << name << " marker at " << p.x << "," << p.y;
		}
		// Readout markers in the opaque colour: inside the arrow's body or the dot.
		QPoint azimuth(x0 + 16, t.cy - 20), altitude(x0 + 16, t.cy + 20);
		if (fabs(c.az) > 0.01)
			azimuth = QPoint(c.az > 0 ? x0 + 10 : x0 + 22, t.cy - 20);
		if (fabs(c.alt) > 0.01)
			altitude = QPoint(x0 + 16, c.alt > 0 ? t.cy + 26 : t.cy + 14);
		EXPECT_EQ(image.pixelColor(azimuth), c.colour) << name << " azimuth marker";
		EXPECT_EQ(image.pixelColor(altitude), c.colour) << name << " altitude marker";
		// The arrow points the right way: its tail side is background.
		if (fabs(c.az) > 0.01) {
			QPoint tail(c.az > 0 ? x0 + 27 : x0 + 5, t.cy - 26);
			EXPECT_EQ(image.pixelColor(tail), QColor(Qt::black)) << name << " azimuth tip side";
		}
		// The outer ring at 45°, the inner ring where the scale puts it.
		const std::vector<double> &rings = default_polar_scales()[view.scale_index()].rings;
		for (double ring : rings) {
			double r = ring / c.outer * t.radius;
			QColor at = around(image, (int)lround(t.cx + r * cos(M_PI / 4)), (int)lround(t.cy + r * sin(M_PI / 4)));
			EXPECT_GT(at.red(), 100) << name << " ring " << ring;
		}
	}
}

TEST(PolarAlignmentWidget, NotValidShowsNoMarkerAndRepaintsOnlyOnAChange) {
	app();
	PolarAlignmentWidget view;
	view.resize(380, 240);
	view.show();
	view.set_polar_error(0.5, -0.3);
	polar_target t = polar_target_geometry(380, 240);
	int x0 = polar_readout_x(t);
	int paints = 0;
	struct counter : QObject {
		int *paints;
		bool eventFilter(QObject *, QEvent *e) override {
			if (e->type() == QEvent::Paint)
				(*paints)++;
			return false;
		}
	} filter;
	filter.paints = &paints;
	view.installEventFilter(&filter);
	view.set_error_valid(false);
	QImage image = render(view);
	polar_point p = polar_marker_position(t, 6, 0.5, -0.3);
	EXPECT_EQ(image.pixelColor((int)lround(p.x), (int)lround(p.y)), QColor(Qt::black)) << "no marker";
	EXPECT_EQ(image.pixelColor(x0 + 10, t.cy - 20), QColor(Qt::black)) << "no arrow";
	QCoreApplication::processEvents();
	QCoreApplication::processEvents();
	int after_first = paints;
	EXPECT_GE(after_first, 1);
	view.set_error_valid(false);
	view.set_accuracy_warning(false);
	QCoreApplication::processEvents();
	QCoreApplication::processEvents();
	EXPECT_EQ(paints, after_first) << "the same flags again repaint nothing";
	// The warning mark sits in the top left corner.
	view.set_accuracy_warning(true);
	QImage warned = render(view);
	QColor corner = warned.pixelColor(18, 27);
	EXPECT_GT(corner.red() + corner.green(), 200) << "warning in the corner";
}

// Half opacity: the whole view, background included, lets half of what lies
// beneath through.
TEST(PolarAlignmentWidget, HalfOpacityShowsWhatLiesBeneath) {
	app();
	PolarAlignmentWidget view;
	view.resize(380, 240);
	view.set_opacity(0.5);
	EXPECT_TRUE(view.testAttribute(Qt::WA_TranslucentBackground));
	QImage image(view.size(), QImage::Format_ARGB32);
	image.fill(QColor(0, 0, 200));
	view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
	QColor background = image.pixelColor(370, 230);   // inside the rounded rectangle, away from the drawing
	EXPECT_NEAR(background.blue(), 100, 8);
	view.set_opacity(1);
	EXPECT_FALSE(view.testAttribute(Qt::WA_TranslucentBackground));
}
