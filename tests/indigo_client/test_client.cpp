// INDIGO client layer against the scripted fake server: properties, messages,
// enumeration, changes, host suffixes, reconnection and hostile input.
#include "indigo_test_support.h"
#include "zel_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Five definitions, one per vector type, with padded values and an &amp; entity to check trimming
// and entity decoding. EXPOSURE also carries format, min, max, step and target. Entry 2,
// CONNECTION, is sent again later as a redefinition.
const char *ccd_defs[] = {
	"{\"cmd\": \"define\", \"xml\": \"<defNumberVector device='CCD' name='EXPOSURE' group='Main' label='Exposure' state='Idle' perm='rw'>"
	"<defNumber name='TIME' label='Time' format='%g' min='0' max='3600' step='0.1' target='2'>  1.5  </defNumber></defNumberVector>\"}",
	"{\"cmd\": \"define\", \"xml\": \"<defTextVector device='CCD' name='INFO' state='Ok' perm='ro'><defText name='NAME'> Sim &amp; Co </defText></defTextVector>\"}",
	"{\"cmd\": \"define\", \"xml\": \"<defSwitchVector device='CCD' name='CONNECTION' state='Idle' perm='rw' rule='OneOfMany'>"
	"<defSwitch name='CONNECTED'>Off</defSwitch><defSwitch name='DISCONNECTED'>On</defSwitch></defSwitchVector>\"}",
	"{\"cmd\": \"define\", \"xml\": \"<defLightVector device='CCD' name='STATUS' state='Idle'><defLight name='COOLER'>Busy</defLight></defLightVector>\"}",
	"{\"cmd\": \"define\", \"xml\": \"<defBLOBVector device='CCD' name='CCD_IMAGE' state='Idle' perm='ro'><defBLOB name='IMAGE'/></defBLOBVector>\"}",
};

class IndigoClientTest : public ::testing::Test {
protected:
	// Every global the tests touch is reset here: timing, host suffix, BLOB limits, master token
	// and device tokens. One test's settings therefore do not reach the next.
	void SetUp() override {
		indigo_client_set_timing(200, 2000, 1000);
		indigo_use_host_suffix = false;
		indigo_set_http_blob_limits(1LL << 30, 5, 10);
		indigo_set_master_token(0);
		indigo_clear_device_tokens();
		ASSERT_EQ(indigo_start(), INDIGO_OK);
		ASSERT_EQ(indigo_attach_client(&rec.client), INDIGO_OK);
	}
	void TearDown() override {
		indigo_stop();
		// Tests that turn the suffix on rely on this to leave it off afterwards.
		indigo_use_host_suffix = false;
	}
	void define_ccd(fake_server &server) {
		for (auto *d : ccd_defs)
			server.command(d);
	}
	indigo_server_entry *connect(fake_server &server, const char *name = "fake") {
		indigo_server_entry *entry = nullptr;
		EXPECT_EQ(indigo_connect_server(name, "127.0.0.1", server.port(), &entry, &status), INDIGO_OK);
		// The layer writes status from its own threads, so it is read with an atomic load. connect
		// waits for it to turn true before returning the entry.
		EXPECT_TRUE(wait_until([&] { return __atomic_load_n(&status, __ATOMIC_SEQ_CST); }));
		return entry;
	}
	bool connected() { return __atomic_load_n(&status, __ATOMIC_SEQ_CST); }

	recording_client rec;
	bool status = false;
};

TEST_F(IndigoClientTest, DefinesUpdatesInPlaceAndDeletes) {
	fake_server server;
	define_ccd(server);
	indigo_server_entry *entry = connect(server);
	ASSERT_NE(entry, nullptr);
	EXPECT_STREQ(entry->host, "127.0.0.1");
	// A protocol adapter exists while the connection is up. A later test sees it replaced on
	// reconnect and cleared on disconnect.
	EXPECT_NE(__atomic_load_n(&entry->protocol_adapter, __ATOMIC_SEQ_CST), nullptr);
	EXPECT_GE(rec.wait_kind("attach", nullptr, nullptr), 0);
	int blob = rec.wait_kind("define", "CCD", "CCD_IMAGE");
	ASSERT_GE(blob, 0);

	// Definitions: trimmed values, entities, every vector type.
	struct { const char *name; int type; int state; std::vector<std::string> values; } cases[] = {
		{ "EXPOSURE", INDIGO_NUMBER_VECTOR, INDIGO_IDLE_STATE, { "TIME=1.5" } },
		{ "INFO", INDIGO_TEXT_VECTOR, INDIGO_OK_STATE, { "NAME=Sim & Co" } },
		{ "CONNECTION", INDIGO_SWITCH_VECTOR, INDIGO_IDLE_STATE, { "CONNECTED=Off", "DISCONNECTED=On" } },
		{ "STATUS", INDIGO_LIGHT_VECTOR, INDIGO_IDLE_STATE, { "COOLER=2" } },
		{ "CCD_IMAGE", INDIGO_BLOB_VECTOR, INDIGO_IDLE_STATE, { "IMAGE=|0" } },
	};
	const indigo_property *exposure = nullptr;
	indigo_item time;
	// For each vector, the recorded type, state and item values must match. The light's text Busy
	// is recorded as 2, and the BLOB as an empty URL with size 0.
	for (auto &c : cases) {
		int i = rec.wait_kind("define", "CCD", c.name);
		ASSERT_GE(i, 0) << c.name;
		recorded r = rec.at(i);
		EXPECT_EQ(r.type, c.type) << c.name;
		EXPECT_EQ(r.state, c.state) << c.name;
		EXPECT_EQ(r.values, c.values) << c.name;
		if (!strcmp(c.name, "EXPOSURE")) {
			exposure = r.address;
			// A copy of the TIME item keeps its number fields for the checks below.
			time = r.items[0];
		}
	}
	EXPECT_EQ(time.number.max, 3600);
	EXPECT_EQ(time.number.step, 0.1);
	EXPECT_EQ(time.number.target, 2);
	EXPECT_STREQ(time.number.format, "%g");

	// An update changes the same record.
	size_t mark = rec.size();
	// One update carries a Busy state, a message and a new value. The record delivered must have
	// the definition's address, changed in place.
	server.command("{\"cmd\": \"set\", \"xml\": \"<setNumberVector device='CCD' name='EXPOSURE' state='Busy' message='going'><oneNumber name='TIME' target='7'>3.25</oneNumber></setNumberVector>\"}");
	int u = rec.wait_kind("update", "CCD", "EXPOSURE", 5000, mark);
	ASSERT_GE(u, 0);
	recorded r = rec.at(u);
	EXPECT_EQ(r.address, exposure);
	EXPECT_EQ(r.state, INDIGO_BUSY_STATE);
	EXPECT_EQ(r.values, std::vector<std::string>{ "TIME=3.25" });
	EXPECT_EQ(r.message, "going");

	// A redefinition with the same items keeps the record; the switch rule is read.
	server.command(ccd_defs[2]);
	// Waiting from mark finds the new define, not the first one.
	u = rec.wait_kind("define", "CCD", "CONNECTION", 5000, mark);
	ASSERT_GE(u, 0);

	// One property, then the whole device.
	mark = rec.size();
	server.command("{\"cmd\": \"delete\", \"device\": \"CCD\", \"name\": \"INFO\"}");
	int d = rec.wait_kind("delete", "CCD", "INFO", 5000, mark);
	ASSERT_GE(d, 0);
	// A deleted property is delivered with its last values.
	EXPECT_EQ(rec.at(d).values, std::vector<std::string>{ "NAME=Sim & Co" });
	server.command("{\"cmd\": \"delete\", \"device\": \"CCD\"}");
	// A whole-device delete is recorded with an empty name and no items.
	d = rec.wait_kind("delete", "CCD", "", 5000, mark);
	ASSERT_GE(d, 0);
	EXPECT_EQ(rec.at(d).count, 0);
	// Updates of deleted properties are ignored.
	mark = rec.size();
	server.command("{\"cmd\": \"set\", \"xml\": \"<setNumberVector device='CCD' name='EXPOSURE'><oneNumber name='TIME'>9</oneNumber></setNumberVector>\"}");
	// A definition sent after it arrives after it: then the update is known to be dropped.
	server.command("{\"cmd\": \"define\", \"xml\": \"<defTextVector device='Marker' name='M'><defText name='A'>x</defText></defTextVector>\"}");
	ASSERT_GE(rec.wait_kind("define", "Marker", "M", 60000, mark), 0);
	// A zero timeout only scans what is already logged.
	EXPECT_LT(rec.wait_kind("update", "CCD", "EXPOSURE", 0, mark), 0);
	// A change to a deleted property returns INDIGO_NOT_FOUND.
	EXPECT_EQ(indigo_change_number_property_1(nullptr, "CCD", "EXPOSURE", "TIME", 1), INDIGO_NOT_FOUND);
}

TEST_F(IndigoClientTest, MessagesWithAndWithoutDevice) {
	fake_server server;
	define_ccd(server);
	connect(server);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	// The device message carries angle brackets, which must survive escaping. The raw message has
	// no device at all.
	server.command("{\"cmd\": \"message\", \"device\": \"CCD\", \"message\": \"hello <world>\"}");
	server.command("{\"cmd\": \"raw\", \"text\": \"<message message='plain'/>\\n\"}");
	int i = rec.wait([](const recorded &r) { return r.kind == "message" && r.message == "hello <world>"; });
	ASSERT_GE(i, 0);
	EXPECT_EQ(rec.at(i).device, "CCD");
	// A device message is delivered under IDLE_PROPERTY's name.
	EXPECT_EQ(rec.at(i).name, IDLE_PROPERTY->name);
	i = rec.wait([](const recorded &r) { return r.kind == "message" && r.message == "plain"; });
	ASSERT_GE(i, 0);
	EXPECT_EQ(rec.at(i).device, "");
}

TEST_F(IndigoClientTest, CallbacksRunOnLayerThreads) {
	fake_server server;
	define_ccd(server);
	connect(server);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	// Detaching adds the detach record, so the log now holds every callback this run produced,
	// attach and detach included.
	indigo_detach_client(&rec.client);
	ASSERT_GE(rec.wait_kind("detach", nullptr, nullptr), 0);
	// No callback ran on the test's own thread.
	for (auto &r : rec.log)
		EXPECT_NE(r.thread, std::this_thread::get_id()) << r.kind;
}

TEST_F(IndigoClientTest, EnumerationReachesTheRightServers) {
	// The two servers define different devices, so the routing of each request can be checked by
	// device.
	fake_server a, b;
	define_ccd(a);
	b.command("{\"cmd\": \"define\", \"xml\": \"<defTextVector device='Mount' name='INFO'><defText name='NAME'>m</defText></defTextVector>\"}");
	connect(a, "a");
	bool status_b = false;
	indigo_server_entry *entry_b;
	ASSERT_EQ(indigo_connect_server("b", "127.0.0.1", b.port(), &entry_b, &status_b), INDIGO_OK);
	ASSERT_GE(rec.wait_kind("define", "Mount", "INFO"), 0);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	// The first request offers the 2.0 switch; the answer switched the protocol.
	EXPECT_FALSE(a.wait_event({ "\"getProperties\"", "switch='2.0'" }).empty());

	// Each mark makes a server's wait see only the events after the enumeration.
	size_t ea = a.event_count(), eb = b.event_count(), mark = rec.size();
	// A request for INDIGO_ALL_PROPERTIES must reach both servers.
	indigo_enumerate_properties(nullptr, &INDIGO_ALL_PROPERTIES);
	EXPECT_FALSE(a.wait_event({ "\"getProperties\"" }, 60000, ea).empty());
	EXPECT_FALSE(b.wait_event({ "\"getProperties\"" }, 60000, eb).empty());
	EXPECT_GE(rec.wait_kind("define", "Mount", "INFO", 5000, mark), 0);

	indigo_property request = {};
	strcpy(request.device, "CCD");
	strcpy(request.name, "INFO");
	ea = a.event_count();
	eb = b.event_count();
	indigo_enumerate_properties(nullptr, &request);
	// A request for CCD goes to a, names the device and the property, and carries version='2.0',
	// the protocol switched to at connect.
	std::string got = a.wait_event({ "\"getProperties\"", "\"device\": \"CCD\"", "\"name\": \"INFO\"", "version='2.0'" }, 60000, ea);
	EXPECT_FALSE(got.empty());
	// A later request for b's device: b's first request since is that one.
	strcpy(request.device, "Mount");
	// The same request, now naming b's device.
	indigo_enumerate_properties(nullptr, &request);
	got = b.wait_event({ "\"getProperties\"" }, 60000, eb);
	EXPECT_NE(got.find("\"device\": \"Mount\""), std::string::npos) << got;
	// Only b is disconnected here; a is left to indigo_stop in TearDown.
	indigo_disconnect_server(entry_b);
}

TEST_F(IndigoClientTest, EveryChangeFormIsSentInOrder) {
	fake_server server;
	define_ccd(server);
	connect(server);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	const char *names[] = { "A", "B" };
	const char *texts[] = { "x <&> y", "" };
	const double numbers[] = { 1.5, -2e-7 };
	const bool switches[] = { true, false };
	// Seven calls, each in a different form: arrays, single items with printf-style or raw text,
	// numbers and switches.
	size_t from = server.event_count();
	EXPECT_EQ(indigo_change_text_property(nullptr, "CCD", "T2", 2, names, texts), INDIGO_OK);
	// "%s-%d" with "f" and 7 is sent as "f-7", while the raw call below sends "100%" untouched.
	EXPECT_EQ(indigo_change_text_property_1(nullptr, "CCD", "T1", "NAME", "%s-%d", "f", 7), INDIGO_OK);
	EXPECT_EQ(indigo_change_text_property_1_raw(&rec.client, "CCD", "T1", "NAME", "100%"), INDIGO_OK);
	EXPECT_EQ(indigo_change_number_property(nullptr, "CCD", "N2", 2, names, numbers), INDIGO_OK);
	EXPECT_EQ(indigo_change_number_property_1(nullptr, "CCD", "N1", "V", 0.1), INDIGO_OK);
	EXPECT_EQ(indigo_change_switch_property(nullptr, "CCD", "S2", 2, names, switches), INDIGO_OK);
	EXPECT_EQ(indigo_change_switch_property_1(nullptr, "CCD", "S1", "ON", true), INDIGO_OK);
	// -2e-7 is sent as "-2e-07", and text containing <&> reaches the server unchanged once
	// decoded.
	struct { const char *tag, *name, *items; } expected[] = {
		{ "newTextVector", "T2", "[[\"A\", \"x <&> y\"], [\"B\", \"\"]]" },
		{ "newTextVector", "T1", "[[\"NAME\", \"f-7\"]]" },
		{ "newTextVector", "T1", "[[\"NAME\", \"100%\"]]" },
		{ "newNumberVector", "N2", "[[\"A\", \"1.5\"], [\"B\", \"-2e-07\"]]" },
		{ "newNumberVector", "N1", "[[\"V\", \"0.1\"]]" },
		{ "newSwitchVector", "S2", "[[\"A\", \"On\"], [\"B\", \"Off\"]]" },
		{ "newSwitchVector", "S1", "[[\"ON\", \"On\"]]" },
	};
	// Waits for at least seven events since from. Events that are not "received" are skipped
	// below, so the seven changes are matched in the order they were sent.
	ASSERT_TRUE(wait_until([&] { return server.event_count() >= from + 7; }));
	auto events = server.events();
	size_t k = 0;
	for (size_t i = from; i < events.size() && k < 7; i++) {
		if (json_field(events[i], "event") != "received")
			continue;
		EXPECT_EQ(json_field(events[i], "tag"), expected[k].tag) << k;
		EXPECT_EQ(json_field(events[i], "device"), "CCD") << k;
		EXPECT_EQ(json_field(events[i], "name"), expected[k].name) << k;
		EXPECT_NE(events[i].find(std::string("\"items\": ") + expected[k].items), std::string::npos) << events[i];
		// SetUp leaves no token set, so each change goes without one.
		EXPECT_EQ(json_field(events[i], "token"), "null") << k;
		k++;
	}
	// All seven changes must have been seen.
	EXPECT_EQ(k, 7u);
}

TEST_F(IndigoClientTest, HostSuffixOnReceiptAndOffOnSend) {
	indigo_use_host_suffix = true;
	fake_server server;
	define_ccd(server);
	connect(server, "observatory");
	// With the suffix on, the server's device CCD is known here as "CCD @ observatory".
	int i = rec.wait_kind("define", "CCD @ observatory", "EXPOSURE");
	ASSERT_GE(i, 0);
	size_t from = server.event_count();
	EXPECT_EQ(indigo_change_number_property_1(nullptr, "CCD @ observatory", "EXPOSURE", "TIME", 2), INDIGO_OK);
	// The suffix is removed on sending, so the server sees plain CCD.
	EXPECT_FALSE(server.wait_event({ "\"newNumberVector\"", "\"device\": \"CCD\"" }, 60000, from).empty());
	// The bare name is not known to the layer.
	EXPECT_EQ(indigo_change_number_property_1(nullptr, "CCD", "EXPOSURE", "TIME", 2), INDIGO_NOT_FOUND);
	server.command("{\"cmd\": \"message\", \"device\": \"CCD\", \"message\": \"m\"}");
	i = rec.wait([](const recorded &r) { return r.kind == "message" && r.message == "m"; });
	ASSERT_GE(i, 0);
	// Messages get the suffix too.
	EXPECT_EQ(rec.at(i).device, "CCD @ observatory");
}

TEST_F(IndigoClientTest, DisconnectDeletesAndReconnectDefinesAgain) {
	fake_server server;
	define_ccd(server);
	indigo_server_entry *entry = connect(server);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	// Kept to compare with the adapter of the next connection.
	indigo_device *adapter = __atomic_load_n(&entry->protocol_adapter, __ATOMIC_SEQ_CST);

	// The server drops us: whole-device delete, status down, then a new connection.
	size_t mark = rec.size();
	server.command("{\"cmd\": \"drop\"}");
	// A dropped connection delivers a whole-device delete; then the retry reconnects and the
	// definitions come back.
	ASSERT_GE(rec.wait_kind("delete", "CCD", "", 5000, mark), 0);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE", 5000, mark), 0);
	EXPECT_TRUE(wait_until([&] { return connected(); }));
	// The reconnection has its own adapter.
	EXPECT_NE(__atomic_load_n(&entry->protocol_adapter, __ATOMIC_SEQ_CST), adapter);

	// We disconnect: deletes arrive, the status goes down and stays down.
	ASSERT_TRUE(server.sync());
	// The sync above makes sure the server has handled everything so far before from is taken.
	size_t from = server.event_count();
	mark = rec.size();
	// Disconnecting delivers the deletes, lowers the status and clears the adapter. A second
	// disconnect of the same entry returns INDIGO_NOT_FOUND.
	EXPECT_EQ(indigo_disconnect_server(entry), INDIGO_OK);
	ASSERT_GE(rec.wait_kind("delete", "CCD", "", 5000, mark), 0);
	EXPECT_FALSE(connected());
	EXPECT_EQ(__atomic_load_n(&entry->protocol_adapter, __ATOMIC_SEQ_CST), nullptr);
	EXPECT_EQ(indigo_disconnect_server(entry), INDIGO_NOT_FOUND);
	// Another server drops its client, which connects again after the retry
	// delay: by then the disconnected entry would have been back as well.
	fake_server other;
	other.command("{\"cmd\": \"define\", \"xml\": \"<defTextVector device='Mount' name='INFO'><defText name='NAME'>m</defText></defTextVector>\"}");
	bool other_status = false;
	indigo_server_entry *other_entry = nullptr;
	ASSERT_EQ(indigo_connect_server("other", "127.0.0.1", other.port(), &other_entry, &other_status), INDIGO_OK);
	ASSERT_GE(rec.wait_kind("define", "Mount", "INFO", 60000, mark), 0);
	size_t other_mark = rec.size();
	// Once other has reconnected, a retry delay has passed since the disconnect.
	other.command("{\"cmd\": \"drop\"}");
	ASSERT_GE(rec.wait_kind("delete", "Mount", "", 60000, other_mark), 0);
	ASSERT_GE(rec.wait_kind("define", "Mount", "INFO", 60000, other_mark), 0);
	ASSERT_TRUE(server.sync());
	// Since from, no new client has reached the disconnected server and no CCD definition has come
	// back.
	EXPECT_TRUE(server.wait_event({ "\"client\"" }, 0, from).empty());
	EXPECT_LT(rec.wait_kind("define", "CCD", "CCD_IMAGE", 0, mark), 0);
	EXPECT_FALSE(connected());
	EXPECT_EQ(indigo_disconnect_server(other_entry), INDIGO_OK);

	// And connect again by hand.
	mark = rec.size();
	indigo_server_entry *again = connect(server);
	// Connecting again by hand reuses the same entry.
	EXPECT_EQ(again, entry);
	EXPECT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE", 5000, mark), 0);
}

TEST_F(IndigoClientTest, UnreachableServerReportsFalseUntilItComes) {
	indigo_server_entry *entry = nullptr;
	// An empty host fails at once.
	EXPECT_EQ(indigo_connect_server("none", "", 7624, &entry, &status), INDIGO_FAILED);
	// A port nobody listens on: the connection stays down, the call returns at once.
	int port;
	{
		// The probe's port is free again once probe is destroyed at the end of the block.
		fake_server probe;
		port = probe.port();
	}
	EXPECT_EQ(indigo_connect_server("none", "127.0.0.1", port, &entry, &status), INDIGO_OK);
	EXPECT_FALSE(connected());
	// A server comes up on that port: the retries find it.
	fake_server late({ "--port", std::to_string(port) });
	// The new server must get the requested port, or the retries would never find it.
	ASSERT_EQ(late.port(), port);
	EXPECT_TRUE(wait_until([&] { return connected(); }, 60000));
	EXPECT_EQ(indigo_disconnect_server(entry), INDIGO_OK);
}

// Input after which the stream cannot be read further drops the connection
// with a message, leaves the records as they were, and the layer connects
// again. (Elements that are well-formed but unusable: test_hostile.cpp.)
TEST_F(IndigoClientTest, HostileInputDropsTheConnectionCleanly) {
	// Each case leaves the stream unreadable: a wrong end tag, broken markup, deep nesting, an
	// unknown entity, or a message cut off when the server closes.
	struct { const char *what, *text; } cases[] = {
		{ "mismatched end tag", "<defTextVector device='X' name='P'><defText name='A'>v</defNumber></defTextVector>" },
		{ "bad markup", "<<<>>>" },
		{ "nesting", "<a><b><c><d><e>x</e></d></c></b></a>" },
		{ "bad entity", "<message device='CCD' message='&bogus;'/>" },
		{ "closed mid-message", "<setNumberVector device='CCD' name='EXPOSURE'><oneNumber name='TIME'>4" },
	};
	fake_server server;
	define_ccd(server);
	connect(server);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	for (auto &c : cases) {
		size_t mark = rec.size();
		std::string escaped;
		// Double quotes are escaped for the JSON command; the single quotes of the XML need
		// nothing.
		for (char ch : std::string(c.text))
			escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
		server.command("{\"cmd\": \"raw\", \"text\": \"" + escaped + "\"}");
		if (!strcmp(c.what, "closed mid-message")) {
			// The partial text must reach the client before the drop, so sync comes first. Only
			// the close shows that the message stopped midway.
			server.sync();
			server.command("{\"cmd\": \"drop\"}");
		}
		// A "connection dropped" message after mark shows the layer gave up on the stream.
		int m = rec.wait([](const recorded &r) { return r.kind == "message" && r.message.find("connection dropped") != std::string::npos; }, 5000, mark);
		ASSERT_GE(m, 0) << c.what;
		if (!strcmp(c.what, "closed mid-message")) {
			EXPECT_NE(rec.at(m).message.find("middle of a message"), std::string::npos);
		}
		// The device's records are deleted as the connection goes.
		int d = rec.wait_kind("delete", "CCD", "", 5000, mark);
		ASSERT_GE(d, 0) << c.what;
		// No update was delivered, so the records kept their values.
		EXPECT_LT(rec.wait_kind("update", nullptr, nullptr, 0, mark), 0) << c.what;
		ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE", 5000, mark), 0) << c.what;
		int e = rec.wait_kind("define", "CCD", "EXPOSURE", 5000, mark);
		// After the reconnect, EXPOSURE again holds the server's 1.5, not the partial 4.
		EXPECT_EQ(rec.at(e).values, std::vector<std::string>{ "TIME=1.5" }) << c.what;
	}
}

TEST_F(IndigoClientTest, UnknownElementsAndCommentsAreSkipped) {
	fake_server server;
	define_ccd(server);
	connect(server);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	size_t mark = rec.size();
	// A declaration, a comment and an unknown element with a child come before a valid update.
	// That update's TIME is the sexagesimal "-0:30:00", and it names an unknown item, NONE.
	server.command("{\"cmd\": \"raw\", \"text\": \"<?xml version='1.0'?><!-- note --><pingRequest uid='1'><x/></pingRequest>"
		"<setNumberVector device='CCD' name='EXPOSURE' state='Ok'><oneNumber name='TIME'>-0:30:00</oneNumber><oneNumber name='NONE'>1</oneNumber></setNumberVector>\"}");
	int u = rec.wait_kind("update", "CCD", "EXPOSURE", 5000, mark);
	ASSERT_GE(u, 0);
	// -0:30:00 is read as -0.5, NONE is ignored and the connection stays up.
	EXPECT_EQ(rec.at(u).values, std::vector<std::string>{ "TIME=-0.5" });
	EXPECT_TRUE(connected());
}

TEST_F(IndigoClientTest, LongTextsAreKeptWhole) {
	fake_server server;
	connect(server);
	// 5003 characters, ending in "end" so that a cut would show.
	std::string script(5000, 'a');
	script += "end";
	server.command("{\"cmd\": \"define\", \"xml\": \"<defTextVector device='Scripting Agent' name='S'><defText name='SCRIPT'>" + script + "</defText></defTextVector>\"}");
	int i = rec.wait_kind("define", "Scripting Agent", "S");
	ASSERT_GE(i, 0);
	EXPECT_EQ(rec.at(i).values[0], "SCRIPT=" + script);
	// A shorter update replaces the long text whole.
	server.command("{\"cmd\": \"set\", \"xml\": \"<setTextVector device='Scripting Agent' name='S'><oneText name='SCRIPT'>short</oneText></setTextVector>\"}");
	i = rec.wait_kind("update", "Scripting Agent", "S");
	ASSERT_GE(i, 0);
	EXPECT_EQ(rec.at(i).values[0], "SCRIPT=short");
}

TEST_F(IndigoClientTest, DeviceTokensAreSentAndNeverLogged) {
	fake_server server;
	define_ccd(server);
	indigo_server_entry *entry = connect(server);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	// Trace logging makes the layer log its traffic, which the stderr capture collects.
	indigo_set_log_level(INDIGO_LOG_TRACE);
	std::string logged = zel_test::capture_stderr([&]() {
		size_t from = server.event_count();
		// The master token is set, but the entry has not yet been allowed to use it.
		indigo_set_master_token(indigo_string_to_token("feedface"));
		// Not chosen by the user: no master token.
		indigo_change_switch_property_1(nullptr, "CCD", "CONNECTION", "CONNECTED", false);
		std::string plain = server.wait_event({ "\"newSwitchVector\"", "CONNECTION" }, 60000, from);
		EXPECT_FALSE(plain.empty());
		EXPECT_EQ(plain.find("feedface"), std::string::npos) << plain;
		// From here on the master token goes with each change.
		ASSERT_EQ(indigo_server_allow_master_token(entry, true), INDIGO_OK);
		indigo_change_switch_property_1(nullptr, "CCD", "CONNECTION", "CONNECTED", true);
		EXPECT_FALSE(server.wait_event({ "\"newSwitchVector\"", "\"token\": \"feedface\"" }, 60000, from).empty());
		// A device token for CCD is then sent as abc123.
		ASSERT_TRUE(indigo_add_device_token("CCD", 0xabc123));
		indigo_change_switch_property_1(nullptr, "CCD", "CONNECTION", "CONNECTED", true);
		EXPECT_FALSE(server.wait_event({ "\"newSwitchVector\"", "\"token\": \"abc123\"" }, 60000, from).empty());
	});
	indigo_set_log_level(INDIGO_LOG_INFO);
	EXPECT_NE(logged.find("CONNECTION"), std::string::npos);  // the trace was on
	// Neither token appears, although the trace logged the changes.
	EXPECT_EQ(logged.find("feedface"), std::string::npos);
	EXPECT_EQ(logged.find("abc123"), std::string::npos);
}

// Several servers define and update while callbacks block now and then and
// other threads send changes; then the layer stops while a callback is blocked.
TEST_F(IndigoClientTest, StressWithBlockingCallbacksAndShutdown) {
	// 3 servers, 20 properties each, and 20 rounds of updates.
	const int servers = 3, properties = 20, rounds = 20;
	std::vector<std::unique_ptr<fake_server>> fakes;
	std::vector<bool> states(servers, false);
	// The layer writes each status through a bool pointer. std::vector<bool> packs bits and cannot
	// give one, so a plain array is used.
	std::unique_ptr<bool[]> status_flags(new bool[servers]());
	indigo_use_host_suffix = true;
	std::atomic<int> updates{ 0 };
	std::atomic<bool> hold{ false };
	std::mutex gate;
	std::condition_variable gate_cv;
	std::atomic<int> blocked{ 0 };
	// Baseline for the thread-count checks at the end.
	const int threads_before = process_thread_count();
	// Every callback counts itself. While hold is set it blocks on gate for up to 300 seconds;
	// otherwise every seventh update sleeps 1 ms to slow the reader.
	rec.on_update = [&](indigo_property *p) {
		updates++;
		// Read the whole record: it must stay consistent while we hold it.
		for (int i = 0; i < p->count; i++)
			(void)p->items[i].number.value;
		if (hold) {
			std::unique_lock<std::mutex> lock(gate);
			blocked++;
			gate_cv.wait_for(lock, std::chrono::seconds(300), [&] { return !hold.load(); });
			blocked--;
		} else if (updates % 7 == 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	};
	// Each server defines P0 to P19, with items V and W, before the connection.
	for (int s = 0; s < servers; s++) {
		fakes.push_back(std::make_unique<fake_server>());
		for (int p = 0; p < properties; p++)
			fakes[s]->command("{\"cmd\": \"define\", \"xml\": \"<defNumberVector device='Dev' name='P" + std::to_string(p) + "'><defNumber name='V'>0</defNumber><defNumber name='W'>0</defNumber></defNumberVector>\"}");
		indigo_server_entry *entry;
		ASSERT_EQ(indigo_connect_server(("s" + std::to_string(s)).c_str(), "127.0.0.1", fakes[s]->port(), &entry, &status_flags[s]), INDIGO_OK);
	}
	// Waits for P19 of each server, named with its suffix.
	for (int s = 0; s < servers; s++)
		ASSERT_GE(rec.wait_kind("define", ("Dev @ s" + std::to_string(s)).c_str(), ("P" + std::to_string(properties - 1)).c_str()), 0);
	std::atomic<bool> run{ true };
	// Changes P0 on each server in turn every 2 ms, and enumerates every tenth round, until run is
	// cleared.
	std::thread sender([&] {
		for (int i = 0; run; i++) {
			std::string device = "Dev @ s" + std::to_string(i % servers);
			indigo_change_number_property_1(nullptr, device.c_str(), "P0", "V", i);
			if (i % 10 == 0)
				indigo_enumerate_properties(nullptr, &INDIGO_ALL_PROPERTIES);
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	});
	// 20 rounds × 3 servers × 7 properties (P0, P3, ..., P18) = 420 updates sent.
	for (int r = 0; r < rounds; r++)
		for (int s = 0; s < servers; s++)
			for (int p = 0; p < properties; p += 3)
				fakes[s]->command("{\"cmd\": \"set\", \"xml\": \"<setNumberVector device='Dev' name='P" + std::to_string(p) + "' state='Ok'><oneNumber name='V'>" + std::to_string(r) + "</oneNumber></setNumberVector>\"}");
	for (auto &f : fakes)
		f->sync();
	// At least servers × rounds × 5 = 300 of them must arrive within 10 seconds.
	EXPECT_TRUE(wait_until([&] { return updates >= servers * rounds * 5; }, 10000)) << updates;

	// Block every reader inside a callback, then stop.
	hold = true;
	// With hold set, one update per server blocks a callback for each server.
	for (int s = 0; s < servers; s++)
		fakes[s]->command("{\"cmd\": \"set\", \"xml\": \"<setNumberVector device='Dev' name='P1'><oneNumber name='V'>99</oneNumber></setNumberVector>\"}");
	// All three callbacks must be blocked.
	EXPECT_TRUE(wait_until([&] { return blocked == servers; }, 5000)) << blocked;
	run = false;
	// The sender is stopped and joined before indigo_stop.
	sender.join();
	// The callbacks are still held when the stop returns: it did not wait for them.
	indigo_stop();
	EXPECT_EQ(blocked.load(), servers);
	{
		// hold is cleared under the gate, so a waiter cannot check it and then miss the notify.
		std::lock_guard<std::mutex> lock(gate);
		hold = false;
	}
	gate_cv.notify_all();
	// The readers leave without further callbacks once released.
	size_t after = rec.size();
	EXPECT_TRUE(wait_until([&] { return blocked == 0; }, 60000));
	// Every reader thread has ended (the fake servers keep one each).
	EXPECT_TRUE(wait_until([&] { return process_thread_count() <= threads_before + servers; }, 60000)) << process_thread_count();
	EXPECT_EQ(rec.size(), after);
	for (auto &f : fakes)
		f->stop();
}

TEST_F(IndigoClientTest, DetachAndDisconnectDoNotWaitForABlockedCallback) {
	fake_server server;
	define_ccd(server);
	std::atomic<bool> hold{ true };
	std::atomic<bool> inside{ false }, left{ false };
	const int threads_before = process_thread_count();
	// The callback sleeps in 10 ms steps while hold is set, up to 300 seconds, and marks when it
	// enters and when it leaves.
	rec.on_update = [&](indigo_property *) {
		inside = true;
		for (int i = 0; i < 30000 && hold; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		left = true;
	};
	indigo_server_entry *entry = connect(server);
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	server.command("{\"cmd\": \"set\", \"xml\": \"<setNumberVector device='CCD' name='EXPOSURE'><oneNumber name='TIME'>2</oneNumber></setNumberVector>\"}");
	ASSERT_TRUE(wait_until([&] { return inside.load(); }));
	// The callback is still held when both calls return.
	indigo_disconnect_server(entry);
	indigo_detach_client(&rec.client);
	// Both calls returned while the callback was still held.
	EXPECT_FALSE(left.load());
	hold = false;
	// Once released, the reader ends and has delivered nothing more to the detached client.
	EXPECT_TRUE(wait_until([&] { return process_thread_count() <= threads_before; }, 60000)) << process_thread_count();
	// A zero timeout over the whole log: no device delete reached the detached client.
	EXPECT_LT(rec.wait_kind("delete", "CCD", "", 0), 0);
}

TEST_F(IndigoClientTest, DeletedRecordsAreFreedAfterTheGracePeriod) {
	// A second timing value of 5000 keeps deleted records; lowering it to 100 below lets them go.
	indigo_client_set_timing(200, 5000, 1000);
	fake_server server;
	define_ccd(server);
	connect(server);
	int e = rec.wait_kind("define", "CCD", "EXPOSURE");
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	indigo_property *exposure = (indigo_property *)rec.at(e).address;
	server.command("{\"cmd\": \"delete\", \"device\": \"CCD\"}");
	ASSERT_GE(rec.wait_kind("delete", "CCD", ""), 0);
	// All five CCD properties are retired once the device is deleted.
	EXPECT_TRUE(wait_until([] { return indigo_client_retired_count() >= 5; }));
	// Still readable after its delete callback (a freed record would trip ASan).
	EXPECT_EQ(exposure->items[0].number.value, 1.5);
	EXPECT_STREQ(exposure->name, "EXPOSURE");
	// With 100, the retired records are freed within the 3-second wait.
	indigo_client_set_timing(200, 100, 1000);
	EXPECT_TRUE(wait_until([] { return indigo_client_retired_count() == 0; }, 3000));
}

} // namespace

namespace {

// The fake server's agents: what the imager's tests will rely on.
TEST_F(IndigoClientTest, FakeServerAgentsReact) {
	// "--agents" makes the fake server define the agent properties listed below and react to
	// changes.
	fake_server server({ "--agents" });
	connect(server);
	const char *expected[][2] = {
		{ "Server", "DRIVERS" }, { "Server", "LOAD" }, { "Server", "INFO" },
		{ "Imager Agent", "AGENT_START_PROCESS" }, { "Imager Agent", "CCD_IMAGE" }, { "Imager Agent", "CCD_PREVIEW_IMAGE" },
		{ "Imager Agent", "AGENT_IMAGER_DOWNLOAD_IMAGE" }, { "Imager Agent", "AGENT_IMAGER_STATS" },
		{ "Guider Agent", "AGENT_GUIDER_STATS" }, { "Mount Agent", "FILTER_RELATED_AGENT_LIST" },
		{ "Astrometry Agent", "AGENT_PLATESOLVER_WCS" }, { "Astrometry Agent", "AGENT_PLATESOLVER_IMAGE" },
		{ "Scripting Agent", "AGENT_SCRIPTING_ADD_SCRIPT" }, { "Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT" }, { "Scripting Agent", "SEQUENCE_STATE" },
		{ "Configuration Agent", "AGENT_CONFIG_LOAD" }, { "Configuration Agent", "AGENT_CONFIG_LAST_CONFIG" },
	};
	for (auto &e : expected)
		EXPECT_GE(rec.wait_kind("define", e[0], e[1]), 0) << e[0] << "." << e[1];
	int image = rec.wait_kind("define", "Imager Agent", "CCD_IMAGE");
	ASSERT_GE(image, 0);
	// URL mode, so the exposure's image arrives as a URL.
	indigo_enable_blob(nullptr, (indigo_property *)rec.at(image).address, INDIGO_ENABLE_BLOB_URL);
	server.wait_event({ "\"enableBLOB\"" });

	size_t mark = rec.size();
	// Loading a driver must show it as On in DRIVERS.
	indigo_change_text_property_1_raw(nullptr, "Server", "LOAD", "DRIVER", "indigo_agent_platesolver");
	int d = rec.wait([](const recorded &r) {
		return r.name == "DRIVERS" && std::find(r.values.begin(), r.values.end(), "indigo_agent_platesolver=On") != r.values.end();
	}, 5000, mark);
	EXPECT_GE(d, 0);

	const char *names[] = { "NAME", "SCRIPT" };
	const char *values[] = { "ZelSequence", "print(1);" };
	// Adding a script redefines the on-load list with an item labelled with the script's name.
	indigo_change_text_property(nullptr, "Scripting Agent", "AGENT_SCRIPTING_ADD_SCRIPT", 2, names, values);
	int s = rec.wait_kind("define", "Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", 2000, mark);
	ASSERT_GE(s, 0);
	bool labelled = false;
	for (auto &item : rec.at(s).items)
		labelled = labelled || !strcmp(item.label, "ZelSequence");
	EXPECT_TRUE(labelled);

	// Starting an exposure goes Busy, then updates CCD_IMAGE, then goes Ok; the log indexes give
	// the order.
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE", true);
	int busy = rec.wait([](const recorded &r) { return r.name == "AGENT_START_PROCESS" && r.state == INDIGO_BUSY_STATE; }, 5000, mark);
	int blob = rec.wait([](const recorded &r) { return r.kind == "update" && r.name == "CCD_IMAGE" && r.state == INDIGO_OK_STATE; }, 5000, mark);
	int done = rec.wait([](const recorded &r) { return r.name == "AGENT_START_PROCESS" && r.state == INDIGO_OK_STATE; }, 5000, mark);
	ASSERT_GE(busy, 0);
	ASSERT_GE(blob, 0);
	ASSERT_GE(done, 0);
	EXPECT_LT(busy, blob);
	EXPECT_LT(blob, done);
	// The image update carries the fake server's path.
	EXPECT_NE(rec.at(blob).values[0].find("/blob/imager.fits"), std::string::npos);
}

} // namespace

TEST_F(IndigoClientTest, SecondConnectToTheSameServerGetsItsFlagToo) {
	fake_server server;
	indigo_server_entry *entry = connect(server);
	ASSERT_NE(entry, nullptr);
	bool second = false;
	indigo_server_entry *again = nullptr;
	// A second connect to the same address and port, under another name, returns the first entry.
	ASSERT_EQ(indigo_connect_server("other", "127.0.0.1", server.port(), &again, &second), INDIGO_OK);
	EXPECT_EQ(again, entry);
	// The second caller's flag is raised as well, and disconnecting lowers both.
	EXPECT_TRUE(__atomic_load_n(&second, __ATOMIC_SEQ_CST));
	EXPECT_EQ(indigo_disconnect_server(entry), INDIGO_OK);
	EXPECT_FALSE(__atomic_load_n(&second, __ATOMIC_SEQ_CST));
	EXPECT_FALSE(connected());
}
