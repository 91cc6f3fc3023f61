// INDIGO layer, client side: the process-wide state shared by the client
// library's parts (clients, servers, routes of device names, deleted records).
#ifndef ZEL_INDIGO_BUS_H
#define ZEL_INDIGO_BUS_H

#include "indigo_client.h"
#include "indigo_client_internal.h"
#include "indigo_xml.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

void bounded_copy(char *dst, const char *src, size_t size);
void free_property_record(indigo_property *property);

// One property record of a server and what the reader keeps beside it.
struct record_info {
	indigo_property *property = nullptr;
	// Per item, the long text buffer of an item whose text is short now, kept
	// for the next long text (texts that alternate allocate nothing).
	std::vector<char *> spare_texts;
	size_t bytes = 0;       // record, text buffers and inline BLOB data
};

// A device of one server, as the reader thread keeps it.
struct remote_device {
	indigo_device device;           // name with host suffix
	std::string raw_name;           // name on the wire
	// Keyed by the record's own name, which lives as long as the entry.
	std::unordered_map<std::string_view, record_info> properties;
};

// One item as read from the wire, before it is applied to a record.
struct parsed_item {
	const char *name = nullptr;
	const char *label = nullptr, *hints = nullptr, *format = nullptr;
	bool sw = false;
	indigo_property_state light = INDIGO_IDLE_STATE;
	double value = 0, target = 0, min = 0, max = 0, step = 0;
	std::string_view text;
	const char *blob_format = nullptr;
	std::string blob_url;
	bool has_blob_url = false;
	long blob_size = 0;             // the size the server announced, 0 when none
	std::string blob_data;
	bool has_blob_data = false;
	int index = -1;                 // item of the record it applies to
};

// One server connection and its reader thread.
struct server_conn : std::enable_shared_from_this<server_conn> {
	indigo_server_entry *entry = nullptr;
	std::string name, host, suffix;
	int port = 0;
	// Callers' connection flags (every connect to this host and port) and
	// the state they were last given; under mutex.
	std::vector<bool *> connection_status;
	bool connected_state = false;
	bool master_token_allowed = false; // atomic access
	void set_connection_status(bool state);
	void add_connection_status(bool *flag);

	std::mutex mutex;               // guards fd, stop, finished and the adapters
	std::condition_variable cv;
	int fd = -1;
	bool stop = false;
	bool finished = false;
	std::vector<std::unique_ptr<indigo_device>> adapters;

	std::mutex write_mutex;         // one writer at a time on the socket
	std::atomic<int> version{ INDIGO_VERSION_LEGACY };

	// Reader-thread state.
	std::string last_error;
	size_t property_count = 0;  // properties defined now, to bound memory
	std::atomic<size_t> record_bytes{ 0 };  // held by the records of this connection
	std::map<std::string, std::unique_ptr<remote_device>, std::less<>> devices;
	std::string url_base;       // "http://host:port" of the server
	std::vector<parsed_item> scratch;  // items of the element being handled
	std::chrono::steady_clock::time_point last_reap;

	static void reader_main(std::shared_ptr<server_conn> conn);
	void request_stop();
	bool stopping();
	// Writes the whole text; false when the connection is down or stalls.
	bool send_text(const std::string &text);
	// The reader of the server's stream, with its element size limits.
	static xml_stream_parser make_parser();
	// Takes the next bytes of the stream, cut anywhere: keeps the records and
	// delivers the callbacks. False when the connection must drop; the reason
	// is in parser.error().
	bool receive(xml_stream_parser &parser, const char *data, size_t size);
	// Deletes every device of this connection; the callbacks go out.
	void drop_all_devices();

private:
	bool open_socket();
	void note_error(const char *error);
	void session();
	bool handle(xml_element &element);
	void handle_def(xml_element &element, indigo_property_type type);
	void handle_set(xml_element &element, indigo_property_type type);
	void handle_del(xml_element &element);
	void handle_message(xml_element &element);
	bool parse_items(const xml_element &element, indigo_property_type type, const indigo_property *record, std::string &error);
	// Reports an element left out (or, with skipped false, a part of it).
	void skip(const xml_element &element, const std::string &why, bool skipped = true);
	indigo_property *new_record(remote_device *device, const char *name, indigo_property_type type);
	void retire_record(remote_device *device, record_info &info);
	void apply_items(record_info &info, bool definition);
	remote_device *find_device(const char *raw_name, bool create);
	void drop_device(remote_device *device, const char *message);
	void deliver_message(const char *device, indigo_property *property, const char *message);
	void set_connected(bool connected);
	bool wait_reconnect();
};

struct indigo_bus {
	struct worker_state {
		std::mutex mutex;
		std::condition_variable cv;
		std::deque<std::function<void()>> jobs;
		bool stop = false;
		bool finished = false;
	};
	struct route_t {
		std::weak_ptr<server_conn> conn;
		std::string raw_name;
	};
	struct graveyard_entry {
		std::chrono::steady_clock::time_point when;
		indigo_property *property;
		std::vector<void *> buffers;
		size_t bytes;
	};

	std::mutex mutex;
	std::condition_variable cv;
	bool started = false;
	std::vector<indigo_client *> clients;
	std::vector<std::pair<indigo_client *, int>> in_flight;  // callbacks running, per client
	std::vector<std::shared_ptr<server_conn>> servers;
	std::deque<std::unique_ptr<indigo_server_entry>> entries;
	std::map<std::string, route_t> routes;
	std::deque<graveyard_entry> graveyard;  // oldest first
	size_t graveyard_bytes = 0;
	size_t graveyard_limit = 64u << 20;
	size_t connection_limit = 256u << 20;
	std::shared_ptr<worker_state> worker;
	int live_readers = 0;
	int reconnect_ms = 5000;
	int grace_ms = 60000;
	int stop_wait_ms = 1000;

	static indigo_bus &get();
	static void worker_main(std::shared_ptr<worker_state> state);
	static bool on_layer_thread();
	void post_job(std::function<void()> job);
	void deliver(const std::function<void(indigo_client *)> &call);
	bool still_attached(indigo_client *client);
	// Keeps a deleted record (or replaced buffers) readable for the grace
	// period; bytes is what they hold.
	void retire(indigo_property *property, std::vector<void *> &&buffers, size_t bytes);
	// Frees what outlived the grace period, and the oldest beyond the byte
	// limit; everything when all is true.
	void reap(bool all);
	std::shared_ptr<server_conn> route(const char *device, std::string *raw_name);
	std::vector<std::shared_ptr<server_conn>> connected_servers();

	bool has_in_flight(indigo_client *client);

private:
	bool begin_delivery(std::vector<indigo_client *> &list);
	void end_delivery(const std::vector<indigo_client *> &list);
};

#endif
