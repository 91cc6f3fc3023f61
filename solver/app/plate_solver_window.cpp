// PlateSolverWindow: construction and layout, the log pane, the control-state
// rule, the overlay hook and destruction.
#include "plate_solver_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "catalog_overlay.h"
#include "imageviewer.h"
#include "pixmapitem.h"
#include "indigo_base.h"

static void init_solver_resources() {
	Q_INIT_RESOURCE(solver_icons);
}

QString solver_settings_path() {
	return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" + "zel_platesolver_solver.conf";
}

// Builds the window on the base viewer window. The steps run in order: the base actions are
// removed, the viewer is hooked up, the side panel and log pane are laid out, the timer is set up,
// the engine is connected, and then the initial state is loaded.
PlateSolverWindow::PlateSolverWindow(QWidget *parent) : ViewerWindow(parent, "Zel Platesolver", "Zel Plate Solver") {
	init_solver_resources();
	// Each of these four actions from the base window is deleted, and its member is set to null so
	// it no longer points at a freed object.
	for (QAction **act : { &raw_to_fits_act, &quick_stack_act, &delete_act, &inspector_act }) {
		delete *act;
		*act = nullptr;
	}
	viewer->showWCS(true);
	// The overlay draws into the viewer's pixmap item. That is why the destructor resets it before
	// the viewer, a child widget, is destroyed.
	overlay = std::make_unique<CatalogOverlay>(viewer->pixmapItem());
	// Labels are placed again on every zoom change. The null check covers set_overlay having been
	// given an empty pointer.
	connect(viewer, &ImageViewer::zoomChanged, this, [this]() {
		if (overlay)
			overlay->layout_labels();
	});
	// A change of stretch, balance or debayer renders a new picture, so the solution's WCS is
	// applied to it again.
	connect(viewer, &ImageViewer::stretchChanged, this, [this]() { apply_solution_wcs(); });
	connect(viewer, &ImageViewer::BalanceChanged, this, [this]() { apply_solution_wcs(); });
	connect(viewer, &ImageViewer::debayerChanged, this, [this]() { apply_solution_wcs(); });
	// The stack toggle is queued while the base window is busy. If defer_while_busy does not take
	// the update, the update runs at once. Either way, showing_stack changes before the WCS is
	// applied again.
	connect(viewer, &ImageViewer::showStackChanged, this, [this](bool stack) {
		auto update = [this, stack]() {
			showing_stack = stack;
			apply_solution_wcs();
		};
		if (!defer_while_busy(update))
			update();
	});

	QWidget *panel = new QWidget(this);
	panel->setFixedWidth(400);
	QVBoxLayout *panel_layout = new QVBoxLayout(panel);
	panel_layout->setSpacing(5);
	panel_layout->setContentsMargins(0, 5, 5, 5);
	engine = new SolverEngine(this);
	tabs = new QTabWidget(panel);
	// Each page is wrapped in a scroll area, so a tall page scrolls vertically inside the fixed
	// 400-pixel panel.
	tabs->addTab(scrolled(create_solve_tab()), tr("Solve"));
	tabs->addTab(scrolled(create_hints_tab()), tr("Hints"));
	tabs->addTab(scrolled(create_indexes_tab()), tr("Indexes"));
	panel_layout->addWidget(tabs, 1);
	content_layout->addWidget(panel);

	log_pane = new QPlainTextEdit(this);
	log_pane->setObjectName("log_pane");
	log_pane->setReadOnly(true);
	// Only the newest 1000 lines are kept. Older lines are dropped as new ones are appended.
	log_pane->setMaximumBlockCount(1000);
	log_pane->setFixedHeight(120);
	// Stretch factor 1 gives the viewer all spare height, while the log stays at 120 pixels.
	viewer_layout->setStretchFactor(viewer, 1);
	viewer_layout->addWidget(log_pane);

	download_timer = new QTimer(this);
	download_timer->setInterval(1000);
	connect(download_timer, &QTimer::timeout, this, &PlateSolverWindow::on_download_timer);

	connect(this, &ViewerWindow::image_changed, this, &PlateSolverWindow::on_image_changed);
	connect(engine, &SolverEngine::indexes_changed, this, &PlateSolverWindow::update_indexes);
	connect(engine, &SolverEngine::message_received, this, &PlateSolverWindow::log_message);
	connect(engine, &SolverEngine::solve_finished, this, &PlateSolverWindow::on_solve_finished);

	// These calls run after every connection is made, so the first refresh goes through the same
	// slots that later signals use.
	load_solver_settings();
	update_indexes();
	on_image_changed();
}

// The overlay is reset first, while the viewer's pixmap item still exists. The engine is a QObject
// child that is deleted later by the QObject destructor, so it is disconnected here; its signals
// then cannot reach this partly destroyed window.
PlateSolverWindow::~PlateSolverWindow() {
	indigo_debug("CALLED: %s\n", "~PlateSolverWindow");
	overlay.reset();
	disconnect(engine, nullptr, this, nullptr);
}

// A tab page inside a frameless scroll area without a horizontal bar.
QWidget *PlateSolverWindow::scrolled(QWidget *page) {
	// The area is created without a parent. QTabWidget::addTab reparents it. Being resizable lets
	// the page take the area's width.
	QScrollArea *area = new QScrollArea();
	area->setWidgetResizable(true);
	area->setFrameShape(QFrame::NoFrame);
	area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	area->setWidget(page);
	return area;
}

void PlateSolverWindow::log_message(QString message) {
	// Each line is prefixed with the local time, for example "14:03:07 " followed by the message.
	log_pane->appendPlainText(QDateTime::currentDateTime().toString("HH:mm:ss ") + message);
}

// Solve is enabled only when no solve or download is running, an image is loaded and at least one
// usable index exists. A running download takes precedence over the missing-index tooltip. The
// tooltip is empty when an index is usable.
void PlateSolverWindow::update_solve_controls() {
	const bool solving = engine->is_solving(), downloading = engine->is_downloading();
	const bool usable = engine->has_usable_index();
	solve_button->setEnabled(!solving && !downloading && !current_file.isEmpty() && usable);
	if (downloading)
		solve_button->setToolTip(tr("Index download in progress"));
	else
		solve_button->setToolTip(usable ? QString() : tr("Select at least one index to use in the Indexes tab"));
	abort_button->setEnabled(solving);
	// Index checkboxes are locked for the whole solve.
	for (QCheckBox *box : index_boxes)
		box->setEnabled(!solving);
	// An empty use_boxes map means no index is installed. Otherwise indexes are installed but none
	// is selected.
	index_warning->setText(use_boxes.isEmpty() ? tr("No indexes installed, download the ones you need in the Indexes tab.")
	                                           : tr("No indexes selected, select the ones you need in the Indexes tab."));
	index_warning->setVisible(!usable);
}

// ---- the catalogue overlay ---------------------------------------------------------

void PlateSolverWindow::set_overlay(std::unique_ptr<SolutionOverlay> next) {
	// The old overlay's items are removed from the scene before the overlay is destroyed by the
	// move.
	if (overlay)
		overlay->clear();
	overlay = std::move(next);
	update_overlay();
}

void PlateSolverWindow::update_overlay() {
	bool deep = show_deep_sky_box->isChecked(), stars = show_stars_box->isChecked();
	int deep_count = 0, star_count = 0;
	// Drawing needs a checked box, a solution, the single frame in view (not the stack), a
	// preview, and the shown file being the file that was solved. Otherwise the overlay is cleared
	// and both flags are forced off, so the labels lose their counts.
	if ((deep || stars) && solved && !showing_stack && preview && QString::fromUtf8(image_path) == solution_file) {
		if (overlay)
			overlay->build(*preview, solution_jnow, deep, stars, &deep_count, &star_count);
	} else {
		if (overlay)
			overlay->clear();
		deep = stars = false;
	}
	// With 42 stars drawn, for example, the box reads "Stars (42)".
	show_deep_sky_box->setText(deep ? tr("Deep sky (%1)").arg(deep_count) : tr("Deep sky"));
	show_stars_box->setText(stars ? tr("Stars (%1)").arg(star_count) : tr("Stars"));
}

void PlateSolverWindow::on_show_deep_sky(bool show) {
	// The choice is saved before the overlay is redrawn.
	viewer_config.show_deep_sky = show;
	write_viewer_config();
	update_overlay();
}

void PlateSolverWindow::on_show_stars(bool show) {
	viewer_config.show_stars = show;
	write_viewer_config();
	update_overlay();
}
