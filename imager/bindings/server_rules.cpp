/*
 * Classifies devices by name prefix into servers and agent kinds, and decides whether a server's
 * INDIGO version is accepted. server_drivers_to_load reads a server's driver switch list and marks
 * which of the five agent drivers still need loading.
 */
#include "server_rules.h"

#include <stdio.h>
#include <string.h>

// A null text never matches, so a null device is no server and AGENT_NONE.
static bool begins(const char *text, const char *prefix) {
	return text && strncmp(text, prefix, strlen(prefix)) == 0;
}

bool is_server_device(const char *device) {
	return begins(device, "Server");
}

agent_kind agent_kind_of(const char *device) {
	if (begins(device, "Imager Agent"))
		return AGENT_IMAGER;
	if (begins(device, "Guider Agent"))
		return AGENT_GUIDER;
	if (begins(device, "Mount Agent"))
		return AGENT_MOUNT;
	if (begins(device, "Astrometry Agent") || begins(device, "Platesolver Agent"))
		return AGENT_SOLVER;
	if (begins(device, "Scripting Agent"))
		return AGENT_SCRIPTING;
	if (begins(device, "Configuration agent") || begins(device, "Configuration Agent"))
		return AGENT_CONFIGURATION;
	return AGENT_NONE;
}

bool indigo_version_recent_enough(const char *version) {
	int major = 0, minor = 0, build = 0;
	// All three fields must parse, so "2.0" without a build is refused.
	if (!version || sscanf(version, "%d.%d-%d", &major, &minor, &build) != 3)
		return false;
	if (major < 2)
		return false;
	// From 2.x on, only 3.0-0 to 3.0-4 are refused: "3.0-2" gives false, "3.0-5" and "3.1-0" give
	// true.
	return !(major == 3 && minor == 0 && build >= 0 && build <= 4);
}

const char *const server_driver_names[SERVER_DRIVERS] = {
	"indigo_agent_imager", "indigo_agent_guider", "indigo_agent_mount", "indigo_agent_config", "indigo_agent_scripting"
};

// A driver is marked to load unless an item of its name is on; when items repeat a name, the last
// one decides.
void server_drivers_to_load(const indigo_property *drivers, bool load[SERVER_DRIVERS]) {
	for (int i = 0; i < SERVER_DRIVERS; i++) {
		load[i] = true;
		if (!drivers)
			continue;
		for (int j = 0; j < drivers->count; j++)
			if (strcmp(drivers->items[j].name, server_driver_names[i]) == 0)
				load[i] = !drivers->items[j].sw.value;
	}
}
