// Shared fixture of the sequencer library tests.
#include "test_fixture.h"

#include <algorithm>

#include "scripts_resources.h"

using namespace seqhost;

const std::string &library_text() {
	// The static local is built on the first call only, so every later call returns a reference to
	// the same text for the rest of the run.
	static const std::string text = zel_sequencer_script().toStdString();
	return text;
}

void SequencerTest::SetUp() {
	// The agents are added before the library is loaded, so their devices exist when it installs.
	// The returned options object is kept so tests can insert alerts into it.
	agents = add_standard_agents(h);
	// An empty resource fails here with a clear message, rather than later as a load error.
	ASSERT_FALSE(library_text().empty());
	std::string error;
	ASSERT_TRUE(h.load_library(library_text(), &error)) << error;
}

void SequencerTest::TearDown() {
	// Every error the host recorded during the test becomes a failure, so script errors cannot
	// pass unnoticed.
	for (auto &e : h.errors())
		ADD_FAILURE() << "host error: " << e;
}

void SequencerTest::run(const std::string &body, const std::string &name) {
	std::string error;
	// The name is pasted between the quotes of a script string literal as it stands.
	std::string text = "var s = new Sequence(\"" + name + "\");\n" + body + "\ns.start();\n";
	ASSERT_TRUE(h.run_script(text, &error)) << error;
}

std::string SequencerTest::record(const std::string &body) {
	std::string error;
	std::string text = "var s = new Sequence(\"test\");\n" + body + "\n";
	// EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions that
	// return void, and this one returns text.
	EXPECT_TRUE(h.run_script(text, &error)) << error;
	return h.eval("s.sequence");
}

void SequencerTest::run_to_end(const std::string &body, double max_seconds) {
	run(body);
	EXPECT_TRUE(h.run_to_end(max_seconds)) << "sequence still running at step " << state_item("STEP");
}

std::string SequencerTest::step_state(int step) const {
	const property *p = h.published("SEQUENCE_STEP_STATE");
	// If SEQUENCE_STEP_STATE has not been published, the result is the empty string.
	return p ? p->text(std::to_string(step)) : std::string();
}

std::string SequencerTest::sequence_state() const {
	const property *p = h.published("SEQUENCE_STATE");
	return p ? p->state : std::string();
}

double SequencerTest::state_item(const char *item) const {
	const property *p = h.published("SEQUENCE_STATE");
	// -999 marks a missing SEQUENCE_STATE and cannot be confused with -1, the idle step.
	return p ? p->number(item) : -999;
}

bool SequencerTest::has_message(const std::string &text) const {
	return count_messages(text) > 0;
}

int SequencerTest::count_messages(const std::string &text) const {
	auto m = h.messages();
	// Only messages equal to the whole text are counted; a message that merely contains it does
	// not count.
	return static_cast<int>(std::count(m.begin(), m.end(), text));
}

std::string describe(const change &c) {
	std::string text;
	for (auto &i : c.items) {
		// A comma goes only between items. For example, {SLEW true, X 0.5} gives "SLEW=on,X=0.5".
		if (!text.empty())
			text += ",";
		text += i.first + "=";
		switch (i.second.kind) {
		case value_kind::boolean: text += i.second.boolean ? "on" : "off"; break;
		case value_kind::number: {
			char number[32];
			snprintf(number, sizeof number, "%g", i.second.number);
			text += number;
			break;
		}
		case value_kind::text: text += i.second.text; break;
		// A value of any other kind prints as "null".
		default: text += "null"; break;
		}
	}
	return text;
}

std::vector<std::string> SequencerTest::sent(const std::string &device, const std::string &property) const {
	std::vector<std::string> result;
	for (auto &c : h.changes_of(device, property))
		result.push_back(describe(c));
	return result;
}
