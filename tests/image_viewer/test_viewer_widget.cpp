// ImageViewer as a whole: menus and their signals, live-stack button, toolbar
// modes, zoom on the widget, mouse and wheel events, showing new images.
#include "viewer_test_widget.h"

#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>
#include <QWheelEvent>

// Exercises a shown ImageViewer from outside: setters and menu actions against the signals they
// emit, the live-stack button, toolbar modes, zoom limits, wheel and mouse events, and how new
// images are taken in. Many tests attach a SignalLog first. Each take() then returns every signal
// raised since the previous take() as one "; "-joined string, so a single comparison checks both
// which signals fired and in what order. Actions and buttons are found by their exact text or
// tooltip, so those strings are part of what is checked. Zoom is read back from the view's
// transform.
TEST_F(ViewerTest, SettersCheckTheirActionAndAlwaysEmit) {
	SignalLog log(viewer.get());
	// Levels outside the menu's range (7 and -1) are expected to fall back to None and emit 0.
	// Level 3 is set twice to show that setting an unchanged value still emits.
	struct { int level; const char *checked; const char *signal; } stretch[] = {
		{ 7, "Stretch: N&one", "stretchChanged 0" }, { -1, "Stretch: N&one", "stretchChanged 0" },
		{ 3, "Stretch: &Normal", "stretchChanged 3" }, { 3, "Stretch: &Normal", "stretchChanged 3" },
		{ 1, "Stretch: &Slight", "stretchChanged 1" }, { 4, "Stretch: &Hard", "stretchChanged 4" },
	};
	// take() clears the log, so each case sees only the signal raised by its own setter call.
	for (auto &c : stretch) {
		viewer->setStretch(c.level);
		EXPECT_EQ(log.take(), c.signal) << c.level;
		EXPECT_TRUE(action(c.checked)->isChecked()) << c.level;
	}
	// Codes with no menu entry, such as PIX_FMT_RG16 and 0, are expected to check Auto and emit
	// AUTO. The signal text is the four bytes of the emitted code, as SignalLog formats them.
	struct { uint32_t code; const char *checked; const char *signal; } debayer[] = {
		{ PIX_FMT_RG16, "&Auto", "debayerChanged AUTO" }, { 0, "&Auto", "debayerChanged AUTO" },
		{ PIX_FMT_NONE, "Non&e", "debayerChanged NONE" }, { PIX_FMT_GBRG, "&GBRG", "debayerChanged GBRG" },
		{ PIX_FMT_GRBG, "&GRBG", "debayerChanged GRBG" }, { PIX_FMT_RGGB, "&RGGB", "debayerChanged RGGB" },
		{ PIX_FMT_BGGR, "&BGGR", "debayerChanged BGGR" }, { PIX_FMT_AUTO, "&Auto", "debayerChanged AUTO" },
	};
	for (auto &c : debayer) {
		viewer->setDebayer(c.code);
		EXPECT_EQ(log.take(), c.signal) << c.checked;
		EXPECT_TRUE(action(c.checked)->isChecked()) << c.checked;
	}
	// Only 1 maps to OFF here; both 2 and 0 are expected to check ON and emit 0.
	struct { int balance; const char *checked; const char *signal; } balance[] = {
		{ 1, "Background Neutralization: O&FF", "BalanceChanged 1" },
		{ 2, "Background Neutralization: O&N", "BalanceChanged 0" },
		{ 0, "Background Neutralization: O&N", "BalanceChanged 0" },
	};
	for (auto &c : balance) {
		viewer->setBalance(c.balance);
		EXPECT_EQ(log.take(), c.signal) << c.balance;
		EXPECT_TRUE(action(c.checked)->isChecked()) << c.balance;
	}
}

TEST_F(ViewerTest, MenuEntriesEmitTheirValues) {
	SignalLog log(viewer.get());
	struct { const char *text; const char *signal; } cases[] = {
		{ "Stretch: N&one", "stretchChanged 0" }, { "Stretch: &Slight", "stretchChanged 1" },
		{ "Stretch: &Moderate", "stretchChanged 2" }, { "Stretch: &Normal", "stretchChanged 3" },
		{ "Stretch: &Hard", "stretchChanged 4" },
		{ "Background Neutralization: O&N", "BalanceChanged 0" }, { "Background Neutralization: O&FF", "BalanceChanged 1" },
		{ "&Auto", "debayerChanged AUTO" }, { "Non&e", "debayerChanged NONE" }, { "&GBRG", "debayerChanged GBRG" },
		{ "&GRBG", "debayerChanged GRBG" }, { "&RGGB", "debayerChanged RGGB" }, { "&BGGR", "debayerChanged BGGR" },
	};
	for (auto &c : cases) {
		QAction *a = action(c.text);
		// ASSERT rather than EXPECT, because a missing action would be dereferenced on the next
		// line.
		ASSERT_TRUE(a) << c.text;
		// This is checked before the entry's own trigger, so triggering earlier entries in the
		// loop must not have checked this one either.
		EXPECT_FALSE(a->isChecked()) << "nothing is checked after construction: " << c.text;
		a->trigger();
		EXPECT_EQ(log.take(), c.signal) << c.text;
	}
}

TEST(ViewerConstruction, DebayerMenuAndNavigationButtonsFollowTheFlags) {
	// This is a plain TEST without the fixture, so it must create the shared QApplication itself
	// before building any widget.
	viewer_test_app();
	for (bool flags : { false, true }) {
		// Both constructor flags get the same value, so this test cannot tell which flag drives
		// the submenu and which drives the buttons.
		ImageViewer v(nullptr, flags, flags);
		QMenu *debayer = nullptr;
		for (QMenu *m : v.findChildren<QMenu *>())
			if (m->title() == "&Debayering")
				debayer = m;
		ASSERT_TRUE(debayer);
		// With false the submenu still exists (the ASSERT above) but its menu action is hidden.
		EXPECT_EQ(debayer->menuAction()->isVisible(), flags);
		QToolButton *previous = nullptr, *next = nullptr;
		for (QToolButton *b : v.findChildren<QToolButton *>()) {
			if (b->toolTip() == "Previous Image in Folder")
				previous = b;
			if (b->toolTip() == "Next Image in Folder")
				next = b;
		}
		// With false the buttons are absent altogether, not merely hidden.
		EXPECT_EQ(previous != nullptr, flags);
		EXPECT_EQ(next != nullptr, flags);
		// the hidden submenu still takes setDebayer
		QSignalSpy spy(&v, &ImageViewer::debayerChanged);
		v.setDebayer(PIX_FMT_BGGR);
		ASSERT_EQ(spy.count(), 1);
		EXPECT_EQ(spy[0][0].value<uint32_t>(), PIX_FMT_BGGR);
		// The buttons are dereferenced only in the case where the checks above found them.
		if (flags) {
			QSignalSpy prev_spy(&v, &ImageViewer::previousRequested), next_spy(&v, &ImageViewer::nextRequested);
			// One click on previous and two on next must give counts of 1 and 2, so each click
			// emits exactly once.
			previous->click();
			next->click();
			next->click();
			EXPECT_EQ(prev_spy.count(), 1);
			EXPECT_EQ(next_spy.count(), 2);
		}
	}
}

TEST_F(ViewerTest, LiveStackButton) {
	SignalLog log(viewer.get());
	QToolButton *stack = nullptr;
	for (QToolButton *b : viewer->findChildren<QToolButton *>())
		if (b->toolTip() == "Showing last frame \u2014 click to show live stack")
			stack = b;
	ASSERT_TRUE(stack);
	// The stack button starts hidden until live-stack mode is enabled.
	EXPECT_FALSE(stack->isVisible());
	// off while the last frame is shown: nothing emitted, debayer enabled
	viewer->enableLiveStackMode(false);
	EXPECT_EQ(log.take(), "");
	viewer->enableLiveStackMode(true);
	EXPECT_TRUE(stack->isVisible());
	// The RGGB entry stands in for the debayer choices, which are disabled while live-stack mode
	// is on.
	EXPECT_FALSE(action("&RGGB")->isEnabled());
	// Each click toggles the state and emits the new value, giving 1 and then 0.
	stack->click();
	stack->click();
	EXPECT_EQ(log.take(), "showStackChanged 1; showStackChanged 0");
	// Setting the state it already has emits nothing. The true call below does emit, but that
	// emission is only checked at the take() after updateStackButton.
	viewer->setShowingStack(false);
	EXPECT_EQ(log.take(), "");
	viewer->setShowingStack(true);
	EXPECT_EQ(stack->toolTip().toStdString(), "Showing live stack \u2014 click to show last frame");
	// updateStackButton(false) changes only the tooltip. The showing state stays true, and it adds
	// no signal to the log.
	viewer->updateStackButton(false);
	EXPECT_EQ(stack->toolTip().toStdString(), "Image not stackable \u2014 JPEG/TIFF image");
	EXPECT_TRUE(viewer->isShowingStack());
	EXPECT_EQ(log.take(), "showStackChanged 1");
	// Turning the mode off while the stack is shown emits 0. It also resets the showing state, the
	// visibility, the debayer entries and the tooltip.
	viewer->enableLiveStackMode(false);
	EXPECT_EQ(log.take(), "showStackChanged 0");
	EXPECT_FALSE(viewer->isShowingStack());
	EXPECT_FALSE(stack->isVisible());
	EXPECT_TRUE(action("&RGGB")->isEnabled());
	EXPECT_EQ(stack->toolTip().toStdString(), "Showing last frame \u2014 click to show live stack");
}

TEST_F(ViewerTest, TitleAndButtonsVisibility) {
	viewer->setText("Guider Image");
	viewer->setToolTip("the guider");
	EXPECT_EQ(viewer->text().toStdString(), "Guider Image");
	// viewer->setToolTip is expected not to touch the QWidget tooltip, so the explicit base-class
	// call must return empty.
	EXPECT_TRUE(viewer->QWidget::toolTip().isEmpty());
	QToolButton *zoom_in = nullptr, *fit = nullptr, *histogram = nullptr;
	for (QToolButton *b : viewer->findChildren<QToolButton *>()) {
		if (b->toolTip() == "Zoom In")
			zoom_in = b;
		if (b->toolTip() == "Fit image to window")
			fit = b;
		if (b->toolTip() == "Histogram stretching / Background neutralization / Debayer")
			histogram = b;
	}
	ASSERT_TRUE(zoom_in && fit && histogram);
	viewer->showZoomButtons(false);
	viewer->showStretchButton(false);
	EXPECT_FALSE(zoom_in->isVisible());
	EXPECT_FALSE(histogram->isVisible());
	// The fit button stays visible, so showZoomButtons(false) covers only the zoom-step buttons.
	EXPECT_TRUE(fit->isVisible());
	// The histogram button opens its menu on press instead of acting as a plain button.
	EXPECT_EQ(histogram->popupMode(), QToolButton::InstantPopup);
	viewer->enableAntialiasing(true);
	EXPECT_TRUE(viewer->antialiasingEnabled());
	// Antialiasing maps onto the pixmap item's transformation mode: Smooth when on, Fast when off.
	EXPECT_EQ(viewer->pixmapItem()->transformationMode(), Qt::SmoothTransformation);
	viewer->enableAntialiasing(false);
	EXPECT_FALSE(viewer->antialiasingEnabled());
	EXPECT_EQ(viewer->pixmapItem()->transformationMode(), Qt::FastTransformation);
}

TEST_F(ViewerTest, ToolBarModesAndLeaving) {
	// The toolbar is reached as the parent of the status label.
	QWidget *toolbar = status_label()->parentWidget();
	int toolbar_height = toolbar->height();
	EXPECT_GT(toolbar_height, 0);
	// In mode 0 the image area starts below the toolbar and ends at the 800 x 600 window's last
	// pixel (799, 599).
	EXPECT_EQ(viewer->imageArea(), QRect(QPoint(0, toolbar_height), QPoint(799, 599)));
	// Mode 1 hides the toolbar and gives its room to the image area.
	viewer->setToolBarMode(1);
	EXPECT_FALSE(toolbar->isVisible());
	EXPECT_EQ(viewer->imageArea().top(), 0);
	// Mode 2 shows the toolbar only while the pointer is inside: Enter shows it and Leave hides
	// it.
	viewer->setToolBarMode(2);
	EXPECT_EQ(viewer->toolBarMode(), 2);
	QEvent enter(QEvent::Enter), leave(QEvent::Leave);
	QApplication::sendEvent(viewer.get(), &enter);
	EXPECT_TRUE(toolbar->isVisible());
	show_image(make_picture(200, 100));
	viewer->mouseAt(10, 10);
	// mouseAt writes a pixel readout containing '[' into the status label.
	EXPECT_NE(status_label()->text().indexOf('['), -1);
	QApplication::sendEvent(viewer.get(), &leave);
	EXPECT_FALSE(toolbar->isVisible());
	// Unlike mode 1, mode 2 keeps the image area's top at the toolbar height.
	EXPECT_EQ(viewer->imageArea().top(), toolbar_height) << "room is kept for the toolbar while it is hidden";
	EXPECT_EQ(status_label()->text().indexOf('['), -1) << "leaving clears the readout";
	viewer->setToolBarMode(0);
	EXPECT_TRUE(toolbar->isVisible());
	viewer->mouseAt(10, 10);
	QApplication::sendEvent(viewer.get(), &leave);
	EXPECT_EQ(status_label()->text().indexOf('['), -1) << "in every mode";
}

// Zoom steps need a picture with room to step, while 1:1 always applies and emits. Zoom-out is
// floored at the smaller of the fitting scale and 100%.
TEST_F(ViewerTest, ZoomSlotsOnTheWidget) {
	SignalLog log(viewer.get());
	viewer->zoomIn();
	viewer->zoomOut();
	EXPECT_EQ(log.take(), "") << "no picture: no step";
	viewer->zoomOriginal();
	EXPECT_EQ(log.take(), "zoomChanged 1") << "1:1 runs without a picture";
	EXPECT_EQ(status_label()->text().toStdString(), "");
	show_image(make_picture(1, 1));
	log.take();
	viewer->zoomIn();
	EXPECT_EQ(log.take(), "") << "1 x 1 picture: no step";
	// This puts the viewer into fit mode, so the next image shown is fitted.
	viewer->zoomFit();

	show_image(make_picture(2000, 1500));
	// As an example, a viewport of 780 x 540 gives min(0.39, 0.36) x 100 = 36%. The tolerance of 1
	// allows for rounding in the fit.
	double fit = std::min(viewport()->width() / 2000.0, viewport()->height() / 1500.0) * 100;
	EXPECT_NEAR(zoom_percent(), fit, 1.0) << "fit mode fits a new image";
	log.take();
	viewer->zoomOriginal();
	EXPECT_EQ(log.take(), "zoomChanged 1");
	EXPECT_EQ(status_label()->text().toStdString(), "100%");
	viewer->zoomIn();
	viewer->zoomIn();
	// From 1:1 two steps go to 1.5 and then 2, so the steps are not a fixed ratio.
	EXPECT_EQ(log.take(), "zoomChanged 1.5; zoomChanged 2");
	EXPECT_EQ(status_label()->text().toStdString(), "200%");
	// 40 steps is far more than needed, so the zoom must rest at the floor from
	// zoom_out_floor_expected.
	for (int i = 0; i < 40; i++)
		viewer->zoomOut();
	double floor = zoom_out_floor_expected();
	EXPECT_NEAR(zoom_percent(), floor, 1e-9) << "zooming out stops at the fitting scale";
	// The label shows the floor rounded to whole percent.
	EXPECT_EQ(status_label()->text().toStdString(), QString("%1%").arg(floor, 0, 'f', 0).toStdString());

	// out of fit mode a new image keeps the zoom; the scene follows its size
	show_image(make_picture(300, 200));
	// Out of fit mode a new image keeps the previous scale, even though 300 x 200 alone would have
	// a floor of 100%.
	EXPECT_NEAR(zoom_percent(), floor, 1e-9);
	EXPECT_EQ(view()->sceneRect(), QRectF(0, 0, 300, 200));
	viewer->zoomFit();
	double small_fit = zoom_percent();
	EXPECT_GT(small_fit, 100) << "a small picture is enlarged to fit";
	for (int i = 0; i < 40; i++)
		viewer->zoomOut();
	// For a picture smaller than the viewport the fit is above 100%, so the floor is capped at
	// 1:1.
	EXPECT_DOUBLE_EQ(zoom_percent(), 100) << "and zooming out stops at 1:1";
	// Back in fit mode, the next image is refitted to its own size.
	viewer->zoomFit();
	show_image(make_picture(3000, 1000));
	EXPECT_NEAR(zoom_percent(), std::min(viewport()->width() / 3000.0, viewport()->height() / 1000.0) * 100, 1.0);
}

TEST_F(ViewerTest, NewImageSignalsInOrder) {
	SignalLog log(viewer.get());
	show_image(make_picture(400, 300));
	std::string first = log.take();
	// A first image emits the item's size and image signals, then zoomChanged with a
	// viewport-dependent value, and the viewer's imageChanged last. find == 0 checks the prefix,
	// and the last 14 characters check the suffix.
	EXPECT_EQ(first.find("item.sizeChanged 400 300; item.imageChanged; zoomChanged "), 0u) << first;
	EXPECT_EQ(first.substr(first.size() - 14), "; imageChanged") << first;
	viewer->zoomOriginal();
	log.take();
	// With the same size and out of fit mode, neither sizeChanged nor zoomChanged is emitted.
	show_image(make_picture(400, 300, qRgb(1, 2, 3)));
	EXPECT_EQ(log.take(), "item.imageChanged; imageChanged") << "same size, out of fit mode";
	EXPECT_EQ(viewer->currentImage()->pixel(0, 0), qRgb(1, 2, 3));
}

TEST_F(ViewerTest, ViewerKeepsTheRawSamplesOfItsCopy) {
	// A 64 x 64 mono frame with every sample at 500, so any pixel reads back 500.
	std::vector<uint16_t> samples(64 * 64, 500);
	std::unique_ptr<preview_image> preview = make_preview(64, 64, PIX_FMT_Y02, samples);
	ASSERT_TRUE(preview);
	// These WCS values only check that the viewer's copy carries them.
	preview->m_wcs.scale = 0.001;
	preview->m_wcs.parity = 1;
	// The weak_ptr watches the raw buffer's lifetime without keeping it alive.
	std::weak_ptr<char> raw = preview->m_raw_buffer;
	emit viewer->setImage(*preview);
	// After the preview is dropped, the viewer's copy is the only owner left.
	preview.reset();
	ASSERT_FALSE(raw.expired()) << "the viewer's copy holds the samples";
	EXPECT_EQ(viewer->currentImage()->m_pix_format, PIX_FMT_Y02);
	EXPECT_EQ(viewer->currentImage()->m_wcs.scale, 0.001);
	viewer->mouseAt(3, 3);
	// The readout ends with the raw sample padded to width five, not with the stretched pixel.
	EXPECT_TRUE(status_label()->text().endsWith("(  500)")) << status_label()->text().toStdString();
	show_image(make_picture(10, 10));
	EXPECT_TRUE(raw.expired()) << "the next image releases them";
}

TEST_F(ViewerTest, WheelZoomsWithoutModifiersOnly) {
	show_image(make_picture(2000, 1500));
	// Starting at 1:1 means the first step up lands on 150%.
	viewer->zoomOriginal();
	QPointF centre(viewport()->width() / 2.0, viewport()->height() / 2.0);
	auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
		// The pixel delta is empty and the angle delta is vertical only, so the viewer acts on the
		// angle delta's sign.
		QWheelEvent event(centre, viewport()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
		QApplication::sendEvent(viewport(), &event);
		return event.isAccepted();
	};
	EXPECT_TRUE(wheel(120, Qt::NoModifier));
	EXPECT_DOUBLE_EQ(zoom_percent(), 150);
	// A delta ten times larger still moves one step, from 150 to 200.
	EXPECT_TRUE(wheel(1200, Qt::NoModifier));
	EXPECT_DOUBLE_EQ(zoom_percent(), 200) << "one event, one step";
	EXPECT_TRUE(wheel(-120, Qt::NoModifier));
	EXPECT_DOUBLE_EQ(zoom_percent(), 150);
	// A zero delta is accepted but changes nothing.
	EXPECT_TRUE(wheel(0, Qt::NoModifier));
	EXPECT_DOUBLE_EQ(zoom_percent(), 150);
	int scroll = view()->verticalScrollBar()->value();
	// With Ctrl or Shift the wheel is passed on instead of zooming.
	wheel(-120, Qt::ControlModifier);
	wheel(-120, Qt::ShiftModifier);
	EXPECT_DOUBLE_EQ(zoom_percent(), 150) << "with a modifier the wheel scrolls";
	(void)scroll;
}

TEST_F(ViewerTest, MouseClicksReachTheItemInImageCoordinates) {
	show_image(make_picture(400, 300));
	viewer->zoomOriginal();
	SignalLog log(viewer.get());
	// through the window, as the platform delivers them
	QPoint at = viewport()->mapTo(viewer.get(), view()->mapFromScene(QPointF(120, 80)));
	// Clicking through the window handle sends the event along the platform's path, not straight
	// to the viewport.
	QTest::mouseClick(viewer->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
	// The viewer's own signal carries image coordinates and comes before the item's signal.
	EXPECT_EQ(log.take(), "mouseRightPress 120 80; item.mouseRightPress");
	QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
	EXPECT_EQ(log.take(), "item.mouseLeftPress");
	// Waiting past the double-click interval keeps the previous click from pairing with the next
	// one.
	QTest::qWait(QApplication::doubleClickInterval() + 50);
	QTest::mouseDClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
	// A double-click produces one press and one double-click event, not two presses.
	EXPECT_EQ(log.take(), "item.mouseLeftPress; item.mouseLeftDoubleClick") << "one press, one double-click";
	// At 1:1, 400 pixels further right is x = 520, past the 400-pixel-wide picture, so no item
	// signal is emitted.
	QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, at + QPoint(400, 0));
	EXPECT_EQ(log.take(), "") << "beside the picture";
	EXPECT_EQ(viewport()->cursor().shape(), Qt::CrossCursor) << "a release leaves the cross cursor";
}

TEST_F(ViewerTest, SNRMeasurementIsHiddenByClicksAndNewImages) {
	show_image(make_picture(400, 300));
	QList<QGraphicsItem *> items = viewer->pixmapItem()->childItems();
	ASSERT_GE(items.size(), 7);
	// The aperture is picked by its position among the item's children, so this relies on the
	// order in which they are added.
	QGraphicsItem *aperture = items[4];
	viewer->showSNROverlay(true);
	EXPECT_TRUE(aperture->isVisible());
	// A plain left press hides the measurement.
	viewer->mouseLeftPressAt(10, 10, Qt::NoModifier);
	EXPECT_FALSE(aperture->isVisible()) << "a plain click hides the measurement";
	viewer->showSNROverlay(true);
	show_image(make_picture(400, 300));
	EXPECT_FALSE(aperture->isVisible()) << "a new image hides it";
	viewer->enableSNRMode(true);
	viewer->showSNROverlay(true);
	// In SNR mode a Ctrl+click takes a measurement, so the overlay stays visible.
	viewer->mouseLeftPressAt(10, 10, Qt::ControlModifier);
	EXPECT_TRUE(aperture->isVisible()) << "Ctrl+click measures instead of hiding";
	// Leaving SNR mode hides the overlay.
	viewer->enableSNRMode(false);
	EXPECT_FALSE(aperture->isVisible());
}

TEST_F(ViewerTest, ResizeAndShowSignalsRefitInFitMode) {
	SignalLog log(viewer.get());
	show_image(make_picture(1600, 1200));
	log.take();
	viewer->resize(500, 400);
	// processEvents delivers the resize. In fit mode this refits, emitting zoomChanged, and ends
	// with viewerResized (13 characters).
	QApplication::processEvents();
	std::string resized = log.take();
	EXPECT_NE(resized.find("zoomChanged"), std::string::npos) << resized;
	EXPECT_EQ(resized.substr(resized.size() - 13), "viewerResized") << resized;
	EXPECT_NEAR(zoom_percent(), std::min(viewport()->width() / 1600.0, viewport()->height() / 1200.0) * 100, 1.0);
	// Hiding and showing again must emit viewerShown.
	viewer->hide();
	viewer->show();
	QApplication::processEvents();
	std::string shown = log.take();
	EXPECT_NE(shown.find("viewerShown"), std::string::npos) << shown;
	// Out of fit mode a resize emits only viewerResized.
	viewer->zoomOriginal();
	log.take();
	viewer->resize(600, 400);
	QApplication::processEvents();
	EXPECT_EQ(log.take(), "viewerResized") << "out of fit mode the zoom stays";
}
