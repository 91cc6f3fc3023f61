// INDIGO client layer: service discovery callbacks, through an injected
// browser (no mDNS daemon is needed).
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct discovery_log {
	std::mutex mutex;
	std::vector<std::string> lines;
	std::vector<std::thread::id> threads;
	void add(const std::string &line) {
		std::lock_guard<std::mutex> guard(mutex);
		lines.push_back(line);
		threads.push_back(std::this_thread::get_id());
	}
	size_t size() {
		std::lock_guard<std::mutex> guard(mutex);
		return lines.size();
	}
};
discovery_log dlog;
std::atomic<int> fake_started{ 0 };

bool fake_start() {
	fake_started++;
	indigo_discovery_post_browse(INDIGO_SERVICE_ADDED, "observatory", 3);
	indigo_discovery_post_browse(INDIGO_SERVICE_REMOVED, "localhost-server", 1);
	return true;
}
void fake_stop() {
	fake_started--;
}
bool fake_resolve(const char *name, uint32_t interface_index, indigo_service_resolver_callback callback) {
	if (std::string(name) == "observatory")
		indigo_discovery_post_resolve(callback, name, interface_index, "observatory.local", 7625);
	else
		indigo_discovery_post_resolve(callback, name, interface_index, nullptr, 0);
	return true;
}
const indigo_discovery_backend fake_backend = { fake_start, fake_stop, fake_resolve };

void on_resolved(const char *name, uint32_t interface_index, const char *host, int port) {
	dlog.add(std::string("resolved ") + name + " " + std::to_string(interface_index) + " " + (host ? host : "(null)") + " " + std::to_string(port));
}

void on_browse(indigo_service_discovery_event event, const char *name, uint32_t interface_index) {
	dlog.add("event " + std::to_string(event) + " " + name + " " + std::to_string(interface_index));
	// Resolving from inside the browser callback must not deadlock.
	if (event == INDIGO_SERVICE_ADDED)
		indigo_resolve_service(name, interface_index, on_resolved);
}

TEST(IndigoDiscovery, BrowserAndResolverCallbacksRunOnTheDiscoveryThread) {
	indigo_discovery_set_backend(&fake_backend);
	ASSERT_EQ(indigo_start_service_browser(on_browse), INDIGO_OK);
	EXPECT_EQ(indigo_start_service_browser(on_browse), INDIGO_DUPLICATED);
	ASSERT_TRUE(wait_until([] { return dlog.size() >= 3; }));
	EXPECT_EQ(indigo_resolve_service("nobody", 2, on_resolved), INDIGO_OK);
	ASSERT_TRUE(wait_until([] { return dlog.size() >= 4; }));
	indigo_stop_service_browser();
	EXPECT_EQ(fake_started, 0);
	std::lock_guard<std::mutex> guard(dlog.mutex);
	std::vector<std::string> expected = { "event 0 observatory 3", "event 2 localhost-server 1", "resolved observatory 3 observatory.local 7625", "resolved nobody 2 (null) 0" };
	EXPECT_EQ(dlog.lines, expected);
	for (auto &t : dlog.threads)
		EXPECT_NE(t, std::this_thread::get_id());
	// Without a browser nothing resolves.
	EXPECT_EQ(indigo_resolve_service("observatory", 3, on_resolved), INDIGO_FAILED);
	indigo_discovery_set_backend(nullptr);
}

} // namespace
