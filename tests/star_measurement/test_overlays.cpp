// The measurement panel, the inspection overlay and their hooks in the viewer.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <QApplication>
#include <QGraphicsScene>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include "antialiaseditems.h"
#include "imageinspectoroverlay.h"
#include "imageviewer.h"
#include "overlay_texts.h"
#include "pixmapitem.h"
#include "snroverlay.h"
#include "star_field.h"

namespace {

// Creates one QApplication on first call and keeps it for all tests. argc and argv are static
// because QApplication keeps referring to them for its whole lifetime.
QApplication *app() {
	static int argc = 1;
	static char name[] = "test_star_measurement";
	static char *argv[] = { name, nullptr };
	static QApplication *instance = new QApplication(argc, argv);
	return instance;
}

// Only the fields that grading and text formatting read are set.
SNRResult valid_result(double snr, double peak = 1000, bool saturated = false) {
	SNRResult r;
	r.valid = true;
	r.snr = snr;
	r.peak = peak;
	r.saturated = saturated;
	return r;
}

// Stars in every cell of a 400 x 400 frame, or none.
preview_image field_image(bool with_stars, uint32_t seed = 5) {
	std::vector<SyntheticStar> stars;
	if (with_stars)
		for (int row = 0; row < 5; row++)
			for (int column = 0; column < 5; column++)
				for (int k = 0; k < 4; k++)
					stars.push_back({ column * 80 + 20.3 + (k % 2) * 40, row * 80 + 20.6 + (k / 2) * 40, 40000, 1.3, 1.3 });
	// Unlike the inspection fields, every star here has sigma 1.3 and there is no gradient.
	FieldSpec spec;
	spec.width = spec.height = 400;
	spec.background = 300;
	spec.poisson = true;
	spec.seed = seed;
	std::vector<double> field = render_stars(spec, stars);
	add_noise(spec, field);
	return make_mono_preview(field, 400, 400, PIX_FMT_Y02);
}

// Lets the event loop run until the overlay has no run under way.
bool wait_idle(ImageInspectorOverlay *overlay, const std::function<void()> &each = nullptr) {
	// Runs at most 12000 rounds of up to 10 ms of event processing plus a 5 ms sleep, so about
	// three minutes at worst. The each callback runs once per round so a test can sample
	// intermediate results.
	for (int i = 0; i < 12000 && overlay->running(); i++) {
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
		if (each)
			each();
		QThread::msleep(5);
	}
	// A final pass delivers anything queued just as running() turned false. The function returns
	// false on timeout.
	QCoreApplication::processEvents();
	return !overlay->running();
}

std::vector<AntialiasedEllipseItem *> star_circles(ImageViewer &viewer) {
	std::vector<AntialiasedEllipseItem *> circles;
	// Only green or yellow ellipses are collected, which picks out the SNR aperture and annulus
	// circles among the pixmap's children.
	for (QGraphicsItem *item : viewer.pixmapItem()->childItems())
		if (auto *circle = dynamic_cast<AntialiasedEllipseItem *>(item))
			if (circle->pen().color() == QColor(0, 255, 0) || circle->pen().color() == QColor(255, 255, 0))
				circles.push_back(circle);
	return circles;
}

}

TEST(SnrOverlayText, GradesAndColours) {
	// The cases sit on both sides of each grade boundary (3, 5, 10, 20 and 50). A saturated result
	// is graded SATURATED whatever its SNR.
	struct { double snr; bool saturated; const char *grade, *colour; } cases[] = {
		{ 2.9, false, "Noisy", "#FF0000" }, { 3, false, "Weak", "#FF6600" }, { 4.99, false, "Weak", "#FF6600" },
		{ 5, false, "Fair", "#FFA500" }, { 10, false, "Good", "#FFFF00" }, { 20, false, "Very Good", "#9ABD32" },
		{ 49.9, false, "Very Good", "#9ABD32" }, { 50, false, "Excellent", "#00DD00" }, { 80, true, "SATURATED", "#FF00FF" },
	};
	for (auto &c : cases) {
		QString grade, colour;
		SNRResult r = valid_result(c.snr, 1000, c.saturated);
		snr_grade(r, &grade, &colour);
		EXPECT_EQ(grade, c.grade) << c.snr;
		EXPECT_EQ(colour, c.colour) << c.snr;
		QString text = snr_overlay_text(r);
		EXPECT_TRUE(text.contains(QString("<font color='%1'>%2</font> (%3)").arg(c.colour, QString::number(c.snr, 'f', 1), c.grade))) << text.toStdString();
	}
}

TEST(SnrOverlayText, NumbersUnitsAndMessages) {
	// These values are all below 1 and are expected in five-decimal form with no ADU unit. The
	// second result, below, with peak 1500, is expected in whole ADU, with the angle rounded from
	// 37.6 to 38°.
	SNRResult f = valid_result(12.34, 0.8);
	f.net_signal = 0.123456;
	f.mean_signal = 0.01;
	f.signal_sigma = 0.002;
	f.mean_background = 0.005;
	f.background_sigma = 0.001;
	f.eccentricity = 0.05;
	f.hfd = 3.456;
	f.center_x = 10.25;
	f.center_y = 20.75;
	f.aperture_radius = 6.04;
	f.aperture_pixels = 113;
	f.background_pixels = 640;
	QString text = snr_overlay_text(f);
	for (const char *part : { "<td align='right'>0.80000</td>", "<td align='right'>0.12346</td>", "0.01000±0.00200</td>", "0.00500±0.00100</td>",
		     "3.46 px", "<td align='right'>0.050</td>", "(10.3,20.8)", "6.0px (113/640)", "12.3" })
		EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
	EXPECT_FALSE(text.contains("ADU"));
	SNRResult i = valid_result(60, 1500);
	i.mean_signal = 2400.4;
	i.signal_sigma = 55.6;
	i.eccentricity = 0.45;
	i.angle = 37.6;
	text = snr_overlay_text(i);
	for (const char *part : { "1500 ADU", "2400±56 ADU", "0.450 (38°)", "μ Background:" })
		EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
	SNRResult unsupported;
	unsupported.message = "SNR: Unsupported pixel format";
	EXPECT_EQ(snr_overlay_text(unsupported), "<b>SNR: Unsupported pixel format</b>");
	EXPECT_EQ(snr_overlay_text(SNRResult()), "<b> SNR: No star detected</b>");
	SNRResult too_high = valid_result(12000);
	// valid set to false alone gives the no-star text, whatever the SNR.
	too_high.valid = false;
	EXPECT_EQ(snr_overlay_text(too_high), "<b> SNR: No star detected</b>");
	// The QApplication must exist before any widget is built.
	app();
	SNROverlay panel;
	panel.setResult(i);
	EXPECT_EQ(panel.text(), snr_overlay_text(i));
	EXPECT_EQ(panel.result().snr, 60);
	// The panel lets mouse events pass through, so clicks reach the viewer underneath.
	EXPECT_TRUE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(InspectionLabels, LinesAndElongationClasses) {
	EXPECT_EQ(inspection_label_lines(2.0, false, 0, 0, false, 0, 0, 0), QStringList { "2.00 px" });
	EXPECT_EQ(inspection_label_lines(-0.5, true, 0.456, 37.6, true, 4, 3, 1),
		(QStringList { "-0.50 px", QString::fromUtf8("ε:0.46 ∠38°"), QString::fromUtf8("★4 ✓3 ✕1") }));
	struct { double e; int elongation; } cases[] = {
		{ 0, 0 }, { 0.39, 0 }, { 0.4, 1 }, { 0.5, 1 }, { 0.55, 1 }, { 0.56, 2 }, { std::numeric_limits<double>::quiet_NaN(), 1 },
	};
	for (auto &c : cases)
		EXPECT_EQ(elongation_class(c.e), c.elongation) << c.e;
	EXPECT_EQ(elongation_outline(2), QColor(220, 60, 60));
	EXPECT_EQ(elongation_axis(0), QColor(120, 240, 200));
}

TEST(ViewerSnr, ClicksMeasureAndHide) {
	app();
	ImageViewer viewer(nullptr, false, false);
	viewer.resize(800, 600);
	FieldSpec spec;
	spec.width = 200;
	spec.height = 150;
	spec.poisson = true;
	std::vector<double> field = render_stars(spec, { { 80.3, 60.6, 40000, 1.4, 1.4 } });
	add_noise(spec, field);
	preview_image image = make_mono_preview(field, 200, 150, PIX_FMT_Y02);
	emit viewer.setImage(image);
	SNROverlay *panel = viewer.findChild<SNROverlay *>();
	ASSERT_TRUE(panel);
	auto circles = star_circles(viewer);
	// Three circles are expected: index 0 is the aperture and index 2 the annulus outer edge.
	ASSERT_EQ(circles.size(), 3u);
	// SNR mode off: a Ctrl click measures nothing.
	viewer.mouseLeftPressAt(80, 60, Qt::ControlModifier);
	EXPECT_FALSE(panel->isVisibleTo(&viewer));
	viewer.enableSNRMode(true);
	viewer.mouseLeftPressAt(80, 60, Qt::ControlModifier);
	ASSERT_TRUE(panel->result().valid);
	EXPECT_TRUE(panel->isVisibleTo(&viewer));
	// The click was at 80, but the measured centre must land near the star's true 80.3.
	EXPECT_NEAR(panel->result().center_x, 80.3, 0.15);
	double r = panel->result().aperture_radius;
	EXPECT_TRUE(circles[0]->isVisible());
	EXPECT_DOUBLE_EQ(circles[0]->rect().width(), 2 * r);
	// The item's position is the top-left of a circle of radius r, so it sits at the centre minus
	// r.
	EXPECT_DOUBLE_EQ(circles[0]->pos().x(), panel->result().center_x - r);
	EXPECT_DOUBLE_EQ(circles[2]->rect().width(), 2 * panel->result().annulus_outer);
	// A plain press hides it all; a double click on empty sky shows the message.
	viewer.mouseLeftPressAt(80, 60, Qt::NoModifier);
	EXPECT_FALSE(panel->isVisibleTo(&viewer));
	EXPECT_FALSE(circles[0]->isVisible());
	// (20,130) is far from the only star, so the panel shows the no-star text while the circles
	// stay hidden.
	viewer.mouseLeftDoubleClickAt(20, 130, Qt::NoModifier);
	EXPECT_TRUE(panel->isVisibleTo(&viewer));
	EXPECT_EQ(panel->text(), "<b> SNR: No star detected</b>");
	EXPECT_FALSE(circles[0]->isVisible());
	// Outside the picture nothing happens; turning the mode off hides the panel.
	viewer.calculateAndShowSNR(-5, 10);
	EXPECT_EQ(panel->text(), "<b> SNR: No star detected</b>");
	viewer.enableSNRMode(false);
	EXPECT_FALSE(panel->isVisibleTo(&viewer));
	// A colour picture reports the unsupported format.
	std::vector<uint8_t> rgb(30 * 30 * 3, 10);
	std::unique_ptr<preview_image> colour(create_preview(30, 30, PIX_FMT_RGB3, (const char *)rgb.data(), make_stretch_config(0, 0, 0)));
	ASSERT_TRUE(colour);
	emit viewer.setImage(*colour);
	viewer.calculateAndShowSNR(15, 15);
	EXPECT_EQ(panel->text(), "<b>SNR: Unsupported pixel format</b>");
}

TEST(InspectionOverlay, ScaleFactorFollowsTheWidget) {
	app();
	ImageInspectorOverlay overlay;
	// The table pins the expected factor for a wide size, a small one, a very large one and a zero
	// width.
	struct { int w, h; double scale; } cases[] = { { 1600, 900, 1.125 }, { 100, 100, 0.2 }, { 4000, 3500, 4.0 }, { 0, 300, 1.0 } };
	for (auto &c : cases) {
		overlay.resize(c.w, c.h);
		EXPECT_DOUBLE_EQ(overlay.scaleFactor(), c.scale) << c.w << "x" << c.h;
	}
}

// Two runs in quick succession: only the second result is ever shown.
TEST(InspectionOverlay, OnlyTheLastRunIsShown) {
	app();
	preview_image stars = field_image(true), blank = field_image(false);
	// Both orders are tried. first_seen records whether the superseded run's kind of result ever
	// appeared while waiting.
	for (bool stars_last : { false, true }) {
		ImageInspectorOverlay overlay;
		overlay.resize(800, 600);
		overlay.runInspection(stars_last ? blank : stars);
		EXPECT_EQ(overlay.statusMessage(), "Analyzing image...");
		overlay.runInspection(stars_last ? stars : blank);
		bool first_seen = false;
		ASSERT_TRUE(wait_idle(&overlay, [&]() {
			InspectionResult r = overlay.result();
			first_seen = first_seen || (stars_last ? !r.message.empty() : !r.targetHfd.empty());
		}));
		EXPECT_FALSE(first_seen) << stars_last;
		EXPECT_TRUE(overlay.statusMessage().isEmpty());
		InspectionResult r = overlay.result();
		if (stars_last) {
			EXPECT_TRUE(r.message.empty()) << r.message;
			EXPECT_EQ(r.targetHfd.size(), 8u);
			EXPECT_DOUBLE_EQ(overlay.imageSizeFactor(), 80);
		} else {
			EXPECT_EQ(r.message, "Not enough usable stars detected");
		}
		// The pool is drained so that no task from this pass is still running when the overlay
		// goes out of scope.
		QThreadPool::globalInstance()->waitForDone();
	}
}

// Copies of the preview are released by every task: run, superseded while
// queued, or outliving its overlay.
TEST(InspectionOverlay, TasksReleaseTheirCopies) {
	app();
	preview_image image = field_image(true);
	// Each queued run holds a copy of the preview that shares m_raw_buffer, so use_count counts
	// the live copies.
	long owners = image.m_raw_buffer.use_count();
	QThreadPool *pool = QThreadPool::globalInstance();
	int threads = pool->maxThreadCount();
	// With one pool thread blocked by the gate task, both runs stay queued until the gate is
	// released.
	pool->setMaxThreadCount(1);
	QSemaphore gate;
	pool->start([&gate]() { gate.acquire(); });
	{
		ImageInspectorOverlay overlay;
		overlay.runInspection(image);   // queued, then superseded: never runs
		overlay.runInspection(image);
		EXPECT_EQ(image.m_raw_buffer.use_count(), owners + 2);
		gate.release();
		ASSERT_TRUE(wait_idle(&overlay));
		EXPECT_TRUE(overlay.result().message.empty());
	}
	pool->waitForDone();
	EXPECT_EQ(image.m_raw_buffer.use_count(), owners);
	// The overlay goes while its run is under way.
	auto *overlay = new ImageInspectorOverlay;
	overlay->runInspection(image);
	delete overlay;
	pool->waitForDone();
	QCoreApplication::processEvents();
	EXPECT_EQ(image.m_raw_buffer.use_count(), owners);
	// Restores the pool size for the tests that follow.
	pool->setMaxThreadCount(threads);
}

TEST(InspectionOverlay, ViewerRunsShowsAndClears) {
	app();
	auto *viewer = new ImageViewer(nullptr, false, false);
	viewer->resize(900, 700);
	viewer->show();
	preview_image image = field_image(true);
	emit viewer->setImage(image);
	ImageInspectorOverlay *overlay = viewer->findChild<ImageInspectorOverlay *>();
	ASSERT_TRUE(overlay);
	viewer->runImageInspection();
	viewer->showInspectionOverlay(true);
	EXPECT_TRUE(overlay->isVisible());
	ASSERT_TRUE(wait_idle(overlay));
	InspectionResult r = overlay->result();
	ASSERT_EQ(r.targetHfd.size(), 8u) << r.message;
	// Painted: the summary covers pixels, an empty overlay none.
	QImage painted = overlay->grab().toImage();
	int drawn = 0;
	// Every second pixel in both directions is sampled, and any pixel with nonzero alpha counts as
	// drawn.
	for (int y = 0; y < painted.height(); y += 2)
		for (int x = 0; x < painted.width(); x += 2)
			drawn += qAlpha(painted.pixel(x, y)) > 0;
	EXPECT_GT(drawn, 100);
	// A picture without raw samples while shown: inspected, and it says why not.
	preview_image jpeg(300, 200, QImage::Format_RGB32);
	jpeg.fill(Qt::gray);
	// Setting an image while the overlay is shown clears the old result at once and starts a new
	// run.
	emit viewer->setImage(jpeg);
	EXPECT_TRUE(overlay->result().targetHfd.empty());
	ASSERT_TRUE(wait_idle(overlay));
	EXPECT_EQ(overlay->result().message, "Image has no raw data");
	overlay->grab();
	// runImageInspection without raw samples changes nothing.
	viewer->runImageInspection();
	EXPECT_FALSE(overlay->running());
	// Hidden: a new image clears the drawing and starts nothing.
	viewer->showInspectionOverlay(false);
	emit viewer->setImage(image);
	EXPECT_FALSE(overlay->running());
	EXPECT_TRUE(overlay->result().message.empty());
	// Destroying the viewer during a run: no wait, no crash.
	viewer->runImageInspection();
	EXPECT_TRUE(overlay->running());
	// The viewer is deleted while its run is still going. Draining the pool and the event queue
	// afterwards lets the task finish with no overlay left to receive its result.
	delete viewer;
	QThreadPool::globalInstance()->waitForDone();
	QCoreApplication::processEvents();
}
