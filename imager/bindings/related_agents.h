// Related-agent relations as plans: the switch changes that keep an agent's
// FILTER_RELATED_AGENT_LIST in line with the selected agents. Plans are made
// from a copy of the list, so pool tasks can make them; the caller sends them.
#ifndef ZEL_RELATED_AGENTS_H
#define ZEL_RELATED_AGENTS_H

#include <string>
#include <vector>

#include "indigo_client.h"

enum { RELATED_MAX_ITEMS = 32 };

// One switch change of the list: the items and their values, in order.
struct related_change {
	std::vector<std::string> items;
	std::vector<bool> values;
};
typedef std::vector<related_change> related_plan;

bool is_camera_agent(const char *name);
// The name (127 bytes at most) with one host suffix cut: the character before
// its last "@" becomes the end.
std::string without_host_suffix(const char *name);
// The text two characters after the last "@"; empty when there is none.
std::string host_suffix(const char *name);
// The related name as the agent's server names it: one host suffix cut when
// both are on the same host, else the name as it is.
std::string related_name_for(const char *agent, const char *related);

// A camera agent becomes the only camera partner (one change of the first 32
// items, possibly empty); any other name, also an empty one, is switched on
// alone. list may be null for the latter; a camera name with no list plans
// nothing.
related_plan plan_select_related(const indigo_property *list, const char *related);
// What plan_set_related works with, for its log: agent and related name as
// the agent's server names them, the prefix of the related kind and the
// current partner (empty when none). replaced is set when the list was there
// and the relation did not hold.
struct related_partner {
	std::string agent, name, prefix, partner;
	bool replaced = false;
};
// Replaces the partner of the related agent's kind: current partner off, then
// related on; nothing when the relation already holds or related is empty.
related_plan plan_set_related(const indigo_property *list, const char *agent, const char *related, related_partner *found = nullptr);
// Points a solver at its image source: a camera source as plan_select_related,
// anything else switches every camera partner off.
related_plan plan_solver_source(const indigo_property *list, const char *source);

// The selected agents that relate pairwise before exposures and guiding.
enum relate_role { RELATE_MOUNT, RELATE_IMAGER, RELATE_GUIDER, RELATE_SOLVER, RELATE_ROLES };
struct relate_pair {
	relate_role agent, related;
};
enum { RELATE_PAIRS = 8 };
// In the order they are sent: (mount, imager), (imager, mount), ...
extern const relate_pair relate_pairs[RELATE_PAIRS];

// The agent names a solver trigger needs, worked out from the selected
// solver, the image-source selector's text and the selected mount.
struct solver_relations {
	std::string image_agent; // the source with the solver's host suffix
	std::string source;      // the source as its server names it
	std::string mount;       // the mount without its host suffix
	std::string host;        // the solver's host, empty when it has none
};
// False when no source is chosen (text empty or "None"); out is then left alone.
bool solver_relations_for(const char *solver, const char *source_text, const char *mount, solver_relations *out);

#endif
