// INDIGO layer, client side: shared internals of the client library and the
// knobs its tests use (timings, limits, an injected discovery backend).
#ifndef ZEL_INDIGO_CLIENT_INTERNAL_H
#define ZEL_INDIGO_CLIENT_INTERNAL_H

#include "indigo_client.h"

#include <string>

// Timings in milliseconds: the pause before reconnecting a dropped server, how
// long a deleted record stays readable, and the longest wait of
// indigo_disconnect_server, indigo_detach_client and indigo_stop for a layer
// thread that is inside a callback.
void indigo_client_set_timing(int reconnect_ms, int grace_ms, int stop_wait_ms);

// Largest inline BLOB (bytes after decoding) and largest BLOB fetched over HTTP.
long long indigo_client_blob_limit(void);

// True when host:port is the address of a server entry of this process.
bool indigo_client_is_server_address(const std::string &host, int port);

// Splits "http://host:port/path" (host may be "[v6]"); port defaults to 80.
bool indigo_client_split_url(const char *url, std::string *host, int *port, std::string *path);

// Number of deleted records (and replaced buffers) not yet freed.
size_t indigo_client_retired_count(void);
// Bytes held by the records of every connection and by those not yet freed.
size_t indigo_client_held_bytes(void);
// Largest bytes of records one connection may hold (definitions past it are
// refused), and of deleted records kept for the grace period (past it the
// oldest are freed early). Zero keeps a limit as it is.
void indigo_client_set_memory_limits(size_t connection_bytes, size_t retired_bytes);

// Deadline of a BLOB fetch: base_seconds, and one second more for every
// min_rate bytes of its size (20 s and 256 KB/s by default). Zero keeps a value.
void indigo_client_set_fetch_deadline(long base_seconds, long long min_rate);

// Ends the BLOB fetches from host:port (every fetch when host is null) with
// a failure, within about a second.
void indigo_client_abort_fetches(const char *host, int port);

// Discovery backend: the Avahi one by default; tests can put their own in its place.
struct indigo_discovery_backend {
	// Starts browsing; events go to indigo_discovery_post_browse.
	bool (*start)(void);
	void (*stop)(void);
	// Starts resolving; the answer goes to indigo_discovery_post_resolve.
	bool (*resolve)(const char *name, uint32_t interface_index, indigo_service_resolver_callback callback);
};
void indigo_discovery_set_backend(const indigo_discovery_backend *backend);
// Queue discovery events for the discovery thread, which runs the callbacks.
void indigo_discovery_post_browse(indigo_service_discovery_event event, const char *name, uint32_t interface_index);
void indigo_discovery_post_resolve(indigo_service_resolver_callback callback, const char *name, uint32_t interface_index, const char *host, int port, const char *address);

#endif
