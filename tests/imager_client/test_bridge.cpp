// IndigoClient against the fake INDIGO server: signals and their order, the
// device filter, the property cache, messages, exposure tracking, previews,
// inline BLOBs and shutdown.
#include "bridge_fixture.h"

#include <QCoreApplication>

#include <condition_variable>
#include <future>
#include <map>
#include <set>

#include "property_cache.h"
#include "records.h"

namespace {

// Device, name and item names go into the XML as they are, so they must hold no single quote or
// angle bracket; rule AnyOfMany lets any number of items be on.
std::string def_switch(const char *device, const char *name, std::vector<std::pair<std::string, bool>> items, const char *state = "Idle") {
	std::string xml = std::string("<defSwitchVector device='") + device + "' name='" + name + "' state='" + state + "' perm='rw' rule='AnyOfMany'>";
	for (auto &i : items)
		xml += "<defSwitch name='" + i.first + "'>" + (i.second ? "On" : "Off") + "</defSwitch>";
	return xml + "</defSwitchVector>";
}

// std::to_string writes six decimals, e.g. COUNT 3 goes out as 3.000000; expect_cache reads it
// back truncated to int as COUNT=3.
std::string def_number(const char *device, const char *name, std::vector<std::pair<std::string, double>> items) {
	std::string xml = std::string("<defNumberVector device='") + device + "' name='" + name + "' state='Idle' perm='rw'>";
	for (auto &i : items)
		xml += "<defNumber name='" + i.first + "' format='%g' min='0' max='1000' step='1'>" + std::to_string(i.second) + "</defNumber>";
	return xml + "</defNumberVector>";
}

// BLOB vectors are read-only with empty items; the state argument lets a test define an image that
// is already Ok before the client connects.
std::string def_blob(const char *device, const char *name, std::vector<std::string> items, const char *state = "Idle") {
	std::string xml = std::string("<defBLOBVector device='") + device + "' name='" + name + "' state='" + state + "' perm='ro'>";
	for (auto &i : items)
		xml += "<defBLOB name='" + i + "'/>";
	return xml + "</defBLOBVector>";
}

// Definitions sent before connect still reach the client once it connects, which most tests below
// rely on; the XML travels as a JSON string.
void define(fake_server &server, const std::string &xml) {
	server.command("{\"cmd\": \"define\", \"xml\": " + json_string(xml) + "}");
}

// The same wrapper with the set command, for changes of properties the client already has.
void send_set(fake_server &server, const std::string &xml) {
	server.command("{\"cmd\": \"set\", \"xml\": " + json_string(xml) + "}");
}

// What the server published: key -> item name=value list.
using published = std::map<std::string, std::vector<std::string>>;

// The cache holds exactly the published keys, and its copies the published values.
void expect_cache(const published &expected, const char *step) {
	// Keys are compared as sets, so their order in the cache does not matter.
	std::set<std::string> keys;
	for (const QString &k : property_cache::keys())
		keys.insert(k.toStdString());
	std::set<std::string> want;
	for (auto &e : expected)
		want.insert(e.first);
	EXPECT_EQ(keys, want) << step;
	for (auto &e : expected) {
		// Keys are device.property split at the first dot, so a device name must hold no dot; an "
		// @ host" suffix is fine.
		size_t dot = e.first.find('.');
		property_copy copy = property_cache::copy(e.first.substr(0, dot).c_str(), e.first.substr(dot + 1).c_str());
		// ASSERT here leaves only this helper, not the calling test, which goes on to its next
		// step.
		ASSERT_TRUE(copy) << step << ": " << e.first;
		std::vector<std::string> values;
		for (int i = 0; i < copy->count; i++) {
			const indigo_item &item = copy->items[i];
			// Numbers are compared truncated to int and everything else as switch On/Off, so only
			// number and switch vectors can be checked; e.g. EXPOSURE 5.0 reads EXPOSURE=5.
			std::string value = copy->type == INDIGO_NUMBER_VECTOR ? std::to_string((int)item.number.value) : item.sw.value ? "On" : "Off";
			values.push_back(std::string(item.name) + "=" + value);
		}
		// Item order counts: the list is built in the order of the copy's items.
		EXPECT_EQ(values, e.second) << step << ": " << e.first;
	}
}

// The BLOB decision used by the tests: records what it was given.
struct decision_log {
	// Guards entries: the decision can run on another thread than the test's reads, so both sides
	// lock.
	std::mutex mutex;
	struct entry {
		std::string device, name, data;
		// Property state kept as an int, compared against the INDIGO_*_STATE values.
		int state;
		// Whether this image took the save flag; stays false for anything but an Ok CCD_IMAGE of
		// an Imager Agent device.
		bool save;
	};
	std::vector<entry> entries;
} decisions;

// Records every BLOB delivery the decision is given; the second argument is ignored.
void record_decision(const property_copy &p, bool) {
	decision_log::entry e;
	e.device = p->device;
	e.name = p->name;
	e.state = p->state;
	e.save = false;
	// Only an Ok CCD_IMAGE consumes a flag; strncmp over 12 characters also matches "Imager Agent
	// @ sky" and "Imager Agent2".
	if (p->state == INDIGO_OK_STATE && strcmp(p->name, "CCD_IMAGE") == 0 && strncmp(p->device, "Imager Agent", 12) == 0)
		e.save = IndigoClient::instance()->consume_save_flag(p->device);
	// Data is copied only when the first item holds a value; otherwise data stays empty.
	if (p->count > 0 && p->items[0].blob.value)
		e.data.assign((const char *)p->items[0].blob.value, (size_t)p->items[0].blob.size);
	// The lock is held only for the push, after the entry is built.
	std::lock_guard<std::mutex> guard(decisions.mutex);
	decisions.entries.push_back(e);
}

// Returns a copy taken under the lock, so callers can iterate while new decisions arrive.
std::vector<decision_log::entry> decided() {
	std::lock_guard<std::mutex> guard(decisions.mutex);
	return decisions.entries;
}

} // namespace

TEST_F(BridgeTest, AgentPropertiesArriveInOrderAndCamerasAreDropped) {
	// Device names get " @ sky", the connection's name, appended; the waits and expected keys
	// below include it.
	indigo_use_host_suffix = true;
	fake_server server;
	// The filter is checked by name alone: every device without Simulator in its name, including
	// Server and the lowercase "Configuration agent", must pass.
	struct { const char *device; const char *name; } defs[] = {
		{ "Server", "DRIVERS" },
		{ "CCD Imager Simulator", "CCD_EXPOSURE" },
		{ "Imager Agent", "AGENT_START_PROCESS" },
		{ "Mount Simulator", "MOUNT_PARK" },
		{ "Guider Agent", "AGENT_START_PROCESS" },
		{ "Mount Agent", "MOUNT_PARK" },
		{ "Configuration agent", "AGENT_CONFIG_LOAD" },
		{ "Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT" },
		{ "Imager Agent", "CCD_LOCAL_MODE" },
		{ "Astrometry Agent", "AGENT_PLATESOLVER_ABORT" },
	};
	for (auto &d : defs)
		define(server, def_switch(d.device, d.name, { { "A", true } }));
	connect(server, "sky");
	// Waiting for the last definition is enough, as the order of arrival is checked below.
	ASSERT_GE(wait_for("define", "Astrometry Agent @ sky", "AGENT_PLATESOLVER_ABORT"), 0);
	// A change of a camera sent before one of an agent never shows.
	send_set(server, "<setSwitchVector device='CCD Imager Simulator' name='CCD_EXPOSURE' state='Ok'><oneSwitch name='A'>Off</oneSwitch></setSwitchVector>");
	// The agent change follows the camera change, so once it arrives the camera change would
	// already have been seen had it passed the filter.
	send_set(server, "<setSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Busy'><oneSwitch name='A'>Off</oneSwitch></setSwitchVector>");
	ASSERT_GE(wait_for("change", "Imager Agent @ sky", "AGENT_START_PROCESS"), 0);
	std::vector<std::string> want, got;
	// Expected order is the server's definition order minus the two Simulator devices.
	for (auto &d : defs)
		if (strstr(d.device, "Simulator") == nullptr)
			want.push_back(std::string(d.device) + " @ sky." + d.name);
	for (auto &e : receiver->of_kind("define"))
		got.push_back(e.device + "." + e.name);
	EXPECT_EQ(got, want);
	auto changes = receiver->of_kind("change");
	// Exactly one change: the camera's Ok change was dropped.
	ASSERT_EQ(changes.size(), 1u);
	EXPECT_EQ(changes[0].state, INDIGO_BUSY_STATE);
	EXPECT_EQ(changes[0].items, std::vector<std::string>{ "A=Off" });
	// The cache holds a record exactly for the devices that passed the filter.
	for (auto &d : defs)
		EXPECT_EQ(property_cache::get((std::string(d.device) + " @ sky").c_str(), d.name) != nullptr, strstr(d.device, "Simulator") == nullptr) << d.device;
}

TEST_F(BridgeTest, CacheFollowsWhatTheServerPublished) {
	indigo_client_set_timing(60000, 60000, 1000);
	fake_server server;
	define(server, def_number("Imager Agent", "AGENT_IMAGER_BATCH", { { "EXPOSURE", 1 }, { "COUNT", 3 } }));
	define(server, def_switch("Imager Agent", "CCD_MODE", { { "A", true }, { "B", false } }));
	// A Simulator device's property must stay out of the cache, so expected leaves it out.
	define(server, def_switch("CCD Imager Simulator", "CCD_MODE", { { "A", true } }));
	define(server, def_switch("Mount Agent", "MOUNT_PARK", { { "PARKED", false }, { "UNPARKED", true } }));
	define(server, def_switch("Mount Agent", "MOUNT_TRACKING", { { "ON", true }, { "OFF", false } }));
	indigo_server_entry *entry = connect(server);
	// MOUNT_TRACKING is defined last, so waiting for it covers all five definitions.
	ASSERT_GE(wait_for("define", "Mount Agent", "MOUNT_TRACKING"), 0);
	published expected = {
		{ "Imager Agent.AGENT_IMAGER_BATCH", { "EXPOSURE=1", "COUNT=3" } },
		{ "Imager Agent.CCD_MODE", { "A=On", "B=Off" } },
		{ "Mount Agent.MOUNT_PARK", { "PARKED=Off", "UNPARKED=On" } },
		{ "Mount Agent.MOUNT_TRACKING", { "ON=On", "OFF=Off" } },
	};
	expect_cache(expected, "defined");

	// Only EXPOSURE is sent: the cache must update it and keep COUNT at 3.
	send_set(server, "<setNumberVector device='Imager Agent' name='AGENT_IMAGER_BATCH' state='Ok'><oneNumber name='EXPOSURE'>5</oneNumber></setNumberVector>");
	ASSERT_GE(wait_for("change", "Imager Agent", "AGENT_IMAGER_BATCH"), 0);
	expected["Imager Agent.AGENT_IMAGER_BATCH"] = { "EXPOSURE=5", "COUNT=3" };
	expect_cache(expected, "changed");

	// A new item set: the old record goes, the new one takes its place.
	size_t mark = receiver->events.size();
	// A redefinition with three items; mark makes the waits skip the events of the first
	// definition.
	define(server, def_switch("Imager Agent", "CCD_MODE", { { "A", false }, { "B", true }, { "C", false } }));
	ASSERT_GE(wait_for("define", "Imager Agent", "CCD_MODE", mark), 0);
	// Both a define and a delete of CCD_MODE must follow the mark, and the cache ends with the
	// three-item record alone.
	ASSERT_GE(wait_for("delete", "Imager Agent", "CCD_MODE", mark), 0);
	expected["Imager Agent.CCD_MODE"] = { "A=Off", "B=On", "C=Off" };
	expect_cache(expected, "item set changed");

	// Deleting one property removes only its key.
	server.command("{\"cmd\": \"delete\", \"device\": \"Imager Agent\", \"name\": \"AGENT_IMAGER_BATCH\"}");
	ASSERT_GE(wait_for("delete", "Imager Agent", "AGENT_IMAGER_BATCH"), 0);
	expected.erase("Imager Agent.AGENT_IMAGER_BATCH");
	expect_cache(expected, "one deleted");

	// A delete without a name removes the whole device, seen as a delete event with an empty name.
	server.command("{\"cmd\": \"delete\", \"device\": \"Mount Agent\"}");
	ASSERT_GE(wait_for("delete", "Mount Agent", ""), 0);
	expected.erase("Mount Agent.MOUNT_PARK");
	expected.erase("Mount Agent.MOUNT_TRACKING");
	expect_cache(expected, "device deleted");

	// A disconnection deletes every device of the server; the cache follows.
	server.command("{\"cmd\": \"drop\"}");
	// Only Imager Agent is left to delete, so once its device delete arrives the cache must be
	// empty.
	ASSERT_GE(wait_for("delete", "Imager Agent", ""), 0);
	expect_cache({}, "disconnected");
	// copy gives an empty handle once the key is gone.
	EXPECT_FALSE(property_cache::copy("Imager Agent", "CCD_MODE"));

	indigo_disconnect_server(entry);
	// The dropped connection is closed and forgotten before a fresh connect.
	entries.clear();
	mark = receiver->events.size();
	connect(server);
	ASSERT_GE(wait_for("define", "Imager Agent", "CCD_MODE", mark), 0);
	// The server still holds only the redefined three-item CCD_MODE of an agent, so that is all
	// that comes back.
	expected["Imager Agent.CCD_MODE"] = { "A=Off", "B=On", "C=Off" };
	expect_cache(expected, "connected again");
}

TEST_F(BridgeTest, MessagesAreCopiedAndCutOnACharacterBoundary) {
	fake_server server;
	define(server, def_switch("Imager Agent", "CCD_MODE", { { "A", true } }));
	connect(server);
	ASSERT_GE(wait_for("define", "Imager Agent", "CCD_MODE"), 0);
	// é is two bytes in UTF-8; the euro sign below is three.
	std::string e_acute = "\xc3\xa9";
	// Messages keep at most 511 bytes and are never cut inside a character: 510 w put é at bytes
	// 510 and 511, one past the limit, so it goes; 509 v put it at 509 and 510, so it stays.
	struct { std::string text, expected; } cases[] = {
		{ "short", "short" },
		{ std::string(600, 'x'), std::string(511, 'x') },
		{ std::string(511, 'y') + "z", std::string(511, 'y') },
		// The character at bytes 510 and 511 does not fit whole: the cut goes before it.
		{ std::string(510, 'w') + e_acute + "tail", std::string(510, 'w') },
		{ std::string(509, 'v') + e_acute + "tail", std::string(509, 'v') + e_acute },
		{ std::string(509, 'u') + "\xe2\x82\xac" + "tail", std::string(509, 'u') },
		{ std::string(508, 't') + "\xe2\x82\xac" + "tail", std::string(508, 't') + "\xe2\x82\xac" },
	};
	for (auto &c : cases) {
		size_t mark = receiver->events.size();
		// The text goes raw into the XML attribute, so no case holds a quote.
		send_set(server, "<setSwitchVector device='Imager Agent' name='CCD_MODE' state='Ok' message='" + c.text + "'><oneSwitch name='A'>On</oneSwitch></setSwitchVector>");
		int at = wait_for("change", "Imager Agent", "CCD_MODE", mark);
		ASSERT_GE(at, 0);
		EXPECT_TRUE(receiver->events[at].has_message);
		// The byte count printed on failure tells the cases apart.
		EXPECT_EQ(receiver->events[at].message, c.expected) << c.text.size();
		mark = receiver->events.size();
		// The same text as a standalone device message must be cut the same way.
		server.command("{\"cmd\": \"message\", \"device\": \"Imager Agent\", \"message\": " + json_string(c.text) + "}");
		// Waits until the newest event is a message, so an earlier message cannot satisfy it.
		ASSERT_TRUE(pump_until([&] { return receiver->of_kind("message").size() > 0 && receiver->events.back().kind == "message"; }));
		const bridge_event &m = receiver->events.back();
		EXPECT_EQ(m.message, c.expected);
		// A plain device message carries the device, no property name, its state.
		EXPECT_TRUE(m.has_device);
		EXPECT_EQ(m.device, "Imager Agent");
		EXPECT_FALSE(m.has_name);
		EXPECT_EQ(m.state, INDIGO_IDLE_STATE);
		// Cleared so the next case's of_kind and back() see only its own events.
		receiver->events.clear();
	}
	// No message, and a message without a device; the message callback does not filter.
	send_set(server, "<setSwitchVector device='Imager Agent' name='CCD_MODE' state='Alert'><oneSwitch name='A'>On</oneSwitch></setSwitchVector>");
	ASSERT_GE(wait_for("change", "Imager Agent", "CCD_MODE"), 0);
	EXPECT_FALSE(receiver->events.back().has_message);
	// A message without a device arrives with neither device nor name and state 0.
	server.command("{\"cmd\": \"raw\", \"text\": \"<message message='to everyone'/>\\n\"}");
	// A camera's message passes too, though camera properties are dropped.
	server.command("{\"cmd\": \"message\", \"device\": \"CCD Imager Simulator\", \"message\": \"camera says\"}");
	ASSERT_TRUE(pump_until([&] { return receiver->of_kind("message").size() == 2; }));
	auto messages = receiver->of_kind("message");
	EXPECT_FALSE(messages[0].has_device);
	EXPECT_FALSE(messages[0].has_name);
	EXPECT_EQ(messages[0].state, 0);
	EXPECT_EQ(messages[0].message, "to everyone");
	EXPECT_EQ(messages[1].device, "CCD Imager Simulator");
	EXPECT_EQ(messages[1].message, "camera says");
	// A deletion carries its message with the header-only copy.
	server.command("{\"cmd\": \"raw\", \"text\": \"<delProperty device='Imager Agent' name='CCD_MODE' message='gone'/>\\n\"}");
	int at = wait_for("delete", "Imager Agent", "CCD_MODE");
	ASSERT_GE(at, 0);
	EXPECT_EQ(receiver->events[at].message, "gone");
	EXPECT_EQ(receiver->events[at].count, 0);
}

TEST(ExposureTracking, BusyExposureThenOkGivesOneExtraSave) {
	// The singleton is driven without a server: records are fed to it by hand.
	IndigoClient *c = IndigoClient::instance();
	// A device name of its own keeps state left by other tests out.
	const char *agent = "Imager Agent @ table";
	record_ptr busy = make_record(agent, "AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", nullptr, true }, { "PREVIEW", nullptr, false } }, INDIGO_BUSY_STATE);
	record_ptr ok = make_record(agent, "AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", nullptr, false }, { "PREVIEW", nullptr, false } }, INDIGO_OK_STATE);
	record_ptr preview = make_record(agent, "AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", nullptr, false }, { "PREVIEW", nullptr, true } }, INDIGO_BUSY_STATE);
	// A Guider Agent process must not count as a running imager exposure.
	record_ptr guider = make_record("Guider Agent", "AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", nullptr, true } }, INDIGO_BUSY_STATE);

	// Nothing tracked yet: no save flag.
	EXPECT_FALSE(c->consume_save_flag(agent));
	c->track_exposure_state(busy.get());
	EXPECT_TRUE(c->is_exposure_running(agent));
	// While the process is busy each image gets a flag, and taking one does not clear it.
	EXPECT_TRUE(c->consume_save_flag(agent));
	EXPECT_TRUE(c->consume_save_flag(agent));
	c->track_exposure_state(ok.get());
	EXPECT_FALSE(c->is_exposure_running(agent));
	// Busy then Ok leaves exactly one more save, for the image of the ended process.
	EXPECT_TRUE(c->consume_save_flag(agent));   // the image of the ended process
	EXPECT_FALSE(c->consume_save_flag(agent));
	c->track_exposure_state(ok.get());
	// A second Ok without a Busy between gives no new claim.
	EXPECT_FALSE(c->consume_save_flag(agent));  // no second end without a start

	// PREVIEW on with EXPOSURE off is not a running exposure.
	c->track_exposure_state(preview.get());
	EXPECT_FALSE(c->is_exposure_running(agent));
	c->track_exposure_state(guider.get());
	EXPECT_FALSE(c->is_exposure_running("Guider Agent"));

	// A deleted process keeps the claim of its last image; a device gone keeps nothing.
	c->track_exposure_state(busy.get());
	c->track_exposure_state(ok.get());
	// forget_exposure_state keeps the ended process's pending save; forget_device below drops it.
	c->forget_exposure_state(agent);
	EXPECT_TRUE(c->consume_save_flag(agent));
	c->track_exposure_state(busy.get());
	c->track_exposure_state(ok.get());
	c->forget_device(agent);
	EXPECT_FALSE(c->consume_save_flag(agent));
	// A null device is answered false.
	EXPECT_FALSE(c->is_exposure_running(nullptr));
}

// The ended process's extra save belongs to its last image only: an exposure
// begun outside a process (a preview, a focus frame) drops it first. A batch
// held after transit takes no frame: an image then (the solver's, during a
// meridian flip) is not saved, on either stream, until the hold ends or a new
// process starts; a pause that waits for the frame in progress keeps that
// frame. Steps: B process busy, O process ok, E
// CCD_EXPOSURE busy, e CCD_EXPOSURE ok, H AGENT_PAUSE_PROCESS busy with
// PAUSE_AFTER_TRANSIT, h it released (ok, off), W busy with PAUSE_WAIT, I an
// image arrives (its save flag is taken: 1 saved, 0 not), R a preview-stream
// image arrives (the running save flag).
TEST(ExposureTracking, ImagesOutsideTheBatchAreNotSaved) {
	struct {
		const char *what, *steps, *saves;
	} cases[] = {
		{ "preview after a batch", "BEeIO" "EeI", "10" },
		{ "last batch frame arriving after the process ended", "BEeO" "I", "1" },
		{ "second preview", "BEeIO" "EeI" "EeI", "100" },
		{ "late last frame, then a preview", "BEeOI" "EeI", "10" },
		{ "preview without a batch", "EeI", "0" },
		{ "a batch of two, its second frame late", "BEeIEeO" "I", "11" },
		{ "solver frame while held after transit", "BEeI" "H" "EeI" "h" "EeI", "101" },
		{ "held, released, last frame late", "BH" "EeI" "hEeO" "I", "01" },
		{ "preview stream while held after transit", "BRHRhR", "101" },
		{ "pause after the frame in progress", "BEW" "eI", "1" },
		{ "hold left busy by an aborted batch, then a new batch", "BEeIH" "O" "I" "B" "EeI" "R", "1011" },
		{ "the batch still busy through its hold", "BH" "B" "EeI" "hB" "EeI", "01" },
	};
	IndigoClient *c = IndigoClient::instance();
	int n = 0;
	for (auto &t : cases) {
		// A new device per case keeps the cases apart on the shared singleton.
		std::string agent = "Imager Agent @ case " + std::to_string(n++);
		const char *a = agent.c_str();
		record_ptr busy = make_record(a, "AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", nullptr, true } }, INDIGO_BUSY_STATE);
		record_ptr ok = make_record(a, "AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", nullptr, false } }, INDIGO_OK_STATE);
		// Only the state differs between the exposing and exposed records.
		record_ptr exposing = make_record(a, "CCD_EXPOSURE", INDIGO_NUMBER_VECTOR, { { "EXPOSURE", nullptr, false } }, INDIGO_BUSY_STATE);
		record_ptr exposed = make_record(a, "CCD_EXPOSURE", INDIGO_NUMBER_VECTOR, { { "EXPOSURE", nullptr, false } }, INDIGO_OK_STATE);
		// Pause records differ in which of PAUSE_WAIT and PAUSE_AFTER_TRANSIT is on and in state;
		// PAUSE stays off.
		auto pause = [&](bool wait, bool transit, indigo_property_state state) {
			return make_record(a, "AGENT_PAUSE_PROCESS", INDIGO_SWITCH_VECTOR,
				{ { "PAUSE", nullptr, false }, { "PAUSE_WAIT", nullptr, wait }, { "PAUSE_AFTER_TRANSIT", nullptr, transit } }, state);
		};
		record_ptr held = pause(false, true, INDIGO_BUSY_STATE), released = pause(false, false, INDIGO_OK_STATE);
		record_ptr waiting = pause(true, false, INDIGO_BUSY_STATE);
		std::string saves;
		// E.g. "BEeI" "H" "EeI" "h" "EeI": the frame in the batch gives 1, the one during the hold
		// 0, the one after release 1, so "101".
		for (const char *step = t.steps; *step; step++) {
			switch (*step) {
			case 'B': c->track_exposure_state(busy.get()); break;
			case 'O': c->track_exposure_state(ok.get()); break;
			case 'E': c->track_exposure_state(exposing.get()); break;
			case 'e': c->track_exposure_state(exposed.get()); break;
			case 'H': c->track_exposure_state(held.get()); break;
			case 'h': c->track_exposure_state(released.get()); break;
			case 'W': c->track_exposure_state(waiting.get()); break;
			case 'I': saves += c->consume_save_flag(a) ? '1' : '0'; break;
			case 'R': saves += c->running_save_flag(a) ? '1' : '0'; break;
			}
		}
		// The case name and steps are printed to find a failing case.
		EXPECT_EQ(saves, t.saves) << t.what << " (" << t.steps << ")";
	}
}

TEST_F(BridgeTest, ExposureProcessOfTheAgentSavesOneExtraImage) {
	// The hook records every BLOB delivery with whether it took the save flag.
	client->set_blob_decision(record_decision);
	fake_server server({ "--agents" });
	connect(server);
	// The Configuration Agent's last config property marks the end of the agents' definitions.
	ASSERT_GE(wait_for("define", "Configuration Agent", "AGENT_CONFIG_LAST_CONFIG"), 0);
	// The agent goes busy, sends an image, and turns ok.
	indigo_change_switch_property_1(IndigoClient::client_record(), "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE", true);
	// The wait is for Ok, so the busy state and the image sent while busy come first.
	ASSERT_GE(wait_for("change", "Imager Agent", "AGENT_START_PROCESS", 0, INDIGO_OK_STATE), 0);
	for (int i = 0; i < 2; i++) {
		server.command("{\"cmd\": \"blob_update\", \"device\": \"Imager Agent\", \"name\": \"CCD_IMAGE\", \"item\": \"IMAGE\", \"path\": \"/blob/after.fits\", \"data\": \"U0lNUExF\"}");
		ASSERT_TRUE(server.sync());
	}
	std::vector<bool> saves;
	// Three Ok CCD_IMAGE decisions: the one while busy and the two sent after the end.
	ASSERT_TRUE(pump_until([&] {
		saves.clear();
		for (auto &d : decided())
			if (d.name == "CCD_IMAGE" && d.state == INDIGO_OK_STATE)
				saves.push_back(d.save);
		return saves.size() == 3;
	}));
	// The image while busy is saved, the first after the end takes the extra save, the second gets
	// none.
	EXPECT_EQ(saves, (std::vector<bool>{ true, true, false }));
	EXPECT_FALSE(client->is_exposure_running("Imager Agent"));
}

TEST_F(BridgeTest, DisconnectInABatchDoesNotSaveTheImageDefinedAgain) {
	client->set_blob_decision(record_decision);
	fake_server server;
	// The image is defined before the process, so a stale running entry would
	// be read first on reconnection.
	define(server, def_blob("Imager Agent", "CCD_IMAGE", { "IMAGE" }, "Ok"));
	// Without this image defined first, a stale running entry would not be read before the process
	// on reconnection.
	define(server, def_switch("Imager Agent", "AGENT_START_PROCESS", { { "EXPOSURE", false }, { "PREVIEW", false } }));
	connect(server);
	ASSERT_GE(wait_for("define", "Imager Agent", "AGENT_START_PROCESS"), 0);
	send_set(server, "<setSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Busy'><oneSwitch name='EXPOSURE'>On</oneSwitch></setSwitchVector>");
	ASSERT_GE(wait_for("change", "Imager Agent", "AGENT_START_PROCESS", 0, INDIGO_BUSY_STATE), 0);
	EXPECT_TRUE(client->is_exposure_running("Imager Agent"));
	size_t mark = receiver->events.size();
	size_t decisions_before = decided().size();
	// drop ends the connection; the device is deleted and, on reconnection, defined again.
	server.command("{\"cmd\": \"drop\"}");
	ASSERT_GE(wait_for("delete", "Imager Agent", "", mark), 0);
	// The device delete clears the running entry.
	EXPECT_FALSE(client->is_exposure_running("Imager Agent"));
	ASSERT_GE(wait_for("define", "Imager Agent", "AGENT_START_PROCESS", mark), 0);
	auto all = decided();
	ASSERT_GT(all.size(), decisions_before);
	// Every decision since the drop, the redefined Ok CCD_IMAGE included, must take no save.
	for (size_t i = decisions_before; i < all.size(); i++)
		EXPECT_FALSE(all[i].save) << all[i].name;
	// No claim is left over either.
	EXPECT_FALSE(client->consume_save_flag("Imager Agent"));
}

// An agent that leaves its hold after transit busy when the batch is
// aborted: the next batch's frames are saved all the same.
TEST_F(BridgeTest, ANewBatchEndsAHoldTheAbortedOneLeftBusy) {
	client->set_blob_decision(record_decision);
	fake_server server;
	define(server, def_blob("Imager Agent", "CCD_IMAGE", { "IMAGE" }, "Ok"));
	// Both the process and a hold after transit are busy from the start.
	define(server, def_switch("Imager Agent", "AGENT_START_PROCESS", { { "EXPOSURE", true }, { "PREVIEW", false } }, "Busy"));
	define(server, def_switch("Imager Agent", "AGENT_PAUSE_PROCESS", { { "PAUSE", false }, { "PAUSE_WAIT", false }, { "PAUSE_AFTER_TRANSIT", true } }, "Busy"));
	connect(server);
	ASSERT_GE(wait_for("define", "Imager Agent", "AGENT_PAUSE_PROCESS"), 0);
	// Images go only to a client whose BLOB mode the server has.
	ASSERT_FALSE(server.wait_event({ "\"enableBLOB\"", "CCD_IMAGE" }, 60000).empty());
	// Sends one image and returns whether its decision took the save flag; back() is this image's
	// decision, as the wait is for the count to grow.
	auto image = [&](const char *path) {
		size_t before = decided().size();
		server.command(std::string("{\"cmd\": \"blob_update\", \"device\": \"Imager Agent\", \"name\": \"CCD_IMAGE\", \"item\": \"IMAGE\", \"path\": \"") + path +
			"\", \"data\": \"U0lNUExF\"}");
		EXPECT_TRUE(pump_until([&] { return decided().size() > before; })) << path;
		return decided().back().save;
	};
	// Held after transit: not saved though the batch is busy.
	EXPECT_FALSE(image("/blob/held.fits"));
	// Aborted: the process ends in alert, the hold stays busy.
	send_set(server, "<setSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Alert'><oneSwitch name='EXPOSURE'>Off</oneSwitch></setSwitchVector>");
	ASSERT_GE(wait_for("change", "Imager Agent", "AGENT_START_PROCESS", 0, INDIGO_ALERT_STATE), 0);
	// After the abort neither the process nor the hold allows a save.
	EXPECT_FALSE(image("/blob/aborted.fits"));
	send_set(server, "<setSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Busy'><oneSwitch name='EXPOSURE'>On</oneSwitch></setSwitchVector>");
	ASSERT_GE(wait_for("change", "Imager Agent", "AGENT_START_PROCESS", 0, INDIGO_BUSY_STATE), 0);
	// A new busy process ends the stale hold, so each of its frames is saved.
	EXPECT_TRUE(image("/blob/next-batch-1.fits"));
	EXPECT_TRUE(image("/blob/next-batch-2.fits"));
	EXPECT_TRUE(client->running_save_flag("Imager Agent"));
}

TEST_F(BridgeTest, InlineBlobDataReachTheDecision) {
	client->set_blob_decision(record_decision);
	fake_server server;
	define(server, def_blob("Imager Agent", "CCD_IMAGE", { "IMAGE" }));
	connect(server);
	ASSERT_GE(wait_for("define", "Imager Agent", "CCD_IMAGE"), 0);
	// An older server that cannot send URLs sends the image inline.
	std::string data = "SIMPLE  =                    T / inline";
	// Sent raw as a setBLOBVector whose size and len are the byte count and whose content is
	// base64.
	std::string base64 = QByteArray(data.data(), (int)data.size()).toBase64().toStdString();
	std::string xml = "<setBLOBVector device='Imager Agent' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='" + std::to_string(data.size()) +
		"' len='" + std::to_string(data.size()) + "'>" + base64 + "</oneBLOB></setBLOBVector>\n";
	server.command("{\"cmd\": \"raw\", \"text\": " + json_string(xml) + "}");
	ASSERT_GE(wait_for("change", "Imager Agent", "CCD_IMAGE", 0, INDIGO_OK_STATE), 0);
	auto all = decided();
	ASSERT_FALSE(all.empty());
	EXPECT_EQ(all.back().state, INDIGO_OK_STATE);
	// The decision sees the decoded bytes.
	EXPECT_EQ(all.back().data, data);
	// The copy in the cache carries no data.
	property_copy copy = property_cache::copy("Imager Agent", "CCD_IMAGE");
	ASSERT_TRUE(copy);
	// Data reaches the decision but is not kept in the cache.
	EXPECT_EQ(copy->items[0].blob.value, nullptr);
	// The bridge asked for URL mode when the vector was defined.
	EXPECT_FALSE(server.wait_event({ "\"enableBLOB\"", "CCD_IMAGE", "URL" }).empty());
}

TEST_F(BridgeTest, DeletedBlobsRemoveTheirPreviewsAlsoForAWholeDevice) {
	fake_server server;
	define(server, def_blob("Imager Agent", "CCD_IMAGE", { "IMAGE" }));
	define(server, def_blob("Imager Agent", "CCD_PREVIEW_IMAGE", { "IMAGE" }));
	// Two items: one remove_preview per item.
	define(server, def_blob("Imager Agent", "PAIR", { "LEFT", "RIGHT" }));
	define(server, def_switch("Imager Agent", "CCD_MODE", { { "A", true } }));
	// Imager Agent2 must survive the device delete below.
	define(server, def_blob("Imager Agent2", "CCD_IMAGE", { "IMAGE" }));
	connect(server);
	ASSERT_GE(wait_for("define", "Imager Agent2", "CCD_IMAGE"), 0);
	receiver->events.clear();
	server.command("{\"cmd\": \"delete\", \"device\": \"Imager Agent\", \"name\": \"PAIR\"}");
	ASSERT_GE(wait_for("delete", "Imager Agent", "PAIR"), 0);
	auto events = receiver->of_kind("");
	// Three events follow the delete: one preview removal per item in item order, then the delete
	// itself with count 0.
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(events[0].kind + events[0].name + "." + events[0].item, "remove_previewPAIR.LEFT");
	EXPECT_EQ(events[1].kind + events[1].name + "." + events[1].item, "remove_previewPAIR.RIGHT");
	EXPECT_EQ(events[2].count, 0);

	receiver->events.clear();
	// A whole-device delete removes the previews of both image vectors, none for CCD_MODE or for
	// the other device, and the delete comes last.
	server.command("{\"cmd\": \"delete\", \"device\": \"Imager Agent\"}");
	ASSERT_GE(wait_for("delete", "Imager Agent", ""), 0);
	std::set<std::string> removed;
	for (auto &e : receiver->of_kind("remove_preview")) {
		removed.insert(e.device + "/" + e.name + "." + e.item);
		EXPECT_EQ(e.count, 0);
	}
	EXPECT_EQ(removed, (std::set<std::string>{ "Imager Agent/CCD_IMAGE.IMAGE", "Imager Agent/CCD_PREVIEW_IMAGE.IMAGE" }));
	EXPECT_EQ(receiver->events.back().kind, "delete");
	EXPECT_NE(property_cache::get("Imager Agent2", "CCD_IMAGE"), nullptr);
}

TEST_F(BridgeTest, StopReturnsWhileADefinitionWaitsForTheGuiThread) {
	indigo_client_set_timing(200, 60000, 300);
	std::mutex mutex;
	std::condition_variable cv;
	bool entered = false;
	// Runs on the layer's thread just before the blocking delivery.
	QObject::disconnect(client, nullptr, receiver.get(), nullptr);
	QMetaObject::Connection probe = QObject::connect(client, &IndigoClient::property_defined, [&](indigo_property *, char *) {
		std::lock_guard<std::mutex> guard(mutex);
		entered = true;
		cv.notify_all();
	});
	receiver->attach(client);
	fake_server server;
	define(server, def_switch("Imager Agent", "CCD_MODE", { { "A", true } }));
	connect(server);
	{
		std::unique_lock<std::mutex> lock(mutex);
		// Up to 30 s for the definition to reach delivery.
		ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
	}
	// Stop on another thread while the main thread, which the definition
	// waits for, runs no events: stop returns all the same.
	auto stopped = std::async(std::launch::async, [this] { client->stop(); });
	// stop must return within 60 s though the blocked delivery has not finished.
	EXPECT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
	stopped.get();
	QObject::disconnect(probe);
	// stop empties the cache.
	EXPECT_TRUE(property_cache::keys().isEmpty());
	// The waiting definition is delivered once the GUI thread runs again (and
	// stored by this receiver, which has no shutdown of its own).
	EXPECT_GE(wait_for("define", "Imager Agent", "CCD_MODE"), 0);
	// The late definition was stored again, so the cache is cleared for the next test.
	property_cache::clear();
}
