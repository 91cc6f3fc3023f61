// Simulated agents for the sequencer test host: the properties of an imager,
// mount, guider and plate-solver agent, a configuration agent and the server
// device, and scripted responders that answer change requests on the virtual
// clock (processes run Busy for a set time, then Ok; aborts stop them).
#pragma once

#include <memory>
#include <set>
#include <string>

#include "sequencer_host.h"

namespace seqhost {

// Timings (virtual seconds) and injected failures, shared by all responders;
// tests may change them at any time.
struct agent_options {
	double settle = 0.05;	// ordinary property changes reach "Ok" after this
	double slew_time = 10;	// mount processes (slew, park, home, dome)
	double focus_time = 20;
	double calibration_time = 15;
	double solve_time = 8;
	double guide_frame = 2;	// guider statistics interval while guiding
	// "device|property" or "device|property|item": that change answers "Alert".
	std::set<std::string> alerts;
	// "device|property": that change gets no answer at all.
	std::set<std::string> silent;
};

// Item shorthand for building properties.
struct item_spec {
	const char *name;
	value v;
	const char *label = nullptr;
};

property make_property(const std::string &device, const std::string &name, property_type type,
	std::initializer_list<item_spec> items, const char *rule = "ONE_OF_MANY");

// Each defines the agent's properties on the host and installs its responder.
void add_imager_agent(host &h, const std::string &name, std::shared_ptr<agent_options> options);
void add_mount_agent(host &h, const std::string &name, std::shared_ptr<agent_options> options);
void add_guider_agent(host &h, const std::string &name, std::shared_ptr<agent_options> options);
void add_solver_agent(host &h, const std::string &name, std::shared_ptr<agent_options> options);
void add_configuration_agent(host &h, std::shared_ptr<agent_options> options);
void add_server(host &h, std::shared_ptr<agent_options> options);

// The default set: "Imager Agent", "Mount Agent", "Guider Agent",
// "Astrometry Agent", "Configuration Agent" and "Server".
std::shared_ptr<agent_options> add_standard_agents(host &h);

}
