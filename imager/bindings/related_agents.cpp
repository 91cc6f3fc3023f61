#include "related_agents.h"

#include <string.h>

static bool begins(const char *text, const char *prefix) {
	return text && strncmp(text, prefix, strlen(prefix)) == 0;
}

bool is_camera_agent(const char *name) {
	return begins(name, "Imager Agent") || begins(name, "Guider Agent");
}

std::string remove_host_suffix(const char *name) {
	std::string text = name ? name : "";
	size_t at = text.rfind('@');
	if (at == std::string::npos)
		return text;
	text.erase(at);
	while (!text.empty() && text.back() == ' ')
		text.pop_back();
	return text;
}

std::string host_suffix(const char *name) {
	const char *at = name ? strrchr(name, '@') : nullptr;
	if (!at)
		return std::string();
	at++;
	while (*at == ' ')
		at++;
	return at;
}

static std::string bounded(const char *text) {
	return std::string(text ? text : "", text ? strnlen(text, INDIGO_NAME_SIZE - 1) : 0);
}

std::string related_name_for(const char *agent, const char *related) {
	std::string a = bounded(agent), r = bounded(related);
	size_t at_a = a.rfind('@'), at_r = r.rfind('@');
	if (at_a == std::string::npos || at_r == std::string::npos)
		return r;
	if (a.compare(at_a, std::string::npos, r, at_r, std::string::npos) != 0)
		return r;
	return remove_host_suffix(r.c_str());
}

related_plan plan_select_related(const indigo_property *list, const char *related) {
	related_plan plan;
	std::string name = bounded(related);
	if (name.empty())
		return plan;
	if (!is_camera_agent(name.c_str())) {
		plan.push_back({ { name }, { true } });
		return plan;
	}
	if (!list)
		return plan;
	related_change change;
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

related_plan plan_set_related(const indigo_property *list, const char *agent, const char *related, related_partner *found) {
	related_plan plan;
	std::string name = related_name_for(agent, related);
	if (!list || name.empty())
		return plan;
	size_t at = name.find('@');
	std::string prefix = at == std::string::npos ? name : remove_host_suffix(name.substr(0, at + 1).c_str());
	std::string partner;
	for (int i = 0; i < list->count; i++) {
		const indigo_item &item = list->items[i];
		if (!item.sw.value || strncmp(item.name, prefix.c_str(), prefix.size()) != 0)
			continue;
		if (name == bounded(item.name))
			return plan;
		partner = item.name;
	}
	if (!partner.empty())
		plan.push_back({ { partner }, { false } });
	plan.push_back({ { name }, { true } });
	if (found)   // the agent cut as the name is, when both are on one host
		*found = { related_name_for(related, agent), name, prefix, partner };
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
	out->host = host_suffix(bounded(solver).c_str());
	out->source = text;
	// Always the separator, so a solver without host gives "name @ ".
	out->image_agent = bounded((text + " @ " + out->host).c_str());
	out->mount = remove_host_suffix(bounded(mount).c_str());
	return true;
}
