// The focus tab's widgets: focuser moves, preview and focusing buttons, the
// compensation row and the Statistics, Settings and Misc pages. Built once
// by the window constructor; the updaters fill and enable the widgets when
// the selected imager agent offers its properties.
#include "imager_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "focus_graph.h"
#include "imager_config.h"

// Enabled widgets get a dark background and disabled spin boxes a darker one; the push buttons and
// the position label use it.
static const char *const button_style = "*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}";
static const char *const bold_style = "QLabel { font-weight: bold; }";

// The label has no parent until a layout adds it, and that layout's widget then owns it.
static QLabel *bold_label(const QString &text) {
	QLabel *label = new QLabel(text);
	label->setStyleSheet(bold_style);
	return label;
}

// The range is set before the value, so the 0 is clamped into the range; every range used here
// includes 0, so each box starts at 0.
static QSpinBox *spin_box(int min, int max, bool enabled, const char *name) {
	QSpinBox *box = new QSpinBox;
	box->setRange(min, max);
	box->setValue(0);
	box->setEnabled(enabled);
	box->setObjectName(name);
	return box;
}

// The range comes before the value: a QDoubleSpinBox starts with a 0 to 99.99 range, so setting
// the value first would clamp a value such as 1000 down to 99.99.
static QDoubleSpinBox *double_spin_box(double min, double max, double value, bool enabled, const char *name) {
	QDoubleSpinBox *box = new QDoubleSpinBox;
	box->setRange(min, max);
	box->setValue(value);
	box->setEnabled(enabled);
	box->setObjectName(name);
	return box;
}

// Unlike push_button, this gives no style sheet, so tool buttons keep the default look unless a
// caller styles them.
static QToolButton *tool_button(const char *icon, const QString &tooltip, const char *name) {
	QToolButton *button = new QToolButton;
	button->setIcon(QIcon(icon));
	button->setToolTip(tooltip);
	button->setObjectName(name);
	return button;
}

// Every push button gets button_style, so it is dark only while enabled.
static QPushButton *push_button(const QString &text, const char *icon, const QString &tooltip, const char *name) {
	QPushButton *button = new QPushButton(text);
	button->setIcon(QIcon(icon));
	button->setToolTip(tooltip);
	button->setStyleSheet(button_style);
	button->setObjectName(name);
	return button;
}

// Passing the page to the QGridLayout constructor installs the grid as the page's layout. Top
// alignment keeps the rows packed at the top when the page is taller than its contents, and the
// zero margins let the rows reach the frame.
static QGridLayout *page_grid(QFrame *page) {
	page->setFrameShape(QFrame::StyledPanel);
	QGridLayout *grid = new QGridLayout(page);
	grid->setAlignment(Qt::AlignTop);
	grid->setContentsMargins(0, 0, 0, 0);
	return grid;
}

// An empty row of the given height in pixels, spanning the given number of columns from column 0,
// that only separates groups of widgets.
static void spacer(QGridLayout *grid, int row, int height, int columns) {
	grid->addItem(new QSpacerItem(1, height), row, 0, 1, columns);
}

// The area takes ownership of the page. With widgetResizable the page is sized to fill the area,
// and scroll bars appear only when the page's minimum size is larger than the area.
static QScrollArea *scrolling(QFrame *page) {
	QScrollArea *area = new QScrollArea;
	area->setWidget(page);
	area->setWidgetResizable(true);
	area->setFrameShape(QFrame::NoFrame);
	return area;
}

// Builds the tab's top half in a six-column grid starting at row 1, then the three pages under it.
// The pages must be built before the graph redraw at the end, because build_focus_statistics_page
// creates m_focus_graph.
void ImagerWindow::create_focuser_tab(QFrame *tab) {
	QGridLayout *grid = page_grid(tab);
	tab->setMinimumWidth(500);
	// Column 1 gets twice the share of any spare width; with stretches summing to 7, 700 spare
	// pixels give 200 to column 1 and 100 to each of the others.
	const int stretches[] = { 1, 2, 1, 1, 1, 1 };
	for (int c = 0; c < 6; c++)
		grid->setColumnStretch(c, stretches[c]);

	m_focuser_select = new QComboBox;
	m_focuser_select->setObjectName("focuser_select");
	grid->addWidget(bold_label("Focuser:"), 1, 0);
	grid->addWidget(m_focuser_select, 1, 1, 1, 5);
	// activated fires only when the user picks an entry, not on setCurrentIndex, so filling or
	// setting the combo in code sends no FILTER_FOCUSER_LIST request.
	track_selector(SELECTOR_FOCUSER, m_focuser_select);
	connect(m_focuser_select, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_focuser_selected);

	// Shows the current position as plain text, right-aligned next to the editable target box.
	m_focus_position_label = new QLabel("0");
	m_focus_position_label->setObjectName("focus_position_label");
	m_focus_position_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	m_focus_position_label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
	m_focus_position_label->setStyleSheet(button_style);
	// This box is enabled from the start, unlike the other focuser boxes, which start disabled.
	m_focus_abs_position = spin_box(-1000000, 1000000, true, "focus_abs_position");
	// One button does two jobs: on_focuser_position_changed aborts the motion while
	// FOCUSER_POSITION is busy, and otherwise sends the goto request and the position.
	m_focus_goto_button = tool_button(":resource/play.png", tr("Go to absolute position / Abort move"), "focus_goto_button");
	grid->addWidget(new QLabel("Absolute position:"), 2, 0, 1, 2);
	grid->addWidget(m_focus_position_label, 2, 2);
	grid->addWidget(m_focus_abs_position, 2, 3, 1, 2);
	grid->addWidget(m_focus_goto_button, 2, 5);
	connect(m_focus_goto_button, &QToolButton::clicked, this, &ImagerWindow::on_focuser_position_changed);

	// Both relative moves send this step count, each after its own direction request.
	m_focus_steps = spin_box(0, 100000, false, "focus_steps");
	m_focus_out_button = tool_button(":resource/focus_out.png", "Relative move out", "focus_out_button");
	m_focus_in_button = tool_button(":resource/focus_in.png", "Relative move in", "focus_in_button");
	m_focus_out_button->setStyleSheet("min-width: 15px");
	m_focus_in_button->setStyleSheet("min-width: 15px");
	grid->addWidget(new QLabel("Relative move:"), 3, 0, 1, 3);
	grid->addWidget(m_focus_steps, 3, 3);
	grid->addWidget(m_focus_out_button, 3, 4);
	grid->addWidget(m_focus_in_button, 3, 5);
	connect(m_focus_out_button, &QToolButton::clicked, this, &ImagerWindow::on_focus_out);
	connect(m_focus_in_button, &QToolButton::clicked, this, &ImagerWindow::on_focus_in);

	// A 5 px gap between the move rows and the process buttons.
	spacer(grid, 4, 5, 6);
	QWidget *buttons = new QWidget;
	QHBoxLayout *row = new QHBoxLayout(buttons);
	row->setContentsMargins(1, 1, 1, 1);
	// Preview toggles a single exposure and Focus toggles the agent's process; each aborts what it
	// started when it is clicked again.
	m_focus_preview_button = push_button("Preview", ":resource/play.png", "Take preview exposure", "focus_preview_button");
	m_focus_button = push_button("Focus", ":resource/focus.png", "Start focusing process", "focus_button");
	m_focus_abort_button = push_button("Abort", ":resource/stop.png", "Abort focusing process", "focus_abort_button");
	row->addWidget(m_focus_preview_button);
	row->addWidget(m_focus_button);
	row->addWidget(m_focus_abort_button);
	grid->addWidget(buttons, 5, 0, 1, 6);
	connect(m_focus_preview_button, &QPushButton::clicked, this, &ImagerWindow::on_focus_preview_start_stop);
	connect(m_focus_button, &QPushButton::clicked, this, &ImagerWindow::on_focus_start_stop);
	// The capture tab's abort: a running sequence, else the agent's process,
	// else a plain exposure.
	connect(m_focus_abort_button, &QPushButton::clicked, this, &ImagerWindow::on_abort);

	// With maximum 1 and value 0 the bar is empty, and the format text replaces the percentage
	// until other code sets the range and text.
	m_focus_progress = new QProgressBar;
	m_focus_progress->setObjectName("focus_progress");
	m_focus_progress->setMaximum(1);
	m_focus_progress->setValue(0);
	m_focus_progress->setFormat("Focusing: Idle");
	grid->addWidget(m_focus_progress, 6, 0, 1, 6);
	spacer(grid, 7, 5, 6);

	// The temperature row lives in its own frame so it can be hidden and shown as one; it starts
	// hidden.
	m_focus_compensation_frame = new QFrame;
	m_focus_compensation_frame->setObjectName("focus_compensation_frame");
	QGridLayout *comp = new QGridLayout(m_focus_compensation_frame);
	comp->setContentsMargins(0, 0, 0, 0);
	QString temp_tip = "Reference temperature used by the focuser";
	QLabel *temp_label = new QLabel("Reference T (°C):");
	temp_label->setToolTip(temp_tip);
	// Read-only, so the reference temperature is only shown here, never typed.
	m_focus_temperature = new QLineEdit;
	m_focus_temperature->setReadOnly(true);
	m_focus_temperature->setStyleSheet("width: 30px");
	m_focus_temperature->setToolTip(temp_tip);
	m_focus_auto_compensation = new QCheckBox("Auto compensation");
	m_focus_auto_compensation->setEnabled(false);
	m_focus_auto_compensation->setToolTip("Turn ON/OFF automatic focus compensation");
	m_focus_auto_compensation->setObjectName("focus_auto_compensation");
	comp->addWidget(temp_label, 0, 0, Qt::AlignRight);
	comp->addWidget(m_focus_temperature, 0, 1, Qt::AlignRight);
	comp->addWidget(m_focus_auto_compensation, 0, 2, Qt::AlignRight);
	// Only column 0 stretches, which pushes the label, field and checkbox to the right edge.
	comp->setColumnStretch(0, 1);
	m_focus_compensation_frame->hide();
	grid->addWidget(m_focus_compensation_frame, 8, 0, 1, 6);
	// clicked, unlike toggled, fires only on a user click, so setChecked from code sends no
	// FOCUSER_MODE request. The 0 fills the slot's unused int, and the slot reads the box's state
	// through the snapshot.
	connect(m_focus_auto_compensation, &QCheckBox::clicked, this, [this](bool) { on_focuser_temp_compensation_changed(0); });

	// The long pages scroll, so the tab does not make the window taller than
	// a small screen.
	QTabWidget *pages = new QTabWidget;
	// The tab widget takes ownership of the pages. Statistics is added bare, while Settings and
	// Misc are wrapped in scroll areas.
	QFrame *stats = new QFrame, *settings = new QFrame, *misc = new QFrame;
	pages->addTab(stats, "Statistics");
	pages->addTab(scrolling(settings), "Settings");
	pages->addTab(scrolling(misc), "Misc");
	grid->addWidget(pages, 9, 0, 1, 6);
	// The pages are filled after they are added to the tab widget; all three must be built before
	// the shortcut and graph lines below, because focus_snapshot reads the widgets they create.
	build_focus_statistics_page(stats);
	build_focus_settings_page(settings);
	build_focus_misc_page(misc);

	// Shift+Backspace matches the tooltip of the "Clear star selection" button.
	QShortcut *clear = new QShortcut(QKeySequence(Qt::SHIFT + Qt::Key_Backspace), this);
	// WindowShortcut makes the keys work wherever focus is in this window, not only on the focus
	// tab.
	clear->setContext(Qt::WindowShortcut);
	connect(clear, &QShortcut::activated, this, [this]() { on_focuser_clear_selection(false); });
	// Draws the HFD history once, so the graph shows whatever it holds, empty or not, before any
	// update arrives.
	m_focus_graph->redraw_data(m_focus.focus_hfd_history);
}

// The graph title label starts empty; set_focus_graph_type fills it through set_text.
void ImagerWindow::build_focus_statistics_page(QFrame *page) {
	QGridLayout *grid = page_grid(page);
	m_focus_graph_label = bold_label("");
	m_focus_graph_label->setObjectName("focus_graph_label");
	m_focus_graph = new FocusGraph;
	m_focus_graph->setObjectName("focus_graph");
	// The 230 px minimum keeps the graph readable when the tab is squeezed.
	m_focus_graph->setMinimumHeight(230);
	grid->addWidget(m_focus_graph_label, 0, 0);
	grid->addWidget(m_focus_graph, 1, 0);

	// Each value label starts empty and bold; on_selection_changed later sets the HFD, FWHM, peak
	// and drift labels to "n/a".
	auto value = [](const char *name) {
		QLabel *label = bold_label("");
		label->setObjectName(name);
		return label;
	};
	// HFD, FWHM, drift and peak sit in one 2x2 frame, so all four hide or show together.
	m_focus_hfd_frame = new QFrame;
	QGridLayout *hfd = new QGridLayout(m_focus_hfd_frame);
	hfd->setContentsMargins(0, 0, 0, 0);
	QLabel *hfd_label = new QLabel("HFD (c/b):");
	m_focus_hfd_value = value("focus_hfd_value");
	hfd_label->setToolTip("Half Flux Diameter (current/best)");
	m_focus_hfd_value->setToolTip("Half Flux Diameter (current/best)");
	m_focus_fwhm_value = value("focus_fwhm_value");
	m_focus_drift_value = value("focus_drift_value");
	m_focus_peak_value = value("focus_peak_value");
	hfd->addWidget(hfd_label, 0, 0);
	hfd->addWidget(m_focus_hfd_value, 0, 1);
	hfd->addWidget(new QLabel("FWHM:"), 0, 2);
	hfd->addWidget(m_focus_fwhm_value, 0, 3);
	hfd->addWidget(new QLabel("Drift (X, Y):"), 1, 0);
	hfd->addWidget(m_focus_drift_value, 1, 1);
	hfd->addWidget(new QLabel("Peak:"), 1, 2);
	hfd->addWidget(m_focus_peak_value, 1, 3);

	// Column stretches 1:1:2 leave the right half of the frame empty, so the single value lines up
	// with the HFD frame's first two columns. The frame starts hidden.
	auto one_value_frame = [](const char *text, QLabel *val, const char *tip) {
		QFrame *frame = new QFrame;
		QGridLayout *g = new QGridLayout(frame);
		g->setContentsMargins(0, 0, 0, 0);
		QLabel *label = new QLabel(text);
		label->setToolTip(tip);
		val->setToolTip(tip);
		g->addWidget(label, 0, 0);
		g->addWidget(val, 0, 1);
		g->setColumnStretch(0, 1);
		g->setColumnStretch(1, 1);
		g->setColumnStretch(2, 2);
		frame->hide();
		return frame;
	};
	m_focus_contrast_value = value("focus_contrast_value");
	m_focus_bahtinov_value = value("focus_bahtinov_value");
	m_focus_contrast_frame = one_value_frame("Contrast x100 (c/b):", m_focus_contrast_value, "RMS contrast x100 (current/best)");
	m_focus_bahtinov_frame = one_value_frame("Bahtinov error (c/b):", m_focus_bahtinov_value, "Bahtinov error (current/best)");
	// The three frames share row 2, column 0. Only the HFD frame starts visible, so one set of
	// statistics shows at a time unless code shows another.
	grid->addWidget(m_focus_hfd_frame, 2, 0);
	grid->addWidget(m_focus_contrast_frame, 2, 0);
	grid->addWidget(m_focus_bahtinov_frame, 2, 0);
}

void ImagerWindow::build_focus_settings_page(QFrame *page) {
	QGridLayout *grid = page_grid(page);
	// 0 to 10000 s with a default of 1 s; three decimals give millisecond steps.
	m_focus_exposure = double_spin_box(0, 10000, 1, true, "focus_exposure");
	m_focus_exposure->setDecimals(3);
	grid->addWidget(new QLabel("Exposure time (s):"), 0, 0, 1, 2);
	grid->addWidget(m_focus_exposure, 0, 2, 1, 2);

	m_focus_estimator = new QComboBox;
	m_focus_estimator->setObjectName("focus_estimator");
	track_selector(SELECTOR_FOCUS_ESTIMATOR, m_focus_estimator);
	m_focus_mode = new QComboBox;
	m_focus_mode->setObjectName("focus_mode");
	// Index 0 is Manual and 1 is Auto; on_focus_start_stop starts focusing for any index other
	// than 0, else continuous previews. The saved index is restored just below, and the combo is
	// connected only after that.
	m_focus_mode->addItem("Manual");
	m_focus_mode->addItem("Auto");
	m_focus_mode->setCurrentIndex(conf.focus_mode);
	grid->addWidget(new QLabel("Estimator:"), 1, 0);
	grid->addWidget(m_focus_estimator, 1, 1, 1, 2);
	grid->addWidget(m_focus_mode, 1, 3);
	connect(m_focus_estimator, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_focus_estimator_selected);
	connect(m_focus_mode, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_focus_mode_selected);
	spacer(grid, 2, 10, 4);

	grid->addWidget(bold_label("Selection:"), 3, 0);
	// valueChanged also fires for values set in code; on_image_right_click blocks it while it
	// writes both coordinates. Typed values only move the viewer's mark.
	m_focus_star_x = double_spin_box(0, 100000, 0, false, "focus_star_x");
	m_focus_star_y = double_spin_box(0, 100000, 0, false, "focus_star_y");
	grid->addWidget(new QLabel("Star selection X / Y:"), 4, 0, 1, 2);
	grid->addWidget(m_focus_star_x, 4, 2);
	grid->addWidget(m_focus_star_y, 4, 3);
	connect(m_focus_star_x, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ImagerWindow::on_selection_changed);
	connect(m_focus_star_y, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ImagerWindow::on_selection_changed);
	// valueChanged fires for every value the box takes, so with keyboard tracking on each typed
	// digit sends a request.
	m_focus_star_count_box = spin_box(0, 100000, false, "focus_star_count");
	m_focus_star_radius = spin_box(0, 100000, false, "focus_star_radius");
	grid->addWidget(new QLabel("Star count:"), 5, 0);
	grid->addWidget(m_focus_star_count_box, 5, 1);
	grid->addWidget(new QLabel("Radius (px):"), 5, 2);
	grid->addWidget(m_focus_star_radius, 5, 3);
	connect(m_focus_star_count_box, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImagerWindow::on_focuser_selection_star_count_changed);
	connect(m_focus_star_radius, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImagerWindow::on_focuser_selection_radius_changed);
	spacer(grid, 6, 5, 4);
	// The button and the Shift+Backspace shortcut both call on_focuser_clear_selection.
	QPushButton *clear = new QPushButton("Clear star selection");
	clear->setObjectName("focus_clear_selection");
	clear->setStyleSheet("min-width: 30px");
	clear->setToolTip("Keyboard shortcut: Shift+Backspace");
	grid->addWidget(clear, 7, 0, 1, 4);
	connect(clear, &QPushButton::clicked, this, &ImagerWindow::on_focuser_clear_selection);
	spacer(grid, 8, 10, 4);

	grid->addWidget(bold_label("Autofocus settings:"), 9, 0);
	// These two labels are members, unlike the other labels on this page, so their text can be
	// changed after the build.
	m_focus_initial_label = new QLabel("Initial step:");
	m_focus_final_label = new QLabel("Final step:");
	m_focus_initial_step = spin_box(0, 1000000, false, "focus_initial_step");
	m_focus_final_step = spin_box(0, 100000, false, "focus_final_step");
	m_focus_ucurve_step = spin_box(0, 100000, false, "focus_ucurve_step");
	m_focus_ucurve_samples = spin_box(0, 100000, false, "focus_ucurve_samples");
	// The U-curve boxes share cells (10,1) and (10,3) with the initial and final step boxes and
	// start hidden. send_focus_settings sends all four values whichever pair is shown.
	m_focus_ucurve_step->hide();
	m_focus_ucurve_samples->hide();
	grid->addWidget(m_focus_initial_label, 10, 0);
	grid->addWidget(m_focus_initial_step, 10, 1);
	grid->addWidget(m_focus_ucurve_step, 10, 1);
	grid->addWidget(m_focus_final_label, 10, 2);
	grid->addWidget(m_focus_final_step, 10, 3);
	grid->addWidget(m_focus_ucurve_samples, 10, 3);
	// With keyboard tracking off, valueChanged waits for Enter, loss of focus or an arrow step, so
	// one edit sends one request. That request is the whole eight-item focus settings, backlash
	// last.
	m_focus_backlash = spin_box(0, 1000000, false, "focus_backlash");
	m_focus_backlash->setKeyboardTracking(false);
	m_focus_stacking = spin_box(0, 100000, false, "focus_stacking");
	grid->addWidget(new QLabel("Backlash:"), 11, 0);
	grid->addWidget(m_focus_backlash, 11, 1);
	grid->addWidget(new QLabel("Stacking:"), 11, 2);
	grid->addWidget(m_focus_stacking, 11, 3);
	connect(m_focus_backlash, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImagerWindow::on_focuser_backlash_changed);
	// The overshoot factor defaults to 1, and each change sends only this number.
	m_focus_bl_overshoot = double_spin_box(0, 1000000, 1, false, "focus_bl_overshoot");
	grid->addWidget(new QLabel("Backlash overshoot factor:"), 12, 0, 1, 3);
	grid->addWidget(m_focus_bl_overshoot, 12, 3);
	connect(m_focus_bl_overshoot, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ImagerWindow::on_focuser_bl_overshoot_changed);
}

void ImagerWindow::build_focus_misc_page(QFrame *page) {
	QGridLayout *grid = page_grid(page);
	grid->addWidget(bold_label("Save bandwidth:"), 0, 0);
	// Entries 0, 1 and 2; send_focus_subframe sends five times the index, so "Off" sends 0, "10
	// radii" sends 5 and "20 radii" sends 10. The index saved in conf is restored before the
	// connect.
	m_focus_subframe = new QComboBox;
	m_focus_subframe->setObjectName("focus_subframe");
	m_focus_subframe->addItems({ "Off", "10 radii", "20 radii" });
	m_focus_subframe->setCurrentIndex(conf.focuser_subframe);
	grid->addWidget(new QLabel("Use subframe:"), 1, 0, 1, 2);
	grid->addWidget(m_focus_subframe, 1, 2, 1, 2);
	connect(m_focus_subframe, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_focuser_subframe_changed);
	spacer(grid, 2, 10, 4);

	grid->addWidget(bold_label("Focus compensantion:"), 3, 0);
	// The range is ±10000 so both signs can be entered, and keyboard tracking is off, so each
	// finished edit sends one compensation request.
	m_focus_compensation_steps = spin_box(-10000, 10000, false, "focus_compensation_steps");
	m_focus_compensation_steps->setKeyboardTracking(false);
	grid->addWidget(new QLabel("Compensation (steps/°C):"), 4, 0, 1, 2);
	grid->addWidget(m_focus_compensation_steps, 4, 2, 1, 2);
	connect(m_focus_compensation_steps, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImagerWindow::on_focuser_temp_compensation_steps_changed);
	spacer(grid, 5, 10, 4);

	grid->addWidget(bold_label("On focus failed (Peak/HFD):"), 6, 0);
	// Starts disabled. A click sends RESTORE when checked and STOP when unchecked, through clicked
	// so setChecked in code sends nothing.
	m_focus_fail_return = new QCheckBox("Return to the initial position");
	m_focus_fail_return->setObjectName("focus_fail_return");
	m_focus_fail_return->setEnabled(false);
	grid->addWidget(m_focus_fail_return, 7, 0, 1, 4);
	connect(m_focus_fail_return, &QCheckBox::clicked, this, [this](bool) { on_focuser_failreturn_changed(0); });
	spacer(grid, 8, 10, 4);

	grid->addWidget(bold_label("Miscellaneous settings:"), 9, 0);
	m_focus_reverse = new QComboBox;
	m_focus_reverse->setObjectName("focus_reverse");
	// On activation the selected entry's item name goes to the focuser's reverse motion request.
	track_selector(SELECTOR_MOTION_DIRECTION, m_focus_reverse);
	grid->addWidget(new QLabel("Invert IN and OUT motion:"), 10, 0, 1, 2);
	grid->addWidget(m_focus_reverse, 10, 2, 1, 2);
	connect(m_focus_reverse, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_focuser_reverse_changed);
}
