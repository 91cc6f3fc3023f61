// Property records for the telescope tests: a header and items made from a
// short list, freed with free().
#ifndef ZEL_TELESCOPE_PROPERTY_RECORDS_H
#define ZEL_TELESCOPE_PROPERTY_RECORDS_H

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "indigo_client.h"

struct record_item {
	std::string name;
	double number = 0;       // number value and target, switch on when not 0, light state
	std::string text = "";   // text value, or the item's label when set for another kind
};

struct record_deleter {
	void operator()(indigo_property *p) const { free(p); }
};
typedef std::unique_ptr<indigo_property, record_deleter> record;

inline record make_record(const char *device, const char *name, indigo_property_type type, indigo_property_state state, const std::vector<record_item> &items) {
	indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property) + items.size() * sizeof(indigo_item));
	snprintf(p->device, sizeof(p->device), "%s", device);
	snprintf(p->name, sizeof(p->name), "%s", name);
	p->type = type;
	p->perm = INDIGO_RW_PERM;
	p->state = state;
	p->count = (int)items.size();
	for (size_t i = 0; i < items.size(); i++) {
		indigo_item &item = p->items[i];
		snprintf(item.name, sizeof(item.name), "%s", items[i].name.c_str());
		snprintf(item.label, sizeof(item.label), "%s", items[i].text.empty() ? items[i].name.c_str() : items[i].text.c_str());
		item.number.value = item.number.target = items[i].number;
		item.sw.value = items[i].number != 0;
		item.light.value = (indigo_property_state)(int)items[i].number;
		if (type == INDIGO_TEXT_VECTOR)
			snprintf(item.text.value, sizeof(item.text.value), "%s", items[i].text.c_str());
	}
	return record(p);
}

#endif
