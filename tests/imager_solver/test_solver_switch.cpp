// The solver agent switch without a screen: a fake window keeps the servers'
// DRIVERS lists, records the driver requests and messages, and plays the
// servers' answers and the watchdog.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../imager_client/records.h"
#include "solver_switch.h"

static const char *const ASTROMETRY = "indigo_agent_astrometry";
static const char *const PLATESOLVER = "indigo_agent_platesolver";

struct fake_window {
	std::map<std::string, record_ptr> drivers;   // server -> DRIVERS
	std::vector<std::string> requests;           // "server driver on|off"
	std::vector<std::string> log;
	int stored = 0, checked = -1;
	bool timer = false;
	std::string busy;
	solver_driver_switch machine;

	fake_window() : machine(host()) {}
	solver_switch_host host() {
		solver_switch_host h;
		h.drivers = [this](const std::string &s) -> const indigo_property * { return drivers.count(s) ? drivers[s].get() : nullptr; };
		h.change_driver = [this](const std::string &s, const char *d, bool load) { requests.push_back(s + " " + d + (load ? " on" : " off")); };
		h.log = [this](const std::string &text, int) { log.push_back(text); };
		h.restart_timer = [this]() { timer = true; };
		h.stop_timer = [this]() { timer = false; };
		h.stored_type = [this]() { return stored; };
		h.store_type = [this](int type) { stored = type; };
		h.check_action = [this](int type) { checked = type; };
		h.busy_agent = [this]() { return busy; };
		return h;
	}
	// The server defines (or changes) its DRIVERS with these drivers on.
	void server(const char *name, std::vector<record_item> items, bool define) {
		drivers[name] = make_record(name, "DRIVERS", INDIGO_SWITCH_VECTOR, items);
		if (define)
			machine.server_drivers_defined(drivers[name].get());
		else
			machine.continue_solver_driver_switch(drivers[name].get());
	}
};

TEST(SolverSwitch, WithoutServersTheChoiceIsStoredAtOnce) {
	fake_window w;
	w.machine.switch_solver_agent(1);
	EXPECT_EQ(w.stored, 1);
	EXPECT_EQ(w.checked, 1);
	EXPECT_EQ(w.log, std::vector<std::string>{ "Solver agent changed to Platesolver Agent" });
	w.log.clear();
	w.machine.switch_solver_agent(1);
	EXPECT_TRUE(w.log.empty()) << "the type already set";
	EXPECT_TRUE(w.requests.empty());
}

// Unload the other driver, then load the wanted one; a server already there
// counts as switched and is not touched.
TEST(SolverSwitch, UnloadsThenLoadsAndLeavesASwitchedServerAlone) {
	fake_window w;
	w.server("Server @ a", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } }, true);
	w.server("Server @ b", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, true } }, true);
	EXPECT_TRUE(w.requests.empty()) << "both run the type's driver";

	w.machine.switch_solver_agent(1);
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server @ a indigo_agent_astrometry off" });
	EXPECT_TRUE(w.timer);
	EXPECT_EQ(w.stored, 0) << "nothing stored while a server switches";
	w.server("Server @ a", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } }, false);
	EXPECT_EQ(w.requests.size(), 1u) << "waits while the other driver runs";
	w.server("Server @ a", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, false } }, false);
	EXPECT_EQ(w.requests.back(), "Server @ a indigo_agent_platesolver on");
	w.server("Server @ a", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, true } }, false);
	EXPECT_FALSE(w.machine.pending());
	EXPECT_FALSE(w.timer);
	EXPECT_EQ(w.stored, 1);
	EXPECT_EQ(w.log.back(), "Solver agent changed to Platesolver Agent");
}

// Servers that do not finish in time: one whose old driver had gone gets it
// loaded again, one still unloading is only reported; the success of another
// stores the type.
TEST(SolverSwitch, TimeoutLoadsTheOldDriverWhereItHadGone) {
	fake_window w;
	for (const char *name : { "Server @ ok", "Server @ silent", "Server @ unloaded" })
		w.server(name, { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } }, true);
	ASSERT_TRUE(w.requests.empty());

	w.machine.switch_solver_agent(1);
	w.server("Server @ ok", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, false } }, false);
	w.server("Server @ ok", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, true } }, false);
	w.server("Server @ unloaded", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, false } }, false);
	EXPECT_TRUE(w.machine.pending("Server @ silent"));
	EXPECT_TRUE(w.machine.pending("Server @ unloaded"));
	w.requests.clear();
	w.machine.on_timeout();
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server @ unloaded indigo_agent_astrometry on" });
	EXPECT_EQ(w.log, (std::vector<std::string>{ "Failed to switch to Platesolver Agent on 'Server @ silent'",
		"Failed to switch to Platesolver Agent on 'Server @ unloaded'", "Solver agent changed to Platesolver Agent" }));
	EXPECT_EQ(w.stored, 1);
	EXPECT_FALSE(w.machine.pending());
}

// A server that lists neither driver and does not load the chosen one in
// time is given no driver: the old type's driver was never on it.
TEST(SolverSwitch, TimeoutLoadsNoDriverOnAServerThatRanNeither) {
	fake_window w;
	w.server("Server @ bare", { { "indigo_agent_imager", nullptr, true } }, true);
	ASSERT_EQ(w.requests, std::vector<std::string>{ "Server @ bare indigo_agent_astrometry on" }) << "a new server is brought to the type";
	w.requests.clear();
	w.machine.on_timeout();
	EXPECT_TRUE(w.requests.empty()) << "the platesolver driver would be loaded on a server of the astrometry type";
	EXPECT_EQ(w.log, std::vector<std::string>{ "Failed to switch to Astrometry Agent on 'Server @ bare'" });
	EXPECT_EQ(w.machine.type(), 0);
}

TEST(SolverSwitch, NoServerSwitchedRevertsWithoutAMessage) {
	fake_window w;
	w.server("Server", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } }, true);
	w.machine.switch_solver_agent(1);
	w.log.clear();
	w.machine.on_timeout();
	EXPECT_EQ(w.log, std::vector<std::string>{ "Failed to switch to Platesolver Agent on 'Server'" });
	EXPECT_EQ(w.machine.type(), 0);
	EXPECT_EQ(w.checked, 0);
	EXPECT_EQ(w.stored, 0);
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server indigo_agent_astrometry off" }) << "still unloading: nothing asked back";
}

TEST(SolverSwitch, RefusedWhilePendingOrBusy) {
	fake_window w;
	w.server("Server", { { ASTROMETRY, nullptr, true } }, true);
	w.busy = "Astrometry Agent";
	w.machine.switch_solver_agent(1);
	EXPECT_EQ(w.log.back(), "Can not switch the solver agent, 'Astrometry Agent' is busy");
	EXPECT_EQ(w.checked, 0);
	EXPECT_TRUE(w.requests.empty());
	w.busy.clear();
	w.machine.switch_solver_agent(1);
	w.machine.switch_solver_agent(0);
	EXPECT_EQ(w.log.back(), "Solver agent switch is already in progress");
	EXPECT_EQ(w.checked, 1) << "the menu shows the type being applied";
	EXPECT_EQ(w.requests.size(), 1u);
}

TEST(SolverSwitch, AServerThatGoesAwayNoLongerHoldsTheSwitch) {
	fake_window w;
	w.server("Server @ a", { { ASTROMETRY, nullptr, true } }, true);
	w.server("Server @ b", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, true } }, true);
	w.machine.switch_solver_agent(1);
	w.machine.forget_server("Server @ a");
	EXPECT_FALSE(w.machine.pending());
	EXPECT_EQ(w.stored, 1) << "b already ran the chosen driver";
	EXPECT_EQ(w.machine.known_servers().size(), 1u);
}

// Every definition of a server's DRIVERS brings it to the type, also once it
// is known and in the middle of a switch; a server redefined after its old
// driver went still gets that driver back when it times out, and is then
// left alone.
TEST(SolverSwitch, EveryDefinitionBringsTheServerToTheType) {
	fake_window w;
	w.server("Server @ a", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } }, true);
	w.server("Server @ b", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } }, true);
	w.machine.switch_solver_agent(1);
	w.server("Server @ b", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, false } }, false);
	w.server("Server @ b", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, true } }, true);
	EXPECT_FALSE(w.machine.pending("Server @ b"));
	w.requests.clear();
	// a lists its drivers anew once the old one is gone: one load request.
	w.server("Server @ a", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, false } }, true);
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server @ a indigo_agent_platesolver on" });
	w.requests.clear();
	w.machine.on_timeout();
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server @ a indigo_agent_astrometry on" });
	EXPECT_EQ(w.stored, 1);
	EXPECT_FALSE(w.timer);

	// a defines its list again with its old driver back: its switch failed,
	// so it is not asked again.
	w.requests.clear();
	w.server("Server @ a", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } }, true);
	EXPECT_TRUE(w.requests.empty());
	EXPECT_FALSE(w.machine.pending("Server @ a"));
	EXPECT_FALSE(w.timer);
	// A server already on the type is left alone, however often it defines.
	w.requests.clear();
	w.server("Server @ b", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, true } }, true);
	EXPECT_TRUE(w.requests.empty());
}

// A server that could not be brought to the type (here the stored one, at
// connection) gets its driver back once and is then not asked again by its
// definitions, which would unload that driver at every watchdog period; the
// user's next choice of a type, or a new connection, asks it again.
TEST(SolverSwitch, AFailedServerWaitsForTheUsersNextChoice) {
	fake_window w;
	w.stored = 1;
	w.machine.set_type(1);
	const std::vector<record_item> astrometry = { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } };
	w.server("Server", astrometry, true);
	w.server("Server", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, false } }, false);
	w.machine.on_timeout();
	ASSERT_EQ(w.requests, (std::vector<std::string>{ "Server indigo_agent_astrometry off", "Server indigo_agent_platesolver on", "Server indigo_agent_astrometry on" }));
	EXPECT_TRUE(w.machine.failed("Server"));
	EXPECT_EQ(w.machine.type(), 1) << "the stored type stays";
	w.requests.clear();
	for (int again = 0; again < 3; again++)
		w.server("Server", astrometry, true);
	EXPECT_TRUE(w.requests.empty());
	EXPECT_FALSE(w.machine.pending());
	EXPECT_FALSE(w.timer);

	// The user's choices: the type the server runs, then the other again.
	w.machine.switch_solver_agent(0);
	EXPECT_TRUE(w.requests.empty());
	EXPECT_EQ(w.stored, 0);
	w.machine.switch_solver_agent(1);
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server indigo_agent_astrometry off" });
	EXPECT_FALSE(w.machine.failed("Server"));

	// Failed again, the type back at Astrometry; the server goes and comes
	// back without its driver: asked once more.
	const std::vector<record_item> neither = { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, false } };
	w.server("Server", neither, false);
	w.machine.on_timeout();
	EXPECT_TRUE(w.machine.failed("Server"));
	EXPECT_EQ(w.machine.type(), 0);
	w.machine.forget_server("Server");
	w.requests.clear();
	w.server("Server", neither, true);
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server indigo_agent_astrometry on" });
}

// A switch that times out while the server still unloads reverts the
// choice: the server, once it lists neither driver, is brought back to the
// type kept, once; if that fails too, its later definitions ask nothing.
TEST(SolverSwitch, ARevertedSwitchBringsTheServerBackToTheTypeKeptOnce) {
	fake_window w;
	const std::vector<record_item> neither = { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, false } };
	w.server("Server", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } }, true);
	w.machine.switch_solver_agent(1);
	w.machine.on_timeout();
	ASSERT_EQ(w.machine.type(), 0) << "no server switched: reverted";
	EXPECT_EQ(w.machine.failed_type("Server"), 1);
	w.requests.clear();
	// The unload ends after the watchdog: the server lists neither driver.
	w.server("Server", neither, true);
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server indigo_agent_astrometry on" });
	EXPECT_TRUE(w.machine.pending("Server"));
	w.server("Server", { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } }, false);
	EXPECT_FALSE(w.machine.pending());
	EXPECT_EQ(w.stored, 0);
	EXPECT_EQ(w.checked, 0);

	// Once more, and this time the server does not load the type kept.
	w.machine.switch_solver_agent(1);
	w.machine.on_timeout();
	w.requests.clear();
	w.server("Server", neither, true);
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server indigo_agent_astrometry on" });
	w.machine.on_timeout();
	EXPECT_EQ(w.machine.failed_type("Server"), 0);
	w.requests.clear();
	for (int again = 0; again < 3; again++)
		w.server("Server", neither, true);
	EXPECT_TRUE(w.requests.empty()) << "a server that cannot load the type is not asked without end";
	EXPECT_FALSE(w.timer);
}

// Choosing the type already set is the user's new choice while a server is
// marked failed: the marked server is asked again; without a mark it does
// nothing.
TEST(SolverSwitch, ChoosingTheTypeAgainAsksTheFailedServers) {
	fake_window w;
	w.stored = 1;
	w.machine.set_type(1);
	const std::vector<record_item> astrometry = { { ASTROMETRY, nullptr, true }, { PLATESOLVER, nullptr, false } };
	w.server("Server @ a", astrometry, true);
	w.server("Server @ b", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, true } }, true);
	w.machine.on_timeout();
	ASSERT_TRUE(w.machine.failed("Server @ a"));
	w.requests.clear();
	w.server("Server @ a", astrometry, true);
	ASSERT_TRUE(w.requests.empty());
	w.log.clear();
	w.machine.switch_solver_agent(1);
	EXPECT_EQ(w.requests, std::vector<std::string>{ "Server @ a indigo_agent_astrometry off" }) << "b already runs it";
	EXPECT_FALSE(w.machine.failed("Server @ a"));
	w.server("Server @ a", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, false } }, false);
	w.server("Server @ a", { { ASTROMETRY, nullptr, false }, { PLATESOLVER, nullptr, true } }, false);
	EXPECT_FALSE(w.machine.pending());
	EXPECT_TRUE(w.log.empty()) << "the type was already stored";
	EXPECT_EQ(w.stored, 1);
	w.requests.clear();
	w.machine.switch_solver_agent(1);
	EXPECT_TRUE(w.requests.empty());
	EXPECT_TRUE(w.log.empty());
}
