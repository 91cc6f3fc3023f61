// The sequence tab against the simulated observatory, whose Scripting Agent
// runs the project's sequencer library in Duktape: a sequence of slew, focus,
// a batch over two filters in a repeat, a meridian-flip setting and a wait
// runs end to end; Pause toggles, Reset clears, Run while busy aborts; a
// second upload starts the new script, never an old one still listed; the
// download of the running sequence; failed uploads and starts are logged.
#include "window_test.h"

#include <stdlib.h>
#include <string.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include "device_write_queue.h"
#include "imager_config.h"
#include "imageviewer.h"
#include "indigo_test_support.h"
#include "property_cache.h"
#include "indigo_sequence.h"
#include "indigo_sequence_port.h"
#include "sequence_run.h"

namespace {

const char *const SCRIPTING = "Scripting Agent";

SequenceStatement st(const char *method, QStringList args = {}, QList<SequenceStatement> body = {}) {
	SequenceStatement s;
	s.object = "sequence";
	s.method = method;
	s.args = args;
	s.body = body;
	return s;
}

// Events of one kind after mark that contain every text of parts.
std::vector<std::string> events_of(fake_server &server, size_t mark, const char *kind, std::vector<std::string> parts = {}) {
	std::vector<std::string> out, all = server.events();
	for (size_t i = mark; i < all.size(); i++) {
		bool keep = all[i].find(std::string("\"event\": \"") + kind + "\"") != std::string::npos;
		for (const std::string &p : parts)
			keep = keep && all[i].find(p) != std::string::npos;
		if (keep)
			out.push_back(all[i]);
	}
	return out;
}

// The requests of the client to the Scripting Agent's script properties, in order.
std::vector<std::string> script_requests(fake_server &server, size_t mark) {
	std::vector<std::string> names;
	for (const std::string &e : events_of(server, mark, "received", { "\"Scripting Agent\"" }))
		for (const char *p : { "AGENT_SCRIPTING_RUN_SCRIPT", "AGENT_SCRIPTING_DELETE_SCRIPT", "AGENT_SCRIPTING_ADD_SCRIPT", "AGENT_SCRIPTING_EXECUTE_SCRIPT" })
			if (e.find(std::string("\"name\": \"") + p + "\"") != std::string::npos)
				names.push_back(p);
	return names;
}

void add_script(const char *name, const char *text) {
	const char *items[] = { "NAME", "SCRIPT" };
	const char *values[] = { name, text };
	indigo_change_text_property(nullptr, SCRIPTING, "AGENT_SCRIPTING_ADD_SCRIPT", 2, items, values);
}

// Loads a named sequence of statements into the editor.
void load(IndigoSequence *editor, const char *name, QList<SequenceStatement> statements) {
	statements.prepend(st("Sequence", { QString("\"%1\"").arg(name) }));
	editor->loadStatements(statements);
}

// The run state an item shows, from its icon; -1 without the item.
int state_of(IndigoSequence *editor, int index) {
	IndigoSequenceItem *item = editor->itemAt(index);
	if (!item)
		return -1;
	static const char *const endings[] = { "grey.png", "green.png", "orange.png", "red.png" };
	for (int state = 0; state < 4; state++)
		if (item->stateIcon().endsWith(endings[state]))
			return state;
	return -1;
}

bool listed(const char *label) {
	return property_cache::has_item(SCRIPTING, "AGENT_SCRIPTING_ON_LOAD_SCRIPT", label);
}

class SequenceTabTest : public ImagerWindowTest {
protected:
	void SetUp() override {
		ImagerWindowTest::SetUp();
		work.reset(new zel_test::ScratchDir);
		server.reset(new fake_server({ "--agents", "--work", work->path, "--time-factor", "100", "--load",
			"indigo_agent_imager,indigo_agent_mount,indigo_agent_scripting" }));
		ASSERT_GT(server->port(), 0);
		snprintf(conf.data_dir, sizeof(conf.data_dir), "%s/data", dir->path.c_str());
		ImagerWindow::sequence_start_limit_ms = 15000;
		make_window();
		ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server->port(), &entry, nullptr), INDIGO_OK);
		// Start-up settles: the agents are chosen and asked for again.
		ASSERT_TRUE(run_events_until([this] {
			int asked = 0;
			for (const std::string &e : server->events())
				if (e.find("\"tag\": \"getProperties\", \"device\": null") != std::string::npos)
					asked++;
			return asked >= 5 && property_cache::get(SCRIPTING, "AGENT_SCRIPTING_ON_LOAD_SCRIPT") && property_cache::get(SCRIPTING, "SEQUENCE_STATE") &&
				property_cache::get("Imager Agent", "AGENT_IMAGER_STATS") && property_cache::get("Mount Agent", "AGENT_START_PROCESS") &&
				window->sequence_tab().agent->currentText() == SCRIPTING;
		}));
		IndigoSequencePort *port = dynamic_cast<IndigoSequencePort *>(window->sequence_editor());
		ASSERT_NE(port, nullptr);
		editor = port->editor();
		ASSERT_NE(editor, nullptr);
		flush();
	}
	void TearDown() override {
		wait_device_writes();
		window.reset();
		if (entry)
			indigo_disconnect_server(entry);
		server.reset();
		property_cache::clear();
		work.reset();
		ImagerWindowTest::TearDown();
	}
	// Every write queued for the scripting agent has reached the server (the
	// window's events are served meanwhile: an upload waits for them).
	void flush() {
		size_t from = server->event_count();
		queue_device_write(SCRIPTING, [] { indigo_change_text_property_1_raw(nullptr, SCRIPTING, "FLUSH_MARK", "M", "x"); });
		ASSERT_TRUE(saw(from, { "\"FLUSH_MARK\"" }));
	}
	// Waits, serving the window's events, until the server received a request
	// with every text of parts after mark.
	bool saw(size_t mark, std::vector<std::string> parts) {
		return run_events_until([&] { return !events_of(*server, mark, "received", parts).empty(); });
	}
	QString status() { return window->sequence_tab().status->text(); }
	// What the log and the agent say, for a failure message.
	std::string trace(size_t mark) {
		std::string text = window->message_log()->toPlainText().toStdString();
		for (const std::string &e : server->events())
			if (e.find("script_") != std::string::npos || e.find("\"Scripting Agent\"") != std::string::npos)
				text += "\n" + e.substr(0, 300);
		(void)mark;
		return text;
	}
	bool log_has(const char *text) { return window->message_log()->toPlainText().contains(text); }
	std::unique_ptr<zel_test::ScratchDir> work;
	std::unique_ptr<fake_server> server;
	indigo_server_entry *entry = nullptr;
	IndigoSequence *editor = nullptr;
};

// Script requests of the sequence, as (device, property, item) in order.
struct step_request {
	const char *device, *property, *item;
};

bool in_order(const std::vector<std::string> &requests, const std::vector<step_request> &expected, std::string *missing) {
	size_t at = 0;
	for (const step_request &r : expected) {
		std::string device = std::string("\"device\": \"") + r.device + "\"", name = std::string("\"name\": \"") + r.property + "\"";
		std::string item = std::string("[\"") + r.item + "\"";
		while (at < requests.size() && !(requests[at].find(device) != std::string::npos && requests[at].find(name) != std::string::npos &&
				requests[at].find(item) != std::string::npos))
			at++;
		if (at == requests.size()) {
			*missing = std::string(r.device) + " " + r.property + " " + r.item;
			return false;
		}
		at++;
	}
	return true;
}

}

TEST_F(SequenceTabTest, SequenceRunsEndToEndAndTheTabFollowsIt) {
	const ImagerWindow::sequence_tab_widgets &t = window->sequence_tab();
	window->capture_tab().object->setText("M42");
	QList<SequenceStatement> body = { st("select_filter", { "\"Red\"" }), st("capture_batch", { "2", "1" }),
		st("select_filter", { "\"Green\"" }), st("capture_batch", { "1", "1" }) };
	load(editor, "night", { st("slew", { "5.6", "-5.3" }), st("set_focuser_position", { "24900" }), st("focus", { "0.5" }),
		st("repeat", { "1" }, body), st("enable_meridian_flip", { "false", "0" }), st("wait", { "30" }) });
	ASSERT_EQ(editor->itemCount(), 10);
	const int repeat = 3;
	bool shot = getenv("ZEL_SEQUENCE_SCREENSHOT") != nullptr;
	if (shot) {
		window->show();
		window->tools_tabbar()->setCurrentIndex(1);
	}
	flush();
	size_t mark = server->event_count();
	t.run->click();

	// The editor locks while it runs, the repeat shows its iteration.
	ASSERT_TRUE(run_events_until([&] { return status().contains("In progress"); })) << trace(mark);
	// (the step list is defined anew at the start, which unlocks it a moment)
	EXPECT_TRUE(run_events_until([&] { return !editor->enabledState(); }));
	ASSERT_TRUE(run_events_until([&] { return editor->itemAt(repeat)->iterationLabel()->text() == "Iteration: <b>1</b>"; })) << "no iteration shown";
	EXPECT_FALSE(editor->enabledState());
	EXPECT_EQ(t.sequence_bar->format(), QString("Sequence: %v% complete"));
	EXPECT_TRUE(t.total_exposure->text().startsWith("Total exposure: 00:00:03    ("));
	if (shot) {
		run_events_until([&] { return log_has("Image saved locally as") || !status().contains("In progress"); });
		window->grab().save(getenv("ZEL_SEQUENCE_SCREENSHOT"));
	}
	ASSERT_TRUE(run_events_until([&] { return status().contains("Complete") || status().contains("Failed"); }));
	EXPECT_TRUE(status().contains("Complete")) << window->message_log()->toPlainText().toStdString();

	// The upload: library, the new script, its start.
	EXPECT_EQ(script_requests(*server, mark), (std::vector<std::string>{ "AGENT_SCRIPTING_RUN_SCRIPT", "AGENT_SCRIPTING_ADD_SCRIPT",
		"AGENT_SCRIPTING_EXECUTE_SCRIPT" }));
	// Every step's requests reached the agents in order.
	std::string missing;
	EXPECT_TRUE(in_order(events_of(*server, mark, "script_request"), {
		{ "Mount Agent", "AGENT_MOUNT_EQUATORIAL_COORDINATES", "RA" }, { "Mount Agent", "AGENT_START_PROCESS", "SLEW" },
		{ "Imager Agent", "FOCUSER_POSITION", "POSITION" }, { "Imager Agent", "AGENT_START_PROCESS", "FOCUSING" },
		{ "Imager Agent", "AGENT_WHEEL_FILTER", "2" }, { "Imager Agent", "AGENT_IMAGER_BATCH", "COUNT" },
		{ "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE" }, { "Imager Agent", "AGENT_WHEEL_FILTER", "3" },
		{ "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE" }, { "Imager Agent", "AGENT_PROCESS_FEATURES", "PAUSE_AFTER_TRANSIT" },
	}, &missing)) << missing;
	// Every item ends green, the editor unlocks, the bar is full.
	for (int i = 0; i < editor->itemCount(); i++)
		EXPECT_EQ(state_of(editor, i), INDIGO_OK_STATE) << i;
	EXPECT_TRUE(editor->enabledState());
	EXPECT_EQ(t.sequence_bar->value(), 100);
	EXPECT_EQ(t.total_exposure->text(), QString("Total exposure: 00:00:03"));
	// The three frames of the batch arrived and were saved.
	ASSERT_TRUE(run_events_until([&] { return window->message_log()->toPlainText().count("Image saved locally as") >= 3; }));
	// The tab's viewer shows the last frame under its file's name, as the imager viewer does.
	EXPECT_TRUE(run_events_until([&] { return t.viewer->text() == window->imager_viewer()->text() && t.viewer->text().endsWith(".fits"); }))
		<< t.viewer->text().toStdString() << " / " << window->imager_viewer()->text().toStdString();
	EXPECT_TRUE(log_has("Optimistic time of sequence completion: "));
	EXPECT_TRUE(run_events_until([&] { return log_has("Sequence finished"); }));
}

TEST_F(SequenceTabTest, PauseTogglesResetClearsRunWhileBusyAbortsAndASecondUploadStartsTheNewScript) {
	const ImagerWindow::sequence_tab_widgets &t = window->sequence_tab();
	load(editor, "long", { st("send_message", { "\"first\"" }), st("wait", { "3600" }) });
	t.run->click();
	ASSERT_TRUE(run_events_until([&] { return status().contains("In progress") && state_of(editor, 1) == INDIGO_BUSY_STATE; })) << trace(0);

	size_t mark = server->event_count();
	t.pause->click();
	ASSERT_TRUE(saw(mark, { "\"AGENT_PAUSE_PROCESS\"", "[[\"PAUSE_WAIT\", \"On\"]]" }));
	ASSERT_TRUE(run_events_until([&] { return t.pause->text() == "Resume"; }));
	t.pause->click();
	ASSERT_TRUE(saw(mark, { "\"AGENT_PAUSE_PROCESS\"", "[[\"PAUSE_WAIT\", \"Off\"]]" }));
	ASSERT_TRUE(run_events_until([&] { return t.pause->text() == "Pause"; }));

	// Reset while busy sends nothing and leaves the editor locked.
	mark = server->event_count();
	t.reset->click();
	flush();
	EXPECT_TRUE(events_of(*server, mark, "received", { "SEQUENCE_RESET" }).empty());
	EXPECT_FALSE(editor->enabledState());

	// Run while busy aborts, uploads nothing.
	t.run->click();
	ASSERT_TRUE(saw(mark, { "\"Scripting Agent\"", "\"AGENT_ABORT_PROCESS\"", "[[\"ABORT\", \"On\"]]" }));
	ASSERT_TRUE(run_events_until([&] { return status().contains("Failed"); }));
	EXPECT_TRUE(script_requests(*server, mark).empty());
	EXPECT_EQ(state_of(editor, 1), INDIGO_ALERT_STATE);

	// Reset clears.
	t.reset->click();
	ASSERT_TRUE(saw(mark, { "\"SEQUENCE_RESET\"", "[[\"RESET\", \"On\"]]" }));
	ASSERT_TRUE(run_events_until([&] { return status().contains("Idle"); }));
	EXPECT_EQ(t.sequence_bar->format(), QString("Sequence: Idle"));
	EXPECT_EQ(t.total_exposure->text(), QString("Total exposure: 00:00:00"));
	EXPECT_TRUE(editor->enabledState());

	// Another script now follows ours in the agent's list: after the old
	// "ZelSequence" goes, the new one is the second; it, not the other, starts.
	add_script("Other", "indigo_send_message('the other script ran');");
	ASSERT_TRUE(run_events_until([] { return listed("Other"); }));
	load(editor, "second", { st("send_message", { "\"second ran\"" }) });
	mark = server->event_count();
	t.run->click();
	ASSERT_TRUE(run_events_until([&] { return status().contains("Complete"); }));
	EXPECT_EQ(script_requests(*server, mark), (std::vector<std::string>{ "AGENT_SCRIPTING_RUN_SCRIPT", "AGENT_SCRIPTING_DELETE_SCRIPT",
		"AGENT_SCRIPTING_ADD_SCRIPT", "AGENT_SCRIPTING_EXECUTE_SCRIPT" }));
	std::vector<std::string> execute = events_of(*server, mark, "received", { "\"AGENT_SCRIPTING_EXECUTE_SCRIPT\"" });
	ASSERT_EQ(execute.size(), 1u);
	EXPECT_NE(execute[0].find("[[\"AGENT_SCRIPTING_SCRIPT_1\", \"On\"]]"), std::string::npos) << execute[0];
	EXPECT_TRUE(log_has("second ran"));
	EXPECT_FALSE(log_has("the other script ran"));
}

TEST_F(SequenceTabTest, DownloadLoadsOurScriptOnlyAndTheTotalIsRounded) {
	IndigoSequence made;
	load(&made, "downloaded", { st("capture_batch", { "3", "1800" }) });
	QString text = made.generateScript();
	QByteArray bytes = text.toUtf8();
	for (const char *name : { "A", "B", "C" })
		add_script(name, "indigo_log('x');");
	add_script("ZelSequence", bytes.constData());
	ASSERT_TRUE(run_events_until([] { return property_cache::get(SCRIPTING, "AGENT_SCRIPTING_SCRIPT_3") && listed("ZelSequence"); }));
	load(editor, "mine", { st("wait", { "5" }) });
	window->on_request_sequence();
	EXPECT_EQ(editor->generateScript().trimmed(), text.trimmed());
	EXPECT_EQ(editor->nameField()->text(), QString("downloaded"));
	EXPECT_EQ(window->sequence_tab().total_exposure->text(), QString("Total exposure: 01:30:00"));

	// Without a "ZelSequence" the user's items stay.
	const char *item = "NAME";
	const char *name = "ZelSequence";
	indigo_change_text_property(nullptr, SCRIPTING, "AGENT_SCRIPTING_DELETE_SCRIPT", 1, &item, &name);
	ASSERT_TRUE(run_events_until([] { return !listed("ZelSequence") && !property_cache::get(SCRIPTING, "AGENT_SCRIPTING_SCRIPT_3"); }));
	load(editor, "mine", { st("capture_batch", { "1", "3660" }) });
	QString mine = editor->generateScript();
	window->on_request_sequence();
	EXPECT_EQ(editor->generateScript(), mine);
	EXPECT_EQ(window->sequence_tab().total_exposure->text(), QString("Total exposure: 01:01:00"));
}

TEST_F(SequenceTabTest, FailedUploadAndSequenceThatNeverStartsAreLogged) {
	// A full agent refuses the new script: the upload is reported, nothing is started.
	for (int i = 0; i < 32; i++)
		add_script(QString("S%1").arg(i).toUtf8().constData(), "indigo_log('x');");
	ASSERT_TRUE(run_events_until([] { return property_cache::get(SCRIPTING, "AGENT_SCRIPTING_SCRIPT_31") != nullptr; }));
	load(editor, "full", { st("wait", { "1" }) });
	size_t mark = server->event_count();
	window->sequence_tab().run->click();
	ASSERT_TRUE(run_events_until([&] { return log_has("Sequence upload to Scripting Agent failed"); }));
	flush();
	EXPECT_TRUE(events_of(*server, mark, "received", { "AGENT_SCRIPTING_EXECUTE_SCRIPT" }).empty());

	// Room again, but a text the library cannot run never starts.
	const char *item = "NAME";
	const char *name = "S0";
	indigo_change_text_property(nullptr, SCRIPTING, "AGENT_SCRIPTING_DELETE_SCRIPT", 1, &item, &name);
	ASSERT_TRUE(run_events_until([] { return !listed("S0"); }));
	ImagerWindow::sequence_start_limit_ms = 2000;
	load(editor, "broken", { st("no_such_action") });
	mark = server->event_count();
	window->sequence_tab().run->click();
	ASSERT_TRUE(run_events_until([&] { return !events_of(*server, mark, "received", { "AGENT_SCRIPTING_EXECUTE_SCRIPT" }).empty(); })) << trace(mark);
	ASSERT_TRUE(run_events_until([&] { return log_has("Sequence did not start on Scripting Agent"); }));
	EXPECT_FALSE(status().contains("In progress"));
}

TEST_F(SequenceTabTest, PauseAsksForPauseWaitWhenTheAgentOffersNoneYet) {
	// Before the library runs, the agent's pause property has no PAUSE_WAIT.
	ASSERT_EQ(property_cache::get_item(SCRIPTING, "AGENT_PAUSE_PROCESS", "PAUSE_WAIT"), nullptr);
	size_t mark = server->event_count();
	window->sequence_tab().pause->click();
	ASSERT_TRUE(saw(mark, { "\"Scripting Agent\"", "\"AGENT_PAUSE_PROCESS\"", "[[\"PAUSE_WAIT\", \"On\"]]" }));
}
