// Meridian flip supervisor: every path, its failures, and repeated reports.
#include "test_fixture.h"

using namespace seqhost;

namespace {

// These are shorthands for the switch values that the simulated agents report.
const value ON = value::of(true);
const value OFF = value::of(false);

class FlipperTest : public SequencerTest {
protected:
	// The imager reports PAUSE_AFTER_TRANSIT as Busy. As SlewOnlyFlip shows, this puts the flipper
	// into WAITING_FOR_TRANSIT.
	void pause_after_transit() {
		h.update("Imager Agent", "AGENT_PAUSE_PROCESS", { { "PAUSE_AFTER_TRANSIT", ON } }, "Busy");
	}
	// The mount reports FLIP_REQUIRED=1, which starts a flip that is waiting for transit. A value
	// of 0 does not start one.
	void flip_required() {
		h.update("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", { { "FLIP_REQUIRED", value::of(1) } }, "Ok");
	}
	// Guiding is already on before the flip, so the flipper sets RESUME_GUIDING and restarts the
	// guider after the slew.
	void guiding() {
		h.update("Guider Agent", "AGENT_START_PROCESS", { { "GUIDING", ON } }, "Busy");
	}
	// This dereferences without a check and relies on SetUp having installed the library, which
	// publishes FLIPPER_STATE.
	const property &flipper() { return *h.published("FLIPPER_STATE"); }
	// The imager counts as released once the flipper has sent it PAUSE_AFTER_TRANSIT=off. Earlier
	// or later changes to that property are ignored.
	bool released() {
		for (auto &s : sent("Imager Agent", "AGENT_PAUSE_PROCESS"))
			if (s == "PAUSE_AFTER_TRANSIT=off")
				return true;
		return false;
	}
};

}

TEST_F(FlipperTest, SlewOnlyFlip) {
	pause_after_transit();
	EXPECT_TRUE(has_message("Meridian flip waits for transit"));
	EXPECT_EQ(flipper().state, "Busy");
	EXPECT_TRUE(flipper().on("WAITING_FOR_TRANSIT"));
	// While it waits, the flipper is registered as an event handler. The check at the end of this
	// test shows it is removed again when the flip finishes.
	EXPECT_EQ(h.eval("indigo_event_handlers.indigo_flipper === indigo_flipper"), "true");
	h.update("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", { { "FLIP_REQUIRED", value::of(0) } }, "Ok");
	EXPECT_FALSE(has_message("Meridian flip started"));
	flip_required();
	EXPECT_TRUE(has_message("Meridian flip started"));
	EXPECT_TRUE(flipper().on("WAITING_FOR_SLEW"));
	EXPECT_FALSE(flipper().on("WAITING_FOR_TRANSIT"));
	// Exactly one change, a slew, is sent to the mount.
	EXPECT_EQ(sent("Mount Agent", "AGENT_START_PROCESS"), (std::vector<std::string>{ "SLEW=on" }));
	EXPECT_TRUE(sent("Mount Agent", "AGENT_PROCESS_FEATURES").empty());	// the HA limit was off
	// The simulated slew ends between 5 and 15 seconds in. The imager is released only after it
	// ends.
	h.advance(5);
	EXPECT_FALSE(released());
	h.advance(10);
	EXPECT_TRUE(released());
	EXPECT_TRUE(has_message("Meridian flip finished"));
	EXPECT_EQ(flipper().state, "Ok");
	EXPECT_FALSE(flipper().on("WAITING_FOR_SLEW"));
	EXPECT_EQ(h.eval("indigo_event_handlers.indigo_flipper"), "undefined");
	EXPECT_EQ(h.find("Imager Agent", "AGENT_PAUSE_PROCESS")->state, "Ok");
}

TEST_F(FlipperTest, GuidingIsRestartedAndSettles) {
	guiding();
	pause_after_transit();
	flip_required();
	EXPECT_TRUE(flipper().on("RESUME_GUIDING"));
	// A guider frame that arrives before the restart must not count toward settling.
	h.update("Guider Agent", "AGENT_GUIDER_STATS", { { "FRAME", value::of(10) } }, "Busy");	// before the restart
	// The slew ends here, so the flipper restarts guiding.
	h.update("Mount Agent", "AGENT_START_PROCESS", { { "SLEW", OFF } }, "Ok");
	EXPECT_TRUE(flipper().on("WAITING_FOR_GUIDING"));
	EXPECT_EQ(sent("Guider Agent", "AGENT_START_PROCESS"), (std::vector<std::string>{ "GUIDING=on" }));
	h.advance(0.01);	// the guider turns Busy
	EXPECT_TRUE(has_message("Settling down..."));
	EXPECT_TRUE(flipper().on("WAITING_FOR_SETTLE_DOWN"));
	// Settling needs a fourth frame after the restart. At 6.5 s only three frames have come, so
	// the imager stays paused until the next 2 s.
	h.advance(6.5);	// frames 1 to 3
	EXPECT_FALSE(released());
	h.advance(2);	// frame 4
	EXPECT_TRUE(released());
	EXPECT_TRUE(has_message("Meridian flip finished"));
	EXPECT_EQ(flipper().state, "Ok");
}

TEST_F(FlipperTest, SolverCentresAfterTheSlew) {
	// The HA limit is on, so the flip switches it off before slewing and on again afterwards.
	h.update("Mount Agent", "AGENT_PROCESS_FEATURES", { { "ENABLE_HA_LIMIT", ON } }, "Ok");
	h.run_script("indigo_sequencer.use_solver = true;");
	pause_after_transit();
	EXPECT_TRUE(flipper().on("USE_SOLVER"));
	flip_required();
	EXPECT_EQ(sent("Mount Agent", "AGENT_PROCESS_FEATURES"), (std::vector<std::string>{ "ENABLE_HA_LIMIT=off" }));
	// 10.1 s covers the slew, so centring starts next on the astrometry agent.
	h.advance(10.1);
	EXPECT_TRUE(flipper().on("WAITING_FOR_SYNC_AND_CENTER"));
	EXPECT_EQ(sent("Astrometry Agent", "AGENT_START_PROCESS"), (std::vector<std::string>{ "CENTER=on" }));
	EXPECT_FALSE(released());
	h.advance(10);
	EXPECT_TRUE(released());
	EXPECT_EQ(sent("Mount Agent", "AGENT_PROCESS_FEATURES"), (std::vector<std::string>{ "ENABLE_HA_LIMIT=off", "ENABLE_HA_LIMIT=on" }));
}

TEST_F(FlipperTest, FailuresWithoutASequence) {
	struct {
		const char *name;
		bool solver, guide;
		// An entry "device|property" makes that agent property fail when used.
		const char *alert;	// failing agent property, or null for an unloaded solver
		const char *message;
	} cases[] = {
		{ "slew", false, false, "Mount Agent|AGENT_START_PROCESS", "Meridian flip failed (due to slew failure)" },
		{ "centre", true, false, "Astrometry Agent|AGENT_START_PROCESS", "Meridian flip failed (due to sync & center failure)" },
		{ "guiding", false, true, "Guider Agent|AGENT_START_PROCESS", "Meridian flip failed (due to guiding failure)" },
		{ "no solver", true, false, nullptr, "Meridian flip failed (no solver agent is loaded)" },
	};
	for (auto &c : cases) {
		fresh();
		h.update("Mount Agent", "AGENT_PROCESS_FEATURES", { { "ENABLE_HA_LIMIT", ON } }, "Ok");
		// With no alert, the astrometry agent is removed instead, which gives the "no solver"
		// path.
		if (c.alert)
			agents->alerts.insert(c.alert);
		else
			h.remove_device("Astrometry Agent");
		if (c.guide)
			guiding();
		if (c.solver)
			h.run_script("indigo_sequencer.use_solver = true;");
		pause_after_transit();
		flip_required();
		// 60 s is long enough for every failing path to finish.
		h.advance(60);
		// Each failure is reported exactly once.
		EXPECT_EQ(count_messages(c.message), 1) << c.name;
		EXPECT_EQ(flipper().state, "Alert") << c.name;
		EXPECT_FALSE(released()) << c.name;
		EXPECT_EQ(h.eval("indigo_event_handlers.indigo_flipper"), "undefined") << c.name;
		auto features = sent("Mount Agent", "AGENT_PROCESS_FEATURES");
		// The HA limit is switched back on even when the flip fails.
		EXPECT_EQ(features.back(), "ENABLE_HA_LIMIT=on") << c.name;
		EXPECT_FALSE(sent("Imager Agent", "AGENT_ABORT_PROCESS").empty()) << c.name;	// abort() ran
		// No sequence is running, so a failure leaves SEQUENCE_STATE as it was.
		EXPECT_EQ(sequence_state(), "Ok") << c.name;	// no sequence result touched
	}
}

TEST_F(FlipperTest, SlewFailureDuringABatchUnderContinuePolicy) {
	agents->alerts.insert("Mount Agent|AGENT_START_PROCESS");
	run("s.continue_on_failure(); s.capture_batch(5, 60); s.send_message(\"after\");");
	// Wait until the batch's exposure is under way, so the flip interrupts a running capture.
	ASSERT_TRUE(h.run_until([&]() { return h.find("Imager Agent", "AGENT_START_PROCESS")->state == "Busy"; }, 5));
	pause_after_transit();
	flip_required();
	h.advance(10.1);	// the slew fails; the imager is aborted and reports it
	EXPECT_EQ(sent("Imager Agent", "AGENT_ABORT_PROCESS"), (std::vector<std::string>{ "ABORT=on" }));
	EXPECT_TRUE(h.run_to_end(60));
	EXPECT_EQ(count_messages("Meridian flip failed (due to slew failure)"), 1);
	// The imager's answer to the abort is not reported as a failure of its own.
	EXPECT_FALSE(has_message("AGENT_START_PROCESS reports alert"));
	// Step 1, the batch, is marked Alert. Under the continue policy the next step still runs.
	EXPECT_EQ(step_state(1), "Alert");
	EXPECT_TRUE(has_message("after"));
	EXPECT_EQ(sequence_state(), "Ok");
}

TEST_F(FlipperTest, FlipFailureEndsATimedWaitAtOnce) {
	agents->alerts.insert("Mount Agent|AGENT_START_PROCESS");
	run("s.continue_on_failure(); s.wait(600); s.send_message(\"after\");");
	// After one second, the 600 s wait is under way.
	h.advance(1);
	pause_after_transit();
	flip_required();
	// After 11 s the slew has failed. The wait ends at once, so "after" arrives long before 600 s.
	h.advance(11);
	EXPECT_TRUE(has_message("Meridian flip failed (due to slew failure)"));
	EXPECT_TRUE(has_message("after"));
	EXPECT_EQ(step_state(1), "Alert");
}

TEST_F(FlipperTest, FlipFailureUnderAbortPolicyAbortsTheSequence) {
	agents->alerts.insert("Mount Agent|AGENT_START_PROCESS");
	run("s.capture_batch(5, 60); s.send_message(\"after\");");
	ASSERT_TRUE(h.run_until([&]() { return h.find("Imager Agent", "AGENT_START_PROCESS")->state == "Busy"; }, 5));
	pause_after_transit();
	flip_required();
	h.advance(60);
	// With the default policy the flip failure aborts the whole sequence, and its later steps
	// never run.
	EXPECT_EQ(sequence_state(), "Alert");
	EXPECT_EQ(h.published("SEQUENCE_STATE")->message, "Sequence aborted");
	EXPECT_FALSE(has_message("after"));
}

// A pause-after-transit report repeated while a flip is under way must not send
// the flipper back to waiting for a transit that has already been handled.
TEST_F(FlipperTest, RepeatedPauseReportKeepsTheFlipGoing) {
	pause_after_transit();
	pause_after_transit();	// repeated while waiting for transit
	// The repeated report adds no second message.
	EXPECT_EQ(count_messages("Meridian flip waits for transit"), 1);
	flip_required();
	// This report arrives mid-flip. It must not move the flipper back to WAITING_FOR_TRANSIT.
	pause_after_transit();	// repeated after the slew began
	EXPECT_TRUE(flipper().on("WAITING_FOR_SLEW"));
	EXPECT_FALSE(flipper().on("WAITING_FOR_TRANSIT"));
	EXPECT_EQ(count_messages("Meridian flip waits for transit"), 1);
	h.advance(15);
	EXPECT_TRUE(released());
	EXPECT_TRUE(has_message("Meridian flip finished"));
	EXPECT_EQ(flipper().state, "Ok");
	// a later transit starts a new flip
	pause_after_transit();
	// Once the flip has finished, the next report counts as a new transit.
	EXPECT_EQ(count_messages("Meridian flip waits for transit"), 2);
}

// Pausing the sequence during a flip reaches the paused imager, whose answer
// repeats the pause-after-transit report. The flip goes on: a mount still
// reporting FLIP_REQUIRED while it slews starts no second flip, and the HA limit
// that the flip switched off comes back on.
TEST_F(FlipperTest, SequencePauseDuringAFlipKeepsItGoing) {
	h.update("Mount Agent", "AGENT_PROCESS_FEATURES", { { "ENABLE_HA_LIMIT", ON } }, "Ok");
	run("s.capture_batch(5, 60);");
	ASSERT_TRUE(h.run_until([&]() { return h.find("Imager Agent", "AGENT_START_PROCESS")->state == "Busy"; }, 5));
	pause_after_transit();
	flip_required();
	h.advance(1);
	// After one second the flip has switched the HA limit off.
	ASSERT_FALSE(h.find("Mount Agent", "AGENT_PROCESS_FEATURES")->on("ENABLE_HA_LIMIT"));
	// A pause request to the sequencer is passed on to the imager as PAUSE_WAIT.
	h.request("AGENT_PAUSE_PROCESS", { { "PAUSE_WAIT", ON } });
	ASSERT_EQ(sent("Imager Agent", "AGENT_PAUSE_PROCESS"), (std::vector<std::string>{ "PAUSE_WAIT=on" }));
	h.advance(1);	// the imager has answered
	ASSERT_TRUE(h.find("Imager Agent", "AGENT_PAUSE_PROCESS")->on("PAUSE_WAIT"));
	EXPECT_TRUE(flipper().on("WAITING_FOR_SLEW"));
	EXPECT_FALSE(flipper().on("WAITING_FOR_TRANSIT"));
	EXPECT_EQ(count_messages("Meridian flip waits for transit"), 1);
	// The mount reports FLIP_REQUIRED again during the slew. Only the first SLEW=on is ever sent.
	flip_required();
	EXPECT_EQ(sent("Mount Agent", "AGENT_START_PROCESS"), (std::vector<std::string>{ "SLEW=on" }));
	h.advance(10);
	EXPECT_TRUE(released());
	EXPECT_TRUE(has_message("Meridian flip finished"));
	EXPECT_EQ(sent("Mount Agent", "AGENT_PROCESS_FEATURES"), (std::vector<std::string>{ "ENABLE_HA_LIMIT=off", "ENABLE_HA_LIMIT=on" }));
	// One more second lets the mount show the restored limit.
	h.advance(1);
	EXPECT_TRUE(h.find("Mount Agent", "AGENT_PROCESS_FEATURES")->on("ENABLE_HA_LIMIT"));
}
