// The sequence tab against the simulated observatory, whose Scripting Agent
// runs the project's sequencer library in Duktape: a sequence of slew, focus,
// a batch over two filters in a repeat, a meridian-flip setting and a wait
// runs end to end; Pause toggles, Reset clears, Run while busy aborts; a
// second upload starts the new script, never an old one still listed; the
// download of the running sequence; failed uploads and starts are logged; a
// meridian flip in the middle of a guided batch, centred with the solver.
#include "window_test.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

#include "device_write_queue.h"
#include "imager_config.h"
#include "imageviewer.h"
#include "indigo_solver_pipeline.h"
#include "indigo_test_support.h"
#include "property_cache.h"
#include "indigo_sequence.h"
#include "indigo_sequence_port.h"
#include "sequence_run.h"
#include "window_sync.h"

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
		std::vector<std::string> args = { "--agents", "--work", work->path };
		args.insert(args.end(), options.begin(), options.end());
		server.reset(new fake_server(args));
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
	// The observatory's options besides its work folder.
	std::vector<std::string> options = { "--time-factor", "100", "--load", "indigo_agent_imager,indigo_agent_mount,indigo_agent_scripting" };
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
	ASSERT_TRUE(run_events_until([&] { return status().contains("Complete"); })) << trace(mark);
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
	editor->downloadButton()->click();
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
	editor->downloadButton()->click();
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

	// Room again, but a text the library cannot run never starts. The agent
	// answers the deletion once it has deleted and defined its lists again;
	// the upload begins after that answer, not while a list is gone.
	const char *item = "NAME";
	const char *name = "S0";
	property_copy asked = property_cache::copy(SCRIPTING, "AGENT_SCRIPTING_DELETE_SCRIPT");
	indigo_change_text_property(nullptr, SCRIPTING, "AGENT_SCRIPTING_DELETE_SCRIPT", 1, &item, &name);
	ASSERT_TRUE(run_events_until([&] {
		property_copy answer = property_cache::copy(SCRIPTING, "AGENT_SCRIPTING_DELETE_SCRIPT");
		return answer && answer != asked && answer->state == INDIGO_OK_STATE && listed("S1") && !listed("S0");
	}));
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

namespace {

const double TARGET_RA = 5.5881, TARGET_DEC = -5.3911;   // the observatory's synthetic patch (M 42)

double item(const recorded &r, const char *name) {
	for (const indigo_item &i : r.items)
		if (!strcmp(i.name, name))
			return i.number.value;
	return NAN;
}

double separation_arcsec(double ra1_h, double dec1, double ra2_h, double dec2) {
	double d = M_PI / 180, a = dec1 * d, b = dec2 * d, c = (ra1_h - ra2_h) * 15 * d;
	return acos(std::min(1.0, std::max(-1.0, sin(a) * sin(b) + cos(a) * cos(b) * cos(c)))) / d * 3600;
}
const double IMAGER_SCALE = 206.265 * 3.76 / 300.0;         // arc-seconds per pixel

// A frame the window saved: its bytes and the cards the test reads.
struct saved_frame {
	std::string name, data, type, pier, date;
	double exposure = 0;
};

std::string card(const std::string &data, const char *key) {
	for (size_t at = 0; at + 80 <= data.size(); at += 80) {
		std::string c = data.substr(at, 80);
		if (c.compare(0, 3, "END") == 0 && c.find_first_not_of(' ', 3) == std::string::npos)
			break;
		if (c.substr(0, 8).find_first_of(' ') != std::string::npos ? c.substr(0, c.find(' ')) != key : c.substr(0, 8) != key)
			continue;
		std::string value = QString::fromStdString(c.substr(10)).section('/', 0, 0).trimmed().toStdString();
		if (!value.empty() && value[0] == '\'')
			value = QString::fromStdString(value).mid(1).section('\'', 0, 0).trimmed().toStdString();
		return value;
	}
	return "";
}

// The FITS frames under folder, in the order they were taken; only their
// headers unless whole.
std::vector<saved_frame> saved_frames(const QString &folder, bool whole = false) {
	std::vector<saved_frame> frames;
	QDirIterator it(folder, { "*.fits" }, QDir::Files, QDirIterator::Subdirectories);
	while (it.hasNext()) {
		saved_frame f;
		QFile file(it.next());
		f.name = it.fileName().toStdString();
		if (!file.open(QIODevice::ReadOnly))
			continue;
		QByteArray bytes = whole ? file.readAll() : file.read(2880 * 2);
		f.data.assign(bytes.constData(), (size_t)bytes.size());
		f.exposure = atof(card(f.data, "EXPTIME").c_str());
		f.type = card(f.data, "IMAGETYP");
		f.pier = card(f.data, "PIERSIDE");
		f.date = card(f.data, "DATE-OBS");
		frames.push_back(f);
	}
	std::sort(frames.begin(), frames.end(), [](const saved_frame &a, const saved_frame &b) { return a.date < b.date; });
	return frames;
}

// Runs the window's events until done() holds or minutes pass.
bool run_events_for(const std::function<bool()> &done, int minutes) {
	for (int i = 0; i < minutes && !done(); i++)
		run_events_until(done);
	return done();
}


class MeridianFlipTest : public SequenceTabTest {
protected:
	MeridianFlipTest() {
		// Every agent; the mount points on the synthetic patch, with a pointing
		// error on the east side of the pier for the flip's centring to correct.
		// No drift: a solve takes minutes of the fast clock, and the drift of
		// that time would go into the centring.
		options = { "--time-factor", "60", "--field", "5.5881,-5.3911", "--pier-error", "3,-2", "--drift", "0,0" };
	}
	double number(const char *device, const char *property, const char *item) {
		const indigo_item *i = property_cache::get_item(device, property, item);
		return i ? i->number.value : NAN;
	}
	// Puts the target's transit about lead_hours ahead by moving the site's
	// longitude by the hour angle the mount shows (again while what the window
	// had was stale).
	void transit_in(double lead_hours) {
		const char *display = "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY";
		ASSERT_TRUE(run_events_until([&] { return !std::isnan(number("Mount Agent", display, "HA")) && property_cache::get("Mount Agent", "GEOGRAPHIC_COORDINATES"); }));
		for (int attempt = 0; attempt < 5; attempt++) {
			double t = number("Mount Agent", display, "TIME_TO_TRANSIT");
			if (fabs(t - lead_hours) < 0.05)
				return;
			double longitude = remainder(number("Mount Agent", "GEOGRAPHIC_COORDINATES", "LONGITUDE") + 15 * (t - lead_hours) * 1.00273790935, 360);
			const char *items[] = { "LATITUDE", "LONGITUDE", "ELEVATION" };
			double values[] = { 45, longitude, 100 };
			indigo_change_number_property(nullptr, "Mount Agent", "GEOGRAPHIC_COORDINATES", 3, items, values);
			// The mount's next report after the site's tells.
			ASSERT_TRUE(run_events_until([&] { return fabs(number("Mount Agent", "GEOGRAPHIC_COORDINATES", "LONGITUDE") - longitude) < 1e-6; }));
			double seen = number("Mount Agent", display, "TIME_TO_TRANSIT");
			ASSERT_TRUE(run_events_until([&] { return number("Mount Agent", display, "TIME_TO_TRANSIT") != seen; }));
		}
		FAIL() << "the transit stays at " << number("Mount Agent", display, "TIME_TO_TRANSIT") << " h";
	}
	// Whether the imager agent's PAUSE_WAIT is on; *busy, whether its pause is busy.
	bool imager_pause_wait(bool *busy = nullptr) {
		property_copy pause = property_cache::copy("Imager Agent", "AGENT_PAUSE_PROCESS");
		const indigo_item *wait = pause ? property_cache::get_item(pause.get(), "PAUSE_WAIT") : nullptr;
		if (busy)
			*busy = pause && pause->state == INDIGO_BUSY_STATE;
		return wait && wait->sw.value;
	}
	// The imager agent's pause, as another client holds and releases it.
	void hold_imager(bool on) {
		indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_PAUSE_PROCESS", "PAUSE_WAIT", on);
		ASSERT_TRUE(run_events_until([&] { return imager_pause_wait() == on; }));
	}
	// The batch holds after a frame: the imager's pause busy with PAUSE_WAIT on.
	bool imager_held() {
		bool busy = false;
		return imager_pause_wait(&busy) && busy;
	}
	// The observatory's index files, once it has made them.
	std::string index_folder() {
		QDirIterator it(QString::fromStdString(work->path), { "sky_*" }, QDir::Dirs);
		std::string folder = it.hasNext() ? it.next().toStdString() + "/index" : std::string();
		return !folder.empty() && QDir(QString::fromStdString(folder)).exists() ? folder : std::string();
	}
	// Solves a frame with the observatory's index files.
	SolverSolution solve(const saved_frame &frame) {
		std::string folder = index_folder();
		SolverHints hints = {};
		hints.epoch = 2000;
		hints.radius = 2;
		hints.ra = TARGET_RA;
		hints.dec = TARGET_DEC;
		std::vector<float> scales = { 0.5f, 1.0f };
		SolverIndexCache cache = {};
		std::atomic<bool> abort_flag(false);
		SolverContext context = { folder.c_str(), &cache, &abort_flag };
		SolverSolveResult result;
		indigo_solver_run_solve((const uint8_t *)frame.data.data(), frame.data.size(), ".fits", &hints, scales.data(), 2, &context, &result);
		indigo_solver_unload_index(&cache);
		EXPECT_TRUE(result.solved) << result.message;
		return result.solution;
	}
};

// The stage FLIPPER_STATE shows: the waiting item that is on, "done" when none
// is and the flip ended well.
std::string flipper_stage(const recorded &r) {
	for (const char *stage : { "WAITING_FOR_TRANSIT", "WAITING_FOR_SLEW", "WAITING_FOR_SYNC_AND_CENTER", "WAITING_FOR_GUIDING", "WAITING_FOR_SETTLE_DOWN" })
		if (std::count(r.values.begin(), r.values.end(), std::string(stage) + "=On"))
			return stage;
	return r.state == INDIGO_OK_STATE ? "done" : "failed";
}

bool item_on(const recorded &r, const char *item) {
	return std::count(r.values.begin(), r.values.end(), std::string(item) + "=On") > 0;
}

}

// A night's flip through the sequence tab, as a user sets it up: the camera,
// the flip enabled with the solver, the object, a Precise Goto to the target,
// guiding, and a batch that passes the target's transit pauses there; the
// flipper's stages follow one another, the mount turns to the east side of the
// pier at the target the goto went to, the solver centres the rotated frame,
// guiding comes back and settles, the batch goes on and the sequence after it.
// The files saved are the batch's frames and no other (the solver's centring
// frame is none), and the first after the flip is within 2 px of the target
// and turned half round from the last before it. The goto, solve, calibration
// and guiding take what real time they take: the transit stays at least half
// an hour ahead until the batch, held after its first frame by the imager's
// pause, waits for the test to put the transit minutes ahead and let it go on.
TEST_F(MeridianFlipTest, SequenceFlipsTheMountMidBatchAndGoesOn) {
	attached_recorder recorder;
	recording_client &rec = recorder.rec;
	ASSERT_TRUE(run_events_for([&] { return !index_folder().empty(); }, 10));
	ASSERT_NO_FATAL_FAILURE(transit_in(1.0));
	indigo_change_number_property_1(nullptr, "Mount Agent", "AGENT_LIMITS", "HA_TRACKING", 2.0);
	indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_PROCESS_FEATURES", "ENABLE_HA_LIMIT", true);
	ASSERT_NO_FATAL_FAILURE(hold_imager(true));
	const int count = 10;
	window->capture_tab().object->setText("FlipTest");
	load(editor, "flip", { st("select_imager_camera", { "\"CCD Imager Simulator\"" }), st("enable_meridian_flip", { "true", "0" }),
		st("set_object_name", { "\"FlipTest\"" }), st("precise_goto", { "5", QString::number(TARGET_RA), QString::number(TARGET_DEC) }),
		st("calibrate_guiding", { "5" }), st("start_guiding", { "5" }),
		st("capture_batch", { QString::number(count), "60" }), st("send_message", { "\"After the flip\"" }) });
	flush();
	size_t mark = server->event_count(), from = rec.size();
	window->sequence_tab().run->click();
	const char *display = "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY";
	auto ended = [&] { return status().contains("Complete") || status().contains("Failed"); };
	for (int moved = 0; !imager_held(); moved++) {
		ASSERT_LT(moved, 10) << "the batch never held";
		ASSERT_TRUE(run_events_for([&] { return imager_held() || number("Mount Agent", display, "TIME_TO_TRANSIT") < 0.5 || ended(); }, 4)) << trace(mark);
		ASSERT_FALSE(ended()) << "the sequence ended before its batch held" << trace(mark);
		if (!imager_held()) {
			ASSERT_NO_FATAL_FAILURE(transit_in(1.0));
		}
	}
	ASSERT_NO_FATAL_FAILURE(transit_in(0.05));
	ASSERT_NO_FATAL_FAILURE(hold_imager(false));
	ASSERT_TRUE(run_events_for(ended, 8)) << trace(mark);
	EXPECT_TRUE(status().contains("Complete")) << trace(mark);
	for (int i = 0; i < editor->itemCount(); i++)
		EXPECT_EQ(state_of(editor, i), INDIGO_OK_STATE) << i;
	EXPECT_TRUE(run_events_until([&] { return log_has("After the flip"); }));
	EXPECT_TRUE(log_has("Meridian flip started"));
	EXPECT_TRUE(log_has("Meridian flip finished"));
	// The tab says the flip is on, as the sequence left it.
	auto flip_text = [&] {
		for (QLabel *label : window->findChildren<QLabel *>())
			if (label->text().startsWith("Meridian flip: "))
				return label->text();
		return QString();
	};
	EXPECT_TRUE(run_events_until([&] { return flip_text() == "Meridian flip: <b>ON</b>, pause <b>00:00:00</b> after transit"; })) << flip_text().toStdString();

	// The flipper's stages in order, once.
	std::vector<std::string> stages;
	std::vector<int> at;    // record index where each stage began
	for (size_t i = from; i < rec.size(); i++) {
		recorded r = rec.at(i);
		if (r.device != SCRIPTING || r.name != "FLIPPER_STATE" || r.kind != "update")
			continue;
		std::string stage = flipper_stage(r);
		if (stages.empty() ? stage == "WAITING_FOR_TRANSIT" : stage != stages.back()) {
			stages.push_back(stage);
			at.push_back((int)i);
			EXPECT_TRUE(item_on(r, "USE_SOLVER")) << stage;
			EXPECT_TRUE(stage == "WAITING_FOR_TRANSIT" || item_on(r, "RESUME_GUIDING")) << stage;
		}
	}
	ASSERT_EQ(stages, (std::vector<std::string>{ "WAITING_FOR_TRANSIT", "WAITING_FOR_SLEW", "WAITING_FOR_SYNC_AND_CENTER", "WAITING_FOR_GUIDING",
		"WAITING_FOR_SETTLE_DOWN", "done" }));
	// What happened in each stage, as the agents reported it.
	auto first = [&](const char *device, const char *name, int begin, int end, const std::function<bool(const recorded &)> &accept) {
		for (int i = begin; i < end; i++) {
			recorded r = rec.at((size_t)i);
			if (r.kind == "update" && r.device == device && r.name == name && accept(r))
				return i;
		}
		return -1;
	};
	int paused = first("Imager Agent", "AGENT_PAUSE_PROCESS", (int)from, at[0] + 1, [](const recorded &r) { return r.state == INDIGO_BUSY_STATE && item_on(r, "PAUSE_AFTER_TRANSIT"); });
	EXPECT_GE(paused, 0) << "the imager paused after transit first";
	EXPECT_GE(first("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", at[0], at[1], [](const recorded &r) { return item(r, "FLIP_REQUIRED") == 1; }), 0);
	EXPECT_GE(first("Mount Agent", "MOUNT_SIDE_OF_PIER", at[1], at[2], [](const recorded &r) { return item_on(r, "EAST"); }), 0)
		<< "the slew did not turn the mount";
	// Where the slew ended: the mount's first coordinates at rest after the
	// last report of it moving (the report that ends the slew may also be the
	// one that shows the new side of the pier).
	int moving = -1;
	for (int i = at[1]; i < at[2]; i++) {
		recorded r = rec.at((size_t)i);
		if (r.kind == "update" && r.device == "Mount Agent" && r.name == "MOUNT_EQUATORIAL_COORDINATES" && r.state == INDIGO_BUSY_STATE)
			moving = i;
	}
	ASSERT_GE(moving, 0) << "the flip's slew never showed the mount moving";
	int arrived = first("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", moving, at[2], [](const recorded &r) { return r.state == INDIGO_OK_STATE; });
	ASSERT_GE(arrived, 0) << "the flip's slew ended nowhere";
	EXPECT_LT(separation_arcsec(item(rec.at((size_t)arrived), "RA"), item(rec.at((size_t)arrived), "DEC"), TARGET_RA, TARGET_DEC), 1.0)
		<< "the flip slewed to " << item(rec.at((size_t)arrived), "RA") << " h, " << item(rec.at((size_t)arrived), "DEC") << " deg";
	EXPECT_GE(first("Astrometry Agent", "AGENT_PLATESOLVER_WCS", at[2], at[3], [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }), 0) << "no solve";
	EXPECT_GE(first("Guider Agent", "AGENT_START_PROCESS", at[0], at[3], [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }), 0) << "guiding stopped at the slew";
	EXPECT_GE(first("Guider Agent", "AGENT_START_PROCESS", at[2], at[4] + 1, [](const recorded &r) { return r.state == INDIGO_BUSY_STATE && item_on(r, "GUIDING"); }), 0)
		<< "guiding restarted";
	EXPECT_GE(first("Guider Agent", "AGENT_GUIDER_STATS", at[4], at[5] + 1, [](const recorded &r) { return item(r, "FRAME") > 3; }), 0) << "guiding settled";
	// The flipper releases the imager, then reports done: the imager's answer
	// comes from another agent, before or after that report.
	EXPECT_GE(first("Imager Agent", "AGENT_PAUSE_PROCESS", at[4], (int)rec.size(), [](const recorded &r) { return r.state == INDIGO_OK_STATE && !item_on(r, "PAUSE_AFTER_TRANSIT"); }), 0);
	EXPECT_GE(first("Guider Agent", "AGENT_GUIDER_STATS", at[5], (int)rec.size(), [](const recorded &r) { return item(r, "FRAME") > 6; }), 0) << "guiding went on";
	// The hour-angle limit was off during the flip and on again after it.
	std::string missing;
	EXPECT_TRUE(in_order(events_of(*server, mark, "script_request"), { { "Mount Agent", "AGENT_PROCESS_FEATURES", "ENABLE_HA_LIMIT\", \"Off" },
		{ "Mount Agent", "AGENT_START_PROCESS", "SLEW" }, { "Mount Agent", "AGENT_PROCESS_FEATURES", "ENABLE_HA_LIMIT\", \"On" } }, &missing)) << missing;

	// Every frame of the batch saved, and nothing else: the west side before
	// the flip, the east after.
	QString data = QString::fromUtf8(conf.data_dir);
	auto batch_frames = [&] {
		std::vector<saved_frame> all = saved_frames(data);
		return std::count_if(all.begin(), all.end(), [](const saved_frame &f) { return f.exposure == 60; });
	};
	EXPECT_TRUE(run_events_until([&] { return batch_frames() >= count; }));
	window->wait_image_saves();
	std::vector<saved_frame> batch = saved_frames(data, true);
	for (const saved_frame &f : batch) {
		EXPECT_EQ(f.exposure, 60) << f.name;
		EXPECT_EQ(f.type, "Light") << f.name;
	}
	ASSERT_EQ((int)batch.size(), count);
	size_t flipped = 0;
	while (flipped < batch.size() && batch[flipped].pier == "WEST")
		flipped++;
	ASSERT_GT(flipped, 0u) << "no frame before the flip";
	ASSERT_LT(flipped, batch.size()) << "no frame after the flip";
	for (size_t i = flipped; i < batch.size(); i++)
		EXPECT_EQ(batch[i].pier, "EAST") << i;
	SolverSolution before = solve(batch[flipped - 1]), after = solve(batch[flipped]);
	double off = separation_arcsec(after.ra, after.dec, TARGET_RA, TARGET_DEC) / IMAGER_SCALE;
	EXPECT_LT(off, 2.0) << "the frame after the flip is " << off << " px from the target";
	EXPECT_NEAR(fabs(remainder(after.angle - before.angle, 360)), 180, 0.5) << before.angle << " then " << after.angle;
}
