// The property dispatch in the window: agent selectors, selector rows of the
// selected agent only, whole-device deletion and the reset from a pool task,
// the version warning, spin-box configuration, and (with the observatory's
// recording) the server's LOAD writes, the write helpers' items, the order of
// one agent's requests and the related-agent relations; server numbers past
// the int range taken as bounded ints, drawn and stepped without overflow.
#include "window_test.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <set>
#include <thread>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTest>
#include <QThread>

#include "device_write_queue.h"
#include "imager_config.h"
#include "indigo_sequence.h"
#include "indigo_test_support.h"
#include "polar_alignment_widget.h"
#include "preview_cache.h"
#include "property_cache.h"
#include "sequence_editor_port.h"
#include "window_sync.h"

namespace {

struct record_deleter {
	void operator()(indigo_property *p) const { free(p); }
};
typedef std::unique_ptr<indigo_property, record_deleter> record;

record make_record(const char *device, const char *name, indigo_property_type type, const std::vector<std::pair<std::string, std::string>> &items) {
	indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property) + items.size() * sizeof(indigo_item));
	snprintf(p->device, sizeof(p->device), "%s", device);
	snprintf(p->name, sizeof(p->name), "%s", name);
	p->type = type;
	p->perm = INDIGO_RW_PERM;
	p->state = INDIGO_OK_STATE;
	p->count = (int)items.size();
	for (size_t i = 0; i < items.size(); i++) {
		indigo_item &item = p->items[i];
		snprintf(item.name, sizeof(item.name), "%s", items[i].first.c_str());
		snprintf(item.label, sizeof(item.label), "%s label", items[i].first.c_str());
		if (type == INDIGO_SWITCH_VECTOR)
			item.sw.value = items[i].second == "on";
		else
			snprintf(item.text.value, sizeof(item.text.value), "%s", items[i].second.c_str());
	}
	return record(p);
}

// Records handed to the window stay alive until the cache is cleared.
class DispatchTest : public ImagerWindowTest {
protected:
	void TearDown() override {
		window.reset();
		property_cache::clear();
		records.clear();
		ImagerWindowTest::TearDown();
	}
	void define(record r) {
		window->on_property_define(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	void change(record r) {
		window->on_property_change(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	void remove(const char *device, const char *name) {
		indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property));
		snprintf(p->device, sizeof(p->device), "%s", device);
		snprintf(p->name, sizeof(p->name), "%s", name);
		window->on_property_delete(p, nullptr);
	}
	std::vector<record> records;
};

QStringList entries(QComboBox *combo) {
	QStringList out;
	for (int i = 0; i < combo->count(); i++)
		out << combo->itemText(i);
	return out;
}

}

TEST_F(DispatchTest, SelectorsFillOnceAndOnlyTheSelectedAgentChangesWidgets) {
	make_window();
	// The window's children, as the tabs' combo boxes are.
	QComboBox &agents = *new QComboBox(window.get()), &cameras = *new QComboBox(window.get());
	window->track_agent_combo(SELECTED_IMAGER_AGENT, &agents);
	window->track_selector(SELECTOR_IMAGER_CAMERA, &cameras);

	define(make_record("Imager Agent @ obs1", "FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "NONE", "" }, { "CCD A", "on" } }));
	define(make_record("Imager Agent @ obs1", "FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "NONE", "" }, { "CCD A", "on" } }));
	define(make_record("Imager Agent @ obs2", "FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "CCD B", "on" } }));
	define(make_record("Guider Agent @ obs1", "FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "CCD G", "on" } }));
	EXPECT_EQ(entries(&agents), (QStringList{ "Imager Agent @ obs1", "Imager Agent @ obs2" }));
	EXPECT_EQ(entries(&cameras), (QStringList{ "NONE label", "CCD A label" }));
	EXPECT_EQ(cameras.currentText(), "CCD A label");
	// The selection sends the item's name, the data the filler stored.
	EXPECT_EQ(ImagerWindow::combo_item_name(&cameras), "CCD A");

	// A change of the other agent moves nothing; one of the selected agent does.
	change(make_record("Imager Agent @ obs2", "FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "NONE", "on" } }));
	EXPECT_EQ(cameras.currentText(), "CCD A label");
	change(make_record("Imager Agent @ obs1", "FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "NONE", "on" }, { "CCD A", "" } }));
	EXPECT_EQ(cameras.currentText(), "NONE label");

	// An unselected agent's deletion changes no widget but leaves its selector.
	remove("Imager Agent @ obs2", "FILTER_CCD_LIST");
	EXPECT_EQ(cameras.count(), 2);
	remove("Imager Agent @ obs2", "");
	EXPECT_EQ(cameras.count(), 2);
	EXPECT_EQ(entries(&agents), (QStringList{ "Imager Agent @ obs1" }));
}

TEST_F(DispatchTest, WholeDeviceDeletionResetsTheSelectorsAndSelectsEntryZero) {
	make_window();
	QComboBox &agents = *new QComboBox(window.get()), &cameras = *new QComboBox(window.get());
	QComboBox &wheels = *new QComboBox(window.get()), &dithering = *new QComboBox(window.get());
	window->track_agent_combo(SELECTED_IMAGER_AGENT, &agents);
	window->track_selector(SELECTOR_IMAGER_CAMERA, &cameras);
	window->track_selector(SELECTOR_WHEEL, &wheels);
	window->track_selector(SELECTOR_DITHERING_STRATEGY, &dithering);
	dithering.addItem("Randomized spiral", "RANDOMIZED_SPIRAL");
	define(make_record("Imager Agent", "FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "CCD A", "on" } }));
	define(make_record("Imager Agent", "FILTER_WHEEL_LIST", INDIGO_SWITCH_VECTOR, { { "Wheel", "on" } }));
	define(make_record("Imager Agent @ other", "FILTER_WHEEL_LIST", INDIGO_SWITCH_VECTOR, { { "Wheel", "on" } }));
	ASSERT_EQ(agents.count(), 2);
	ASSERT_EQ(agents.currentIndex(), 0);
	agents.setCurrentIndex(0);

	// A single property's deletion clears only its own selector.
	remove("Imager Agent", "FILTER_WHEEL_LIST");
	EXPECT_EQ(wheels.count(), 0);
	EXPECT_EQ(cameras.count(), 1);
	wheels.addItem("Wheel label", "Wheel");

	remove("Imager Agent", "");
	EXPECT_EQ(cameras.count(), 0);
	EXPECT_EQ(wheels.count(), 0);
	EXPECT_EQ(dithering.count(), 0);  // goes with the imager, though the guider fills it
	EXPECT_EQ(entries(&agents), (QStringList{ "Imager Agent @ other" }));
	EXPECT_EQ(agents.currentIndex(), 0);
	char selected[INDIGO_NAME_SIZE] = "";
	ASSERT_TRUE(window->get_selected_imager_agent(selected));
	EXPECT_STREQ(selected, "Imager Agent @ other");
	EXPECT_EQ(property_cache::get("Imager Agent", "FILTER_CCD_LIST"), nullptr);
}

TEST_F(DispatchTest, GuiderDeletionLeavesTheDitheringList) {
	make_window();
	QComboBox &guiders = *new QComboBox(window.get()), &dithering = *new QComboBox(window.get());
	window->track_agent_combo(SELECTED_GUIDER_AGENT, &guiders);
	window->track_selector(SELECTOR_DITHERING_STRATEGY, &dithering);
	define(make_record("Guider Agent", "AGENT_GUIDER_DITHERING_STRATEGY", INDIGO_SWITCH_VECTOR, { { "SPIRAL", "on" } }));
	EXPECT_EQ(dithering.count(), 1);
	remove("Guider Agent", "");
	EXPECT_EQ(dithering.count(), 1);
	EXPECT_EQ(guiders.count(), 0);
}

TEST_F(DispatchTest, VersionWarningOnceForOldServers) {
	struct { const char *device, *version; int warnings; } cases[] = {
		{ "Server @ a", "2.0-300", 0 }, { "Server @ b", "3.0-4", 1 }, { "Server @ c", "", 1 }, { "Server @ d", "3.0-5", 0 },
	};
	make_window();
	for (auto &c : cases) {
		define(make_record(c.device, "INFO", INDIGO_TEXT_VECTOR, { { "VERSION", c.version } }));
		define(make_record(c.device, "INFO", INDIGO_TEXT_VECTOR, { { "VERSION", c.version } }));
		QString text = window->message_log()->toPlainText();
		QString warning = QString("WARNING: Some features will not work on '%1' running Indigo %2 as Zel requires 3.0-5 or newer!").arg(c.device, c.version);
		EXPECT_EQ(text.count(warning), c.warnings) << c.device << " " << c.version;
	}
}

TEST_F(DispatchTest, SpinBoxesWidenKeepTheirTooltipFollowPermissionAndNeverEcho) {
	make_window();
	QSpinBox box;
	QDoubleSpinBox dbox;
	int echoes = 0;
	QObject::connect(&box, QOverload<int>::of(&QSpinBox::valueChanged), [&] { echoes++; });
	QObject::connect(&dbox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), [&] { echoes++; });
	indigo_item item = {};
	strcpy(item.name, "GAIN");
	strcpy(item.label, "Gain (%)");
	strcpy(item.number.format, "%n");
	item.number.min = 0;
	item.number.max = 100;
	item.number.step = 0.5;
	item.number.value = 250;
	window->emit_configure_spinbox(&item, INDIGO_RW_PERM, &box);
	window->emit_configure_double_spinbox(&item, INDIGO_RO_PERM, &dbox);
	EXPECT_EQ(box.maximum(), 250);
	EXPECT_EQ(box.value(), 250);
	EXPECT_EQ(box.singleStep(), 1);
	EXPECT_TRUE(box.isEnabled());
	EXPECT_EQ(box.toolTip(), "Gain (%), range: [0, 100] step: 0.5");
	EXPECT_DOUBLE_EQ(dbox.maximum(), 250);
	EXPECT_DOUBLE_EQ(dbox.singleStep(), 0.5);
	EXPECT_FALSE(dbox.isEnabled());

	// Same range: the value moves, the tooltip set by the panel stays.
	item.number.max = 300;
	window->emit_configure_spinbox(&item, INDIGO_RW_PERM, &box);
	EXPECT_EQ(box.toolTip(), "Gain (%), range: [0, 300] step: 0.5");
	box.setToolTip("panel tooltip");
	item.number.value = 20;
	window->emit_configure_spinbox(&item, INDIGO_RW_PERM, &box);
	EXPECT_EQ(box.value(), 20);
	EXPECT_EQ(box.toolTip(), "panel tooltip");
	// Hostile ranges never reach the int conversion.
	item.number.min = -INFINITY;
	item.number.max = 1e300;
	item.number.value = NAN;
	window->emit_configure_spinbox(&item, INDIGO_RW_PERM, &box);
	EXPECT_EQ(box.maximum(), INT_MAX);
	EXPECT_EQ(box.value(), 0);
	window->emit_configure_double_spinbox(nullptr, INDIGO_RW_PERM, &dbox);
	EXPECT_TRUE(dbox.isEnabled());
	EXPECT_EQ(echoes, 0);
}

// With the observatory: a server without DRIVERS gets the LOAD writes once.
TEST_F(DispatchTest, ServerWithoutDriversGetsTheLoadWritesOnce) {
	fake_server server;
	ASSERT_GT(server.port(), 0);
	make_window();
	const std::string load = "{\"cmd\": \"define\", \"xml\": \"<defTextVector device='Server' name='LOAD' state='Ok' perm='rw'><defText name='DRIVER'></defText></defTextVector>\"}";
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_FALSE(server.wait_event({ "\"received\"", "getProperties" }, 60000).empty());
	server.command(load);
	ASSERT_TRUE(run_events_until([] { return property_cache::get("Server", "LOAD") != nullptr; }));
	const char *drivers[] = { "indigo_agent_imager", "indigo_agent_guider", "indigo_agent_mount", "indigo_agent_config", "indigo_agent_scripting" };
	size_t from = 0;
	for (const char *driver : drivers) {
		std::string event = server.wait_event({ "\"received\"", "\"LOAD\"", driver }, 60000, from);
		ASSERT_FALSE(event.empty()) << driver;
		std::vector<std::string> all = server.events();
		for (size_t i = from; i < all.size(); i++)
			if (all[i] == event)
				from = i + 1;
	}
	// A second definition loads nothing: the marker queued after it arrives
	// with no LOAD before it.
	server.command(load);
	server.command("{\"cmd\": \"define\", \"xml\": \"<defTextVector device='Server' name='MARK' state='Ok' perm='rw'><defText name='M'></defText></defTextVector>\"}");
	ASSERT_TRUE(run_events_until([] { return property_cache::get("Server", "MARK") != nullptr; }));
	queue_device_write("Server", [] { indigo_change_text_property_1_raw(nullptr, "Server", "MARK", "M", "end"); });
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"MARK\"" }, 60000).empty());
	int loads = 0;
	for (const std::string &e : server.events())
		if (e.find("\"received\"") != std::string::npos && e.find("\"LOAD\"") != std::string::npos)
			loads++;
	EXPECT_EQ(loads, 5);
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}

// Every send form has its change_* member and every member its form.
TEST(WriteHelperMembers, OneMemberPerSendForm) {
	std::set<std::string> forms, members;
	for (const write_form &f : write_forms())
		forms.insert(f.helper);
	for (const write_helper_member &m : write_helper_members()) {
		EXPECT_TRUE(members.insert(m.name).second) << m.name;
		EXPECT_NE(find_write_form(m.name), nullptr) << m.name;
	}
	EXPECT_EQ(members, forms);
}

// With the observatory: each helper sends exactly its items in order, and a
// thousand quick press/release pairs to one agent end with the motion off.
TEST_F(DispatchTest, HelpersSendTheirItemsInOrderAndOneAgentsRequestsKeepTheirOrder) {
	fake_server server({ "--agents" });
	ASSERT_GT(server.port(), 0);
	make_window();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([] { return property_cache::get("Mount Agent", "AGENT_START_PROCESS") != nullptr && property_cache::get("Imager Agent", "CCD_FRAME") != nullptr; }));

	struct { const char *helper, *agent; write_values values; const char *items; } cases[] = {
		{ "change_ccd_frame", "Imager Agent", { { 1, 2, 300, 400 }, {}, {}, "" }, "[[\"LEFT\", \"1\"], [\"TOP\", \"2\"], [\"WIDTH\", \"300\"], [\"HEIGHT\", \"400\"]]" },
		{ "change_agent_imager_batch", "Imager Agent", { { 1.5, 0, 3 }, {}, {}, "" }, "[[\"EXPOSURE\", \"1.5\"], [\"DELAY\", \"0\"], [\"COUNT\", \"3\"]]" },
		{ "change_ccd_bin", "Imager Agent", { { 2, 2 }, {}, {}, "" }, "[[\"HORIZONTAL\", \"2\"], [\"VERTICAL\", \"2\"]]" },
		{ "change_ccd_frame_type", "Imager Agent", { {}, {}, {}, "FLAT" }, "[[\"FLAT\", \"On\"]]" },
		{ "change_agent_imager_download_file", "Imager Agent", { {}, {}, { "a b.fits" }, "" }, "[[\"FILE\", \"a b.fits\"]]" },
		{ "change_agent_abort_process", "Guider Agent", { {}, {}, {}, "" }, "[[\"ABORT\", \"On\"]]" },
	};
	for (auto &c : cases) {
		const write_form *form = find_write_form(c.helper);
		ASSERT_NE(form, nullptr) << c.helper;
		const write_helper_member *member = nullptr;
		for (const write_helper_member &m : write_helper_members())
			if (strcmp(m.name, c.helper) == 0)
				member = &m;
		ASSERT_NE(member, nullptr) << c.helper;
		member->send(c.agent, c.values);
		std::string event = server.wait_event({ "\"received\"", std::string("\"") + form->property + "\"" }, 60000);
		EXPECT_NE(event.find(c.items), std::string::npos) << c.helper << ": " << event;
	}

	for (int i = 0; i < 1000; i++) {
		write_values press, release;
		press.item = "MOTION_NORTH";
		release.item = "MOTION_NORTH";
		release.switches = { false };
		ImagerWindow::change_agent_mount_start_process("Mount Agent", press);
		ImagerWindow::change_agent_mount_start_process("Mount Agent", release);
	}
	wait_device_writes();
	queue_device_write("Mount Agent", [] { indigo_change_text_property_1_raw(nullptr, "Mount Agent", "END_MARK", "M", "end"); });
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"END_MARK\"" }, 60000).empty());
	std::string last;
	int presses = 0;
	for (const std::string &e : server.events()) {
		if (e.find("\"received\"") != std::string::npos && e.find("MOTION_NORTH") != std::string::npos) {
			last = e;
			presses++;
		}
	}
	EXPECT_EQ(presses, 2000);
	EXPECT_NE(last.find("[[\"MOTION_NORTH\", \"Off\"]]"), std::string::npos) << last;
	window.reset();
	indigo_disconnect_server(entry);
}

namespace {

// The related-list changes one device received, in order.
std::vector<std::string> related_changes(fake_server &server, const char *device, size_t from = 0) {
	std::vector<std::string> out, all = server.events();
	std::string marker = std::string("\"device\": \"") + device + "\"";
	for (size_t i = from; i < all.size(); i++) {
		const std::string &e = all[i];
		if (e.find("\"received\"") != std::string::npos && e.find("\"FILTER_RELATED_AGENT_LIST\"") != std::string::npos && e.find(marker) != std::string::npos)
			out.push_back(e);
	}
	return out;
}

// Every queue has sent what it held once a marker after it arrived.
void flush_to(fake_server &server, const char *device, const char *mark) {
	wait_device_writes();
	std::string name = device, value = mark;
	queue_device_write(name, [name, value] { indigo_change_text_property_1_raw(nullptr, name.c_str(), "FLUSH_MARK", "M", value.c_str()); });
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"FLUSH_MARK\"", std::string("\"device\": \"") + device + "\"", mark }, 60000).empty());
}

// Combo boxes of the window's own for the four agents that relate pairwise.
struct relating_combos {
	QComboBox *imager, *guider, *mount, *solver;
};
relating_combos track_relating_agents(ImagerWindow *window) {
	relating_combos c = { new QComboBox(window), new QComboBox(window), new QComboBox(window), new QComboBox(window) };
	window->track_agent_combo(SELECTED_IMAGER_AGENT, c.imager);
	window->track_agent_combo(SELECTED_GUIDER_AGENT, c.guider);
	window->track_agent_combo(SELECTED_MOUNT_AGENT, c.mount);
	window->track_agent_combo(SELECTED_SOLVER_AGENT, c.solver);
	return c;
}

// From the copy the window plans its relations with: the layer's record
// changes before it.
bool related_on(const char *device, const char *item) {
	property_copy p = property_cache::copy(device, "FILTER_RELATED_AGENT_LIST");
	for (int i = 0; p && i < p->count; i++)
		if (strcmp(p->items[i].name, item) == 0)
			return p->items[i].sw.value;
	return false;
}

}

// With the observatory: the solver's list makes the mount its partner when it
// is defined; the selected agents relate pairwise, each list in the order of
// the pairs; a second round finds every relation held and sends nothing; the
// solver's camera partner and the solver relations follow.
TEST_F(DispatchTest, SelectedAgentsRelatePairwiseAndSolverRelations) {
	fake_server server({ "--agents" });
	ASSERT_GT(server.port(), 0);
	make_window();
	relating_combos combos = track_relating_agents(window.get());
	QComboBox &solvers = *combos.solver, &sources = *new QComboBox(window.get());
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	const char *agents[] = { "Imager Agent", "Guider Agent", "Mount Agent", "Astrometry Agent" };
	ASSERT_TRUE(run_events_until([&] {
		for (const char *a : agents)
			if (!property_cache::get(a, "FILTER_RELATED_AGENT_LIST"))
				return false;
		return true;
	}));
	ASSERT_EQ(solvers.findData("Astrometry Agent"), solvers.currentIndex());
	// The solver's list came after the mount's definitions: the mount is its
	// partner already, by the definition's own relation.
	ASSERT_TRUE(run_events_until([] { return related_on("Astrometry Agent", "Mount Agent"); }));
	ASSERT_TRUE(settle_connection(window.get(), server, agents[0]));
	size_t defined = server.event_count();

	window->relate_selected_agents();
	for (const char *a : agents)
		flush_to(server, a, "first");
	struct { const char *device; std::vector<std::string> items; } expected[] = {
		{ "Mount Agent", { "[[\"Imager Agent\", \"On\"]]", "[[\"Astrometry Agent\", \"On\"]]", "[[\"Guider Agent\", \"On\"]]" } },
		{ "Imager Agent", { "[[\"Mount Agent\", \"On\"]]", "[[\"Guider Agent\", \"On\"]]" } },
		{ "Guider Agent", { "[[\"Imager Agent\", \"On\"]]", "[[\"Mount Agent\", \"On\"]]" } },
		{ "Astrometry Agent", {} },
	};
	for (auto &e : expected) {
		std::vector<std::string> got = related_changes(server, e.device, defined);
		ASSERT_EQ(got.size(), e.items.size()) << e.device;
		for (size_t i = 0; i < got.size(); i++)
			EXPECT_NE(got[i].find(e.items[i]), std::string::npos) << e.device << " " << i << ": " << got[i];
	}

	ASSERT_TRUE(run_events_until([] { return related_on("Mount Agent", "Guider Agent") && related_on("Imager Agent", "Guider Agent") && related_on("Guider Agent", "Mount Agent") && related_on("Astrometry Agent", "Mount Agent"); }));
	size_t before = 0;
	for (const char *a : agents)
		before += related_changes(server, a).size();
	window->relate_selected_agents();
	for (const char *a : agents)
		flush_to(server, a, "second");
	size_t after = 0;
	for (const char *a : agents)
		after += related_changes(server, a).size();
	EXPECT_EQ(after, before);

	// The camera agent's host suffix goes; the solver's camera partners follow.
	window->change_solver_related_agent("Guider Agent @ obs");
	flush_to(server, "Astrometry Agent", "camera");
	std::vector<std::string> solver_changes = related_changes(server, "Astrometry Agent", defined);
	ASSERT_EQ(solver_changes.size(), 1u);
	EXPECT_NE(solver_changes[0].find("[\"Imager Agent\", \"Off\"]"), std::string::npos) << solver_changes[0];
	EXPECT_NE(solver_changes[0].find("[\"Guider Agent\", \"On\"]"), std::string::npos) << solver_changes[0];
	EXPECT_EQ(solver_changes[0].find("Mount Agent"), std::string::npos) << solver_changes[0];

	// No source chosen: false, buffers untouched but the solver's name.
	sources.addItem("None", "");
	sources.addItem("Imager Agent", "Imager Agent");
	char mount[INDIGO_NAME_SIZE] = "x", solver[INDIGO_NAME_SIZE] = "", image_agent[INDIGO_NAME_SIZE] = "x", source[INDIGO_NAME_SIZE] = "x";
	EXPECT_FALSE(window->get_solver_relations(mount, solver, image_agent, source, &sources));
	EXPECT_STREQ(solver, "Astrometry Agent");
	EXPECT_STREQ(image_agent, "x");
	EXPECT_TRUE(window->remembered_solver_source().isEmpty());
	sources.setCurrentIndex(1);
	EXPECT_TRUE(window->get_solver_relations(mount, solver, image_agent, source, &sources));
	EXPECT_STREQ(image_agent, "Imager Agent @ ");
	EXPECT_STREQ(source, "Imager Agent");
	EXPECT_STREQ(mount, "Mount Agent");
	EXPECT_EQ(window->remembered_solver_source(), QString("Imager Agent"));
	window.reset();
	indigo_disconnect_server(entry);
}

// A server with an imager and a mount only (the guider and solver lists
// empty): the pairs with the guider and the solver change nothing, so a
// second round finds the two related and switches neither relation off.
TEST_F(DispatchTest, PairsWithAnUnselectedAgentChangeNothing) {
	// The window asks for the missing agents; this server does not load them.
	fake_server server({ "--agents", "--load", "indigo_agent_imager,indigo_agent_mount", "--silent-drivers",
		"indigo_agent_guider,indigo_agent_astrometry,indigo_agent_platesolver" });
	ASSERT_GT(server.port(), 0);
	make_window();
	relating_combos combos = track_relating_agents(window.get());
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	const char *agents[] = { "Imager Agent", "Mount Agent" };
	ASSERT_TRUE(run_events_until([&] {
		return property_cache::get(agents[0], "FILTER_RELATED_AGENT_LIST") && property_cache::get(agents[1], "FILTER_RELATED_AGENT_LIST") &&
			combos.imager->currentData() == agents[0] && combos.mount->currentData() == agents[1];
	}));
	// The window asks for the lists again as it loads and selects agents: the
	// answers, with the lists as they were then, come before the rounds.
	ASSERT_TRUE(settle_connection(window.get(), server, agents[0]));
	ASSERT_EQ(combos.guider->count() + combos.solver->count(), 0);
	size_t defined = server.event_count();
	const char *rounds[] = { "first", "second" };
	for (const char *round : rounds) {
		window->relate_selected_agents();
		for (const char *a : agents)
			flush_to(server, a, round);
		ASSERT_TRUE(run_events_until([] { return related_on("Imager Agent", "Mount Agent") && related_on("Mount Agent", "Imager Agent"); })) << round;
	}
	for (const char *a : agents) {
		std::vector<std::string> got = related_changes(server, a, defined);
		EXPECT_EQ(got.size(), 1u) << a;
		for (const std::string &change : got)
			EXPECT_EQ(change.find("\"Off\""), std::string::npos) << a << ": " << change;
	}
	window.reset();
	indigo_disconnect_server(entry);
}

// A panel's pool task starts the reset of a newly selected agent: it runs on
// the GUI thread, and before the definitions the task's enumeration brings.
TEST_F(DispatchTest, ResetFromAPoolTaskRunsOnTheGuiThreadBeforeLaterDefinitions) {
	make_window();
	QComboBox &agents = *new QComboBox(window.get()), &cameras = *new QComboBox(window.get());
	window->track_agent_combo(SELECTED_IMAGER_AGENT, &agents);
	window->track_selector(SELECTOR_IMAGER_CAMERA, &cameras);
	define(make_record("Imager Agent", "FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "CCD A", "on" } }));
	ASSERT_EQ(cameras.count(), 1);
	std::atomic<int> off_gui_thread(0), clears(0);
	QThread *gui = QThread::currentThread();
	QObject::connect(window.get(), &ImagerWindow::clear_combobox, window.get(), [&, gui](QComboBox *) {
		clears++;
		if (QThread::currentThread() != gui)
			off_gui_thread++;
	}, Qt::DirectConnection);

	record again = make_record("Imager Agent", "FILTER_CCD_LIST", INDIGO_SWITCH_VECTOR, { { "CCD B", "on" } });
	indigo_property *next = again.get();
	ImagerWindow *w = window.get();
	std::thread task([w, next] {
		w->reset_agent_widgets("Imager Agent");
		QMetaObject::invokeMethod(w, [w, next] { w->on_property_define(next, nullptr); }, Qt::QueuedConnection);
	});
	task.join();
	records.push_back(std::move(again));
	ASSERT_TRUE(run_events_until([&] { return clears.load() >= 2; }));
	EXPECT_EQ(off_gui_thread.load(), 0);
	EXPECT_EQ(entries(&cameras), (QStringList{ "CCD B label" }));

	// On the GUI thread it runs at once.
	window->reset_agent_widgets("Imager Agent");
	EXPECT_EQ(cameras.count(), 0);
}

// The common updaters: the remote file notice through the dispatch, the
// camera temperature on define and change, the pause button's texts.
TEST_F(DispatchTest, CommonUpdatersImageFileTemperatureAndPause) {
	make_window();
	QComboBox &agents = *new QComboBox(window.get());
	window->track_agent_combo(SELECTED_IMAGER_AGENT, &agents);
	define(make_record("Imager Agent", "CCD_IMAGE_FILE", INDIGO_TEXT_VECTOR, { { "FILE", "" } }));
	define(make_record("Imager Agent @ other", "CCD_IMAGE_FILE", INDIGO_TEXT_VECTOR, { { "FILE", "" } }));
	int preview_mode = conf.preview_mode;
	conf.preview_mode = 2;
	change(make_record("Imager Agent", "CCD_IMAGE_FILE", INDIGO_TEXT_VECTOR, { { "FILE", "/data/a.fits" } }));
	record busy = make_record("Imager Agent", "CCD_IMAGE_FILE", INDIGO_TEXT_VECTOR, { { "FILE", "/data/busy.fits" } });
	busy->state = INDIGO_BUSY_STATE;
	change(std::move(busy));
	change(make_record("Imager Agent @ other", "CCD_IMAGE_FILE", INDIGO_TEXT_VECTOR, { { "FILE", "/data/other.fits" } }));
	conf.preview_mode = 5;
	change(make_record("Imager Agent", "CCD_IMAGE_FILE", INDIGO_TEXT_VECTOR, { { "FILE", "" } }));
	conf.preview_mode = preview_mode;
	QString log = window->message_log()->toPlainText();
	EXPECT_TRUE(log.contains(QString::fromUtf8("● Image saved remotely as: '/data/a.fits'"))) << log.toStdString();
	EXPECT_TRUE(log.contains(QString::fromUtf8("◉ Image saved remotely as: ''"))) << log.toStdString();
	EXPECT_FALSE(log.contains("busy.fits"));
	EXPECT_FALSE(log.contains("other.fits"));

	// Temperature: the define sets the target's range and value; a change
	// leaves the user's entry and only follows the permission.
	QLineEdit current;
	QDoubleSpinBox target;
	target.setRange(-10, 10);
	record t = make_record("Imager Agent", "CCD_TEMPERATURE", INDIGO_NUMBER_VECTOR, { { "TEMPERATURE", "" } });
	indigo_item &item = t->items[0];
	item.number.min = -50;
	item.number.max = 50;
	item.number.step = 0.5;
	item.number.value = 12.34;
	item.number.target = -20;
	snprintf(item.number.format, sizeof(item.number.format), "%s", "%g");
	window->update_ccd_temperature(t.get(), &current, &target, true);
	EXPECT_EQ(current.text(), "12.3");
	EXPECT_DOUBLE_EQ(target.minimum(), -50);
	EXPECT_DOUBLE_EQ(target.value(), -20);
	target.setValue(-5);
	item.number.value = -19.96;
	item.number.target = -15;
	t->perm = INDIGO_RO_PERM;
	window->update_ccd_temperature(t.get(), &current, &target, false);
	EXPECT_EQ(current.text(), "-20.0");
	EXPECT_DOUBLE_EQ(target.value(), -5);
	EXPECT_FALSE(target.isEnabled());

	// Pause: "Resume" only while busy with PAUSE_WAIT on.
	struct { int state; const char *wait; const char *text; } pauses[] = {
		{ INDIGO_BUSY_STATE, "on", "Resume" }, { INDIGO_BUSY_STATE, "", "Pause" },
		{ INDIGO_OK_STATE, "on", "Pause" }, { INDIGO_IDLE_STATE, "on", "Pause" },
	};
	QPushButton button("Pause");
	for (auto &p : pauses) {
		record r = make_record("Imager Agent", "AGENT_PAUSE_PROCESS", INDIGO_SWITCH_VECTOR, { { "PAUSE", "" }, { "PAUSE_WAIT", p.wait } });
		r->state = (indigo_property_state)p.state;
		window->update_agent_pause_process(r.get(), &button);
		EXPECT_EQ(button.text(), p.text) << p.state << " " << p.wait;
		EXPECT_EQ(button.styleSheet().contains("#343422"), strcmp(p.text, "Resume") == 0);
	}
}

namespace {

// A server property: defined once, then changed with set.
void server_define(fake_server &server, const std::string &xml) {
	server.command("{\"cmd\": \"define\", \"xml\": " + json_string(xml) + "}");
}

void server_set(fake_server &server, const std::string &xml) {
	server.command("{\"cmd\": \"set\", \"xml\": " + json_string(xml) + "}");
}

// How many items the changes of property the server received from from on carried.
size_t items_received(fake_server &server, size_t from, const char *property) {
	size_t items = 0;
	std::vector<std::string> events = server.events();
	for (size_t i = from; i < events.size(); i++) {
		const std::string &e = events[i];
		if (e.find("\"received\"") == std::string::npos || e.find(std::string("\"name\": \"") + property + "\"") == std::string::npos)
			continue;
		size_t at = e.find("\"items\": ["), end = e.find("]], ", at);
		for (at = e.find("[\"", at); at != std::string::npos && at < end; at = e.find("[\"", at + 1))
			items++;
	}
	return items;
}

// Counts the paint events of the widget it watches.
struct paint_counter : QObject {
	int paints = 0;
	bool eventFilter(QObject *, QEvent *event) override {
		paints += event->type() == QEvent::Paint;
		return false;
	}
};

std::string numbers_xml(const char *tag, const char *device, const char *name, const char *state, const std::vector<std::pair<const char *, std::string>> &items) {
	std::string one = tag[0] == 'd' ? "defNumber" : "oneNumber";
	std::string xml = std::string("<") + tag + " device='" + device + "' name='" + name + "' state='" + state + "' perm='rw'>";
	for (auto &i : items)
		xml += "<" + one + " name='" + i.first + "' format='%g' min='-1e12' max='1e12' step='1' target='" + i.second + "'>" + i.second + "</" + one + ">";
	return xml + "</" + tag + ">";
}

}

// Numbers a server sends beyond what an int holds (not a number, infinite,
// far out, the largest int) reach the capture values, the capture tab's
// batch and exposure bars, the sequence's loop iteration, the guide star
// clear, the focuser's target, the guider's focal length, the polar
// alignment's state and drawn errors, the star radius a frame is marked with
// and the focus star's X stepped by the user as bounded ints: the window goes
// on, and a large count does not wrap round to a negative one.
TEST_F(DispatchTest, ServerNumbersPastTheIntRangeAreBounded) {
	fake_server server;
	ASSERT_GT(server.port(), 0);
	const char *imager = "Imager Agent", *scripting = "Scripting Agent", *guider = "Guider Agent", *solver = "Astrometry Agent";
	server_define(server, "<defSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Busy' perm='rw' rule='AtMostOne'>"
		"<defSwitch name='EXPOSURE'>On</defSwitch></defSwitchVector>");
	server_define(server, "<defSwitchVector device='Imager Agent' name='AGENT_PAUSE_PROCESS' state='Ok' perm='rw' rule='AnyOfMany'>"
		"<defSwitch name='PAUSE'>Off</defSwitch><defSwitch name='PAUSE_WAIT'>Off</defSwitch></defSwitchVector>");
	server_define(server, numbers_xml("defNumberVector", imager, "AGENT_IMAGER_BATCH", "Ok", { { "EXPOSURE", "1" } }));
	server_define(server, numbers_xml("defNumberVector", imager, "AGENT_IMAGER_STATS", "Busy", { { "EXPOSURE", "0" }, { "FRAME", "1" }, { "FRAMES", "1" }, { "PHASE", "2" } }));
	server_define(server, numbers_xml("defNumberVector", imager, "CCD_EXPOSURE", "Ok", { { "EXPOSURE", "0" } }));
	server_define(server, numbers_xml("defNumberVector", imager, "CCD_GAIN", "Ok", { { "GAIN", "0" } }));
	server_define(server, numbers_xml("defNumberVector", imager, "CCD_BIN", "Ok", { { "HORIZONTAL", "1" }, { "VERTICAL", "1" } }));
	server_define(server, numbers_xml("defNumberVector", imager, "CCD_FRAME", "Ok", { { "WIDTH", "100" }, { "HEIGHT", "100" } }));
	server_define(server, numbers_xml("defNumberVector", imager, "FOCUSER_POSITION", "Ok", { { "POSITION", "0" } }));
	server_define(server, numbers_xml("defNumberVector", imager, "AGENT_IMAGER_SELECTION", "Ok", { { "X", "10" }, { "Y", "10" }, { "RADIUS", "8" } }));
	server_define(server, numbers_xml("defNumberVector", scripting, "SEQUENCE_STATE", "Busy", { { "STEP", "0" }, { "PROGRESS", "0" }, { "PROGRESS_TOTAL", "1" } }));
	server_define(server, numbers_xml("defNumberVector", scripting, "LOOP_0", "Ok", { { "STEP", "0" }, { "COUNT", "0" } }));
	server_define(server, "<defLightVector device='Scripting Agent' name='SEQUENCE_STEP_STATE' state='Busy'>"
		"<defLight name='0'>Busy</defLight><defLight name='1'>Idle</defLight></defLightVector>");
	server_define(server, "<defSwitchVector device='Guider Agent' name='AGENT_START_PROCESS' state='Ok' perm='rw' rule='AtMostOne'>"
		"<defSwitch name='PREVIEW'>Off</defSwitch></defSwitchVector>");
	server_define(server, numbers_xml("defNumberVector", guider, "AGENT_GUIDER_SELECTION", "Ok", { { "X", "10" }, { "Y", "10" }, { "RADIUS", "8" }, { "COUNT", "1" } }));
	server_define(server, numbers_xml("defNumberVector", guider, "CCD_LENS", "Ok", { { "FOCAL_LENGTH", "0" } }));
	server_define(server, numbers_xml("defNumberVector", guider, "AGENT_GUIDER_STATS", "Ok", { { "FRAME", "0" } }));
	server_define(server, "<defSwitchVector device='Astrometry Agent' name='AGENT_PLATESOLVER_SOLVE_IMAGES' state='Ok' perm='rw' rule='OneOfMany'>"
		"<defSwitch name='ENABLED'>Off</defSwitch><defSwitch name='DISABLED'>On</defSwitch></defSwitchVector>");
	server_define(server, numbers_xml("defNumberVector", solver, "AGENT_PLATESOLVER_PA_STATE", "Ok",
		{ { "STATE", "1" }, { "AZ_POLAR_ERROR", "0" }, { "ALT_POLAR_ERROR", "0" }, { "POLAR_ERROR", "0" } }));
	conf.guider_graph = 1;   // arc-seconds while the guider's focal length is set
	conf.preview_mode = 0;   // the guider's CCD_IMAGE is its shown stream
	make_window();
	// A loop of one step: the loop is step 0.
	window->sequence_editor()->loadScript("var sequence = new Sequence();\nsequence.repeat(2, function() {\n\tsequence.wait(1);\n});\nsequence.start();\n");
	IndigoSequence *editor = qobject_cast<IndigoSequence *>(window->sequence_editor()->widget());
	ASSERT_TRUE(editor && editor->activeItemCount() == 2 && editor->itemAt(0)->iterationLabel());
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("plain", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([] {
		return property_cache::get("Guider Agent", "AGENT_GUIDER_STATS") && property_cache::get("Scripting Agent", "LOOP_0") &&
			property_cache::get("Astrometry Agent", "AGENT_PLATESOLVER_PA_STATE");
	}));
	ASSERT_TRUE(settle_connection(window.get(), server, guider));
	ASSERT_TRUE(settle_connection(window.get(), server, solver));
	char selected[INDIGO_NAME_SIZE] = "";
	ASSERT_TRUE(window->get_selected_solver_agent(selected));
	ASSERT_STREQ(selected, solver);
	const capture_tab_widgets &c = window->capture_tab();
	const ImagerWindow::guide_tab_widgets &g = window->guide_tab();
	QSpinBox *focuser_target = window->findChild<QSpinBox *>("focus_abs_position"), *focus_radius = window->findChild<QSpinBox *>("focus_star_radius");
	QDoubleSpinBox *focus_x = window->findChild<QDoubleSpinBox *>("focus_star_x");
	QLabel *hfd = window->findChild<QLabel *>("focus_hfd_value");
	PolarAlignmentWidget *overlay = window->polar_overlay();
	ASSERT_TRUE(focuser_target && focus_radius && focus_x && hfd && overlay);
	struct {
		const char *value;
		int as_int;
		const char *iteration;   // COUNT + 1, the largest int at most
		size_t cleared;          // items of the guide star clear (25 stars at most)
		int boxed;               // a spin box's value (one not finite is 0)
		bool arcsec;             // the guider's focal length counts as set
	} cases[] = {
		{ "nan", 0, "1", 0, 0, false }, { "inf", INT_MAX, "2147483647", 50, 0, false }, { "-inf", INT_MIN, "-2147483647", 0, 0, false },
		{ "1e10", INT_MAX, "2147483647", 50, INT_MAX, true }, { "-1e10", INT_MIN, "-2147483647", 0, INT_MIN, false },
		{ "1e12", INT_MAX, "2147483647", 50, INT_MAX, true }, { "-1e12", INT_MIN, "-2147483647", 0, INT_MIN, false },
		{ "1e300", INT_MAX, "2147483647", 50, INT_MAX, true }, { "2147483647", INT_MAX, "2147483647", 50, INT_MAX, true },
	};
	int round = 0;
	for (auto &k : cases) {
		SCOPED_TRACE(k.value);
		const std::string v = k.value;
		const int bar_maximum = std::max(k.as_int, 0);   // a range below 0 is 0 to 0
		server_set(server, "<setSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Busy'><oneSwitch name='EXPOSURE'>On</oneSwitch></setSwitchVector>");
		server_set(server, numbers_xml("setNumberVector", imager, "AGENT_IMAGER_BATCH", "Ok", { { "EXPOSURE", v } }));
		server_set(server, numbers_xml("setNumberVector", imager, "AGENT_IMAGER_STATS", "Busy", { { "FRAME", v }, { "FRAMES", v } }));
		for (const char *property : { "CCD_GAIN", "CCD_BIN", "CCD_FRAME" }) {
			const char *item = property[4] == 'G' ? "GAIN" : property[4] == 'B' ? "HORIZONTAL" : "WIDTH";
			server_set(server, numbers_xml("setNumberVector", imager, property, "Ok", { { item, v } }));
		}
		server_set(server, numbers_xml("setNumberVector", scripting, "SEQUENCE_STATE", "Busy", { { "STEP", v }, { "PROGRESS", v } }));
		server_set(server, numbers_xml("setNumberVector", scripting, "LOOP_0", "Ok", { { "COUNT", v } }));
		server_set(server, "<setLightVector device='Scripting Agent' name='SEQUENCE_STEP_STATE' state='Busy'><oneLight name='0'>Busy</oneLight></setLightVector>");
		server_set(server, numbers_xml("setNumberVector", guider, "AGENT_GUIDER_SELECTION", "Ok", { { "COUNT", v }, { "RADIUS", v } }));
		// The focuser's target is taken on a definition.
		server_define(server, numbers_xml("defNumberVector", imager, "FOCUSER_POSITION", "Ok", { { "POSITION", v } }));
		server_set(server, numbers_xml("setNumberVector", imager, "AGENT_IMAGER_SELECTION", "Ok", { { "X", v }, { "RADIUS", v } }));
		server_set(server, numbers_xml("setNumberVector", guider, "CCD_LENS", "Ok", { { "FOCAL_LENGTH", v } }));
		server_set(server, numbers_xml("setNumberVector", guider, "AGENT_GUIDER_STATS", "Ok", { { "FRAME", "1" } }));
		ASSERT_TRUE(window_handled_server(window.get(), server, "batch " + std::to_string(++round)));
		EXPECT_EQ(c.process_bar->maximum(), bar_maximum);
		EXPECT_EQ(c.exposure_bar->maximum(), bar_maximum);
		EXPECT_EQ(window->capture().gain, k.as_int);
		EXPECT_EQ(window->capture().bin_x, k.as_int);
		EXPECT_EQ(window->capture().width, k.as_int);
		EXPECT_EQ(editor->itemAt(0)->iterationLabel()->text().toStdString(), std::string("Iteration: <b>") + k.iteration + "</b>");
		EXPECT_EQ(focuser_target->value(), k.as_int);
		EXPECT_EQ(focus_radius->value(), k.boxed);
		EXPECT_EQ(g.radius->value(), k.boxed);
		EXPECT_EQ(g.graph_title->text().contains("arcsec"), k.arcsec) << g.graph_title->text().toStdString();
		// A frame of each marks its star with the radius the box holds.
		arrive_fits_frame(window.get(), imager);
		arrive_fits_frame(window.get(), guider);
		ASSERT_NE(window->kept_imager_item(), nullptr);
		EXPECT_STREQ(window->kept_imager_item()->name, "IMAGE");
		EXPECT_NE(preview_cache::get("Guider Agent.CCD_IMAGE.IMAGE"), nullptr);
		// The user steps the focus star's X down by one.
		const double x = focus_x->value();
		hfd->setText("shown");
		QTest::keyClick(focus_x, Qt::Key_Down);
		EXPECT_EQ(focus_x->value(), std::max(focus_x->minimum(), x - 1));
		EXPECT_EQ(hfd->text(), focus_x->value() != x ? "n/a" : "shown");
		// A preview exposure outside the batch.
		server_set(server, "<setSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Ok'><oneSwitch name='EXPOSURE'>Off</oneSwitch></setSwitchVector>");
		server_set(server, numbers_xml("setNumberVector", imager, "CCD_EXPOSURE", "Busy", { { "EXPOSURE", v } }));
		// The polar alignment's state, then its errors drawn.
		size_t from = server.event_count();
		server_set(server, numbers_xml("setNumberVector", solver, "AGENT_PLATESOLVER_PA_STATE", "Ok", { { "STATE", v } }));
		server_set(server, numbers_xml("setNumberVector", solver, "AGENT_PLATESOLVER_PA_STATE", "Ok",
			{ { "STATE", "6" }, { "AZ_POLAR_ERROR", v }, { "ALT_POLAR_ERROR", v } }));
		ASSERT_TRUE(window_handled_server(window.get(), server, "preview " + std::to_string(round)));
		EXPECT_EQ(c.exposure_bar->maximum(), bar_maximum);
		flush_window_writes(server, solver, "polar " + std::to_string(round));
		// A state of 0 (as not a number is) ends the solving of images.
		EXPECT_EQ(items_received(server, from, "AGENT_PLATESOLVER_SOLVE_IMAGES"), k.as_int == 0 ? 1u : 0u);
		ASSERT_TRUE(overlay->error_valid());
		paint_counter painted;
		overlay->installEventFilter(&painted);
		EXPECT_FALSE(overlay->grab().isNull());
		overlay->removeEventFilter(&painted);
		EXPECT_EQ(painted.paints, 1) << "the marker's view is drawn";
		from = server.event_count();
		window->guide_tab().clear_selection->click();
		flush_window_writes(server, guider, "cleared " + std::to_string(round));
		EXPECT_EQ(items_received(server, from, "AGENT_GUIDER_SELECTION"), k.cleared);
	}
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}
