// INDIGO layer, client side: clients, server connections, their reader
// threads and the delivery of callbacks.
#include "indigo_bus.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>
#include <errno.h>

using clock_type = std::chrono::steady_clock;

indigo_property INDIGO_ALL_PROPERTIES;
// Read when a connection is made, so only connections opened after a change get the new suffix.
bool indigo_use_host_suffix = false;

namespace {

// A zero-filled record that carries only a name and a state.
indigo_property *make_state_property(const char *name, indigo_property_state state) {
	indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property));
	snprintf(p->name, sizeof(p->name), "%s", name);
	p->state = state;
	return p;
}

// How deep this thread is inside worker jobs and callback deliveries. Above 0 means a layer
// thread, which must not wait for callbacks to end.
thread_local int callback_depth = 0;

} // namespace

// Created during static initialisation.
indigo_property *OK_PROPERTY = make_state_property("OK_PROPERTY", INDIGO_OK_STATE);
indigo_property *ALERT_PROPERTY = make_state_property("ALERT_PROPERTY", INDIGO_ALERT_STATE);
indigo_property *BUSY_PROPERTY = make_state_property("BUSY_PROPERTY", INDIGO_BUSY_STATE);
indigo_property *IDLE_PROPERTY = make_state_property("IDLE_PROPERTY", INDIGO_IDLE_STATE);

// The bus lives until the process ends, so threads that outlast indigo_stop
// never see it destroyed.
indigo_bus &indigo_bus::get() {
	static indigo_bus *bus = new indigo_bus;
	return *bus;
}

// Copies at most size - 1 bytes and always terminates; a null source gives an empty string.
// Example: size 4 and "abcdef" give "abc". size must be at least 1.
void bounded_copy(char *dst, const char *src, size_t size) {
	size_t n = src ? strnlen(src, size - 1) : 0;
	memcpy(dst, src ? src : "", n);
	dst[n] = 0;
}

// ---- worker thread: attach and detach callbacks ---------------------------------

void indigo_bus::worker_main(std::shared_ptr<worker_state> state) {
	// The lock is held while waiting and checking the queue, and dropped only around each job.
	std::unique_lock<std::mutex> lock(state->mutex);
	for (;;) {
		state->cv.wait(lock, [&] { return state->stop || !state->jobs.empty(); });
		// The queue is found empty only when stop is set. Jobs queued before stop still run, so
		// the detach callbacks that indigo_stop posts are delivered.
		if (state->jobs.empty())
			break;
		std::function<void()> job = std::move(state->jobs.front());
		state->jobs.pop_front();
		// Unlocked so the job can post further jobs and other threads can queue meanwhile.
		lock.unlock();
		// Jobs count as layer-thread work, so a stop or detach called from an attach callback does
		// not wait for itself.
		callback_depth++;
		job();
		callback_depth--;
		lock.lock();
	}
	// indigo_stop waits on this flag, for at most its limit.
	state->finished = true;
	state->cv.notify_all();
}

void indigo_bus::post_job(std::function<void()> job) {
	std::shared_ptr<worker_state> state;
	{
		// The pointer is copied under the bus mutex, which is released before the worker's mutex
		// is taken, so the two are not held together here. The state lives on while this copy
		// holds it, even if indigo_stop swaps it out.
		std::lock_guard<std::mutex> guard(mutex);
		state = worker;
	}
	// Before indigo_start or after indigo_stop there is no worker, and the job is dropped.
	if (!state)
		return;
	std::lock_guard<std::mutex> guard(state->mutex);
	state->jobs.push_back(std::move(job));
	state->cv.notify_all();
}

// ---- callback delivery ------------------------------------------------------------

bool indigo_bus::begin_delivery(std::vector<indigo_client *> &list) {
	std::lock_guard<std::mutex> guard(mutex);
	// Not started: no callbacks at all.
	if (!started)
		return false;
	// A snapshot, so clients attached during this delivery are not called by it.
	list.assign(clients.begin(), clients.end());
	// Raises each listed client's count; indigo_detach_client waits for that count to return to
	// zero.
	for (indigo_client *c : list) {
		auto it = std::find_if(in_flight.begin(), in_flight.end(), [c](const std::pair<indigo_client *, int> &f) { return f.first == c; });
		if (it == in_flight.end())
			in_flight.emplace_back(c, 1);
		else
			it->second++;
	}
	return true;
}

bool indigo_bus::still_attached(indigo_client *client) {
	std::lock_guard<std::mutex> guard(mutex);
	// Checked before each call, so a client detached during the delivery, even by an earlier
	// callback, is not called again.
	return started && std::find(clients.begin(), clients.end(), client) != clients.end();
}

void indigo_bus::end_delivery(const std::vector<indigo_client *> &list) {
	std::lock_guard<std::mutex> guard(mutex);
	for (indigo_client *c : list) {
		auto it = std::find_if(in_flight.begin(), in_flight.end(), [c](const std::pair<indigo_client *, int> &f) { return f.first == c; });
		// The pair is removed at zero, so has_in_flight only has to find it.
		if (it != in_flight.end() && --it->second == 0)
			in_flight.erase(it);
	}
	// Wakes the wait in indigo_detach_client.
	cv.notify_all();
}

bool indigo_bus::has_in_flight(indigo_client *client) {
	// Takes no lock; its caller in this file holds the bus mutex.
	return std::any_of(in_flight.begin(), in_flight.end(), [client](const std::pair<indigo_client *, int> &f) { return f.first == client; });
}

void indigo_bus::deliver(const std::function<void(indigo_client *)> &call) {
	// One list per depth of nested delivery on this thread, kept for reuse.
	thread_local std::deque<std::vector<indigo_client *>> lists;  // grows at the end: references stay
	// One list per depth: a callback that starts another delivery on this thread gets the next
	// list instead of overwriting the one being walked.
	if (lists.size() <= (size_t)callback_depth)
		lists.resize((size_t)callback_depth + 1);
	std::vector<indigo_client *> &list = lists[(size_t)callback_depth];
	if (!begin_delivery(list))
		return;
	// Callbacks run as layer-thread work, so stop, detach or disconnect called from inside them do
	// not wait on this very delivery.
	callback_depth++;
	for (indigo_client *c : list)
		if (still_attached(c)) {
			// An exception from a client's callback ends there, not in the reader.
			try {
				call(c);
			} catch (const std::exception &e) {
				indigo_error("callback of client '%s' failed: %s", c->name, e.what());
			} catch (...) {
				indigo_error("callback of client '%s' failed", c->name);
			}
		}
	callback_depth--;
	// Always reached, because exceptions from call are caught above.
	end_delivery(list);
}

bool indigo_bus::on_layer_thread() {
	return callback_depth > 0;
}

// ---- deleted records ------------------------------------------------------------

void free_property_record(indigo_property *property) {
	if (!property)
		return;
	// Each item's long text and BLOB buffers belong to the record and are freed with it.
	for (int i = 0; i < property->count; i++) {
		free(property->items[i].text.long_value);
		free(property->items[i].blob.value);
	}
	free(property);
}

void indigo_bus::retire(indigo_property *property, std::vector<void *> &&buffers, size_t bytes) {
	// Nothing to keep.
	if (!property && buffers.empty())
		return;
	std::lock_guard<std::mutex> guard(mutex);
	// Appended with the current time, so the queue stays oldest first, which reap relies on.
	graveyard.push_back({ clock_type::now(), property, std::move(buffers), bytes });
	graveyard_bytes += bytes;
}

void indigo_bus::reap(bool all) {
	std::vector<graveyard_entry> doomed;
	{
		std::lock_guard<std::mutex> guard(mutex);
		// Entries stamped at or before limit have outlived the grace period.
		auto limit = clock_type::now() - std::chrono::milliseconds(grace_ms);
		// Stops at the first entry that is young while the total is within the byte limit.
		// Example: with a 64 MiB limit and 70 MiB held, the oldest entries go, however young,
		// until at most 64 MiB remain.
		while (!graveyard.empty() && (all || graveyard.front().when <= limit || graveyard_bytes > graveyard_limit)) {
			graveyard_bytes -= graveyard.front().bytes;
			doomed.push_back(std::move(graveyard.front()));
			graveyard.pop_front();
		}
	}
	// Freed after the mutex is released, so retire and the counters do not wait on the frees.
	for (auto &e : doomed) {
		free_property_record(e.property);
		for (void *b : e.buffers)
			free(b);
	}
}

size_t indigo_client_retired_count(void) {
	indigo_bus &bus = indigo_bus::get();
	std::lock_guard<std::mutex> guard(bus.mutex);
	return bus.graveyard.size();
}

size_t indigo_client_held_bytes(void) {
	indigo_bus &bus = indigo_bus::get();
	std::lock_guard<std::mutex> guard(bus.mutex);
	size_t bytes = bus.graveyard_bytes;
	// Adds what each open connection's records hold now.
	for (auto &conn : bus.servers)
		bytes += conn->record_bytes;
	return bytes;
}

void indigo_client_set_memory_limits(size_t connection_bytes, size_t retired_bytes) {
	indigo_bus &bus = indigo_bus::get();
	std::lock_guard<std::mutex> guard(bus.mutex);
	// A zero leaves that limit as it was.
	if (connection_bytes)
		bus.connection_limit = connection_bytes;
	if (retired_bytes)
		bus.graveyard_limit = retired_bytes;
}

void indigo_client_set_timing(int reconnect_ms, int grace_ms, int stop_wait_ms) {
	indigo_bus &bus = indigo_bus::get();
	std::lock_guard<std::mutex> guard(bus.mutex);
	// Taken as given, without checks; they apply to waits that begin afterwards.
	bus.reconnect_ms = reconnect_ms;
	bus.grace_ms = grace_ms;
	bus.stop_wait_ms = stop_wait_ms;
}

// ---- life cycle ---------------------------------------------------------------

indigo_result indigo_start(void) {
	indigo_bus &bus = indigo_bus::get();
	std::lock_guard<std::mutex> guard(bus.mutex);
	// A second start does nothing and returns INDIGO_OK.
	if (bus.started)
		return INDIGO_OK;
	bus.started = true;
	// Each start gets a new worker. The detached thread holds its own reference to the state, so
	// the state outlives the swap in indigo_stop.
	bus.worker = std::make_shared<indigo_bus::worker_state>();
	std::thread(indigo_bus::worker_main, bus.worker).detach();
	indigo_debug("INDIGO client started");
	return INDIGO_OK;
}

indigo_result indigo_stop(void) {
	indigo_bus &bus = indigo_bus::get();
	std::vector<std::shared_ptr<server_conn>> servers;
	std::vector<indigo_client *> clients;
	int limit_ms;
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		if (!bus.started)
			return INDIGO_OK;
		// Copies taken under the lock, so the waits and detaches below run without holding it.
		servers = bus.servers;
		clients = bus.clients;
		limit_ms = bus.stop_wait_ms;
	}
	// Every server is told to stop first; then one time limit covers them all.
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		// Taken off the bus before they are stopped, so lookups such as
		// indigo_client_is_server_address no longer find them.
		bus.servers.clear();
	}
	for (auto &conn : servers)
		conn->request_stop();
	indigo_client_abort_fetches(nullptr, 0);
	// On a layer thread, the thread to be waited for may be the caller itself, so no wait is done
	// there.
	if (!indigo_bus::on_layer_thread()) {
		// One deadline for all: with a 1000 ms limit and three servers, the whole wait is at most
		// about 1000 ms, not 3000.
		auto deadline = clock_type::now() + std::chrono::milliseconds(limit_ms);
		for (auto &conn : servers) {
			std::unique_lock<std::mutex> lock(conn->mutex);
			conn->cv.wait_until(lock, deadline, [&] { return conn->finished; });
		}
	}
	// Done while the worker still exists, so each detach callback is queued and runs before the
	// worker ends.
	for (auto *client : clients)
		indigo_detach_client(client);
	std::shared_ptr<indigo_bus::worker_state> worker;
	int wait_ms;
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		// From here on, attaches and deliveries fail and new jobs are dropped.
		bus.started = false;
		worker.swap(bus.worker);
		wait_ms = bus.stop_wait_ms;
	}
	// Stays true on a layer thread, where no wait is done; the reader and delivery checks below
	// then decide.
	bool idle = true;
	if (worker) {
		std::unique_lock<std::mutex> lock(worker->mutex);
		worker->stop = true;
		worker->cv.notify_all();
		if (!indigo_bus::on_layer_thread())
			idle = worker->cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return worker->finished; });
	}
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		// A reader still alive or a delivery still running could touch retired records.
		idle = idle && bus.live_readers == 0 && bus.in_flight.empty();
	}
	// Records are freed only when no layer thread can still be inside a callback.
	if (idle)
		bus.reap(true);
	indigo_debug("INDIGO client stopped");
	return INDIGO_OK;
}

indigo_result indigo_attach_client(indigo_client *client) {
	if (!client)
		return INDIGO_FAILED;
	indigo_bus &bus = indigo_bus::get();
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		if (!bus.started)
			return INDIGO_FAILED;
		// Attaching the same client twice returns INDIGO_DUPLICATED.
		if (std::find(bus.clients.begin(), bus.clients.end(), client) != bus.clients.end())
			return INDIGO_DUPLICATED;
		bus.clients.push_back(client);
	}
	// The attach callback runs later on the worker thread, not within this call, and its result
	// goes to last_result.
	bus.post_job([client] {
		// Skipped when the client was detached before the job ran.
		if (client->attach && indigo_bus::get().still_attached(client))
			__atomic_store_n(&client->last_result, client->attach(client), __ATOMIC_RELAXED);
	});
	return INDIGO_OK;
}

indigo_result indigo_detach_client(indigo_client *client) {
	indigo_bus &bus = indigo_bus::get();
	{
		std::unique_lock<std::mutex> lock(bus.mutex);
		auto it = std::find(bus.clients.begin(), bus.clients.end(), client);
		if (it == bus.clients.end())
			return INDIGO_NOT_FOUND;
		// Removed first, so deliveries that start from now on skip it.
		bus.clients.erase(it);
		// Callbacks already running for this client may finish; a reader that
		// is blocked inside one is not waited for beyond the limit.
		if (!indigo_bus::on_layer_thread())
			bus.cv.wait_for(lock, std::chrono::milliseconds(bus.stop_wait_ms), [&] { return !bus.has_in_flight(client); });
	}
	// Queued after the wait; it is dropped if the worker is already gone.
	bus.post_job([client] {
		if (client->detach)
			client->detach(client);
	});
	return INDIGO_OK;
}

// ---- routing ------------------------------------------------------------------

std::shared_ptr<server_conn> indigo_bus::route(const char *device, std::string *raw_name) {
	std::lock_guard<std::mutex> guard(mutex);
	// A null device is looked up as the empty name.
	auto it = routes.find(device ? device : "");
	if (it == routes.end())
		return nullptr;
	// Null when the connection is gone, and raw_name is then left unchanged.
	auto conn = it->second.conn.lock();
	if (conn && raw_name)
		*raw_name = it->second.raw_name;
	return conn;
}

std::vector<std::shared_ptr<server_conn>> indigo_bus::connected_servers() {
	std::lock_guard<std::mutex> guard(mutex);
	// A copy, so callers can walk it without the lock.
	return servers;
}

bool indigo_client_is_server_address(const std::string &host, int port) {
	indigo_bus &bus = indigo_bus::get();
	std::lock_guard<std::mutex> guard(bus.mutex);
	// Hosts compare without regard to case, and the port must match exactly.
	for (auto &c : bus.servers)
		if (c->port == port && strcasecmp(c->host.c_str(), host.c_str()) == 0)
			return true;
	return false;
}

// ---- connect and disconnect -----------------------------------------------------

indigo_result indigo_connect_server(const char *name, const char *host, int port, indigo_server_entry **server, bool *connection_status) {
	// The host must be non-empty and the port from 1 to 65535.
	if (!host || !*host || port <= 0 || port > 65535) {
		indigo_error("indigo_connect_server(): invalid host or port");
		return INDIGO_FAILED;
	}
	indigo_bus &bus = indigo_bus::get();
	std::shared_ptr<server_conn> conn, known;
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		if (!bus.started)
			return INDIGO_FAILED;
		// An existing connection to the same host and port is shared instead of being opened
		// twice.
		for (auto &c : bus.servers)
			if (c->port == port && c->host == host)
				known = c;
		if (known && server)
			*server = known->entry;
	}
	// Already connected: the new caller's flag follows the connection too.
	if (known) {
		// The flag is added under the connection's mutex, which guards the list of flags.
		std::lock_guard<std::mutex> conn_guard(known->mutex);
		known->add_connection_status(connection_status);
		return INDIGO_OK;
	}
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		// Checked again, because indigo_stop may have run since the lock was last released.
		if (!bus.started)
			return INDIGO_FAILED;
		indigo_server_entry *entry = nullptr;
		// An entry is reused only when no connection owns it and its host, port and name match.
		// Entries sit in a deque of unique_ptr, so addresses handed to callers stay valid.
		for (auto &e : bus.entries)
			if (e->internal == nullptr && e->port == port && strcmp(e->host, host) == 0 && strcmp(e->name, name ? name : host) == 0) {
				entry = e.get();
				break;
			}
		if (!entry) {
			bus.entries.push_back(std::make_unique<indigo_server_entry>());
			entry = bus.entries.back().get();
			memset(entry, 0, sizeof(*entry));
		}
		// A null or empty name falls back to the host.
		bounded_copy(entry->name, name && *name ? name : host, sizeof(entry->name));
		bounded_copy(entry->host, host, sizeof(entry->host));
		entry->port = port;
		entry->protocol_adapter = nullptr;
		conn = std::make_shared<server_conn>();
		conn->entry = entry;
		conn->name = entry->name;
		conn->host = host;
		conn->port = port;
		if (connection_status) {
			// Callers' flags start false and then follow the connection's state.
			__atomic_store_n(connection_status, false, __ATOMIC_SEQ_CST);
			conn->connection_status.push_back(connection_status);
		}
		// With the suffix on, device names of this server get " @ " and the entry's name appended.
		conn->suffix = indigo_use_host_suffix ? std::string(" @ ") + entry->name : std::string();
		entry->internal = conn.get();
		bus.servers.push_back(conn);
		// Counted before the thread starts, so indigo_stop does not see zero while a reader is
		// about to run.
		bus.live_readers++;
	}
	if (server)
		*server = conn->entry;
	// The detached reader holds its own reference to the connection.
	std::thread(server_conn::reader_main, conn).detach();
	indigo_debug("indigo_connect_server(): %s %s:%d", conn->name.c_str(), host, port);
	return INDIGO_OK;
}

indigo_result indigo_server_allow_master_token(indigo_server_entry *server, bool allow) {
	if (!server)
		return INDIGO_FAILED;
	indigo_bus &bus = indigo_bus::get();
	std::lock_guard<std::mutex> guard(bus.mutex);
	// Only a connection still on the bus is changed; otherwise the result is INDIGO_NOT_FOUND.
	for (auto &conn : bus.servers)
		if (conn->entry == server) {
			__atomic_store_n(&conn->master_token_allowed, allow, __ATOMIC_SEQ_CST);
			return INDIGO_OK;
		}
	return INDIGO_NOT_FOUND;
}

indigo_result indigo_disconnect_server(indigo_server_entry *server) {
	if (!server)
		return INDIGO_FAILED;
	indigo_bus &bus = indigo_bus::get();
	std::shared_ptr<server_conn> conn;
	int wait_ms;
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		for (auto it = bus.servers.begin(); it != bus.servers.end(); ++it)
			if ((*it)->entry == server) {
				conn = *it;
				// Taken off the bus first, so no new lookup finds it while it stops.
				bus.servers.erase(it);
				break;
			}
		wait_ms = bus.stop_wait_ms;
	}
	if (!conn)
		return INDIGO_NOT_FOUND;
	conn->request_stop();
	indigo_client_abort_fetches(conn->host.c_str(), conn->port);
	// Waits at most stop_wait_ms, and not at all on a layer thread; INDIGO_OK is returned even if
	// the reader has not finished.
	if (!indigo_bus::on_layer_thread()) {
		std::unique_lock<std::mutex> lock(conn->mutex);
		conn->cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return conn->finished; });
	}
	indigo_debug("indigo_disconnect_server(): %s", conn->name.c_str());
	return INDIGO_OK;
}
