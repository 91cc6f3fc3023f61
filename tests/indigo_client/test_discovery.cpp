// INDIGO client layer: service discovery callbacks, through an injected
// browser (no mDNS daemon is needed).
#include "avahi_sandbox.h"
#include "indigo_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
		indigo_discovery_post_resolve(callback, name, interface_index, "observatory.local", 7625, "192.0.2.7");
	else
		indigo_discovery_post_resolve(callback, name, interface_index, nullptr, 0, nullptr);
	return true;
}
const indigo_discovery_backend fake_backend = { fake_start, fake_stop, fake_resolve };

void on_resolved(const char *name, uint32_t interface_index, const char *host, int port, const char *address) {
	dlog.add(std::string("resolved ") + name + " " + std::to_string(interface_index) + " " + (host ? host : "(null)") + " " + std::to_string(port) + " " + (address ? address : "(null)"));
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
	// The resolve started inside the first browse callback may run before or
	// after the second browse event, depending on when that event was posted.
	ASSERT_EQ(dlog.lines.size(), 4u);
	EXPECT_EQ(dlog.lines[0], "event 0 observatory 3");
	std::vector<std::string> middle(dlog.lines.begin() + 1, dlog.lines.begin() + 3);
	std::sort(middle.begin(), middle.end());
	std::vector<std::string> expected = { "event 2 localhost-server 1", "resolved observatory 3 observatory.local 7625 192.0.2.7" };
	EXPECT_EQ(middle, expected);
	EXPECT_EQ(dlog.lines[3], "resolved nobody 2 (null) 0 (null)");
	for (auto &t : dlog.threads)
		EXPECT_NE(t, std::this_thread::get_id());
	// Without a browser nothing resolves.
	EXPECT_EQ(indigo_resolve_service("observatory", 3, on_resolved), INDIGO_FAILED);
	indigo_discovery_set_backend(nullptr);
}

// ---- against a real avahi-daemon ------------------------------------------------
// The test process gets its own network and mount namespaces: only loopback,
// a private /run with a private system bus, an avahi-daemon on it and one
// published "_indigo._tcp" service.

discovery_log alog;

void on_avahi_resolved(const char *name, uint32_t interface_index, const char *host, int port, const char *address) {
	alog.add(std::string("resolved ") + name + " " + std::to_string(interface_index) + " " + (host ? host : "(null)") + " " + std::to_string(port) + " " + (address ? address : "(null)"));
}

void on_avahi_browse(indigo_service_discovery_event event, const char *name, uint32_t interface_index) {
	if (event != INDIGO_SERVICE_ADDED && event != INDIGO_SERVICE_REMOVED)
		return;
	alog.add("event " + std::to_string(event) + " " + name + " " + std::to_string(interface_index));
	if (event == INDIGO_SERVICE_ADDED)
		indigo_resolve_service(name, interface_index, on_avahi_resolved);
}

bool has_line(const std::string &prefix) {
	std::lock_guard<std::mutex> guard(alog.mutex);
	for (auto &l : alog.lines)
		if (l.compare(0, prefix.size(), prefix) == 0)
			return true;
	return false;
}

TEST(IndigoDiscovery, AvahiBrowserAndResolverFindAPublishedService) {
	zel_test::AvahiSandbox sandbox;
	std::string why = sandbox.start();
	if (!why.empty())
		GTEST_SKIP() << why << ", Avahi test skipped";
	pid_t publish = sandbox.publish("zeltest", INDIGO_SERVICE_TYPE, 7624);
	ASSERT_GT(publish, 0) << "avahi-publish-service could not reach the daemon";

	indigo_discovery_set_backend(nullptr);
	ASSERT_EQ(indigo_start_service_browser(on_avahi_browse), INDIGO_OK);
	EXPECT_TRUE(wait_until([] { return has_line("event 0 zeltest 1"); }, 15000)) << "not browsed";
	// Resolved to this machine's mDNS host name on the published port, with
	// the numeric address (only loopback exists here).
	EXPECT_TRUE(wait_until([] {
		std::lock_guard<std::mutex> guard(alog.mutex);
		const std::string tail = ".local 7624 127.0.0.1";
		for (auto &l : alog.lines)
			if (l.compare(0, 19, "resolved zeltest 1 ") == 0 && l.size() > 19 + tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
				return true;
		return false;
	}, 10000)) << "not resolved";
	// The service goes away when its publisher ends.
	zel_test::AvahiSandbox::end(publish);
	EXPECT_TRUE(wait_until([] { return has_line("event 2 zeltest 1"); }, 10000)) << "removal not seen";
	if (HasFailure()) {
		std::lock_guard<std::mutex> guard(alog.mutex);
		for (auto &l : alog.lines)
			ADD_FAILURE() << "seen: " << l;
	}
	indigo_stop_service_browser();
	{
		std::lock_guard<std::mutex> guard(alog.mutex);
		for (auto &t : alog.threads)
			EXPECT_NE(t, std::this_thread::get_id());
	}
}

} // namespace
