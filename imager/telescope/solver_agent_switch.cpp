// Solver agent switch: the menu's two actions, the servers' DRIVERS lists and
// the watchdog, all on the GUI thread, around the screen-free switch. Only
// the driver requests leave the thread, through each server's write queue.
#include "imager_window.h"

#include <string.h>

#include <QAction>
#include <QComboBox>
#include <QTimer>

#include "device_write_queue.h"
#include "imager_config.h"
#include "property_cache.h"
#include "solver_switch.h"

// True only for a cached property in the busy state; a property missing from the cache counts as
// not busy.
static bool busy(const char *device, const char *name) {
	indigo_property *p = property_cache::get(device, name);
	return p && p->state == INDIGO_BUSY_STATE;
}

// Built on first use and kept, so every later call returns the same switch, whose type starts from
// the settings record.
solver_driver_switch &ImagerWindow::solver_switch() {
	if (m_solver_switch)
		return *m_solver_switch;
	solver_switch_host host;
	host.drivers = [](const std::string &server) -> const indigo_property * { return property_cache::get(server.c_str(), "DRIVERS"); };
	host.change_driver = [this](const std::string &server, const char *driver, bool load) { change_server_driver(server.c_str(), driver, load); };
	host.log = [this](const std::string &text, int state) { window_log(text.c_str(), state); };
	host.restart_timer = [this]() {
		if (m_solver_switch_timer)
			m_solver_switch_timer->start();
	};
	host.stop_timer = [this]() {
		if (m_solver_switch_timer)
			m_solver_switch_timer->stop();
	};
	// Any stored value other than 1 reads as type 0.
	host.stored_type = []() { return conf.solver_agent == 1 ? 1 : 0; };
	// Narrowed to int8_t to fit the settings field, then written out at once.
	host.store_type = [](int type) {
		conf.solver_agent = (int8_t)type;
		write_conf();
	};
	// m_solver_kind is set even before the menu actions exist; the check mark is only touched once
	// both actions have been made.
	host.check_action = [this](int type) {
		m_solver_kind = type;
		if (m_solver_astrometry_act && m_solver_platesolver_act)
			check_solver_agent_action();
	};
	// Walks every agent in the combo box by its item data and returns the first whose
	// start-process or WCS property is busy. Without a combo box, the result is the empty string.
	host.busy_agent = [this]() {
		QComboBox *agents = m_solver.agent;
		for (int i = 0; agents && i < agents->count(); i++) {
			QByteArray device = agents->itemData(i).toString().toUtf8();
			if (busy(device.constData(), "AGENT_START_PROCESS") || busy(device.constData(), "AGENT_PLATESOLVER_WCS"))
				return std::string(device.constData());
		}
		return std::string();
	};
	// The host lambdas capture this, so they call back into the window for as long as the switch
	// is alive.
	m_solver_switch = std::make_shared<solver_driver_switch>(host);
	m_solver_switch->set_type(conf.solver_agent == 1 ? 1 : 0);
	return *m_solver_switch;
}

void ImagerWindow::on_solver_agent_astrometry() {
	switch_solver_agent(0);
}

void ImagerWindow::on_solver_agent_platesolver() {
	switch_solver_agent(1);
}

void ImagerWindow::switch_solver_agent(int type) {
	solver_switch().switch_solver_agent(type);
}

bool ImagerWindow::switch_server_solver_driver(const char *server) {
	// A null server name gives false without reaching the switch.
	return server && solver_switch().switch_server_solver_driver(server);
}

void ImagerWindow::continue_solver_driver_switch(indigo_property *property) {
	solver_switch().continue_solver_driver_switch(property);
}

void ImagerWindow::forget_server(const char *server) {
	if (server)
		solver_switch().forget_server(server);
}

void ImagerWindow::on_solver_switch_timeout() {
	solver_switch().on_timeout();
}

void ImagerWindow::finish_solver_driver_switch() {
	solver_switch().finish_solver_driver_switch();
}

// A listed driver is switched in DRIVERS; one the server does not list is
// loaded through LOAD. Requests to one server keep their order.
void ImagerWindow::change_server_driver(const char *server, const char *driver, bool load) const {
	// Whether the server lists the driver is read now, on the GUI thread. It is captured by value
	// with both names, because the queued request may run later.
	bool listed = property_cache::get_item(server, "DRIVERS", driver) != nullptr;
	std::string name = server, what = driver;
	queue_device_write(name, [name, what, load, listed]() {
		// Unloading, or loading a listed driver, flips its DRIVERS item. Only loading an unlisted
		// driver goes through the LOAD text property: for example, load true with listed false
		// sets DRIVER to the driver name.
		if (!load || listed) {
			indigo_change_switch_property_1(nullptr, name.c_str(), "DRIVERS", what.c_str(), load);
			return;
		}
		const char *item = "DRIVER";
		const char *value = what.c_str();
		indigo_change_text_property(nullptr, name.c_str(), "LOAD", 1, &item, &value);
	});
}
