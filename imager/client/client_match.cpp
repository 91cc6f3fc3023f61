// Imager client: name tests and the device filter.
#include "client_match.h"

#include <string.h>

#include "indigo_agents.h"

bool client_accepts_device(indigo_property *property) {
	if (!property)
		return false;
	// A prefix test, so device names with a host suffix pass. The prefixes come from
	// indigo_agent_prefixes.
	for (size_t i = 0; i < indigo_agent_prefix_count; i++) {
		const char *prefix = indigo_agent_prefixes[i];
		if (strncmp(property->device, prefix, strlen(prefix)) == 0)
			return true;
	}
	return false;
}

bool client_match_property(indigo_property *property, const char *name) {
	return property && name && strncmp(property->name, name, INDIGO_NAME_SIZE) == 0;
}

bool client_match_item(indigo_item *item, const char *name) {
	return item && name && strncmp(item->name, name, INDIGO_NAME_SIZE) == 0;
}

bool client_match_device_property(indigo_property *property, const char *device, const char *name) {
	// Both null would match every property, so that case is refused.
	if (!property || (!device && !name))
		return false;
	if (name && strncmp(property->name, name, INDIGO_NAME_SIZE) != 0)
		return false;
	return !device || strncmp(property->device, device, INDIGO_NAME_SIZE) == 0;
}

bool client_match_whole_device(indigo_property *property, const char *device) {
	// The layer announces that a whole device goes with an empty property name.
	return property && device && property->name[0] == 0 && strncmp(property->device, device, INDIGO_NAME_SIZE) == 0;
}
