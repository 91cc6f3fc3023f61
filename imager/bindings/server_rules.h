// Server and agent rules of the dispatch: which devices are servers, which
// agent kind a device name begins with, whether a server's INDIGO version is
// recent enough, and which agents a server must load.
#ifndef ZEL_SERVER_RULES_H
#define ZEL_SERVER_RULES_H

#include "indigo_client.h"

enum agent_kind {
	AGENT_NONE = -1,
	AGENT_IMAGER,
	AGENT_GUIDER,
	AGENT_MOUNT,
	AGENT_SOLVER,
	AGENT_SCRIPTING,
	AGENT_CONFIGURATION,
	AGENT_KINDS
};

bool is_server_device(const char *device);
// The kind whose name the device begins with (host suffixes allowed).
agent_kind agent_kind_of(const char *device);
// "%d.%d-%d": 2.x counts, 3.0-0 to 3.0-4 do not, unparsable reads 0.0-0.
bool indigo_version_recent_enough(const char *version);

enum { SERVER_DRIVERS = 5 };
extern const char *const server_driver_names[SERVER_DRIVERS];
// load[i]: driver i is off in drivers, or drivers is null.
void server_drivers_to_load(const indigo_property *drivers, bool load[SERVER_DRIVERS]);

#endif
