// The guide tab's widgets: the agent, camera and guider choice, the process
// buttons and the Statistics, Settings, Corrections, Calibration and Misc
// pages. Built once by the window constructor; the updaters fill, enable and
// show the widgets when the selected guider agent offers its properties.
#include "imager_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "balance_bar.h"
#include "focus_graph.h"
#include "imager_config.h"

namespace {

// Applied to each label separately, so only labels made by bold_label are bold, and the plain new
// QLabel captions keep the default weight.
const char *const bold_style = "QLabel { font-weight: bold; }";

// The label has no parent until a layout places it on a page. The object name is set only when one
// is passed, so section headings stay unnamed while value labels such as guider_drift_label get a
// name.
QLabel *bold_label(const QString &text, const char *name = nullptr) {
	QLabel *label = new QLabel(text);
	label->setStyleSheet(bold_style);
	if (name)
		label->setObjectName(name);
	return label;
}

// Same as bold_label without the bold style, but the name is required. It is used for the captions
// kept in m_guide, such as the RA and Dec first and second captions and the period captions.
QLabel *named_label(const QString &text, const char *name) {
	QLabel *label = new QLabel(text);
	label->setObjectName(name);
	return label;
}

// Range is set before enable and name, and QSpinBox clamps its default value of 0 into the range,
// so a new box starts at its minimum; for example, star_count with range 1..100 starts at 1. Boxes
// built with enabled false stay greyed out until something enables them.
QSpinBox *spin_box(int min, int max, const char *name, bool enabled = true) {
	QSpinBox *box = new QSpinBox;
	box->setRange(min, max);
	box->setEnabled(enabled);
	box->setObjectName(name);
	return box;
}

// Decimals are set before the range so that setRange rounds the bounds at the final precision.
QDoubleSpinBox *double_box(double min, double max, int decimals, const char *name, bool enabled = true) {
	QDoubleSpinBox *box = new QDoubleSpinBox;
	box->setDecimals(decimals);
	box->setRange(min, max);
	box->setEnabled(enabled);
	box->setObjectName(name);
	return box;
}

QComboBox *combo(const char *name) {
	QComboBox *box = new QComboBox;
	box->setObjectName(name);
	return box;
}

// All four process buttons share this look: an icon from the resource file next to the text, with
// a small 30px minimum width set through a style sheet.
QPushButton *process_button(const QString &text, const char *icon, const char *name) {
	QPushButton *button = new QPushButton(text);
	button->setIcon(QIcon(icon));
	button->setStyleSheet("min-width: 30px");
	button->setObjectName(name);
	return button;
}

// The grid is installed as the page's own layout, so widgets added later are reparented to that
// page. Top alignment keeps a short page's rows together instead of spreading them over the tab
// height. Zero margins line the page up with the header grid.
QGridLayout *page_grid(QFrame *page) {
	page->setFrameShape(QFrame::StyledPanel);
	QGridLayout *grid = new QGridLayout(page);
	grid->setAlignment(Qt::AlignTop);
	grid->setContentsMargins(0, 0, 0, 0);
	return grid;
}

// Adds a fixed 1x10 gap across all given columns between sections. A row used for a spacer must
// not also hold a widget.
void spacer(QGridLayout *grid, int row, int columns) {
	grid->addItem(new QSpacerItem(1, 10), row, 0, 1, columns);
}

}

// Builds the tab in a fixed order: header rows 0 to 5, then the page tabs at row 6 across both
// columns, then the signal wiring. connect_guide_tab must run last because it dereferences every
// m_guide pointer the builders set, including each g.tune entry. The 1:3 column stretch gives the
// value column three quarters of the width.
void ImagerWindow::create_guider_tab(QFrame *tab) {
	QGridLayout *grid = scrolling_grid(tab);
	grid->setColumnStretch(0, 1);
	grid->setColumnStretch(1, 3);
	build_guide_header(grid);

	QTabWidget *pages = new QTabWidget;
	pages->setObjectName("guide_pages");
	grid->addWidget(pages, 6, 0, 1, 2);
	// Each entry is a title paired with a member-function pointer. Tabs are added in array order,
	// so Statistics is tab 0 and Misc is tab 4.
	struct { const char *title; void (ImagerWindow::*build)(QFrame *); } list[] = {
		{ "Statistics", &ImagerWindow::build_guide_statistics_page }, { "Settings", &ImagerWindow::build_guide_settings_page },
		{ "Corrections", &ImagerWindow::build_guide_corrections_page }, { "Calibration", &ImagerWindow::build_guide_calibration_page },
		{ "Misc", &ImagerWindow::build_guide_misc_page },
	};
	for (auto &p : list) {
		QFrame *page = new QFrame;
		(this->*p.build)(page);
		pages->addTab(page, p.title);
	}
	connect_guide_tab();
}

// Fills rows 0 to 5 of the tab grid: the agent combo across both columns, the camera and guider
// rows, a spacer, the button row and another spacer. Row 6 is left for the page tabs, so any row
// added here means moving the tabs too.
void ImagerWindow::build_guide_header(QGridLayout *grid) {
	guide_tab_widgets &g = m_guide;
	g.agent = combo("guider_agent_select");
	grid->addWidget(g.agent, 0, 0, 1, 2);
	g.camera = combo("guider_camera_select");
	grid->addWidget(bold_label("Camera:"), 1, 0);
	grid->addWidget(g.camera, 1, 1);
	g.guider = combo("guider_select");
	grid->addWidget(bold_label("Guider:"), 2, 0);
	grid->addWidget(g.guider, 2, 1);
	spacer(grid, 3, 2);
	QHBoxLayout *buttons = new QHBoxLayout;
	buttons->setContentsMargins(1, 1, 1, 1);
	g.preview = process_button("Preview", ":resource/play.png", "guider_preview_button");
	g.calibrate = process_button("Calibrate", ":resource/calibrate.png", "guider_calibrate_button");
	g.guide = process_button("Guide", ":resource/guide.png", "guider_guide_button");
	g.stop = process_button("Stop", ":resource/stop.png", "guider_stop_button");
	// The order of this list is the left-to-right order of the buttons.
	for (QPushButton *b : { g.preview, g.calibrate, g.guide, g.stop })
		buttons->addWidget(b);
	grid->addLayout(buttons, 4, 0, 1, 2);
	spacer(grid, 5, 2);
}

void ImagerWindow::build_guide_statistics_page(QFrame *page) {
	guide_tab_widgets &g = m_guide;
	QGridLayout *grid = page_grid(page);
	g.graph_title = bold_label("", "guider_graph_title");
	grid->addWidget(g.graph_title, 0, 0);
	g.plot_layout = combo("guider_plot_layout");
	g.plot_layout->addItems({ "Graph", "Target", "Both" });
	// conf.guider_target_plot is used directly as an index into the three items in this order: 0 =
	// Graph, 1 = Target, 2 = Both.
	g.plot_layout->setCurrentIndex(conf.guider_target_plot);
	g.plot_layout->setToolTip("Display the guider drift as a line graph, a polar target plot, or both side by side");
	grid->addWidget(g.plot_layout, 0, 1, Qt::AlignRight);

	// plot_box holds the target plot and the graph side by side. Its fixed 225px height keeps the
	// page from growing with the plots' size hints, and the graph's stretch of 1 gives it all the
	// spare width.
	g.plot_box = new QWidget;
	g.plot_box->setObjectName("guider_plot_box");
	QHBoxLayout *box = new QHBoxLayout(g.plot_box);
	box->setContentsMargins(0, 0, 0, 0);
	box->setSpacing(4);
	g.target = new SimplePlot(1);
	g.target->setObjectName("guider_target_plot");
	g.target->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	// Auto scaling is off and the scale is fixed at 6, the same number as the graph's -6..6 y
	// range set below.
	g.target->target->set_auto_scale(false);
	g.target->target->set_scale(6);
	g.target->target->set_ring_count(3);
	g.target->target->set_max_points(0);
	g.target->target->set_axis_labels("RA", "Dec");
	g.target->target->set_unit(" px");
	g.graph = new FocusGraph;
	g.graph->setObjectName("guider_graph");
	g.graph->set_yaxis_range(-6, 6);
	g.graph->set_margins(22, 8, 8, 22);
	g.graph->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	box->addWidget(g.target);
	box->addWidget(g.graph, 1);
	g.plot_box->setFixedHeight(225);
	grid->addWidget(g.plot_box, 1, 0, 1, 2);

	g.drift = bold_label("", "guider_drift_label");
	g.xy = bold_label("", "guider_xy_label");
	g.correction = bold_label("", "guider_correction_label");
	grid->addWidget(new QLabel("Drift RA / Dec:"), 2, 0);
	grid->addWidget(g.drift, 2, 1);
	grid->addWidget(new QLabel("Drift X / Y:"), 3, 0);
	grid->addWidget(g.xy, 3, 1);
	grid->addWidget(new QLabel("Correction RA / Dec:"), 4, 0);
	grid->addWidget(g.correction, 4, 1);
	// The RMSE value and its kind share one cell with 10px between them, and the trailing stretch
	// keeps both pushed to the left.
	g.rmse = bold_label("", "guider_rmse_label");
	g.rmse_kind = bold_label("", "guider_rmse_kind");
	QHBoxLayout *rmse = new QHBoxLayout;
	rmse->setContentsMargins(0, 0, 0, 0);
	rmse->setSpacing(10);
	rmse->addWidget(g.rmse);
	rmse->addWidget(g.rmse_kind);
	rmse->addStretch(1);
	grid->addWidget(new QLabel("RMSE RA / Dec:"), 5, 0);
	grid->addLayout(rmse, 5, 1);

	// Each row names a caption, the m_guide fields to fill and their object names. The fields are
	// written through the double pointers, so after the loop g.response_ra, g.bar_ra,
	// g.response_dec and g.bar_dec are all set. Rows start at 6, just below the RMSE row, so RA
	// goes on row 6 and Dec on row 7.
	struct { const char *caption; QLabel **label; BalanceBar **bar; const char *label_name, *bar_name; } responses[] = {
		{ "Response RA:", &g.response_ra, &g.bar_ra, "guider_response_ra", "guider_bar_ra" },
		{ "Response Dec:", &g.response_dec, &g.bar_dec, "guider_response_dec", "guider_bar_dec" },
	};
	int row = 6;
	for (auto &r : responses) {
		*r.label = bold_label("", r.label_name);
		(*r.label)->setMinimumWidth(50);
		*r.bar = new BalanceBar;
		(*r.bar)->setObjectName(r.bar_name);
		(*r.bar)->setFixedSize(140, 16);
		(*r.bar)->set_value(0, false);
		(*r.bar)->hide();
		QHBoxLayout *line = new QHBoxLayout;
		line->setContentsMargins(0, 0, 0, 0);
		line->setSpacing(6);
		line->addWidget(*r.label);
		line->addWidget(*r.bar);
		line->addStretch(1);
		grid->addWidget(new QLabel(r.caption), row, 0);
		grid->addLayout(line, row, 1);
		row++;
	}
}

// The page uses four columns. Captions span columns 0 to 2 with the value in column 3, or span 0
// to 1 with a combo in 2 to 3. Star X and Y take columns 2 and 3 separately.
void ImagerWindow::build_guide_settings_page(QFrame *page) {
	guide_tab_widgets &g = m_guide;
	QGridLayout *grid = page_grid(page);
	grid->addWidget(bold_label("Exposure:"), 0, 0, 1, 4);
	g.exposure = double_box(0, 100000, 3, "guider_exposure");
	g.delay = double_box(0, 100000, 3, "guider_delay");
	grid->addWidget(new QLabel("Exposure time (s):"), 1, 0, 1, 3);
	grid->addWidget(g.exposure, 1, 3);
	grid->addWidget(new QLabel("Exposure delay (s):"), 2, 0, 1, 3);
	grid->addWidget(g.delay, 2, 3);
	spacer(grid, 3, 4);
	grid->addWidget(bold_label("Guiding:"), 4, 0, 1, 4);
	g.detection = combo("guider_detection_mode");
	g.dec_guiding = combo("guider_dec_guiding");
	grid->addWidget(new QLabel("Drift Detection:"), 5, 0, 1, 2);
	grid->addWidget(g.detection, 5, 2, 1, 2);
	grid->addWidget(new QLabel("Dec Guiding:"), 6, 0, 1, 2);
	grid->addWidget(g.dec_guiding, 6, 2, 1, 2);
	g.reverse_dec = new QCheckBox("Reverse Dec speed after meridian flip");
	g.reverse_dec->setObjectName("guider_reverse_dec");
	// Built disabled, so the box cannot be clicked until something enables it.
	g.reverse_dec->setEnabled(false);
	g.reverse_dec->setToolTip("Some mounts require reversed Declination speed after meridian flip to guide correctly, others do not");
	grid->addWidget(g.reverse_dec, 7, 0, 1, 4);
	spacer(grid, 8, 4);
	g.star_x = double_box(0, 100000, 2, "guider_star_x");
	g.star_y = double_box(0, 100000, 2, "guider_star_y");
	grid->addWidget(new QLabel("Star selection X / Y:"), 9, 0, 1, 2);
	grid->addWidget(g.star_x, 9, 2);
	grid->addWidget(g.star_y, 9, 3);
	g.radius = spin_box(0, 100000, "guider_selection_radius");
	grid->addWidget(new QLabel("Selection radius (px):"), 10, 0, 1, 3);
	grid->addWidget(g.radius, 10, 3);
	g.star_count = spin_box(1, 100, "guider_star_count");
	grid->addWidget(new QLabel("Star count:"), 11, 0, 1, 3);
	grid->addWidget(g.star_count, 11, 3);
	spacer(grid, 12, 4);
	g.clear_selection = new QPushButton("Clear star selection");
	g.clear_selection->setObjectName("guider_clear_selection");
	g.clear_selection->setStyleSheet("min-width: 30px");
	// The tooltip names the shortcut that connect_guide_tab binds as a window-wide QShortcut
	// calling the same handler.
	g.clear_selection->setToolTip("Keyboard shortcut: Ctrl+Backspace");
	grid->addWidget(g.clear_selection, 13, 0, 1, 4);
	spacer(grid, 14, 4);
	// Built disabled, unlike the other boxes on this page.
	g.edge_clipping = spin_box(0, 100000, "guider_edge_clipping", false);
	grid->addWidget(new QLabel("Edge Clipping (Donuts) (px):"), 15, 0, 1, 3);
	grid->addWidget(g.edge_clipping, 15, 3);
}

void ImagerWindow::build_guide_corrections_page(QFrame *page) {
	guide_tab_widgets &g = m_guide;
	QGridLayout *grid = page_grid(page);
	// A 3:1:1:1 stretch gives the caption column half the width (3 of 6 parts), and the other
	// three columns get a sixth each.
	const int stretches[] = { 3, 1, 1, 1 };
	for (int c = 0; c < 4; c++)
		grid->setColumnStretch(c, stretches[c]);
	grid->addWidget(bold_label("Correction limits:"), 0, 0, 1, 4);
	g.min_error = double_box(0, 100000, 2, "guider_min_error");
	grid->addWidget(new QLabel("Min correction error (px):"), 1, 0);
	grid->addWidget(g.min_error, 1, 3);
	g.min_pulse = double_box(0, 100000, 3, "guider_min_pulse");
	g.max_pulse = double_box(0, 100000, 3, "guider_max_pulse");
	grid->addWidget(new QLabel("Min/Max pulse (s):"), 2, 0);
	grid->addWidget(g.min_pulse, 2, 2);
	grid->addWidget(g.max_pulse, 2, 3);
	spacer(grid, 3, 4);

	grid->addWidget(bold_label("RA Corrections:"), 4, 0, 1, 4);
	g.ra_mode = combo("guider_ra_mode");
	grid->addWidget(new QLabel("Mode:"), 5, 0);
	grid->addWidget(g.ra_mode, 5, 1, 1, 3);
	g.ra_first = named_label("Aggressivness (%):", "guider_ra_first_caption");
	g.ra_second = named_label("Integral gain:", "guider_ra_second_caption");
	grid->addWidget(g.ra_first, 6, 0);
	grid->addWidget(g.ra_second, 7, 0);
	// Each entry gives a tune index, a grid cell, integer or decimal, the maximum and the object
	// name. The table holds both RA entries (rows 6 and 7) and Dec entries (rows 10 and 11). Many
	// boxes share a cell: row 6 holds seven RA boxes in columns 2 or 3, so visibility alone
	// decides which box is seen in that cell. The Dec rows are placed before their heading rows 8
	// and 9 are added, which works because grid rows are positional.
	struct box_t { int box; int row, column; bool decimal; double max; const char *name, *tooltip; } ra_boxes[] = {
		{ TUNE_AGGRESSIVITY_RA, 6, 3, false, 100, "guider_aggressivity_ra", nullptr },
		{ TUNE_HYSTERESIS_AGGRESSIVENESS_RA, 6, 3, false, 100, "guider_hysteresis_aggressiveness_ra", nullptr },
		{ TUNE_LINEAR_TREND_RA, 6, 3, false, 100, "guider_linear_trend_ra", nullptr },
		{ TUNE_PPEC_REACTIVE_RA, 6, 2, false, 100, "guider_ppec_reactive_ra", nullptr },
		{ TUNE_PPEC_PREDICTION_RA, 6, 3, false, 100, "guider_ppec_prediction_ra", nullptr },
		{ TUNE_MKGP_REACTIVE_RA, 6, 2, false, 100, "guider_mkgp_reactive_ra", "Reactive gain (%)" },
		{ TUNE_MKGP_PREDICTION_RA, 6, 3, false, 100, "guider_mkgp_prediction_ra", "Prediction gain (%)" },
		{ TUNE_I_GAIN_RA, 7, 3, true, 1, "guider_i_gain_ra", nullptr },
		{ TUNE_HYSTERESIS_RA, 7, 3, false, 1, "guider_hysteresis_ra", nullptr },
		{ TUNE_PPEC_PERIOD_RA, 7, 3, false, 2000, "guider_ppec_period_ra", nullptr },
		{ TUNE_MKGP_PERIOD_RA, 7, 2, false, 2000, "guider_mkgp_period_ra", "Worm period (s), 0 = auto" },
		{ TUNE_MKGP_PERIOD2_RA, 7, 3, false, 2000, "guider_mkgp_period2_ra", "2nd stage period (s), 0 = auto" },
		{ TUNE_AGGRESSIVITY_DEC, 10, 3, false, 100, "guider_aggressivity_dec", nullptr },
		{ TUNE_HYSTERESIS_AGGRESSIVENESS_DEC, 10, 3, false, 100, "guider_hysteresis_aggressiveness_dec", nullptr },
		{ TUNE_LINEAR_TREND_DEC, 10, 3, false, 100, "guider_linear_trend_dec", nullptr },
		{ TUNE_RESIST_SWITCH_AGGRESSIVENESS_DEC, 10, 3, false, 200, "guider_resist_switch_aggressiveness_dec", nullptr },
		{ TUNE_I_GAIN_DEC, 11, 3, true, 1, "guider_i_gain_dec", nullptr },
		{ TUNE_HYSTERESIS_DEC, 11, 3, false, 1, "guider_hysteresis_dec", nullptr },
		{ TUNE_RESIST_SWITCH_THRESHOLD_DEC, 11, 3, true, 20, "guider_resist_switch_threshold_dec", nullptr },
	};
	// Decimal entries become double boxes with 2 decimals, except the resist-switch threshold,
	// which gets 1 decimal and a 0.1 step over 0..20. Integer entries become spin boxes, and a max
	// of exactly 2000 marks a period box whose minimum 0 reads "Auto". For example,
	// TUNE_PPEC_PERIOD_RA at 0 shows Auto. A new period box with any other max would not get that
	// text.
	for (auto &b : ra_boxes) {
		QAbstractSpinBox *box;
		if (b.decimal) {
			QDoubleSpinBox *d = double_box(0, b.max, b.box == TUNE_RESIST_SWITCH_THRESHOLD_DEC ? 1 : 2, b.name);
			if (b.box == TUNE_RESIST_SWITCH_THRESHOLD_DEC)
				d->setSingleStep(0.1);
			box = d;
		} else {
			QSpinBox *s = spin_box(0, (int)b.max, b.name);
			if (b.max == 2000)
				s->setSpecialValueText("Auto");
			box = s;
		}
		if (b.tooltip)
			box->setToolTip(b.tooltip);
		// g.tune is indexed by the TUNE_ value and holds the common base type. connect_guide_tab
		// static_casts each entry back to QSpinBox or QDoubleSpinBox using its own table, so the
		// decimal flag here must match the int or double slot chosen there for every index.
		g.tune[b.box] = box;
		grid->addWidget(box, b.row, b.column);
		// At build only the proportional-integral fields show.
		bool pi = b.box == TUNE_AGGRESSIVITY_RA || b.box == TUNE_I_GAIN_RA || b.box == TUNE_AGGRESSIVITY_DEC || b.box == TUNE_I_GAIN_DEC;
		box->setVisible(pi);
	}
	grid->addWidget(bold_label("Dec Corrections:"), 8, 0, 1, 4);
	g.dec_mode = combo("guider_dec_mode");
	grid->addWidget(new QLabel("Mode:"), 9, 0);
	grid->addWidget(g.dec_mode, 9, 1, 1, 3);
	g.dec_first = named_label("Aggressivness (%):", "guider_dec_first_caption");
	g.dec_second = named_label("Integral gain:", "guider_dec_second_caption");
	grid->addWidget(g.dec_first, 10, 0);
	grid->addWidget(g.dec_second, 11, 0);
	spacer(grid, 12, 4);
	g.stack_caption = named_label("Proportional-Integral I stack (frames):", "guider_stack_caption");
	g.stack = spin_box(0, 20, "guider_stack");
	grid->addWidget(g.stack_caption, 13, 0);
	grid->addWidget(g.stack, 13, 3);
}

// Same four-column scheme as the Settings page. The calibration process values come first, then
// the calibration data, then a Predictive PEC block that starts hidden.
void ImagerWindow::build_guide_calibration_page(QFrame *page) {
	guide_tab_widgets &g = m_guide;
	QGridLayout *grid = page_grid(page);
	grid->addWidget(bold_label("Calibration process settings:"), 0, 0, 1, 4);
	g.calibration_steps = spin_box(0, 50, "guider_calibration_steps");
	grid->addWidget(new QLabel("Max calibration steps:"), 1, 0, 1, 3);
	grid->addWidget(g.calibration_steps, 1, 3);
	g.calibration_drift = spin_box(0, 100, "guider_calibration_drift");
	// A step of 5 moves the 0..100 minimum drift in coarse increments.
	g.calibration_drift->setSingleStep(5);
	grid->addWidget(new QLabel("Min calibration drift (px):"), 2, 0, 1, 3);
	grid->addWidget(g.calibration_drift, 2, 3);
	g.step0 = double_box(0, 1, 2, "guider_step0");
	grid->addWidget(new QLabel("Calibration step (s):"), 3, 0, 1, 3);
	grid->addWidget(g.step0, 3, 3);
	spacer(grid, 4, 4);
	grid->addWidget(bold_label("Guider calibration data:"), 5, 0, 1, 4);
	// The checkbox has no text of its own; the "Dec Backlash (px):" caption on its row names it.
	// It is built disabled.
	g.apply_backlash = new QCheckBox;
	g.apply_backlash->setObjectName("guider_apply_backlash");
	g.apply_backlash->setToolTip("Compensate declination backlash while guiding");
	g.apply_backlash->setEnabled(false);
	g.backlash = double_box(0, 1, 2, "guider_backlash");
	grid->addWidget(new QLabel("Dec Backlash (px):"), 6, 0, 1, 2);
	grid->addWidget(g.apply_backlash, 6, 2, Qt::AlignRight);
	grid->addWidget(g.backlash, 6, 3);
	g.angle = double_box(0, 1, 2, "guider_angle");
	grid->addWidget(new QLabel(QString::fromUtf8("Axis rotation angle (\u00b0):")), 7, 0, 1, 3);
	grid->addWidget(g.angle, 7, 3);
	g.speed_ra = double_box(0, 1, 3, "guider_speed_ra");
	g.speed_dec = double_box(0, 1, 3, "guider_speed_dec");
	grid->addWidget(new QLabel("RA/Dec speed (px/s):"), 8, 0, 1, 2);
	grid->addWidget(g.speed_ra, 8, 2);
	grid->addWidget(g.speed_dec, 8, 3);
	spacer(grid, 9, 4);
	// Caption, progress, reset button, period caption and both period labels form the Predictive
	// PEC block, and all six are hidden by the loop at the end of this method.
	g.model_caption = bold_label("Predictive PEC:", "guider_model_caption");
	grid->addWidget(g.model_caption, 10, 0, 1, 4);
	g.model_progress = named_label("Model 0% complete", "guider_model_progress");
	g.model_reset = new QToolButton;
	g.model_reset->setObjectName("guider_model_reset");
	g.model_reset->setIcon(QIcon(":resource/delete.png"));
	g.model_reset->setToolTip("Reset learned Predictive PEC model");
	grid->addWidget(g.model_progress, 11, 0, 1, 3);
	grid->addWidget(g.model_reset, 11, 3, Qt::AlignRight);
	g.period_caption = named_label("Measured period:", "guider_period_caption");
	g.period = named_label("N/A", "guider_period");
	g.period->setToolTip("Worm period measured by the model");
	g.period2 = named_label("N/A", "guider_period2");
	g.period2->setToolTip("Second stage period measured by the model and its weight - the stage is gated out at 0%");
	// Both period labels are fixed to the width of the sample "0000.0 s (100%)" plus 6px and
	// right-aligned. Column 3 then keeps its width as the period text changes length.
	for (QLabel *l : { g.period, g.period2 }) {
		l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
		l->setFixedWidth(QFontMetrics(l->font()).horizontalAdvance("0000.0 s (100%)") + 6);
	}
	grid->addWidget(g.period_caption, 12, 0, 1, 2);
	grid->addWidget(g.period, 12, 2);
	grid->addWidget(g.period2, 12, 3);
	// The explicit initializer_list type is needed because the list mixes QLabel and QToolButton
	// pointers, and a plain braced list cannot deduce one element type from them.
	for (QWidget *w : std::initializer_list<QWidget *>{ g.model_caption, g.model_progress, g.model_reset, g.period_caption, g.period, g.period2 })
		w->hide();
}

void ImagerWindow::build_guide_misc_page(QFrame *page) {
	guide_tab_widgets &g = m_guide;
	QGridLayout *grid = page_grid(page);
	grid->addWidget(bold_label("Save bandwidth:"), 0, 0, 1, 4);
	g.subframe = combo("guider_subframe");
	g.subframe->addItems({ "Off", "10 radii", "20 radii" });
	// conf.guider_subframe indexes the items in this order: 0 = Off, 1 = 10 radii, 2 = 20 radii.
	g.subframe->setCurrentIndex(conf.guider_subframe);
	grid->addWidget(new QLabel("Use subframe:"), 1, 0, 1, 2);
	grid->addWidget(g.subframe, 1, 2, 1, 2);
	spacer(grid, 2, 4);
	grid->addWidget(bold_label("Camera Settings:"), 3, 0, 1, 4);
	g.frame = combo("guider_frame");
	grid->addWidget(new QLabel("Frame:"), 4, 0);
	grid->addWidget(g.frame, 4, 1, 1, 3);
	// Gain and offset are built disabled.
	g.gain = spin_box(0, 100000, "guider_gain", false);
	g.offset = spin_box(0, 100000, "guider_offset", false);
	grid->addWidget(new QLabel("Gain:"), 5, 0, 1, 2);
	grid->addWidget(g.gain, 5, 2, 1, 2);
	grid->addWidget(new QLabel("Offset:"), 6, 0, 1, 2);
	grid->addWidget(g.offset, 6, 2, 1, 2);
	spacer(grid, 7, 4);
	grid->addWidget(bold_label("Guider Scope Profile:"), 8, 0, 1, 4);
	g.focal_length = double_box(0, 100000, 1, "guider_focal_length", false);
	// With a blank special value text, the minimum 0 shows as an empty field instead of 0.0.
	g.focal_length->setSpecialValueText(" ");
	grid->addWidget(new QLabel("Focal length (cm):"), 9, 0, 1, 2);
	grid->addWidget(g.focal_length, 9, 2, 1, 2);
}

// Binds every widget built above to its handler, so it must run after all the builders. The combos
// the user picks from use activated, which fires only on user choice and not on setCurrentIndex.
// The agent combo uses currentIndexChanged, so a change made in code also reaches
// on_guider_agent_selected. Spin boxes use valueChanged, which fires on setValue from code as
// well.
void ImagerWindow::connect_guide_tab() {
	guide_tab_widgets &g = m_guide;
	typedef ImagerWindow W;
	track_agent_combo(SELECTED_GUIDER_AGENT, g.agent);
	track_selector(SELECTOR_GUIDER_CAMERA, g.camera);
	track_selector(SELECTOR_GUIDER_DEVICE, g.guider);
	track_selector(SELECTOR_DETECTION_MODE, g.detection);
	track_selector(SELECTOR_DEC_MODE, g.dec_guiding);
	track_selector(SELECTOR_CORRECTION_MODE_RA, g.ra_mode);
	track_selector(SELECTOR_CORRECTION_MODE_DEC, g.dec_mode);
	track_selector(SELECTOR_GUIDER_FRAME, g.frame);
	connect(g.agent, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &W::on_guider_agent_selected);
	connect(g.camera, QOverload<int>::of(&QComboBox::activated), this, &W::on_guider_camera_selected);
	connect(g.guider, QOverload<int>::of(&QComboBox::activated), this, &W::on_guider_selected);
	connect(g.preview, &QPushButton::clicked, this, &W::on_guider_preview_start_stop);
	connect(g.calibrate, &QPushButton::clicked, this, &W::on_guider_calibrate_start_stop);
	connect(g.guide, &QPushButton::clicked, this, &W::on_guider_guide_start_stop);
	connect(g.stop, &QPushButton::clicked, this, &W::on_guider_stop);
	connect(g.plot_layout, QOverload<int>::of(&QComboBox::activated), this, &W::on_guider_target_plot_changed);

	// The valueChanged signals are overloaded, so both pointers are resolved once here and reused
	// below.
	auto dchanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
	auto ichanged = QOverload<int>::of(&QSpinBox::valueChanged);
	connect(g.exposure, dchanged, this, &W::on_guider_agent_exposure_changed);
	connect(g.delay, dchanged, this, &W::on_guider_agent_exposure_changed);
	connect(g.detection, QOverload<int>::of(&QComboBox::activated), this, &W::on_detection_mode_selected);
	connect(g.dec_guiding, QOverload<int>::of(&QComboBox::activated), this, &W::on_dec_guiding_selected);
	connect(g.reverse_dec, &QCheckBox::clicked, this, &W::on_guider_reverse_dec_changed);
	connect(g.star_x, dchanged, this, &W::on_guider_selection_changed);
	connect(g.star_y, dchanged, this, &W::on_guider_selection_changed);
	connect(g.radius, ichanged, this, &W::on_guider_selection_radius_changed);
	connect(g.star_count, ichanged, this, &W::on_guider_selection_star_count_changed);
	connect(g.clear_selection, &QPushButton::clicked, this, &W::on_guider_clear_selection);
	// WindowShortcut makes Ctrl+Backspace work anywhere in the window, even when another tab or
	// page is showing. The lambda passes true, while the button's clicked signal passes its
	// checked state.
	QShortcut *clear = new QShortcut(QKeySequence("Ctrl+Backspace"), this);
	clear->setContext(Qt::WindowShortcut);
	connect(clear, &QShortcut::activated, this, [this]() { on_guider_clear_selection(true); });
	connect(g.edge_clipping, ichanged, this, &W::on_guider_edge_clipping_changed);
	// The three pulse boxes share one handler, which receives only the new value and not which box
	// sent it.
	for (QDoubleSpinBox *b : { g.min_error, g.min_pulse, g.max_pulse })
		connect(b, dchanged, this, &W::on_guider_agent_pulse_changed);
	connect(g.ra_mode, QOverload<int>::of(&QComboBox::activated), this, &W::on_ra_correction_mode_selected);
	connect(g.dec_mode, QOverload<int>::of(&QComboBox::activated), this, &W::on_dec_correction_mode_selected);
	struct { int box; void (W::*int_slot)(int); void (W::*double_slot)(double); } tune_slots[] = {
		{ TUNE_AGGRESSIVITY_RA, &W::on_guider_agent_pi_aggressivity_changed, nullptr },
		{ TUNE_AGGRESSIVITY_DEC, &W::on_guider_agent_pi_aggressivity_changed, nullptr },
		{ TUNE_HYSTERESIS_AGGRESSIVENESS_RA, &W::on_guider_agent_hyst_aggressivity_changed, nullptr },
		{ TUNE_HYSTERESIS_AGGRESSIVENESS_DEC, &W::on_guider_agent_hyst_aggressivity_changed, nullptr },
		{ TUNE_LINEAR_TREND_RA, &W::on_guider_agent_lt_aggressivity_changed, nullptr },
		{ TUNE_LINEAR_TREND_DEC, &W::on_guider_agent_lt_aggressivity_changed, nullptr },
		{ TUNE_RESIST_SWITCH_AGGRESSIVENESS_DEC, &W::on_guider_agent_rswitch_aggressivity_changed, nullptr },
		{ TUNE_HYSTERESIS_RA, &W::on_guider_agent_hyst_hysteresis_changed, nullptr },
		{ TUNE_HYSTERESIS_DEC, &W::on_guider_agent_hyst_hysteresis_changed, nullptr },
		{ TUNE_PPEC_REACTIVE_RA, &W::on_guider_agent_ppec_changed, nullptr },
		{ TUNE_PPEC_PREDICTION_RA, &W::on_guider_agent_ppec_changed, nullptr },
		{ TUNE_PPEC_PERIOD_RA, &W::on_guider_agent_ppec_changed, nullptr },
		{ TUNE_MKGP_REACTIVE_RA, &W::on_guider_agent_mkgp_changed, nullptr },
		{ TUNE_MKGP_PREDICTION_RA, &W::on_guider_agent_mkgp_changed, nullptr },
		{ TUNE_MKGP_PERIOD_RA, &W::on_guider_agent_mkgp_changed, nullptr },
		{ TUNE_MKGP_PERIOD2_RA, &W::on_guider_agent_mkgp_changed, nullptr },
		{ TUNE_I_GAIN_RA, nullptr, &W::on_change_guider_agent_i_gain_changed },
		{ TUNE_I_GAIN_DEC, nullptr, &W::on_change_guider_agent_i_gain_changed },
		{ TUNE_RESIST_SWITCH_THRESHOLD_DEC, nullptr, &W::on_guider_agent_rswitch_fast_threshild_changed },
	};
	// The cast is unchecked and follows only this table, so an index whose decimal flag in the
	// build table disagrees with the slot type here would cast to the wrong box type.
	for (auto &t : tune_slots) {
		if (t.int_slot)
			connect(static_cast<QSpinBox *>(g.tune[t.box]), ichanged, this, t.int_slot);
		else
			connect(static_cast<QDoubleSpinBox *>(g.tune[t.box]), dchanged, this, t.double_slot);
	}
	connect(g.stack, ichanged, this, &W::on_change_guider_agent_is_changed);
	// Steps and drift are integer boxes, but they share the double-valued calibration handler, so
	// the lambda converts the int; for example, 25 arrives as 25.0.
	for (QSpinBox *b : { g.calibration_steps, g.calibration_drift })
		connect(b, ichanged, this, [this](int value) { on_guider_agent_callibration_changed((double)value); });
	// These five double boxes connect straight to the same calibration handler used by the lambda
	// above.
	for (QDoubleSpinBox *b : { g.step0, g.backlash, g.angle, g.speed_ra, g.speed_dec })
		connect(b, dchanged, this, &W::on_guider_agent_callibration_changed);
	connect(g.apply_backlash, &QCheckBox::clicked, this, &W::on_guider_apply_backlash_changed);
	connect(g.model_reset, &QToolButton::clicked, this, &W::on_guider_reset_ppec);
	connect(g.subframe, QOverload<int>::of(&QComboBox::activated), this, &W::on_guider_subframe_changed);
	connect(g.frame, QOverload<int>::of(&QComboBox::activated), this, &W::on_guider_ccd_mode_selected);
	connect(g.gain, ichanged, this, &W::on_agent_guider_gain_changed);
	connect(g.offset, ichanged, this, &W::on_agent_guider_offset_changed);
	connect(g.focal_length, dchanged, this, &W::on_agent_guider_focal_length_changed);
}
