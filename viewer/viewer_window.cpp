// ViewerWindow: construction, menus, settings slots, about box and destruction.
#include "viewer_window.h"

#include <stdlib.h>
#include <string.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QVBoxLayout>

#include "app_style.h"
#include "image_dispatch.h"
#include "image_preview.h"
#include "image_stats.h"
#include "imageviewer.h"
#include "indigo_base.h"
#include "live_stacker.h"
#include "text_dialog.h"

static void init_viewer_resources() {
	// Registers the viewer_icons resource and, through init_app_resources, the shared ones, before
	// any ":resource/" path below is loaded.
	Q_INIT_RESOURCE(viewer_icons);
	init_app_resources();
}

ViewerWindow::ViewerWindow(QWidget *parent, const QString &title, const QString &name) : QMainWindow(parent), window_title(title), app_name(name) {
	init_viewer_resources();
	setWindowTitle(window_title);
	// The stored size is used only when restoring is switched on and both stored dimensions are
	// nonzero; otherwise the window opens at 1024 x 768.
	if (viewer_config.restore_window_size && viewer_config.window_width && viewer_config.window_height)
		resize(viewer_config.window_width, viewer_config.window_height);
	else
		resize(1024, 768);
	setAcceptDrops(true);
	// An empty image_path (first byte zero) is how step_image, on_image_open_act and
	// on_delete_current_image_act tell that no file is open.
	image_path[0] = 0;
	last_frame_path[0] = 0;
	stacker = new LiveStacker();

	setWindowIcon(QIcon(":resource/zel_viewer.png"));
	QFile style(":resource/control_panel.qss");
	// A style sheet that cannot be opened is skipped silently, and Qt's default look stays.
	if (style.open(QFile::ReadOnly | QFile::Text))
		setStyleSheet(QString::fromUtf8(style.readAll()));

	// Created once and kept hidden: on_image_info_act fills and shows it, and open_image refreshes
	// it only while it is visible.
	info_dialog = new TextDialog("Image Info", this);
	info_dialog->hide();

	QWidget *central = new QWidget(this);
	QVBoxLayout *central_layout = new QVBoxLayout(central);
	central_layout->setSpacing(0);
	central_layout->setContentsMargins(0, 0, 0, 0);
	central_layout->setSizeConstraint(QLayout::SetMinimumSize);
	setCentralWidget(central);
	// The menu bar is added to the central layout as an ordinary widget rather than through
	// setMenuBar, so it sits at the top of the central widget above the viewer area.
	QMenuBar *menu_bar = new QMenuBar(this);
	central_layout->addWidget(menu_bar);
	create_menus(menu_bar);

	QWidget *viewer_area = new QWidget(central);
	viewer_layout = new QVBoxLayout(viewer_area);
	viewer_layout->setSpacing(5);
	viewer_layout->setContentsMargins(5, 5, 5, 5);
	viewer = new ImageViewer(this, true, true);
	viewer->setToolBarMode(0);
	viewer_layout->addWidget(viewer);
	viewer->setMinimumWidth(500);
	content_layout = new QHBoxLayout();
	content_layout->setSpacing(0);
	content_layout->setContentsMargins(0, 0, 0, 0);
	// With stretch factor 1, the viewer area takes whatever width the other widgets placed in this
	// horizontal layout leave free.
	content_layout->addWidget(viewer_area, 1);
	central_layout->addLayout(content_layout);

	// These setters run before connect_viewer, so any change signal they emit reaches no slot of
	// the window and causes no restretch or config write.
	viewer->setStretch(viewer_config.stretch_level);
	viewer->setDebayer(viewer_config.bayer_pattern);
	viewer->setBalance(viewer_config.color_balance);
	viewer->enableSNRMode(true);
	connect_viewer();
	viewer->enableAntialiasing(viewer_config.antialiasing);
	viewer->showReference(viewer_config.show_image_center);

	// open_image reports any failure in its own message box, so a last file that can no longer be
	// read only costs a warning at startup.
	if (viewer_config.last_file[0])
		open_image(QString::fromUtf8(viewer_config.last_file));
}

// The viewer's own controls feed the window's slots: stretch, debayer and balance changes rebuild
// the preview and store the record, and the viewer's previous/next requests step through the
// folder like the arrow keys.
void ViewerWindow::connect_viewer() {
	connect(viewer, &ImageViewer::stretchChanged, this, &ViewerWindow::on_stretch_changed);
	connect(viewer, &ImageViewer::debayerChanged, this, &ViewerWindow::on_debayer_changed);
	connect(viewer, &ImageViewer::BalanceChanged, this, &ViewerWindow::on_cb_changed);
	connect(viewer, &ImageViewer::showStackChanged, this, &ViewerWindow::on_stack_updated);
	connect(viewer, &ImageViewer::previousRequested, this, &ViewerWindow::on_image_prev_act);
	connect(viewer, &ImageViewer::nextRequested, this, &ViewerWindow::on_image_next_act);
}

// Adds an action to menu; checkable ones report toggled(bool), others triggered().
template <typename Slot> static QAction *add_action(QMenu *menu, ViewerWindow *window, const QString &text, const QKeySequence &shortcut, Slot slot) {
	QAction *act = new QAction(text, window);
	// An empty QKeySequence leaves the action without a shortcut, as for Exit and About.
	if (!shortcut.isEmpty())
		act->setShortcut(shortcut);
	// The action is owned by window, and with window as context object the connection goes away
	// when the window is destroyed.
	QObject::connect(act, &QAction::triggered, window, slot);
	menu->addAction(act);
	return act;
}

template <typename Slot> static QAction *add_check(QMenu *menu, ViewerWindow *window, const QString &text, const QKeySequence &shortcut, bool checked, Slot slot) {
	QAction *act = new QAction(text, window);
	if (!shortcut.isEmpty())
		act->setShortcut(shortcut);
	act->setCheckable(true);
	// The initial state is set before toggled is connected, so loading it from the record does not
	// call the slot or rewrite the config.
	act->setChecked(checked);
	QObject::connect(act, &QAction::toggled, window, slot);
	menu->addAction(act);
	return act;
}

void ViewerWindow::create_menus(QWidget *menu_bar_widget) {
	// The cast relies on the caller passing a QMenuBar, as the constructor does.
	QMenuBar *menu_bar = static_cast<QMenuBar *>(menu_bar_widget);
	QMenu *file = menu_bar->addMenu("&File");
	add_action(file, this, tr("&Open Image..."), QKeySequence(Qt::CTRL + Qt::Key_O), &ViewerWindow::on_image_open_act);
	add_action(file, this, tr("&Image Info"), QKeySequence(Qt::CTRL + Qt::Key_I), &ViewerWindow::on_image_info_act);
	add_action(file, this, tr("&Save View as PNG..."), QKeySequence(Qt::CTRL + Qt::Key_S), &ViewerWindow::on_save_preview_act);
	// With auto-repeat off, holding Right or Left does not keep firing the action, so each press
	// steps one image.
	add_action(file, this, tr("&Next Image"), QKeySequence(Qt::Key_Right), &ViewerWindow::on_image_next_act)->setAutoRepeat(false);
	add_action(file, this, tr("&Previous Image"), QKeySequence(Qt::Key_Left), &ViewerWindow::on_image_prev_act)->setAutoRepeat(false);
	add_action(file, this, tr("&Close Image"), QKeySequence(Qt::CTRL + Qt::Key_C), &ViewerWindow::on_image_close_act);
	file->addSeparator();
	// Unlike the other actions, this pointer and the three below are kept in members.
	raw_to_fits_act = add_action(file, this, tr("Convert &RAW to FITS"), QKeySequence(Qt::CTRL + Qt::Key_R), &ViewerWindow::on_image_raw_to_fits);
	quick_stack_act = add_action(file, this, tr("&Quick Stack"), QKeySequence(Qt::CTRL + Qt::Key_T), &ViewerWindow::on_quick_stack_act);
	file->addSeparator();
	delete_act = add_action(file, this, tr("&Delete File"), QKeySequence(Qt::Key_Delete), &ViewerWindow::on_delete_current_image_act);
	file->addSeparator();
	add_action(file, this, tr("&Exit"), QKeySequence(), &ViewerWindow::on_exit_act);

	QMenu *settings = menu_bar->addMenu("&Settings");
	add_check(settings, this, tr("Open &last file at startup"), QKeySequence(), viewer_config.reopen_last_file, &ViewerWindow::on_reopen_file_changed);
	add_check(settings, this, tr("&Restore window size at start"), QKeySequence(), viewer_config.restore_window_size, &ViewerWindow::on_restore_window_size_changed);
	settings->addSeparator();
	add_check(settings, this, tr("Enable &antialiasing"), QKeySequence(), viewer_config.antialiasing, &ViewerWindow::on_antialias_view);

	QMenu *tools = menu_bar->addMenu("&Tools");
	add_check(tools, this, tr("Image &statistics"), QKeySequence(Qt::CTRL + Qt::Key_H), viewer_config.show_statistics, &ViewerWindow::on_statistics_show);
	add_check(tools, this, tr("Image &center"), QKeySequence(Qt::CTRL + Qt::Key_M), viewer_config.show_image_center, &ViewerWindow::on_viewer_show_reference);
	// The inspector always starts unchecked; its state is not taken from the record.
	inspector_act = add_check(tools, this, tr("Image &Inspector"), QKeySequence(Qt::CTRL + Qt::Key_N), false, &ViewerWindow::set_inspection);

	QMenu *help = menu_bar->addMenu("&Help");
	add_action(help, this, tr("&About"), QKeySequence(), &ViewerWindow::on_about_act);
}

ViewerWindow::~ViewerWindow() {
	indigo_debug("CALLED: %s\n", "~ViewerWindow");
	// The current size is stored even when restore_window_size is off, so switching restoring on
	// later brings back the last size.
	viewer_config.window_width = width();
	viewer_config.window_height = height();
	write_viewer_config();
	// The file mapping is released before the objects are deleted; deleting a null last_frame or
	// preview does nothing.
	release_file_data();
	delete last_frame;
	delete preview;
	delete stacker;
	delete viewer;
	delete info_dialog;
}

void ViewerWindow::set_inspection(bool enabled) {
	// Enabling runs the inspection on the current image before showing its overlay; disabling only
	// hides the overlay.
	if (enabled) {
		viewer->runImageInspection();
		viewer->showInspectionOverlay(true);
	} else {
		viewer->showInspectionOverlay(false);
	}
}

void ViewerWindow::on_reopen_file_changed(bool status) {
	// Each settings slot updates viewer_config and writes it at once, so a toggle is kept even if
	// no later write happens.
	viewer_config.reopen_last_file = status;
	write_viewer_config();
}

void ViewerWindow::on_restore_window_size_changed(bool status) {
	// The constructor reads this flag, so the change matters at the next start.
	viewer_config.restore_window_size = status;
	indigo_debug("%s\n", "on_restore_window_size_changed");
	write_viewer_config();
}

void ViewerWindow::on_antialias_view(bool status) {
	viewer_config.antialiasing = status;
	viewer->enableAntialiasing(status);
	write_viewer_config();
}

void ViewerWindow::on_viewer_show_reference(bool status) {
	viewer_config.show_image_center = status;
	viewer->showReference(status);
	indigo_debug("%s\n", "on_viewer_show_reference");
	write_viewer_config();
}

// Statistics of the shown preview as the record asks, with the stack count
// while the stack is shown.
void ViewerWindow::show_preview_stats() {
	ImageStats stats;
	// Zeroed first, so with statistics off the viewer gets all-zero figures that still carry the
	// stack count while the stack is shown.
	memset(&stats, 0, sizeof(stats));
	if (viewer_config.show_statistics)
		stats = compute_image_stats(preview->m_raw_data, preview->m_width, preview->m_height, preview->m_pix_format);
	if (viewer->isShowingStack())
		stats.stacked_frames = stacker->frameCount;
	viewer->setImageStats(stats);
}

void ViewerWindow::on_statistics_show(bool enabled) {
	// The lambda copies enabled, so a queued call replays with this call's value, after any
	// request queued before it.
	if (defer_while_busy([this, enabled]() { on_statistics_show(enabled); }))
		return;
	viewer_config.show_statistics = enabled;
	// Without a preview there is nothing to measure, but the setting is still stored.
	if (preview)
		show_preview_stats();
	write_viewer_config();
}

// Shows next in place of the current preview, which is deleted.
void ViewerWindow::replace_preview(preview_image *next) {
	// next must be non-null; both callers check it. The old preview is deleted before the viewer
	// gets the new one.
	delete preview;
	preview = next;
	viewer->setImage(*preview);
}

// Stretches the shown image again with the current settings.
void ViewerWindow::restretch_preview() {
	if (!preview)
		return;
	QApplication::setOverrideCursor(Qt::WaitCursor);
	preview_image *next;
	{
		// The busy span covers only create_preview, where the image library may serve events;
		// requests that arrive then are queued and run after the span closes.
		BusySpan busy(this);
		// Rebuilt from the preview's own raw pixels with the updated settings, so a stretch or
		// balance change needs no new read of the file.
		next = create_preview(preview->width(), preview->height(), preview->m_pix_format, preview->m_raw_data, viewer_stretch_config(&viewer_config));
	}
	// If the rebuild fails, the old preview stays on screen.
	if (next)
		replace_preview(next);
	QApplication::restoreOverrideCursor();
}

void ViewerWindow::on_stretch_changed(int level) {
	if (defer_while_busy([this, level]() { on_stretch_changed(level); }))
		return;
	// The record is updated before restretch_preview, which reads the settings through
	// viewer_stretch_config.
	viewer_config.stretch_level = level;
	restretch_preview();
	write_viewer_config();
}

void ViewerWindow::on_cb_changed(int balance) {
	if (defer_while_busy([this, balance]() { on_cb_changed(balance); }))
		return;
	viewer_config.color_balance = balance;
	restretch_preview();
	write_viewer_config();
}

void ViewerWindow::on_debayer_changed(uint32_t bayer_pat) {
	if (defer_while_busy([this, bayer_pat]() { on_debayer_changed(bayer_pat); }))
		return;
	viewer_config.bayer_pattern = bayer_pat;
	// Unlike stretch and balance, a new Bayer pattern needs the file decoded again, so the preview
	// is rebuilt from the mapped file data; file_data_usable first remaps a file that shrank in
	// place.
	if (preview && file_data_usable()) {
		QApplication::setOverrideCursor(Qt::WaitCursor);
		preview_image *next;
		{
			BusySpan busy(this);
			next = create_file_preview((const uint8_t *)file_data, (size_t)file_size, image_ext.constData(), viewer_stretch_config(&viewer_config));
		}
		// If the rebuild fails, the old preview and its statistics stay.
		if (next) {
			replace_preview(next);
			ImageStats stats;
			memset(&stats, 0, sizeof(stats));
			if (viewer_config.show_statistics)
				stats = compute_image_stats(preview->m_raw_data, preview->m_width, preview->m_height, preview->m_pix_format);
			viewer->setImageStats(stats);
		}
		QApplication::restoreOverrideCursor();
	}
	// The pattern is stored even when there is no preview to rebuild.
	write_viewer_config();
}

void ViewerWindow::on_exit_act() {
	QCoreApplication::quit();
}

void ViewerWindow::on_about_act() {
	QMessageBox box(this);
	box.setWindowTitle("About " + app_name);
	// Rich text, so the bold name, line breaks and link markup are rendered rather than shown as
	// tags.
	box.setTextFormat(Qt::RichText);
	box.setIconPixmap(QPixmap(":resource/indigo_logo.png").scaledToWidth(96, Qt::SmoothTransformation));
	// %2 is the pointer width in bits: sizeof(void *) * 8, for example 8 * 8 = 64.
	box.setText(QString("<b>%1</b><br>Version 3.2-0 (%2bit) <br><br>Qt version: 5.15.2"
		"<p>Zel is free software for INDIGO astronomy, built on Qt and LibRaw. "
		"See <a href='https://www.indigo-astronomy.org'>indigo-astronomy.org</a>.</p>")
		.arg(app_name).arg(sizeof(void *) * 8));
	box.exec();
}
