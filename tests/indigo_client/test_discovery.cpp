// INDIGO client layer: service discovery callbacks, through an injected
// browser (no mDNS daemon is needed).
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

// Runs args with its output to out (or nowhere).
pid_t spawn(const std::vector<std::string> &args, const char *out = "/dev/null") {
	pid_t pid = fork();
	if (pid == 0) {
		int null = open("/dev/null", O_WRONLY);
		int to = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
		dup2(to >= 0 ? to : null, 1);
		dup2(to >= 0 ? to : null, 2);
		std::vector<char *> argv;
		for (auto &a : args)
			argv.push_back((char *)a.c_str());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	return pid;
}

void end_process(pid_t pid) {
	if (pid <= 0)
		return;
	kill(pid, SIGTERM);
	int status;
	for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; i++)
		usleep(20000);
	if (waitpid(pid, &status, WNOHANG) == 0) {
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
	}
}

bool file_has(const char *path, const char *text) {
	FILE *f = fopen(path, "r");
	if (!f)
		return false;
	char line[512];
	bool found = false;
	while (!found && fgets(line, sizeof(line), f))
		found = strstr(line, text) != nullptr;
	fclose(f);
	return found;
}

bool write_file(const std::string &path, const char *text) {
	FILE *f = fopen(path.c_str(), "w");
	if (!f)
		return false;
	fputs(text, f);
	return fclose(f) == 0;
}

bool bring_loopback_up() {
	int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	struct ifreq request = {};
	strcpy(request.ifr_name, "lo");
	bool ok = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
	request.ifr_flags |= IFF_UP;
	ok = ok && ioctl(s, SIOCSIFFLAGS, &request) == 0;
	if (s >= 0)
		close(s);
	return ok;
}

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
	const char *tools[] = { "/usr/bin/dbus-daemon", "/usr/sbin/avahi-daemon", "/usr/bin/avahi-publish-service" };
	for (const char *t : tools)
		if (access(t, X_OK) != 0)
			GTEST_SKIP() << t << " not installed (packages dbus-daemon, avahi-daemon, avahi-utils)";
	if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
		GTEST_SKIP() << "unshare of network and mount namespaces not permitted here (" << strerror(errno) << "), Avahi test skipped";
	ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
	ASSERT_EQ(mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0) << strerror(errno);
	ASSERT_EQ(mkdir("/run/dbus", 0755), 0);
	ASSERT_EQ(mkdir("/run/avahi-daemon", 0755), 0);
	ASSERT_TRUE(bring_loopback_up());
	ASSERT_TRUE(write_file("/run/bus.conf",
		"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
		"<busconfig><type>system</type><listen>unix:path=/run/dbus/system_bus_socket</listen><auth>EXTERNAL</auth>"
		"<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n"));
	ASSERT_TRUE(write_file("/run/avahi.conf",
		"[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n"));
	pid_t bus = spawn({ "/usr/bin/dbus-daemon", "--config-file=/run/bus.conf", "--nofork", "--nopidfile" });
	ASSERT_TRUE(wait_until([] { return access("/run/dbus/system_bus_socket", F_OK) == 0; }));
	pid_t avahi = spawn({ "/usr/sbin/avahi-daemon", "-f", "/run/avahi.conf", "--no-drop-root", "--no-chroot", "--no-rlimits" });
	// The publisher gives up while the daemon is not on the bus yet: start it
	// again until it says the service is established.
	wait_until([] { return access("/run/avahi-daemon/socket", F_OK) == 0; }, 60000);
	pid_t publish = -1;
	for (int attempt = 0; attempt < 50 && publish < 0; attempt++) {
		if (attempt > 0)
			usleep(200000);  // pace the retries
		pid_t pid = spawn({ "/usr/bin/avahi-publish-service", "zeltest", INDIGO_SERVICE_TYPE, "7624" }, "/run/publish.out");
		bool ended = false;
		wait_until([&] {
			int status;
			ended = ended || waitpid(pid, &status, WNOHANG) == pid;
			return ended || file_has("/run/publish.out", "Established");
		}, 60000);
		if (!ended)
			publish = pid;
	}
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
	end_process(publish);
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
	end_process(avahi);
	end_process(bus);
}

} // namespace
