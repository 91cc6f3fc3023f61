// The sequence tab without a screen: times rounded before they are split,
// what the sequence-state updater does for each state of SEQUENCE_STATE, and
// the upload's wait for the agent's lists.
#include <gtest/gtest.h>

#include "../imager_client/records.h"
#include "indigo_client.h"
#include "property_cache.h"
#include "sequence_run.h"

TEST(SequenceTimes, RoundedToWholeSecondsBeforeTheyAreSplit) {
	struct { double seconds; const char *text; } cases[] = {
		{ 3660, "01:01:00" }, { 5400, "01:30:00" }, { 59.6, "00:01:00" }, { 3599.5, "01:00:00" },
		{ 0, "00:00:00" }, { -5, "00:00:00" }, { 36000 * 3 + 61, "30:01:01" },
	};
	for (auto &c : cases)
		EXPECT_EQ(sequence_time_text(c.seconds).toStdString(), c.text) << c.seconds;
	EXPECT_EQ(sequence_total_label(5400).toStdString(), "Total exposure: 01:30:00");
	EXPECT_EQ(sequence_total_label(600, 540.4).toStdString(), "Total exposure: 00:10:00    (00:09:00 remaining)");
}

TEST(SequenceStateView, EachStateDrivesTheTabAndTheEditor) {
	struct {
		const char *name;
		sequence_state_input in;
		int lock, scroll;
		bool idle_bars;
		int value;
		const char *format, *status, *total;
		int run_state;
	} cases[] = {
		{ "first step starting", { INDIGO_BUSY_STATE, 0, 0, 8, 0, 60, 0, true }, 1, 0, true, 0, "Sequence: %v% complete",
			"<img src=\":resource/led-orange.png\"> In progress", "Total exposure: 00:01:00    (00:01:00 remaining)", INDIGO_BUSY_STATE },
		{ "halfway, rounded", { INDIGO_BUSY_STATE, 3, 3, 8, 30, 60, 4, true }, 1, 4, false, 38, "Sequence: %v% complete",
			"<img src=\":resource/led-orange.png\"> In progress", "Total exposure: 00:01:00    (00:00:30 remaining)", INDIGO_BUSY_STATE },
		{ "no total", { INDIGO_BUSY_STATE, 1, 0, 0, 0, 0, 1, true }, 1, 1, false, 0, "Sequence: %v% complete",
			"<img src=\":resource/led-orange.png\"> In progress", "Total exposure: 00:00:00    (00:00:00 remaining)", INDIGO_BUSY_STATE },
		{ "another sequence runs", { INDIGO_BUSY_STATE, 1, 1, 4, 0, 0, 1, false }, 0, -1, false, 25, "Sequence: %v% complete",
			"<img src=\":resource/led-orange.png\"> In progress", "Total exposure: 00:00:00    (00:00:00 remaining)", INDIGO_BUSY_STATE },
		{ "finished", { INDIGO_OK_STATE, 7, 8, 8, 60, 60, 7, true }, -1, -1, false, 100, "Sequence: %v% complete",
			"<img src=\":resource/led-green.png\"> Complete", "Total exposure: 00:01:00", INDIGO_OK_STATE },
		{ "after a reset", { INDIGO_OK_STATE, -1, 0, 0, 0, 0, -1, true }, -1, -1, true, 0, "Sequence: Idle",
			"<img src=\":resource/led-grey.png\"> Idle", "Total exposure: 00:00:00", INDIGO_OK_STATE },
		{ "failed", { INDIGO_ALERT_STATE, 2, 1, 3, 10, 60, 2, true }, -1, -1, false, 33, "Sequence: Failed (%v% cpmplete)",
			"<img src=\":resource/led-red.png\"> Failed", "Total exposure: 00:01:00", INDIGO_OK_STATE },
	};
	for (auto &c : cases) {
		sequence_state_view v = sequence_state_view_of(c.in);
		EXPECT_EQ(v.lock, c.lock) << c.name;
		EXPECT_EQ(v.scroll_to, c.scroll) << c.name;
		EXPECT_EQ(v.idle_bars, c.idle_bars) << c.name;
		EXPECT_TRUE(v.set_sequence_bar) << c.name;
		EXPECT_EQ(v.sequence_value, c.value) << c.name;
		EXPECT_EQ(v.sequence_format.toStdString(), c.format) << c.name;
		EXPECT_EQ(v.status.toStdString(), c.status) << c.name;
		EXPECT_EQ(v.total_label.toStdString(), c.total) << c.name;
		EXPECT_TRUE(v.set_run_button) << c.name;
		EXPECT_EQ(v.run_state, c.run_state) << c.name;
		EXPECT_EQ(v.run_icon.toStdString(), c.run_state == INDIGO_BUSY_STATE ? ":resource/stop.png" : ":resource/record.png") << c.name;
	}
	// Idle, or busy with a step the editor does not have: nothing changes.
	for (sequence_state_input in : { sequence_state_input{ INDIGO_IDLE_STATE, 2, 1, 4, 0, 0, 2, true },
			sequence_state_input{ INDIGO_BUSY_STATE, 9, 1, 4, 0, 0, -1, true } }) {
		sequence_state_view v = sequence_state_view_of(in);
		EXPECT_EQ(v.lock, 0);
		EXPECT_FALSE(v.set_sequence_bar || v.set_run_button || v.idle_bars);
		EXPECT_TRUE(v.status.isEmpty() && v.total_label.isEmpty());
	}
}

namespace {

const char *const AGENT = "Scripting Agent";

// The agent's copy of a property, as the bridge stores it when it comes.
void agent_defines(const char *name, indigo_property_type type, std::vector<record_item> items) {
	property_cache::store_copy(make_record(AGENT, name, type, items, INDIGO_OK_STATE).get());
}

// A script property: labelled with the script's name, its text in SCRIPT.
void agent_defines_script(const char *name, const char *script_name, const char *text) {
	record_ptr p = make_record(AGENT, name, INDIGO_TEXT_VECTOR, { { "NAME", nullptr, false }, { "SCRIPT", nullptr, false } }, INDIGO_OK_STATE);
	snprintf(p->label, sizeof(p->label), "%s", script_name);
	snprintf(p->items[0].text.value, sizeof(p->items[0].text.value), "%s", script_name);
	snprintf(p->items[1].text.value, sizeof(p->items[1].text.value), "%s", text);
	property_cache::store_copy(p.get());
}

void agent_deletes(const char *name) {
	property_cache::forget(make_record(AGENT, name).get());
}

}

// The agent answers the new script as a server does: the script's own
// property, then each list deleted and defined again with it. The upload waits
// through the gap in the execute list, also when that list was still being
// defined anew as the upload began, and then starts the new script.
TEST(SequenceUpload, WaitsForTheExecuteListTheAgentDefinesAgain) {
	const char *script = "var sequence = new Sequence(\"s\");\nsequence.start();";
	const std::vector<record_item> before = { { "AGENT_SCRIPTING_SCRIPT_0", "Other", false } };
	const std::vector<record_item> after = { { "AGENT_SCRIPTING_SCRIPT_0", "Other", false }, { "AGENT_SCRIPTING_SCRIPT_1", "ZelSequence", false } };
	for (bool listed_at_start : { true, false }) {
		property_cache::clear();
		agent_defines("AGENT_SCRIPTING_ADD_SCRIPT", INDIGO_TEXT_VECTOR, { { "NAME", nullptr, false }, { "SCRIPT", nullptr, false } });
		agent_defines("AGENT_SCRIPTING_ON_LOAD_SCRIPT", INDIGO_SWITCH_VECTOR, before);
		if (listed_at_start)
			agent_defines("AGENT_SCRIPTING_EXECUTE_SCRIPT", INDIGO_SWITCH_VECTOR, before);
		int waits = 0;
		auto wait = [&](int) {
			if (++waits == 1) {
				agent_defines_script("AGENT_SCRIPTING_SCRIPT_1", "ZelSequence", script);
				agent_deletes("AGENT_SCRIPTING_ON_LOAD_SCRIPT");
				agent_defines("AGENT_SCRIPTING_ON_LOAD_SCRIPT", INDIGO_SWITCH_VECTOR, after);
				agent_deletes("AGENT_SCRIPTING_EXECUTE_SCRIPT");
			} else if (waits == 3) {
				agent_defines("AGENT_SCRIPTING_EXECUTE_SCRIPT", INDIGO_SWITCH_VECTOR, after);
			}
			return waits < 10;
		};
		std::string error, item;
		ASSERT_TRUE(sequence_upload(AGENT, "", script, wait, &error)) << error;
		EXPECT_EQ(waits, 3) << listed_at_start;
		EXPECT_TRUE(sequence_execute(AGENT, &item)) << listed_at_start;
		EXPECT_EQ(item, "AGENT_SCRIPTING_SCRIPT_1") << listed_at_start;
	}
	property_cache::clear();
}
