// Sequencer library: resource, ES5.1-only use, installation, enumeration,
// solver-agent choice and reinstallation.
#include "test_fixture.h"

#include <QFile>
#include <QRegularExpression>

#include "scripts_resources.h"

using namespace seqhost;

TEST(SequencerLibrary, ResourceHoldsTheSourceFile) {
	QFile source(QString::fromUtf8(getenv("ZEL_SOURCE_DIR")) + "/resources/scripts/Sequencer.js");
	ASSERT_TRUE(source.open(QIODevice::ReadOnly));
	// The embedded resource must match the source file byte for byte, so the built-in script
	// cannot differ from the file kept in the source tree.
	EXPECT_EQ(zel_sequencer_script(), source.readAll());
}

// Strips comments, string and regular-expression-free literals so that words are code only.
static std::string code_only(const std::string &text) {
	// Comments are removed and each string literal becomes "". For example, `a = 'x//y'; // c`
	// becomes `a = ""; ` followed by a newline. Backticks are not treated as quotes, so template
	// literals survive and can be detected.
	std::string out;
	for (size_t i = 0; i < text.size(); i++) {
		char c = text[i];
		if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
			// The loop stops on the newline itself. The for loop's own i++ then steps past it, and
			// the newline is written to out by hand.
			while (i < text.size() && text[i] != '\n')
				i++;
			out += '\n';
		} else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
			i = text.find("*/", i + 2);
			if (i == std::string::npos)
				break;
			// i moves onto the closing '/', and the for loop's increment steps past it.
			i++;
		} else if (c == '"' || c == '\'') {
			// A backslash skips the next character, so an escaped quote does not end the literal.
			// An unterminated literal runs to the end of the text.
			for (i++; i < text.size() && text[i] != c; i++)
				if (text[i] == '\\')
					i++;
			out += "\"\"";
		} else {
			out += c;
		}
	}
	return out;
}

TEST(SequencerLibrary, SourceUsesNoEs2015Syntax) {
	std::string code = code_only(library_text());
	// The patterns run on the stripped code, so a keyword inside a string or comment does not
	// count. \b keeps names such as "constant" from matching const.
	const char *patterns[] = { "\\blet\\b", "\\bconst\\b", "=>", "`", "\\bclass\\b", "\\bfor\\s*\\([^)]*\\bof\\b",
		"\\.\\.\\.", "\\bof\\s*\\(", "\\byield\\b", "\\basync\\b", "\\bawait\\b", "\\bimport\\b", "\\bexport\\b" };
	for (auto pattern : patterns)
		EXPECT_FALSE(QRegularExpression(pattern).match(QString::fromStdString(code)).hasMatch()) << pattern;
}

TEST(SequencerLibrary, HostRemovesEs2015BuiltIns) {
	host h;
	const char *gone[] = { "[].find", "[].findIndex", "[].includes", "[].fill", "''.startsWith", "''.endsWith",
		"''.includes", "''.repeat", "''.padStart", "Object.assign", "Object.is", "Array.from", "Number.isInteger",
		"Math.trunc", "Math.sign", "this.Symbol", "this.Map", "this.Set", "this.Promise", "this.Proxy", "this.Reflect",
		"this.WeakMap", "this.Uint8Array", "this.ArrayBuffer", "this.Duktape" };
	for (auto expression : gone)
		EXPECT_EQ(h.eval("typeof " + std::string(expression)), "\"undefined\"") << expression;
	// The ES5 built-ins are checked as well, to show that the removal did not go too far.
	EXPECT_EQ(h.eval("[3, 1, 2].sort().join()"), "\"1,2,3\"");	// ES5 stays
	EXPECT_EQ(h.eval("JSON.stringify({a: [1]})"), "\"{\\\"a\\\":[1]}\"");
	for (auto syntax : { "(() => 1)()", "`x`", "class A {}", "let a = 1; a" })
		EXPECT_EQ(h.eval(syntax).rfind("error: ", 0), 0u) << syntax;
}

TEST_F(SequencerTest, InstallationDefinesThePropertiesOnce) {
	// SetUp's load has already installed the library, exactly once.
	EXPECT_EQ(count_messages("Sequencer installed"), 1);
	std::vector<std::string> expected = { "SEQUENCE_NAME", "SEQUENCE_STATE", "SEQUENCE_STEP_STATE", "AGENT_ABORT_PROCESS",
		"AGENT_PAUSE_PROCESS", "SEQUENCE_RESET", "FLIPPER_STATE" };
	// The names are compared in the order they were published.
	EXPECT_EQ(h.published_names(), expected);
	const property *state = h.published("SEQUENCE_STATE");
	ASSERT_TRUE(state);
	EXPECT_EQ(state->group, "Sequencer");
	EXPECT_EQ(state->label, "State");
	EXPECT_EQ(state->perm, "RO");
	EXPECT_EQ(state->number("STEP"), -1);
	EXPECT_EQ(state->find("STEP")->label, "Executing step");
	EXPECT_EQ(state->find("STEP")->min, -1);
	EXPECT_EQ(state->find("EXPOSURE_TOTAL")->max, 1000000);
	EXPECT_EQ(state->find("PROGRESS")->format, "%g");
	const property *pause = h.published("AGENT_PAUSE_PROCESS");
	EXPECT_EQ(pause->find("PAUSE_WAIT")->label, "Pause (before next operation)");
	EXPECT_EQ(pause->rule, "ONE_OF_MANY");
	const property *flipper = h.published("FLIPPER_STATE");
	EXPECT_EQ(flipper->rule, "AnyOfMany");
	EXPECT_EQ(flipper->items.size(), 7u);
	EXPECT_EQ(flipper->find("WAITING_FOR_SYNC_AND_CENTER")->label, "Waiting for sync & center");
	// The install makes ten deletion calls. On reinstall the last of them removes LOOP_9.
	EXPECT_EQ(h.calls_of("indigo_delete_property").size(), 10u);
	EXPECT_EQ(h.eval("indigo_event_handlers.indigo_sequencer === indigo_sequencer"), "true");

	// a second run sends nothing, deletes the loops again and leaves none defined
	h.clear_records();
	// The repeat publishes LOOP_0 once it runs.
	run("s.repeat(2, function () { s.wait(100); });");
	h.advance(1);
	ASSERT_TRUE(h.published("LOOP_0"));
	// reinstalling while a sequence runs drops it (see the Reinstall* tests)
	ASSERT_TRUE(h.load_library(library_text()));
	// The records were cleared, so zero shows that reinstalling sends no second "Sequencer
	// installed".
	EXPECT_EQ(count_messages("Sequencer installed"), 0);
	EXPECT_FALSE(h.published("LOOP_0"));
	auto deletions = h.calls_of("indigo_delete_property");
	ASSERT_GE(deletions.size(), 10u);
	// The arguments are recorded as a JSON array of device and property name.
	EXPECT_EQ(deletions.back().args, "[\"Scripting Agent\",\"LOOP_9\"]");
}

TEST_F(SequencerTest, EnumerationFollowsDeviceAndName) {
	run("s.repeat(2, function () { s.wait(100); });");
	h.advance(1);
	// An empty device or name matches anything. The other device defines nothing, and LOOP_1 does
	// not exist because only one loop is running.
	struct { const char *device, *name; std::vector<std::string> defined; } cases[] = {
		{ "Imager Agent", "", {} },
		{ "", "SEQUENCE_RESET", { "SEQUENCE_RESET" } },
		{ "Scripting Agent", "LOOP_0", { "LOOP_0" } },
		{ "Scripting Agent", "LOOP_1", {} },
		{ "", "", { "SEQUENCE_NAME", "SEQUENCE_STATE", "SEQUENCE_STEP_STATE", "AGENT_ABORT_PROCESS", "AGENT_PAUSE_PROCESS",
			"SEQUENCE_RESET", "LOOP_0", "FLIPPER_STATE" } },
	};
	for (auto &c : cases) {
		h.clear_records();
		h.enumerate(c.device, c.name);
		std::vector<std::string> defined;
		for (auto &call : h.calls())
			if (call.function.rfind("indigo_define_", 0) == 0) {
				// The arguments start with the quoted device, so the name begins after the first
				// `,"`. For example, ["Scripting Agent","LOOP_0",...] gives LOOP_0.
				size_t start = call.args.find(",\"") + 2;
				defined.push_back(call.args.substr(start, call.args.find('"', start) - start));
			}
		EXPECT_EQ(defined, c.defined) << c.device << " / " << c.name;
	}
	const property *loop = h.published("LOOP_0");
	ASSERT_TRUE(loop);
	EXPECT_EQ(loop->label, "Loop 0");
	EXPECT_EQ(loop->find("STEP")->label, "Loop at");
	EXPECT_EQ(loop->find("COUNT")->label, "Iterations elapsed");
}

TEST(SequencerSolverChoice, PrefersTheImagersHostThenLocal) {
	// This suffix is the host part of an agent name, as sequencer_agent_host shows below.
	const std::string H = " @ observatory";
	struct {
		const char *name;
		std::string imager;
		std::vector<std::string> solvers;
		std::string choice;
	} cases[] = {
		{ "imager host wins", "Imager Agent" + H, { "Astrometry Agent", "Platesolver Agent" + H }, "Platesolver Agent" + H },
		{ "only a third host", "Imager Agent" + H, { "Astrometry Agent @ garden" }, "Astrometry Agent @ garden" },
		{ "none loaded", "Imager Agent" + H, {}, "Astrometry Agent" + H },
		{ "local beats remote", "Imager Agent", { "Astrometry Agent @ garden", "Platesolver Agent" }, "Platesolver Agent" },
		{ "first remote kept", "Imager Agent", { "Astrometry Agent @ a", "Platesolver Agent @ b" }, "Astrometry Agent @ a" },
		{ "last local kept", "Imager Agent" + H, { "Astrometry Agent", "Platesolver Agent" }, "Platesolver Agent" },
		{ "third solver kind", "Imager Agent", { "ASTAP Agent" }, "ASTAP Agent" },
		{ "unknown imager: local", "Imager Agent @ nowhere", { "Astrometry Agent @ nowhere", "Astrometry Agent" },
			"Astrometry Agent" },
	};
	for (auto &c : cases) {
		host h;
		auto options = std::make_shared<agent_options>();
		// The "nowhere" imager is never added, so its host is unknown and the local solver is
		// chosen.
		if (c.imager != "Imager Agent @ nowhere")
			add_imager_agent(h, c.imager, options);
		for (auto &s : c.solvers)
			add_solver_agent(h, s, options);
		// A property on the imager that is not a solver must neither be chosen nor cause errors.
		h.define(make_property("Imager Agent", "NOT_A_SOLVER", property_type::number, { { "X", value::of(0) } }));
		ASSERT_TRUE(h.load_library(library_text()));
		EXPECT_EQ(h.eval("sequencer_solver_agent(\"" + c.imager + "\")"), "\"" + c.choice + "\"") << c.name;
		EXPECT_TRUE(h.errors().empty()) << c.name;
	}
}

TEST(SequencerSolverChoice, LoadedSolverIsLookedUpAgain) {
	host h;
	auto options = std::make_shared<agent_options>();
	add_imager_agent(h, "Imager Agent", options);
	add_solver_agent(h, "Platesolver Agent", options);
	ASSERT_TRUE(h.load_library(library_text()));
	EXPECT_EQ(h.eval("sequencer_loaded_solver_agent(\"Platesolver Agent\", \"Imager Agent\")"), "\"Platesolver Agent\"");
	// A request for a solver that is not loaded returns the one that is.
	EXPECT_EQ(h.eval("sequencer_loaded_solver_agent(\"Astrometry Agent\", \"Imager Agent\")"), "\"Platesolver Agent\"");
	EXPECT_EQ(h.eval("indigo_sequencer.loaded_solver_agent()"), "\"Platesolver Agent\"");
	EXPECT_EQ(h.eval("indigo_sequencer.devices[SOLVER_AGENT]"), "\"Platesolver Agent\"");
	h.remove_device("Platesolver Agent");
	EXPECT_EQ(h.eval("sequencer_loaded_solver_agent(\"Platesolver Agent\", \"Imager Agent\")"), "null");
	// After removal the lookup gives null, but the choice already remembered stays.
	EXPECT_EQ(h.eval("indigo_sequencer.loaded_solver_agent()"), "\"Platesolver Agent\"");	// kept, not loaded
}

TEST(SequencerLibrary, HelpersOfNamesAndTexts) {
	host h;
	ASSERT_TRUE(h.load_library(library_text()));
	// The host part is everything from the first " @ ", and empty when there is none.
	EXPECT_EQ(h.eval("sequencer_agent_host(\"Imager Agent @ remote @ x\")"), "\" @ remote @ x\"");
	EXPECT_EQ(h.eval("sequencer_agent_host(\"Imager Agent\")"), "\"\"");
	// sequencer_string returns a quoted script literal with the quote, backslash and newline
	// escaped. eval then JSON-encodes that text once more.
	EXPECT_EQ(h.eval("sequencer_string(\"a\\\"b\\\\c\\n\")"), "\"\\\"a\\\\\\\"b\\\\\\\\c\\\\n\\\"\"");
	EXPECT_EQ(h.eval("sequencer_string(12.5)"), "\"\\\"12.5\\\"\"");
	// SOLVER_AGENT and ASTROMETRY_AGENT share index 5.
	EXPECT_EQ(h.eval("[SCRIPTING_AGENT, CONFIGURATION_AGENT, IMAGER_AGENT, MOUNT_AGENT, GUIDER_AGENT, SOLVER_AGENT, "
		"ASTROMETRY_AGENT, SERVER]"), "[0,1,2,3,4,5,5,6]");
	EXPECT_EQ(h.eval("indigo_sequencer.devices"), "[\"Scripting Agent\",\"Configuration Agent\",\"Imager Agent\","
		"\"Mount Agent\",\"Guider Agent\",\"Astrometry Agent\",\"Server\"]");
}

// Reinstalling must not let old timers drive the new engine.
TEST_F(SequencerTest, ReinstallLeavesOldTimersInert) {
	run("s.park(); s.send_message(\"old\");");
	// Wait for the park to start and end, so the old engine is left only with its timer.
	ASSERT_TRUE(h.run_until([&]() { return h.find("Mount Agent", "AGENT_START_PROCESS")->state == "Busy"; }, 5));
	ASSERT_TRUE(h.run_until([&]() { return h.find("Mount Agent", "AGENT_START_PROCESS")->state == "Ok"; }, 20));
	// the old engine's 0.5 s settle timer is pending
	ASSERT_TRUE(h.load_library(library_text()));
	EXPECT_EQ(sequence_state(), "Ok");	// the new engine's initial state
	run("s.wait(60); s.send_message(\"new done\");");
	// One second is enough for the old 0.5 s timer to have fired.
	h.advance(1);	// the old timer has fired
	EXPECT_FALSE(has_message("old"));
	// Step 0 of the new sequence, its wait, must still be running.
	EXPECT_EQ(step_state(0), "Busy") << "an old timer ended the new wait";
	EXPECT_FALSE(has_message("new done"));
	EXPECT_TRUE(h.run_to_end(120));
	EXPECT_TRUE(has_message("new done"));
	EXPECT_EQ(sequence_state(), "Ok");
}

// Reinstalling over a running sequence drops it: nothing is aborted, the agents go
// on, and the new engine publishes its own idle state.
TEST_F(SequencerTest, ReinstallDropsARunningSequence) {
	run("s.capture_batch(1, 60); s.send_message(\"old\");");
	// This is 30 s into a 60 s exposure.
	h.advance(30);
	ASSERT_EQ(h.find("Imager Agent", "AGENT_START_PROCESS")->state, "Busy");
	h.clear_records();
	ASSERT_TRUE(h.load_library(library_text()));
	// No changes are sent, so nothing is aborted.
	EXPECT_TRUE(h.changes().empty());
	EXPECT_FALSE(has_message("Sequence aborted"));
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_EQ(state_item("STEP"), -1);
	EXPECT_TRUE(h.published("SEQUENCE_STEP_STATE")->items.empty());
	h.advance(60);
	// The imager ends the batch by itself, with no engine driving it.
	EXPECT_EQ(h.find("Imager Agent", "AGENT_START_PROCESS")->state, "Ok");	// the batch ran to its end
	EXPECT_FALSE(has_message("old"));
	EXPECT_EQ(sequence_state(), "Ok");
	EXPECT_EQ(state_item("STEP"), -1);
}

// An abort accepted by a replaced engine does not abort the next sequence.
TEST_F(SequencerTest, ReinstallDropsAPendingAbortRequest) {
	run("s.wait(30);");
	h.advance(1);
	h.request("AGENT_ABORT_PROCESS", { { "ABORT", value::of(true) } });
	// The abort was accepted, but its 0 s timer has not yet fired.
	ASSERT_TRUE(h.load_library(library_text()));	// before the 0 s abort timer fires
	run("s.wait(10); s.send_message(\"second done\");");
	// The second sequence must run through all its steps, unaffected by the dropped abort.
	EXPECT_TRUE(h.run_to_end(60));
	EXPECT_TRUE(has_message("second done"));
	EXPECT_EQ(sequence_state(), "Ok");
}
