// Test records of the imager client: properties built in memory.
#ifndef ZEL_TEST_IMAGER_RECORDS_H
#define ZEL_TEST_IMAGER_RECORDS_H

#include <memory>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "indigo_client.h"

// One item of a test record: a null label makes make_record copy the name into the label, and on
// becomes the item's switch value.
struct record_item {
	const char *name;
	const char *label;
	bool on;
};

// Deleter for record_ptr: the record comes from calloc, so it is released with free, never delete.
struct record_free {
	void operator()(indigo_property *p) const { free(p); }
};
using record_ptr = std::unique_ptr<indigo_property, record_free>;

inline record_ptr make_record(const char *device, const char *name, indigo_property_type type = INDIGO_SWITCH_VECTOR,
	std::vector<record_item> items = {}, indigo_property_state state = INDIGO_IDLE_STATE) {
	// calloc zeroes every field not set below, so values, BLOB pointers and the rest of each item
	// start at zero.
	indigo_property *p = (indigo_property *)calloc(1, indigo_property_size((int)items.size()));
	snprintf(p->device, sizeof(p->device), "%s", device);
	snprintf(p->name, sizeof(p->name), "%s", name);
	p->type = type;
	p->state = state;
	p->perm = INDIGO_RW_PERM;
	p->count = p->allocated_count = (int)items.size();
	for (size_t i = 0; i < items.size(); i++) {
		snprintf(p->items[i].name, sizeof(p->items[i].name), "%s", items[i].name);
		snprintf(p->items[i].label, sizeof(p->items[i].label), "%s", items[i].label ? items[i].label : items[i].name);
		// Only the switch value is written, whatever type was asked for.
		p->items[i].sw.value = items[i].on;
	}
	return record_ptr(p);
}

#endif
