// INDIGO layer, client side: the records, constants and calls of the INDIGO
// client library as a C API, speaking the INDIGO XML protocol (INDI 1.7 and
// its 2.0 extension) to remote servers over TCP, with BLOBs fetched over
// HTTP, device tokens and service discovery through Avahi.
//
// Threading: callbacks run on the layer's own threads (one reader per server,
// one thread for attach/detach, one for discovery), never on the thread that
// called into the layer, and never with a lock of the layer held. Every call
// may be made from any thread, also from inside a callback. A property record
// keeps its address while the property exists and is updated in place; after
// its delete callback it stays readable for a grace period (60 s) before it is
// freed, and so do a long text buffer or inline BLOB data an update replaced.
// Deleted records are freed on that clock however busy the connection is, and
// sooner, oldest first, once more than 64 MB of them wait.
//
// Memory: a connection holds its records, about 1.4 KB per property and 2.5 KB
// per item, plus each item's long text (a buffer of at most twice the longest
// text the item had, reused when the text shrinks and grows again) and its
// last inline BLOB data. Past 256 MB of records per connection, definitions
// and updates are skipped with a message. An element the layer cannot use
// (an unreadable number, a size that is no byte count, a name too long) is
// skipped with a message and the connection stays; only a stream that cannot
// be read further (broken markup) drops it.
#ifndef ZEL_INDIGO_CLIENT_H
#define ZEL_INDIGO_CLIENT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "indigo_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INDIGO_NAME_SIZE 128
#define INDIGO_VALUE_SIZE 512
#define INDIGO_DEFAULT_PORT 7624

#define INDIGO_VERSION_NONE 0x0000
#define INDIGO_VERSION_LEGACY 0x0107
#define INDIGO_VERSION_2_0 0x0200
#define INDIGO_VERSION_CURRENT 0x0300

typedef enum {
	INDIGO_OK = 0,
	INDIGO_FAILED,
	INDIGO_TOO_MANY_ELEMENTS,
	INDIGO_NOT_FOUND,
	INDIGO_DUPLICATED,
	INDIGO_BUSY
} indigo_result;

typedef enum {
	INDIGO_IDLE_STATE = 0,
	INDIGO_OK_STATE = 1,
	INDIGO_BUSY_STATE = 2,
	INDIGO_ALERT_STATE = 3
} indigo_property_state;

typedef enum {
	INDIGO_TEXT_VECTOR = 1,
	INDIGO_NUMBER_VECTOR = 2,
	INDIGO_SWITCH_VECTOR = 3,
	INDIGO_LIGHT_VECTOR = 4,
	INDIGO_BLOB_VECTOR = 5
} indigo_property_type;

typedef enum {
	INDIGO_RO_PERM = 1,
	INDIGO_RW_PERM = 2,
	INDIGO_WO_PERM = 3
} indigo_property_perm;

typedef enum {
	INDIGO_ONE_OF_MANY_RULE = 1,
	INDIGO_AT_MOST_ONE_RULE = 2,
	INDIGO_ANY_OF_MANY_RULE = 3
} indigo_rule;

typedef enum {
	INDIGO_ENABLE_BLOB_NEVER = 0,
	INDIGO_ENABLE_BLOB_ALSO = 1,
	INDIGO_ENABLE_BLOB_URL = 2,
	INDIGO_ENABLE_BLOB_ONLY = 3
} indigo_enable_blob_mode;

typedef uint64_t indigo_token;

// One value of a property. Texts longer than the fixed buffer are kept whole
// in long_value (owned by the layer; read them with indigo_get_text_item_value).
// A BLOB's value is owned by the layer for received items; for a private copy
// filled by indigo_populate_http_blob_item it is malloc'd and owned by the copy.
typedef struct indigo_item {
	char name[INDIGO_NAME_SIZE];
	char label[INDIGO_VALUE_SIZE];
	char hints[INDIGO_VALUE_SIZE];
	struct {
		bool value;
	} sw;
	struct {
		indigo_property_state value;
	} light;
	struct {
		char format[INDIGO_NAME_SIZE];
		double min, max, step, value, target;
	} number;
	struct {
		char value[INDIGO_VALUE_SIZE];
		long length;      // length of the whole text, without the zero
		char *long_value; // the whole text when it does not fit value, else null
	} text;
	struct {
		char format[INDIGO_NAME_SIZE];
		char url[INDIGO_VALUE_SIZE];
		long size;
		void *value;
	} blob;
} indigo_item;

// A property: the header, then count items. sizeof(indigo_property) is the
// header alone, so a header-only copy (count 0) is a valid record.
typedef struct indigo_property {
	char device[INDIGO_NAME_SIZE];
	char name[INDIGO_NAME_SIZE];
	char group[INDIGO_NAME_SIZE];
	char label[INDIGO_VALUE_SIZE];
	char hints[INDIGO_VALUE_SIZE];
	indigo_property_state state;
	indigo_property_type type;
	indigo_property_perm perm;
	indigo_rule rule;
	double timeout;
	int version;
	int allocated_count;
	int count;
	indigo_item items[];
} indigo_property;

// A remote device as the callbacks see it. version is the protocol version the
// device's server speaks (INDIGO_VERSION_LEGACY or INDIGO_VERSION_2_0).
typedef struct indigo_device {
	char name[INDIGO_NAME_SIZE];
	int version;
	bool is_remote;
} indigo_device;

typedef struct indigo_client indigo_client;
struct indigo_client {
	char name[INDIGO_NAME_SIZE];
	bool is_remote;
	void *client_context;
	indigo_result last_result;
	int version;
	void *enable_blob_mode_records;
	indigo_result (*attach)(indigo_client *client);
	indigo_result (*define_property)(indigo_client *client, indigo_device *device, indigo_property *property, const char *message);
	indigo_result (*update_property)(indigo_client *client, indigo_device *device, indigo_property *property, const char *message);
	indigo_result (*delete_property)(indigo_client *client, indigo_device *device, indigo_property *property, const char *message);
	indigo_result (*send_message)(indigo_client *client, indigo_device *device, indigo_property *property, const char *message);
	indigo_result (*detach)(indigo_client *client);
};

// One server connection. Entries live until the process ends; the layer fills
// the fields. protocol_adapter changes with every (re)connection and is null
// while the connection is down.
typedef struct indigo_server_entry {
	char name[INDIGO_NAME_SIZE];
	char host[INDIGO_NAME_SIZE];
	int port;
	indigo_device *protocol_adapter;
	void *internal;
} indigo_server_entry;

// Enumeration request for every property of every device.
extern indigo_property INDIGO_ALL_PROPERTIES;

// State-only message properties: a plain message of a device reaches
// send_message with a record named like one of these, carrying its state.
extern indigo_property *OK_PROPERTY;
extern indigo_property *ALERT_PROPERTY;
extern indigo_property *BUSY_PROPERTY;
extern indigo_property *IDLE_PROPERTY;

// When true at connection time, device names of that server get " @ " and the
// server entry's name appended on receipt; the suffix is cut again on sending.
extern bool indigo_use_host_suffix;

// ---- life cycle ---------------------------------------------------------------

indigo_result indigo_start(void);
// Disconnects every server and detaches every client. Waits a bounded time
// for readers that are inside a callback, never longer.
indigo_result indigo_stop(void);

indigo_result indigo_attach_client(indigo_client *client);
indigo_result indigo_detach_client(indigo_client *client);

// Starts connecting (and reconnecting after a drop) in the background and
// returns at once. *server is the entry; *connection_status, when given, is
// kept true while the connection is up.
indigo_result indigo_connect_server(const char *name, const char *host, int port, indigo_server_entry **server, bool *connection_status);
indigo_result indigo_disconnect_server(indigo_server_entry *server);
// The master token goes only to servers the user chose (off at connect);
// device tokens only to the server that hosts the device.
indigo_result indigo_server_allow_master_token(indigo_server_entry *server, bool allow);

// ---- requests -----------------------------------------------------------------

// Asks the server(s) to define properties again. property names a device and
// a property, either empty meaning all; a device picks its server, an empty
// device asks every connected server.
indigo_result indigo_enumerate_properties(indigo_client *client, indigo_property *property);
indigo_result indigo_enable_blob(indigo_client *client, indigo_property *property, indigo_enable_blob_mode mode);

indigo_result indigo_change_text_property(indigo_client *client, const char *device, const char *name, int count, const char **items, const char **values);
indigo_result indigo_change_text_property_1(indigo_client *client, const char *device, const char *name, const char *item, const char *format, ...) __attribute__((format(printf, 5, 6)));
indigo_result indigo_change_text_property_1_raw(indigo_client *client, const char *device, const char *name, const char *item, const char *value);
indigo_result indigo_change_number_property(indigo_client *client, const char *device, const char *name, int count, const char **items, const double *values);
indigo_result indigo_change_number_property_1(indigo_client *client, const char *device, const char *name, const char *item, const double value);
indigo_result indigo_change_switch_property(indigo_client *client, const char *device, const char *name, int count, const char **items, const bool *values);
indigo_result indigo_change_switch_property_1(indigo_client *client, const char *device, const char *name, const char *item, const bool value);
// Sends size bytes inline (base64). format and url may be null or empty.
indigo_result indigo_change_blob_property_1(indigo_client *client, const char *device, const char *name, const char *item, void *value, const long size, const char *format, const char *url);

// Fetches item->blob.url (which must point at a server this layer is connected
// to) into a new malloc'd item->blob.value; item->blob.value must be null on
// entry. blob.size on entry is the size the server announced (0: unknown); a
// body of another size, or an answer with ambiguous length headers, fails.
// Sets blob.size. A fetch ends in failure after the stall time without data,
// after 20 s plus 1 s per 256 KB of its size, and when its server is
// disconnected or the layer stops. Returns false, with nothing allocated, on
// failure.
bool indigo_populate_http_blob_item(indigo_item *item);
// Limits of the BLOB fetch: largest body in bytes, connect and stall seconds.
void indigo_set_http_blob_limits(long long max_size, long connect_timeout, long stall_timeout);

// ---- item look-ups ------------------------------------------------------------

indigo_item *indigo_get_item(indigo_property *property, const char *item_name);
bool indigo_get_switch(indigo_property *property, const char *item_name);
double indigo_get_number(indigo_property *property, const char *item_name);
// The whole text, long or not; null when the item is absent.
const char *indigo_get_text_item_value(indigo_item *item);
const char *indigo_get_text(indigo_property *property, const char *item_name);
// Size in bytes of a record with count items.
size_t indigo_property_size(int count);

// ---- tokens -------------------------------------------------------------------

// Hexadecimal text to a token; 0 for text that is not a token.
indigo_token indigo_string_to_token(const char *token_string);
void indigo_set_master_token(indigo_token token);
indigo_token indigo_get_master_token(void);
bool indigo_add_device_token(const char *device, indigo_token token);
indigo_token indigo_get_device_token(const char *device);
indigo_token indigo_get_device_or_master_token(const char *device);
void indigo_clear_device_tokens(void);
// Token files: one "token device" line per device, token in hexadecimal,
// lines starting with "#" ignored. Saved files get mode 0600.
bool indigo_load_device_tokens_from_file(const char *file_name);
bool indigo_save_device_tokens_to_file(const char *file_name);

// ---- service discovery --------------------------------------------------------

typedef enum {
	INDIGO_SERVICE_ADDED = 0,
	INDIGO_SERVICE_ADDED_GROUPED = 1,
	INDIGO_SERVICE_REMOVED = 2,
	INDIGO_SERVICE_REMOVED_GROUPED = 3,
	INDIGO_SERVICE_END_OF_RECORD = 4
} indigo_service_discovery_event;

#define INDIGO_SERVICE_TYPE "_indigo._tcp"

typedef void (*indigo_service_browser_callback)(indigo_service_discovery_event event, const char *service_name, uint32_t interface_index);
// host is null when the service cannot be resolved. address is the numeric
// address the name resolved to (null when none came with it): connect to it,
// since the name service need not know mDNS host names.
typedef void (*indigo_service_resolver_callback)(const char *service_name, uint32_t interface_index, const char *host, int port, const char *address);

indigo_result indigo_start_service_browser(indigo_service_browser_callback callback);
indigo_result indigo_resolve_service(const char *service_name, uint32_t interface_index, indigo_service_resolver_callback callback);
void indigo_stop_service_browser(void);

#ifdef __cplusplus
}
#endif

#endif
