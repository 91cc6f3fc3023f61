// What the "Dome" and "Rotator" pages send to the selected Mount Agent. The
// slots read their widgets (check states included) on the GUI thread and
// queue the changes in the agent's ordered queue: a mode switch always goes
// before its value. Syncs may ask first while confirmations are on.
#include "imager_window.h"

#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMessageBox>

#include "device_write_queue.h"
#include "imager_config.h"
#include "property_cache.h"
#include "rotator_view.h"

namespace {

std::string mount_agent(const ImagerWindow *window) {
	char agent[INDIGO_NAME_SIZE] = "";
	if (!window->get_selected_mount_agent(agent))
		return std::string();
	return agent;
}

struct change {
	const char *property, *item;
	bool is_number;
	bool on;
	double number;
};

// One task: the changes in order, to one agent.
void queue_changes(const std::string &agent, const std::vector<change> &changes, const char *log = "[SELECTED] %s '%s'\n") {
	if (agent.empty())
		return;
	queue_device_write(agent, [agent, changes, log]() {
		indigo_debug(log, "operator()", agent.c_str());
		for (const change &c : changes) {
			if (c.is_number)
				indigo_change_number_property_1(nullptr, agent.c_str(), c.property, c.item, c.number);
			else
				indigo_change_switch_property_1(nullptr, agent.c_str(), c.property, c.item, c.on);
		}
	});
}

bool has_feature(const char *agent, const char *feature) {
	property_copy p = agent ? property_cache::copy(agent, "AGENT_PROCESS_FEATURES") : nullptr;
	for (int i = 0; p && i < p->count; i++)
		if (strcmp(p->items[i].name, feature) == 0)
			return true;
	return false;
}

// Yes/No with Yes as default; only No cancels.
bool confirmed(QWidget *parent, const char *title, const char *text) {
	return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::No;
}

}

bool ImagerWindow::has_dome_slaving_feature(const char *agent) {
	return has_feature(agent, "ENABLE_DOME_SLAVING");
}

bool ImagerWindow::has_field_derotation_feature(const char *agent) {
	return has_feature(agent, "ENABLE_FIELD_DEROTATION");
}

void ImagerWindow::on_rotator_selected(int) {
	mount_device_selected(m_rotator_select, "FILTER_ROTATOR_LIST");
}

void ImagerWindow::on_dome_selected(int) {
	mount_device_selected(m_dome_select, "FILTER_DOME_LIST");
}

void ImagerWindow::on_dome_park(bool) {
	bool parked = m_dome_park_cbox->isChecked();
	queue_changes(mount_agent(this), { { "DOME_PARK", parked ? "PARKED" : "UNPARKED", false, true, 0 } });
}

void ImagerWindow::on_dome_shutter(bool) {
	bool open = m_dome_shutter_cbox->isChecked();
	queue_changes(mount_agent(this), { { "DOME_SHUTTER", open ? "OPENED" : "CLOSED", false, true, 0 } });
}

// One button starts a move, or aborts the one under way. The busy test runs
// in the queue, against the cache, when the request's turn comes.
void ImagerWindow::dome_rotator_goto_or_abort(bool dome) {
	std::string agent = mount_agent(this);
	if (agent.empty())
		return;
	double target = dome ? m_dome_azimuth->value() : m_rotator_position->value();
	queue_device_write(agent, [agent, dome, target]() {
		indigo_debug("[SELECTED] %s '%s'\n", "operator()", agent.c_str());
		bool cached = false;
		bool busy = property_cache::copy_busy(agent.c_str(), dome ? "DOME_HORIZONTAL_COORDINATES" : "ROTATOR_POSITION", &cached);
		if (!cached)
			return;
		const char *device = agent.c_str();
		if (busy) {
			indigo_change_switch_property_1(nullptr, device, dome ? "DOME_ABORT_MOTION" : "ROTATOR_ABORT_MOTION", "ABORT_MOTION", true);
			return;
		}
		indigo_change_switch_property_1(nullptr, device, dome ? "DOME_ON_COORDINATES_SET" : "ROTATOR_ON_POSITION_SET", "GOTO", true);
		indigo_change_number_property_1(nullptr, device, dome ? "DOME_HORIZONTAL_COORDINATES" : "ROTATOR_POSITION", dome ? "AZ" : "POSITION", target);
	});
}

void ImagerWindow::on_dome_az_goto() {
	dome_rotator_goto_or_abort(true);
}

void ImagerWindow::on_rotator_position_changed() {
	dome_rotator_goto_or_abort(false);
}

void ImagerWindow::on_dome_az_sync() {
	if (conf.require_confirmation && !confirmed(this, "Synchronize dome", "Set the entered azimuth as current?"))
		return;
	double azimuth = m_dome_azimuth->value();
	queue_changes(mount_agent(this), { { "DOME_ON_COORDINATES_SET", "SYNC", false, true, 0 }, { "DOME_HORIZONTAL_COORDINATES", "AZ", true, false, azimuth } });
}

// While confirmations are on, asks only when the guider agent's process is
// known and not busy; sends only for a rotator the cache knows.
void ImagerWindow::on_rotator_sync() {
	if (conf.require_confirmation) {
		char guider[INDIGO_NAME_SIZE] = "";
		get_selected_guider_agent(guider);   // logs the agent
		bool known = false;
		bool busy = property_cache::copy_busy(guider, "AGENT_START_PROCESS", &known);
		if (known && !busy && !confirmed(this, "Synchronize rotator", "Set the entered position as current?"))
			return;
	}
	std::string agent = mount_agent(this);
	if (agent.empty())
		return;
	double position = m_rotator_position->value();
	queue_device_write(agent, [agent, position]() {
		indigo_debug("[SELECTED] %s '%s'\n", "operator()", agent.c_str());
		if (!property_cache::copy(agent.c_str(), "ROTATOR_POSITION"))
			return;
		indigo_change_switch_property_1(nullptr, agent.c_str(), "ROTATOR_ON_POSITION_SET", "SYNC", true);
		indigo_change_number_property_1(nullptr, agent.c_str(), "ROTATOR_POSITION", "POSITION", position);
	});
}

void ImagerWindow::on_dome_cw_move() {
	double steps = m_dome_relative_move->value();
	queue_changes(mount_agent(this), { { "DOME_DIRECTION", "MOVE_CLOCKWISE", false, true, 0 }, { "DOME_STEPS", "STEPS", true, false, steps } }, "CALLED: %s\n");
}

void ImagerWindow::on_dome_ccw_move() {
	double steps = m_dome_relative_move->value();
	queue_changes(mount_agent(this), { { "DOME_DIRECTION", "MOVE_COUNTERCLOCKWISE", false, true, 0 }, { "DOME_STEPS", "STEPS", true, false, steps } }, "CALLED: %s\n");
}

void ImagerWindow::on_rotator_plus_move() {
	double step = m_rotator_relative_move->value();
	queue_changes(mount_agent(this), { { "ROTATOR_RELATIVE_MOVE", "RELATIVE_MOVE", true, false, step } }, "CALLED: %s\n");
}

void ImagerWindow::on_rotator_minus_move() {
	double step = m_rotator_relative_move->value();
	queue_changes(mount_agent(this), { { "ROTATOR_RELATIVE_MOVE", "RELATIVE_MOVE", true, false, -step } }, "CALLED: %s\n");
}

void ImagerWindow::on_rotator_reverse_changed(bool checked) {
	queue_changes(mount_agent(this), { { "ROTATOR_DIRECTION", checked ? "REVERSED" : "NORMAL", false, true, 0 } });
}

// The feature item when the agent lists it, else the dedicated switch; the
// test runs against the cache when the request's turn comes.
static void feature_or_switch(const std::string &agent, bool checked, const char *feature, const char *property) {
	if (agent.empty())
		return;
	queue_device_write(agent, [agent, checked, feature, property]() {
		indigo_debug("[SELECTED] %s '%s'\n", "operator()", agent.c_str());
		if (has_feature(agent.c_str(), feature))
			indigo_change_switch_property_1(nullptr, agent.c_str(), "AGENT_PROCESS_FEATURES", feature, checked);
		else
			indigo_change_switch_property_1(nullptr, agent.c_str(), property, checked ? "ENABLED" : "DISABLED", true);
	});
}

void ImagerWindow::on_dome_slaving(bool checked) {
	feature_or_switch(mount_agent(this), checked, "ENABLE_DOME_SLAVING", "DOME_SLAVING");
}

void ImagerWindow::on_rotator_derotate(bool checked) {
	feature_or_switch(mount_agent(this), checked, "ENABLE_FIELD_DEROTATION", "AGENT_FIELD_DEROTATION");
}

void ImagerWindow::on_rotator_position_picked(double angle) {
	indigo_debug("%s -> %f\n", "on_rotator_position_picked", angle);
	emit set_spinbox_value(m_rotator_position, angle);
}

void ImagerWindow::on_rotator_position_edited() {
	m_rotator_view->set_rotator_target(m_rotator_position->value());
}
