// Shared fixture of the sequencer library tests: a host with the standard
// simulated agents and the library loaded from its Qt resource.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencer_agents.h"
#include "sequencer_host.h"

// The library text, read once from ":/scripts/Sequencer.js".
const std::string &library_text();

class SequencerTest : public ::testing::Test {
protected:
	seqhost::host h;
	std::shared_ptr<seqhost::agent_options> agents;

	void SetUp() override;
	void TearDown() override;

	// Runs a sequence text: declaration, the body (calls on `s`), then start.
	void run(const std::string &body, const std::string &name = "test");
	// Records the body without starting it; returns the entries as JSON.
	std::string record(const std::string &body);
	// Runs the body to its end on the virtual clock; fails the test when it does not end.
	void run_to_end(const std::string &body, double max_seconds = 3600);

	std::string step_state(int step) const;	// light value of a step, "" when undefined
	std::string sequence_state() const;	// SEQUENCE_STATE's state
	double state_item(const char *item) const;	// an item of SEQUENCE_STATE
	bool has_message(const std::string &text) const;
	int count_messages(const std::string &text) const;
	// Changes sent to device.property, each as "ITEM=value,ITEM=value".
	std::vector<std::string> sent(const std::string &device, const std::string &property) const;
};

std::string describe(const seqhost::change &c);
