// Imager client: the name tests every property handler uses, and the device
// filter of the client bridge. Names compare over at most 128 characters.
#ifndef ZEL_CLIENT_MATCH_H
#define ZEL_CLIENT_MATCH_H

#include "indigo_client.h"

// True when the property's device name begins with one of the agent names the
// imager works with (so names with a host suffix pass). Null -> false.
bool client_accepts_device(indigo_property *property);
bool client_match_property(indigo_property *property, const char *name);
bool client_match_item(indigo_item *item, const char *name);
// device or name may be null (a wildcard), not both.
bool client_match_device_property(indigo_property *property, const char *device, const char *name);
// True for the notice that every property of device goes (empty property name).
bool client_match_whole_device(indigo_property *property, const char *device);

#endif
