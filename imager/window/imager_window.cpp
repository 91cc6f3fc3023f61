// ImagerWindow construction: size, sounds, log, menus, layout, tabs, viewers,
// the client and the connections, in start-up order.
#include "imager_window.h"
#include "indigo_sequence_item.h"   // sequence editor icons

#include <QThreadPool>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QMenuBar>
#include <QSoundEffect>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "app_style.h"
#include "imageviewer.h"
#include "imager_config.h"
#include "preview_cache.h"
#include "live_stacker.h"
#include "log_text.h"
#include "scripts_resources.h"
#include "window_guard.h"

// These names let values of these types travel through queued connections from pool tasks. The
// constructor calls this first, before any connection is made.
void register_window_meta_types() {
	qRegisterMetaType<const char *>("const char*");
	qRegisterMetaType<char *>("char*");
	qRegisterMetaType<indigo_item *>("indigo_item*");
	qRegisterMetaType<indigo_property *>("indigo_property*");
	qRegisterMetaType<QList<QPointF>>("QList<QPointF>");
	qRegisterMetaType<Qt::KeyboardModifiers>("Qt::KeyboardModifiers");
	qRegisterMetaType<uint32_t>("uint32_t");
}

ImagerWindow::ImagerWindow(QWidget *parent) : QMainWindow(parent) {
	register_window_meta_types();
	// The guard is shared with tasks and closed first in the destructor, so a task that outlives
	// the window no longer reaches it.
	m_task_guard = std::make_shared<window_guard>(this);
	// Resources are set up before any widget or script loads icons, style sheets or scripts from
	// them.
	init_app_resources();
	zel_scripts_resources_init();
	Q_INIT_RESOURCE(imager_icons);   // icons: lights, buttons, sequence groups
	init_sequence_icons();   // sequence editor: item states, find, download, folder
	setWindowTitle(tr("Zel Imager"));
	setWindowIcon(QIcon(":resource/appicon.png"));
	// If the resource cannot be opened, the window keeps the default style; no error is raised.
	QFile style(":resource/control_panel.qss");
	if (style.open(QFile::ReadOnly | QFile::Text))
		setStyleSheet(QString::fromUtf8(style.readAll()));
	create_dialogs();
	create_sounds();
	m_kept_imager_item = nullptr;
	// The window owns the stacker and deletes it in the destructor.
	m_live_stacker = new LiveStacker();
	install_image_road();   // image road: previews built by the download task

	QWidget *central = new QWidget;
	QVBoxLayout *central_layout = new QVBoxLayout;
	central_layout->setSpacing(0);
	central_layout->setContentsMargins(0, 0, 0, 0);
	// SetMinimumSize keeps the central widget at least as large as its layout's minimum.
	central_layout->setSizeConstraint(QLayout::SetMinimumSize);
	central->setLayout(central_layout);
	setCentralWidget(central);

	// The log is created here but placed only at the end, once both columns exist. Its home
	// depends on compact_window_layout.
	m_log = new QTextEdit;
	m_log->setReadOnly(true);

	// The save-log switches are applied from the record loaded before the window exists.
	on_indigo_save_log(conf.indigo_save_log);
	on_guider_save_log(conf.guider_save_log);

	// Order matters here. create_layout adds m_menu_bar, so menus come first. create_tabs fills
	// m_tools_tabbar and create_viewers adds to m_viewer_column, and create_layout makes both.
	create_menus();
	create_layout();
	create_tabs();
	create_viewers();
	create_polar_overlay();   // polar alignment: over the imager viewer
	m_sequence_editor = create_sequence_editor();   // sequence tab
	m_sequence_editor->hide();

	m_splitter = new QSplitter(Qt::Horizontal);
	m_splitter->addWidget(m_tab_column);
	m_splitter->addWidget(m_viewer_column);
	// A 10:90 stretch gives most extra width to the viewers.
	m_splitter->setStretchFactor(0, 10);
	m_splitter->setStretchFactor(1, 90);
	m_top_area->layout()->addWidget(m_splitter);
	// The splitter takes 85 parts of the top area's height; the log added below takes 15 when it
	// lives there.
	static_cast<QVBoxLayout *>(m_top_area->layout())->setStretchFactor(m_splitter, 85);
	// With the compact layout the log sits under the viewers in the right column. Otherwise it
	// spans both columns under the splitter.
	QVBoxLayout *log_home = static_cast<QVBoxLayout *>(conf.compact_window_layout ? m_viewer_column->layout() : m_top_area->layout());
	log_home->addWidget(m_log, 15);

	// An empty script resource is logged, and the library string is then empty.
	read_sequencer_library();
	// The client's signals are connected before any server can be connected,
	// so no definition can arrive unheard.
	connect_client_signals();
	start_services();
	connect_viewers();
	connect_ui_updates();
	connect_dialogs_and_models();
	load_custom_objects();   // sky objects
	apply_view_settings();
	// Sized last, so a first start adjusts to the contents it has.
	set_start_size();
}

ImagerWindow::~ImagerWindow() {
	indigo_debug("CALLED: %s\n", "~ImagerWindow");
	// Tasks still running stop waiting for the window and no longer reach it.
	m_task_guard->close();
	// The size is stored before write_conf, so set_start_size can restore it on the next start.
	conf.window_width = width();
	conf.window_height = height();
	write_conf();
	stop_client();
	// Solver tasks (imager/telescope) end before the pool tasks they queue.
	stop_solver_tasks();
	// Pool tasks that may still post to the window finish first.
	QThreadPool::globalInstance()->waitForDone(10000);
	finish_image_saves();   // image road: frames queued for saving are written
	untrack_agent_combos();
	delete m_imager_viewer;
	// The pointer is nulled after the delete so no later step in the teardown uses a freed viewer.
	m_imager_viewer = nullptr;
	delete m_live_stacker;
	preview_cache::clear();  // image road: the previews go with the window
	m_kept_imager_item = nullptr;   // image road: its owner frees it
	m_kept_imager_hold.reset();
	delete m_log;
	m_log = nullptr;
	stop_services();
	delete m_config_dialog; // configuration profiles
	m_config_dialog = nullptr;
	free_custom_objects();   // sky objects
	// The guider log file is open only while guider log saving is on, so it is closed only if
	// present.
	if (m_guider_log)
		fclose(m_guider_log);
}

void ImagerWindow::set_start_size() {
	// The stored size is used only when restoring is on and both stored sides are positive. The
	// defaults set width and height to 0, so a first start takes the else branch.
	if (conf.restore_window_size && conf.window_width > 0 && conf.window_height > 0) {
		resize(conf.window_width, conf.window_height);
	} else {
		adjustSize();
		// The width is set to 1200 and the height adjustSize chose is kept.
		resize(1200, height());
	}
}

void ImagerWindow::create_sounds() {
	// The slot order is the one play_sound maps to: 0 ok, 1 warning, 2 error.
	static const char *const sources[3] = { "qrc:/resource/ok.wav", "qrc:/resource/warning.wav", "qrc:/resource/error.wav" };
	for (int i = 0; i < 3; i++) {
		m_sounds[i] = new QSoundEffect(this);
		m_sounds[i]->setSource(QUrl(sources[i]));
		m_sounds[i]->setVolume(0.5);
	}
}

// Central layout: menu bar, then the top area holding the splitter of the
// tab column and the viewer column (and the log below them).
void ImagerWindow::create_layout() {
	QVBoxLayout *central_layout = static_cast<QVBoxLayout *>(centralWidget()->layout());
	// The menu bar is placed at the top of the central layout rather than given to the window with
	// setMenuBar.
	central_layout->addWidget(m_menu_bar);

	m_top_area = new QWidget;
	QVBoxLayout *top = new QVBoxLayout(m_top_area);
	top->setSpacing(2);
	top->setContentsMargins(5, 5, 5, 5);
	top->setSizeConstraint(QLayout::SetMinimumSize);
	central_layout->addWidget(m_top_area);

	m_viewer_column = new QWidget;
	QVBoxLayout *viewers = new QVBoxLayout(m_viewer_column);
	viewers->setSpacing(2);
	viewers->setContentsMargins(1, 0, 0, 0);

	m_tab_column = new QWidget;
	QVBoxLayout *tabs = new QVBoxLayout(m_tab_column);
	tabs->setSpacing(0);
	tabs->setContentsMargins(0, 0, 1, 0);
	m_tools_tabbar = new QTabWidget;
	tabs->addWidget(m_tools_tabbar);
}

void ImagerWindow::create_tabs() {
	struct tab_entry {
		const char *title;
		// A pointer to the member function that fills one tab's frame.
		void (ImagerWindow::*builder)(QFrame *);
	};
	// Table order is the tab order. The letter after "&" is the tab's keyboard mnemonic.
	static const tab_entry tabs[] = {
		{ "&Capture", &ImagerWindow::create_imager_tab },
		{ "Se&quence", &ImagerWindow::create_sequence_tab },
		{ "F&ocus", &ImagerWindow::create_focuser_tab },
		{ "&Guide", &ImagerWindow::create_guider_tab },
		{ "&Telescope", &ImagerWindow::create_telescope_tab },
		{ "Sol&ver", &ImagerWindow::create_solver_tab },
	};
	for (const tab_entry &t : tabs) {
		QFrame *frame = new QFrame;
		// Each tab is added before its builder runs, so the builder fills a frame that already
		// sits in the tab widget.
		m_tools_tabbar->addTab(frame, t.title);
		(this->*t.builder)(frame);
	}
	// This is connected only after all tabs exist. Adding the first tab emits currentChanged, and
	// that would otherwise reach on_tab_changed during construction.
	connect(m_tools_tabbar, &QTabWidget::currentChanged, this, &ImagerWindow::on_tab_changed);
}

namespace {

// Scrolls its rows: at least as wide as their set minimum (the window stays
// small), as wide as they want when there is room.
class RowsScrollArea : public QScrollArea {
public:
	QSize minimumSizeHint() const override {
		// The minimum width is the rows' set minimum plus the scroll bar and two frame widths.
		// Rows with a 500 minimum give 500 + bar + 2 × frame.
		return QSize(rows_width(widget() ? widget()->minimumWidth() : 0), QScrollArea::minimumSizeHint().height());
	}
	QSize sizeHint() const override {
		// The preferred width is the larger of the rows' minimum and their size hint, plus the
		// same extras.
		return QSize(rows_width(widget() ? qMax(widget()->minimumWidth(), widget()->sizeHint().width()) : 0), QScrollArea::sizeHint().height());
	}

private:
	int rows_width(int rows) const {
		// The scroll bar's width is always counted, even when the bar is hidden, so a bar that
		// appears does not cover the rows.
		return rows + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
	}
};

}

// The nesting is tab frame, vertical layout, scroll area, rows widget, then grid. Callers place
// their rows in the returned grid.
QGridLayout *ImagerWindow::scrolling_grid(QFrame *tab) {
	tab->setFrameShape(QFrame::StyledPanel);
	tab->setContentsMargins(0, 0, 0, 0);
	QVBoxLayout *outer = new QVBoxLayout(tab);
	outer->setContentsMargins(0, 0, 0, 0);
	QScrollArea *scroll = new RowsScrollArea;
	scroll->setFrameShape(QFrame::NoFrame);
	// A resizable widget lets the rows follow the area's size, never going below their 500
	// minimum.
	scroll->setWidgetResizable(true);
	outer->addWidget(scroll);
	QWidget *rows = new QWidget;
	rows->setMinimumWidth(500);
	scroll->setWidget(rows);
	QGridLayout *grid = new QGridLayout(rows);
	grid->setContentsMargins(0, 0, 0, 0);
	return grid;
}

void ImagerWindow::create_viewers() {
	m_imager_viewer = new ImageViewer(this, false, true);
	m_imager_viewer->setText("No Image");
	m_imager_viewer->setToolTip("No Image");
	m_imager_viewer->setToolBarMode(0);
	// The viewer gets 85 parts of the column's height; in the compact layout the log below takes
	// 15.
	static_cast<QVBoxLayout *>(m_viewer_column->layout())->addWidget(m_imager_viewer, 85);
	m_imager_viewer->setMinimumWidth(500);
	// Stretch, debayer, balance and live stack come from the loaded record.
	m_imager_viewer->setStretch(conf.imager_stretch);
	m_imager_viewer->setDebayer(conf.imager_bayer_pattern);
	m_imager_viewer->setBalance(conf.imager_cb);
	m_imager_viewer->enableSNRMode(true);
	m_imager_viewer->enableLiveStackMode(conf.live_stack);
	// The imager viewer is the current viewer at start.
	m_current_viewer = m_imager_viewer;

	m_guider_viewer = new ImageViewer(this, false, false);
	m_guider_viewer->setText("Guider Image");
	m_guider_viewer->setToolBarMode(0);
	m_guider_viewer->setStretch(conf.guider_stretch);
	// The guider viewer always starts with debayer 0, whatever the record holds.
	m_guider_viewer->setDebayer(0);
	m_guider_viewer->setBalance(conf.guider_cb);
	m_guider_viewer->enableSNRMode(true);
	m_guider_viewer->hide();
}

void ImagerWindow::read_sequencer_library() {
	// An empty result is the only failure check; the message names the resource path.
	QByteArray text = zel_sequencer_script();
	if (text.isEmpty())
		indigo_error("Can't open sequencer script resource '%s'!", ":/scripts/Sequencer.js");
	m_sequencer_library = QString::fromUtf8(text);
}

void ImagerWindow::connect_viewers() {
	connect(m_imager_viewer, &ImageViewer::stretchChanged, this, &ImagerWindow::on_imager_stretch_changed);
	connect(m_imager_viewer, &ImageViewer::debayerChanged, this, &ImagerWindow::on_imager_debayer_changed);
	connect(m_imager_viewer, &ImageViewer::BalanceChanged, this, &ImagerWindow::on_imager_cb_changed);
	connect(m_imager_viewer, &ImageViewer::showStackChanged, this, &ImagerWindow::on_imager_show_stack_changed);
	connect(m_guider_viewer, &ImageViewer::stretchChanged, this, &ImagerWindow::on_guider_stretch_changed);
	connect(m_guider_viewer, &ImageViewer::BalanceChanged, this, &ImagerWindow::on_guider_cb_changed);
	// Right clicks: the focus star, a solved image's target, the guide star.
	connect(m_imager_viewer, &ImageViewer::mouseRightPress, this, &ImagerWindow::on_image_right_click);   // focus tab
	// Right clicks that carry sky coordinates go to the telescope tab's handler.
	connect(m_imager_viewer, &ImageViewer::mouseRightPressRADec, this, &ImagerWindow::on_image_right_click_ra_dec);   // telescope tab
	connect(m_guider_viewer, &ImageViewer::mouseRightPress, this, &ImagerWindow::on_guider_image_right_click);   // guide tab

	// Window signals move and show selections: the focus ones on the imager viewer, the guide ones
	// and the reference on the guider viewer.
	connect(this, &ImagerWindow::move_resize_focuser_selection, m_imager_viewer, &ImageViewer::moveResizeSelection);
	connect(this, &ImagerWindow::move_resize_focuser_extra_selection, m_imager_viewer, &ImageViewer::moveResizeExtraSelection);
	connect(this, &ImagerWindow::show_focuser_extra_selection, m_imager_viewer, &ImageViewer::showExtraSelection);
	connect(this, &ImagerWindow::show_focuser_selection, m_imager_viewer, &ImageViewer::showSelection);
	connect(this, &ImagerWindow::move_resize_guider_selection, m_guider_viewer, &ImageViewer::moveResizeSelection);
	connect(this, &ImagerWindow::move_resize_guider_extra_selection, m_guider_viewer, &ImageViewer::moveResizeExtraSelection);
	connect(this, &ImagerWindow::show_guider_extra_selection, m_guider_viewer, &ImageViewer::showExtraSelection);
	connect(this, &ImagerWindow::show_guider_selection, m_guider_viewer, &ImageViewer::showSelection);
	connect(this, &ImagerWindow::move_guider_reference, m_guider_viewer, &ImageViewer::moveReference);
	connect(this, &ImagerWindow::show_guider_reference, m_guider_viewer, &ImageViewer::showReference);
	connect(this, &ImagerWindow::resize_guider_edge_clipping, m_guider_viewer, &ImageViewer::resizeEdgeClipping);
	connect(this, &ImagerWindow::show_guider_edge_clipping, m_guider_viewer, &ImageViewer::showEdgeClipping);
}

// Each widget signal to its "on_" slot, automatic: direct on the GUI thread,
// queued from pool tasks.
void ImagerWindow::connect_ui_updates() {
	// Each connection joins a window signal to its slot. Calls from the GUI thread run at once,
	// while calls from pool threads are queued to the GUI thread.
	typedef ImagerWindow W;
	connect(this, &W::set_combobox_current_text, this, &W::on_set_combobox_current_text);
	connect(this, &W::set_combobox_current_index, this, &W::on_set_combobox_current_index);
	connect(this, &W::add_combobox_item, this, &W::on_add_combobox_item);
	connect(this, &W::remove_combobox_item, this, &W::on_remove_combobox_item);
	connect(this, &W::clear_combobox, this, &W::on_clear_combobox);
	connect(this, &W::set_enabled, this, &W::on_set_enabled);
	connect(this, &W::set_widget_state, this, &W::on_set_widget_state);
	connect(this, &W::set_guider_label, this, &W::on_set_guider_label);
	connect(this, &W::set_lcd, this, &W::on_set_lcd);
	connect(this, &W::set_lineedit_text, this, &W::on_set_lineedit_text);
	// QOverload picks one signature of an overloaded signal and slot. The QSpinBox and
	// QDoubleSpinBox versions each need their own connection.
	connect(this, QOverload<QSpinBox *, double>::of(&W::set_spinbox_value), this, QOverload<QSpinBox *, double>::of(&W::on_set_spinbox_value));
	connect(this, QOverload<QDoubleSpinBox *, double>::of(&W::set_spinbox_value), this, QOverload<QDoubleSpinBox *, double>::of(&W::on_set_spinbox_value));
	connect(this, QOverload<QSpinBox *, indigo_item *, int>::of(&W::configure_spinbox), this, QOverload<QSpinBox *, indigo_item *, int>::of(&W::on_configure_spinbox));
	connect(this, QOverload<QDoubleSpinBox *, indigo_item *, int>::of(&W::configure_spinbox), this, QOverload<QDoubleSpinBox *, indigo_item *, int>::of(&W::on_configure_spinbox));
	connect(this, QOverload<QLabel *, QString>::of(&W::set_text), this, QOverload<QLabel *, QString>::of(&W::on_set_text));
	connect(this, QOverload<QLineEdit *, QString>::of(&W::set_text), this, QOverload<QLineEdit *, QString>::of(&W::on_set_text));
	connect(this, QOverload<QPushButton *, QString>::of(&W::set_text), this, QOverload<QPushButton *, QString>::of(&W::on_set_text));
	connect(this, QOverload<QCheckBox *, QString>::of(&W::set_text), this, QOverload<QCheckBox *, QString>::of(&W::on_set_text));
	connect(this, &W::set_rotator_position, this, &W::on_set_rotator_position);
	connect(this, &W::set_rotator_target, this, &W::on_set_rotator_target);
	connect(this, &W::set_rotator_target_visible, this, &W::on_set_rotator_target_visible);
	connect(this, &W::set_rotator_pick_enabled, this, &W::on_set_rotator_pick_enabled);
	connect(this, &W::set_rotator_limits, this, &W::on_set_rotator_limits);
	connect(this, &W::set_rotator_reversed, this, &W::on_set_rotator_reversed);
	connect(this, &W::set_dome_type, this, &W::on_set_dome_type);
	connect(this, &W::set_dome_dimensions, this, &W::on_set_dome_dimensions);
	connect(this, &W::set_dome_azimuth, this, &W::on_set_dome_azimuth);
	connect(this, &W::set_dome_shutter, this, &W::on_set_dome_shutter);
	connect(this, &W::set_dome_telescope, this, &W::on_set_dome_telescope);
	connect(this, &W::set_dome_side_of_pier, this, &W::on_set_dome_side_of_pier);
	connect(this, &W::set_dome_latitude, this, &W::on_set_dome_latitude);
	connect(this, &W::set_dome_optics, this, &W::on_set_dome_optics);
	connect(this, &W::show_widget, this, &W::on_show);
	connect(this, &W::set_tooltip, this, &W::on_set_tooltip);
	connect(this, &W::set_special_value_text, this, &W::on_set_special_value_text);
	connect(this, &W::set_button_icon, this, &W::on_set_button_icon);
	connect(this, &W::configure_corr_response, this, &W::on_configure_corr_response);
	connect(this, &W::set_checkbox_checked, this, &W::on_set_checkbox_checked);
	connect(this, &W::set_checkbox_state, this, &W::on_set_checkbox_state);
}

void ImagerWindow::apply_view_settings() {
	// The graph types come from the record. The guider plot layout is updated after its graph type
	// is set.
	set_focus_graph_type(conf.focus_display);
	set_guider_graph_type(conf.guider_graph);
	update_guider_plot_layout();
	m_imager_viewer->enableAntialiasing(conf.antialias_view);
	m_imager_viewer->showReference(conf.imager_show_reference);
	m_guider_viewer->enableAntialiasing(conf.antialias_guide_view);
}

void ImagerWindow::play_sound(int sound) {
	// A value that is none of the three sounds gives -1, and nothing plays.
	int index = sound == LOG_SOUND_OK ? 0 : sound == LOG_SOUND_WARNING ? 1 : sound == LOG_SOUND_ERROR ? 2 : -1;
	// A sound whose status is Error, such as one whose file did not load, is skipped.
	if (index >= 0 && m_sounds[index] && m_sounds[index]->status() != QSoundEffect::Error)
		m_sounds[index]->play();
}


void ImagerWindow::on_exit_act() {
	// The settings record is not written here; write_conf is called from the destructor.
	QCoreApplication::quit();
}
