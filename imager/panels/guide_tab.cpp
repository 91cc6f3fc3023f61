// The guide tab's actions, graph type, plot layout and redraw. A slot reads
// the widgets on the GUI thread into a snapshot and hands it to its sends,
// which go into the agent's ordered queue, so quick changes reach the agent
// in the order they were made. What the tab then shows comes back through
// the guider's property updates (imager/bindings/guider_updaters.cpp).
#include "imager_window.h"

#include <math.h>
#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "device_write_queue.h"
#include "focus_graph.h"
#include "imager_config.h"
#include "property_cache.h"
#include "spin_config.h"

// A copy of the guide tab's widget values, taken on the GUI thread, that the send functions read
// instead of the widgets. The tune entries are indexed by the TUNE_ constants, and subframe holds
// the combo index, not the value sent.
struct ImagerWindow::guide_values {
	char agent[INDIGO_NAME_SIZE];
	std::string camera, guider, detection, dec_guiding, ra_mode, dec_mode, frame;
	double exposure, delay, star_x, star_y, radius, star_count, edge_clipping, subframe;
	double min_error, min_pulse, max_pulse, stack;
	double tune[TUNE_BOXES];
	double calibration_steps, calibration_drift, step0, backlash, angle, speed_ra, speed_dec;
	double gain, offset, focal_length;
	bool reverse_dec, apply_backlash, offers_clear;
};

// Reads either kind of spin box as a double; any other widget, or a null pointer (qobject_cast
// returns null for it), gives 0.
static double box_value(QAbstractSpinBox *box) {
	if (QDoubleSpinBox *d = qobject_cast<QDoubleSpinBox *>(box))
		return d->value();
	if (QSpinBox *s = qobject_cast<QSpinBox *>(box))
		return s->value();
	return 0;
}

// The item a device combo box selects: its entry's item name, "NONE" for the
// no-device entry.
static std::string device_item(QComboBox *combo, const char *none) {
	// The "No ..." entry is matched by its display text and becomes "NONE". An entry without an
	// item name falls back to its text, and the UTF-8 bytes are cut to INDIGO_NAME_SIZE - 1 so the
	// name fits a buffer with its terminator.
	if (combo->currentText() == none)
		return "NONE";
	QString item = ImagerWindow::combo_item_name(combo);
	if (item.isEmpty())
		item = combo->currentText();
	return item.toUtf8().left(INDIGO_NAME_SIZE - 1).toStdString();
}

// Dereferences every widget in m_guide, so it must only run after the tab is built. The zero init
// leaves agent empty and every number 0 before the reads.
ImagerWindow::guide_values ImagerWindow::guide_snapshot() const {
	const guide_tab_widgets &g = m_guide;
	guide_values v = {};
	get_selected_guider_agent(v.agent);
	v.camera = device_item(g.camera, "No camera");
	v.guider = device_item(g.guider, "No guider");
	v.detection = combo_item_name(g.detection).toStdString();
	v.dec_guiding = combo_item_name(g.dec_guiding).toStdString();
	v.ra_mode = combo_item_name(g.ra_mode).toStdString();
	v.dec_mode = combo_item_name(g.dec_mode).toStdString();
	v.frame = combo_item_name(g.frame).toStdString();
	v.exposure = g.exposure->value();
	v.delay = g.delay->value();
	v.star_x = g.star_x->value();
	v.star_y = g.star_y->value();
	v.radius = g.radius->value();
	v.star_count = g.star_count->value();
	v.edge_clipping = g.edge_clipping->value();
	// The index is stored as-is; each send multiplies it by 5.
	v.subframe = g.subframe->currentIndex();
	v.min_error = g.min_error->value();
	v.min_pulse = g.min_pulse->value();
	v.max_pulse = g.max_pulse->value();
	v.stack = g.stack->value();
	for (int b = 0; b < TUNE_BOXES; b++)
		v.tune[b] = box_value(g.tune[b]);
	v.calibration_steps = g.calibration_steps->value();
	v.calibration_drift = g.calibration_drift->value();
	v.step0 = g.step0->value();
	v.backlash = g.backlash->value();
	v.angle = g.angle->value();
	v.speed_ra = g.speed_ra->value();
	v.speed_dec = g.speed_dec->value();
	v.gain = g.gain->value();
	v.offset = g.offset->value();
	v.focal_length = g.focal_length->value();
	v.reverse_dec = g.reverse_dec->isChecked();
	v.apply_backlash = g.apply_backlash->isChecked();
	v.offers_clear = m_guider_offers_clear_selection;
	return v;
}

// The task only queues requests: it runs at once, on the GUI thread.
void ImagerWindow::start_guide_task(void (*task)(const char *agent, const guide_values &values), const char *name) {
	// The snapshot is taken before the task runs, so every request the task queues uses the same
	// set of values.
	guide_values values = guide_snapshot();
	indigo_debug("[SELECTED] %s '%s'\n", name, values.agent);
	task(values.agent, values);
}

// The subframe choice goes to the agent when the agent has another one.
void ImagerWindow::guider_selection_defined(indigo_property *property) {
	// Enables the subframe combo through the set_enabled signal, then compares the agent's
	// SUBFRAME, truncated, with five times the chosen index. For example, an agent value of 10
	// with index 1 (5) queues a send of 5; a missing item or an equal value sends nothing.
	emit set_enabled(m_guide.subframe, true);
	indigo_item *subframe = property_cache::get_item(property, "SUBFRAME");
	if (!subframe || trunc(subframe->number.value) == 5.0 * m_guide.subframe->currentIndex())
		return;
	start_guide_task([](const char *agent, const guide_values &v) {
		write_values values;
		values.numbers = { 5.0 * v.subframe };
		change_agent_guider_selection_subframe(agent, values);
	}, "change_agent_guider_selection_subframe");
}

// A running process is aborted, an idle one started after the agents are
// paired and the preview mode and upload are set. The sends go into the
// agent's ordered queue, so nothing here waits on the network.
void ImagerWindow::guider_process_button(void (*start)(const char *agent, const write_values &values), const char *name) {
	// An empty agent name returns before anything is queued. A busy AGENT_START_PROCESS is aborted
	// whatever start is, and a null start (the Stop button) does nothing else.
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_guider_agent(agent);
	indigo_debug("[SELECTED] %s '%s'\n", name, agent);
	if (!*agent)
		return;
	bool cached = false;
	if (property_cache::copy_busy(agent, "AGENT_START_PROCESS", &cached)) {
		change_agent_abort_process(agent, write_values());
		return;
	}
	if (!start)
		return;
	// The agent pairing, preview mode and CLIENT upload are queued ahead of the start, so the
	// agent has them before the process begins.
	relate_selected_agents();
	apply_preview_mode(agent);
	change_ccd_upload_mode(agent, chosen("CLIENT"));
	start(agent, write_values());
}

void ImagerWindow::on_guider_preview_start_stop(bool) {
	indigo_debug("CALLED: %s\n", "operator()");
	guider_process_button(change_agent_start_process_preview, "on_guider_preview_start_stop");
}

void ImagerWindow::on_guider_calibrate_start_stop(bool) {
	indigo_debug("CALLED: %s\n", "on_guider_calibrate_start_stop");
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_guider_agent(agent);
	bool cached = false;
	bool busy = property_cache::copy_busy(agent, "AGENT_START_PROCESS", &cached);
	// The question is asked only when the process property is cached and idle, that is when this
	// click would start a calibration; a click on a busy process aborts without asking, and No
	// returns before anything is queued.
	if (conf.require_confirmation && cached && !busy) {
		if (QMessageBox::question(this, "Guider callibration", "Guider settings will be reset, proceed with calibration?",
			QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::No)
			return;
	}
	guider_process_button(change_agent_start_process_calibration, "on_guider_calibrate_start_stop");
}

void ImagerWindow::on_guider_guide_start_stop(bool) {
	indigo_debug("CALLED: %s\n", "operator()");
	guider_process_button(change_agent_start_process_guiding, "on_guider_guide_start_stop");
}

void ImagerWindow::on_guider_stop(bool) {
	indigo_debug("CALLED: %s\n", "operator()");
	guider_process_button(nullptr, "on_guider_stop");
}

// A new guider agent: its widgets return to their idle state at once and its
// definitions are asked for again to refill them.
void ImagerWindow::on_guider_agent_selected(int) {
	// Both correction codes go back to 0; on_guider_reset_ppec treats an RA code of 6 as the MKGP
	// model.
	m_guider_ra_code = m_guider_dec_code = 0;
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_guider_agent(agent);
	indigo_debug("[SELECTED] %s '%s'\n", "on_guider_agent_selected", agent);
	if (!*agent)
		return;
	// The widgets go back to their idle state at once. The definitions request goes through the
	// agent's queue under its name, so it reaches the server after requests already queued for
	// that agent.
	reset_agent_widgets(agent);
	std::string name = agent;
	queue_device_write(name, [] { indigo_enumerate_properties(nullptr, &INDIGO_ALL_PROPERTIES); });
}

void ImagerWindow::on_guider_camera_selected(int) {
	start_guide_task([](const char *agent, const guide_values &v) {
		indigo_debug("[SELECTED] %s '%s' '%s'\n", "operator()", agent, v.camera.c_str());
		queue_switch_on(agent, "FILTER_CCD_LIST", v.camera);
	}, "on_guider_camera_selected");
}

void ImagerWindow::on_guider_selected(int) {
	start_guide_task([](const char *agent, const guide_values &v) {
		indigo_debug("[SELECTED] %s '%s' '%s'\n", "operator()", agent, v.guider.c_str());
		queue_switch_on(agent, "FILTER_GUIDER_LIST", v.guider);
	}, "on_guider_selected");
}

void ImagerWindow::on_guider_agent_exposure_changed(double) {
	// Exposure and delay go in one request, so a change to either resends both.
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_settings_exposure(a, numbers({ v.exposure, v.delay })); }, "on_guider_agent_exposure_changed");
}

void ImagerWindow::on_detection_mode_selected(int) {
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_detection_mode(a, chosen(v.detection)); }, "on_detection_mode_selected");
}

void ImagerWindow::on_dec_guiding_selected(int) {
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_dec_mode(a, chosen(v.dec_guiding)); }, "on_dec_guiding_selected");
}

void ImagerWindow::on_ra_correction_mode_selected(int) {
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_correction_mode_ra(a, chosen(v.ra_mode)); }, "on_ra_correction_mode_selected");
}

void ImagerWindow::on_dec_correction_mode_selected(int) {
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_correction_mode_dec(a, chosen(v.dec_mode)); }, "on_dec_correction_mode_selected");
}

void ImagerWindow::on_guider_reverse_dec_changed(bool) {
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_flip_reverses_dec(a, chosen(v.reverse_dec ? "ENABLED" : "DISABLED")); }, "on_guider_reverse_dec_changed");
}

void ImagerWindow::on_guider_apply_backlash_changed(bool) {
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_apply_dec_backlash(a, chosen(v.apply_backlash ? "ENABLED" : "DISABLED")); }, "on_guider_apply_backlash_changed");
}

static void send_guider_selection(const char *a, const ImagerWindow::guide_values &v) {
	ImagerWindow::change_agent_guider_selection(a, numbers({ v.star_x, v.star_y, v.radius }));
}

// Unlike the focus tab, a typed coordinate here sends the selection at once.
void ImagerWindow::on_guider_selection_changed(double) {
	start_guide_task(send_guider_selection, "on_guider_selection_changed");
}

void ImagerWindow::on_guider_selection_radius_changed(int) {
	start_guide_task(send_guider_selection, "on_guider_selection_radius_changed");
}

void ImagerWindow::on_guider_selection_star_count_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_selection_count(a, numbers({ v.star_count })); }, "on_guider_selection_star_count_changed");
}

void ImagerWindow::on_guider_edge_clipping_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_selection_edge_clipping(a, numbers({ v.edge_clipping })); }, "on_guider_edge_clipping_changed");
}

// Clears the guide stars: the agent's own clear when it offers one, else
// every cached selected star set to 0 (25 at most).
static void clear_guider_selection(const char *agent, bool offers_clear) {
	// When the agent offers its own clear, that process start is the only request sent.
	if (offers_clear) {
		ImagerWindow::change_agent_start_process_clear_selection(agent, write_values());
		return;
	}
	property_copy selection = property_cache::copy(agent, "AGENT_GUIDER_SELECTION");
	// Without a cached property or a COUNT item nothing is sent.
	indigo_item *count = selection ? indigo_get_item(selection.get(), "COUNT") : nullptr;
	if (!count)
		return;
	bool cut = false;
	// guider_selection_clear_items returns the item names for COUNT stars and sets cut when it had
	// to stop short; the error message gives 25 as the limit.
	std::vector<std::string> names = guider_selection_clear_items(spin_int(count->number.value), &cut);
	if (cut)
		indigo_error("Too many selected stars. Should be < %s", "25");
	std::string device = agent;
	// The lambda captures device and names by value because it runs later from the queue, after
	// this function has returned. The c_str pointers are taken inside it, so they point into the
	// captured copies, which live for the whole call.
	queue_device_write(device, [device, names]() {
		std::vector<const char *> items;
		for (const std::string &n : names)
			items.push_back(n.c_str());
		std::vector<double> values(names.size(), 0.0);
		indigo_change_number_property(nullptr, device.c_str(), "AGENT_GUIDER_SELECTION", (int)items.size(), items.data(), values.data());
	});
}

void ImagerWindow::on_guider_clear_selection(bool) {
	indigo_debug("CALLED: %s\n", "operator()");
	// This agent name only feeds the debug line; the task uses the agent from its own snapshot.
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_guider_agent(agent);
	indigo_debug("SELECTED GUIDER AGENT = %s", agent);
	start_guide_task([](const char *a, const guide_values &v) {
		clear_guider_selection(a, v.offers_clear);
	}, "on_guider_clear_selection");
}

void ImagerWindow::on_guider_agent_pulse_changed(double) {
	// The minimum error and the two pulse limits go in one request, so a change to any of them
	// resends all three.
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_settings_pulse(a, numbers({ v.min_error, v.min_pulse, v.max_pulse })); }, "on_guider_agent_pulse_changed");
}

void ImagerWindow::on_guider_agent_pi_aggressivity_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) {
		change_agent_guider_settings_aggressivity(a, numbers({ v.tune[TUNE_AGGRESSIVITY_RA], v.tune[TUNE_AGGRESSIVITY_DEC] }));
	}, "on_guider_agent_pi_aggressivity_changed");
}

static void send_integral(const char *a, const ImagerWindow::guide_values &v) {
	// Both integral gains and the stack size go in one request, so the gain slot and the stack
	// slot each send all three.
	ImagerWindow::change_agent_guider_settings_integral(a, numbers({ v.tune[TUNE_I_GAIN_RA], v.tune[TUNE_I_GAIN_DEC], v.stack }));
}

void ImagerWindow::on_change_guider_agent_i_gain_changed(double) {
	start_guide_task(send_integral, "on_change_guider_agent_i_gain_changed");
}

void ImagerWindow::on_change_guider_agent_is_changed(int) {
	start_guide_task(send_integral, "on_change_guider_agent_is_changed");
}

void ImagerWindow::on_guider_agent_hyst_aggressivity_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) {
		change_agent_guider_settings_hysteresis_aggressiveness(a, numbers({ v.tune[TUNE_HYSTERESIS_AGGRESSIVENESS_RA], v.tune[TUNE_HYSTERESIS_AGGRESSIVENESS_DEC] }));
	}, "on_guider_agent_hyst_aggressivity_changed");
}

void ImagerWindow::on_guider_agent_hyst_hysteresis_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) {
		change_agent_guider_settings_hysteresis(a, numbers({ v.tune[TUNE_HYSTERESIS_RA], v.tune[TUNE_HYSTERESIS_DEC] }));
	}, "on_guider_agent_hyst_hysteresis_changed");
}

void ImagerWindow::on_guider_agent_lt_aggressivity_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) {
		change_agent_guider_settings_linear_trend_aggressiveness(a, numbers({ v.tune[TUNE_LINEAR_TREND_RA], v.tune[TUNE_LINEAR_TREND_DEC] }));
	}, "on_guider_agent_lt_aggressivity_changed");
}

void ImagerWindow::on_guider_agent_rswitch_aggressivity_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) {
		// Only a Dec value exists for the resist switch aggressiveness and threshold.
		change_agent_guider_settings_resist_switch_aggressiveness(a, numbers({ v.tune[TUNE_RESIST_SWITCH_AGGRESSIVENESS_DEC] }));
	}, "on_guider_agent_rswitch_aggressivity_changed");
}

void ImagerWindow::on_guider_agent_rswitch_fast_threshild_changed(double) {
	start_guide_task([](const char *a, const guide_values &v) {
		change_agent_guider_settings_resist_switch_threshold(a, numbers({ v.tune[TUNE_RESIST_SWITCH_THRESHOLD_DEC] }));
	}, "on_guider_agent_rswitch_fast_threshild_changed");
}

void ImagerWindow::on_guider_agent_ppec_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) {
		change_agent_guider_settings_ppec(a, numbers({ v.tune[TUNE_PPEC_REACTIVE_RA], v.tune[TUNE_PPEC_PREDICTION_RA], v.tune[TUNE_PPEC_PERIOD_RA] }));
	}, "on_guider_agent_ppec_changed");
}

void ImagerWindow::on_guider_agent_mkgp_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) {
		change_agent_guider_settings_mkgp(a, numbers({ v.tune[TUNE_MKGP_REACTIVE_RA], v.tune[TUNE_MKGP_PREDICTION_RA], v.tune[TUNE_MKGP_PERIOD_RA], v.tune[TUNE_MKGP_PERIOD2_RA] }));
	}, "on_guider_agent_mkgp_changed");
}

void ImagerWindow::on_guider_agent_callibration_changed(double) {
	start_guide_task([](const char *a, const guide_values &v) {
		change_agent_guider_settings_calibration(a, numbers({ v.calibration_steps, v.calibration_drift, v.step0, v.backlash, v.angle, v.speed_ra, v.speed_dec }));
	}, "on_guider_agent_callibration_changed");
}

void ImagerWindow::on_guider_reset_ppec(bool) {
	indigo_debug("CALLED: %s\n", "on_guider_reset_ppec");
	// An RA correction code of 6 picks the MKGP reset, and any other code the PPEC reset; the
	// dialog title and question use the same model name.
	bool mkgp = m_guider_ra_code == 6;
	QString model = mkgp ? "Multi Kernel GP" : "Predictive PEC";
	// With confirmations off, nothing is asked and the reset is queued at once.
	if (conf.require_confirmation && QMessageBox::question(this, "Reset " + model, QString("Discard the learned %1 model?").arg(model),
		QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::No)
		return;
	if (mkgp)
		start_guide_task([](const char *a, const guide_values &) { change_agent_guider_reset_mkgp(a, write_values()); }, "on_guider_reset_ppec");
	else
		start_guide_task([](const char *a, const guide_values &) { change_agent_guider_reset_ppec(a, write_values()); }, "on_guider_reset_ppec");
}

void ImagerWindow::on_guider_subframe_changed(int index) {
	conf.guider_subframe = index;
	write_conf();
	// conf is saved before the send; the agent receives five times the index, so index 1 sends 5.
	start_guide_task([](const char *a, const guide_values &v) { change_agent_guider_selection_subframe(a, numbers({ 5.0 * v.subframe })); }, "on_guider_subframe_changed");
}

void ImagerWindow::on_guider_ccd_mode_selected(int) {
	start_guide_task([](const char *a, const guide_values &v) {
		indigo_debug("[MODE CHANGE SELECTED] %s '%s'\n", "operator()", v.frame.c_str());
		change_ccd_mode(a, chosen(v.frame));
	}, "on_guider_ccd_mode_selected");
}

void ImagerWindow::on_agent_guider_gain_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) { change_ccd_gain(a, numbers({ v.gain })); }, "on_agent_guider_gain_changed");
}

void ImagerWindow::on_agent_guider_offset_changed(int) {
	start_guide_task([](const char *a, const guide_values &v) { change_ccd_offset(a, numbers({ v.offset })); }, "on_agent_guider_offset_changed");
}

void ImagerWindow::on_agent_guider_focal_length_changed(double) {
	start_guide_task([](const char *a, const guide_values &v) { change_ccd_lens_focal_length(a, numbers({ v.focal_length })); }, "on_agent_guider_focal_length_changed");
}

// The viewer's right click picks the guide star: one selection change, not
// one per coordinate.
void ImagerWindow::on_guider_image_right_click(double x, double y, Qt::KeyboardModifiers) {
	// Without the X box there is nothing to update. Blocking the boxes' signals keeps each
	// setValue from sending its own selection, so one request carries both coordinates.
	if (!m_guide.star_x)
		return;
	{
		QSignalBlocker bx(m_guide.star_x);
		m_guide.star_x->setValue(x);
	}
	{
		QSignalBlocker by(m_guide.star_y);
		m_guide.star_y->setValue(y);
	}
	start_guide_task(send_guider_selection, "on_guider_image_right_click");
}

double ImagerWindow::guider_focal_length() const {
	// Returns 0 when the focal length box has not been built.
	return m_guide.focal_length ? m_guide.focal_length->value() : 0;
}

// The series pointers change even before the graph exists. An unknown type resets last_frame,
// leaves the graph's y range and title as they are, and gives the target plot RA/Dec labels, " px"
// units and a scale of 6.
void ImagerWindow::set_guider_graph_type(int type) {
	guide_tab_widgets &g = m_guide;
	guider_graph_series(&m_guider_history, type, &m_guider_series[0], &m_guider_series[1]);
	const guider_graph_type *t = guider_graph_type_of(type);
	if (!t)
		m_guider_history.last_frame = 0;
	if (!g.graph)
		return;
	if (t) {
		g.graph->set_yaxis_range(-t->range, t->range);
		g.graph_title->setText(QString::fromUtf8(t->title));
	}
	g.target->target->set_axis_labels(t ? t->x_label : "RA", t ? t->y_label : "Dec");
	g.target->target->set_unit(t ? t->unit : " px");
	g.target->target->set_scale(t ? t->range : 6);
}

void ImagerWindow::update_guider_plot_layout() {
	guide_tab_widgets &g = m_guide;
	if (!g.graph)
		return;
	// From the visibility rules, 0 shows the graph only, 1 the target only and 2 both side by
	// side.
	int layout = conf.guider_target_plot;
	g.graph->setVisible(layout != 1);
	g.target->setVisible(layout != 0);
	QHBoxLayout *box = qobject_cast<QHBoxLayout *>(g.plot_box->layout());
	if (layout == 2) {
		g.target->setFixedSize(166, 166);
		// 166 + 11 = 177 px for the graph and the plot box, so the 166 px target sits centred
		// beside the graph with half its bottom margin to spare.
		int height = 166 + 22 / 2;   // half the graph's bottom margin
		g.graph->setFixedHeight(height);
		g.plot_box->setFixedHeight(height);
		g.graph->bottom_axis->set_tick_count(4);
		if (box) {
			box->setAlignment(g.target, Qt::AlignVCenter);
			box->setAlignment(g.graph, Qt::AlignVCenter);
		}
		return;
	}
	// setFixedSize and setFixedHeight set both the minimum and the maximum, so the lines below
	// clear those limits left by layout 2 before the box returns to a fixed 225 px.
	g.plot_box->setFixedHeight(225);
	g.target->setMinimumSize(0, 0);
	g.target->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
	g.graph->setMinimumHeight(0);
	g.graph->setMaximumHeight(QWIDGETSIZE_MAX);
	g.graph->bottom_axis->set_tick_count(5);
	if (box) {
		box->setAlignment(g.target, Qt::Alignment());
		box->setAlignment(g.graph, Qt::Alignment());
	}
}

// Does nothing until the graph and both series exist. The target gets the full series; the graph
// gets only the last n points of each series and of the dither history, with n from
// guider_graph_points for the current layout.
void ImagerWindow::redraw_guider_plots() {
	guide_tab_widgets &g = m_guide;
	QVector<double> *first = m_guider_series[0], *second = m_guider_series[1];
	if (!g.graph || !first || !second)
		return;
	int layout = conf.guider_target_plot;
	if (layout == 1 || layout == 2)
		g.target->target->set_data(*first, *second);
	if (layout == 0 || layout == 2) {
		int n = guider_graph_points(layout);
		g.graph->redraw_data2(guider_tail(*first, n), guider_tail(*second, n), guider_tail(m_guider_history.dither, n));
	}
}

void ImagerWindow::clear_guider_plot_data() {
	// Redraws right after clearing, so the plots show the emptied histories.
	guider_histories_clear(&m_guider_history);
	redraw_guider_plots();
}

void ImagerWindow::on_guider_target_plot_changed(int index) {
	// conf is set first because both calls below read conf.guider_target_plot.
	conf.guider_target_plot = index;
	update_guider_plot_layout();
	redraw_guider_plots();
	write_conf();
	indigo_debug("%s\n", "on_guider_target_plot_changed");
}
