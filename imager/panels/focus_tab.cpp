// The focus tab's actions. A slot reads the widgets on the GUI thread into
// a snapshot and sends through the write helpers, which queue the requests
// in the agent's ordered queue: the requests of one click, and of clicks one
// after another, reach the agent in the user's order. What the widgets then
// show comes back through the agent's property updates (focus_updaters.cpp).
#include "imager_window.h"

#include <math.h>
#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

#include "focus_graph.h"
#include "imageviewer.h"
#include "imager_config.h"
#include "device_write_queue.h"
#include "property_cache.h"
#include "spin_config.h"

struct ImagerWindow::focus_values {
	char agent[INDIGO_NAME_SIZE];
	std::string focuser, estimator, reverse;
	double abs_position, steps, exposure;
	double star_x, star_y, radius, star_count;
	double initial, final_step, ucurve_step, ucurve_samples, backlash, stacking, overshoot;
	int subframe, compensation, focus_mode;
	bool auto_compensation, fail_return, offers_clear;
};

ImagerWindow::focus_values ImagerWindow::focus_snapshot() const {
	focus_values v = {};
	get_selected_imager_agent(v.agent);
	indigo_debug("SELECTED IMAGER AGENT = %s", v.agent);
	QString focuser = m_focuser_select->currentText();
	v.focuser = focuser == "No focuser" ? std::string("NONE") : combo_item_name(m_focuser_select).toStdString();
	if (v.focuser.empty() && !focuser.isEmpty())
		v.focuser = focuser.toStdString();
	v.estimator = combo_item_name(m_focus_estimator).toStdString();
	v.reverse = combo_item_name(m_focus_reverse).toStdString();
	v.abs_position = m_focus_abs_position->value();
	v.steps = m_focus_steps->value();
	v.exposure = m_focus_exposure->value();
	v.star_x = m_focus_star_x->value();
	v.star_y = m_focus_star_y->value();
	v.radius = m_focus_star_radius->value();
	v.star_count = m_focus_star_count_box->value();
	v.initial = m_focus_initial_step->value();
	v.final_step = m_focus_final_step->value();
	v.ucurve_step = m_focus_ucurve_step->value();
	v.ucurve_samples = m_focus_ucurve_samples->value();
	v.backlash = m_focus_backlash->value();
	v.stacking = m_focus_stacking->value();
	v.overshoot = m_focus_bl_overshoot->value();
	v.subframe = m_focus_subframe->currentIndex();
	v.compensation = m_focus_compensation_steps->value();
	v.focus_mode = m_focus_mode->currentIndex();
	v.auto_compensation = m_focus_auto_compensation->isChecked();
	v.fail_return = m_focus_fail_return->isChecked();
	v.offers_clear = m_imager_offers_clear_selection;
	return v;
}

// The task only queues requests: it runs at once, on the GUI thread.
void ImagerWindow::start_focus_task(void (*task)(const char *agent, const focus_values &values), const char *name) {
	focus_values values = focus_snapshot();
	indigo_debug("[SELECTED] %s '%s'\n", name, values.agent);
	task(values.agent, values);
}

// The focus helper without the backlash: seven items.
static void send_focus_settings(const char *agent, const ImagerWindow::focus_values &v, bool with_backlash) {
	std::vector<double> n = { v.initial, v.final_step, v.ucurve_step, v.ucurve_samples, v.stacking, 0, 0 };
	if (with_backlash) {
		n.push_back(v.backlash);
		ImagerWindow::change_agent_imager_focus_with_backlash(agent, numbers(n));
	} else {
		ImagerWindow::change_agent_imager_focus(agent, numbers(n));
	}
}

static void send_selection(const char *agent, const ImagerWindow::focus_values &v) {
	ImagerWindow::change_agent_imager_selection(agent, numbers({ v.star_x, v.star_y, v.radius }));
}

static void send_upload_client(const char *agent) {
	ImagerWindow::change_ccd_upload_mode(agent, chosen("CLIENT"));
}

void ImagerWindow::on_focuser_selected(int) {
	start_focus_task([](const char *agent, const focus_values &v) {
		indigo_debug("[SELECTED] %s '%s' '%s'\n", "on_focuser_selected", agent, v.focuser.c_str());
		queue_switch_on(agent, "FILTER_FOCUSER_LIST", v.focuser);
	}, "on_focuser_selected");
}

// Starts a move when the focuser is idle, stops it while it moves.
void ImagerWindow::on_focuser_position_changed() {
	start_focus_task([](const char *agent, const focus_values &v) {
		bool present = false;
		bool busy = property_cache::copy_busy(agent, "FOCUSER_POSITION", &present);
		if (!present)
			return;
		if (busy) {
			queue_switch_on(agent, "FOCUSER_ABORT_MOTION", "ABORT_MOTION");
			return;
		}
		change_focuser_on_position_set_goto(agent, write_values());
		change_focuser_position(agent, numbers({ v.abs_position }));
	}, "on_focuser_position_changed");
}

void ImagerWindow::on_focus_out(bool) {
	indigo_debug("CALLED: %s\n", "on_focus_out");
	start_focus_task([](const char *agent, const focus_values &v) {
		change_focuser_direction_outward(agent, write_values());
		change_focuser_steps(agent, numbers({ v.steps }));
	}, "on_focus_out");
}

void ImagerWindow::on_focus_in(bool) {
	indigo_debug("CALLED: %s\n", "on_focus_in");
	start_focus_task([](const char *agent, const focus_values &v) {
		change_focuser_direction_inward(agent, write_values());
		change_focuser_steps(agent, numbers({ v.steps }));
	}, "on_focus_in");
}

// Aborts a running single preview, else takes one with the preview mode
// and the capture tab's frame.
void ImagerWindow::on_focus_preview_start_stop(bool) {
	indigo_debug("CALLED: %s\n", "on_focus_preview_start_stop");
	focus_values v = focus_snapshot();
	indigo_debug("[SELECTED] %s '%s'\n", "on_focus_preview_start_stop", v.agent);
	if (single_exposure_busy(v.agent)) {
		change_ccd_abort_exposure(v.agent, write_values());
		return;
	}
	apply_preview_mode(v.agent);
	send_capture_frame(v.agent);
	send_upload_client(v.agent);
	change_ccd_exposure(v.agent, numbers({ v.exposure }));
}

// Aborts a running process, else starts focusing ("Auto") or continuous
// previews ("Manual") on a fresh live stack, with the preview mode first.
void ImagerWindow::on_focus_start_stop(bool) {
	indigo_debug("CALLED: %s\n", "on_focus_start_stop");
	focus_values v = focus_snapshot();
	indigo_debug("[SELECTED] %s '%s'\n", "on_focus_start_stop", v.agent);
	if (property_cache::copy_busy(v.agent, "AGENT_START_PROCESS")) {
		change_agent_abort_process(v.agent, write_values());
		return;
	}
	reset_live_stack();
	apply_preview_mode(v.agent);
	m_focus.focus_hfd_history.clear();
	m_focus.focus_bahtinov_history.clear();
	send_selection(v.agent, v);
	send_upload_client(v.agent);
	change_agent_imager_batch_exposure(v.agent, numbers({ v.exposure }));
	send_focus_settings(v.agent, v, false);
	send_capture_frame(v.agent);
	if (v.focus_mode != 0)
		change_agent_start_process_focusing(v.agent, write_values());
	else
		change_agent_start_process_preview(v.agent, write_values());
}

void ImagerWindow::on_focuser_temp_compensation_changed(int) {
	start_focus_task([](const char *agent, const focus_values &v) {
		queue_switch_on(agent, "FOCUSER_MODE", v.auto_compensation ? "AUTOMATIC" : "MANUAL");
	}, "on_focuser_temp_compensation_changed");
}

void ImagerWindow::on_focus_estimator_selected(int) {
	start_focus_task([](const char *agent, const focus_values &v) { change_agent_imager_focus_estimator(agent, chosen(v.estimator)); }, "on_focus_estimator_selected");
}

void ImagerWindow::on_focus_mode_selected(int index) {
	conf.focus_mode = index;
	write_conf();
	indigo_debug("%s\n", "on_focus_mode_selected");
}

// Typed coordinates move the viewer's mark only; the agent hears of them
// with the next radius change, right click or focus start.
void ImagerWindow::on_selection_changed(double) {
	// The boxes hold the server's numbers, however large.
	int x = spin_int(m_focus_star_x->value()), y = spin_int(m_focus_star_y->value());
	if (m_imager_viewer)
		m_imager_viewer->moveSelection(x, y);
	for (QLabel *label : { m_focus_hfd_value, m_focus_fwhm_value, m_focus_peak_value, m_focus_drift_value })
		label->setText("n/a");
}

void ImagerWindow::on_focuser_selection_star_count_changed(int) {
	start_focus_task([](const char *agent, const focus_values &v) { change_agent_imager_selection_count(agent, numbers({ v.star_count })); }, "on_focuser_selection_star_count_changed");
}

void ImagerWindow::on_focuser_selection_radius_changed(int) {
	start_focus_task(send_selection, "on_focuser_selection_radius_changed");
}

void ImagerWindow::on_focuser_clear_selection(bool) {
	start_focus_task([](const char *agent, const focus_values &v) {
		if (v.offers_clear)
			change_agent_start_process_clear_selection(agent, write_values());
		else
			change_agent_imager_selection_clear(agent, numbers({ 0, 0 }));
	}, "on_focuser_clear_selection");
}

void ImagerWindow::on_image_right_click(double x, double y, Qt::KeyboardModifiers) {
	if (!m_focus_star_x)
		return;
	{
		QSignalBlocker bx(m_focus_star_x);
		m_focus_star_x->setValue(x);
	}
	{
		QSignalBlocker by(m_focus_star_y);
		m_focus_star_y->setValue(y);
	}
	start_focus_task(send_selection, "on_image_right_click");
}

void ImagerWindow::on_focuser_backlash_changed(int) {
	start_focus_task([](const char *agent, const focus_values &v) { send_focus_settings(agent, v, true); }, "on_focuser_backlash_changed");
}

void ImagerWindow::on_focuser_bl_overshoot_changed(double) {
	start_focus_task([](const char *agent, const focus_values &v) { change_agent_imager_focus_backlash_overshoot(agent, numbers({ v.overshoot })); }, "on_focuser_bl_overshoot_changed");
}

void ImagerWindow::on_focuser_subframe_changed(int index) {
	conf.focuser_subframe = index;
	write_conf();
	send_focus_subframe("on_focuser_subframe_changed");
}

// Five times the chosen entry of "Use subframe:" goes to the agent.
void ImagerWindow::send_focus_subframe(const char *name) {
	start_focus_task([](const char *agent, const focus_values &v) { change_agent_imager_selection_subframe(agent, numbers({ 5.0 * v.subframe })); }, name);
}

void ImagerWindow::on_focuser_temp_compensation_steps_changed(int) {
	start_focus_task([](const char *agent, const focus_values &v) { change_focuser_compensation(agent, numbers({ (double)v.compensation })); }, "on_focuser_temp_compensation_steps_changed");
}

void ImagerWindow::on_focuser_failreturn_changed(int) {
	start_focus_task([](const char *agent, const focus_values &v) {
		queue_switch_on(agent, "AGENT_IMAGER_FOCUS_FAILURE", v.fail_return ? "RESTORE" : "STOP");
	}, "on_focuser_failreturn_changed");
}

void ImagerWindow::on_focuser_reverse_changed(int) {
	start_focus_task([](const char *agent, const focus_values &v) { change_focuser_reverse_motion(agent, chosen(v.reverse)); }, "on_focuser_reverse_changed");
}

// Chooses the history the graph shows and its title; any thread (the title
// goes through set_text), no redraw.
void ImagerWindow::set_focus_graph_type(int estimator) {
	focus_graph_kind graph = focus_graph_for_estimator(estimator);
	focus_graph_history = focus_history_of(&m_focus, graph);
	const char *title = focus_graph_title(graph);
	if (title && m_focus_graph_label)
		emit set_text(m_focus_graph_label, QString(title));
}
