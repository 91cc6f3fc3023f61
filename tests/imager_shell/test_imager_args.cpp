// Command line: the walk over "-T"/"-a" and their long forms, the master
// token from a file or the environment, and tokens kept out of the log.
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "imager_args.h"
#include "indigo_client.h"
#include "zel_test_support.h"

static std::string walk(std::vector<const char *> argv) {
	std::string out;
	for (const imager_arg &a : walk_imager_args((int)argv.size(), argv.data()))
		out += std::string(a.kind == IMAGER_ARG_MASTER_TOKEN ? "T=" : "a=") + a.value + ";";
	return out;
}

// An option with no word after it yields nothing, and the next word is always taken as the value
// even when it looks like an option ("--acl-file -T" gives "a=-T;"). Repeated options each appear
// in order. Unknown words such as "-style fusion" are passed over.
TEST(ImagerArgs, WalksOptionsInOrder) {
	struct { std::vector<const char *> argv; const char *expected; } cases[] = {
		{ { "zel_imager" }, "" },
		{ { "zel_imager", "-T" }, "" },
		{ { "zel_imager", "-a", "acl.idac", "-T", "1234" }, "a=acl.idac;T=1234;" },
		{ { "zel_imager", "--acl-file", "-T" }, "a=-T;" },
		{ { "zel_imager", "--master-token", "ab", "--master-token", "cd" }, "T=ab;T=cd;" },
		{ { "zel_imager", "-style", "fusion", "-t", "x", "--acl", "y", "-T" }, "" },
		{ { "zel_imager", "-T", "-a", "file" }, "T=-a;" },
	};
	for (auto &c : cases) {
		std::string line;
		for (const char *a : c.argv)
			line += std::string(a) + " ";
		// The argv joined by spaces is printed on failure, so the failing case can be told apart.
		EXPECT_EQ(walk(c.argv), c.expected) << line;
	}
}

// A plain value is copied as is. "@path" gives the file's first line without its newline. A
// missing file returns false and leaves the buffer empty.
TEST(ImagerArgs, TokenTextFromValueOrFile) {
	zel_test::ScratchDir dir;
	zel_test::write_text(dir.file("token"), "00ff00ff00ff\nsecond line\n");
	char text[64];
	EXPECT_TRUE(master_token_text("1a2b", text, sizeof(text)));
	EXPECT_STREQ(text, "1a2b");
	EXPECT_TRUE(master_token_text(("@" + dir.file("token")).c_str(), text, sizeof(text)));
	EXPECT_STREQ(text, "00ff00ff00ff");
	EXPECT_FALSE(master_token_text(("@" + dir.file("absent")).c_str(), text, sizeof(text)));
	EXPECT_STREQ(text, "");
	char small[4];
	// "123456" needs 7 bytes with its terminator, but small holds 4, so the call fails and empties
	// the buffer rather than truncating.
	EXPECT_FALSE(master_token_text("123456", small, sizeof(small)));
	EXPECT_STREQ(small, "");
}

// Three calls share one captured log: environment only, then the command line, then a malformed
// -T. None of the token texts may appear in it, in either letter case.
TEST(ImagerArgs, AppliesEnvironmentThenCommandLineWithoutLoggingTokens) {
	zel_test::ScratchDir dir;
	zel_test::write_text(dir.file("token"), "5eC0de\n");
	zel_test::write_text(dir.file("acl.idac"), "abcdef Imager Agent\n");
	// At trace level, any token that was logged would show up in the captured stderr.
	indigo_set_log_level(INDIGO_LOG_TRACE);
	std::string file_arg = "@" + dir.file("token");
	std::string acl = dir.file("acl.idac");

	setenv(IMAGER_TOKEN_ENV, "feedbeef", 1);
	const char *env_only[] = { "zel_imager" };
	std::string log = zel_test::capture_stderr([&] { apply_imager_args(1, env_only); });
	EXPECT_EQ(indigo_get_master_token(), 0xfeedbeefull);

	const char *argv[] = { "zel_imager", "-a", acl.c_str(), "-T", file_arg.c_str() };
	log += zel_test::capture_stderr([&] { apply_imager_args(5, argv); });
	// The command-line token wins even though the environment variable is still set. The file's
	// mixed-case "5eC0de" parses as hex 0x5ec0de.
	EXPECT_EQ(indigo_get_master_token(), 0x5ec0deull);
	// The ACL line "abcdef Imager Agent" maps the device name to token 0xabcdef.
	EXPECT_EQ(indigo_get_device_token("Imager Agent"), 0xabcdefull);

	const char *bad[] = { "zel_imager", "-T", "not-a-token" };
	log += zel_test::capture_stderr([&] { apply_imager_args(3, bad); });
	// A malformed value clears the master token to 0 instead of keeping the earlier 0x5ec0de.
	EXPECT_EQ(indigo_get_master_token(), 0ull);
	EXPECT_NE(log.find("malformed"), std::string::npos) << log;
	for (const char *secret : { "feedbeef", "5eC0de", "5ec0de", "not-a-token" })
		EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;

	// The process-wide token, environment and log level are restored so later tests start from
	// defaults.
	unsetenv(IMAGER_TOKEN_ENV);
	indigo_set_master_token(0);
	indigo_clear_device_tokens();
	indigo_set_log_level(INDIGO_LOG_INFO);
}
