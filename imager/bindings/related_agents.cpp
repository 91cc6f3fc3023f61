/*
 * Works out which items of an agent's related-agent switch list to change, returning them as plans
 * of parallel item and value vectors instead of sending them. Names go through bounded first, so
 * each is at most INDIGO_NAME_SIZE - 1 bytes. Imager and guider agents form one camera group, in
 * which the chosen camera is switched on and the other cameras off. Other kinds replace the one
 * switched-on partner that shares their prefix. When agent and related end in the same host
 * suffix, both lose it before they are compared with list items.
 */
#include "related_agents.h"

#include <stdio.h>
#include <string.h>

#include "utils.h"

static bool begins(const char *text, const char *prefix) {
	return text && strncmp(text, prefix, strlen(prefix)) == 0;
}

bool is_camera_agent(const char *name) {
	return begins(name, "Imager Agent") || begins(name, "Guider Agent");
}

static std::string bounded(const char *text) {
	// A null text gives an empty string, and strnlen caps the length at INDIGO_NAME_SIZE - 1, so
	// the text always fits a buffer of INDIGO_NAME_SIZE with its terminator.
	return std::string(text ? text : "", text ? strnlen(text, INDIGO_NAME_SIZE - 1) : 0);
}

std::string without_host_suffix(const char *name) {
	char buffer[INDIGO_NAME_SIZE];
	snprintf(buffer, sizeof(buffer), "%s", bounded(name).c_str());
	remove_host_suffix(buffer, 1);
	return buffer;
}

std::string host_suffix(const char *name) {
	char host[INDIGO_NAME_SIZE];
	get_host_suffix(host, bounded(name).c_str(), sizeof(host));
	return host;
}

// Agent and related name as the agent's server names them: when both end in
// the same "@ host", one host suffix is cut from each.
static void same_host_names(const char *agent, const char *related, std::string *a, std::string *r) {
	*a = bounded(agent);
	*r = bounded(related);
	size_t at_a = a->rfind('@'), at_r = r->rfind('@');
	// Suffixes compare from each last '@' to the end: "CCD @ a" and "Mount @ a" match, while
	// "Mount @ b" or a name without '@' leaves both names whole.
	if (at_a == std::string::npos || at_r == std::string::npos || a->compare(at_a, std::string::npos, *r, at_r, std::string::npos) != 0)
		return;
	*a = without_host_suffix(a->c_str());
	*r = without_host_suffix(r->c_str());
}

std::string related_name_for(const char *agent, const char *related) {
	std::string a, r;
	same_host_names(agent, related, &a, &r);
	return r;
}

related_plan plan_select_related(const indigo_property *list, const char *related) {
	related_plan plan;
	std::string name = bounded(related);
	if (!is_camera_agent(name.c_str())) {
		plan.push_back({ { name }, { true } });
		return plan;
	}
	if (!list)
		return plan;
	related_change change;
	// Only the first 32 items are scanned, so a camera further down is neither switched on nor
	// off.
	int n = list->count < RELATED_MAX_ITEMS ? list->count : RELATED_MAX_ITEMS;
	for (int i = 0; i < n; i++) {
		const char *item = list->items[i].name;
		if (!is_camera_agent(item))
			continue;
		change.items.push_back(item);
		change.values.push_back(name == bounded(item));
	}
	plan.push_back(change);
	return plan;
}

// An empty related name changes nothing: its empty prefix would take any
// partner, and relate_selected_agents would undo, at every other call, the
// relation it makes when an agent of one kind is not selected.
related_plan plan_set_related(const indigo_property *list, const char *agent, const char *related, related_partner *found) {
	related_plan plan;
	std::string own, name;
	same_host_names(agent, related, &own, &name);
	if (!list || name.empty())
		return plan;
	// The kind: the name up to the character before its first "@".
	size_t at = name.find('@');
	// For "Imager Agent @ h" the '@' is at 13, so the prefix is its first 12 characters, "Imager
	// Agent"; an '@' at 0 gives an empty prefix that takes every item.
	std::string prefix = at == std::string::npos ? name : name.substr(0, at ? at - 1 : 0);
	std::string partner;
	for (int i = 0; i < list->count; i++) {
		const indigo_item &item = list->items[i];
		if (!item.sw.value || strncmp(item.name, prefix.c_str(), prefix.size()) != 0)
			continue;
		// An exact match means the relation holds; otherwise the last switched-on item with the
		// prefix becomes the partner.
		if (name == bounded(item.name))
			return plan;
		partner = item.name;
	}
	if (!partner.empty())
		plan.push_back({ { partner }, { false } });
	plan.push_back({ { name }, { true } });
	if (found)
		*found = { own, name, prefix, partner, true };
	return plan;
}

related_plan plan_solver_source(const indigo_property *list, const char *source) {
	related_plan plan;
	if (!list)
		return plan;
	std::string name = bounded(source);
	if (is_camera_agent(name.c_str())) {
		for (int i = 0; i < list->count; i++)
			if (list->items[i].sw.value && name == bounded(list->items[i].name))
				return plan;
		return plan_select_related(list, name.c_str());
	}
	related_change change;
	// Scans every item but collects at most 32 cameras to switch off.
	for (int i = 0; i < list->count && (int)change.items.size() < RELATED_MAX_ITEMS; i++) {
		const indigo_item &item = list->items[i];
		if (item.sw.value && is_camera_agent(item.name)) {
			change.items.push_back(item.name);
			change.values.push_back(false);
		}
	}
	if (!change.items.empty())
		plan.push_back(change);
	return plan;
}

const relate_pair relate_pairs[RELATE_PAIRS] = {
	{ RELATE_MOUNT, RELATE_IMAGER }, { RELATE_IMAGER, RELATE_MOUNT },
	{ RELATE_IMAGER, RELATE_GUIDER }, { RELATE_GUIDER, RELATE_IMAGER },
	{ RELATE_SOLVER, RELATE_MOUNT }, { RELATE_MOUNT, RELATE_SOLVER },
	{ RELATE_MOUNT, RELATE_GUIDER }, { RELATE_GUIDER, RELATE_MOUNT },
};

bool solver_relations_for(const char *solver, const char *source_text, const char *mount, solver_relations *out) {
	std::string text = bounded(source_text);
	if (text.empty() || text == "None")
		return false;
	out->host = host_suffix(solver);
	out->source = text;
	// Always the separator, so a solver without host gives "name @ ".
	char image_agent[INDIGO_NAME_SIZE];
	snprintf(image_agent, sizeof(image_agent), "%s", text.c_str());
	add_host_suffix(image_agent, out->host.c_str(), sizeof(image_agent));
	out->image_agent = image_agent;
	out->mount = without_host_suffix(mount);
	return true;
}
