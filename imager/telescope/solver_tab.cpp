// Solver tab: the builder and the slots of its widgets. Slots read the
// widgets on the GUI thread and hand the values to the agent's write queue;
// they never wait for the agent.
#include "imager_window.h"

#include <stdio.h>
#include <string.h>

#include <QTabWidget>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QToolButton>
#include <QtConcurrent>

#include "imager_config.h"
#include "indigo_base.h"
#include "property_cache.h"
#include "solver_texts.h"

// Style for the read-only value labels: enabled widgets get a dark background, and a disabled spin
// box gets a darker one.
static const char *const field_style = "*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}";
// Gives the same background whether the widget is enabled or not; it is used only for the rotation
// angle label.
static const char *const angle_style = "*:enabled {background-color: #272727;} *:!enabled {background-color: #272727;}";
static const char *const bold_style = "QLabel { font-weight: bold; }";

// Makes a caption label from UTF-8 text, so captions such as "RA (h) / Dec (°):" display their
// degree sign. The style is applied only when one is given.
static QLabel *label(const char *text, const char *style = nullptr) {
	QLabel *l = new QLabel(QString::fromUtf8(text));
	if (style)
		l->setStyleSheet(style);
	return l;
}

// Makes an empty value label; update_agent_platesolver_wcs later fills its text through set_text.
static QLabel *value_label(const char *style) {
	QLabel *l = new QLabel;
	l->setStyleSheet(style);
	return l;
}

// Builds a hint spin box that starts disabled at 0, the same state reset_solver_hint_widgets
// returns it to. The special text, when given, replaces the number whenever the value equals the
// minimum; for example, a radius of 0 shows "no limit".
template <typename Box>
static Box *hint_box(int minimum, int maximum, const char *special) {
	Box *box = new Box;
	box->setRange(minimum, maximum);
	box->setValue(0);
	if (special)
		box->setSpecialValueText(special);
	box->setEnabled(false);
	return box;
}

// Rows 0 to 3: agent, image source, filter, exposure and Solve.
static void add_source_rows(QGridLayout *grid, ImagerWindow::solver_tab_widgets &w) {
	// The agent combo spans all four grid columns; create_solver_tab ties it to the selected
	// solver agent.
	w.agent = new QComboBox;
	grid->addWidget(w.agent, 0, 0, 1, 4);
	w.source = new QComboBox;
	grid->addWidget(label("Image source:"), 1, 0, 1, 2);
	grid->addWidget(w.source, 1, 2, 1, 2);
	w.filter = new QComboBox;
	w.filter->setToolTip("Filter used for solving, offered when the image source is an Imager Agent with a filter wheel");
	// Stays disabled until AGENT_PLATESOLVER_FILTER is defined with more than one item.
	w.filter->setEnabled(false);
	grid->addWidget(label("Filter:"), 2, 0, 1, 2);
	grid->addWidget(w.filter, 2, 2, 1, 2);
	// Exposure in seconds, from 0 to 1000 in millisecond steps. It stays disabled until
	// fill_solver_sources runs or AGENT_PLATESOLVER_IMAGE is defined.
	w.exposure = new QDoubleSpinBox;
	w.exposure->setDecimals(3);
	w.exposure->setRange(0, 1000);
	w.exposure->setValue(1);
	w.exposure->setEnabled(false);
	// Solve shares row 3 with the exposure. update_agent_platesolver_wcs swaps its icon to stop
	// while the agent is busy, and a press then makes trigger_solve abort instead of start.
	w.solve = new QPushButton("Solve");
	w.solve->setStyleSheet("min-width: 30px");
	w.solve->setIcon(QIcon(":resource/play.png"));
	grid->addWidget(label("Exposure time (s):"), 3, 0, 1, 2);
	grid->addWidget(w.exposure, 3, 2);
	grid->addWidget(w.solve, 3, 3);
}

// Rows 5 to 13: the solution.
static void add_solution_rows(QGridLayout *grid, ImagerWindow::solver_tab_widgets &w) {
	// Rich text lets the status show an LED image before the word, in the same form the texts from
	// solver_status_text use.
	w.status = new QLabel("<img src=\":resource/led-grey.png\"> Idle");
	w.status->setTextFormat(Qt::RichText);
	w.load_coords = new QToolButton;
	w.load_coords->setToolTip("Load solved coordinates in the mount RA / Dec input fileds");
	w.load_coords->setIcon(QIcon(":resource/guide.png"));
	// Enabled again only after an ok solution with STATE 0 and a non-zero scale (see
	// update_agent_platesolver_wcs).
	w.load_coords->setEnabled(false);
	grid->addWidget(label("WCS solution:", bold_style), 5, 0, 1, 2);
	grid->addWidget(w.status, 5, 2);
	grid->addWidget(w.load_coords, 5, 3);
	// Pointers to the member pointers, so the loop below stores each new label in m_solver.ra and
	// m_solver.dec.
	QLabel **centre[] = { &w.ra, &w.dec };
	const char *centre_texts[] = { "Frame center RA :", "Frame center Dec :" };
	for (int i = 0; i < 2; i++) {
		QLabel *l = value_label(field_style);
		l->setAlignment(Qt::AlignCenter);
		QFont font = l->font();
		// The centre coordinates are shown two points larger than the other values.
		font.setPointSize(font.pointSize() + 2);
		l->setFont(font);
		*centre[i] = l;
		grid->addWidget(label(centre_texts[i]), 6 + i, 0, 1, 2);
		grid->addWidget(l, 6 + i, 2, 1, 2);
	}
	// Row 8 stays empty as a 10-pixel gap between the centre coordinates and the details.
	grid->addItem(new QSpacerItem(1, 10), 8, 0);
	// Each entry gives a caption, the member that receives the new label, and that label's style.
	// Rows are assigned in order from 9, so the five entries fill rows 9 to 13.
	struct {
		const char *text;
		QLabel **value;
		const char *style;
	} rows[] = { { "Frame size:", &w.size, field_style }, { "Rotation angle (E of N):", &w.angle, angle_style }, { "Scale:", &w.scale, field_style },
		{ "Parity:", &w.parity, field_style }, { "Used index file:", &w.index, field_style } };
	int row = 9;
	for (auto &r : rows) {
		*r.value = value_label(r.style);
		grid->addWidget(label(r.text), row, 0, 1, 2);
		grid->addWidget(*r.value, row++, 2, 1, 2);
	}
	// Row 14 is another 10-pixel gap, before the hints.
	grid->addItem(new QSpacerItem(1, 10), 14, 0);
}

// Rows 15 to 22: the hints.
static void add_hint_rows(QGridLayout *grid, ImagerWindow::solver_tab_widgets &w) {
	grid->addWidget(label("Solver hints:", bold_style), 15, 0, 1, 4);
	w.hint_ra = new QLineEdit;
	w.hint_dec = new QLineEdit;
	w.hint_ra->setEnabled(false);
	w.hint_dec->setEnabled(false);
	w.hint_set = new QPushButton("Set");
	w.hint_set->setStyleSheet("min-width: 25px");
	// RA, Dec and Set share one cell spanning columns 2 and 3. Zero margins keep this inner layout
	// aligned with the grid's other fields.
	QHBoxLayout *coordinates = new QHBoxLayout;
	coordinates->setContentsMargins(0, 0, 0, 0);
	coordinates->addWidget(w.hint_ra);
	coordinates->addWidget(w.hint_dec);
	coordinates->addWidget(w.hint_set);
	grid->addWidget(label("RA (h) / Dec (°):"), 16, 0, 1, 2);
	grid->addLayout(coordinates, 16, 2, 1, 2);
	w.radius = hint_box<QDoubleSpinBox>(0, 180, "no limit");
	w.pixel_scale = hint_box<QDoubleSpinBox>(0, 7200, "camera");
	w.pixel_scale->setDecimals(3);
	// The minimum is lowered below 0 after construction so that -0.1, the value shown as "camera",
	// can be reached. 0 stays the automatic setting, and one step of 0.1 moves from 0 straight to
	// the camera value.
	w.pixel_scale->setMinimum(-0.1);
	w.pixel_scale->setSingleStep(0.1);
	w.pixel_scale->setValue(0);
	w.pixel_scale->setToolTip("Pixel scale:<br> = 0: automatic (slow)<br> &lt; 0: use pixel scale from camera<br> &gt; 0: use specified pixel scale");
	// The four integer hints share the range 0 to 16; only depth shows a special text, "no limit"
	// at 0.
	w.downsample = hint_box<QSpinBox>(0, 16, nullptr);
	w.parity_hint = hint_box<QSpinBox>(0, 16, nullptr);
	w.depth = hint_box<QSpinBox>(0, 16, "no limit");
	w.time_limit = hint_box<QSpinBox>(0, 16, nullptr);
	struct {
		const char *text;
		QWidget *box;
	} rows[] = { { "Search radius (°):", w.radius }, { "Pixel scale (\"/px):", w.pixel_scale }, { "Downsample:", w.downsample },
		{ "Parity:", w.parity_hint }, { "Depth:", w.depth }, { "Time Limit (s):", w.time_limit } };
	// One row per entry from row 17, so the six boxes fill rows 17 to 22.
	int row = 17;
	for (auto &r : rows) {
		grid->addWidget(label(r.text), row, 0, 1, 2);
		grid->addWidget(r.box, row++, 2, 1, 2);
	}
}

// Builds the tab on a scrolling grid of four equally stretched columns, fills it in row order, and
// then wires the widgets. The numeric hint boxes send on change, while RA and Dec go out only when
// Set is pressed.
void ImagerWindow::create_solver_tab(QFrame *tab) {
	QGridLayout *grid = scrolling_grid(tab);
	grid->setAlignment(Qt::AlignTop);
	for (int c = 0; c < 4; c++)
		grid->setColumnStretch(c, 1);
	add_source_rows(grid, m_solver);
	grid->addItem(new QSpacerItem(1, 10), 4, 0);
	add_solution_rows(grid, m_solver);
	add_hint_rows(grid, m_solver);

	track_agent_combo(SELECTED_SOLVER_AGENT, m_solver.agent);
	track_selector(SELECTOR_SOLVER_FILTER, m_solver.filter);
	connect(m_solver.agent, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ImagerWindow::on_solver_agent_selected);
	connect(m_solver.source, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ImagerWindow::on_image_source1_selected);
	// activated fires only on a user's choice, not on programmatic changes, so filling or
	// selecting the filter from the agent does not send it back.
	connect(m_solver.filter, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_solver_filter_selected);
	connect(m_solver.solve, &QPushButton::clicked, this, &ImagerWindow::on_trigger_solve);
	connect(m_solver.load_coords, &QToolButton::clicked, this, &ImagerWindow::on_solver_load_coords);
	connect(m_solver.hint_set, &QPushButton::clicked, this, &ImagerWindow::on_solver_ra_dec_hints_changed);
	// The radius sends on every value change; QOverload picks the slot overload whose argument
	// matches the signal.
	connect(m_solver.radius, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, QOverload<double>::of(&ImagerWindow::on_solver_hints_changed));
	// The pixel scale sends only when editing finishes, not on each step or keystroke.
	connect(m_solver.pixel_scale, &QDoubleSpinBox::editingFinished, this, QOverload<>::of(&ImagerWindow::on_solver_hints_changed));
	for (QSpinBox *box : { m_solver.downsample, m_solver.parity_hint, m_solver.depth, m_solver.time_limit })
		connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, QOverload<int>::of(&ImagerWindow::on_solver_hints_changed));
}

// The new index is not used; the agent is read back by name.
void ImagerWindow::on_solver_agent_selected(int) {
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_solver_agent(agent);
	// The reset runs here, before the definitions the enumeration brings.
	reset_agent_widgets(agent);
	// The enumeration runs on a worker thread, so the GUI thread does not wait for it. The
	// definitions it brings refill the widgets that were just reset.
	QtConcurrent::run([]() { indigo_enumerate_properties(nullptr, &INDIGO_ALL_PROPERTIES); });
}

void ImagerWindow::on_image_source1_selected(int index) {
	QString text = m_solver.source->currentText();
	// A negative index comes when the combo has been emptied, as clear_combobox does on deletion;
	// the stored choice is then kept.
	if (index < 0)
		return;
	// The UTF-8 text is cut to one byte less than the buffer, so it always fits with its
	// terminator, and is then written out by write_conf.
	snprintf(conf.image_source1, sizeof(conf.image_source1), "%s", text.toUtf8().left(sizeof(conf.image_source1) - 1).constData());
	write_conf();
	indigo_debug("%s -> %s\n", "on_image_source1_selected", conf.image_source1);
	// The source viewer is switched only while the tools tab bar's current index is 5.
	if (m_tools_tabbar && m_tools_tabbar->currentIndex() == 5)
		show_solver_source_viewer(text);
	// Its sends join the solver's ordered queue; the GUI thread never waits
	// for a trigger's lock.
	apply_solver_source_relation();
}

void ImagerWindow::on_solver_filter_selected(int) {
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_solver_agent(agent);
	indigo_debug("[SELECTED] %s '%s'\n", "operator()", agent);
	// Only the item name is filled in: the chosen filter entry as returned by combo_item_name.
	write_values values;
	values.item = combo_item_name(m_solver.filter).toStdString();
	change_agent_platesolver_filter(agent, values);
}

void ImagerWindow::on_trigger_solve() {
	trigger_solve();
}

void ImagerWindow::on_solver_load_coords() {
	indigo_debug("CALLED: %s\n", "on_solver_load_coords");
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_solver_agent(agent);
	indigo_property *wcs = property_cache::get(agent, "AGENT_PLATESOLVER_WCS");
	// Nothing is loaded unless the cached WCS property exists and is ok. read_solver_wcs gives
	// scale 0 for a missing or non-finite solution, which also stops here.
	if (!wcs || wcs->state != INDIGO_OK_STATE)
		return;
	solver_wcs w = read_solver_wcs(wcs);
	if (w.scale == 0)
		return;
	// Each mount field is written only when the telescope tab has one.
	if (m_solver_peers.mount_ra)
		emit set_text(m_solver_peers.mount_ra, QString::fromUtf8(indigo_dtos(w.ra, "%d:%02d:%04.1f")));
	if (m_solver_peers.mount_dec)
		emit set_text(m_solver_peers.mount_dec, QString::fromUtf8(indigo_dtos(w.dec, "%d:%02d:%04.1f")));
	char ra[64], message[255];
	// The RA text is copied into its own buffer before indigo_dtos is called again for Dec, so
	// both appear in one message.
	snprintf(ra, sizeof(ra), "%s", indigo_dtos(w.ra, "%dh %02d' %04.1f\""));
	snprintf(message, sizeof(message), "Push Goto to slew to α = %s, δ = %s", ra, indigo_dtos(w.dec, "%+d° %02d' %04.1f\""));
	window_log(message, INDIGO_OK_STATE);
}

// Shared by every hint slot: all eight values are read from the widgets and sent together, so
// changing one hint also resends the others as they are shown.
void ImagerWindow::send_solver_hints() {
	indigo_debug("CALLED: %s\n", "operator()");
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_solver_agent(agent);
	write_values values;
	// solver_hint_values fills values.numbers only on success.
	if (!solver_hint_values(m_solver.hint_ra->text().toUtf8().constData(), m_solver.hint_dec->text().toUtf8().constData(), m_solver.radius->value(),
		    m_solver.pixel_scale->value(), m_solver.parity_hint->value(), m_solver.downsample->value(), m_solver.depth->value(),
		    m_solver.time_limit->value(), &values.numbers)) {
		window_log("Solver hints not sent: the RA or Dec hint cannot be read", INDIGO_ALERT_STATE);
		return;
	}
	change_agent_platesolver_hints(agent, values);
}

// Each overload below only matches the argument list of the signal it is connected to; all of them
// send every hint.
void ImagerWindow::on_solver_ra_dec_hints_changed(bool) {
	send_solver_hints();
}

void ImagerWindow::on_solver_hints_changed(double) {
	send_solver_hints();
}

void ImagerWindow::on_solver_hints_changed(int) {
	send_solver_hints();
}

void ImagerWindow::on_solver_hints_changed() {
	send_solver_hints();
}
