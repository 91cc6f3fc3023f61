// Related-agent plans: host suffixes, partners of a kind, camera partners of
// a solver, empty names and long lists.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "related_agents.h"

// Builds a zeroed property named FILTER_RELATED_AGENT_LIST with one switch item per pair, name
// then on/off; the caller frees it with free().
static indigo_property *list_of(const std::vector<std::pair<std::string, bool>> &items) {
	// The items sit in a trailing array, so the block is the header plus one indigo_item per
	// entry; calloc leaves every other field zero.
	indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property) + items.size() * sizeof(indigo_item));
	strcpy(p->name, "FILTER_RELATED_AGENT_LIST");
	p->count = (int)items.size();
	for (size_t i = 0; i < items.size(); i++) {
		// snprintf cuts a name longer than the item's name field instead of writing past it.
		snprintf(p->items[i].name, sizeof(p->items[i].name), "%s", items[i].first.c_str());
		p->items[i].sw.value = items[i].second;
	}
	return p;
}

// Renders a plan as one bracketed group per change, items in order and comma-joined, e.g. an off
// change then an on change gives "[Guider Agent 2=off][Guider Agent=on]"; an empty plan gives "".
static std::string text(const related_plan &plan) {
	std::string out;
	for (const related_change &c : plan) {
		out += "[";
		for (size_t i = 0; i < c.items.size(); i++)
			out += (i ? "," : "") + c.items[i] + (c.values[i] ? "=on" : "=off");
		out += "]";
	}
	return out;
}

// One host suffix goes with the character before its "@"; the host starts
// two characters after it.
TEST(RelatedAgents, HostSuffixes) {
	// Traced: in "Guider Agent@obs" the 't' before "@" goes with the suffix and the host starts at
	// 'b', giving "Guider Agen" and "bs"; in "A @ b @ c" only the last " @ " is cut.
	struct { const char *name, *bare, *host; } cases[] = {
		{ "Guider Agent @ obs", "Guider Agent", "obs" },
		{ "A @ b @ c", "A @ b", "c" },
		{ "Guider Agent@obs", "Guider Agen", "bs" },
		{ "Guider Agent", "Guider Agent", "" },
		{ "", "", "" },
	};
	for (auto &c : cases) {
		EXPECT_EQ(without_host_suffix(c.name), c.bare) << c.name;
		EXPECT_EQ(host_suffix(c.name), c.host) << c.name;
	}
	// The suffix is dropped only when both names carry the same host; another host keeps the full
	// name, and a name with no suffix comes back as it is.
	EXPECT_EQ(related_name_for("Imager Agent @ a", "Guider Agent @ a"), "Guider Agent");
	EXPECT_EQ(related_name_for("Imager Agent @ a", "Guider Agent @ b"), "Guider Agent @ b");
	EXPECT_EQ(related_name_for("Imager Agent", "Guider Agent"), "Guider Agent");
}

TEST(RelatedAgents, SetRelatedTable) {
	struct { std::vector<std::pair<std::string, bool>> list; const char *agent, *related, *plan; } cases[] = {
		// same host: the guider's bare name goes on, the old partner off
		{ { { "Guider Agent", false }, { "Guider Agent 2", true }, { "Mount Agent", true } }, "Imager Agent @ a", "Guider Agent @ a",
			"[Guider Agent 2=off][Guider Agent=on]" },
		// other host: the suffixed name matches no item, the old partner still goes off
		{ { { "Guider Agent", true } }, "Imager Agent @ a", "Guider Agent @ b", "[Guider Agent=off][Guider Agent @ b=on]" },
		// already related: nothing
		{ { { "Guider Agent", true } }, "Imager Agent @ a", "Guider Agent @ a", "" },
		// an empty name (no agent of that kind selected) changes nothing
		{ { { "Guider Agent", true }, { "Mount Agent", true } }, "Imager Agent", "", "" },
		{ { { "Mount Agent", false } }, "Imager Agent", "Guider Agent", "[Guider Agent=on]" },
	};
	// Each case gets its own list, since a plan depends on which items are on.
	for (auto &c : cases) {
		indigo_property *list = list_of(c.list);
		EXPECT_EQ(text(plan_set_related(list, c.agent, c.related)), c.plan) << c.related;
		free(list);
	}
	// A missing list yields no change at all.
	EXPECT_EQ(text(plan_set_related(nullptr, "Imager Agent", "Guider Agent")), "");
}

// What the log lines name: the agent cut as the related name is, the current
// partner and the prefix; nothing when the relation holds or the list is missing.
TEST(RelatedAgents, SetRelatedLogsWhatItReplaces) {
	indigo_property *list = list_of({ { "Guider Agent", true }, { "Mount Agent", false } });
	// The expected partner is the item that is on and begins with the prefix: "Guider Agent" for
	// the guider, none for the mount, whose item is off. With the same host both agent names lose
	// " @ a"; with another host both stay whole.
	struct { const char *agent, *related; bool replaced; const char *own, *name, *prefix, *partner; } cases[] = {
		{ "Imager Agent @ a", "Mount Agent @ a", true, "Imager Agent", "Mount Agent", "Mount Agent", "" },
		{ "Imager Agent @ a", "Guider Agent @ b", true, "Imager Agent @ a", "Guider Agent @ b", "Guider Agent", "Guider Agent" },
		{ "Imager Agent", "", false, "", "", "", "" },
		{ "Imager Agent @ a", "Guider Agent @ a", false, "", "", "", "" },
	};
	for (auto &c : cases) {
		// Cases without a replacement expect false and every name empty after the call.
		related_partner found;
		plan_set_related(list, c.agent, c.related, &found);
		EXPECT_EQ(found.replaced, c.replaced) << c.related;
		EXPECT_EQ(found.agent, c.own) << c.related;
		EXPECT_EQ(found.name, c.name) << c.related;
		EXPECT_EQ(found.prefix, c.prefix) << c.related;
		EXPECT_EQ(found.partner, c.partner) << c.related;
	}
	related_partner none;
	plan_set_related(nullptr, "Imager Agent", "", &none);
	EXPECT_FALSE(none.replaced);
	free(list);
}

TEST(RelatedAgents, SelectRelatedAndSolverSource) {
	// Imager and Mount start on, Guider off; the same list serves every plan below.
	indigo_property *list = list_of({ { "Imager Agent", true }, { "Guider Agent", false }, { "Mount Agent", true } });
	// The camera that is on goes off in the same change that turns the chosen one on; Mount Agent,
	// not a camera, is left as it is.
	EXPECT_EQ(text(plan_select_related(list, "Guider Agent")), "[Imager Agent=off,Guider Agent=on]");
	// Choosing an item already on still sends it on, and with nothing to turn off the change has
	// one item.
	EXPECT_EQ(text(plan_select_related(list, "Mount Agent")), "[Mount Agent=on]");
	EXPECT_EQ(text(plan_select_related(list, "")), "[=on]") << "not a camera: switched on alone";
	// For the solver an item already on needs no change, and an empty name only turns the camera
	// that is on off.
	EXPECT_EQ(text(plan_solver_source(list, "Imager Agent")), "");  // already on
	EXPECT_EQ(text(plan_solver_source(list, "Guider Agent")), "[Imager Agent=off,Guider Agent=on]");
	EXPECT_EQ(text(plan_solver_source(list, "")), "[Imager Agent=off]");
	free(list);
	// With no camera on, an empty name has nothing to turn off, so the plan is empty.
	indigo_property *none_on = list_of({ { "Imager Agent", false }, { "Mount Agent", true } });
	EXPECT_EQ(text(plan_solver_source(none_on, "")), "");
	free(none_on);
}

TEST(RelatedAgents, AtMost32ItemsInOneChange) {
	// 40 cameras, all on: selecting one would touch 39 offs and one on, and turning all off would
	// touch 40, yet each plan holds a single change cut to 32 items.
	std::vector<std::pair<std::string, bool>> items;
	for (int i = 0; i < 40; i++)
		items.push_back({ "Imager Agent " + std::to_string(i), true });
	indigo_property *list = list_of(items);
	related_plan select = plan_select_related(list, "Imager Agent 35");
	ASSERT_EQ(select.size(), 1u);
	EXPECT_EQ(select[0].items.size(), 32u);
	related_plan off = plan_solver_source(list, "");
	ASSERT_EQ(off.size(), 1u);
	EXPECT_EQ(off[0].items.size(), 32u);
	free(list);
}

TEST(RelatedAgents, SolverRelationsTable) {
	// Rows: solver, source text, mount, expected return, then the four fields expected after the
	// call.
	struct { const char *solver, *text, *mount; bool chosen; const char *image_agent, *source, *mount_out, *host; } cases[] = {
		{ "Astrometry Agent @ obs", "Imager Agent", "Mount Agent @ obs", true, "Imager Agent @ obs", "Imager Agent", "Mount Agent", "obs" },
		{ "Astrometry Agent", "Guider Agent", "Mount Agent", true, "Guider Agent @ ", "Guider Agent", "Mount Agent", "" },
		{ "Astrometry Agent @ a", "Imager Agent", "Mount Agent @ b", true, "Imager Agent @ a", "Imager Agent", "Mount Agent", "a" },
		{ "Astrometry Agent @ obs", "Upload", "", true, "Upload @ obs", "Upload", "", "obs" },
		{ "Astrometry Agent @ obs", "None", "Mount Agent @ obs", false, "", "", "", "" },
		{ "Astrometry Agent @ obs", "", "Mount Agent @ obs", false, "", "", "", "" },
		{ nullptr, nullptr, nullptr, false, "", "", "", "" },
	};
	// A solver without a host still gives the source " @ " with an empty host; a mount on another
	// host loses its suffix all the same; "None", "" and null choose nothing and leave every field
	// empty.
	for (auto &c : cases) {
		// A fresh solver_relations per case, so an earlier row's fields cannot carry over.
		solver_relations r;
		EXPECT_EQ(solver_relations_for(c.solver, c.text, c.mount, &r), c.chosen) << (c.text ? c.text : "null");
		EXPECT_EQ(r.image_agent, c.image_agent);
		EXPECT_EQ(r.source, c.source);
		EXPECT_EQ(r.mount, c.mount_out);
		EXPECT_EQ(r.host, c.host);
	}
	// A long source keeps within the 128-byte names.
	std::string long_name = "Imager Agent " + std::string(200, 'x');
	solver_relations r;
	ASSERT_TRUE(solver_relations_for("Astrometry Agent @ obs", long_name.c_str(), "", &r));
	EXPECT_EQ(r.source.size(), 127u);
	EXPECT_EQ(r.image_agent.size(), 127u);
}
