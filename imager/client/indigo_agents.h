// Imager client: what the imager asks of the INDIGO agents, as a table that
// the client, its tests and the simulated observatory share.
#ifndef ZEL_INDIGO_AGENTS_H
#define ZEL_INDIGO_AGENTS_H

#include <stddef.h>

// Agent name prefixes the client accepts, in the order the filter tests them.
extern const char *const indigo_agent_prefixes[];
extern const size_t indigo_agent_prefix_count;

// One property of an agent the imager relies on or writes.
struct indigo_agent_property {
	const char *device;     // device name prefix
	const char *property;   // property name
	int type;               // indigo_property_type
	bool imager_writes;     // the imager sends it
	bool imager_reads;      // the imager relies on what the agent reports
	const char *items;      // item names the imager uses, separated by commas; may be empty
	const char *behaviour;  // what the imager relies on, in a sentence
};

extern const indigo_agent_property indigo_agent_contract[];
extern const size_t indigo_agent_contract_count;

// Drivers the imager asks the "Server" device to load.
extern const char *const indigo_agent_drivers[];
extern const size_t indigo_agent_driver_count;

// The contract entry for device (by prefix) and property; null when none.
const indigo_agent_property *indigo_agent_find(const char *device, const char *property);

#endif
