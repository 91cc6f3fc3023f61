// Sequencer operations: the property changes each sends, what ends it, and the
// time, hour-angle and altitude waits and breaks.
#include "test_fixture.h"

using namespace seqhost;

namespace {

// Switch values used to seed items through h.update before a run, so that an operation finds its
// target switch already on.
const value ON = value::of(true);
const value OFF = value::of(false);

}

// Each case runs its body as a whole sequence on a fresh fixture. It then compares every property
// change the host received, in order, with the expected list. An empty list means nothing may be
// sent: for select_frame_type("Light") and disable_cooler() the switch is already in the wanted
// state, and the message field checks that the sequencer reported this. Chained bodies also pin
// the order across operations. In focus(2), for example, the last change puts the batch back to
// COUNT=1,EXPOSURE=1 with zero delay, skip and pause.
TEST_F(SequencerTest, OperationsSendTheirChanges) {
	struct {
		// Script text run as the sequence; several statements in one body share one run.
		const char *body;
		std::vector<std::string> changes;	// "Device.PROPERTY: items", in order
		const char *message = nullptr;	// a message that must be sent
	} cases[] = {
		{ "s.select_filter(\"Red\")", { "Imager Agent.AGENT_WHEEL_FILTER: 2=on" } },
		{ "s.select_frame_type(\"Dark Flat\")", { "Imager Agent.CCD_FRAME_TYPE: DARKFLAT=on" } },
		{ "s.select_frame_type(\"FLAT\")", { "Imager Agent.CCD_FRAME_TYPE: FLAT=on" } },
		{ "s.select_frame_type(\"Light\")", {}, "'Imager Agent -> CCD_FRAME_TYPE -> Light' is already selected" },
		{ "s.select_image_format(\"XISF format\")", { "Imager Agent.CCD_IMAGE_FORMAT: XISF=on" } },
		{ "s.select_camera_mode(\"RAW 2x2\")", { "Imager Agent.CCD_MODE: RAW_2x2=on" } },
		{ "s.select_imager_camera(\"No camera\")", { "Imager Agent.FILTER_CCD_LIST: NONE=on" } },
		{ "s.select_filter_wheel(\"Filter Wheel Simulator\")", { "Imager Agent.FILTER_WHEEL_LIST: Filter Wheel Simulator=on" } },
		{ "s.select_focuser(\"Focuser Simulator\")", { "Imager Agent.FILTER_FOCUSER_LIST: Focuser Simulator=on" } },
		{ "s.select_dome(\"Dome Simulator\")", { "Mount Agent.FILTER_DOME_LIST: Dome Simulator=on" } },
		{ "s.select_gps(\"GPS Simulator\")", { "Mount Agent.FILTER_GPS_LIST: GPS Simulator=on" } },
		{ "s.select_rotator(\"Rotator Simulator\")", { "Mount Agent.FILTER_ROTATOR_LIST: Rotator Simulator=on" } },
		{ "s.select_mount(\"No mount\")", { "Mount Agent.FILTER_MOUNT_LIST: NONE=on" } },
		{ "s.select_guider_camera(\"No camera\")", { "Guider Agent.FILTER_CCD_LIST: NONE=on" } },
		{ "s.select_guider(\"No guider\")", { "Guider Agent.FILTER_GUIDER_LIST: NONE=on" } },
		{ "s.enable_cooler(-10)", { "Imager Agent.CCD_COOLER: ON=on", "Imager Agent.CCD_TEMPERATURE: TEMPERATURE=-10" } },
		{ "s.disable_cooler()", {}, "'Imager Agent -> CCD_COOLER -> OFF' is already selected" },
		{ "s.set_frame(1, 2, 3, 4)", { "Imager Agent.CCD_FRAME: LEFT=1,TOP=2,WIDTH=3,HEIGHT=4" } },
		{ "s.reset_frame()", { "Imager Agent.CCD_FRAME: LEFT=0,TOP=0,WIDTH=100000,HEIGHT=100000" } },
		{ "s.set_gain(120); s.set_offset(5); s.set_gamma(2)", { "Imager Agent.CCD_GAIN: GAIN=120",
			"Imager Agent.CCD_OFFSET: OFFSET=5", "Imager Agent.CCD_GAMMA: GAMMA=2" } },
		{ "s.set_fits_header(\"OBSERVER\", \"Me\"); s.remove_fits_header(\"OBSERVER\")",
			{ "Imager Agent.CCD_SET_FITS_HEADER: KEYWORD=OBSERVER,VALUE=Me", "Imager Agent.CCD_REMOVE_FITS_HEADER: KEYWORD=OBSERVER" } },
		{ "s.set_directory(\"/data\"); s.set_object_name(\"M42\")",
			{ "Imager Agent.CCD_LOCAL_MODE: DIR=/data", "Imager Agent.CCD_LOCAL_MODE: OBJECT=M42" } },
		{ "s.enable_dithering(3, 60, 1)", { "Imager Agent.AGENT_IMAGER_BATCH: FRAMES_TO_SKIP_BEFORE_DITHER=1",
			"Guider Agent.AGENT_GUIDER_SETTINGS: DITHERING_MAX_AMOUNT=3,DITHERING_SETTLE_TIME_LIMIT=60",
			"Imager Agent.AGENT_PROCESS_FEATURES: ENABLE_DITHERING=on" } },
		{ "s.enable_meridian_flip(false, 0.5)", { "Imager Agent.AGENT_IMAGER_BATCH: PAUSE_AFTER_TRANSIT=0.5",
			"Imager Agent.AGENT_PROCESS_FEATURES: PAUSE_AFTER_TRANSIT=on" } },
		{ "s.enable_filter_offsets()", { "Imager Agent.AGENT_PROCESS_FEATURES: APPLY_FILTER_OFFSETS=on" } },
		{ "s.capture_batch(2, 5)", { "Imager Agent.AGENT_IMAGER_BATCH: COUNT=2,EXPOSURE=5", "Imager Agent.CCD_UPLOAD_MODE: BOTH=on",
			"Imager Agent.AGENT_START_PROCESS: EXPOSURE=on" } },
		{ "s.focus(2)", { "Imager Agent.AGENT_IMAGER_BATCH: COUNT=1,EXPOSURE=2", "Imager Agent.AGENT_START_PROCESS: FOCUSING=on",
			"Imager Agent.AGENT_IMAGER_BATCH: COUNT=1,EXPOSURE=1,DELAY=0,FRAMES_TO_SKIP_BEFORE_DITHER=0,PAUSE_AFTER_TRANSIT=0" } },
		{ "s.clear_focuser_selection()", { "Imager Agent.AGENT_START_PROCESS: CLEAR_SELECTION=on" } },
		{ "s.set_focuser_position(1000)", { "Imager Agent.FOCUSER_POSITION: POSITION=1000" } },
		{ "s.set_automatic_focuser_mode()", { "Imager Agent.FOCUSER_MODE: AUTOMATIC=on" } },
		{ "s.slew(5.5, -5)", { "Mount Agent.AGENT_MOUNT_EQUATORIAL_COORDINATES: RA=5.5,DEC=-5",
			"Mount Agent.AGENT_START_PROCESS: SLEW=on" } },
		{ "s.park(); s.unpark(); s.home(); s.enable_tracking(); s.dome_close()", { "Mount Agent.AGENT_START_PROCESS: PARK=on",
			"Mount Agent.AGENT_START_PROCESS: UNPARK=on", "Mount Agent.AGENT_START_PROCESS: HOME=on",
			"Mount Agent.AGENT_START_PROCESS: TRACK_ON=on", "Mount Agent.AGENT_START_PROCESS: DOME_CLOSE=on" } },
		{ "s.dome_slew(90)", { "Mount Agent.DOME_ON_COORDINATES_SET: GOTO=on", "Mount Agent.DOME_HORIZONTAL_COORDINATES: AZ=90" } },
		{ "s.set_rotator_angle(45)", { "Mount Agent.ROTATOR_ON_POSITION_SET: GOTO=on", "Mount Agent.ROTATOR_POSITION: POSITION=45" } },
		{ "s.enable_dome_slaving(); s.disable_ha_limit()", { "Mount Agent.AGENT_PROCESS_FEATURES: ENABLE_DOME_SLAVING=on" },
			"'Mount Agent -> AGENT_PROCESS_FEATURES -> ENABLE_HA_LIMIT' is already unselected" },
		{ "s.calibrate_guiding(2, 500)", { "Guider Agent.AGENT_GUIDER_SETTINGS: EXPOSURE=2",
			"Guider Agent.AGENT_GUIDER_SETTINGS: STEP0=500", "Guider Agent.AGENT_START_PROCESS: CALIBRATION=on" } },
		{ "s.start_guiding(1.5)", { "Guider Agent.AGENT_GUIDER_SETTINGS: EXPOSURE=1.5", "Guider Agent.AGENT_START_PROCESS: GUIDING=on" } },
		{ "s.start_guiding(); s.stop_guiding()", { "Guider Agent.AGENT_START_PROCESS: GUIDING=on",
			"Guider Agent.AGENT_ABORT_PROCESS: ABORT=on" } },
		{ "s.stop_guiding(); s.stop_preview()", {} },
		{ "s.start_preview(1); s.stop_preview()", { "Imager Agent.AGENT_IMAGER_BATCH: COUNT=0,EXPOSURE=1",
			"Imager Agent.AGENT_START_PROCESS: PREVIEW=on", "Imager Agent.AGENT_ABORT_PROCESS: ABORT=on" } },
		{ "s.sync_center(3)", { "Astrometry Agent.AGENT_PLATESOLVER_EXPOSURE: EXPOSURE=3",
			"Astrometry Agent.AGENT_START_PROCESS: CENTER=on" } },
		{ "s.precise_goto(3, 5.5, -5)", { "Astrometry Agent.AGENT_PLATESOLVER_EXPOSURE: EXPOSURE=3",
			"Astrometry Agent.AGENT_PLATESOLVER_GOTO_SETTINGS: RA=5.5,DEC=-5",
			"Astrometry Agent.AGENT_START_PROCESS: PRECISE_GOTO=on" } },
		{ "s.set_solver_filter(\"Red\")", { "Astrometry Agent.AGENT_PLATESOLVER_FILTER: 2=on" } },
		{ "s.load_config(\"Night\")", { "Configuration Agent.AGENT_CONFIG_LOAD: Night=on" } },
		{ "s.load_driver(\"indigo_focuser_dsd\"); s.unload_driver(\"indigo_ccd_simulator\")",
			{ "Server.DRIVERS: indigo_focuser_dsd=on", "Server.DRIVERS: indigo_ccd_simulator=off" } },
		{ "s.wait_for_gps(); s.send_message(\"hello\")", {}, "hello" },
	};
	// fresh() comes before every case, and each expected list holds only that case's own changes.
	for (auto &c : cases) {
		fresh();
		run_to_end(c.body);
		// The sequence must end Ok; on failure the published SEQUENCE_STATE message is printed
		// next to the body that failed.
		EXPECT_EQ(sequence_state(), "Ok") << c.body << ": " << h.published("SEQUENCE_STATE")->message;
		std::vector<std::string> changes;
		// Every change is rendered as device.property: items through describe. The vector
		// comparison below therefore checks both content and order, so one extra or reordered
		// change fails the case.
		for (auto &change : h.changes())
			changes.push_back(change.device + "." + change.property + ": " + describe(change));
		EXPECT_EQ(changes, c.changes) << c.body;
		// The message is checked only when a case names one; the other cases rely on the change
		// list alone.
		if (c.message) {
			EXPECT_TRUE(has_message(c.message)) << c.body;
		}
	}
}

// Each body must end the sequence in Alert with a message that names the cause. Causes come from
// three kinds of setup: a property removed from the host, a property re-defined with state Busy,
// or an alert planted in agents->alerts. The select_program case has no setup and still fails to
// set DSLR_PROGRAM on the imager agent.
TEST_F(SequencerTest, OperationFailuresName) {
	struct {
		const char *body;
		const char *message;
		// Runs against the host after fresh() and before the body; nullptr means the fixture is
		// used as it is. The Busy lambdas change the state of the host's property and then call
		// define with the altered property.
		std::function<void(host &)> prepare;
	} cases[] = {
		{ "s.select_program(\"P\")", "Failed to set 'DSLR_PROGRAM' on 'Imager Agent'", nullptr },
		{ "s.set_gamma(2)", "There is no CCD_GAMMA on Imager Agent", [](host &h) { h.remove("Imager Agent", "CCD_GAMMA"); } },
		{ "s.select_filter(\"Red\")", "Failed to set 'AGENT_WHEEL_FILTER', 'Imager Agent' is busy",
			[](host &h) { h.find("Imager Agent", "AGENT_WHEEL_FILTER")->state = "Busy"; h.define(*h.find("Imager Agent", "AGENT_WHEEL_FILTER")); } },
		{ "s.set_gain(1)", "Failed to set 'CCD_GAIN', 'Imager Agent' is busy",
			[](host &h) { h.find("Imager Agent", "CCD_GAIN")->state = "Busy"; h.define(*h.find("Imager Agent", "CCD_GAIN")); } },
		{ "s.slew(1, 2)", "AGENT_START_PROCESS reports alert", nullptr },
		{ "s.focus(1); s.send_message(\"x\")", "AGENT_START_PROCESS reports alert", nullptr },
		{ "s.wait_for_gps()", "Can't wait for GPS", [](host &h) { h.remove("Mount Agent", "GPS_GEOGRAPHIC_COORDINATES"); } },
		{ "s.stop_guiding()", "There is no AGENT_START_PROCESS on Guider Agent",
			[](host &h) { h.remove("Guider Agent", "AGENT_START_PROCESS"); } },
		{ "s.focus(1)", "Can't save batch", [](host &h) { h.remove("Imager Agent", "AGENT_IMAGER_BATCH"); } },
	};
	for (auto &c : cases) {
		fresh();
		// Alerts are chosen by matching the body text, with keys of the form Device|PROPERTY or
		// Device|PROPERTY|ITEM. Any body containing slew gets a mount AGENT_START_PROCESS alert,
		// and only the text focus(1); s.send gets an imager FOCUSING alert. The last case,
		// s.focus(1) alone, matches neither, so its Can't save batch failure comes only from the
		// removed AGENT_IMAGER_BATCH.
		if (std::string(c.body).find("slew") != std::string::npos)
			agents->alerts.insert("Mount Agent|AGENT_START_PROCESS");
		if (std::string(c.body).find("focus(1); s.send") != std::string::npos)
			agents->alerts.insert("Imager Agent|AGENT_START_PROCESS|FOCUSING");
		// prepare runs after the alerts are planted, so both kinds of setup can apply to one case.
		if (c.prepare)
			c.prepare(h);
		run_to_end(c.body);
		EXPECT_EQ(sequence_state(), "Alert") << c.body;
		EXPECT_TRUE(has_message(c.message)) << c.body;
	}
}

// Stopping a process whose agent shows ABORT on already sends nothing and ends the
// step; the next device step then waits on its own property, not on the process.
TEST_F(SequencerTest, StopWithAbortAlreadyOnLeavesNoWaitBehind) {
	// Both cases start a process and then stop it: step 0 is the start, step 1 the stop and step 2
	// the appended set_gain.
	struct { const char *agent, *body; } cases[] = {
		{ "Imager Agent", "s.start_preview(1); s.stop_preview();" },
		{ "Guider Agent", "s.start_guiding(); s.stop_guiding();" },
	};
	for (auto &c : cases) {
		fresh();
		// ABORT is already on with state Ok before the run, so the stop step finds nothing to
		// switch.
		h.update(c.agent, "AGENT_ABORT_PROCESS", { { "ABORT", ON } }, "Ok");
		// set_gain and the message are appended so that any wait left behind on the abort process
		// would show up as a stuck or failed step 2.
		run_to_end(std::string(c.body) + " s.set_gain(5); s.send_message(\"after\");", 120);
		EXPECT_EQ(sequence_state(), "Ok") << c.agent;
		EXPECT_TRUE(has_message("'" + std::string(c.agent) + " -> AGENT_ABORT_PROCESS -> ABORT' is already selected")) << c.agent;
		// Nothing may reach AGENT_ABORT_PROCESS, while GAIN=5 must go out exactly once.
		EXPECT_TRUE(sent(c.agent, "AGENT_ABORT_PROCESS").empty()) << c.agent;
		EXPECT_EQ(sent("Imager Agent", "CCD_GAIN"), (std::vector<std::string>{ "GAIN=5" })) << c.agent;
		EXPECT_TRUE(has_message("after")) << c.agent;
		EXPECT_EQ(step_state(2), "Ok") << c.agent;
	}
}

// Several special cases share one test; each section after the first begins with fresh().
TEST_F(SequencerTest, AllowancesOfSomeOperations) {
	// set_temperature goes out while the camera is cooling
	h.find("Imager Agent", "CCD_TEMPERATURE")->state = "Busy";
	// A Busy property makes set_gain fail in OperationFailuresName, but a Busy CCD_TEMPERATURE is
	// allowed: enable_cooler still sends TEMPERATURE=-5 and ends Ok.
	h.define(*h.find("Imager Agent", "CCD_TEMPERATURE"));
	run_to_end("s.enable_cooler(-5);");
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_EQ(sent("Imager Agent", "CCD_TEMPERATURE"), (std::vector<std::string>{ "TEMPERATURE=-5" }));

	// set_dome_goto without a dome: Ok after 0.1 s; GOTO already on: Ok without sending
	fresh();
	// With the dome's GOTO switch removed, dome_slew still sends the azimuth, only later.
	h.remove("Mount Agent", "DOME_ON_COORDINATES_SET");
	run("s.dome_slew(10);");
	// Traced: at 0.15 s the step is still Busy and nothing has been sent; by 0.25 s AZ=10 has gone
	// out, so the delay falls in that window.
	h.advance(0.15);
	EXPECT_EQ(step_state(0), "Busy");
	EXPECT_TRUE(sent("Mount Agent", "DOME_HORIZONTAL_COORDINATES").empty());
	h.advance(0.1);
	EXPECT_EQ(sent("Mount Agent", "DOME_HORIZONTAL_COORDINATES"), (std::vector<std::string>{ "AZ=10" }));
	// The rest of the run must then finish.
	EXPECT_TRUE(h.run_to_end(10));
	fresh();
	// With GOTO already on, the switch is not sent again, but the step still ends Ok.
	h.update("Mount Agent", "DOME_ON_COORDINATES_SET", { { "GOTO", ON } }, "Ok");
	run_to_end("s.dome_slew(10);");
	EXPECT_TRUE(sent("Mount Agent", "DOME_ON_COORDINATES_SET").empty());
	EXPECT_EQ(sequence_state(), "Ok");

	// set_solver_filter("0") selects CURRENT
	fresh();
	// Another item is on beforehand. The value "0" is not sent as an item of that name but as
	// CURRENT=on.
	h.update("Astrometry Agent", "AGENT_PLATESOLVER_FILTER", { { "1", ON } }, "Ok");
	run_to_end("s.set_solver_filter(\"0\");");
	EXPECT_EQ(sent("Astrometry Agent", "AGENT_PLATESOLVER_FILTER"), (std::vector<std::string>{ "CURRENT=on" }));

	// start_guiding ends as soon as guiding turns Busy
	fresh();
	// The run ends while the guider's AGENT_START_PROCESS is still Busy, so start_guiding does not
	// wait for guiding to finish.
	run_to_end("s.start_guiding();", 5);
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_EQ(h.find("Guider Agent", "AGENT_START_PROCESS")->state, "Busy");

	// the imager's upload mode already BOTH: no change, no warning
	fresh();
	// Unlike the already-selected frame type in OperationsSendTheirChanges, an upload mode already
	// at BOTH is skipped without any message containing "is already"; the loop below scans every
	// message.
	h.update("Imager Agent", "CCD_UPLOAD_MODE", { { "BOTH", ON } }, "Ok");
	run_to_end("s.capture_batch(1, 1);");
	EXPECT_TRUE(sent("Imager Agent", "CCD_UPLOAD_MODE").empty());
	EXPECT_EQ(sequence_state(), "Ok");
	for (auto &m : h.messages())
		EXPECT_EQ(m.find("is already"), std::string::npos) << m;
}

// The planted FOCUSING alert is reported, yet the sequence stays Ok and goes on to the next
// message. Two AGENT_IMAGER_BATCH sends are expected, the focus batch and the restore after it,
// both within step 0. The ignore_failure flag of indigo_sequencer must be false again afterwards.
TEST_F(SequencerTest, FocusIgnoringFailureGoesOn) {
	agents->alerts.insert("Imager Agent|AGENT_START_PROCESS|FOCUSING");
	run_to_end("s.focus_ignore_failure(1); s.send_message(\"after\");");
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_TRUE(has_message("AGENT_START_PROCESS reports alert"));
	EXPECT_TRUE(has_message("after"));
	EXPECT_EQ(step_state(0), "Ok");	// restore_batch ran in the same step
	EXPECT_EQ(sent("Imager Agent", "AGENT_IMAGER_BATCH").size(), 2u);
	EXPECT_EQ(h.eval("indigo_sequencer.ignore_failure"), "false");
}

// With slew_time 3 the park runs long enough to be seen Busy and then Ok. The step's message
// arrives between 0.4 s and 0.6 s after the process turns Ok, which is the half-second settle this
// test pins down. The ASSERTs stop the test if either state never comes within the run_until
// limit, since the timing checks would mean nothing then.
TEST_F(SequencerTest, MountProcessesSettleHalfASecond) {
	agents->slew_time = 3;
	run("s.park(); s.send_message(\"parked\");");
	ASSERT_TRUE(h.run_until([&]() { return h.find("Mount Agent", "AGENT_START_PROCESS")->state == "Busy"; }, 10));
	ASSERT_TRUE(h.run_until([&]() { return h.find("Mount Agent", "AGENT_START_PROCESS")->state == "Ok"; }, 10));
	h.advance(0.4);
	EXPECT_FALSE(has_message("parked"));
	h.advance(0.2);
	EXPECT_TRUE(has_message("parked"));
}

// A second imager agent is added, and select_imager_agent sends the later select_filter to it:
// Blue goes out as 4=on on "Imager Agent @ b". disable_verbose comes first, so the
// already-selected notice that select_frame_type("Light") gives in OperationsSendTheirChanges must
// not appear.
TEST_F(SequencerTest, SettingsAndAgentSelection) {
	add_imager_agent(h, "Imager Agent @ b", agents);
	run_to_end("s.disable_verbose(); s.select_frame_type(\"Light\"); s.select_imager_agent(\"Imager Agent @ b\");"
		"s.select_filter(\"Blue\"); s.select_mount_agent(\"M\"); s.select_guider_agent(\"G\"); s.select_solver_agent(\"P\");");
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_FALSE(has_message("'Imager Agent -> CCD_FRAME_TYPE -> Light' is already selected"));
	EXPECT_EQ(sent("Imager Agent @ b", "AGENT_WHEEL_FILTER"), (std::vector<std::string>{ "4=on" }));
	// After the selections, entries 2 to 5 of indigo_sequencer.devices hold the imager, mount,
	// guider and solver agents in that order.
	EXPECT_EQ(h.eval("indigo_sequencer.devices.slice(2, 6)"), "[\"Imager Agent @ b\",\"M\",\"G\",\"P\"]");
}

// Each case seeds the mount's HA, then runs a break, a message that may be skipped, a resume point
// and a final message. The cases show the wrap at 24 hours. With limit 2, HA 2.5 and 13.0 break
// but 1.0 and 14.5 do not. With limit 23.5, HA 0.2 and 23.9 break but 23.0 does not. A limit of -1
// is reported as 23.000, so 23.5 breaks and 22.5 does not.
TEST_F(SequencerTest, BreakAtHourAngle) {
	struct { double ha, limit; bool breaks; const char *message; } cases[] = {
		{ 0.2, 23.5, true, "Break executed: HA 0.200 past limit 23.500" },
		{ 23.0, 23.5, false, nullptr },
		{ 23.9, 23.5, true, "Break executed: HA 23.900 past limit 23.500" },
		{ 1.0, 2.0, false, nullptr },
		{ 2.5, 2.0, true, "Break executed: HA 2.500 past limit 2.000" },
		{ 13.0, 2.0, true, "Break executed: HA 13.000 past limit 2.000" },
		{ 14.5, 2.0, false, nullptr },
		{ 23.5, -1, true, "Break executed: HA 23.500 past limit 23.000" },
		{ 22.5, -1, false, nullptr },
	};
	for (auto &c : cases) {
		fresh();
		h.update("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", { { "HA", value::of(c.ha) } }, "Ok");
		// std::to_string writes the limit with six decimals, for example -1.000000, so the script
		// receives a number rather than the hours:minutes text that RecordingTest uses.
		run_to_end("s.break_at_ha(" + std::to_string(c.limit) + "); s.send_message(\"skipped\"); s.resume_point();"
			"s.send_message(\"after\");");
		std::string label = std::to_string(c.ha) + " / " + std::to_string(c.limit);
		EXPECT_EQ(sequence_state(), "Ok") << label;
		EXPECT_EQ(has_message("skipped"), !c.breaks) << label;
		EXPECT_TRUE(has_message("after")) << label;
		// A fired break leaves step 0 in Alert while the sequence as a whole ends Ok, and the run
		// resumes at resume point #1.
		EXPECT_EQ(step_state(0), c.breaks ? "Alert" : "Ok") << label;
		if (c.message) {
			EXPECT_TRUE(has_message(c.message)) << label;
			EXPECT_TRUE(has_message("Resumed from break at resume point #1")) << label;
		}
	}
	fresh();	// without the mount's coordinates there is no break
	h.remove("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY");
	run_to_end("s.break_at_ha(1); s.send_message(\"skipped\");");
	EXPECT_TRUE(has_message("skipped"));
}

// The script waits until ten minutes after the clock start, sends ten, and waits for a time
// already past. It then breaks at five minutes after the start, which is already behind by then.
TEST_F(SequencerTest, TimeWaitsAndBreaks) {
	// the clock starts at 2026-01-01 00:00:00 UTC
	run("s.wait_until(\"2026-01-01 00:10:00\"); s.send_message(\"ten\"); s.wait_until(\"2025-12-31 23:00:00\");"
		"s.break_at(\"2026-01-01 00:05:00\"); s.send_message(\"skipped\"); s.resume_point(); s.send_message(\"end\");");
	// One second in, the wait reports its target in UTC.
	h.advance(1);
	EXPECT_TRUE(has_message("Suspended until 2026-01-01T00:10:00 UTC"));
	// That makes 599 s in total, one short of the ten-minute target, so ten is not sent yet.
	h.advance(598);
	EXPECT_FALSE(has_message("ten"));
	// The past target does not fail: its step 2 ends Ok with Target time has passed. The break
	// fires because its time is already behind, so skipped is never sent and end follows the
	// resume point.
	EXPECT_TRUE(h.run_to_end(10));
	EXPECT_TRUE(has_message("ten"));
	EXPECT_TRUE(has_message("Target time has passed"));
	EXPECT_EQ(step_state(2), "Ok");
	EXPECT_TRUE(has_message("Break executed"));
	EXPECT_FALSE(has_message("skipped"));
	EXPECT_TRUE(has_message("end"));
	EXPECT_EQ(sequence_state(), "Ok");

	fresh();
	// A break five hours ahead does not fire: kept is sent, step 0 ends Ok, and wait reports its
	// duration.
	run_to_end("s.break_at(\"2026-01-01 05:00:00\"); s.send_message(\"kept\"); s.wait(2.5);");
	EXPECT_TRUE(has_message("kept"));
	EXPECT_TRUE(has_message("Suspended for 2.5s"));
	EXPECT_EQ(step_state(0), "Ok");
}

// The solar altitude starts at 5° and drops one degree a minute. The callback also checks that the
// fixture passes latitude 50 and longitude 14.5. Polling happens once a minute, so the wait for
// below -2.5° does not end when the sun crosses at 450 s. It ends at the 480 s poll, where the
// altitude is -3°, hence the 480 to 482 s window checked below.
TEST_F(SequencerTest, AltitudeWaitsPollEveryMinute) {
	double sun_at_start = h.now();
	h.solar_altitude = [&](double now, double latitude, double longitude) {
		EXPECT_EQ(latitude, 50);
		EXPECT_EQ(longitude, 14.5);
		return 5 - (now - sun_at_start) / 60;	// one degree a minute
	};
	run("s.wait_until_solar_altitude_below(-2.5); s.send_message(\"dark\");");
	h.advance(1);
	// The first check reports the altitude with one decimal.
	EXPECT_TRUE(has_message("Waiting for solar altitude to drop below -2.5° (currently 5.0°)"));
	h.advance(60);
	// After 61 s the second poll reports 4.0°.
	EXPECT_TRUE(has_message("Solar altitude 4.0°, waiting for < -2.5°"));
	EXPECT_FALSE(has_message("dark"));
	EXPECT_TRUE(h.run_to_end(600));
	EXPECT_TRUE(has_message("dark"));
	EXPECT_GE(h.now() - sun_at_start, 480);
	EXPECT_LE(h.now() - sun_at_start, 482);

	fresh();
	// Returns 40 only for the exact RA and Dec given and -90 otherwise, so swapped or altered
	// coordinates would show in the messages.
	h.target_altitude = [](double, double ra, double dec, double, double) { return ra == 5.5 && dec == -5 ? 40.0 : -90.0; };
	// The wait passes at once since 40 > 30 and the break fires since 40 < 50. The solar-altitude
	// break does not fire, so kept is sent.
	run_to_end("s.wait_until_target_altitude_above(30, 5.5, -5); s.break_if_target_altitude_below(50, 5.5, -5);"
		"s.send_message(\"skipped\"); s.resume_point(); s.break_if_solar_altitude_above(10); s.send_message(\"kept\");");
	EXPECT_TRUE(has_message("Target altitude 40.0° is already above 30°"));
	EXPECT_TRUE(has_message("Break executed: target altitude 40.0° below 50°"));
	EXPECT_FALSE(has_message("skipped"));
	EXPECT_TRUE(has_message("kept"));
	EXPECT_EQ(sequence_state(), "Ok");

	fresh();
	// A fixed 12.25° is shown with one decimal as 12.3°. The break fires since that is above 10,
	// and the wait ends at once since it is below 20.
	h.solar_altitude = [](double, double, double) { return 12.25; };
	// Without GEOGRAPHIC_COORDINATES, the first indigo_solar_altitude call receives [0,0] as its
	// arguments.
	h.remove("Mount Agent", "GEOGRAPHIC_COORDINATES");
	run_to_end("s.break_if_solar_altitude_above(10); s.send_message(\"skipped\"); s.resume_point(); "
		"s.wait_until_solar_altitude_below(20);");
	EXPECT_TRUE(has_message("Break executed: solar altitude 12.3° above 10°"));
	EXPECT_TRUE(has_message("Solar altitude 12.3° is already below 20°"));
	EXPECT_EQ(h.calls_of("indigo_solar_altitude")[0].args, "[0,0]");
}
