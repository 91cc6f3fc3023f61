// The manual-entry parser, services file lines, the local-host rule and the
// night log-file names.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "service_text.h"

TEST(ManualEntry, Table) {
	struct {
		const char *text;
		bool ok;
		const char *name, *host;
		int port;
	} cases[] = {
		{"scope", true, "scope", "scope", 7624},
		{"scope:7625", true, "scope", "scope", 7625},
		{"  obs@scope.local:7000 ", true, "obs", "scope.local", 7000},
		{"scope.example.org", true, "scope", "scope.example.org", 7624},
		{"192.168.1.20", true, "192.168.1.20", "192.168.1.20", 7624},
		{"192.168.1", true, "192", "192.168.1", 7624},
		{":7625", true, "7625", "7625", 7624},
		{"scope:abc", true, "scope", "scope", 0},
		{".hidden", true, ".hidden", ".hidden", 7624},
		{"a:b:c", false, "", "", 0},
		{"a@b@c", false, "", "", 0},
		{"   ", false, "", "", 0},
	};
	for (auto &c : cases) {
		QString name, host;
		// Starting at -1 means a parser that never sets the port cannot pass a row that expects 0,
		// such as "scope:abc".
		int port = -1;
		bool ok = parse_manual_service(c.text, &name, &host, &port);
		ASSERT_EQ(ok, c.ok) << c.text;
		// Refused rows carry empty expected fields, so only the refusal itself is checked.
		if (!ok)
			continue;
		EXPECT_EQ(name, QString(c.name)) << c.text;
		EXPECT_EQ(host, QString(c.host)) << c.text;
		EXPECT_EQ(port, c.port) << c.text;
	}
}

// tmpfile gives an unnamed file that goes away when it is closed. A null result is recorded as a
// test failure and handed back to the caller unchanged.
static FILE *temp_file() {
	FILE *file = tmpfile();
	EXPECT_NE(file, nullptr);
	return file;
}

TEST(ServicesFile, RoundTripAndMalformedLineEndsReading) {
	FILE *file = temp_file();
	service_line a = {"my scope", "scope.local", 7624, 'M', 1};
	service_line b = {"obs", "10.0.0.2", 7000, 'A', 0};
	ASSERT_TRUE(write_service_line(file, &a));
	ASSERT_TRUE(write_service_line(file, &b));
	// The "broken" line lacks the auto-connect field, so reading stops there. The third read
	// fails, and the well-formed "late" line after it is never returned.
	fputs("broken@host:7624, M\nlate@host:1, M, 1\n", file);
	rewind(file);
	service_line line;
	ASSERT_TRUE(read_service_line(file, &line));
	EXPECT_STREQ(line.name, "my scope");
	EXPECT_STREQ(line.host, "scope.local");
	EXPECT_EQ(line.port, 7624);
	EXPECT_EQ(line.kind, 'M');
	EXPECT_EQ(line.auto_connect, 1);
	ASSERT_TRUE(read_service_line(file, &line));
	EXPECT_STREQ(line.name, "obs");
	EXPECT_EQ(line.kind, 'A');
	EXPECT_EQ(line.auto_connect, 0);
	EXPECT_FALSE(read_service_line(file, &line));
	fclose(file);
}

TEST(ServicesFile, HostileNamesRefused) {
	std::string long_name(300, 'x');
	// Each bad value holds a character the line format uses as a separator (newline, "@", ":" or
	// ","), is empty, or is 300 characters long.
	const char *bad[] = {"evil\nM@host:1, M, 1", "a@b", "a:b", "a,b", "", long_name.c_str()};
	for (const char *text : bad) {
		EXPECT_FALSE(service_field_ok(QByteArray(text))) << text;
		// Text too long for the fixed field is tested only through service_field_ok, since strncpy
		// would cut it short before the write.
		if (strlen(text) >= SERVICE_FIELD_SIZE)
			continue;
		FILE *file = temp_file();
		service_line line = {};
		strncpy(line.name, "ok", sizeof(line.name) - 1);
		strncpy(line.host, text, sizeof(line.host) - 1);
		EXPECT_FALSE(write_service_line(file, &line));
		// A position of 0 shows that a refused line writes nothing, not even a partial prefix.
		EXPECT_EQ(ftell(file), 0);
		fclose(file);
	}
	EXPECT_TRUE(service_field_ok("My Scope (1)"));
	// An over-long field on disk stops the reading, never overflows.
	FILE *file = temp_file();
	fprintf(file, "%s@host:7624, M, 1\n", std::string(1000, 'n').c_str());
	rewind(file);
	service_line line;
	EXPECT_FALSE(read_service_line(file, &line));
	fclose(file);
}

// The machine is built by hand, so no real host is involved. Names match regardless of case and
// surrounding spaces, "fe80:0::1" matches the listed "fe80::1", and a true third argument makes
// even "remote" local.
TEST(LocalHost, Rule) {
	local_machine machine;
	machine.host_name = "Observatory-Pi";
	machine.addresses = {"127.0.0.1", "::1", "192.168.7.5", "fe80::1"};
	EXPECT_TRUE(service_host_is_local(machine, "observatory-pi", false, false));
	EXPECT_TRUE(service_host_is_local(machine, "OBSERVATORY-PI", false, false));
	EXPECT_TRUE(service_host_is_local(machine, "192.168.7.5", false, false));
	EXPECT_TRUE(service_host_is_local(machine, "::1", false, false));
	EXPECT_TRUE(service_host_is_local(machine, " localhost ", false, false));
	EXPECT_TRUE(service_host_is_local(machine, "fe80:0::1", false, false));
	EXPECT_TRUE(service_host_is_local(machine, "remote", true, false));
	EXPECT_FALSE(service_host_is_local(machine, "192.168.7.6", false, false));
	EXPECT_FALSE(service_host_is_local(machine, "remote-scope", false, false));
	EXPECT_FALSE(service_host_is_local(machine, "", false, false));
	EXPECT_FALSE(service_host_is_local(machine, nullptr, false, false));
}

TEST(LocalHost, ThisMachine) {
	local_machine machine = current_local_machine();
	ASSERT_FALSE(machine.host_name.isEmpty());
	EXPECT_TRUE(machine.addresses.contains("127.0.0.1"));
	EXPECT_TRUE(service_host_is_local(machine, machine.host_name.toUpper().constData(), false, false));
	// A name that resolves to loopback only is this machine.
	EXPECT_TRUE(service_host_is_local(machine, "localhost.", false, true) || service_host_is_local(machine, "localhost", false, true));
	EXPECT_FALSE(service_host_is_local(machine, "203.0.113.9", false, true));
	// Interface index 0 names no interface, so it is not loopback.
	EXPECT_FALSE(interface_is_loopback(0));
}

TEST(LogNames, NightDate) {
	// Forcing UTC makes the night date independent of the machine's time zone.
	setenv("TZ", "UTC", 1);
	tzset();
	char path[SERVICE_PATH_SIZE];
	// 2026-12-14 01:30 UTC belongs to the night of the 13th; 13:00 to the 14th.
	ASSERT_TRUE(night_log_path(path, "/data/", "indigo", 1797211800));
	EXPECT_STREQ(path, "/data/zel_indigo_2026-12-13.log");
	// Adding 41400 s (11.5 h) moves 01:30 to 13:00 on the same day, which falls in the next
	// night's log.
	ASSERT_TRUE(night_log_path(path, "/data/", "guiding", 1797211800 + 41400));
	EXPECT_STREQ(path, "/data/zel_guiding_2026-12-14.log");
	std::string long_dir(5000, 'd');
	// The 5000-character directory is refused, and path is left as an empty string rather than
	// half written.
	EXPECT_FALSE(night_log_path(path, long_dir.c_str(), "indigo", 0));
	EXPECT_STREQ(path, "");
}
