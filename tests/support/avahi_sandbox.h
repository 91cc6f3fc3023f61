// A private mDNS world for discovery tests: the calling process moves into new
// network and mount namespaces (only loopback, a private /run), where a system
// bus and an avahi-daemon are started and services are published with
// avahi-publish-service. Needs root (unshare); say why and skip otherwise.
#ifndef ZEL_AVAHI_SANDBOX_H
#define ZEL_AVAHI_SANDBOX_H

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zel_test {

// Each instance runs one sandbox: start must return empty before publish is useful, and the
// destructor stops the avahi daemon before the bus it depends on. The namespaces that start enters
// are never left again.
class AvahiSandbox {
public:
	// Empty when the sandbox runs; else why it cannot (for GTEST_SKIP).
	std::string start() {
		// All three tools are checked before unshare, so a missing package is reported while the
		// process is still unchanged.
		const char *tools[] = { "/usr/bin/dbus-daemon", "/usr/sbin/avahi-daemon", "/usr/bin/avahi-publish-service" };
		for (const char *t : tools)
			if (access(t, X_OK) != 0)
				return std::string(t) + " not installed (packages dbus-daemon, avahi-daemon, avahi-utils)";
		if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
			return std::string("unshare of network and mount namespaces not permitted here (") + strerror(errno) + ")";
		// Marking the whole mount tree private first keeps the new tmpfs from propagating to the
		// host; the tmpfs then hides the host's /run, so the host's bus and avahi sockets are out
		// of reach.
		if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
			return std::string("private /run: ") + strerror(errno);
		mkdir("/run/dbus", 0755);
		mkdir("/run/avahi-daemon", 0755);
		// A new network namespace starts with lo down, and the avahi configuration allows only lo.
		if (!loopback_up())
			return "loopback could not be brought up";
		// The policy lets any user own any name and send anywhere, so avahi-daemon can claim its
		// bus name without a separate policy file.
		write_file("/run/bus.conf",
			"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
			"<busconfig><type>system</type><listen>unix:path=/run/dbus/system_bus_socket</listen><auth>EXTERNAL</auth>"
			"<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
		// IPv4 on lo only, with wide-area, hinfo and workstation records off, so only services
		// published by the test are announced.
		write_file("/run/avahi.conf",
			"[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
		m_bus = spawn({ "/usr/bin/dbus-daemon", "--config-file=/run/bus.conf", "--nofork", "--nopidfile" });
		// The socket file appearing is the readiness signal; wait polls for it for up to 60 s.
		if (!wait([] { return access("/run/dbus/system_bus_socket", F_OK) == 0; }))
			return "the private system bus did not start";
		m_avahi = spawn({ "/usr/sbin/avahi-daemon", "-f", "/run/avahi.conf", "--no-drop-root", "--no-chroot", "--no-rlimits" });
		if (!wait([] { return access("/run/avahi-daemon/socket", F_OK) == 0; }))
			return "avahi-daemon did not start";
		return std::string();
	}

	// Publishes name with type on port; the publisher's pid, or -1. The
	// publisher gives up while the daemon is not on the bus yet: started
	// again until it says the service is established.
	pid_t publish(const std::string &name, const std::string &type, int port) {
		// Up to 50 attempts, 200 ms apart after the first; each attempt's wait can itself last up
		// to 60 s.
		for (int attempt = 0; attempt < 50; attempt++) {
			if (attempt > 0)
				usleep(200000);
			// The output file is truncated on every spawn, so an "Established" from an earlier
			// attempt is not counted.
			pid_t pid = spawn({ "/usr/bin/avahi-publish-service", name, type, std::to_string(port) }, "/run/publish.out");
			bool ended = false;
			wait([&] {
				int status;
				// ended stays true once set, because a child already reaped by waitpid is not
				// reported again.
				ended = ended || waitpid(pid, &status, WNOHANG) == pid;
				return ended || file_has("/run/publish.out", "Established");
			});
			// A publisher that is still running is returned, even if the wait ran out before
			// "Established" appeared.
			if (!ended)
				return pid;
		}
		return -1;
	}

	// pid <= 0 is ignored, which covers the -1 from publish and members never started. After
	// SIGTERM the child gets up to 100 polls 20 ms apart, about 2 s, before SIGKILL and a blocking
	// reap.
	static void end(pid_t pid) {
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

	~AvahiSandbox() {
		end(m_avahi);
		end(m_bus);
	}

private:
	// The child's stdout and stderr go to out, or to /dev/null when out cannot be opened; exit
	// code 127 marks a failed exec.
	static pid_t spawn(const std::vector<std::string> &args, const char *out = "/dev/null") {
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
	// done is called once more after the deadline, so a success in the last sleep still counts.
	static bool wait(const std::function<bool()> &done) {
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (!done() && std::chrono::steady_clock::now() < until)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		return done();
	}
	// A missing file counts as not containing the text.
	static bool file_has(const char *path, const char *text) {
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
	static void write_file(const char *path, const char *text) {
		FILE *f = fopen(path, "w");
		if (f) {
			fputs(text, f);
			fclose(f);
		}
	}
	// The current flags are read first so that only IFF_UP is added; each step runs only if the
	// one before succeeded.
	static bool loopback_up() {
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
	pid_t m_bus = -1, m_avahi = -1;
};

} // namespace zel_test

#endif
