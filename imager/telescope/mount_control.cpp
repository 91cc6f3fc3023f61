// What the telescope tab's mount controls send to the selected Mount Agent.
// Each slot reads its widgets on the GUI thread and queues the change in the
// agent's ordered queue, so a release never overtakes its press and a goto's
// slew always follows its coordinates. Typed coordinates that cannot be read
// are refused with a message: nothing is sent for them.
#include "imager_window.h"

#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QtConcurrent>

#include "device_write_queue.h"
#include "mount_texts.h"

namespace {

// The selected mount agent, read on the GUI thread; empty when none.
std::string mount_agent(const ImagerWindow *window) {
	char agent[INDIGO_NAME_SIZE] = "";
	if (!window->get_selected_mount_agent(agent))
		return std::string();
	return agent;
}

void queue_switch(const std::string &agent, const std::string &property, const std::string &item, bool value) {
	queue_device_write(agent, [agent, property, item, value]() {
		indigo_debug("[SELECTED] %s '%s' '%s'\n", "operator()", agent.c_str(), item.c_str());
		indigo_change_switch_property_1(nullptr, agent.c_str(), property.c_str(), item.c_str(), value);
	});
}

}

void ImagerWindow::mount_agent_set_switch_async(const char *property, const char *item, bool value) {
	std::string agent = mount_agent(this);
	if (agent.empty()) {
		indigo_debug("%s: no mount agent selected, %s.%s not sent", "mount_agent_set_switch_async", property, item);
		return;
	}
	queue_switch(agent, property, item, value);
}

// A new agent: its widgets go back to their initial state at once, then its
// definitions are asked for again to fill them.
void ImagerWindow::on_mount_agent_selected(int) {
	std::string agent = mount_agent(this);
	indigo_debug("[SELECTED] %s '%s'\n", "on_mount_agent_selected", agent.c_str());
	if (agent.empty())
		return;
	reset_agent_widgets(agent.c_str());
	QtConcurrent::run([]() { indigo_enumerate_properties(nullptr, &INDIGO_ALL_PROPERTIES); });
}

// The entry's item name (its data), "NONE" for the no-device entry.
void ImagerWindow::mount_device_selected(QComboBox *combo, const char *property) {
	static const struct {
		const char *property, *none;
	} no_device[] = {
		{ "FILTER_MOUNT_LIST", "No mount" }, { "FILTER_JOYSTICK_LIST", "No joystick" }, { "FILTER_GPS_LIST", "No GPS" },
		{ "FILTER_ROTATOR_LIST", "No rotator" }, { "FILTER_DOME_LIST", "No dome" },
	};
	QString item = combo_item_name(combo);
	for (const auto &n : no_device)
		if (strcmp(n.property, property) == 0 && combo->currentText() == n.none)
			item = "NONE";
	if (item.isEmpty())
		return;
	std::string agent = mount_agent(this);
	if (!agent.empty())
		queue_switch(agent, property, item.toUtf8().left(INDIGO_NAME_SIZE - 1).toStdString(), true);
}

void ImagerWindow::on_mount_selected(int) {
	mount_device_selected(m_mount_select, "FILTER_MOUNT_LIST");
}

void ImagerWindow::on_mount_joystick_selected(int) {
	mount_device_selected(m_mount_joystick_select, "FILTER_JOYSTICK_LIST");
}

void ImagerWindow::on_mount_gps_selected(int) {
	mount_device_selected(m_gps_select, "FILTER_GPS_LIST");
}

void ImagerWindow::on_mount_coord_source_selected(int) {
	QString item = combo_item_name(m_site_source_select);
	std::string agent = mount_agent(this);
	if (!item.isEmpty() && !agent.empty())
		queue_switch(agent, "AGENT_SITE_DATA_SOURCE", item.toUtf8().left(INDIGO_NAME_SIZE - 1).toStdString(), true);
}

// Both texts must read as coordinates; else a message names the first bad one.
static bool read_pair(ImagerWindow *window, const char *action, coordinate_kind kinds[2], QLineEdit *inputs[2], double values[2]) {
	for (int i = 0; i < 2; i++) {
		std::string text = inputs[i]->text().toStdString();
		if (read_coordinate(kinds[i], text, &values[i]))
			continue;
		char line[512];
		snprintf(line, sizeof(line), "%s refused: '%.100s' is no valid %s", action, inputs[i]->text().trimmed().toUtf8().constData(), coordinate_name(kinds[i]));
		window->window_log(line, INDIGO_ALERT_STATE);
		return false;
	}
	return true;
}

void ImagerWindow::mount_goto_or_sync(bool sync) {
	coordinate_kind kinds[2] = { COORDINATE_RA, COORDINATE_DEC };
	QLineEdit *inputs[2] = { m_mount_ra_input, m_mount_dec_input };
	double target[2];
	if (!read_pair(this, sync ? "Sync" : "Goto", kinds, inputs, target))
		return;
	std::string agent = mount_agent(this);
	if (agent.empty())
		return;
	write_values coordinates, start;
	coordinates.numbers = { target[0], target[1] };
	start.item = sync ? "SYNC" : "SLEW";
	indigo_debug("[SELECTED] %s '%s'\n", "mount_goto_or_sync", agent.c_str());
	change_agent_mount_equatorial_coordinates(agent.c_str(), coordinates);
	change_agent_mount_start_process(agent.c_str(), start);
}

void ImagerWindow::on_mount_goto() {
	mount_goto_or_sync(false);
}

void ImagerWindow::on_mount_sync() {
	mount_goto_or_sync(true);
}

void ImagerWindow::on_mount_abort() {
	std::string agent = mount_agent(this);
	if (!agent.empty())
		change_mount_agent_abort_process(agent.c_str(), write_values());
}

void ImagerWindow::on_mount_track() {
	bool on = m_mount_track_cbox->isChecked();
	mount_agent_set_switch_async("MOUNT_TRACKING", on ? "ON" : "OFF", true);
}

void ImagerWindow::on_mount_park() {
	bool parked = m_mount_park_cbox->isChecked();
	mount_agent_set_switch_async("MOUNT_PARK", parked ? "PARKED" : "UNPARKED", true);
}

void ImagerWindow::on_mount_home() {
	mount_agent_set_switch_async("MOUNT_HOME", "HOME", m_mount_home_cbox->isChecked());
}

void ImagerWindow::on_mount_move_north() {
	mount_agent_set_switch_async("MOUNT_MOTION_DEC", "NORTH", true);
}

void ImagerWindow::on_mount_stop_north() {
	mount_agent_set_switch_async("MOUNT_MOTION_DEC", "NORTH", false);
}

void ImagerWindow::on_mount_move_south() {
	mount_agent_set_switch_async("MOUNT_MOTION_DEC", "SOUTH", true);
}

void ImagerWindow::on_mount_stop_south() {
	mount_agent_set_switch_async("MOUNT_MOTION_DEC", "SOUTH", false);
}

void ImagerWindow::on_mount_move_east() {
	mount_agent_set_switch_async("MOUNT_MOTION_RA", "EAST", true);
}

void ImagerWindow::on_mount_stop_east() {
	mount_agent_set_switch_async("MOUNT_MOTION_RA", "EAST", false);
}

void ImagerWindow::on_mount_move_west() {
	mount_agent_set_switch_async("MOUNT_MOTION_RA", "WEST", true);
}

void ImagerWindow::on_mount_stop_west() {
	mount_agent_set_switch_async("MOUNT_MOTION_RA", "WEST", false);
}

// A click always selects the rate, whatever the box's check state.
void ImagerWindow::on_mount_set_guide_rate(bool) {
	mount_agent_set_switch_async("MOUNT_SLEW_RATE", "GUIDE", true);
}

void ImagerWindow::on_mount_set_center_rate(bool) {
	mount_agent_set_switch_async("MOUNT_SLEW_RATE", "CENTERING", true);
}

void ImagerWindow::on_mount_set_find_rate(bool) {
	mount_agent_set_switch_async("MOUNT_SLEW_RATE", "FIND", true);
}

void ImagerWindow::on_mount_set_max_rate(bool) {
	mount_agent_set_switch_async("MOUNT_SLEW_RATE", "MAX", true);
}

void ImagerWindow::on_mount_sync_time(int state) {
	mount_agent_set_switch_async("AGENT_SET_HOST_TIME", "MOUNT", state != 0);
}

// Longitude first, as the property's items go.
void ImagerWindow::on_mount_set_coordinates_to_agent() {
	coordinate_kind kinds[2] = { COORDINATE_LONGITUDE, COORDINATE_LATITUDE };
	QLineEdit *inputs[2] = { m_site_longitude_input, m_site_latitude_input };
	double site[2];
	if (!read_pair(this, "Site", kinds, inputs, site))
		return;
	std::string agent = mount_agent(this);
	if (agent.empty())
		return;
	write_values values;
	values.numbers = { site[0], site[1] };
	change_geographic_coordinates(agent.c_str(), values);
}
