#include "solver_switch.h"

#include <string.h>

const char *solver_driver_of(int type) {
	return type == 1 ? "indigo_agent_platesolver" : "indigo_agent_astrometry";
}

const char *solver_other_driver_of(int type) {
	return solver_driver_of(type == 1 ? 0 : 1);
}

const char *solver_type_name(int type) {
	return type == 1 ? "Platesolver Agent" : "Astrometry Agent";
}

// On in the list; an unlisted driver is off.
static bool driver_on(const indigo_property *drivers, const char *driver) {
	if (!drivers)
		return false;
	for (int i = 0; i < drivers->count; i++)
		if (strcmp(drivers->items[i].name, driver) == 0)
			return drivers->items[i].sw.value;
	return false;
}

void solver_driver_switch::switch_solver_agent(int type) {
	if (!m_pending.empty()) {
		m_host.log("Solver agent switch is already in progress", INDIGO_ALERT_STATE);
		m_host.check_action(m_type);
		return;
	}
	// The type already set asks again only the servers where it failed.
	if (type == m_type && m_failed.empty())
		return;
	std::string busy = m_host.busy_agent();
	if (!busy.empty()) {
		m_host.log("Can not switch the solver agent, '" + busy + "' is busy", INDIGO_ALERT_STATE);
		m_host.check_action(m_type);
		return;
	}
	m_succeeded = false;
	m_type = type;
	m_failed.clear();
	for (const std::string &server : m_known)
		if (switch_server_solver_driver(server))
			m_succeeded = true;
	if (m_pending.empty())
		finish_solver_driver_switch();
}

void solver_driver_switch::server_drivers_defined(const indigo_property *drivers) {
	if (!drivers)
		return;
	std::string server = drivers->device;
	m_known.insert(server);
	auto failed = m_failed.find(server);
	if (failed != m_failed.end() && failed->second == m_type)
		return;
	switch_server_solver_driver(server);
	continue_solver_driver_switch(drivers);
}

bool solver_driver_switch::switch_server_solver_driver(const std::string &server) {
	const indigo_property *drivers = m_host.drivers(server);
	const char *wanted = solver_driver_of(m_type), *other = solver_other_driver_of(m_type);
	if (driver_on(drivers, wanted))
		return true;
	bool other_on = driver_on(drivers, other);
	server_switch &s = m_pending[server];
	s.loading = !other_on;
	s.had_other = s.had_other || other_on;   // a server met again mid-switch still ran it
	if (other_on)
		m_host.change_driver(server, other, false);
	else
		m_host.change_driver(server, wanted, true);
	m_host.restart_timer();
	return false;
}

void solver_driver_switch::continue_solver_driver_switch(const indigo_property *drivers) {
	if (!drivers)
		return;
	auto it = m_pending.find(drivers->device);
	if (it == m_pending.end())
		return;
	const std::string server = it->first;
	if (it->second.loading) {
		if (!driver_on(drivers, solver_driver_of(m_type)))
			return;
		m_pending.erase(it);
		m_succeeded = true;
		if (m_pending.empty())
			finish_solver_driver_switch();
		return;
	}
	if (driver_on(drivers, solver_other_driver_of(m_type)))
		return;
	it->second.loading = true;
	m_host.change_driver(server, solver_driver_of(m_type), true);
	m_host.restart_timer();
}

void solver_driver_switch::forget_server(const std::string &server) {
	m_known.erase(server);
	m_failed.erase(server);
	if (m_pending.erase(server) && m_pending.empty())
		finish_solver_driver_switch();
}

// A server that never ran the old driver gets none: the driver of the type
// not chosen would be loaded where it never was. A failed server is not
// switched to the type that failed by its next DRIVERS definitions (the
// window's own request for all properties brings one), which would unload
// the driver it runs again at every watchdog period; when the choice
// reverts, a definition still brings it to the type kept.
void solver_driver_switch::on_timeout() {
	for (const auto &entry : m_pending) {
		m_host.log(std::string("Failed to switch to ") + solver_type_name(m_type) + " on '" + entry.first + "'", INDIGO_ALERT_STATE);
		if (entry.second.loading && entry.second.had_other)
			m_host.change_driver(entry.first, solver_other_driver_of(m_type), true);
		m_failed[entry.first] = m_type;
	}
	m_pending.clear();
	finish_solver_driver_switch();
}

void solver_driver_switch::finish_solver_driver_switch() {
	m_host.stop_timer();
	int stored = m_host.stored_type();
	if (m_succeeded || m_known.empty()) {
		if (m_type != stored) {
			m_host.store_type(m_type);
			m_host.log(std::string("Solver agent changed to ") + solver_type_name(m_type), INDIGO_OK_STATE);
		}
	} else {
		m_type = stored;
	}
	m_host.check_action(m_type);
}
