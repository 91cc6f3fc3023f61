// Name tests, the device filter and the agent table of the imager client.
#include <gtest/gtest.h>

#include <string>

#include "client_match.h"
#include "indigo_agents.h"
#include "records.h"

// The cases show the filter compares case-sensitively from the first character: "imager agent", a
// leading space and the cut "Imager Agen" all fail, while text after a full prefix (" @
// observatory", the "s" of "Servers") still passes. Both spellings of "Configuration agent" are
// accepted.
TEST(ClientMatch, DeviceFilterTakesAgentsByPrefix) {
	struct { const char *device; bool accepted; } cases[] = {
		{ "Imager Agent", true },
		{ "Imager Agent @ observatory", true },
		{ "Guider Agent @ pi", true },
		{ "Mount Agent", true },
		{ "Astrometry Agent", true },
		{ "Platesolver Agent", true },
		{ "Configuration agent", true },
		{ "Configuration Agent", true },
		{ "Scripting Agent", true },
		{ "Server", true },
		{ "Servers", true },
		{ "CCD Imager Simulator", false },
		{ "Mount Simulator", false },
		{ "imager agent", false },
		{ " Imager Agent", false },
		{ "Imager Agen", false },
		{ "", false },
	};
	for (auto &c : cases) {
		// The property name is the same for every case, so only the device name decides the
		// outcome.
		record_ptr p = make_record(c.device, "CONNECTION");
		// Streaming the device name tells which case failed.
		EXPECT_EQ(client_accepts_device(p.get()), c.accepted) << c.device;
	}
	// A null record is expected to be refused, not read.
	EXPECT_FALSE(client_accepts_device(nullptr));
}

TEST(ClientMatch, ItemAndPropertyNamesCompareWhole) {
	// long_name fits whole in the 128 characters with its terminator. longer_name adds five
	// characters the record cannot hold, so a comparison cut to the record's size would wrongly
	// match it.
	std::string long_name(127, 'X');
	std::string longer_name = long_name + "Ymore";
	// "EXPOSURE" is a prefix of item 1's name, so a prefix comparison would wrongly pass the first
	// two cases.
	record_ptr p = make_record("Imager Agent", "AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", nullptr, false }, { "EXPOSURE_TIME", nullptr, false }, { long_name.c_str(), nullptr, false } });
	struct { int item; const char *name; bool match; } cases[] = {
		{ 0, "EXPOSURE", true },
		{ 1, "EXPOSURE", false },
		{ 0, "EXPOSURE_TIME", false },
		{ 0, "", false },
		{ 0, nullptr, false },
		{ 2, long_name.c_str(), true },
		// Names agree over the 128 characters the record can hold.
		{ 2, longer_name.c_str(), false },
	};
	// A null name prints as "(null)" because streaming a null char pointer is undefined behaviour.
	for (auto &c : cases)
		EXPECT_EQ(client_match_item(&p->items[c.item], c.name), c.match) << c.item << " " << (c.name ? c.name : "(null)");
	EXPECT_FALSE(client_match_item(nullptr, "EXPOSURE"));
	EXPECT_TRUE(client_match_property(p.get(), "AGENT_START_PROCESS"));
	// A prefix of the property name is not a match.
	EXPECT_FALSE(client_match_property(p.get(), "AGENT_START"));
	EXPECT_FALSE(client_match_property(p.get(), nullptr));
	EXPECT_FALSE(client_match_property(nullptr, "AGENT_START_PROCESS"));
}

// A null device or a null name matches anything, but at least one of the two must be given.
TEST(ClientMatch, DeviceAndPropertyWildcards) {
	record_ptr imager = make_record("Imager Agent", "CCD_IMAGE");
	record_ptr guider = make_record("Guider Agent", "CCD_IMAGE");
	// A remote agent's device is a different device here: "Imager Agent" is compared against the
	// whole "Imager Agent @ host".
	record_ptr remote = make_record("Imager Agent @ host", "CCD_IMAGE");
	struct { indigo_property *p; const char *device; const char *name; bool match; } cases[] = {
		{ imager.get(), nullptr, "CCD_IMAGE", true },
		{ guider.get(), nullptr, "CCD_IMAGE", true },
		{ imager.get(), "Imager Agent", nullptr, true },
		{ guider.get(), "Imager Agent", nullptr, false },
		{ remote.get(), "Imager Agent", nullptr, false },
		{ imager.get(), "Imager Agent", "CCD_IMAGE", true },
		{ imager.get(), "Imager Agent", "CCD_PREVIEW_IMAGE", false },
		{ imager.get(), nullptr, nullptr, false },
	};
	for (auto &c : cases)
		EXPECT_EQ(client_match_device_property(c.p, c.device, c.name), c.match) << c.p->device << " " << (c.device ? c.device : "*") << " " << (c.name ? c.name : "*");
}

// A whole-device record has an empty property name and must name the device exactly. A record for
// a single property never counts as the whole device.
TEST(ClientMatch, WholeDeviceNeedsAnEmptyName) {
	record_ptr whole = make_record("Imager Agent", "");
	record_ptr one = make_record("Imager Agent", "CCD_IMAGE");
	EXPECT_TRUE(client_match_whole_device(whole.get(), "Imager Agent"));
	EXPECT_FALSE(client_match_whole_device(whole.get(), "Imager Agent2"));
	EXPECT_FALSE(client_match_whole_device(whole.get(), nullptr));
	EXPECT_FALSE(client_match_whole_device(one.get(), "Imager Agent"));
}

TEST(AgentTable, FilterAndContractAgree) {
	// Every device of the contract passes the filter; every prefix has a device.
	for (size_t i = 0; i < indigo_agent_contract_count; i++) {
		record_ptr p = make_record(indigo_agent_contract[i].device, indigo_agent_contract[i].property);
		EXPECT_TRUE(client_accepts_device(p.get())) << indigo_agent_contract[i].device;
		// Each contract entry must also be found by its own device and property.
		EXPECT_EQ(indigo_agent_find(indigo_agent_contract[i].device, indigo_agent_contract[i].property) != nullptr, true);
	}
	// Lookup accepts a device that only begins with an agent prefix, so remote agents share the
	// local agent's entries.
	const indigo_agent_property *start = indigo_agent_find("Imager Agent @ host", "AGENT_START_PROCESS");
	ASSERT_NE(start, nullptr);
	EXPECT_TRUE(start->imager_writes && start->imager_reads);
	// A device outside the agent prefixes has no entry, even for a property the agents use.
	EXPECT_EQ(indigo_agent_find("CCD Imager Simulator", "CCD_IMAGE"), nullptr);
	EXPECT_EQ(indigo_agent_find("Imager Agent", "NO_SUCH_PROPERTY"), nullptr);
	// This count and the accepted cases of DeviceFilterTakesAgentsByPrefix have to change
	// together.
	EXPECT_EQ(indigo_agent_prefix_count, 9u);
}
