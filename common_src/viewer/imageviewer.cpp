// ImageViewer: construction, toolbar and menus, the menu signals, live-stack
// button, toolbar modes, events and the display of a new image.
#include "imageviewer.h"

#include <QActionGroup>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "antialiaseditems.h"
#include "graphicsview.h"
#include "imageinspectoroverlay.h"
#include "pixmapitem.h"
#include "snroverlay.h"

static void init_viewer_resources() {
	Q_INIT_RESOURCE(viewer_icons);
	qRegisterMetaType<uint32_t>("uint32_t");
	qRegisterMetaType<Qt::KeyboardModifiers>("Qt::KeyboardModifiers");
	qRegisterMetaType<preview_image>("preview_image");
	qRegisterMetaType<ImageStats>("ImageStats");
}

// Builds the scene, view and picture item first, because the marks, toolbar, overlays and circles
// made next all hang off them; the step order below follows those dependencies.
ImageViewer::ImageViewer(QWidget *parent, bool previousNext, bool debayerMenu) : QFrame(parent) {
	// Runs for every viewer made. Registering the same type names again is harmless in Qt.
	init_viewer_resources();
	m_scene = new QGraphicsScene(this);
	m_view = new GraphicsView(this);
	m_view->setRenderHint(QPainter::Antialiasing, false);
	m_view->setDragMode(QGraphicsView::ScrollHandDrag);
	// With DontSavePainterState, any item that changes the painter must restore it itself.
	m_view->setOptimizationFlags(QGraphicsView::DontSavePainterState);
	m_view->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
	// Zooming keeps the scene point under the cursor fixed.
	m_view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
	m_view->setInteractive(true);
	m_view->setAttribute(Qt::WA_MouseTracking, true);
	m_view->setScene(m_scene);

	// Made without a parent and then handed to the scene, which owns and deletes it.
	m_pixmap = new PixmapItem(nullptr);
	m_scene->addItem(m_pixmap);
	// String-based connections are checked only at run time, so a signature that does not match
	// exactly leaves the connection dead and Qt prints just a warning.
	connect(m_pixmap, SIGNAL(mouseMoved(double, double)), this, SLOT(mouseAt(double, double)));
	connect(m_pixmap, SIGNAL(mouseRightPress(double, double, Qt::KeyboardModifiers)), this, SLOT(mouseRightPressAt(double, double, Qt::KeyboardModifiers)));
	connect(m_pixmap, SIGNAL(mouseLeftPress(double, double, Qt::KeyboardModifiers)), this, SLOT(mouseLeftPressAt(double, double, Qt::KeyboardModifiers)));
	connect(m_pixmap, SIGNAL(mouseLeftDoubleClick(double, double, Qt::KeyboardModifiers)), this, SLOT(mouseLeftDoubleClickAt(double, double, Qt::KeyboardModifiers)));

	// Needs m_pixmap to exist: the marks are its children, so they sit in image coordinates and
	// follow pans and zooms.
	createMarks();
	// Must come before the layout below, which adds m_toolbar.
	buildToolBar(previousNext, debayerMenu);

	QVBoxLayout *layout = new QVBoxLayout;
	layout->setContentsMargins(0, 0, 0, 0);
	layout->addWidget(m_toolbar, 0);
	layout->addWidget(m_view, 1);
	setLayout(layout);

	createOverlayLabels();
	// The SNR panel is a child of the view, while the inspection overlay is a child of the
	// viewport and also told to track it through setView.
	m_snr_overlay = new SNROverlay(m_view);
	m_snr_overlay->hide();
	m_inspection_overlay = new ImageInspectorOverlay(m_view->viewport());
	m_inspection_overlay->setView(m_view);
	m_inspection_overlay->hide();
	// Nulls the pointer as soon as the overlay is destroyed, so every later use can test it. The
	// overlay is the context object, so the connection lives exactly as long as the overlay does.
	m_inspection_overlay_gone = connect(m_inspection_overlay, &QObject::destroyed, m_inspection_overlay, [this]() { m_inspection_overlay = nullptr; }, Qt::DirectConnection);
	createStarCircles();
	// Until the first picture sets it, the scene keeps the bounds of the marks
	// as made: a mark placed far off the picture would grow it past what the
	// view's scroll bars can count.
	m_scene->setSceneRect(m_scene->itemsBoundingRect());

	// Emitting setImage runs onSetImage. A same-thread emit calls it directly because the default
	// connection type is used.
	connect(this, SIGNAL(setImage(preview_image &)), this, SLOT(onSetImage(preview_image &)));
}

// The view and the overlay go with the Qt children after this body has run;
// they must not reach into the viewer then.
ImageViewer::~ImageViewer() {
	// Qt deletes the children only after this body has run. Without this disconnect, the lambda
	// would then write into a viewer that is already gone.
	disconnect(m_inspection_overlay_gone);
	m_view->forgetViewer();
	m_extra_selections.clear();
}

// Reference cross, selection square and edge-clipping rectangle, all hidden.
void ImageViewer::createMarks() {
	// A cosmetic pen stays one screen pixel wide at any zoom.
	QPen ref_pen(QColor(230, 255, 0), 1, Qt::SolidLine);
	ref_pen.setCosmetic(true);
	// The two 50-unit lines cross at local (25, 25), so the cross must be offset by 25 to centre
	// it on a point.
	m_ref_x = new QGraphicsLineItem(25, 0, 25, 50, m_pixmap);
	m_ref_y = new QGraphicsLineItem(0, 25, 50, 25, m_pixmap);
	for (QGraphicsLineItem *line : { m_ref_x, m_ref_y }) {
		line->setPen(ref_pen);
		line->setOpacity(0.5);
		line->setVisible(false);
	}
	QPen selection_pen(Qt::green, 1, Qt::SolidLine);
	selection_pen.setCosmetic(true);
	m_selection = new AntialiasedRectItem(0, 0, 25, 25, m_pixmap);
	m_selection->setPen(selection_pen);
	m_selection->setBrush(Qt::NoBrush);
	m_selection->setOpacity(0.7);
	m_selection->setVisible(false);
	QPen edge_pen(Qt::red, 1, Qt::SolidLine);
	edge_pen.setCosmetic(true);
	// Zero-sized until a clipping area is given.
	m_edge_clipping_mark = new AntialiasedRectItem(0, 0, 0, 0, m_pixmap);
	m_edge_clipping_mark->setPen(edge_pen);
	m_edge_clipping_mark->setBrush(Qt::NoBrush);
	m_edge_clipping_mark->setOpacity(0.7);
	m_edge_clipping_mark->setVisible(false);
}

// Histogram and statistics labels floating over the view.
void ImageViewer::createOverlayLabels() {
	// Parented to the view rather than the scene, so the labels stay put on screen while the
	// picture scrolls.
	m_histogram_label = new QLabel(m_view);
	m_stats_label = new QLabel(m_view);
	for (QLabel *label : { m_histogram_label, m_stats_label }) {
		label->setStyleSheet("background-color: rgba(0,0,0,40%); color: rgba(200,200,200,100%);");
		label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
		// Lets clicks and drags pass through the labels to the view.
		label->setAttribute(Qt::WA_TransparentForMouseEvents);
		label->setTextFormat(Qt::RichText);
	}
	m_histogram_label->move(12, 12);
	m_stats_label->move(12, 152);
	for (QLabel *label : { m_histogram_label, m_stats_label }) {
		// Raised above the viewport, which is created earlier and would otherwise hide them.
		label->raise();
		label->hide();
	}
}

// Aperture and background annulus circles of the star measurement.
void ImageViewer::createStarCircles() {
	QPen pen(QColor(0, 255, 0), 1.5, Qt::SolidLine);
	pen.setCosmetic(true);
	// Index 0 is the aperture, 1 the inner annulus and 2 the outer annulus, the same order
	// calculateAndShowSNR uses for the radii. The sizes here are only starting diameters.
	const struct { double size; QColor colour; double opacity; } circles[3] = {
		{ 20, QColor(0, 255, 0), 0.7 },
		{ 40, QColor(255, 255, 0), 0.5 },
		{ 60, QColor(255, 255, 0), 0.5 },
	};
	for (int i = 0; i < 3; i++) {
		m_star_circles[i] = new AntialiasedEllipseItem(0, 0, circles[i].size, circles[i].size, m_pixmap);
		// One pen is reused, so its colour is set again before each circle copies it.
		pen.setColor(circles[i].colour);
		m_star_circles[i]->setPen(pen);
		m_star_circles[i]->setBrush(Qt::NoBrush);
		m_star_circles[i]->setOpacity(circles[i].opacity);
		m_star_circles[i]->setVisible(false);
	}
}

namespace {

QToolButton *tool_button(QWidget *parent, const QString &tip, const char *icon) {
	QToolButton *button = new QToolButton(parent);
	button->setToolTip(tip);
	button->setIcon(QIcon(icon));
	return button;
}

// An exclusive group of checkable actions added to menu.
QAction *group_action(QMenu *menu, QActionGroup *group, const char *text) {
	// Because the group is exclusive, checking one action unchecks the others.
	QAction *action = menu->addAction(text);
	action->setCheckable(true);
	group->addAction(action);
	return action;
}

} // namespace

// Stretch actions 0..4 line up with the levels that stretchChanged and setStretch use.
// Neutralization index 0 means ON and index 1 means OFF, matching BalanceChanged.
QMenu *ImageViewer::buildMenu(bool debayerMenu) {
	QMenu *menu = new QMenu(this);
	QActionGroup *stretch_group = new QActionGroup(menu);
	stretch_group->setExclusive(true);
	const char *stretch_texts[5] = { "Stretch: N&one", "Stretch: &Slight", "Stretch: &Moderate", "Stretch: &Normal", "Stretch: &Hard" };
	const char *stretch_slots[5] = { SLOT(stretchNone()), SLOT(stretchSlight()), SLOT(stretchModerate()), SLOT(stretchNormal()), SLOT(stretchHard()) };
	for (int i = 0; i < 5; i++) {
		m_stretch_act[i] = group_action(menu, stretch_group, stretch_texts[i]);
		connect(m_stretch_act[i], SIGNAL(triggered()), this, stretch_slots[i]);
	}
	menu->addSeparator();
	QActionGroup *balance_group = new QActionGroup(menu);
	balance_group->setExclusive(true);
	m_neutralization_act[0] = group_action(menu, balance_group, "Background Neutralization: O&N");
	connect(m_neutralization_act[0], SIGNAL(triggered()), this, SLOT(onAutoBalance()));
	m_neutralization_act[1] = group_action(menu, balance_group, "Background Neutralization: O&FF");
	connect(m_neutralization_act[1], SIGNAL(triggered()), this, SLOT(onNoBalance()));
	if (debayerMenu)
		menu->addSeparator();
	// The submenu is always built so m_debayer_act is always filled; setDebayer and
	// enableLiveStackMode index it even when the submenu is hidden.
	QMenu *debayer = menu->addMenu("&Debayering");
	debayer->menuAction()->setVisible(debayerMenu);
	QActionGroup *debayer_group = new QActionGroup(debayer);
	debayer_group->setExclusive(true);
	// This order must match the codes table in setDebayer and the slot order on the next line.
	const char *debayer_texts[6] = { "&Auto", "Non&e", "&GBRG", "&GRBG", "&RGGB", "&BGGR" };
	const char *debayer_slots[6] = { SLOT(debayerAuto()), SLOT(debayerNone()), SLOT(debayerGBRG()), SLOT(debayerGRBG()), SLOT(debayerRGGB()), SLOT(debayerBGGR()) };
	for (int i = 0; i < 6; i++) {
		// Separates Auto and None from the four pattern entries.
		if (i == 2)
			debayer->addSeparator();
		m_debayer_act[i] = group_action(debayer, debayer_group, debayer_texts[i]);
		connect(m_debayer_act[i], SIGNAL(triggered()), this, debayer_slots[i]);
	}
	return menu;
}

void ImageViewer::buildToolBar(bool previousNext, bool debayerMenu) {
	m_title_label = new QLabel(this);
	m_title_label->setStyleSheet("QLabel { font-weight: bold; }");
	m_status_label = new QLabel(this);

	QToolButton *fit = tool_button(this, tr("Fit image to window"), ":resource/zoom-fit-best.png");
	fit->setShortcut(QKeySequence("F"));
	connect(fit, SIGNAL(clicked()), this, SLOT(zoomFit()));
	QToolButton *one = tool_button(this, tr("Zoom 1:1"), ":resource/zoom-original.png");
	one->setShortcut(QKeySequence("1"));
	connect(one, SIGNAL(clicked()), this, SLOT(zoomOriginal()));
	m_zoom_in_button = tool_button(this, tr("Zoom In"), ":resource/zoom-in.png");
	m_zoom_in_button->setShortcut(QKeySequence("+"));
	connect(m_zoom_in_button, SIGNAL(clicked()), this, SLOT(zoomIn()));
	m_zoom_out_button = tool_button(this, tr("Zoom Out"), ":resource/zoom-out.png");
	m_zoom_out_button->setShortcut(QKeySequence("-"));
	connect(m_zoom_out_button, SIGNAL(clicked()), this, SLOT(zoomOut()));

	QMenu *menu = buildMenu(debayerMenu);
	m_stretch_button = tool_button(this, tr("Histogram stretching / Background neutralization / Debayer"), ":resource/histogram.png");
	m_stretch_button->setMenu(menu);
	// A click opens the menu straight away instead of needing a press on an arrow.
	m_stretch_button->setPopupMode(QToolButton::InstantPopup);

	// Has no parent until the constructor adds it to the viewer's layout.
	m_toolbar = new QWidget;
	m_toolbar->setContentsMargins(0, 0, 0, 0);
	QHBoxLayout *layout = new QHBoxLayout(m_toolbar);
	layout->setContentsMargins(0, 0, 0, 0);
	if (previousNext) {
		QWidget *group = new QWidget;
		QHBoxLayout *group_layout = new QHBoxLayout(group);
		group_layout->setSpacing(0);
		group_layout->setContentsMargins(0, 0, 0, 0);
		QToolButton *previous = tool_button(this, tr("Previous Image in Folder"), ":resource/previous.png");
		// Squared inner corners and zero spacing make the two buttons look like one joined
		// control.
		previous->setStyleSheet("QToolButton {border-top-right-radius: 0px; border-bottom-right-radius: 0px;}");
		connect(previous, SIGNAL(clicked()), this, SLOT(onPrevious()));
		QToolButton *next = tool_button(this, tr("Next Image in Folder"), ":resource/next.png");
		next->setStyleSheet("QToolButton {border-top-left-radius: 0px; border-bottom-left-radius: 0px;}");
		connect(next, SIGNAL(clicked()), this, SLOT(onNext()));
		group_layout->addWidget(previous);
		group_layout->addWidget(next);
		layout->addWidget(group);
	}
	layout->addWidget(m_title_label);
	layout->addStretch(1);
	layout->addWidget(m_status_label);
	layout->addWidget(m_zoom_out_button);
	layout->addWidget(m_zoom_in_button);
	layout->addWidget(fit);
	layout->addWidget(one);
	layout->addWidget(m_stretch_button);

	// Created before setStackButtonLook, which sets its icon. It stays hidden until
	// enableLiveStackMode(true).
	m_stack_button = new QToolButton(this);
	setStackButtonLook(false, true);
	m_stack_button->hide();
	connect(m_stack_button, &QToolButton::clicked, this, [this]() { setShowingStack(!m_showing_stack); });
	layout->addWidget(m_stack_button);
}

void ImageViewer::setText(QString txt) {
	m_title_label->setText(txt);
}

// Sets the tip of the title label, not of the viewer itself.
void ImageViewer::setToolTip(QString txt) {
	m_title_label->setToolTip(txt);
}

QString ImageViewer::text() const {
	return m_title_label->text();
}

void ImageViewer::setCaptionStyleSheet(const QString &sheet) {
	m_title_label->setStyleSheet(sheet);
}

QString ImageViewer::captionStyleSheet() const {
	return m_title_label->styleSheet();
}

void ImageViewer::showWCS(bool show) {
	m_show_wcs = show;
}

// Each slot emits its menu position as the stretch level.
void ImageViewer::stretchNone() { emit stretchChanged(0); }
void ImageViewer::stretchSlight() { emit stretchChanged(1); }
void ImageViewer::stretchModerate() { emit stretchChanged(2); }
void ImageViewer::stretchNormal() { emit stretchChanged(3); }
void ImageViewer::stretchHard() { emit stretchChanged(4); }

void ImageViewer::debayerAuto() { emit debayerChanged(PIX_FMT_AUTO); }
void ImageViewer::debayerNone() { emit debayerChanged(PIX_FMT_NONE); }
void ImageViewer::debayerGBRG() { emit debayerChanged(PIX_FMT_GBRG); }
void ImageViewer::debayerGRBG() { emit debayerChanged(PIX_FMT_GRBG); }
void ImageViewer::debayerRGGB() { emit debayerChanged(PIX_FMT_RGGB); }
void ImageViewer::debayerBGGR() { emit debayerChanged(PIX_FMT_BGGR); }

// 0 means neutralization on and 1 means off, matching the action indices.
void ImageViewer::onAutoBalance() { emit BalanceChanged(0); }
void ImageViewer::onNoBalance() { emit BalanceChanged(1); }

void ImageViewer::onPrevious() { emit previousRequested(); }
void ImageViewer::onNext() { emit nextRequested(); }

// The setters check the action (which does not run its slot) and emit even
// when the value did not change.
void ImageViewer::setStretch(int level) {
	// Any level outside 1..4, such as -1 or 7, falls back to 0, "None".
	if (level < 1 || level > 4)
		level = 0;
	m_stretch_act[level]->setChecked(true);
	emit stretchChanged(level);
}

void ImageViewer::setDebayer(uint32_t bayer_pat) {
	const uint32_t codes[6] = { PIX_FMT_AUTO, PIX_FMT_NONE, PIX_FMT_GBRG, PIX_FMT_GRBG, PIX_FMT_RGGB, PIX_FMT_BGGR };
	int index = 0;
	// Starts at 1, so a code found nowhere keeps index 0. An unknown value therefore checks "Auto"
	// and emits PIX_FMT_AUTO rather than the value passed in.
	for (int i = 1; i < 6; i++)
		if (codes[i] == bayer_pat)
			index = i;
	m_debayer_act[index]->setChecked(true);
	emit debayerChanged(codes[index]);
}

void ImageViewer::setBalance(int balance) {
	// Every value other than 1 counts as 0, "ON".
	if (balance != 1)
		balance = 0;
	m_neutralization_act[balance]->setChecked(true);
	emit BalanceChanged(balance);
}

void ImageViewer::showStretchButton(bool show) {
	m_stretch_button->setVisible(show);
}

void ImageViewer::showZoomButtons(bool show) {
	m_zoom_in_button->setVisible(show);
	m_zoom_out_button->setVisible(show);
}

void ImageViewer::setStackButtonLook(bool stack, bool stackable) {
	// The stackable flag matters only while the stack is shown.
	if (!stack) {
		m_stack_button->setIcon(QIcon(":resource/frame.png"));
		m_stack_button->setToolTip(tr("Showing last frame — click to show live stack"));
	} else if (stackable) {
		m_stack_button->setIcon(QIcon(":resource/stack.png"));
		m_stack_button->setToolTip(tr("Showing live stack — click to show last frame"));
	} else {
		m_stack_button->setIcon(QIcon(":resource/no-stack.png"));
		m_stack_button->setToolTip(tr("Image not stackable — JPEG/TIFF image"));
	}
}

void ImageViewer::enableLiveStackMode(bool on) {
	m_stack_button->setVisible(on);
	// While live-stack mode is on, the debayer choices are greyed out.
	for (QAction *action : m_debayer_act)
		action->setEnabled(!on);
	// Turning the mode off while the stack is shown switches back to the last frame and reports
	// it. Turning it on leaves the current choice alone.
	if (!on && m_showing_stack) {
		m_showing_stack = false;
		setStackButtonLook(false, true);
		emit showStackChanged(false);
	}
}

void ImageViewer::setShowingStack(bool showing_stack) {
	// Unlike the setters above, this emits only when the value actually changes.
	if (showing_stack == m_showing_stack)
		return;
	m_showing_stack = showing_stack;
	setStackButtonLook(showing_stack, true);
	emit showStackChanged(showing_stack);
}

void ImageViewer::updateStackButton(bool stackable) {
	setStackButtonLook(m_showing_stack, stackable);
}

void ImageViewer::setToolBarMode(int mode) {
	m_toolbar_mode = mode;
	// Mode 0 always shows the toolbar and mode 1 always hides it. Any other mode makes it follow
	// the mouse through enterEvent and leaveEvent.
	if (mode == 1)
		m_toolbar->hide();
	else if (mode == 0)
		m_toolbar->show();
	else
		m_toolbar->setVisible(underMouse());
}

void ImageViewer::enableAntialiasing(bool on) {
	m_view->setRenderHint(QPainter::Antialiasing, on);
	m_pixmap->setTransformationMode(on ? Qt::SmoothTransformation : Qt::FastTransformation);
}

bool ImageViewer::antialiasingEnabled() const {
	return m_view->renderHints().testFlag(QPainter::Antialiasing);
}

// Points at the item's own image, not a copy, so the next image shown changes what it points to.
preview_image *ImageViewer::currentImage() const {
	return &m_pixmap->image();
}

void ImageViewer::addToolBarWidget(QWidget *widget) {
	// Added after the stack button, at the right end of the toolbar.
	m_toolbar->layout()->addWidget(widget);
}

QRect ImageViewer::imageArea() const {
	// Modes 0 and 2 reserve the toolbar's height at the top even while mode 2 has it hidden. The
	// returned rectangle's bottom-right corner is inclusive.
	int top = (m_toolbar_mode == 0 || m_toolbar_mode == 2) ? m_toolbar->height() : 0;
	return QRect(QPoint(0, top), QPoint(width() - 1, height() - 1));
}

void ImageViewer::enterEvent(QEvent *event) {
	QFrame::enterEvent(event);
	if (m_toolbar_mode == 2) {
		m_toolbar->show();
		// Showing or hiding the toolbar changes the view's height, so a fitted picture is fitted
		// again.
		if (m_fit)
			zoomFit();
	}
}

void ImageViewer::leaveEvent(QEvent *event) {
	QFrame::leaveEvent(event);
	if (m_toolbar_mode == 2) {
		m_toolbar->hide();
		if (m_fit)
			zoomFit();
	}
	// Reports a pointer position off the image once the mouse leaves.
	mouseAt(-1, -1);
}

void ImageViewer::resizeEvent(QResizeEvent *event) {
	QFrame::resizeEvent(event);
	if (m_fit)
		zoomFit();
	emit viewerResized();
}

void ImageViewer::showEvent(QShowEvent *event) {
	QFrame::showEvent(event);
	if (m_fit)
		zoomFit();
	emit viewerShown();
}

void ImageViewer::hideStarMeasurement() {
	// Clearing the flag also stops updateSNROverlayPosition from moving the panel.
	m_snr_overlay_shown = false;
	m_snr_overlay->hide();
	for (AntialiasedEllipseItem *circle : m_star_circles)
		circle->hide();
}

// Shows a copy of im that shares its raw samples; marks set for the previous
// image are shown again, a star measurement is not.
void ImageViewer::onSetImage(preview_image &im) {
	// Drops the star measurement and supersedes any inspection in progress before the new image is
	// set, so neither one can describe the new picture.
	hideStarMeasurement();
	if (m_inspection_overlay)
		m_inspection_overlay->clearResult();
	preview_image copy(im);
	m_pixmap->setImage(copy);
	if (hasPicture())
		reapplyMarks();
	// Replaces the mark-based bounds set in the constructor with the picture's own size.
	m_scene->setSceneRect(0, 0, im.width(), im.height());
	if (m_fit)
		zoomFit();
	// Re-inspects only while the overlay is shown, and resizes it to the viewport first so its
	// drawing matches the view.
	if (m_inspection_overlay && m_inspection_overlay_shown) {
		fitInspectionOverlay();
		m_inspection_overlay->runInspection(m_pixmap->image());
		m_inspection_overlay->raise();
		m_inspection_overlay->update();
	}
	emit imageChanged();
}

void ImageViewer::enableSNRMode(bool enable) {
	m_snr_mode = enable;
	// Hides only a measurement that is actually shown.
	if (!enable && m_snr_overlay_shown)
		hideStarMeasurement();
}

void ImageViewer::showSNROverlay(bool show) {
	m_snr_overlay_shown = show;
	m_snr_overlay->setVisible(show);
	for (AntialiasedEllipseItem *circle : m_star_circles)
		circle->setVisible(show);
}

// Measures the star at image position (x, y) and shows the result beside it
// with its three circles, or a message at the click when it failed. The raw
// sizes are those of the picture for every built preview; reading with them
// keeps the measurement inside the sample buffer in any case.
void ImageViewer::calculateAndShowSNR(double x, double y) {
	const preview_image &image = m_pixmap->image();
	// A point outside the picture or an image without raw samples returns without changes, so any
	// earlier measurement stays on screen.
	if (!(x > -1 && y > -1 && x < image.width() && y < image.height()) || !image.m_raw_data)
		return;
	SNRResult result = measure_star_snr(image.m_raw_data, image.m_width, image.m_height, image.m_pix_format, x, y);
	if (!result.valid) {
		// Zero radii keep updateSNROverlayPosition from moving the failure message, which stays 10
		// pixels below and right of the click.
		m_aperture_radius = m_annulus_inner_radius = m_annulus_outer_radius = 0;
		QPoint at = m_view->mapFromScene(QPointF(x, y));
		m_snr_overlay->move(at.x() + 10, at.y() + 10);
		m_snr_overlay->setResult(result);
		m_snr_overlay->show();
		m_snr_overlay->raise();
		for (AntialiasedEllipseItem *circle : m_star_circles)
			circle->hide();
		m_snr_overlay_shown = true;
		return;
	}
	// The star's fitted centre is used, which can differ from the clicked point.
	m_star_center = QPointF(result.center_x, result.center_y);
	m_aperture_radius = result.aperture_radius;
	m_annulus_inner_radius = result.annulus_inner;
	m_annulus_outer_radius = result.annulus_outer;
	m_snr_overlay->setResult(result);
	m_snr_overlay_shown = true;
	m_snr_overlay->show();
	for (AntialiasedEllipseItem *circle : m_star_circles)
		circle->show();
	m_snr_overlay->updateGeometry();
	placeSNROverlay();
	m_snr_overlay->raise();
	const double radii[3] = { m_aperture_radius, m_annulus_inner_radius, m_annulus_outer_radius };
	for (int i = 0; i < 3; i++) {
		// Each circle is a 2r square placed at centre minus r. For example, r = 5 at (100, 80)
		// gives a 10 by 10 box from (95, 75).
		m_star_circles[i]->setRect(0, 0, 2 * radii[i], 2 * radii[i]);
		m_star_circles[i]->setPos(result.center_x - radii[i], result.center_y - radii[i]);
	}
}

void ImageViewer::updateSNROverlayPosition() {
	if (m_snr_overlay_shown && m_aperture_radius > 0)
		placeSNROverlay();
}

// The panel's top-left corner goes to the lower right of the outer circle, or
// flips to the left of or above the star when it would leave the viewport.
void ImageViewer::placeSNROverlay() {
	// Resizes the panel to its new text before it is measured.
	m_snr_overlay->adjustSize();
	int w = m_snr_overlay->width(), h = m_snr_overlay->height();
	QPoint p = m_view->mapFromScene(m_star_center);
	QPoint q = m_view->mapFromScene(m_star_center + QPointF(m_annulus_outer_radius, m_annulus_outer_radius));
	// d is the outer radius in viewport pixels, taken from the horizontal scale and used for both
	// axes. For example, an outer radius of 12 at zoom 2 gives d = 24, so a star at (300, 200)
	// puts the panel at (324, 224). With w = 150 in a 400-pixel viewport, 474 > 399, so x flips to
	// 300 - 24 - 150 = 126.
	double d = q.x() - p.x();
	int x = (int)(p.x() + d), y = (int)(p.y() + d);
	if (x + w > m_view->viewport()->width() - 1)
		x = (int)(p.x() - d - w);
	if (y + h > m_view->viewport()->height() - 1)
		y = (int)(p.y() - d - h);
	m_snr_overlay->move(x, y);
}

void ImageViewer::fitInspectionOverlay() {
	// Called before each run and on repositioning, so the overlay always covers the current
	// viewport from its origin.
	m_inspection_overlay->setGeometry(0, 0, m_view->viewport()->width(), m_view->viewport()->height());
}

void ImageViewer::runImageInspection() {
	// Runs even while the overlay is hidden, but never without raw samples.
	if (!m_pixmap->image().m_raw_data || !m_inspection_overlay)
		return;
	fitInspectionOverlay();
	m_inspection_overlay->runInspection(m_pixmap->image());
	m_inspection_overlay->raise();
}

void ImageViewer::showInspectionOverlay(bool show) {
	// The flag is kept even without an overlay, and onSetImage reads it.
	m_inspection_overlay_shown = show;
	if (m_inspection_overlay) {
		m_inspection_overlay->setVisible(show);
		m_inspection_overlay->update();
	}
}

void ImageViewer::updateInspectionOverlayPosition() {
	// Only a shown overlay is refitted and repainted.
	if (m_inspection_overlay && m_inspection_overlay_shown && m_view) {
		fitInspectionOverlay();
		m_inspection_overlay->update();
	}
}
