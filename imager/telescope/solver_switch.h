// The solver agent switch without a screen: which plate-solver driver every
// known server must run, the requests that bring it there and what a server
// that does not follow gets back. The window feeds it the servers' DRIVERS
// lists and the watchdog's timeout, and carries out its requests.
#ifndef ZEL_SOLVER_SWITCH_H
#define ZEL_SOLVER_SWITCH_H

#include <functional>
#include <map>
#include <set>
#include <string>

#include "indigo_client.h"

// "indigo_agent_platesolver" for type 1, else "indigo_agent_astrometry".
const char *solver_driver_of(int type);
// The driver of the other type.
const char *solver_other_driver_of(int type);
// "Platesolver Agent" for type 1, else "Astrometry Agent".
const char *solver_type_name(int type);

// The window's side: the requests a switch makes and what it reads.
struct solver_switch_host {
	// Cached DRIVERS of a server device, null when there is none.
	std::function<const indigo_property *(const std::string &server)> drivers;
	// Sends a driver request (the window's change_server_driver).
	std::function<void(const std::string &server, const char *driver, bool load)> change_driver;
	std::function<void(const std::string &text, int state)> log;
	std::function<void()> restart_timer;
	std::function<void()> stop_timer;
	// The settings record's solver-agent byte, and its store (with the write).
	std::function<int()> stored_type;
	std::function<void(int type)> store_type;
	// Checks the menu action of a type.
	std::function<void(int type)> check_action;
	// Device name of a listed solver agent that is busy, empty when none.
	std::function<std::string()> busy_agent;
};

class solver_driver_switch {
public:
	explicit solver_driver_switch(const solver_switch_host &host) : m_host(host) {}

	// The type the window starts with (from the settings record).
	void set_type(int type) { m_type = type; }
	int type() const { return m_type; }
	bool pending() const { return !m_pending.empty(); }
	bool pending(const std::string &server) const { return m_pending.count(server) != 0; }
	const std::set<std::string> &known_servers() const { return m_known; }

	// The user's choice from the menu; the type already set only asks again
	// the servers where it failed.
	void switch_solver_agent(int type);
	// A server whose DRIVERS was defined: known from now on, and brought to
	// the type (again, at each definition), unless its switch to this type
	// failed: that server is asked again only at the user's next choice,
	// or once it has gone and comes back.
	void server_drivers_defined(const indigo_property *drivers);
	// Whether a switch timed out on the server, and to which type.
	bool failed(const std::string &server) const { return m_failed.count(server) != 0; }
	int failed_type(const std::string &server) const { return m_failed.count(server) ? m_failed.at(server) : -1; }
	// True when the server already runs the wanted driver; else a request is
	// sent and the server is pending.
	bool switch_server_solver_driver(const std::string &server);
	// Follows a server's DRIVERS definition or change.
	void continue_solver_driver_switch(const indigo_property *drivers);
	void forget_server(const std::string &server);
	// The watchdog fired: pending servers are reported, those whose old
	// driver had already been unloaded get it loaded again, and none of them
	// is asked for that type again until the user chooses a type.
	void on_timeout();
	void finish_solver_driver_switch();

private:
	struct server_switch {
		bool loading = false;    // the other driver is off; the wanted one is being loaded
		bool had_other = false;  // the server ran the other driver when its switch began
	};
	solver_switch_host m_host;
	int m_type = 0;
	bool m_succeeded = false;
	std::set<std::string> m_known;
	std::map<std::string, int> m_failed;   // known servers whose switch timed out, and its type
	std::map<std::string, server_switch> m_pending;
};

#endif
