// Sequence recording: entries, step numbers, operation numbers, exposure totals.
#include "test_fixture.h"

using namespace seqhost;

namespace {

// Decodes a JSON array of strings (as produced by JSON.stringify).
std::vector<std::string> json_strings(const std::string &json) {
	// Finds each opening quote and copies up to the next unescaped quote. \n and \t become newline
	// and tab, and any other escaped character is kept as written, so \" gives a quote. Text
	// outside quotes, such as brackets, commas and numbers, is skipped: ["a","b\"c"] yields a and
	// b"c.
	std::vector<std::string> out;
	size_t i = 0;
	while ((i = json.find('"', i)) != std::string::npos) {
		std::string s;
		for (i++; i < json.size() && json[i] != '"'; i++) {
			if (json[i] == '\\' && i + 1 < json.size()) {
				char e = json[++i];
				s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
			} else {
				s += json[i];
			}
		}
		out.push_back(s);
		// Steps past the closing quote so the next find does not take it as an opening one.
		i++;
	}
	return out;
}

// Adds helpers that read the recorded sequence back from the script through h.eval.
class RecordingTest : public SequencerTest {
protected:
	// Entries of s as "step|progress|exposure|execute".
	std::vector<std::string> entries(const std::string &body) {
		// Each entry is flattened in script to step|progress|exposure|execute and comes back as
		// one JSON array of strings.
		record(body);
		return json_strings(h.eval("s.sequence.map(function (e) { return e.step + '|' + e.progress + '|' + e.exposure + '|' + e.execute; })"));
	}
	// JSON text of [step, progress, exposure] as they stand after recording.
	std::string totals() { return h.eval("[s.step, s.progress, s.exposure]"); }
};

}

// Traced from the cases: step is the step an entry belongs to, progress counts the operations
// before it, and exposure counts the seconds recorded so far. capture_batch(10, 30) gives three
// entries in step 0 with progress 0 to 2, then totals [1,3,300] from 10 × 30 s. In loops,
// bookkeeping entries such as enter_loop and increment_loop do not raise progress, and the body is
// listed once per iteration. disable_reset_loop_content_state drops the reset_loop_content
// entries, and repeat(0) records only enter_loop and exit_loop. Recovery and resume points share
// one counter: recovery_point(1), resume_point(2), recovery_point(3).
TEST_F(RecordingTest, EntriesStepsAndTotals) {
	struct {
		const char *body;
		std::vector<std::string> entries;
		const char *totals;	// [next step, operations, exposure]
	} cases[] = {
		{ "s.capture_batch(10, 30);",
			{ "0|0|0|set_batch(10,30)", "0|1|0|set_upload_mode(\"BOTH\")", "0|2|0|capture_batch()" }, "[1,3,300]" },
		{ "s.repeat(3, function () { s.wait(5); });",
			{ "0|0|0|enter_loop()", "0|0|0|reset_loop_content()", "1|0|0|wait(5,false)", "0|1|0|increment_loop(1)",
				"0|1|0|reset_loop_content()", "1|1|0|wait(5,false)", "0|2|0|increment_loop(2)", "0|2|0|reset_loop_content()",
				"1|2|0|wait(5,false)", "2|3|0|exit_loop()" }, "[2,3,0]" },
		{ "s.repeat(0, function () { s.wait(5); }); s.park();",
			{ "0|0|0|enter_loop()", "0|0|0|exit_loop()", "1|0|0|start_mount_process(\"PARK\")" }, "[2,1,0]" },
		{ "s.disable_reset_loop_content_state(); s.repeat(2, function () { s.capture_batch(\"flat\", 5, 2); });",
			{ "0|0|0|enter_loop()", "1|0|0|set_local_mode(null,\"flat\",null)", "1|1|0|set_batch(5,2)",
				"1|2|0|set_upload_mode(\"BOTH\")", "1|3|0|capture_batch()", "0|4|10|increment_loop(1)",
				"1|4|10|set_local_mode(null,\"flat\",null)", "1|5|10|set_batch(5,2)", "1|6|10|set_upload_mode(\"BOTH\")",
				"1|7|10|capture_batch()", "2|8|20|exit_loop()" }, "[2,8,20]" },
		{ "s.capture_batch(5, 2); s.capture_stream(\"s\", 2, 3);",
			{ "0|0|0|set_batch(5,2)", "0|1|0|set_upload_mode(\"BOTH\")", "0|2|0|capture_batch()",
				"1|3|10|set_local_mode(null,\"s\",null)", "1|4|10|set_batch(2,3)", "1|5|10|set_upload_mode(\"BOTH\")",
				"1|6|10|start_imager_process(\"STREAMING\")" }, "[2,7,16]" },
		{ "s.disable_reset_loop_content_state(); s.repeat(2, function () { s.repeat(2, function () { s.wait(1); }); }); s.wait(2);",
			{ "0|0|0|enter_loop()", "1|0|0|enter_loop()", "2|0|0|wait(1,false)", "1|1|0|increment_loop(1)", "2|1|0|wait(1,false)",
				"3|2|0|exit_loop()", "0|2|0|increment_loop(1)", "1|2|0|enter_loop()", "2|2|0|wait(1,false)",
				"1|3|0|increment_loop(1)", "2|3|0|wait(1,false)", "3|4|0|exit_loop()", "3|4|0|exit_loop()",
				"3|4|0|wait(2,false)" }, "[4,5,0]" },
		{ "s.recovery_point(); s.disable_reset_loop_content_state(); s.repeat(2, function () { s.resume_point(); }); s.recovery_point();",
			{ "0|0|0|recovery_point(1)", "1|1|0|enter_loop()", "2|1|0|resume_point(2)", "1|2|0|increment_loop(1)",
				"2|2|0|resume_point(2)", "3|3|0|exit_loop()", "3|3|0|recovery_point(3)" }, "[4,4,0]" },
	};
	for (auto &c : cases) {
		// The script's s is deleted before each case, and the totals expect counts from zero for
		// every case.
		h.run_script("delete s;");
		EXPECT_EQ(entries(c.body), c.entries) << c.body;
		EXPECT_EQ(totals(), c.totals) << c.body;
	}
}

// Each call is followed by s.park(), so all its operations must land in step 0 and the park alone
// in step 1; this proves the call takes exactly one step. The texts show argument conversions:
// select_frame_type(3) records "3" and break_at_ha("-1:30") records -1.5. A string given to
// wait_until records wait_until_utc and a number records wait_until_time, while break_at turns the
// same string into 1767240000. Altitude methods move the limit after RA and Dec.
TEST_F(RecordingTest, MethodsWriteTheirOperations) {
	struct {
		const char *call;
		std::vector<std::string> operations;
	} cases[] = {
		{ "s.select_filter(\"Red \\\"1\\\"\")", { "select_filter(\"Red \\\"1\\\"\")" } },
		{ "s.set_fits_header(\"OBSERVER\", \"Me\")", { "set_fits_header(\"OBSERVER\",\"Me\")" } },
		{ "s.load_driver(\"indigo_ccd_simulator\")", { "load_driver(\"indigo_ccd_simulator\")" } },
		{ "s.select_frame_type(3)", { "select_frame_type(\"3\")" } },
		{ "s.set_frame(0, 0, 800, 600)", { "set_frame(0,0,800,600)" } },
		{ "s.reset_frame()", { "reset_frame()" } },
		{ "s.set_gain(120)", { "set_gain(120)" } },
		{ "s.wait_until_solar_altitude_below(-12)", { "wait_until_solar_altitude_below(-12)" } },
		{ "s.enable_verbose()", { "set_verbose(true)" } },
		{ "s.disable_verbose()", { "set_verbose(false)" } },
		{ "s.wait(30)", { "wait(30,false)" } },
		{ "s.wait_until(1767240000)", { "wait_until_time(1767240000)" } },
		{ "s.wait_until(\"2026-01-01 04:00:00\")", { "wait_until_utc(\"2026-01-01 04:00:00\")" } },
		{ "s.continue_on_failure()", { "set_failure_handling(2)" } },
		{ "s.recover_on_failure()", { "set_failure_handling(1)" } },
		{ "s.abort_on_failure()", { "set_failure_handling(0)" } },
		{ "s.break_at(\"2026-01-01 04:00:00\")", { "break_at(1767240000)" } },
		{ "s.break_at(1767240001)", { "break_at(1767240001)" } },
		{ "s.break_at_ha(\"-1:30\")", { "break_at_ha(-1.5)" } },
		{ "s.break_at_ha(23.5)", { "break_at_ha(23.5)" } },
		{ "s.wait_until_target_altitude_above(30, 5.5, -5)", { "wait_until_target_altitude_above(5.5,-5,30)" } },
		{ "s.break_if_target_altitude_below(20, 5.5, -5)", { "break_if_target_altitude_below(5.5,-5,20)" } },
		{ "s.enable_cooler(-10)", { "select_cooler(\"ON\")", "set_temperature(-10)" } },
		{ "s.disable_cooler()", { "select_cooler(\"OFF\")" } },
		{ "s.enable_dithering(3, 60, 1)", { "set_imager_dithering(1)", "set_guider_dithering(3,60)",
			"set_imager_feature(\"ENABLE_DITHERING\", true)" } },
		{ "s.disable_dithering()", { "set_imager_feature(\"ENABLE_DITHERING\", false)" } },
		{ "s.enable_meridian_flip(true, 0.25)", { "set_use_solver(true)", "set_pause_after_transit(0.25)",
			"set_imager_feature(\"PAUSE_AFTER_TRANSIT\", true)" } },
		{ "s.disable_meridian_flip()", { "set_imager_feature(\"PAUSE_AFTER_TRANSIT\", false)" } },
		{ "s.enable_filter_offsets()", { "set_imager_feature(\"APPLY_FILTER_OFFSETS\", true)" } },
		{ "s.set_directory(\"/data\")", { "set_local_mode(\"/data\",null,null)" } },
		{ "s.set_file_template(\"M42_XXX\")", { "set_local_mode(null,\"M42_XXX\",null)" } },
		{ "s.set_object_name(\"M42\")", { "set_local_mode(null,null,\"M42\")" } },
		{ "s.start_preview(2)", { "set_batch(0,2)", "start_imager_process(\"PREVIEW\", \"Busy\")" } },
		{ "s.set_automatic_focuser_mode()", { "set_focuser_mode(\"AUTOMATIC\")" } },
		{ "s.focus(2)", { "save_batch()", "set_batch(1, 2, 0)", "focus(false)", "restore_batch()" } },
		{ "s.focus_ignore_failure(2)", { "save_batch()", "set_batch(1, 2, 0)", "focus(true)", "restore_batch()" } },
		{ "s.clear_focuser_selection()", { "start_imager_process(\"CLEAR_SELECTION\")" } },
		{ "s.set_focuser_position(1000)", { "set_focuser_goto()", "set_focuser_position(1000)" } },
		{ "s.slew(5.5, -5)", { "set_coordinates(5.5,-5)", "start_mount_process(\"SLEW\")" } },
		{ "s.dome_open()", { "start_mount_process(\"DOME_OPEN\")" } },
		{ "s.dome_slew(90)", { "set_dome_goto()", "dome_slew(90)" } },
		{ "s.enable_dome_slaving()", { "set_mount_feature(\"ENABLE_DOME_SLAVING\", true)" } },
		{ "s.make_field_derotation_not_persistent()", { "set_mount_feature(\"MAKE_FIELD_DEROTATION_PERSISTENT\", false)" } },
		{ "s.calibrate_guiding()", { "start_guider_process(\"CALIBRATION\")" } },
		{ "s.calibrate_guiding(2, 500)", { "set_guider_exposure(2)", "set_guider_calibration_step(500)",
			"start_guider_process(\"CALIBRATION\")" } },
		{ "s.start_guiding(1.5)", { "set_guider_exposure(1.5)", "start_guiding()" } },
		{ "s.start_guiding()", { "start_guiding()" } },
		{ "s.start_guiding_exposure(2)", { "set_guider_exposure(2)", "start_guiding()" } },
		{ "s.clear_guider_selection()", { "start_guider_process(\"CLEAR_SELECTION\")" } },
		{ "s.sync_center(3)", { "set_solver_exposure(3)", "start_astrometry_process(\"CENTER\")" } },
		{ "s.precise_goto(3, 5.5, -5)", { "set_solver_exposure(3)", "set_solver_target(5.5, -5)",
			"start_astrometry_process(\"PRECISE_GOTO\")" } },
		{ "s.set_rotator_angle(45)", { "set_rotator_goto()", "set_rotator_angle(45)" } },
	};
	for (auto &c : cases) {
		h.run_script("delete s;");
		record(std::string(c.call) + "; s.park();");
		auto all = json_strings(h.eval("s.sequence.map(function (e) { return e.step + ' ' + e.execute; })"));
		std::vector<std::string> expected;
		for (auto &o : c.operations)
			expected.push_back("0 " + o);
		expected.push_back("1 start_mount_process(\"PARK\")");
		EXPECT_EQ(all, expected) << c.call;
	}
}

// The message counts add up across the three records. In the first record, only the first
// wait_until and the first break_at more than 12 hours ahead warn; the later ones in that sequence
// stay silent. In the second, 11:59:59 and exactly 12:00:00 ahead do not warn. The last record is
// 50000 s, about 13.9 h, past the clock start, and it warns again in that new record.
TEST_F(RecordingTest, TwelveHourWarningsOncePerSequence) {
	// the host clock starts at 2026-01-01 00:00:00 UTC
	record("s.wait_until(\"2026-01-01 13:00:00\"); s.wait_until(\"2026-01-01 14:00:00\"); s.wait_until(\"2026-01-01 01:00:00\");"
		"s.break_at(\"2026-01-01 13:00:00\"); s.break_at(\"2026-01-01 15:00:00\");");
	EXPECT_EQ(count_messages("Possible error - 'wait_until' will block for more than 12 hours!"), 1);
	EXPECT_EQ(count_messages("Possible error - 'break_at' will fire in more than 12 hours!"), 1);
	record("s.wait_until(\"2026-01-01 11:59:59\"); s.break_at(\"2026-01-01 12:00:00\");");
	EXPECT_EQ(count_messages("Possible error - 'wait_until' will block for more than 12 hours!"), 1);
	EXPECT_EQ(count_messages("Possible error - 'break_at' will fire in more than 12 hours!"), 1);
	record("s.wait_until(1767225600 + 50000);");
	EXPECT_EQ(count_messages("Possible error - 'wait_until' will block for more than 12 hours!"), 2);
}

// A new Sequence has an empty name, zero counters and no entries. It keeps reset_loop_content
// entries on and has both twelve-hour warnings armed.
TEST_F(RecordingTest, NewSequenceStartsEmpty) {
	EXPECT_EQ(h.eval("(function () { var q = new Sequence(); return [q.name, q.step, q.recovery_point_index, q.progress, "
		"q.exposure, q.sequence.length, q.reset_loop_content_state, q.warn_break_at_12, q.warn_wait_until_12]; })()"),
		"[\"\",0,0,0,0,0,true,true,true]");
}
