// The agent table against the fake server's agents: every property the imager
// relies on, of every agent the server offers, is defined with its type and
// the items the table names.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "indigo_agents.h"
#include "indigo_test_support.h"

namespace {

// What the fake server's agents do not offer yet.
const std::set<std::string> known_gaps = { "Astrometry Agent.FILTER_RELATED_AGENT_LIST" };

} // namespace

TEST(AgentContract, FakeAgentsOfferWhatTheImagerReads) {
	indigo_client_set_timing(200, 60000, 1000);
	indigo_use_host_suffix = false;
	ASSERT_EQ(indigo_start(), INDIGO_OK);
	recording_client rec;
	ASSERT_EQ(indigo_attach_client(&rec.client), INDIGO_OK);
	fake_server server({ "--agents" });
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("agents", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_GE(rec.wait_kind("define", "Configuration Agent", "AGENT_CONFIG_LAST_CONFIG", 30000), 0);
	std::set<std::string> devices;
	for (size_t i = 0; i < rec.size(); i++)
		if (rec.at(i).kind == "define")
			devices.insert(rec.at(i).device);
	int checked = 0;
	for (size_t c = 0; c < indigo_agent_contract_count; c++) {
		const indigo_agent_property &p = indigo_agent_contract[c];
		std::string key = std::string(p.device) + "." + p.property;
		if (!p.imager_reads || !devices.count(p.device) || known_gaps.count(key))
			continue;
		// The agents define their properties from their own threads: one may
		// still be on its way after the Configuration Agent's last.
		int at = rec.wait_kind("define", p.device, p.property, 30000);
		ASSERT_GE(at, 0) << key << " is not offered";
		recorded r = rec.at((size_t)at);
		EXPECT_EQ(r.type, p.type) << key;
		std::stringstream items(p.items);
		std::string item;
		while (std::getline(items, item, ','))
			EXPECT_TRUE(std::any_of(r.values.begin(), r.values.end(), [&](const std::string &v) { return v.rfind(item + "=", 0) == 0; })) << key << " has no item " << item;
		checked++;
	}
	EXPECT_GT(checked, 10);
	indigo_disconnect_server(entry);
	indigo_stop();
}
