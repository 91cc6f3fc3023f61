// The dispatch rows as a server drives them: definitions, changes and
// deletions sent by the fake server reach the window through the client, and
// the test reads what the widgets, the sequence actions' options and the
// server's received requests then show.
#include "window_test.h"
#include "window_sync.h"

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>

#include "device_write_queue.h"
#include "image_preview.h"
#include "imager_config.h"
#include "indigo_test_support.h"
#include "live_stacker.h"
#include "log_text.h"
#include "property_cache.h"
#include "sequence_item_model.h"
#include "window_sync.h"

namespace {

// One item of a vector as vector_xml writes it; the label and the min, max and step go out only in
// a definition, and the range only for numbers.
struct xml_item {
	// Without a label the definition repeats the name; numbers default to a range of -1000 to 1000
	// in steps of 1.
	xml_item(std::string n, std::string v, std::string l = "", double lo = -1000, double hi = 1000, double st = 1)
		: name(std::move(n)), value(std::move(v)), label(std::move(l)), min(lo), max(hi), step(st) {}
	std::string name, value, label;
	double min, max, step;
};

// A property as the server writes it: "def" with labels and ranges, or "set".
// type: 'S' switch ("On" / "Off" values), 'N' number, 'T' text.
std::string vector_xml(bool define, char type, const std::string &device, const std::string &name, const char *state, const std::vector<xml_item> &items) {
	// Any type letter other than 'S' or 'N' gives a text vector.
	std::string kind = type == 'S' ? "Switch" : type == 'N' ? "Number" : "Text";
	// Attributes use single quotes so the whole text can sit unescaped inside the double-quoted
	// JSON string that define and set build. For example, vector_xml(false, 'N', "Mount Agent",
	// "X", "Ok", ...) starts "<setNumberVector device='Mount Agent' name='X' state='Ok'".
	std::string out = (define ? "<def" : "<set") + kind + "Vector device='" + device + "' name='" + name + "' state='" + state + "'";
	// Only a definition carries a permission, and a switch definition also carries the AnyOfMany
	// rule.
	if (define)
		out += type == 'S' ? " perm='rw' rule='AnyOfMany'" : " perm='rw'";
	out += ">";
	// Definitions use defSwitch, defNumber or defText items; changes use oneSwitch, oneNumber or
	// oneText items.
	std::string tag = (define ? "def" : "one") + kind;
	for (const xml_item &i : items) {
		out += "<" + tag + " name='" + i.name + "'";
		if (define)
			out += " label='" + (i.label.empty() ? i.name : i.label) + "'";
		// std::to_string writes six decimals, so a minimum of -40 goes out as '-40.000000'.
		if (define && type == 'N')
			out += " format='%g' min='" + std::to_string(i.min) + "' max='" + std::to_string(i.max) + "' step='" + std::to_string(i.step) + "'";
		out += ">" + i.value + "</" + tag + ">";
	}
	// The closing tag mirrors the opening one, for example "</defSwitchVector>".
	return out + "</" + (define ? "def" : "set") + kind + "Vector>";
}

// Style sheet text the window gives a widget in an INDIGO state; tests compare it with a widget's
// styleSheet().
QString sheet(int state) {
	return QString::fromUtf8(widget_state_style_sheet(state));
}

// The choices the sequence model holds for the first argument of the named sequence action.
QStringList options(const char *action) {
	return SequenceItemModel::instance().comboOptions(action, 0);
}

// The texts of the combo's items, in the combo's order.
QStringList entries(QComboBox *combo) {
	QStringList out;
	for (int i = 0; i < combo->count(); i++)
		out << combo->itemText(i);
	return out;
}

// A small float frame the live stacker takes without aligning.
std::unique_ptr<preview_image> frame() {
	// 16 by 16 samples of 4 bytes each, zero-filled by the trailing (); the array deleter matches
	// the new[].
	const int side = 16;
	std::shared_ptr<char> samples(new char[side * side * sizeof(float)](), std::default_delete<char[]>());
	std::unique_ptr<preview_image> image(new preview_image(side, side, QImage::Format_Grayscale8));
	// The shared pointer keeps the samples alive as long as the image holds them.
	image->set_raw(samples, samples.get(), side, side, PIX_FMT_F04);
	return image;
}

// Drives a real window against a fake INDIGO server and reads both the widgets and the requests
// the server logged.
class ServerRowsTest : public ImagerWindowTest {
protected:
	// Teardown order matters: pool tasks and queued device writes finish first, so nothing touches
	// the window after it is destroyed. The window goes before the client connection, which goes
	// before the server.
	void TearDown() override {
		QThreadPool::globalInstance()->waitForDone();
		wait_device_writes();
		window.reset();
		if (entry)
			indigo_disconnect_server(entry);
		entry = nullptr;
		server.reset();
		// The property cache is process-wide, so it is emptied; otherwise the next test would see
		// this test's properties.
		property_cache::clear();
		ImagerWindowTest::TearDown();
	}
	// The window connected to the fake server with each of the agents chosen
	// in its tab; the enumerations their choice asks for have been answered.
	void start(std::vector<const char *> agents) {
		// Each test gets a fresh server; its port is checked before the client connects to it.
		server.reset(new fake_server());
		ASSERT_GT(server->port(), 0);
		make_window();
		// The entry connected here is disconnected in TearDown.
		ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server->port(), &entry, nullptr), INDIGO_OK);
		// One text property per agent serves as a marker that the agent's device has reached the
		// cache.
		for (const char *agent : agents)
			define(vector_xml(true, 'T', agent, "ZEL_MARK", "Ok", { { "M", "m" } }));
		// Waits for every marker, and for at least one more getProperties request than there are
		// agents; with four agents that means five or more.
		ASSERT_TRUE(run_events_until([&] {
			for (const char *agent : agents)
				if (!property_cache::get(agent, "ZEL_MARK"))
					return false;
			return received("", "getProperties").size() >= agents.size() + 1;
		}));
		// Anything else the server sent during start is handled before the test goes on.
		settle();
	}
	// Sends the XML through the fake server as a definition; the single quotes in the XML keep the
	// JSON string valid.
	void define(const std::string &xml) {
		server->command("{\"cmd\": \"define\", \"xml\": \"" + xml + "\"}");
	}
	void set(const std::string &xml) {
		server->command("{\"cmd\": \"set\", \"xml\": \"" + xml + "\"}");
	}
	// Without a name the whole device is deleted; remove("Guider Agent") sends {"cmd": "delete",
	// "device": "Guider Agent"}.
	void remove(const char *device, const char *name = nullptr) {
		server->command(std::string("{\"cmd\": \"delete\", \"device\": \"") + device + "\"" + (name ? std::string(", \"name\": \"") + name + "\"" : "") + "}");
	}
	// Everything the server sent before is handled by the window: a marker
	// defined after it has reached the cache.
	void settle() {
		// The counter is static and keeps counting across tests in the process, so each call waits
		// for a value it has not used before, never one left by an earlier call.
		static int marks = 0;
		std::string value = std::to_string(++marks);
		// The marker is sent after everything queued before it, so its arrival in the cache means
		// the earlier messages were handled.
		define(vector_xml(true, 'T', "Server", "SETTLE", "Ok", { { "M", value } }));
		ASSERT_TRUE(run_events_until([&] {
			indigo_item *item = property_cache::get_item("Server", "SETTLE", "M");
			return item && value == item->text.value;
		}));
	}
	// Requests for the device's property the server received (device "" for
	// any), as event lines, from event index from.
	std::vector<std::string> received(const std::string &device, const std::string &property, size_t from = 0) {
		// A snapshot of every event the server logged so far; callers pass the count taken before
		// their action as from, so they see only the requests that followed.
		std::vector<std::string> out, all = server->events();
		for (size_t i = from; i < all.size(); i++) {
			const std::string &e = all[i];
			// An event must be a received request and name the property in quotes.
			if (e.find("\"received\"") == std::string::npos || e.find("\"" + property + "\"") == std::string::npos)
				continue;
			// The device is matched with its closing quote, so "Imager Agent" does not also match
			// "Imager Agent B".
			if (device.empty() || e.find("\"device\": \"" + device + "\"") != std::string::npos)
				out.push_back(e);
		}
		return out;
	}
	// Looks a widget up by object name; a missing one records a failure that names it, and the
	// null pointer still comes back.
	QWidget *named(const char *name) {
		QWidget *widget = window->findChild<QWidget *>(name);
		EXPECT_NE(widget, nullptr) << name;
		return widget;
	}
	// Recreated in start; reset in TearDown after the client has disconnected.
	std::unique_ptr<fake_server> server;
	indigo_server_entry *entry = nullptr;
};

// Device names of the agents the tests define and choose.
const char *const IMAGER = "Imager Agent", *const GUIDER = "Guider Agent", *const MOUNT = "Mount Agent", *const SOLVER = "Astrometry Agent";
const char *const SCRIPTING = "Scripting Agent";

}

// One row per definition: the property of an agent kind in a state, what it
// sends or shows. The widgets a row frees are first held in another look.
TEST_F(ServerRowsTest, DefinitionRowsReachTheirWidgetsActionsAndRequests) {
	conf.preview_mode = 2;   // previews of the guider only
	// A fatal failure inside start ends the test here.
	ASSERT_NO_FATAL_FAILURE(start({ IMAGER, GUIDER, MOUNT, SOLVER }));
	const capture_tab_widgets &c = window->capture_tab();
	const ImagerWindow::guide_tab_widgets &g = window->guide_tab();
	const ImagerWindow::sequence_tab_widgets &s = window->sequence_tab();
	QPushButton *focus = (QPushButton *)named("focus_button"), *focus_preview = (QPushButton *)named("focus_preview_button");
	QProgressBar *focus_bar = (QProgressBar *)named("focus_progress");
	// Cleared so that each row's check sees only what that row's definition filled.
	for (const char *action : { "select_imager_camera", "select_guider_camera", "select_mount", "set_solver_filter" })
		SequenceItemModel::instance().clearComboOptions(action, 0);

	// Puts the bars and process buttons into a busy look, so a row that frees them shows a visible
	// change.
	auto busy_look = [&] {
		for (QProgressBar *bar : { c.exposure_bar, c.process_bar, focus_bar })
			bar->setFormat("busy");
		for (QPushButton *b : { c.preview, c.expose, s.run, focus, focus_preview, g.preview, g.calibrate, g.guide }) {
			b->setEnabled(false);
			b->setStyleSheet(sheet(INDIGO_BUSY_STATE));
		}
	};
	// True only when every listed button is enabled and has the OK style sheet.
	auto freed = [](std::initializer_list<QPushButton *> buttons) {
		for (QPushButton *b : buttons)
			if (!b->isEnabled() || b->styleSheet() != sheet(INDIGO_OK_STATE))
				return false;
		return true;
	};
	// The server's event count, taken by a row's before, so its check reads only requests sent
	// after that point.
	size_t mark = 0;
	const std::vector<xml_item> cameras = { { "NONE", "On", "No camera" }, { "CCD Simulator", "Off", "CCD Simulator" } };
	// Each row: a label for failures, the definition to send, an optional step before it, and the
	// condition to wait for.
	struct {
		const char *what;
		std::string xml;
		std::function<void()> before;
		std::function<bool()> shown;
	} rows[] = {
		{ "imager camera list, no camera", vector_xml(true, 'S', IMAGER, "FILTER_CCD_LIST", "Ok", cameras), busy_look, [&] {
			 return c.exposure_bar->format() == "Exposure: Idle" && c.process_bar->format() == "Process: Idle" && focus_bar->format() == "Focusing: Idle" &&
				 freed({ c.preview, c.expose, s.run, focus, focus_preview }) && options("select_imager_camera") == QStringList({ "No camera", "CCD Simulator" }) &&
				 !g.guide->isEnabled();
		 } },
		{ "guider camera list, no camera", vector_xml(true, 'S', GUIDER, "FILTER_CCD_LIST", "Ok", cameras), busy_look, [&] {
			 // The guider's buttons are freed, while the imager's expose button stays as busy_look
			 // left it.
			 return freed({ g.preview, g.calibrate, g.guide }) && options("select_guider_camera") == QStringList({ "No camera", "CCD Simulator" }) &&
				 !c.expose->isEnabled();
		 } },
		{ "wheel list", vector_xml(true, 'S', IMAGER, "FILTER_WHEEL_LIST", "Ok", { { "NONE", "Off", "No wheel" }, { "W", "On", "Wheel" } }), nullptr,
			[&] { return options("select_filter_wheel") == QStringList({ "No wheel", "Wheel" }) && c.wheel->currentText() == "Wheel"; } },
		{ "focuser list", vector_xml(true, 'S', IMAGER, "FILTER_FOCUSER_LIST", "Ok", { { "NONE", "On", "No focuser" } }), nullptr,
			[&] { return options("select_focuser") == QStringList({ "No focuser" }); } },
		{ "camera modes", vector_xml(true, 'S', IMAGER, "CCD_MODE", "Ok", { { "BIN_1x1", "On", "RAW 16 1x1" }, { "BIN_2x2", "Off", "RAW 16 2x2" } }), nullptr,
			[&] { return options("select_camera_mode") == QStringList({ "RAW 16 1x1", "RAW 16 2x2" }); } },
		{ "image formats", vector_xml(true, 'S', IMAGER, "CCD_IMAGE_FORMAT", "Ok", { { "FITS", "On", "FITS format" }, { "XISF", "Off", "XISF format" } }), nullptr,
			[&] { return options("select_image_format") == QStringList({ "FITS format", "XISF format" }); } },
		{ "frame types", vector_xml(true, 'S', IMAGER, "CCD_FRAME_TYPE", "Ok", { { "LIGHT", "Off", "Light" }, { "DARK", "On", "Dark" } }), nullptr,
			[&] { return options("select_frame_type") == QStringList({ "Light", "Dark" }) && window->capture().frame_type == "Dark"; } },
		{ "filters", vector_xml(true, 'S', IMAGER, "AGENT_WHEEL_FILTER", "Ok", { { "FILTER_1", "Off", "Red" }, { "FILTER_2", "On", "Green" } }), nullptr,
			[&] { return options("select_filter") == QStringList({ "Red", "Green" }) && window->capture().filter == "Green"; } },
		{ "guider devices", vector_xml(true, 'S', GUIDER, "FILTER_GUIDER_LIST", "Ok", { { "NONE", "Off", "No guider" }, { "Mount", "On", "Mount guider" } }), nullptr,
			[&] { return options("select_guider") == QStringList({ "No guider", "Mount guider" }); } },
		{ "mounts", vector_xml(true, 'S', MOUNT, "FILTER_MOUNT_LIST", "Ok", { { "NONE", "Off", "No mount" }, { "M", "On", "Mount Simulator" } }), nullptr,
			[&] { return options("select_mount") == QStringList({ "No mount", "Mount Simulator" }); } },
		{ "GPS units", vector_xml(true, 'S', MOUNT, "FILTER_GPS_LIST", "Ok", { { "NONE", "On", "No GPS" } }), nullptr,
			[&] { return options("select_gps") == QStringList({ "No GPS" }); } },
		{ "rotators", vector_xml(true, 'S', MOUNT, "FILTER_ROTATOR_LIST", "Ok", { { "NONE", "On", "No rotator" }, { "R", "Off", "Rotator" } }), nullptr,
			[&] { return options("select_rotator") == QStringList({ "No rotator", "Rotator" }); } },
		{ "domes", vector_xml(true, 'S', MOUNT, "FILTER_DOME_LIST", "Ok", { { "NONE", "On", "No dome" }, { "D", "Off", "Dome" } }), nullptr,
			[&] { return options("select_dome") == QStringList({ "No dome", "Dome" }); } },
		{ "solver filters", vector_xml(true, 'S', SOLVER, "AGENT_PLATESOLVER_FILTER", "Ok", { { "NONE", "On", "None" }, { "G", "Off", "Green" } }), nullptr,
			[&] { return options("set_solver_filter") == QStringList({ "None", "Green" }); } },
		{ "cooler target", vector_xml(true, 'N', IMAGER, "CCD_TEMPERATURE", "Ok", { { "TEMPERATURE", "5", "", -40, 25, 0.25 } }), nullptr, [] {
			 // The cooler action takes the range and step of the definition: -40 to 25 in steps of
			 // 0.25.
			 SequenceItemModel &m = SequenceItemModel::instance();
			 return m.numericRange("enable_cooler", 0) == qMakePair(-40.0, 25.0) && m.numericIncrement("enable_cooler", 0) == 0.25;
		 } },
		{ "imager abort", vector_xml(true, 'S', IMAGER, "AGENT_ABORT_PROCESS", "Alert", { { "ABORT", "Off" } }), nullptr,
			[&] { return c.abort->styleSheet() == sheet(INDIGO_ALERT_STATE) && named("focus_abort_button")->styleSheet() == sheet(INDIGO_ALERT_STATE); } },
		{ "guider abort", vector_xml(true, 'S', GUIDER, "AGENT_ABORT_PROCESS", "Busy", { { "ABORT", "On" } }), nullptr,
			[&] { return g.stop->styleSheet() == sheet(INDIGO_BUSY_STATE); } },
		{ "mount abort", vector_xml(true, 'S', MOUNT, "AGENT_ABORT_PROCESS", "Alert", { { "ABORT", "Off" } }), nullptr,
			[&] { return named("mount_abort_button")->styleSheet() == sheet(INDIGO_ALERT_STATE); } },
		{ "guider selection, another subframe", vector_xml(true, 'N', GUIDER, "AGENT_GUIDER_SELECTION", "Ok", { { "X", "10" }, { "Y", "20" }, { "SUBFRAME", "0" } }),
			[&] {
				// Entry 1 while the agent has subframe 0: the definition should send 5, five times
				// the entry, and enable the box again.
				g.subframe->setCurrentIndex(1);
				g.subframe->setEnabled(false);
				mark = server->event_count();
			},
			[&] {
				// Only the first request after the mark is examined.
				std::vector<std::string> sent = received(GUIDER, "AGENT_GUIDER_SELECTION", mark);
				return g.subframe->isEnabled() && !sent.empty() && sent[0].find("[[\"SUBFRAME\", \"5\"]]") != std::string::npos;
			} },
		{ "imager preview, guider-only mode", vector_xml(true, 'S', IMAGER, "CCD_PREVIEW", "Ok", { { "ENABLED", "On" }, { "DISABLED", "Off" } }),
			[&] { mark = server->event_count(); },
			[&] {
				// With preview mode 2 the imager's preview is switched off, even though its
				// definition has ENABLED on.
				std::vector<std::string> sent = received(IMAGER, "CCD_PREVIEW", mark);
				return !sent.empty() && sent[0].find("[[\"DISABLED\", \"On\"]]") != std::string::npos;
			} },
		{ "guider preview, guider-only mode", vector_xml(true, 'S', GUIDER, "CCD_PREVIEW", "Ok", { { "ENABLED", "Off" }, { "DISABLED", "On" } }),
			[&] { mark = server->event_count(); },
			[&] {
				// The guider's preview is switched on, even though its definition has it off.
				std::vector<std::string> sent = received(GUIDER, "CCD_PREVIEW", mark);
				return !sent.empty() && sent[0].find("[[\"ENABLED\", \"On\"]]") != std::string::npos;
			} },
	};
	// Rows run in order, and each row waits for its condition before the next definition is sent.
	for (auto &row : rows) {
		if (row.before)
			row.before();
		define(row.xml);
		EXPECT_TRUE(run_events_until(row.shown)) << row.what;
	}

	// A subframe the agent already has is not sent again; a camera chosen
	// leaves the bars alone.
	mark = server->event_count();
	// "busy" is a marker: a chosen camera should leave it in place.
	c.exposure_bar->setFormat("busy");
	// The agent already has 5, which is five times entry 1 still chosen, so no request should
	// follow.
	define(vector_xml(true, 'N', GUIDER, "AGENT_GUIDER_SELECTION", "Ok", { { "X", "10" }, { "Y", "20" }, { "SUBFRAME", "5" } }));
	// A camera is chosen this time (CCD Simulator on), unlike the first row.
	define(vector_xml(true, 'S', IMAGER, "FILTER_CCD_LIST", "Ok", { { "NONE", "Off", "No camera" }, { "CCD Simulator", "On", "CCD Simulator" } }));
	settle();
	// The check for no request follows the flush of the window's writes to the guider.
	flush_window_writes(*server, GUIDER, "same subframe");
	EXPECT_TRUE(received(GUIDER, "AGENT_GUIDER_SELECTION", mark).empty());
	EXPECT_EQ(c.exposure_bar->format(), "busy");
}

// The change rows that keep values or refill: the batch exposure the file
// names carry, the remote file name, the dithering strategies, the abort
// looks, the live stack on a slew and the scripts switched off at load.
TEST_F(ServerRowsTest, ChangeRowsKeepRefillAndFollow) {
	// The scripting agent is chosen as well, for the on-load rows at the end.
	ASSERT_NO_FATAL_FAILURE(start({ IMAGER, GUIDER, MOUNT, SCRIPTING }));
	const capture_tab_widgets &c = window->capture_tab();
	// The batch definition sets the capture exposure to 3; the change below has to override it.
	define(vector_xml(true, 'N', IMAGER, "AGENT_IMAGER_BATCH", "Ok", { { "EXPOSURE", "3", "", 0, 3600, 0.001 }, { "COUNT", "1" } }));
	define(vector_xml(true, 'T', IMAGER, "CCD_IMAGE_FILE", "Ok", { { "FILE", "" } }));
	define(vector_xml(true, 'S', GUIDER, "AGENT_GUIDER_DITHERING_STRATEGY", "Ok", { { "SPIRAL", "On", "Spiral" }, { "RANDOM", "Off", "Random" } }));
	define(vector_xml(true, 'N', MOUNT, "MOUNT_EQUATORIAL_COORDINATES", "Ok", { { "RA", "5.5" }, { "DEC", "-5" } }));
	// Each abort starts Ok, so the Busy changes below show as a new style.
	for (const char *agent : { IMAGER, GUIDER, MOUNT })
		define(vector_xml(true, 'S', agent, "AGENT_ABORT_PROCESS", "Ok", { { "ABORT", "Off" } }));
	settle();
	EXPECT_DOUBLE_EQ(window->capture().exposure, 3);

	// Typed 2.5 s: the next frame's name carries it, whatever the definition said.
	set(vector_xml(false, 'N', IMAGER, "AGENT_IMAGER_BATCH", "Ok", { { "EXPOSURE", "2.5" }, { "COUNT", "1" } }));
	// The change alone moves the kept exposure to 2.5.
	ASSERT_TRUE(run_events_until([&] { return window->capture().exposure == 2.5; }));

	set(vector_xml(false, 'T', IMAGER, "CCD_IMAGE_FILE", "Ok", { { "FILE", "/data/M42_001.fits" } }));
	// An Ok change keeps the remote file name.
	ASSERT_TRUE(run_events_until([&] { return window->capture().remote_file == "/data/M42_001.fits"; }));
	set(vector_xml(false, 'T', IMAGER, "CCD_IMAGE_FILE", "Busy", { { "FILE", "/data/M42_002.fits" } }));
	// A Busy change clears the remote file name.
	ASSERT_TRUE(run_events_until([&] { return window->capture().remote_file.isEmpty(); }));

	// The strategies are filled again by a change; other lists only select.
	c.dither_strategy->clear();
	set(vector_xml(false, 'S', GUIDER, "AGENT_GUIDER_DITHERING_STRATEGY", "Ok", { { "SPIRAL", "Off" }, { "RANDOM", "On" } }));
	// The labels Spiral and Random come from the definition, because the change carries only
	// names; the selection follows the item that is on.
	ASSERT_TRUE(run_events_until([&] { return entries(c.dither_strategy) == QStringList({ "Spiral", "Random" }) && c.dither_strategy->currentText() == "Random"; }));

	// The imager's abort is shown on two buttons, the capture tab's and the focus tab's.
	struct { const char *agent; QWidget *button; } aborts[] = {
		{ IMAGER, c.abort }, { IMAGER, named("focus_abort_button") }, { GUIDER, window->guide_tab().stop }, { MOUNT, named("mount_abort_button") } };
	// Each abort change should give its button the busy style.
	for (auto &a : aborts) {
		set(vector_xml(false, 'S', a.agent, "AGENT_ABORT_PROCESS", "Busy", { { "ABORT", "On" } }));
		EXPECT_TRUE(run_events_until([&] { return a.button->styleSheet() == sheet(INDIGO_BUSY_STATE); })) << a.agent;
	}

	// BUSY, BUSY, OK, BUSY: two slews, two new stacks (after an OK, whatever
	// an earlier test left the process-wide slew mark at).
	conf.live_stack = 1;
	set(vector_xml(false, 'N', MOUNT, "MOUNT_EQUATORIAL_COORDINATES", "Ok", { { "RA", "5.5" }, { "DEC", "-5" } }));
	// One zeroed frame, added again on each pass.
	std::unique_ptr<preview_image> image = frame();
	LiveStacker *stack = window->live_stacker();
	// Traced: Busy after the Ok set is a new slew, so the stack resets and shows 0. The next Busy
	// is the same slew, so the added frame stays and shows 1. Ok adds one more, 2. Busy after Ok
	// starts another slew, so the stack resets to 0.
	const char *states[] = { "Busy", "Busy", "Ok", "Busy" };
	int expected[] = { 0, 1, 2, 0 };
	for (int i = 0; i < 4; i++) {
		// The frame is added before the change, so a reset triggered by the change empties it.
		ASSERT_TRUE(stack->addImage(image.get(), false));
		set(vector_xml(false, 'N', MOUNT, "MOUNT_EQUATORIAL_COORDINATES", states[i], { { "RA", "5.6" }, { "DEC", "-5" } }));
		// The reset is checked only once the change has been handled.
		settle();   // a reset the change asked for has run
		EXPECT_EQ(stack->frameCount, expected[i]) << i << " " << states[i];
	}

	// On load the add-script action and the last script of ours go off.
	size_t mark = server->event_count();
	// Both scripts carry the same label; only the second is expected to be switched off.
	std::vector<xml_item> on_load = { { "AGENT_SCRIPTING_ADD_SCRIPT", "Off", "Add script" }, { "SCRIPT_1", "On", "ZelSequence" }, { "SCRIPT_2", "Off", "ZelSequence" } };
	// The definition has only SCRIPT_1 on.
	define(vector_xml(true, 'S', SCRIPTING, "AGENT_SCRIPTING_ON_LOAD_SCRIPT", "Ok", on_load));
	set(vector_xml(false, 'S', SCRIPTING, "AGENT_SCRIPTING_ON_LOAD_SCRIPT", "Ok", { { "AGENT_SCRIPTING_ADD_SCRIPT", "On" }, { "SCRIPT_1", "On" }, { "SCRIPT_2", "On" } }));
	// The change turns all three items on; the window should answer with two requests.
	ASSERT_TRUE(run_events_until([&] { return received(SCRIPTING, "AGENT_SCRIPTING_ON_LOAD_SCRIPT", mark).size() >= 2; }));
	// After settling and flushing, exactly two requests are expected, so the window sent nothing
	// extra.
	settle();
	flush_window_writes(*server, SCRIPTING, "scripts off");
	std::vector<std::string> off = received(SCRIPTING, "AGENT_SCRIPTING_ON_LOAD_SCRIPT", mark);
	ASSERT_EQ(off.size(), 2u);
	// The first request switches the add-script action off.
	EXPECT_NE(off[0].find("[[\"AGENT_SCRIPTING_ADD_SCRIPT\", \"Off\"]]"), std::string::npos) << off[0];
	// The second request switches SCRIPT_2 off and leaves SCRIPT_1 on.
	EXPECT_NE(off[1].find("[[\"SCRIPT_2\", \"Off\"]]"), std::string::npos) << off[1];
}

// Deletions of guider properties, one at a time, reset only their widgets;
// then the whole agent goes.
TEST_F(ServerRowsTest, GuiderDeletionsResetTheirOwnWidgetsThenTheWholeAgent) {
	// The imager is chosen too, so its properties can serve as untouched witnesses.
	ASSERT_NO_FATAL_FAILURE(start({ IMAGER, GUIDER }));
	const ImagerWindow::guide_tab_widgets &g = window->guide_tab();
	const capture_tab_widgets &c = window->capture_tab();
	// Eight settings fill the guider's boxes and the capture tab's dithering boxes.
	define(vector_xml(true, 'N', GUIDER, "AGENT_GUIDER_SETTINGS", "Ok",
		{ { "EXPOSURE", "1" }, { "DELAY", "0.5" }, { "STEP0", "0.2" }, { "AGGRESSIVITY_RA", "60" }, { "MIN_PULSE", "0.01" }, { "STACK", "3" },
			{ "DITHERING_MAX_AMOUNT", "4" }, { "DITHERING_SETTLE_TIME_LIMIT", "60" } }));
	define(vector_xml(true, 'N', GUIDER, "AGENT_GUIDER_SELECTION", "Ok", { { "X", "12" }, { "Y", "14" }, { "RADIUS", "8" }, { "COUNT", "1" }, { "EDGE_CLIPPING", "6" } }));
	define(vector_xml(true, 'S', GUIDER, "AGENT_GUIDER_FLIP_REVERSES_DEC", "Ok", { { "ENABLED", "On" }, { "DISABLED", "Off" } }));
	define(vector_xml(true, 'S', GUIDER, "AGENT_GUIDER_APPLY_DEC_BACKLASH", "Ok", { { "ENABLED", "On" }, { "DISABLED", "Off" } }));
	define(vector_xml(true, 'N', GUIDER, "CCD_GAIN", "Ok", { { "GAIN", "100" } }));
	define(vector_xml(true, 'N', GUIDER, "CCD_OFFSET", "Ok", { { "OFFSET", "20" } }));
	define(vector_xml(true, 'N', GUIDER, "CCD_LENS", "Ok", { { "FOCAL_LENGTH", "24" } }));
	define(vector_xml(true, 'S', GUIDER, "FILTER_CCD_LIST", "Ok", { { "NONE", "Off", "No camera" }, { "G", "On", "Guide camera" } }));
	define(vector_xml(true, 'S', GUIDER, "AGENT_ABORT_PROCESS", "Alert", { { "ABORT", "Off" } }));
	// PPEC on for RA; the window reports 5 for this mode.
	define(vector_xml(true, 'S', GUIDER, "AGENT_GUIDER_CORRECTION_MODE_RA", "Ok", { { "PI_CONTROLLER", "Off" }, { "PPEC", "On" } }));
	define(vector_xml(true, 'S', IMAGER, "AGENT_ABORT_PROCESS", "Alert", { { "ABORT", "Off" } }));
	define(vector_xml(true, 'S', IMAGER, "FILTER_WHEEL_LIST", "Ok", { { "NONE", "On", "No wheel" } }));
	settle();
	// The starting values prove each later reset is a real change.
	ASSERT_DOUBLE_EQ(g.exposure->value(), 1);
	ASSERT_EQ(g.radius->value(), 8);
	ASSERT_TRUE(g.exposure->isEnabled() && g.radius->isEnabled() && g.reverse_dec->isChecked() && g.gain->isEnabled());
	ASSERT_EQ(window->guider_correction_code(GUIDER_AXIS_RA), 5);
	ASSERT_EQ(options("select_guider_camera"), QStringList({ "No camera", "Guide camera" }));

	// Every box must be disabled and, if it is a QSpinBox or a QDoubleSpinBox, hold 0; a box of
	// neither type only needs to be disabled.
	auto zeroed = [](std::initializer_list<QAbstractSpinBox *> boxes) {
		for (QAbstractSpinBox *box : boxes) {
			QDoubleSpinBox *d = qobject_cast<QDoubleSpinBox *>(box);
			QSpinBox *s = qobject_cast<QSpinBox *>(box);
			if (box->isEnabled() || (d && d->value() != 0) || (s && s->value() != 0))
				return false;
		}
		return true;
	};
	// Each row deletes one property, waits for its own widgets to reset, then checks a widget of a
	// property not yet deleted, so a deletion that reset too much fails.
	struct {
		const char *device, *property;
		std::function<bool()> reset, untouched;
	} rows[] = {
		{ GUIDER, "CCD_GAIN", [&] { return zeroed({ g.gain, g.offset }); }, [&] { return g.exposure->isEnabled() && g.focal_length->isEnabled(); } },
		{ GUIDER, "CCD_LENS", [&] { return zeroed({ g.focal_length }); }, [&] { return g.radius->isEnabled(); } },
		{ GUIDER, "AGENT_GUIDER_FLIP_REVERSES_DEC", [&] { return !g.reverse_dec->isChecked() && !g.reverse_dec->isEnabled(); },
			[&] { return g.apply_backlash->isChecked(); } },
		{ GUIDER, "AGENT_GUIDER_SETTINGS",
			[&] {
				// Deleting the settings also zeroes the capture tab's dithering boxes, unchecks
				// the backlash box, and puts back the labels and visibility of the controller
				// mode.
				return zeroed({ g.exposure, g.delay, g.step0, g.min_pulse, g.stack, g.tune[TUNE_AGGRESSIVITY_RA], c.dither_amount, c.dither_settle }) &&
					!g.apply_backlash->isChecked() && g.ra_first->text() == "Aggressiveness (%):" && g.ra_second->text() == "Integral gain:" &&
					!g.tune[TUNE_AGGRESSIVITY_RA]->isHidden() && g.tune[TUNE_PPEC_PERIOD_RA]->isHidden() && !g.stack->isHidden() && g.model_caption->isHidden();
			},
			[&] { return g.star_x->isEnabled() && g.star_x->value() == 12; } },
		{ GUIDER, "AGENT_GUIDER_SELECTION",
			[&] { return zeroed({ g.star_x, g.star_y, g.radius, g.star_count }) && !g.edge_clipping->isEnabled() && !g.subframe->isEnabled(); },
			[&] { return g.stop->styleSheet() == sheet(INDIGO_ALERT_STATE); } },
		{ GUIDER, "AGENT_ABORT_PROCESS", [&] { return g.stop->styleSheet() == sheet(INDIGO_OK_STATE); }, [&] { return g.camera->count() == 2; } },
		{ GUIDER, "FILTER_CCD_LIST", [&] { return g.camera->count() == 0 && options("select_guider_camera").isEmpty(); },
			[&] { return c.abort->styleSheet() == sheet(INDIGO_ALERT_STATE); } },
		{ IMAGER, "AGENT_ABORT_PROCESS", [&] { return c.abort->styleSheet() == sheet(INDIGO_OK_STATE); }, [&] { return c.wheel->count() == 1; } },
		{ IMAGER, "FILTER_WHEEL_LIST", [&] { return c.wheel->count() == 0 && options("select_filter_wheel").isEmpty(); }, nullptr },
	};
	// untouched is null in the last row, where nothing remains to check.
	for (auto &row : rows) {
		remove(row.device, row.property);
		EXPECT_TRUE(run_events_until(row.reset)) << row.property;
		EXPECT_TRUE(!row.untouched || row.untouched()) << row.property;
	}
	// Property deletions leave the RA correction code as it was.
	EXPECT_EQ(window->guider_correction_code(GUIDER_AXIS_RA), 5);

	// The whole agent: the codes go back, the agent leaves its selector; the
	// drift labels and the process buttons keep what they showed.
	g.drift->setText("+0.30  -0.30 px");
	// Disabled by the test; the whole-agent deletion must not enable it again.
	g.guide->setEnabled(false);
	remove(GUIDER);
	// The agent leaving its selector marks the deletion as handled.
	ASSERT_TRUE(run_events_until([&] { return g.agent->count() == 0; }));
	settle();
	// The whole-agent deletion puts the RA code back to 0.
	EXPECT_EQ(window->guider_correction_code(GUIDER_AXIS_RA), 0);
	EXPECT_FALSE(window->guiding_logged());
	EXPECT_FALSE(g.apply_backlash->isChecked());
	// The drift text set before the deletion is unchanged.
	EXPECT_EQ(g.drift->text(), "+0.30  -0.30 px");
	EXPECT_FALSE(g.guide->isEnabled());
}

// The whole scripting agent goes: Abort is ok again; the status and the
// sequence bar keep what they showed.
TEST_F(ServerRowsTest, ScriptingAgentDeletionResetsAbortAndLeavesTheStatus) {
	// Only the scripting agent is chosen.
	ASSERT_NO_FATAL_FAILURE(start({ SCRIPTING }));
	const ImagerWindow::sequence_tab_widgets &s = window->sequence_tab();
	define(vector_xml(true, 'S', SCRIPTING, "AGENT_ABORT_PROCESS", "Busy", { { "ABORT", "On" } }));
	// Busy is shown first, so the return to Ok is a change the deletion made.
	ASSERT_TRUE(run_events_until([&] { return s.abort->styleSheet() == sheet(INDIGO_BUSY_STATE); }));
	// Text set by the test; the deletion must not replace it.
	const QString status = "<img src=\":resource/led-orange.png\"> In progress";
	s.status->setText(status);
	s.sequence_bar->setFormat("Sequence: %v% complete");
	remove(SCRIPTING);
	// The agent leaves the selector and the abort button turns Ok again.
	ASSERT_TRUE(run_events_until([&] { return s.agent->count() == 0 && s.abort->styleSheet() == sheet(INDIGO_OK_STATE); }));
	settle();
	// The status keeps the text set before the deletion.
	EXPECT_EQ(s.status->text(), status);
	EXPECT_EQ(s.sequence_bar->format(), "Sequence: %v% complete");
}

// The solver's list arrives: the mount becomes its partner first, then its
// camera is the running sequence's imager, or else the stored source.
TEST_F(ServerRowsTest, SolverListRelatesTheMountThenTheSequenceImagerOrTheStoredSource) {
	// Starts with an empty stored image source; the expected requests in the Ok case assume it.
	conf.image_source1[0] = 0;
	ASSERT_NO_FATAL_FAILURE(start({ IMAGER, MOUNT, SCRIPTING, SOLVER }));
	// The guider is related while the mount and the imager are not.
	const std::vector<xml_item> related = { { IMAGER, "Off" }, { GUIDER, "On" }, { MOUNT, "Off" } };
	struct {
		const char *sequence;
		const char *camera_change;
	} cases[] = {
		{ "Busy", "[[\"Imager Agent\", \"On\"], [\"Guider Agent\", \"Off\"]]" },
		{ "Ok", "[[\"Guider Agent\", \"Off\"]]" },
	};
	for (auto &c : cases) {
		// The sequence state is defined again on each pass, before the solver's list arrives.
		define(vector_xml(true, 'S', SCRIPTING, "SEQUENCE_STATE", c.sequence, { { "RUN", "Off" } }));
		settle();
		size_t mark = server->event_count();
		define(vector_xml(true, 'S', SOLVER, "FILTER_RELATED_AGENT_LIST", "Ok", related));
		// The first two requests after the list are read: the mount first, then the camera.
		ASSERT_TRUE(run_events_until([&] { return received(SOLVER, "FILTER_RELATED_AGENT_LIST", mark).size() >= 2; })) << c.sequence;
		std::vector<std::string> sent = received(SOLVER, "FILTER_RELATED_AGENT_LIST", mark);
		// The mount request comes first in both cases.
		EXPECT_NE(sent[0].find("[[\"Mount Agent\", \"On\"]]"), std::string::npos) << c.sequence << ": " << sent[0];
		EXPECT_NE(sent[1].find(c.camera_change), std::string::npos) << c.sequence << ": " << sent[1];
	}
}

// The sequence tab's exposure and batch bars show a batch as the capture tab
// does, and nothing of a single preview or of the agent's preview process.
TEST_F(ServerRowsTest, SequenceTabBarsShowTheBatchOnly) {
	ASSERT_NO_FATAL_FAILURE(start({ IMAGER }));
	const capture_tab_widgets &c = window->capture_tab();
	const ImagerWindow::sequence_tab_widgets &s = window->sequence_tab();
	// Exactly the item named by on is on; an on of "" matches no item, so all are off.
	auto process = [](bool define, const char *state, const char *on) {
		std::vector<xml_item> items;
		for (const char *item : { "EXPOSURE", "PREVIEW", "FOCUSING" })
			items.push_back({ item, strcmp(item, on) == 0 ? "On" : "Off" });
		return vector_xml(define, 'S', IMAGER, "AGENT_START_PROCESS", state, items);
	};
	// Three frames; frame and left vary by step.
	auto stats = [](bool define, const char *frame, const char *left) {
		return vector_xml(define, 'N', IMAGER, "AGENT_IMAGER_STATS", "Ok", { { "EXPOSURE", left }, { "FRAME", frame }, { "FRAMES", "3" }, { "PHASE", "0" } });
	};
	define(vector_xml(true, 'S', IMAGER, "AGENT_PAUSE_PROCESS", "Ok", { { "PAUSE", "Off" }, { "PAUSE_WAIT", "Off" } }));
	define(vector_xml(true, 'N', IMAGER, "AGENT_IMAGER_BATCH", "Ok", { { "EXPOSURE", "10", "", 0, 3600, 0.001 }, { "COUNT", "3" } }));
	define(process(true, "Ok", ""));
	define(stats(true, "1", "0"));
	define(vector_xml(true, 'N', IMAGER, "CCD_EXPOSURE", "Ok", { { "EXPOSURE", "1", "", 0, 3600, 0.001 } }));
	settle();
	// "untouched" marks the bars a step must leave alone.
	for (QProgressBar *bar : { s.exposure_bar, s.batch_bar })
		bar->setFormat("untouched");
	// Each step sends its changes, settles, and expects these formats on the sequence tab's two
	// bars.
	struct {
		const char *what;
		std::vector<std::string> sets;
		const char *exposure, *batch;   // the sequence tab's formats
	} steps[] = {
		{ "a preview", { vector_xml(false, 'N', IMAGER, "CCD_EXPOSURE", "Busy", { { "EXPOSURE", "0.5" } }) }, "untouched", "untouched" },
		{ "the agent's preview", { process(false, "Busy", "PREVIEW"), stats(false, "1", "0.5") }, "untouched", "untouched" },
		{ "a batch", { process(false, "Busy", "EXPOSURE"), stats(false, "2", "4") }, "Exposure: %v of %m seconds elapsed...", "Batch: exposure %v of %m complete..." },
		{ "the batch done", { process(false, "Ok", "EXPOSURE") }, "Exposure: Complete", "Batch: Complete" },
	};
	// The steps build on each other: the preview comes first, then the batch and its end.
	for (auto &step : steps) {
		for (const std::string &xml : step.sets)
			set(xml);
		settle();
		EXPECT_EQ(s.exposure_bar->format().toStdString(), step.exposure) << step.what;
		EXPECT_EQ(s.batch_bar->format().toStdString(), step.batch) << step.what;
		// After an untouched step there is nothing to compare with the capture tab.
		if (strcmp(step.exposure, "untouched") == 0)
			continue;
		// The sequence tab's exposure bar mirrors the capture tab's exposure bar, and its batch
		// bar mirrors the process bar, in format, maximum and value.
		for (auto bars : { std::make_pair(c.exposure_bar, s.exposure_bar), std::make_pair(c.process_bar, s.batch_bar) }) {
			EXPECT_EQ(bars.second->format().toStdString(), bars.first->format().toStdString()) << step.what;
			EXPECT_EQ(bars.second->maximum(), bars.first->maximum()) << step.what;
			EXPECT_EQ(bars.second->value(), bars.first->value()) << step.what;
		}
	}
	// The capture tab also showed the previews; it ends with the batch complete.
	EXPECT_EQ(c.exposure_bar->format(), "Exposure: Complete") << "the capture tab shows every step";
}

// The frame type and the filter the file names carry: the label of the first
// item on. A definition or change with none on keeps the last one; only the
// deletion empties it.
TEST_F(ServerRowsTest, KeptFrameTypeAndFilterStayWhileNoItemIsOn) {
	// Only the imager is chosen; both rows use its properties.
	ASSERT_NO_FATAL_FAILURE(start({ IMAGER }));
	struct {
		const char *property;
		// Member pointer to the kept capture value each row reads.
		QString capture_values::*kept;
		const char *first, *second;   // item names; their labels are these with only the first letter capital
	} rows[] = { { "CCD_FRAME_TYPE", &capture_values::frame_type, "DARK", "FLAT" }, { "AGENT_WHEEL_FILTER", &capture_values::filter, "RED", "GREEN" } };
	for (auto &row : rows) {
		// A reference into the window's capture values, so every step reads the current value.
		QString &kept = window->capture().*row.kept;
		// "DARK" gives "Dark", "GREEN" gives "Green".
		auto label = [](const char *name) { return QString(name).left(1) + QString(name).mid(1).toLower(); };
		// With on null, both items are off.
		auto xml = [&](bool define, const char *on) {
			std::vector<xml_item> items;
			for (const char *name : { row.first, row.second })
				items.push_back({ name, on && strcmp(on, name) == 0 ? "On" : "Off", label(name).toStdString() });
			return vector_xml(define, 'S', IMAGER, row.property, "Ok", items);
		};
		// Steps run in order; each expected value follows from the steps before it.
		struct {
			const char *what;
			std::function<void()> send;
			QString expected;
		} steps[] = {
			{ "defined", [&] { define(xml(true, row.first)); }, label(row.first) },
			{ "changed, none on", [&] { set(xml(false, nullptr)); }, label(row.first) },
			{ "defined, none on", [&] { define(xml(true, nullptr)); }, label(row.first) },
			{ "changed", [&] { set(xml(false, row.second)); }, label(row.second) },
			{ "deleted", [&] {
				 // Deletion of one property only.
				 remove(IMAGER, row.property);
				 ASSERT_TRUE(window_handled_server(window.get(), *server, std::string(row.property) + " deleted"));   // deletions come queued
			 }, QString() },
			{ "defined after the deletion, none on", [&] { define(xml(true, nullptr)); }, QString() },
		};
		// Each step settles before the kept value is read.
		for (auto &step : steps) {
			step.send();
			settle();
			// Messages name the property and the step.
			EXPECT_EQ(kept.toStdString(), step.expected.toStdString()) << row.property << ", " << step.what;
		}
	}
}

// The definitions that send the window's choice back: the subframe is five
// times the entry chosen in the focus tab's "Use subframe:" box (not the
// stored setting), unless the agent has it; the previews follow the stored
// preview mode, the guider's in every mode but 0.
TEST_F(ServerRowsTest, DefinitionsSendTheChosenSubframeAndPreviewMode) {
	// The stored focuser subframe differs from the entries chosen below, so a sent value can only
	// come from the combo.
	conf.focuser_subframe = 0;
	ASSERT_NO_FATAL_FAILURE(start({ IMAGER, GUIDER }));
	// The focus tab's combo and the guide tab's combo.
	QComboBox *imager_subframe = (QComboBox *)named("focus_subframe"), *guider_subframe = window->guide_tab().subframe;
	// The agent already has subframe 10: entry 1 gives 5 and differs, entry 2 gives 10 and
	// matches.
	const std::string imager_selection = vector_xml(true, 'N', IMAGER, "AGENT_IMAGER_SELECTION", "Ok", { { "X", "10" }, { "SUBFRAME", "10" } });
	// Each row: an optional step before, the definition, and the device and property whose
	// requests are read.
	struct {
		const char *what;
		std::function<void()> before;
		std::string xml;
		const char *device, *property;
		const char *sent;   // the request's items, or null for none
	} rows[] = {
		{ "imager subframe, entry 1", [&] { imager_subframe->setCurrentIndex(1); }, imager_selection, IMAGER, "AGENT_IMAGER_SELECTION", "[[\"SUBFRAME\", \"5\"]]" },
		{ "imager subframe, entry 2", [&] { imager_subframe->setCurrentIndex(2); }, imager_selection, IMAGER, "AGENT_IMAGER_SELECTION", nullptr },
		{ "guider subframe, entry 2", [&] { guider_subframe->setCurrentIndex(2); },
			vector_xml(true, 'N', GUIDER, "AGENT_GUIDER_SELECTION", "Ok", { { "X", "10" }, { "SUBFRAME", "10" } }), GUIDER, "AGENT_GUIDER_SELECTION", nullptr },
		{ "guider preview, mode -1", [&] { conf.preview_mode = -1; },
			vector_xml(true, 'S', GUIDER, "CCD_PREVIEW", "Ok", { { "ENABLED", "Off" }, { "DISABLED", "On" } }), GUIDER, "CCD_PREVIEW", "[[\"ENABLED\", \"On\"]]" },
		{ "imager preview, mode -1", nullptr, vector_xml(true, 'S', IMAGER, "CCD_PREVIEW", "Ok", { { "ENABLED", "On" }, { "DISABLED", "Off" } }), IMAGER,
			"CCD_PREVIEW", "[[\"DISABLED\", \"On\"]]" },
		{ "guider preview, mode 0", [&] { conf.preview_mode = 0; },
			vector_xml(true, 'S', GUIDER, "CCD_PREVIEW", "Ok", { { "ENABLED", "On" }, { "DISABLED", "Off" } }), GUIDER, "CCD_PREVIEW", "[[\"DISABLED\", \"On\"]]" },
		{ "imager preview, mode 4", [&] { conf.preview_mode = 4; },
			vector_xml(true, 'S', IMAGER, "CCD_PREVIEW", "Ok", { { "ENABLED", "Off" }, { "DISABLED", "On" } }), IMAGER, "CCD_PREVIEW", "[[\"ENABLED\", \"On\"]]" },
	};
	// Rows run in order; a preview mode set in one row stays for the rows after it.
	for (auto &row : rows) {
		if (row.before)
			row.before();
		size_t mark = server->event_count();
		define(row.xml);
		// A request that was expected has arrived before the flush and the count.
		settle();
		ASSERT_NO_FATAL_FAILURE(flush_window_writes(*server, row.device, row.what));
		std::vector<std::string> sent = received(row.device, row.property, mark);
		if (!row.sent) {
			// The message shows the first unexpected request, if one came.
			EXPECT_TRUE(sent.empty()) << row.what << ": " << (sent.empty() ? "" : sent[0]);
			continue;
		}
		// Exactly one request: the choice is sent once per definition.
		ASSERT_EQ(sent.size(), 1u) << row.what;
		EXPECT_NE(sent[0].find(row.sent), std::string::npos) << row.what << ": " << sent[0];
	}
}

// A deletion writes its debug lines: one before the scan, one after it, then
// "REMOVE" and the property of each reset rule it reaches; an agent that is
// not chosen reaches none. The site source has no reset rule: its list stays
// until the next agent's definition fills it.
TEST_F(ServerRowsTest, DeletionsNameTheRulesTheyReach) {
	// A second imager that is not chosen in the tab.
	const char *const OTHER_IMAGER = "Imager Agent B";
	ASSERT_NO_FATAL_FAILURE(start({ IMAGER, GUIDER, MOUNT }));
	// Both imagers define the same property, so their deletions differ only in the agent.
	for (const char *imager : { IMAGER, OTHER_IMAGER })
		define(vector_xml(true, 'N', imager, "CCD_BIN", "Ok", { { "HORIZONTAL", "1" }, { "VERTICAL", "1" } }));
	define(vector_xml(true, 'S', MOUNT, "MOUNT_PARK", "Ok", { { "PARKED", "Off" }, { "UNPARKED", "On" } }));
	define(vector_xml(true, 'S', MOUNT, "AGENT_SITE_DATA_SOURCE", "Ok", { { "HOST", "On", "Host" }, { "MOUNT", "Off", "Mount" } }));
	define(vector_xml(true, 'S', GUIDER, "AGENT_GUIDER_DITHERING_STRATEGY", "Ok", { { "SPIRAL", "On", "Spiral" }, { "RANDOM", "Off", "Random" } }));
	settle();
	// Filled by the site-source definition; no reset rule empties it.
	QComboBox *site_source = (QComboBox *)named("site_source_select");
	ASSERT_EQ(site_source->count(), 2);
	// Matches a whole logged line: the text right after ": " and ending the line.
	auto line = [](const std::string &text) { return ": " + text + "\n"; };
	struct {
		// written must each appear in the log; not_written must not.
		const char *device, *property;   // null: the whole device
		std::vector<std::string> written, not_written;
	} rows[] = {
		{ IMAGER, "CCD_BIN", { "[REMOVE REMOVE REMOVE REMOVE REMOVE] Imager Agent.CCD_BIN", "[REMOVE REMOVE REMOVE REMOVE] Imager Agent.CCD_BIN", "REMOVE CCD_BIN" },
			{ "REMOVE CCD_FRAME" } },
		{ OTHER_IMAGER, "CCD_BIN", { "[REMOVE REMOVE REMOVE REMOVE REMOVE] Imager Agent B.CCD_BIN", "[REMOVE REMOVE REMOVE REMOVE] Imager Agent B.CCD_BIN" },
			{ "REMOVE CCD_BIN" } },
		{ MOUNT, "MOUNT_PARK", { "REMOVE MOUNT_PARK" }, { "REMOVE MOUNT_HOME" } },
		{ MOUNT, "AGENT_SITE_DATA_SOURCE", { "[REMOVE REMOVE REMOVE REMOVE] Mount Agent.AGENT_SITE_DATA_SOURCE" }, { "REMOVE AGENT_SITE_DATA_SOURCE" } },
		{ GUIDER, nullptr,
			{ "[REMOVE REMOVE REMOVE REMOVE] Guider Agent.", "REMOVE CCD_LENS", "REMOVE AGENT_GUIDER_SELECTION", "REMOVE FILTER_CCD_LIST", "REMOVE AGENT_ABORT_PROCESS",
				"REMOVE AGENT_GUIDER_SETTINGS" },
			{ "REMOVE AGENT_GUIDER_DITHERING_STRATEGY" } },
	};
	// Debug level, so that deletions write their lines.
	indigo_set_log_level(INDIGO_LOG_DEBUG);
	for (auto &row : rows) {
		std::string what = std::string(row.device) + "." + (row.property ? row.property : "");
		// Collects what was written to stderr during the deletion; an assert failing in the lambda
		// leaves only the lambda.
		std::string log = zel_test::capture_stderr([&] {
			remove(row.device, row.property);
			ASSERT_TRUE(window_handled_server(window.get(), *server, what + " deleted"));   // deletions come queued
		});
		for (const std::string &text : row.written)
			EXPECT_NE(log.find(line(text)), std::string::npos) << what << ": " << text;
		for (const std::string &text : row.not_written)
			EXPECT_EQ(log.find(line(text)), std::string::npos) << what << ": " << text;
	}
	// Back to errors only, so later tests do not log debug lines.
	indigo_set_log_level(INDIGO_LOG_ERROR);
	// The site-source list still holds both entries after the mount deletions.
	EXPECT_EQ(site_source->count(), 2);
	EXPECT_EQ(window->capture_tab().dither_strategy->count(), 2) << "the guider's whole-device deletion leaves the strategies";
}

// The solver's automatic solving of incoming images is switched off when it
// is defined, after a solve that ends (ok or alert) unless a polar alignment
// runs, and when a polar alignment stops at its first step.
TEST_F(ServerRowsTest, SolvingOfIncomingImagesIsSwitchedOffAfterASolve) {
	// Only the solver is chosen.
	ASSERT_NO_FATAL_FAILURE(start({ SOLVER }));
	// A solution in the given state.
	auto wcs = [](bool define, const char *state) { return vector_xml(define, 'N', SOLVER, "AGENT_PLATESOLVER_WCS", state, { { "RA", "5.5" }, { "DEC", "-5" } }); };
	// A polar alignment in the given state at the given step.
	auto polar = [](bool define, const char *state, const char *step) {
		return vector_xml(define, 'N', SOLVER, "AGENT_PLATESOLVER_PA_STATE", state, { { "STATE", step } });
	};
	// Each row: definition or change, and whether a request switching incoming solving off should
	// follow.
	struct {
		const char *what;
		std::string xml;
		bool define, off;
	} rows[] = {
		{ "solve images defined", vector_xml(true, 'S', SOLVER, "AGENT_PLATESOLVER_SOLVE_IMAGES", "Ok", { { "ENABLED", "On" }, { "DISABLED", "Off" } }), true, true },
		{ "solve images changed", vector_xml(false, 'S', SOLVER, "AGENT_PLATESOLVER_SOLVE_IMAGES", "Ok", { { "ENABLED", "On" }, { "DISABLED", "Off" } }), false, false },
		{ "solution defined ok", wcs(true, "Ok"), true, true },
		{ "solving", wcs(false, "Busy"), false, false },
		{ "solution alert", wcs(false, "Alert"), false, true },
		{ "solution idle", wcs(false, "Idle"), false, false },
		{ "alignment defined busy", polar(true, "Busy", "3"), true, false },
		{ "solution ok while aligning", wcs(false, "Ok"), false, false },
		{ "alignment stopped at a later step", polar(false, "Ok", "6"), false, false },
		{ "alignment stopped at its first step", polar(false, "Alert", "0"), false, true },
		{ "solution ok after the alignment", wcs(false, "Ok"), false, true },
		{ "alignment defined stopped", polar(true, "Idle", "0"), true, true },
	};
	// Rows depend on earlier ones, for example the alignment that is running when a solution
	// arrives.
	for (auto &row : rows) {
		size_t mark = server->event_count();
		if (row.define)
			define(row.xml);
		else
			set(row.xml);
		settle();
		ASSERT_NO_FATAL_FAILURE(flush_window_writes(*server, SOLVER, row.what));
		// Only requests for the solving switch count.
		std::vector<std::string> sent = received(SOLVER, "AGENT_PLATESOLVER_SOLVE_IMAGES", mark);
		// Rows with off false must send no such request.
		if (!row.off) {
			EXPECT_TRUE(sent.empty()) << row.what;
			continue;
		}
		// Exactly one request, switching DISABLED on.
		ASSERT_EQ(sent.size(), 1u) << row.what;
		EXPECT_NE(sent[0].find("[[\"DISABLED\", \"On\"]]"), std::string::npos) << row.what << ": " << sent[0];
	}
}
