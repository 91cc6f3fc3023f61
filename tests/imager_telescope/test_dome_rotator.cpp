// Dome and rotator: the views offscreen (setters, blinking, picks by mouse,
// colours at computed points), the updaters' texts and the dome view's type
// for recorded sequences, and against the observatory what the controls
// send: goto or abort, shutter, slaving, relative moves and syncs with their
// confirmation.
#include "window_test.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include "app_style.h"
#include "device_write_queue.h"
#include "dome_view.h"
#include "imager_client.h"
#include "imager_config.h"
#include "indigo_test_support.h"
#include "property_cache.h"
#include "property_records.h"
#include "rotator_view.h"
#include "sequence_item_model.h"

namespace {

class DomeRotatorTest : public ImagerWindowTest {
protected:
	void TearDown() override {
		window.reset();
		property_cache::clear();
		records.clear();
		ImagerWindowTest::TearDown();
	}
	template <class T> T *w(const char *name) {
		T *widget = window->findChild<T *>(name);
		EXPECT_NE(widget, nullptr) << name;
		return widget;
	}
	void define(record r) {
		window->on_property_define(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	void change(record r) {
		window->on_property_change(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	std::vector<record> records;
};

record mount(const char *name, indigo_property_type type, indigo_property_state state, const std::vector<record_item> &items) {
	return make_record("Mount Agent", name, type, state, items);
}

const indigo_property_type N = INDIGO_NUMBER_VECTOR, S = INDIGO_SWITCH_VECTOR, L = INDIGO_LIGHT_VECTOR;

QColor pixel(const QImage &image, QPointF at) {
	return image.pixelColor((int)lround(at.x()), (int)lround(at.y()));
}

bool near_colour(const QColor &a, const QColor &b, int tolerance) {
	return abs(a.red() - b.red()) <= tolerance && abs(a.green() - b.green()) <= tolerance && abs(a.blue() - b.blue()) <= tolerance;
}

// A 2.5 m slit dome, open towards the east, in a 300 x 220 view: the
// telescope at altitude 30 looks east through the slit.
void slit_dome_scene(DomeView &view) {
	view.resize(300, 220);
	view.set_alignment(Qt::AlignTop | Qt::AlignHCenter);
	view.set_dome_dimensions(2.5, 1.0, 0, 0, 0, 0);
	view.set_dome_type(0);
	view.set_dome_shutter(1.0);
	view.set_dome_azimuth(90);
	view.set_dome_telescope(90, 30);
}

// Renders a widget on an opaque black image.
QImage render(QWidget *widget) {
	QImage image(widget->size(), QImage::Format_ARGB32);
	image.fill(Qt::black);
	widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
	return image;
}

}

TEST_F(DomeRotatorTest, DomeViewSettersNormaliseClampAndBlinkWhileAnythingMoves) {
	DomeView view;
	view.set_dome_azimuth(-30);
	EXPECT_DOUBLE_EQ(view.model().dome_azimuth, 330);
	view.set_dome_azimuth(725);
	EXPECT_DOUBLE_EQ(view.model().dome_azimuth, 5);
	view.set_dome_telescope(-90, 95);
	EXPECT_DOUBLE_EQ(view.model().telescope_azimuth, 270);
	EXPECT_DOUBLE_EQ(view.model().telescope_altitude, 90);
	view.set_dome_shutter(1.5);
	EXPECT_DOUBLE_EQ(view.model().shutter, 1);
	view.set_dome_shutter(-1);
	EXPECT_DOUBLE_EQ(view.model().shutter, 0);

	EXPECT_FALSE(view.blinking());
	view.start_shutter_motion();
	view.start_azimuth_motion();
	view.stop_shutter_motion();
	EXPECT_TRUE(view.blinking()) << "the dome still turns";
	view.stop_azimuth_motion();
	EXPECT_FALSE(view.blinking());
	view.stop_azimuth_motion();
	EXPECT_FALSE(view.blinking());
}

// A slit dome seen from above, offscreen: the opening in the sky colour on
// the axis, the roof beside it, the hit marker green when aligned and black
// when the dome blocks the view.
TEST_F(DomeRotatorTest, DomeViewDrawsTheOpeningRoofAndHitMarkerWhereTheGeometrySays) {
	DomeView view;
	slit_dome_scene(view);
	QImage image = render(&view);
	EXPECT_DOUBLE_EQ(view.centre().x(), 150);
	EXPECT_DOUBLE_EQ(view.centre().y(), 110);
	EXPECT_NEAR(view.scale(), 34.8, 1e-9);
	dome_vec hit;
	ASSERT_TRUE(dome_intersect(view.model(), &hit));
	QColor marker = pixel(image, view.to_screen(hit.x, hit.y));
	EXPECT_GT(marker.green(), marker.red() + 60) << marker.name().toStdString();
	// On the slit's axis between the beam's end and the rim: sky; beside the slit: roof.
	QColor sky = pixel(image, view.to_screen(2.3, 0.3));
	EXPECT_TRUE(near_colour(sky, QColor(24, 44, 68), 12)) << sky.name().toStdString();
	QColor roof = pixel(image, view.to_screen(0, 1.6));
	EXPECT_GT(roof.blue(), 60) << roof.name().toStdString();
	EXPECT_FALSE(near_colour(roof, QColor(24, 44, 68), 12));

	view.set_dome_azimuth(270);
	image = render(&view);
	marker = pixel(image, view.to_screen(hit.x, hit.y));
	EXPECT_LT(marker.red() + marker.green() + marker.blue(), 30) << "blocked: the marker is black, " << marker.name().toStdString();
	bool ok = true;
	EXPECT_EQ(view.status_text(&ok), "Dome blocks the view, needs 90.0°");

	view.set_dome_dimensions(0, 1, 0, 0, 0, 0);
	image = render(&view);
	int coloured = 0;
	for (int y = 0; y < image.height(); y++)
		for (int x = 0; x < image.width(); x++)
			if (image.pixelColor(x, y).green() > image.pixelColor(x, y).red() + 60)
				coloured++;
	EXPECT_EQ(coloured, 0) << "no dimensions: only the text";
}

// A shutter position or a dome radius that is no finite number: the shutter
// reads as closed and the radius as none, and the view paints what it paints
// for those.
TEST_F(DomeRotatorTest, DomeViewTakesNumbersNotFiniteAsClosedOrNoDimensions) {
	struct { double radius, shutter; int type; double radius_kept, shutter_kept; } cases[] = {
		{ 2.5, NAN, 1, 2.5, 0 }, { 2.5, NAN, 0, 2.5, 0 }, { INFINITY, 1, 0, 0, 1 }, { NAN, 1, 0, 0, 1 }, { -INFINITY, 0.5, 1, 0, 0.5 },
	};
	for (auto &c : cases) {
		DomeView view, same;
		for (DomeView *v : { &view, &same }) {
			slit_dome_scene(*v);
			v->set_dome_type(c.type);
		}
		view.set_dome_dimensions(c.radius, 1.0, 0, 0, 0, 0);
		view.set_dome_shutter(c.shutter);
		same.set_dome_dimensions(c.radius_kept, 1.0, 0, 0, 0, 0);
		same.set_dome_shutter(c.shutter_kept);
		EXPECT_DOUBLE_EQ(view.model().radius, c.radius_kept) << c.radius << " " << c.shutter;
		EXPECT_DOUBLE_EQ(view.model().shutter, c.shutter_kept) << c.radius << " " << c.shutter;
		EXPECT_EQ(render(&view), render(&same)) << c.radius << " " << c.shutter;
	}
	DomeView view;
	view.set_dome_radius(INFINITY);
	EXPECT_DOUBLE_EQ(view.model().radius, 0);
}

namespace {

// Counts the paints of the widget it watches.
struct paint_counter : QObject {
	int paints = 0;
	bool eventFilter(QObject *, QEvent *event) override {
		paints += event->type() == QEvent::Paint;
		return false;
	}
};

// Whether any pixel of the region has the colour's hue.
bool shows_colour(const QImage &image, QRect region, const QColor &colour) {
	region &= image.rect();
	for (int y = region.top(); y <= region.bottom(); y++)
		for (int x = region.left(); x <= region.right(); x++) {
			QColor c = image.pixelColor(x, y);
			if (c.value() > 40 && c.saturation() > 120 && abs(c.hue() - colour.hue()) < 20)
				return true;
		}
	return false;
}

// The region of the view lacks the colour; the setter repaints the shown view
// and the colour shows there (a blinking part in one of its phases). The
// setter's own repaint is the update it posts: delivered alone, with no
// timer run in between (a blink would repaint anyway).
template <class View> void expect_colour_setter_paints(View &view, void (View::*set)(const QColor &), QRect region, const char *what) {
	const QColor magenta(255, 0, 255);
	EXPECT_FALSE(shows_colour(render(&view), region, magenta)) << what;
	paint_counter counter;
	view.installEventFilter(&counter);
	view.show();
	ASSERT_TRUE(run_events_until([&] { return counter.paints > 0; })) << what;
	QCoreApplication::sendPostedEvents(&view, QEvent::UpdateRequest);
	int before = counter.paints;
	(view.*set)(magenta);
	QCoreApplication::sendPostedEvents(&view, QEvent::UpdateRequest);
	EXPECT_GT(counter.paints, before) << what;
	EXPECT_TRUE(run_events_until([&] { return shows_colour(render(&view), region, magenta); })) << what;
}

}

// Each value alone is stored as the pairs store it (normalised, clamped) and
// repaints the shown view.
TEST_F(DomeRotatorTest, DomeViewSingleValuesStoreAndRepaint) {
	DomeView view;
	view.resize(220, 220);
	paint_counter counter;
	view.installEventFilter(&counter);
	view.show();
	ASSERT_TRUE(run_events_until([&] { return counter.paints > 0; }));
	view.set_dome_telescope(100, 20);
	struct {
		const char *what;
		std::function<void()> set;
		std::function<double()> stored;
		double expected;
	} cases[] = {
		{ "radius", [&] { view.set_dome_radius(3.5); }, [&] { return view.model().radius; }, 3.5 },
		{ "shutter width", [&] { view.set_dome_shutter_width(1.2); }, [&] { return view.model().shutter_width; }, 1.2 },
		{ "offset north-south", [&] { view.set_dome_offset_ns(0.3); }, [&] { return view.model().offset_ns; }, 0.3 },
		{ "offset east-west", [&] { view.set_dome_offset_ew(-0.2); }, [&] { return view.model().offset_ew; }, -0.2 },
		{ "vertical offset", [&] { view.set_dome_offset_vertical(0.4); }, [&] { return view.model().offset_vertical; }, 0.4 },
		{ "OTA offset", [&] { view.set_dome_ota_offset(0.25); }, [&] { return view.model().ota_offset; }, 0.25 },
		{ "shutter open", [&] { view.set_dome_shutter_open(true); }, [&] { return view.model().shutter; }, 1.0 },
		{ "shutter closed", [&] { view.set_dome_shutter_open(false); }, [&] { return view.model().shutter; }, 0.0 },
		{ "telescope azimuth", [&] { view.set_dome_telescope_azimuth(-30); }, [&] { return view.model().telescope_azimuth; }, 330 },
		{ "telescope azimuth leaves the altitude", [] {}, [&] { return view.model().telescope_altitude; }, 20 },
		{ "telescope altitude", [&] { view.set_dome_telescope_altitude(95); }, [&] { return view.model().telescope_altitude; }, 90 },
		{ "telescope altitude leaves the azimuth", [] {}, [&] { return view.model().telescope_azimuth; }, 330 },
	};
	for (auto &c : cases) {
		int before = counter.paints;
		c.set();
		EXPECT_DOUBLE_EQ(c.stored(), c.expected) << c.what;
		if (strstr(c.what, "leaves"))
			continue;
		EXPECT_TRUE(run_events_until([&] { return counter.paints > before; })) << c.what;
	}
}

// Each colour setter repaints the layer it colours: background, roof,
// opening, telescope, texts, the clear and the blocked view, the moving rim.
TEST_F(DomeRotatorTest, DomeViewColourSettersPaintTheirLayer) {
	const QPointF hit_marker(-1, -1);
	struct {
		const char *what;
		void (DomeView::*set)(const QColor &);
		QPointF at;                 // metres; the hit marker; or none: the whole view
		std::function<void(DomeView &)> scene;
	} cases[] = {
		{ "background", &DomeView::set_background_color, QPointF(), nullptr },
		{ "dome", &DomeView::set_dome_color, QPointF(0, 1.6), nullptr },
		{ "sky", &DomeView::set_sky_color, QPointF(2.3, 0.3), nullptr },
		{ "telescope", &DomeView::set_telescope_color, QPointF(0.3, 0.03), nullptr },
		{ "ok", &DomeView::set_ok_color, hit_marker, nullptr },
		{ "alert", &DomeView::set_alert_color, hit_marker, [](DomeView &v) { v.set_dome_azimuth(270); } },
		{ "motion", &DomeView::set_motion_color, QPointF(0, -2.5), [](DomeView &v) { v.start_azimuth_motion(); } },
		{ "text", &DomeView::set_text_color, QPointF(), [](DomeView &v) { v.set_dome_radius(0); } },
	};
	for (auto &c : cases) {
		DomeView view;
		slit_dome_scene(view);
		if (c.scene)
			c.scene(view);
		render(&view);   // lays the view out
		QRect region = view.rect();
		dome_vec hit;
		if (c.at == hit_marker && dome_intersect(view.model(), &hit))
			region = QRect(view.to_screen(hit.x, hit.y).toPoint() - QPoint(4, 4), QSize(9, 9));
		else if (!c.at.isNull())
			region = QRect(view.to_screen(c.at.x(), c.at.y()).toPoint() - QPoint(2, 2), QSize(5, 5));
		expect_colour_setter_paints(view, c.set, region, c.what);   // (the moving rim blinks)
	}
}

// The compass's bold labels leave the font alone: the title and the status
// text read the same with the compass as without it.
TEST_F(DomeRotatorTest, DomeViewCompassLeavesTheTextsFont) {
	DomeView view;
	slit_dome_scene(view);
	view.set_alignment(Qt::AlignLeft | Qt::AlignTop);
	view.set_title("Dome");
	// Only the texts are drawn in colour that shows: the rest is transparent.
	for (void (DomeView::*set)(const QColor &) : { &DomeView::set_dome_color, &DomeView::set_sky_color, &DomeView::set_telescope_color, &DomeView::set_text_color })
		(view.*set)(Qt::transparent);
	view.set_text_color(QColor(255, 255, 255));
	auto texts = [&](bool compass) {
		view.set_show_compass(compass);
		QImage image = render(&view);
		// The title's corner and the status line, clear of the dome's marks.
		QImage title = image.copy(0, 0, 60, 24), status = image.copy(0, 196, 80, 24);
		return std::make_pair(title, status);
	};
	auto without = texts(false), with = texts(true);
	EXPECT_TRUE(with.first == without.first) << "title";
	EXPECT_TRUE(with.second == without.second) << "status";
	// ZEL_DOME_SCREENSHOT=FILE (under a real display) keeps a picture of the
	// view in the program's own look, for a person to look at.
	if (const char *shot = getenv("ZEL_DOME_SCREENSHOT")) {
		QApplication &app = *static_cast<QApplication *>(QCoreApplication::instance());
		install_app_fonts(app);
		install_app_style_sheet(app);
		DomeView shown;
		shown.resize(300, 260);
		shown.set_dome_dimensions(2.5, 1.0, 0, 0, 0, 0);
		shown.set_dome_shutter(1.0);
		shown.set_dome_azimuth(270);
		shown.set_dome_telescope(90, 30);
		shown.show();
		EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
		shown.grab().save(shot);
	}
}

TEST_F(DomeRotatorTest, RotatorViewPicksByMouseDrawsThePositionAndBlinksWhileMoving) {
	RotatorView view;
	view.resize(200, 200);
	QSignalSpy picked(&view, &RotatorView::targetPicked);
	view.set_rotator_limits(10, 10);
	EXPECT_DOUBLE_EQ(view.maximum(), 360) << "an empty range is refused";
	view.set_rotator_limits(-170, 170);
	QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 100));
	ASSERT_EQ(picked.count(), 1);
	EXPECT_NEAR(picked.at(0).at(0).toDouble(), -90, 1e-9);
	EXPECT_TRUE(view.target_visible());
	QMouseEvent move(QEvent::MouseMove, QPointF(150, 100), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(&view, &move);
	QApplication::sendEvent(&view, &move);
	ASSERT_EQ(picked.count(), 3);
	EXPECT_NEAR(picked.at(2).at(0).toDouble(), 90, 1e-9);
	QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
	EXPECT_FALSE(view.dragging());

	view.set_rotator_pick_enabled(false);
	QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 100));
	EXPECT_TRUE(view.dragging());
	EXPECT_EQ(picked.count(), 3);
	QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 100));

	// The position pointer sits on the rim at the position's angle.
	view.set_rotator_target_visible(false);
	view.set_show_position_text(false);
	double r = rotator_dial_radius(200);
	struct { double angle; bool reversed; double x, y; } pointers[] = {
		{ 90, false, 100 + 0.9 * r, 100 }, { 0, false, 100, 100 - 0.9 * r }, { 90, true, 100 - 0.9 * r, 100 },
	};
	for (auto &p : pointers) {
		view.set_rotator_reversed(p.reversed);
		view.set_rotator_position(p.angle);
		QImage image = render(&view);
		EXPECT_TRUE(near_colour(pixel(image, QPointF(p.x, p.y)), QColor(188, 191, 198), 10)) << p.angle << (p.reversed ? " reversed" : "");
	}
	view.start_rotator_motion();
	EXPECT_TRUE(view.blinking());
	view.stop_rotator_motion();
	EXPECT_FALSE(view.blinking());
}

// Limits far beyond a turn draw the range where the same limits taken
// within a turn do.
TEST_F(DomeRotatorTest, RotatorViewDrawsFarLimitsAsTheSameLimitsWithinATurn) {
	struct { double maximum, span; bool reversed; } cases[] = {
		{ 1e12, 100, false }, { 1e18, 128, false }, { -1e12, 90, true }, { 1e15 + 45, 200.5, true },
	};
	for (auto &c : cases) {
		double within = fmod(c.maximum, 360);
		RotatorView far, near;
		for (RotatorView *v : { &far, &near }) {
			v->resize(200, 200);
			v->set_show_position_text(false);
			v->set_rotator_reversed(c.reversed);
		}
		far.set_rotator_limits(c.maximum - c.span, c.maximum);
		near.set_rotator_limits(within - c.span, within);
		ASSERT_DOUBLE_EQ(far.maximum() - far.minimum(), c.span) << c.maximum;
		EXPECT_EQ(render(&far), render(&near)) << c.maximum << (c.reversed ? " reversed" : "");
	}
}

// Each colour setter repaints the part of the dial it colours: the
// background, the range, a tick, the position's pointer and frame, the
// target's pointer, a label and the pointer while the rotator moves.
TEST_F(DomeRotatorTest, RotatorViewColourSettersPaintTheirPart) {
	const double r = rotator_dial_radius(200);
	// A point on the dial: the dial angle (0 up, clockwise) and the radius.
	auto at = [r](double angle, double radius) {
		double theta = (90 - angle) * M_PI / 180;
		return QPointF(100 + radius * r * cos(theta), 100 - radius * r * sin(theta));
	};
	struct {
		const char *what;
		void (RotatorView::*set)(const QColor &);
		QPointF at;   // none: the whole view
		int half;     // of the square looked at
		std::function<void(RotatorView &)> scene;
	} cases[] = {
		{ "background", &RotatorView::set_background_color, QPointF(), 0, nullptr },
		{ "ring", &RotatorView::set_ring_color, at(45, 1), 2, nullptr },
		{ "tick", &RotatorView::set_tick_color, at(10, 0.93), 2, nullptr },
		{ "pointer", &RotatorView::set_pointer_color, at(0, 0.9), 1, nullptr },
		{ "frame fill", &RotatorView::set_frame_fill_color, at(0, 0.2), 2, nullptr },
		{ "target", &RotatorView::set_target_color, at(90, 0.8), 2, [](RotatorView &v) { v.set_rotator_target(90); } },
		{ "text", &RotatorView::set_text_color, at(180, 0.72), 6, nullptr },
		{ "motion", &RotatorView::set_motion_color, at(0, 0.9), 1, [](RotatorView &v) { v.start_rotator_motion(); } },
	};
	for (auto &c : cases) {
		RotatorView view;
		view.resize(200, 200);
		view.set_show_position_text(false);
		if (c.scene)
			c.scene(view);
		QRect region = c.at.isNull() ? view.rect() : QRect(c.at.toPoint() - QPoint(c.half, c.half), QSize(2 * c.half + 1, 2 * c.half + 1));
		expect_colour_setter_paints(view, c.set, region, c.what);   // (the moving pointer blinks)
	}
}

TEST_F(DomeRotatorTest, UpdatersShowRecordedSequencesAndTheDomeViewType) {
	make_window();
	QComboBox &imagers = *new QComboBox(window.get());
	window->track_agent_combo(SELECTED_IMAGER_AGENT, &imagers);
	DomeView *view = w<DomeView>("dome_view");
	RotatorView *rotator = w<RotatorView>("rotator_view");
	ASSERT_TRUE(view && rotator);
	EXPECT_EQ(view->model().type, 2) << "no dome known";
	EXPECT_DOUBLE_EQ(view->model().radius, 1.5);
	EXPECT_DOUBLE_EQ(view->model().shutter, 1.0);
	EXPECT_FALSE(rotator->pick_enabled());

	// An azimuth before any dimensions: a slit dome of the default size.
	define(mount("DOME_HORIZONTAL_COORDINATES", N, INDIGO_BUSY_STATE, { { "AZ", 123.456 } }));
	EXPECT_EQ(view->model().type, 0);
	EXPECT_DOUBLE_EQ(view->model().radius, 1.5);
	EXPECT_DOUBLE_EQ(view->model().dome_azimuth, 123.456);
	EXPECT_TRUE(view->azimuth_moving());
	EXPECT_EQ(w<QLabel>("dome_azimuth_label")->text(), "123.46°");
	EXPECT_TRUE(w<QDoubleSpinBox>("dome_azimuth")->isEnabled());
	struct { double radius, width; int type; } types[] = { { 1.5, 3.0, 1 }, { 1.5, 2.9, 0 }, { 0, 1, 0 } };
	for (auto &t : types) {
		change(mount("DOME_DIMENSION", N, INDIGO_OK_STATE, { { "RADIUS", t.radius }, { "SHUTTER_WIDTH", t.width } }));
		EXPECT_EQ(view->model().type, t.type) << t.radius << " " << t.width;
		EXPECT_DOUBLE_EQ(view->model().shutter_width, t.width);
	}

	struct { indigo_property_state state; double opened; const char *text; Qt::CheckState check; double shutter; } shutters[] = {
		{ INDIGO_BUSY_STATE, 1, "Opening...", Qt::PartiallyChecked, 1 }, { INDIGO_OK_STATE, 1, "Shutter open", Qt::Checked, 1 },
		{ INDIGO_BUSY_STATE, 0, "Closing...", Qt::PartiallyChecked, 0 }, { INDIGO_OK_STATE, 0, "Shutter closed", Qt::Unchecked, 0 },
	};
	for (auto &s : shutters) {
		change(mount("DOME_SHUTTER", S, s.state, { { "OPENED", s.opened }, { "CLOSED", 1 - s.opened } }));
		EXPECT_EQ(w<QCheckBox>("dome_shutter_cbox")->text(), s.text);
		EXPECT_EQ(w<QCheckBox>("dome_shutter_cbox")->checkState(), s.check) << s.text;
		EXPECT_DOUBLE_EQ(view->model().shutter, s.shutter);
		EXPECT_EQ(view->shutter_moving(), s.state == INDIGO_BUSY_STATE);
	}
	struct { indigo_property_state state; double parked; const char *text; Qt::CheckState check; } parks[] = {
		{ INDIGO_BUSY_STATE, 0, "Unparking...", Qt::PartiallyChecked }, { INDIGO_BUSY_STATE, 1, "Parking...", Qt::PartiallyChecked },
		{ INDIGO_OK_STATE, 1, "Parked", Qt::Checked }, { INDIGO_OK_STATE, 0, "Unparked", Qt::Unchecked },
	};
	for (auto &p : parks) {
		change(mount("DOME_PARK", S, p.state, { { "PARKED", p.parked }, { "UNPARKED", 1 - p.parked } }));
		EXPECT_EQ(w<QCheckBox>("dome_park_cbox")->text(), p.text);
		EXPECT_EQ(w<QCheckBox>("dome_park_cbox")->checkState(), p.check) << p.text;
	}

	define(mount("ROTATOR_POSITION", N, INDIGO_BUSY_STATE, { { "POSITION", 45.5 } }));
	EXPECT_EQ(w<QLabel>("rotator_position_label")->text(), "45.500°");
	EXPECT_DOUBLE_EQ(rotator->position(), 45.5);
	EXPECT_TRUE(rotator->moving());
	EXPECT_TRUE(rotator->pick_enabled());
	EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("rotator_position")->value(), 45.5);
	change(mount("ROTATOR_RELATIVE_MOVE", N, INDIGO_OK_STATE, { { "RELATIVE_MOVE", -15 } }));
	EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("rotator_relative_move")->value(), 15);
	define(mount("ROTATOR_DIRECTION", S, INDIGO_OK_STATE, { { "NORMAL", 0 }, { "REVERSED", 1 } }));
	EXPECT_TRUE(w<QCheckBox>("rotator_reverse_cbox")->isChecked());
	EXPECT_TRUE(rotator->reversed());

	// Slaving and derotation: feature items set the box only, dedicated switches also the LED.
	define(mount("AGENT_PROCESS_FEATURES", S, INDIGO_OK_STATE, { { "ENABLE_FIELD_DEROTATION", 1 } }));
	EXPECT_TRUE(w<QCheckBox>("derotation_cbox")->isChecked());
	EXPECT_FALSE(w<QCheckBox>("dome_slaving_cbox")->isEnabled()) << "no slaving feature: the box stays as it was";
	define(mount("DOME_SLAVING", S, INDIGO_ALERT_STATE, { { "ENABLED", 1 }, { "DISABLED", 0 } }));
	EXPECT_TRUE(w<QCheckBox>("dome_slaving_cbox")->isChecked());
	EXPECT_EQ(w<QLabel>("dome_slaving_status_label")->text(), "<img src=\":resource/led-red.png\"> Failed");
	struct { int dome, derotation; const char *dome_text, *derotation_text; } lights[] = {
		{ INDIGO_BUSY_STATE, INDIGO_OK_STATE, "<img src=\":resource/led-orange.png\"> Slewing", "<img src=\":resource/led-green.png\"> Derotating" },
		{ INDIGO_IDLE_STATE, INDIGO_ALERT_STATE, "<img src=\":resource/led-grey.png\"> Not slaved", "<img src=\":resource/led-red.png\"> Failed" },
	};
	for (auto &l : lights) {
		change(mount("AGENT_MOUNT_STATE", L, INDIGO_OK_STATE, { { "DOME_SLAVING", (double)l.dome }, { "FIELD_DEROTATION", (double)l.derotation } }));
		EXPECT_EQ(w<QLabel>("dome_slaving_status_label")->text(), l.dome_text);
		EXPECT_EQ(w<QLabel>("derotation_status_label")->text(), l.derotation_text);
	}

	define(make_record("Imager Agent", "CCD_LENS", N, INDIGO_OK_STATE, { { "APERTURE", 20 }, { "FOCAL_LENGTH", 80 }, { "PHYSICAL_LENGTH", 0 } }));
	EXPECT_DOUBLE_EQ(view->model().tube_length, 0.8);
	EXPECT_DOUBLE_EQ(view->model().aperture, 0.2);

	// The reset: the dome is unknown again, the rotator back at rest.
	window->reset_agent_widgets("Mount Agent");
	EXPECT_EQ(view->model().type, 2);
	EXPECT_DOUBLE_EQ(view->model().radius, 1.5);
	EXPECT_FALSE(w<QCheckBox>("dome_park_cbox")->isEnabled());
	EXPECT_EQ(w<QCheckBox>("dome_shutter_cbox")->text(), "Shutter closed");
	EXPECT_EQ(w<QLabel>("rotator_position_label")->text(), "0.000°");
	EXPECT_FALSE(rotator->pick_enabled());
	EXPECT_FALSE(rotator->target_visible());
	EXPECT_FALSE(w<QDoubleSpinBox>("dome_azimuth")->isEnabled());
}

// The sequence actions' ranges follow the dome's and the rotator's items, and
// go back to the fixed ones when the devices go.
TEST_F(DomeRotatorTest, SequenceActionRangesFollowTheDomeAndRotator) {
	make_window();
	SequenceItemModel &model = SequenceItemModel::instance();
	auto az = [&](indigo_property_state state, double min, double max, double step) {
		record r = mount("DOME_HORIZONTAL_COORDINATES", N, state, { { "AZ", 10, "", min, max } });
		r->items[0].number.step = step;
		define(std::move(r));
	};
	az(INDIGO_OK_STATE, 0, 359, 0.5);
	EXPECT_EQ(model.numericRange("dome_slew", 0), qMakePair(0.0, 359.0));
	EXPECT_DOUBLE_EQ(model.numericIncrement("dome_slew", 0), 0.5);
	az(INDIGO_BUSY_STATE, 5, 300, 2);
	EXPECT_EQ(model.numericRange("dome_slew", 0), qMakePair(0.0, 359.0)) << "a moving dome's definition leaves the range";
	az(INDIGO_OK_STATE, 1, 350, 0);
	EXPECT_EQ(model.numericRange("dome_slew", 0), qMakePair(1.0, 350.0));
	EXPECT_DOUBLE_EQ(model.numericIncrement("dome_slew", 0), 0.5) << "no step: the increment stays";

	record rotator = mount("ROTATOR_POSITION", N, INDIGO_OK_STATE, { { "POSITION", 0, "", -90, 90 } });
	rotator->items[0].number.step = 5;
	define(std::move(rotator));
	EXPECT_EQ(model.numericRange("set_rotator_angle", 0), qMakePair(-90.0, 90.0));
	EXPECT_DOUBLE_EQ(model.numericIncrement("set_rotator_angle", 0), 5);
	change(mount("ROTATOR_POSITION", N, INDIGO_BUSY_STATE, { { "POSITION", 10, "", -10, 10 } }));
	EXPECT_EQ(model.numericRange("set_rotator_angle", 0), qMakePair(-90.0, 90.0)) << "an update is no definition";
	record inverted = mount("ROTATOR_POSITION", N, INDIGO_OK_STATE, { { "POSITION", 0, "", 90, -90 } });
	inverted->items[0].number.step = NAN;
	define(std::move(inverted));
	EXPECT_EQ(model.numericRange("set_rotator_angle", 0), qMakePair(-90.0, 90.0)) << "an inverted range is not taken";
	EXPECT_DOUBLE_EQ(model.numericIncrement("set_rotator_angle", 0), 5);

	window->reset_agent_widgets("Mount Agent");
	EXPECT_EQ(model.numericRange("dome_slew", 0), qMakePair(0.0, 360.0));
	EXPECT_DOUBLE_EQ(model.numericIncrement("dome_slew", 0), 1);
	EXPECT_EQ(model.numericRange("set_rotator_angle", 0), qMakePair(-180.0, 360.0));
	EXPECT_DOUBLE_EQ(model.numericIncrement("set_rotator_angle", 0), 10);
}

TEST_F(DomeRotatorTest, PickingFillsTheTargetWithoutSendingAndAnEditMovesThePointer) {
	make_window();
	QDoubleSpinBox *target = w<QDoubleSpinBox>("rotator_position");
	RotatorView *rotator = w<RotatorView>("rotator_view");
	QSignalSpy changed(target, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
	emit rotator->targetPicked(123.4);
	EXPECT_DOUBLE_EQ(target->value(), 123.4);
	EXPECT_EQ(changed.count(), 0);
	target->setValue(200);
	emit target->editingFinished();
	EXPECT_DOUBLE_EQ(rotator->target(), 200);
	EXPECT_TRUE(rotator->target_visible());
	// The spin boxes wrap: up from 360 is 0.
	target->setValue(360);
	target->stepUp();
	EXPECT_DOUBLE_EQ(target->value(), 0);
	QDoubleSpinBox *azimuth = w<QDoubleSpinBox>("dome_azimuth");
	azimuth->setValue(360);
	azimuth->stepUp();
	EXPECT_DOUBLE_EQ(azimuth->value(), 0);
}

namespace {

// Every received change from a point on, as "PROPERTY items".
std::vector<std::string> sent_since(fake_server &server, size_t from) {
	std::vector<std::string> out;
	std::vector<std::string> all = server.events();
	for (size_t i = from; i < all.size(); i++) {
		if (all[i].find("\"received\", \"tag\": \"new") == std::string::npos || all[i].find("FLUSH_MARK") != std::string::npos)
			continue;
		// Only the mount agent's: other tabs write to their own agents meanwhile.
		if (all[i].find("\"device\": \"Mount Agent\"") == std::string::npos)
			continue;
		size_t n = all[i].find("\"name\": \"") + 9, items = all[i].find("\"items\": ");
		size_t token = all[i].find(", \"token\"");
		out.push_back(all[i].substr(n, all[i].find('"', n) - n) + " " + all[i].substr(items + 9, token - items - 9));
	}
	return out;
}

void flush(fake_server &server, const char *mark) {
	wait_device_writes();
	std::string value = mark;
	queue_device_write("Mount Agent", [value] { indigo_change_text_property_1_raw(nullptr, "Mount Agent", "FLUSH_MARK", "M", value.c_str()); });
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"FLUSH_MARK\"", value }, 60000).empty());
}

// Answers the next modal message box with the button, once it shows.
void answer_next_box(QMessageBox::StandardButton button, QString *title) {
	QTimer::singleShot(0, [button, title]() {
		QElapsedTimer safety;
		safety.start();
		QMessageBox *box = nullptr;
		while (!(box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) && safety.elapsed() < 60000)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
		if (!box)
			return;
		*title = box->windowTitle();
		box->button(button)->click();
	});
}

// Answers every modal message box with No while it lives, noting its title.
std::unique_ptr<QTimer> refuse_boxes(QString *title) {
	std::unique_ptr<QTimer> poll(new QTimer);
	QObject::connect(poll.get(), &QTimer::timeout, [title]() {
		if (QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
			*title = box->windowTitle();
			box->button(QMessageBox::No)->click();
		}
	});
	poll->start(20);
	return poll;
}

}

TEST_F(DomeRotatorTest, ControlsSendGotoOrAbortShutterSlavingMovesAndConfirmedSyncs) {
	fake_server server({ "--agents", "--time-factor", "0.2" });
	ASSERT_GT(server.port(), 0);
	make_window();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([&] {
		return w<QCheckBox>("dome_shutter_cbox")->isEnabled() && w<QCheckBox>("rotator_reverse_cbox")->isEnabled() && w<QCheckBox>("dome_slaving_cbox")->isEnabled() &&
			property_cache::get("Mount Agent", "ROTATOR_POSITION") && property_cache::get("Mount Agent", "DOME_HORIZONTAL_COORDINATES");
	}));

	// Dome goto at rest sends the pair; while the slow dome turns, only the abort.
	size_t from = server.event_count();
	w<QDoubleSpinBox>("dome_azimuth")->setValue(20);   // the dome rests at 180
	w<QToolButton>("dome_goto_button")->click();
	flush(server, "goto");
	ASSERT_TRUE(run_events_until([] { return copied_state("Mount Agent", "DOME_HORIZONTAL_COORDINATES", INDIGO_BUSY_STATE); }));
	w<QToolButton>("dome_goto_button")->click();
	flush(server, "abort");
	EXPECT_EQ(sent_since(server, from), (std::vector<std::string>{ "DOME_ON_COORDINATES_SET [[\"GOTO\", \"On\"]]", "DOME_HORIZONTAL_COORDINATES [[\"AZ\", \"20\"]]", "DOME_ABORT_MOTION [[\"ABORT_MOTION\", \"On\"]]" }));

	// Shutter and park by their check state; relative moves; slaving through the feature item.
	from = server.event_count();
	ASSERT_TRUE(w<QCheckBox>("dome_shutter_cbox")->isChecked());
	w<QCheckBox>("dome_shutter_cbox")->click();
	w<QDoubleSpinBox>("dome_relative_move")->setValue(30);
	w<QToolButton>("dome_ccw_button")->click();
	w<QCheckBox>("dome_slaving_cbox")->click();
	w<QDoubleSpinBox>("rotator_relative_move")->setValue(12.5);
	w<QToolButton>("rotator_minus_button")->click();
	w<QToolButton>("rotator_plus_button")->click();
	w<QCheckBox>("rotator_reverse_cbox")->click();
	flush(server, "moves");
	EXPECT_EQ(sent_since(server, from), (std::vector<std::string>{
		"DOME_SHUTTER [[\"CLOSED\", \"On\"]]",
		"DOME_DIRECTION [[\"MOVE_COUNTERCLOCKWISE\", \"On\"]]", "DOME_STEPS [[\"STEPS\", \"30\"]]",
		"AGENT_PROCESS_FEATURES [[\"ENABLE_DOME_SLAVING\", \"On\"]]",
		"ROTATOR_RELATIVE_MOVE [[\"RELATIVE_MOVE\", \"-12.5\"]]", "ROTATOR_RELATIVE_MOVE [[\"RELATIVE_MOVE\", \"12.5\"]]",
		"ROTATOR_DIRECTION [[\"REVERSED\", \"On\"]]" }));
	ASSERT_TRUE(run_events_until([&] { return w<QCheckBox>("dome_shutter_cbox")->text() == "Shutter closed"; }));

	// Syncs with confirmations on (the guider agent idle): No sends nothing, Yes
	// sends the mode and the value.
	conf.require_confirmation = 1;
	from = server.event_count();
	QString title;
	w<QDoubleSpinBox>("rotator_position")->setValue(33);
	answer_next_box(QMessageBox::No, &title);
	w<QToolButton>("rotator_sync_button")->click();
	EXPECT_EQ(title, "Synchronize rotator");
	answer_next_box(QMessageBox::Yes, &title);
	w<QToolButton>("rotator_sync_button")->click();
	w<QDoubleSpinBox>("dome_azimuth")->setValue(90);
	title.clear();
	answer_next_box(QMessageBox::No, &title);
	w<QToolButton>("dome_sync_button")->click();
	EXPECT_EQ(title, "Synchronize dome");
	answer_next_box(QMessageBox::Yes, &title);
	w<QToolButton>("dome_sync_button")->click();
	flush(server, "syncs");
	EXPECT_EQ(sent_since(server, from), (std::vector<std::string>{
		"ROTATOR_ON_POSITION_SET [[\"SYNC\", \"On\"]]", "ROTATOR_POSITION [[\"POSITION\", \"33\"]]",
		"DOME_ON_COORDINATES_SET [[\"SYNC\", \"On\"]]", "DOME_HORIZONTAL_COORDINATES [[\"AZ\", \"90\"]]" }));
	ASSERT_TRUE(run_events_until([&] { return w<QLabel>("rotator_position_label")->text() == "33.000°"; }));

	// The rotator asks only while the guider agent's process is known and not
	// busy: with it busy, and then gone, both syncs go out unasked.
	QString asked;
	std::unique_ptr<QTimer> refuse = refuse_boxes(&asked);
	server.command("{\"cmd\": \"set\", \"xml\": \"<setSwitchVector device='Guider Agent' name='AGENT_START_PROCESS' state='Busy'>"
		"<oneSwitch name='PREVIEW'>On</oneSwitch></setSwitchVector>\"}");
	ASSERT_TRUE(run_events_until([] { return copied_state("Guider Agent", "AGENT_START_PROCESS", INDIGO_BUSY_STATE); }));
	from = server.event_count();
	w<QDoubleSpinBox>("rotator_position")->setValue(44);
	w<QToolButton>("rotator_sync_button")->click();
	server.command("{\"cmd\": \"delete\", \"device\": \"Guider Agent\", \"name\": \"AGENT_START_PROCESS\"}");
	ASSERT_TRUE(run_events_until([] { return !property_cache::copy("Guider Agent", "AGENT_START_PROCESS"); }));
	w<QDoubleSpinBox>("rotator_position")->setValue(55);
	w<QToolButton>("rotator_sync_button")->click();
	flush(server, "unasked");
	EXPECT_EQ(asked, QString());
	EXPECT_EQ(sent_since(server, from), (std::vector<std::string>{
		"ROTATOR_ON_POSITION_SET [[\"SYNC\", \"On\"]]", "ROTATOR_POSITION [[\"POSITION\", \"44\"]]",
		"ROTATOR_ON_POSITION_SET [[\"SYNC\", \"On\"]]", "ROTATOR_POSITION [[\"POSITION\", \"55\"]]" }));
	refuse.reset();

	if (const char *shot = getenv("ZEL_DOME_ROTATOR_SCREENSHOT")) {
		window->tools_tabbar()->setCurrentIndex(4);
		QTabWidget *pages = w<QTabWidget>("telescope_pages");
		window->resize(1200, 800);
		window->show();
		EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
		for (int page : { 3, 4 }) {
			pages->setCurrentIndex(page);
			QCoreApplication::processEvents();
			EXPECT_TRUE(window->grab().save(QString("%1_%2.png").arg(shot).arg(page)));
		}
	}
	conf.require_confirmation = 0;
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}

// A slaved dome follows the telescope through a goto: the slaving light says
// it turns and the view blinks meanwhile; once the mount is there and the dome
// stopped, the view shows the slit aligned on the telescope's azimuth.
TEST_F(DomeRotatorTest, SlavedDomeFollowsAGotoAndTheViewShowsItAligned) {
	fake_server server({ "--agents", "--time-factor", "10" });
	ASSERT_GT(server.port(), 0);
	make_window();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([&] {
		return w<QCheckBox>("dome_slaving_cbox")->isEnabled() && property_cache::get("Mount Agent", "DOME_DIMENSION") &&
			property_cache::get("Mount Agent", "MOUNT_LST_TIME") && property_cache::get("Mount Agent", "MOUNT_HORIZONTAL_COORDINATES");
	}));
	DomeView *view = w<DomeView>("dome_view");
	QLabel *light = w<QLabel>("dome_slaving_status_label");
	auto number = [](const char *property, const char *name) {
		const indigo_item *item = property_cache::get_item("Mount Agent", property, name);
		return item ? item->number.value : NAN;
	};
	bool ok = false;
	auto aligned = [&] { return view->status_text(&ok) == "Slit aligned" && ok && !view->blinking(); };
	w<QCheckBox>("dome_slaving_cbox")->click();
	ASSERT_TRUE(run_events_until([&] { return aligned() && light->text().endsWith("Slaved"); })) << view->status_text(&ok).toStdString();

	// A target on the other side of the meridian, well round in azimuth.
	double lst = number("MOUNT_LST_TIME", "TIME"), az = number("MOUNT_HORIZONTAL_COORDINATES", "AZ");
	double ra = fmod(lst + (az < 180 ? -3 : 3) + 24, 24), dec = 30;
	w<QLineEdit>("mount_ra_input")->setText(QString::number(ra, 'f', 6));
	w<QLineEdit>("mount_dec_input")->setText(QString::number(dec, 'f', 6));
	// What the window shows after each report it handled, however short the
	// turn: the server's reader waits for the window at each report, and a
	// call queued behind that handling runs before the next one (it reads no
	// record: the layer may have replaced it by then).
	bool turned = false, blinked = false, told = false;
	struct connection_in_scope {
		QMetaObject::Connection c;
		~connection_in_scope() { QObject::disconnect(c); }
	} seen{ QObject::connect(IndigoClient::instance(), &IndigoClient::property_changed, window.get(), [&](indigo_property *, char *) {
		turned |= copied_state("Mount Agent", "DOME_HORIZONTAL_COORDINATES", INDIGO_BUSY_STATE);
		blinked |= view->blinking();
		told |= light->text().endsWith("Slewing");
	}, Qt::QueuedConnection) };
	w<QPushButton>("mount_goto_button")->click();
	ASSERT_TRUE(run_events_until([&] {
		return copied_state("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", INDIGO_OK_STATE) && fabs(number("MOUNT_EQUATORIAL_COORDINATES", "RA") - ra) < 1e-4 &&
			!copied_state("Mount Agent", "DOME_HORIZONTAL_COORDINATES", INDIGO_BUSY_STATE) && aligned() && light->text().endsWith("Slaved");
	})) << view->status_text(&ok).toStdString() << " " << light->text().toStdString();
	EXPECT_TRUE(turned) << "the dome reported no motion";
	EXPECT_TRUE(blinked);
	EXPECT_TRUE(told) << "the slaving light never said the dome turns";
	double lag = fabs(remainder(number("DOME_HORIZONTAL_COORDINATES", "AZ") - number("MOUNT_HORIZONTAL_COORDINATES", "AZ"), 360));
	EXPECT_LT(lag, 1.5) << "dome and telescope azimuths";
	EXPECT_GT(fabs(remainder(number("MOUNT_HORIZONTAL_COORDINATES", "AZ") - az, 360)), 30) << "the goto went round in azimuth";
	if (const char *shot = getenv("ZEL_DOME_SLAVING_SCREENSHOT")) {
		w<QTabWidget>("telescope_pages")->setCurrentIndex(4);
		EXPECT_TRUE(show_for_screenshot(window.get(), 4));
		EXPECT_TRUE(window->grab().save(shot));
	}
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}
