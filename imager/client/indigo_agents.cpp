// Imager client: the agent contract table.
#include "indigo_agents.h"

#include <string.h>

#include "indigo_client.h"

// Agent name prefixes, matched as prefixes of full device names. The configuration agent is listed
// in two capitalisations, so either spelling passes. "Server" is the only entry without "Agent" in
// it.
const char *const indigo_agent_prefixes[] = {
	"Imager Agent", "Guider Agent", "Mount Agent", "Astrometry Agent", "Platesolver Agent",
	"Configuration agent", "Configuration Agent", "Scripting Agent", "Server"
};
// Derived from the array's size, so it follows any entry added or removed (nine here).
const size_t indigo_agent_prefix_count = sizeof(indigo_agent_prefixes) / sizeof(indigo_agent_prefixes[0]);

// Driver names in the order they appear here, five in all.
const char *const indigo_agent_drivers[] = {
	"indigo_agent_imager", "indigo_agent_guider", "indigo_agent_mount", "indigo_agent_config", "indigo_agent_scripting"
};
const size_t indigo_agent_driver_count = sizeof(indigo_agent_drivers) / sizeof(indigo_agent_drivers[0]);

// One-letter aliases keep the type column of the table short; they are undefined right after the
// table so they reach no other code.
#define T INDIGO_TEXT_VECTOR
#define N INDIGO_NUMBER_VECTOR
#define S INDIGO_SWITCH_VECTOR
#define B INDIGO_BLOB_VECTOR

// Each row reads device prefix, property name, type, imager writes, imager reads, item names, then
// the relied-on behaviour. A property can appear under several agents (FILTER_RELATED_AGENT_LIST
// under four), each row matched only by its own prefix.
const indigo_agent_property indigo_agent_contract[] = {
	{ "Server", "LOAD", T, true, false, "", "loads the named driver (the agents and the chosen solver)" },
	{ "Server", "DRIVERS", S, false, true, "", "an item per driver, on while it is loaded" },
	{ "Server", "INFO", T, false, true, "VERSION", "VERSION reads \"%d.%d-%d\"" },
	{ "Imager Agent", "AGENT_START_PROCESS", S, true, true, "EXPOSURE", "busy with EXPOSURE on while a batch runs, ok when it ends" },
	{ "Imager Agent", "CCD_IMAGE", B, false, true, "", "a BLOB vector whose item carries a URL, ok when an image is ready" },
	{ "Imager Agent", "CCD_PREVIEW_IMAGE", B, false, true, "", "as CCD_IMAGE, for previews" },
	{ "Imager Agent", "AGENT_IMAGER_DOWNLOAD_IMAGE", B, true, true, "", "a stored file of the agent, ok when ready" },
	{ "Imager Agent", "AGENT_IMAGER_STATS", N, false, true, "", "statistics of the last frame" },
	{ "Imager Agent", "AGENT_IMAGER_BATCH", N, true, true, "", "the batch settings" },
	{ "Guider Agent", "AGENT_START_PROCESS", S, true, true, "", "the guider's processes" },
	{ "Guider Agent", "CCD_IMAGE", B, false, true, "", "as for the imager" },
	{ "Guider Agent", "CCD_PREVIEW_IMAGE", B, false, true, "", "as for the imager" },
	{ "Guider Agent", "AGENT_GUIDER_STATS", N, false, true, "", "statistics of the guiding" },
	{ "Astrometry Agent", "AGENT_PLATESOLVER_WCS", N, false, true, "", "busy while solving, then the solution" },
	{ "Platesolver Agent", "AGENT_PLATESOLVER_WCS", N, false, true, "", "busy while solving, then the solution" },
	{ "Scripting Agent", "AGENT_SCRIPTING_RUN_SCRIPT", T, true, false, "", "runs the text of its item SCRIPT" },
	{ "Scripting Agent", "AGENT_SCRIPTING_DELETE_SCRIPT", T, true, false, "", "deletes the named script" },
	{ "Scripting Agent", "AGENT_SCRIPTING_ADD_SCRIPT", T, true, false, "", "adds a script" },
	{ "Scripting Agent", "AGENT_SCRIPTING_EXECUTE_SCRIPT", S, true, false, "", "an item per kept script, labelled with its name; switching one on runs it" },
	{ "Scripting Agent", "AGENT_SCRIPTING_ON_LOAD_SCRIPT", S, false, true, "", "an added script is listed as an item labelled with its name within two seconds" },
	{ "Scripting Agent", "SEQUENCE_STATE", N, false, true, "", "the state of the running sequence" },
	{ "Configuration Agent", "AGENT_CONFIG_SETUP", S, false, true, "", "the configuration options" },
	{ "Configuration Agent", "AGENT_CONFIG_LOAD", S, true, true, "", "an item per saved configuration; switching one on loads it" },
	{ "Configuration Agent", "AGENT_CONFIG_SAVE", T, true, false, "", "saves the configuration under the name" },
	{ "Configuration Agent", "AGENT_CONFIG_REMOVE", T, true, false, "", "removes the named configuration" },
	{ "Configuration Agent", "AGENT_CONFIG_LAST_CONFIG", T, false, true, "", "the configuration loaded last" },
	{ "Imager Agent", "FILTER_RELATED_AGENT_LIST", S, true, true, "", "the agents the server knows, without host suffix" },
	{ "Guider Agent", "FILTER_RELATED_AGENT_LIST", S, true, true, "", "the agents the server knows, without host suffix" },
	{ "Mount Agent", "FILTER_RELATED_AGENT_LIST", S, true, true, "", "the agents the server knows, without host suffix" },
	{ "Astrometry Agent", "FILTER_RELATED_AGENT_LIST", S, true, true, "", "the agents the server knows, without host suffix" },
};
// Entry count taken from the array's size, as with the other tables; indigo_agent_find loops up to
// it.
const size_t indigo_agent_contract_count = sizeof(indigo_agent_contract) / sizeof(indigo_agent_contract[0]);

#undef T
#undef N
#undef S
#undef B

// Returns the first row, in table order, whose device is a prefix of device and whose property
// name is equal. For example, "Imager Agent @ host" with "CCD_IMAGE" finds the imager's CCD_IMAGE
// row, not the guider's. A null device or property gives null without scanning.
const indigo_agent_property *indigo_agent_find(const char *device, const char *property) {
	if (!device || !property)
		return nullptr;
	for (size_t i = 0; i < indigo_agent_contract_count; i++) {
		const indigo_agent_property &p = indigo_agent_contract[i];
		// strncmp over strlen(p.device) compares only the row's prefix length, so any suffix after
		// it (such as a host part) is ignored; the property name must match in full.
		if (strncmp(device, p.device, strlen(p.device)) == 0 && strcmp(property, p.property) == 0)
			return &p;
	}
	return nullptr;
}
