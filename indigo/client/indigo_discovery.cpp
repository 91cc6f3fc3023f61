// INDIGO layer, client side: discovery of "_indigo._tcp" services through
// Avahi. Browser and resolver events are queued to a discovery thread of the
// layer, which runs the callbacks without any lock held.
#include "indigo_bus.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <cstring>
#include <net/if.h>
#include <strings.h>
#include <map>
#include <set>

namespace {

// State shared by the discovery thread and every poster through a shared_ptr, so it outlives
// indigo_stop_service_browser. Jobs run one at a time in the order they were posted. Once stop is
// set, the jobs still queued are dropped. finished tells the stopper that the thread has left its
// loop.
struct discovery_state {
	std::mutex mutex;
	std::condition_variable cv;
	std::deque<std::function<void()>> jobs;
	bool stop = false;
	bool finished = false;
	indigo_service_browser_callback browser_callback = nullptr;
};

// discovery is non-null exactly while a browser runs; backend is copied out under this mutex
// before any call into it.
std::mutex discovery_mutex;  // guards the fields below
std::shared_ptr<discovery_state> discovery;
const indigo_discovery_backend *backend = nullptr;

// Each job runs with the state mutex released, so a callback may post again or call into the layer
// without deadlock. The thread keeps its own reference to the state, so it may outlive the stop
// that cleared discovery.
void discovery_main(std::shared_ptr<discovery_state> state) {
	std::unique_lock<std::mutex> lock(state->mutex);
	for (;;) {
		state->cv.wait(lock, [&] { return state->stop || !state->jobs.empty(); });
		if (state->stop)
			break;
		auto job = std::move(state->jobs.front());
		state->jobs.pop_front();
		lock.unlock();
		job();
		lock.lock();
	}
	state->finished = true;
	state->cv.notify_all();
}

// The state pointer is taken under discovery_mutex, but the job is queued under the state's own
// mutex. When no browser runs, the job is silently dropped, and so is a late resolve answer.
void post(std::function<void()> job) {
	std::shared_ptr<discovery_state> state;
	{
		std::lock_guard<std::mutex> guard(discovery_mutex);
		state = discovery;
	}
	if (!state)
		return;
	std::lock_guard<std::mutex> guard(state->mutex);
	state->jobs.push_back(std::move(job));
	state->cv.notify_all();
}

// ---- Avahi ----------------------------------------------------------------------

AvahiThreadedPoll *avahi_poll = nullptr;
// Avahi objects are touched from the Avahi poll thread's callbacks and from avahi_start,
// avahi_stop and avahi_resolve.
AvahiClient *avahi_client = nullptr;
AvahiServiceBrowser *avahi_browser = nullptr;
// Services seen per (name, interface), counted over the IP protocols.
std::map<std::pair<std::string, uint32_t>, int> avahi_seen;

// Runs on the Avahi poll thread. A service seen over IPv4 and IPv6 on one interface gets NEW
// twice: counts go 0→1 (ADDED posted) and then 1→2 (nothing). Its two REMOVEs bring the count
// 2→1→0, and only the last one posts REMOVED.
void on_avahi_browse(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event, const char *name, const char *, const char *, AvahiLookupResultFlags, void *) {
	if (event == AVAHI_BROWSER_NEW && name) {
		if (avahi_seen[{ name, (uint32_t)interface }]++ == 0)
			indigo_discovery_post_browse(INDIGO_SERVICE_ADDED, name, (uint32_t)interface);
	} else if (event == AVAHI_BROWSER_REMOVE && name) {
		auto key = std::make_pair(std::string(name), (uint32_t)interface);
		// count() comes first, so a REMOVE for a key never seen does not create an entry through
		// operator[].
		if (avahi_seen.count(key) && --avahi_seen[key] == 0) {
			avahi_seen.erase(key);
			indigo_discovery_post_browse(INDIGO_SERVICE_REMOVED, name, (uint32_t)interface);
		}
	} else if (event == AVAHI_BROWSER_ALL_FOR_NOW) {
		// END_OF_RECORD carries an empty name and interface 0.
		indigo_discovery_post_browse(INDIGO_SERVICE_END_OF_RECORD, "", 0);
	} else if (event == AVAHI_BROWSER_FAILURE) {
		indigo_error("Service browser failed");
	}
}

// The numeric address; an IPv6 link-local one carries its interface ("%eth0").
void address_text(const AvahiAddress *address, AvahiIfIndex interface, char *text, size_t size) {
	// The "%name" suffix is appended only when it fits together with the terminating zero;
	// otherwise the plain address is kept.
	avahi_address_snprint(text, size, address);
	char name[IF_NAMESIZE];
	if (address->proto == AVAHI_PROTO_INET6 && strncasecmp(text, "fe80:", 5) == 0 && interface > 0 && if_indextoname((unsigned)interface, name)) {
		size_t length = strlen(text);
		if (length + 1 + strlen(name) < size)
			snprintf(text + length, size - length, "%%%s", name);
	}
}

// The user callback travels through Avahi's user pointer. A failed resolve posts a null host, port
// 0 and a null address, and an empty address text is also passed on as null.
void on_avahi_resolve(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event, const char *name, const char *, const char *, const char *host, const AvahiAddress *address, uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *user) {
	indigo_service_resolver_callback callback = (indigo_service_resolver_callback)user;
	char text[AVAHI_ADDRESS_STR_MAX] = "";
	if (event == AVAHI_RESOLVER_FOUND && address)
		address_text(address, interface, text, sizeof text);
	if (event == AVAHI_RESOLVER_FOUND)
		indigo_discovery_post_resolve(callback, name, (uint32_t)interface, host, port, text[0] ? text : nullptr);
	else
		indigo_discovery_post_resolve(callback, name, (uint32_t)interface, nullptr, 0, nullptr);
	// Freed after its first event, so each resolve request yields exactly one answer.
	avahi_service_resolver_free(resolver);
}

// The browser exists while the daemon runs; it is made again when the daemon
// comes (back), and the services it had seen are reported gone when it leaves.
void on_avahi_client_state(AvahiClient *client, AvahiClientState state, void *) {
	indigo_debug("Service browser: mDNS client state %d", (int)state);
	if (state == AVAHI_CLIENT_S_RUNNING) {
		if (!avahi_browser)
			avahi_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, INDIGO_SERVICE_TYPE, nullptr, (AvahiLookupFlags)0, on_avahi_browse, nullptr);
		if (!avahi_browser)
			indigo_error("Service browser not started: %s", avahi_strerror(avahi_client_errno(client)));
	} else if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING) {
		if (avahi_browser && state == AVAHI_CLIENT_FAILURE)
			avahi_service_browser_free(avahi_browser);
		avahi_browser = nullptr;
		// Every service seen is posted as REMOVED once. The counts are then cleared, so a browser
		// made again later reports these services as ADDED anew.
		for (auto &seen : avahi_seen)
			indigo_discovery_post_browse(INDIGO_SERVICE_REMOVED, seen.first.first.c_str(), seen.first.second);
		avahi_seen.clear();
		if (state == AVAHI_CLIENT_FAILURE)
			indigo_debug("Service browser: the mDNS daemon went away");
	}
}

// The poll thread is started only after the client exists. If the client cannot be made, the poll
// is freed and the caller gets false.
bool avahi_start() {
	avahi_poll = avahi_threaded_poll_new();
	if (!avahi_poll)
		return false;
	int error = 0;
	// NO_FAIL: the client waits for a daemon that is not running yet.
	avahi_client = avahi_client_new(avahi_threaded_poll_get(avahi_poll), AVAHI_CLIENT_NO_FAIL, on_avahi_client_state, nullptr, &error);
	if (!avahi_client) {
		indigo_error("Service browser not started: %s", avahi_strerror(error));
		avahi_threaded_poll_free(avahi_poll);
		avahi_poll = nullptr;
		return false;
	}
	avahi_threaded_poll_start(avahi_poll);
	return true;
}

// The poll thread is stopped first, so no Avahi callback runs while the client is freed. The seen
// counts are cleared without posting REMOVED events.
void avahi_stop() {
	if (!avahi_poll)
		return;
	avahi_threaded_poll_stop(avahi_poll);
	avahi_client_free(avahi_client);  // frees the browser and the resolvers
	avahi_threaded_poll_free(avahi_poll);
	avahi_browser = nullptr;
	avahi_client = nullptr;
	avahi_poll = nullptr;
	avahi_seen.clear();
}

// The poll lock is held because the poll thread may be running Avahi callbacks at the same time.
// The query goes over IPv4, while the address it yields may be of either family. True means only
// that the request started; the answer comes later through on_avahi_resolve.
bool avahi_resolve(const char *name, uint32_t interface_index, indigo_service_resolver_callback callback) {
	if (!avahi_poll || !avahi_client)
		return false;
	avahi_threaded_poll_lock(avahi_poll);
	AvahiServiceResolver *resolver = avahi_service_resolver_new(avahi_client, (AvahiIfIndex)interface_index, AVAHI_PROTO_INET, name, INDIGO_SERVICE_TYPE, nullptr, AVAHI_PROTO_UNSPEC, (AvahiLookupFlags)0, on_avahi_resolve, (void *)callback);
	avahi_threaded_poll_unlock(avahi_poll);
	return resolver != nullptr;
}

const indigo_discovery_backend avahi_backend = { avahi_start, avahi_stop, avahi_resolve };

} // namespace

// indigo_start_service_browser copies the pointer when it runs; resolve and stop read the current
// one.
void indigo_discovery_set_backend(const indigo_discovery_backend *b) {
	std::lock_guard<std::mutex> guard(discovery_mutex);
	backend = b;
}

// The name is copied because the job runs later. The callback is looked up when the job runs, so
// an event that runs after a stop is dropped.
void indigo_discovery_post_browse(indigo_service_discovery_event event, const char *name, uint32_t interface_index) {
	std::string copy = name ? name : "";
	post([event, copy, interface_index] {
		indigo_service_browser_callback callback;
		{
			std::lock_guard<std::mutex> guard(discovery_mutex);
			callback = discovery ? discovery->browser_callback : nullptr;
		}
		if (callback)
			callback(event, copy.c_str(), interface_index);
	});
}

// The has_ flags keep a null host or address apart from an empty one once the strings are copied.
void indigo_discovery_post_resolve(indigo_service_resolver_callback callback, const char *name, uint32_t interface_index, const char *host, int port, const char *address) {
	std::string name_copy = name ? name : "", host_copy = host ? host : "", address_copy = address ? address : "";
	bool has_host = host != nullptr, has_address = address != nullptr;
	post([=] {
		if (callback)
			callback(name_copy.c_str(), interface_index, has_host ? host_copy.c_str() : nullptr, port, has_address ? address_copy.c_str() : nullptr);
	});
}

// Returns INDIGO_DUPLICATED while a browser runs.
indigo_result indigo_start_service_browser(indigo_service_browser_callback callback) {
	std::shared_ptr<discovery_state> state;
	const indigo_discovery_backend *b;
	{
		std::lock_guard<std::mutex> guard(discovery_mutex);
		if (discovery)
			return INDIGO_DUPLICATED;
		if (!backend)
			backend = &avahi_backend;
		b = backend;
		state = discovery = std::make_shared<discovery_state>();
		state->browser_callback = callback;
	}
	// The thread is started before the backend, so the backend's first events already have a
	// thread to run them.
	std::thread(discovery_main, state).detach();
	// The backend posts its first events at once: no lock may be held here.
	if (b->start())
		return INDIGO_OK;
	{
		// A concurrent stop may already have taken this state, so discovery is cleared only if it
		// is still ours.
		std::lock_guard<std::mutex> guard(discovery_mutex);
		if (discovery == state)
			discovery.reset();
	}
	std::lock_guard<std::mutex> guard(state->mutex);
	state->stop = true;
	state->cv.notify_all();
	return INDIGO_FAILED;
}

// Fails when no browser runs; the backend is called outside the lock.
indigo_result indigo_resolve_service(const char *service_name, uint32_t interface_index, indigo_service_resolver_callback callback) {
	if (!service_name || !callback)
		return INDIGO_FAILED;
	const indigo_discovery_backend *b;
	{
		std::lock_guard<std::mutex> guard(discovery_mutex);
		if (!discovery)
			return INDIGO_FAILED;
		b = backend;
	}
	return b->resolve(service_name, interface_index, callback) ? INDIGO_OK : INDIGO_FAILED;
}

void indigo_stop_service_browser(void) {
	std::shared_ptr<discovery_state> state;
	const indigo_discovery_backend *b;
	{
		std::lock_guard<std::mutex> guard(discovery_mutex);
		// The swap makes later posts drop their jobs, and a second stop then returns at once.
		state.swap(discovery);
		b = backend;
	}
	if (!state)
		return;
	// The backend is stopped before the thread, so no further events get queued.
	b->stop();
	std::unique_lock<std::mutex> lock(state->mutex);
	state->stop = true;
	// When called from inside a callback, the thread cannot finish while that job runs, so the
	// wait below ends after its one second.
	state->cv.notify_all();
	// A callback that is still running is not waited for beyond a second.
	state->cv.wait_for(lock, std::chrono::seconds(1), [&] { return state->finished; });
}
