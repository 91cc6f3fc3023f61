// Sequencer engine: running, step states, failure policies, skips and loops,
// pause, abort, reset, capture progress and a long run.
#include "test_fixture.h"

using namespace seqhost;

namespace {

// Switch item values for h.request item lists: PAUSE_WAIT set to ON pauses, and set to OFF
// resumes; ABORT and RESET are also sent ON.
const value ON = value::of(true);
const value OFF = value::of(false);

// Calls of a host function whose arguments contain text.
int count_calls(const host &h, const std::string &function, const std::string &text) {
	// Matches a substring of the JSON arguments recorded for each call, so the text must follow
	// that serialization exactly. For example, "\"LOOP_0\",{\"COUNT\":1}" counts only updates of
	// LOOP_0 whose items are exactly COUNT=1. COUNT 10 does not match, because "}" must follow the
	// 1.
	int n = 0;
	for (auto &c : h.calls_of(function))
		if (c.args.find(text) != std::string::npos)
			n++;
	return n;
}

}

// Three steps: a message, a batch of 2 frames of 5 s each (EXPOSURE_TOTAL 10), and a park.
TEST_F(SequencerTest, RunPublishesStepsAndTotals) {
	run("s.send_message(\"one\"); s.capture_batch(2, 5); s.park();", "Night");
	EXPECT_TRUE(has_message("Sequence started"));
	EXPECT_EQ(sequence_state(), "Busy");
	EXPECT_EQ(h.published("SEQUENCE_NAME")->text("NAME"), "Night");
	// The totals are read right after run(), while the sequence is Busy and step 0 still Idle, so
	// they must be published when the sequence starts.
	EXPECT_EQ(state_item("PROGRESS_TOTAL"), 5);
	EXPECT_EQ(state_item("EXPOSURE_TOTAL"), 10);
	const property *steps = h.published("SEQUENCE_STEP_STATE");
	ASSERT_EQ(steps->items.size(), 3u);
	EXPECT_EQ(steps->items[2].label, "2");
	EXPECT_EQ(step_state(0), "Idle");
	// run_until checks after each event, so this stops as soon as step 1 turns Busy, which must
	// happen within 5 virtual seconds; step 0 has to be Ok by then.
	EXPECT_TRUE(h.run_until([&]() { return step_state(1) == "Busy"; }, 5));
	EXPECT_EQ(step_state(0), "Ok");
	EXPECT_TRUE(h.run_to_end(100));
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_EQ(h.published("SEQUENCE_STATE")->message, "Sequence finished");
	EXPECT_EQ(step_state(1), "Ok");
	EXPECT_EQ(step_state(2), "Ok");
	EXPECT_EQ(state_item("PROGRESS"), 5);
	EXPECT_EQ(state_item("EXPOSURE"), 10);
	// STEP holds the index of the last step run, 2 for the park; it is -1 before any run and after
	// a reset.
	EXPECT_EQ(state_item("STEP"), 2);
	EXPECT_EQ(h.find("Mount Agent", "AGENT_START_PROCESS")->state, "Ok");
}

// Each policy reruns the same six steps on a fresh host. Selecting the non-existent filter
// "Violet" fails step 2. Abort leaves steps 3 to 5 Idle. Recover skips step 3 and resumes at the
// recovery point. Continue runs steps 3 and 5 but leaves the recovery point Idle.
TEST_F(SequencerTest, FailurePolicies) {
	// steps: 0 policy, 1 "one", 2 fails, 3 "two", 4 recovery point, 5 "three"
	const std::string rest = "s.send_message(\"one\"); s.select_filter(\"Violet\"); s.send_message(\"two\"); "
		"s.recovery_point(); s.send_message(\"three\");";
	// two and three say whether those messages appear; steps holds the expected state of each of
	// the six steps.
	struct {
		const char *policy;
		const char *state, *message;
		bool two, three;
		const char *steps[6];
	} cases[] = {
		{ "s.abort_on_failure();", "Alert", "Sequence failed", false, false, { "Ok", "Ok", "Alert", "Idle", "Idle", "Idle" } },
		{ "s.recover_on_failure();", "Ok", "Sequence finished", false, true, { "Ok", "Ok", "Alert", "Idle", "Ok", "Ok" } },
		{ "s.continue_on_failure();", "Ok", "Sequence finished", true, true, { "Ok", "Ok", "Alert", "Ok", "Idle", "Ok" } },
	};
	for (auto &c : cases) {
		// Each case starts from fresh(), so has_message and step_state see only this policy's run.
		fresh();
		run_to_end(std::string(c.policy) + rest);
		EXPECT_EQ(sequence_state(), c.state) << c.policy;
		EXPECT_EQ(h.published("SEQUENCE_STATE")->message, c.message) << c.policy;
		EXPECT_TRUE(has_message("Failed to set non-existent option 'Violet' for 'Imager Agent -> AGENT_WHEEL_FILTER'"));
		EXPECT_EQ(has_message("two"), c.two) << c.policy;
		EXPECT_EQ(has_message("three"), c.three) << c.policy;
		// Only the recover policy reports the recovery, naming the first recovery point as #1.
		EXPECT_EQ(has_message("Recovered from failure at recovery point #1"), std::string(c.policy) == "s.recover_on_failure();");
		for (int step = 0; step < 6; step++)
			EXPECT_EQ(step_state(step), c.steps[step]) << c.policy << " step " << step;
	}
}

// A step that fails after setting its wait (here the host refuses the change) must
// not leave that wait to the next device step, which would wait on the wrong property.
TEST_F(SequencerTest, FailedStepLeavesNoWaitBehind) {
	for (const char *policy : { "s.continue_on_failure();", "s.recover_on_failure();" }) {
		fresh();
		std::string error;
		// Replaces indigo_change_number_property inside the script context so that any change of
		// CCD_GAIN throws. host_change keeps the original function, so every other number property
		// still reaches the host.
		ASSERT_TRUE(h.run_script("var host_change = indigo_change_number_property;"
			"indigo_change_number_property = function (device, name, items) {"
			"  if (name === \"CCD_GAIN\") throw new Error(\"refused\");"
			"  host_change(device, name, items); };", &error)) << error;
		// Steps: 0 policy, 1 set_gain (fails), 2 recovery point, 3 set_offset, 4 "after". Both
		// policies must end with step 3 Ok and the sequence Ok.
		run_to_end(std::string(policy) + "s.set_gain(5); s.recovery_point(); s.set_offset(3); s.send_message(\"after\");", 60);
		EXPECT_TRUE(has_message("Step failed: Error: refused")) << policy;
		// sent lists each change to the property as "ITEM=value"; exactly one entry shows the
		// offset step sent its own change once.
		EXPECT_EQ(sent("Imager Agent", "CCD_OFFSET"), (std::vector<std::string>{ "OFFSET=3" })) << policy;
		EXPECT_TRUE(has_message("after")) << policy;
		EXPECT_EQ(step_state(1), "Alert") << policy;
		EXPECT_EQ(step_state(3), "Ok") << policy;
		EXPECT_EQ(sequence_state(), "Ok") << policy;
	}
}

TEST_F(SequencerTest, SkipWithoutRecoveryPointFailsTheSequence) {
	// There is a resume point but no recovery point, so the skip finds no target and the sequence
	// fails before "x" runs.
	run_to_end("s.recover_on_failure(); s.select_filter(\"Violet\"); s.send_message(\"x\"); s.resume_point();");
	EXPECT_EQ(sequence_state(), "Alert");
	EXPECT_EQ(h.published("SEQUENCE_STATE")->message, "Sequence failed, no recovery point found");
	EXPECT_FALSE(has_message("x"));
}

TEST_F(SequencerTest, SkipLeavingItsLoopClosesIt) {
	// steps: 0 policy, 1 repeat, 2 "in", 3 fails, 4 recovery point, 5 "after"
	run_to_end("s.recover_on_failure(); s.repeat(3, function () { s.send_message(\"in\"); s.select_filter(\"Violet\"); });"
		"s.recovery_point(); s.send_message(\"after\");");
	// The skip from step 3 lands at step 4, outside the repeat, so only one "in" is sent. LOOP_0
	// is deleted, loop_level returns to -1, and the repeat step 1 shows Alert.
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_EQ(count_messages("in"), 1);
	EXPECT_TRUE(has_message("after"));
	EXPECT_EQ(step_state(1), "Alert");
	EXPECT_EQ(step_state(3), "Alert");
	EXPECT_FALSE(h.published("LOOP_0"));
	EXPECT_EQ(h.eval("indigo_sequencer.loop_level"), "-1");
}

TEST_F(SequencerTest, SkipPassingAWholeLoopClosesNoLoop) {
	// In each outer iteration the failure skips over the whole inner repeat to the recovery point
	// in the same iteration. The inner loop never sends "in", while "outer" runs twice.
	run_to_end("s.recover_on_failure(); s.repeat(2, function () { s.select_filter(\"Violet\");"
		"s.repeat(2, function () { s.send_message(\"in\"); }); s.recovery_point(); s.send_message(\"outer\"); });");
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_EQ(count_messages("in"), 0);
	EXPECT_EQ(count_messages("outer"), 2);
	// A single COUNT=1 update of LOOP_0 shows the outer loop still advanced once between its two
	// iterations, although both of them failed.
	EXPECT_EQ(count_calls(h, "indigo_update_number_property", "\"LOOP_0\",{\"COUNT\":1}"), 1);
	EXPECT_EQ(count_calls(h, "indigo_delete_property", "LOOP_1"), 1);	// the installation only
}

// A skip that stops inside a loop whose start it passed opens that loop, so its
// increment and exit act on it, never on the outer loop, and no "LOOP_-1" appears.
TEST_F(SequencerTest, SkipIntoAnUnopenedLoopOpensIt) {
	// steps: 0 policy, 1 outer repeat, 2 fails, 3 inner repeat, 4 recovery point, 5 "inner", 6 "outer"
	run("s.recover_on_failure(); s.repeat(2, function () { s.select_filter(\"Violet\");"
		"s.repeat(2, function () { s.recovery_point(); s.send_message(\"inner\"); }); s.send_message(\"outer\"); });"
		"s.send_message(\"end\");");
	// Stops at the first "inner" to inspect the loops midway. The skip opened LOOP_1 at its repeat
	// step 3 with COUNT 0, while LOOP_0 still points at step 1.
	ASSERT_TRUE(h.run_until([&]() { return has_message("inner"); }, 60));
	const property *inner = h.published("LOOP_1");
	ASSERT_TRUE(inner);
	EXPECT_EQ(inner->number("STEP"), 3);
	EXPECT_EQ(inner->number("COUNT"), 0);
	EXPECT_EQ(h.published("LOOP_0")->number("STEP"), 1);
	EXPECT_EQ(step_state(3), "Busy");
	EXPECT_TRUE(h.run_to_end(600));
	EXPECT_EQ(sequence_state(), "Ok");
	// 2 outer × 2 inner iterations give 4 "inner" messages. Each outer iteration fails and
	// recovers once, giving 2 recovery messages. Each outer iteration also raises LOOP_1's COUNT
	// to 1 once, giving 2 of those updates.
	EXPECT_EQ(count_messages("inner"), 4);
	EXPECT_EQ(count_messages("outer"), 2);
	EXPECT_EQ(count_messages("Recovered from failure at recovery point #1"), 2);
	EXPECT_EQ(count_calls(h, "indigo_update_number_property", "\"LOOP_0\",{\"COUNT\":1}"), 1);
	EXPECT_EQ(count_calls(h, "indigo_update_number_property", "\"LOOP_1\",{\"COUNT\":1}"), 2);
	for (auto &c : h.calls())
		EXPECT_EQ(c.args.find("LOOP_-"), std::string::npos) << c.function << c.args;
	EXPECT_EQ(h.eval("indigo_sequencer.loop_level"), "-1");
	EXPECT_FALSE(h.published("LOOP_0"));
	// a later run still numbers its loops from 0
	run("s.repeat(2, function () { s.wait(10); });");
	h.advance(1);
	EXPECT_TRUE(h.published("LOOP_0"));
}

TEST_F(SequencerTest, LoopPropertiesFollowIterations) {
	run("s.repeat(3, function () { s.wait(10); }); s.send_message(\"done\");");
	h.advance(1);
	const property *loop = h.published("LOOP_0");
	ASSERT_TRUE(loop);
	// STEP is the index of the repeat step itself (0) and COUNT the number of finished iterations.
	EXPECT_EQ(loop->number("STEP"), 0);
	EXPECT_EQ(loop->number("COUNT"), 0);
	EXPECT_EQ(step_state(0), "Busy");
	// Moves the clock past the end of the first 10 s wait, so the second iteration is running with
	// COUNT 1.
	h.advance(11);
	EXPECT_EQ(h.published("LOOP_0")->number("COUNT"), 1);
	EXPECT_EQ(step_state(1), "Busy");	// reset to Idle, then running again
	EXPECT_TRUE(h.run_to_end(100));
	EXPECT_FALSE(h.published("LOOP_0"));
	EXPECT_EQ(step_state(0), "Ok");
	EXPECT_EQ(count_calls(h, "indigo_update_number_property", "\"LOOP_0\",{\"COUNT\":2}"), 1);
}

// The last iteration of an inner loop resets only what follows it in the outer
// iteration: both repeats stay shown running and the steps already done stay Ok.
TEST_F(SequencerTest, NestedLoopResetKeepsTheRunningRepeatsBusy) {
	// steps: 0 outer repeat, 1 "a", 2 inner repeat, 3 inner wait, 4 outer wait, 5 "end"
	run("s.repeat(2, function () { s.send_message(\"a\"); s.repeat(2, function () { s.wait(10); }); s.wait(10); });"
		"s.send_message(\"end\");");
	// Waits for the inner loop's second iteration: LOOP_1 at COUNT 1 with the inner wait Busy,
	// while the outer wait and "end" are still Idle.
	ASSERT_TRUE(h.run_until([&]() {
		const property *inner = h.published("LOOP_1");
		return inner && inner->number("COUNT") == 1 && step_state(3) == "Busy";
	}, 60));
	std::vector<std::string> states;
	for (int step = 0; step <= 5; step++)
		states.push_back(step_state(step));
	EXPECT_EQ(states, (std::vector<std::string>{ "Busy", "Ok", "Busy", "Busy", "Idle", "Idle" }));
	// Waits until the inner loop has finished and the outer wait runs: the inner repeat and its
	// wait are now Ok, and the outer repeat stays Busy.
	ASSERT_TRUE(h.run_until([&]() { return step_state(4) == "Busy"; }, 60));
	states.clear();
	for (int step = 0; step <= 5; step++)
		states.push_back(step_state(step));
	EXPECT_EQ(states, (std::vector<std::string>{ "Busy", "Ok", "Ok", "Ok", "Busy", "Idle" }));
	EXPECT_TRUE(h.run_to_end(200));
	EXPECT_EQ(count_messages("a"), 2);
	for (int step = 0; step <= 5; step++)
		EXPECT_EQ(step_state(step), "Ok") << step;
}

TEST_F(SequencerTest, ContinuePolicyShowsAlertUntilTheStepsNextEntry) {
	// Makes the simulated imager answer CCD_COOLER with Alert. Under continue, the cooler step
	// shows Alert, then Busy and Ok again.
	agents->alerts.insert("Imager Agent|CCD_COOLER");
	run("s.continue_on_failure(); s.enable_cooler(-10); s.send_message(\"after\");");
	std::vector<std::string> seen;
	// seen records a state only when it differs from the last one, so repeated reads of the same
	// state add nothing; the result of run_until is judged through seen.
	h.run_until([&]() {
		std::string state = step_state(1);
		if (seen.empty() || seen.back() != state)
			seen.push_back(state);
		return sequence_state() != "Busy";
	}, 100);
	EXPECT_EQ(seen, (std::vector<std::string>{ "Idle", "Busy", "Alert", "Busy", "Ok" }));
	EXPECT_TRUE(has_message("CCD_COOLER reports alert"));
	EXPECT_EQ(sent("Imager Agent", "CCD_TEMPERATURE"), (std::vector<std::string>{ "TEMPERATURE=-10" }));
	EXPECT_TRUE(has_message("after"));
}

TEST_F(SequencerTest, PauseDuringALongWaitHoldsTheNextStep) {
	run("s.wait(60); s.send_message(\"next\");");
	h.advance(10);
	// The pause arrives 10 s into the 60 s wait.
	h.request("AGENT_PAUSE_PROCESS", { { "PAUSE_WAIT", ON } });
	EXPECT_TRUE(has_message("Sequence paused"));
	EXPECT_EQ(h.published("AGENT_PAUSE_PROCESS")->state, "Busy");
	EXPECT_TRUE(h.published("AGENT_PAUSE_PROCESS")->on("PAUSE_WAIT"));
	h.request("AGENT_PAUSE_PROCESS", { { "PAUSE_WAIT", ON } });	// matches the current pause
	EXPECT_EQ(count_messages("Sequence paused"), 1);
	// Carries the clock past the end of the wait: the wait step finishes, but the paused sequence
	// holds the next step.
	h.advance(60);
	EXPECT_EQ(step_state(0), "Ok");	// the wait itself ended
	EXPECT_FALSE(has_message("next"));
	h.advance(120);	// polled every 10 ms
	EXPECT_FALSE(has_message("next"));
	EXPECT_EQ(sequence_state(), "Busy");
	h.request("AGENT_PAUSE_PROCESS", { { "PAUSE_WAIT", OFF } });
	EXPECT_TRUE(has_message("Sequence resumed"));
	EXPECT_EQ(h.published("AGENT_PAUSE_PROCESS")->state, "Ok");
	// After the resume, 50 ms covers several 10 ms polls, so the held step runs.
	h.advance(0.05);
	EXPECT_TRUE(has_message("next"));
	EXPECT_TRUE(h.run_to_end(10));
	// This pause happened outside any batch, so nothing was forwarded to the imager.
	EXPECT_TRUE(sent("Imager Agent", "AGENT_PAUSE_PROCESS").empty());	// no batch ran
}

TEST_F(SequencerTest, PauseDuringABatchIsForwardedToTheImager) {
	run("s.capture_batch(5, 10);");
	ASSERT_TRUE(h.run_until([&]() { return h.find("Imager Agent", "AGENT_START_PROCESS")->state == "Busy"; }, 5));
	h.request("AGENT_PAUSE_PROCESS", { { "PAUSE_WAIT", ON } });
	h.request("AGENT_PAUSE_PROCESS", { { "PAUSE_WAIT", OFF } });
	// A pause and a resume during a running batch reach the imager in order as on, then off.
	EXPECT_EQ(sent("Imager Agent", "AGENT_PAUSE_PROCESS"), (std::vector<std::string>{ "PAUSE_WAIT=on", "PAUSE_WAIT=off" }));
}

TEST_F(SequencerTest, AbortStopsAgentsButLeavesGuiding) {
	run("s.start_guiding(); s.capture_batch(10, 60); s.send_message(\"never\");");
	ASSERT_TRUE(h.run_until([&]() { return h.find("Imager Agent", "AGENT_START_PROCESS")->state == "Busy"; }, 10));
	h.advance(100);
	// Clearing the records leaves in changes() only the requests the abort sends.
	h.clear_records();
	h.request("AGENT_ABORT_PROCESS", { { "ABORT", ON } });
	EXPECT_EQ(h.published("AGENT_ABORT_PROCESS")->state, "Busy");
	// The property is Busy right after the request and Ok only after the due events run, so the
	// abort completes in a scheduled event rather than inside request().
	h.advance(0);
	EXPECT_EQ(h.published("AGENT_ABORT_PROCESS")->state, "Ok");
	EXPECT_FALSE(h.published("AGENT_ABORT_PROCESS")->on("ABORT"));
	EXPECT_EQ(sequence_state(), "Alert");
	EXPECT_EQ(h.published("SEQUENCE_STATE")->message, "Sequence aborted");
	EXPECT_EQ(step_state(1), "Alert");
	std::vector<std::string> aborted;
	for (auto &c : h.changes())
		aborted.push_back(c.device + "." + c.property);
	// The Guider Agent is absent from this list, which is why guiding stays Busy after the abort.
	EXPECT_EQ(aborted, (std::vector<std::string>{ "Configuration Agent.AGENT_ABORT_PROCESS", "Imager Agent.AGENT_ABORT_PROCESS",
		"Mount Agent.AGENT_ABORT_PROCESS", "Astrometry Agent.AGENT_PLATESOLVER_ABORT", "Server.AGENT_ABORT_PROCESS" }));
	// A full virtual hour with no "never" message shows nothing of the aborted script runs later.
	h.advance(3600);
	EXPECT_FALSE(has_message("never"));
	EXPECT_EQ(sequence_state(), "Alert");
	EXPECT_EQ(h.find("Guider Agent", "AGENT_START_PROCESS")->state, "Busy");
}

TEST_F(SequencerTest, RequestsWhileIdleAnswerAlert) {
	h.clear_records();
	// With no run in progress, abort and pause are answered Alert, no change is sent to any
	// device, and STEP stays -1.
	h.request("AGENT_ABORT_PROCESS", { { "ABORT", ON } });
	h.request("AGENT_PAUSE_PROCESS", { { "PAUSE_WAIT", ON } });
	h.advance(1);
	EXPECT_EQ(h.published("AGENT_ABORT_PROCESS")->state, "Alert");
	EXPECT_EQ(h.published("AGENT_PAUSE_PROCESS")->state, "Alert");
	EXPECT_FALSE(h.published("AGENT_PAUSE_PROCESS")->on("PAUSE_WAIT"));
	EXPECT_TRUE(h.changes().empty());
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_EQ(state_item("STEP"), -1);
}

TEST_F(SequencerTest, ResetClearsStateWithoutStoppingTheRun) {
	run("s.repeat(2, function () { s.wait(100); }); s.send_message(\"end\");");
	h.advance(1);
	ASSERT_TRUE(h.published("LOOP_0"));
	// The reset clears STEP, the loop properties and the step items at once, yet the script keeps
	// running and reaches "end" within 400 s (two 100 s waits).
	h.request("SEQUENCE_RESET", { { "RESET", ON } });
	EXPECT_EQ(state_item("STEP"), -1);
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_FALSE(h.published("LOOP_0"));
	EXPECT_TRUE(h.published("SEQUENCE_STEP_STATE")->items.empty());
	EXPECT_FALSE(h.published("SEQUENCE_RESET")->on("RESET"));
	EXPECT_EQ(h.published("SEQUENCE_RESET")->state, "Ok");
	EXPECT_TRUE(h.run_until([&]() { return has_message("end"); }, 400));
	for (auto &c : h.calls())
		EXPECT_EQ(c.args.find("LOOP_-"), std::string::npos) << c.function << c.args;
}

// A second start, with the roles the imager's text gives (none), must not move
// the running sequence to other agents.
TEST_F(SequencerTest, SecondStartLeavesTheRunningSequenceAlone) {
	// Adds a second imager agent. The first run uses it; the later run() and the direct start()
	// with other agents both arrive during its 30 s wait.
	add_imager_agent(h, "Imager Agent @ dome", agents);
	run("s.select_imager_agent(\"Imager Agent @ dome\"); s.wait(30); s.select_filter(\"Red\"); s.send_message(\"first\");");
	h.advance(1);
	run("s.send_message(\"second\");");
	EXPECT_TRUE(has_message("Other sequence is executed"));
	std::string error;
	ASSERT_TRUE(h.run_script("new Sequence(\"x\").start(\"Imager Agent @ other\", \"Mount Agent @ other\");", &error)) << error;
	EXPECT_EQ(count_messages("Other sequence is executed"), 2);
	EXPECT_TRUE(h.run_to_end(100));
	EXPECT_EQ(sequence_state(), "Ok");
	// "Red" goes only to the dome imager, MOUNT_AGENT keeps "Mount Agent", and the name stays that
	// of the first run.
	EXPECT_EQ(sent("Imager Agent @ dome", "AGENT_WHEEL_FILTER"), (std::vector<std::string>{ "2=on" }));
	EXPECT_TRUE(sent("Imager Agent", "AGENT_WHEEL_FILTER").empty());
	EXPECT_EQ(h.eval("indigo_sequencer.devices[MOUNT_AGENT]"), "\"Mount Agent\"");
	EXPECT_TRUE(has_message("first"));
	EXPECT_FALSE(has_message("second"));
	EXPECT_EQ(h.published("SEQUENCE_NAME")->text("NAME"), "test");
}

TEST_F(SequencerTest, StartSetsTheRoles) {
	add_solver_agent(h, "Platesolver Agent @ dome", agents);
	add_imager_agent(h, "Imager Agent @ dome", agents);
	std::string error;
	// The imager and mount roles come from the start() arguments; the array lists every role in
	// index order, from the Scripting Agent to the Server.
	ASSERT_TRUE(h.run_script("new Sequence().start(\"Imager Agent @ dome\", \"Mount Agent @ dome\");", &error)) << error;
	EXPECT_EQ(h.eval("indigo_sequencer.devices"), "[\"Scripting Agent\",\"Configuration Agent\",\"Imager Agent @ dome\","
		"\"Mount Agent @ dome\",\"Guider Agent\",\"Platesolver Agent @ dome\",\"Server\"]");
	EXPECT_TRUE(h.run_to_end(10));
	EXPECT_EQ(h.published("SEQUENCE_STATE")->message, "Sequence finished");
}

TEST_F(SequencerTest, StepErrorsFailTheStep) {
	// Three ways a step fails. The second case has no fixed message: its check only requires that
	// the message before the last starts with "Step failed: ". In the third case, s.refuse only
	// marks the case for the test; the host refuses timers after run(), and advance(0.1) lets the
	// wait try to set its timer.
	struct { const char *body, *message; } cases[] = {
		{ "s.evaluate(\"throw new Error('boom')\");", "Step failed: Error: boom" },
		{ "s.select_imager_agent(\"Nobody\"); s.focus(1);", nullptr },
		{ "s.refuse = 1; s.wait(5);", "Can't schedule timer in 5s" },
	};
	for (auto &c : cases) {
		fresh();
		bool refuse = std::string(c.body).find("refuse") != std::string::npos;
		run(c.body);
		if (refuse) {
			h.refuse_timers = true;
			h.advance(0.1);
		} else {
			h.run_to_end(100);
		}
		EXPECT_EQ(sequence_state(), "Alert") << c.body;
		if (c.message) {
			EXPECT_TRUE(has_message(c.message)) << c.body;
		} else {
			auto messages = h.messages();
			ASSERT_GE(messages.size(), 2u);
			// rfind with position 0 tests a prefix; a result of 0 means the message begins with
			// "Step failed: ".
			EXPECT_EQ(messages[messages.size() - 2].rfind("Step failed: ", 0), 0u) << messages[messages.size() - 2];
		}
	}
}

TEST_F(SequencerTest, EvaluateRunsOnTheEngine) {
	// Evaluate runs its text with this bound to the engine, so turning verbose off suppresses the
	// "already selected" message.
	run_to_end("s.evaluate(\"this.verbose = false\"); s.select_frame_type(\"Light\");");
	EXPECT_EQ(h.eval("indigo_sequencer.verbose"), "false");
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_FALSE(has_message("'Imager Agent -> CCD_FRAME_TYPE -> Light' is already selected"));
}

TEST_F(SequencerTest, CaptureProgressFollowsTheFrames) {
	run("s.capture_batch(3, 10);");
	ASSERT_TRUE(h.run_until([&]() { return h.find("Imager Agent", "AGENT_START_PROCESS")->state == "Busy"; }, 5));
	// Three 10 s frames make EXPOSURE_TOTAL 30. At 15 s the first frame has finished and the
	// second has started, so EXPOSURE counts 10.
	h.advance(15);	// the second frame started
	EXPECT_EQ(state_item("EXPOSURE"), 10);
	EXPECT_EQ(state_item("EXPOSURE_TOTAL"), 30);
	EXPECT_EQ(sequence_state(), "Busy");
	EXPECT_TRUE(h.run_to_end(60));
	EXPECT_EQ(state_item("EXPOSURE"), 30);
}

TEST_F(SequencerTest, LongRunCompletesWithProgress) {
	// Progress is sampled after every event and must never decrease over 1000 iterations of a 1 s
	// single-frame batch, within at most 100000 virtual seconds.
	run("s.repeat(1000, function () { s.capture_batch(1, 1); s.send_message(\"frame\"); });");
	double last_progress = -1;
	bool monotonic = true;
	bool ended = h.run_until([&]() {
		double progress = state_item("PROGRESS");
		if (progress < last_progress)
			monotonic = false;
		last_progress = progress;
		return sequence_state() != "Busy";
	}, 100000);
	ASSERT_TRUE(ended);
	EXPECT_TRUE(monotonic);
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_EQ(h.published("SEQUENCE_STATE")->message, "Sequence finished");
	EXPECT_EQ(state_item("PROGRESS_TOTAL"), 4000);
	EXPECT_EQ(state_item("PROGRESS"), 4000);
	EXPECT_EQ(state_item("EXPOSURE_TOTAL"), 1000);
	EXPECT_EQ(state_item("EXPOSURE"), 1000);
	EXPECT_EQ(count_messages("frame"), 1000);
	// COUNT 999 appears once, as the loop's final increment; the imager started exactly 1000
	// batches, one per iteration.
	EXPECT_EQ(count_calls(h, "indigo_update_number_property", "\"LOOP_0\",{\"COUNT\":999}"), 1);
	EXPECT_EQ(sent("Imager Agent", "AGENT_START_PROCESS").size(), 1000u);
	EXPECT_FALSE(h.published("LOOP_0"));
}
