// Settings record: defaults, short and missing files, byte-exact safe writes,
// start-up loading and the command line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer_args.h"
#include "viewer_config.h"

namespace {

// Makes a fresh folder under /tmp for one test; mkdtemp fills in the XXXXXX.
std::string make_temp_dir() {
	char name[] = "/tmp/zel_viewer_config_XXXXXX";
	return mkdtemp(name);
}

// A missing file yields an empty vector, which the equality checks then compare against.
std::vector<unsigned char> read_bytes(const std::string &path) {
	std::vector<unsigned char> bytes;
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return bytes;
	int c;
	while ((c = fgetc(f)) != EOF)
		bytes.push_back((unsigned char)c);
	fclose(f);
	return bytes;
}

void write_bytes(const std::string &path, const void *data, size_t size) {
	FILE *f = fopen(path.c_str(), "wb");
	ASSERT_TRUE(f);
	fwrite(data, 1, size, f);
	fclose(f);
}

// Every entry is counted, folders included, so any temporary left beside the record raises the
// count.
int count_entries(const std::string &dir) {
	int n = 0;
	for (auto &entry : std::filesystem::directory_iterator(dir)) {
		(void)entry;
		n++;
	}
	return n;
}

// Each test gets its own folder with zel_viewer.conf inside it, and TearDown removes the folder
// with everything in it.
class ViewerConfig : public ::testing::Test {
protected:
	void SetUp() override { dir = make_temp_dir(); path = dir + "/zel_viewer.conf"; }
	void TearDown() override { std::filesystem::remove_all(dir); }
	std::string dir, path;
};

}  // namespace

TEST_F(ViewerConfig, DefaultsWhenMissingAndShortFilesOverwriteOnlyTheirLength) {
	viewer_config_t config;
	viewer_config_defaults(&config);
	// With no file present, read_viewer_config_file returns false and leaves the defaults set just
	// before it untouched.
	EXPECT_FALSE(read_viewer_config_file(path.c_str(), &config));
	EXPECT_EQ(config.log_level, 2);
	EXPECT_EQ(config.stretch_level, 3);
	EXPECT_EQ(config.color_balance, 0);
	EXPECT_EQ(config.restore_window_size, 1);
	EXPECT_EQ(config.bayer_pattern, 0u);
	EXPECT_EQ(config.last_file[0], 0);

	// Eight bytes: log level 3, reopen 1, antialiasing 1; stretch and the rest keep defaults.
	const unsigned char short_file[8] = { 3, 0, 0, 0, 0, 1, 1, 0 };
	write_bytes(path, short_file, sizeof(short_file));
	ASSERT_TRUE(read_viewer_config_file(path.c_str(), &config));
	EXPECT_EQ(config.log_level, 3);
	EXPECT_EQ(config.reopen_last_file, 1);
	EXPECT_EQ(config.antialiasing, 1);
	EXPECT_EQ(config.stretch_level, 3);
	EXPECT_EQ(config.restore_window_size, 1);

	// A longer foreign file is read up to the record's size; the path stays terminated.
	std::vector<unsigned char> junk(9000, 'x');
	write_bytes(path, junk.data(), junk.size());
	ASSERT_TRUE(read_viewer_config_file(path.c_str(), &config));
	EXPECT_EQ(strlen(config.last_file), sizeof(config.last_file) - 1);
}

TEST_F(ViewerConfig, WritesTheRecordByteForByteThroughARename) {
	viewer_config_t config;
	unsigned char *bytes = (unsigned char *)&config;
	// Each byte gets i * 31 + 7, so a byte written out of place or dropped breaks the memcmp.
	for (size_t i = 0; i < sizeof(config); i++)
		bytes[i] = (unsigned char)(i * 31 + 7);
	ASSERT_TRUE(write_viewer_config_file(path.c_str(), &config));
	std::vector<unsigned char> file = read_bytes(path);
	ASSERT_EQ(file.size(), 4232u);
	EXPECT_EQ(memcmp(file.data(), &config, sizeof(config)), 0);
	// The record is written to a temporary and renamed, so afterwards the folder must hold only
	// the record.
	EXPECT_EQ(count_entries(dir), 1) << "a temporary file was left behind";

	// Field values land at their offsets, little-endian.
	viewer_config_defaults(&config);
	// Written little-endian, 0x01020304 puts 0x04 at byte 8 and 0x01 at byte 11. The other fields
	// land at these offsets: last_file at 16 (15 bytes with its terminator), window_width at 4112,
	// show_stars at 4120 and the "GRBG" code at 4124. Bytes 4129 and 4130 keep their defaults, 0
	// and 1.
	config.stretch_level = 0x01020304;
	config.bayer_pattern = pix_fmt_code("GRBG");
	strcpy(config.last_file, "/data/m42.fits");
	config.window_width = 1500;
	config.show_stars = 1;
	ASSERT_TRUE(write_viewer_config_file(path.c_str(), &config));
	file = read_bytes(path);
	ASSERT_EQ(file.size(), 4232u);
	EXPECT_EQ(file[8], 4); EXPECT_EQ(file[11], 1);
	EXPECT_EQ(memcmp(&file[4124], "GRBG", 4), 0);
	EXPECT_EQ(memcmp(&file[16], "/data/m42.fits", 15), 0);
	EXPECT_EQ(file[4112] | file[4113] << 8, 1500);
	EXPECT_EQ(file[4120], 1);
	EXPECT_EQ(file[4130], 1);
	EXPECT_EQ(file[4129], 0);
}

TEST_F(ViewerConfig, AFailedWriteKeepsTheOldRecordAndLeavesNoTemporary) {
	viewer_config_t config;
	viewer_config_defaults(&config);
	config.window_width = 777;
	ASSERT_TRUE(write_viewer_config_file(path.c_str(), &config));
	std::vector<unsigned char> before = read_bytes(path);

	// The target is a folder: the rename cannot replace it.
	std::string blocked = dir + "/blocked.conf";
	// The target is a folder that the rename cannot replace, so the write fails. The count of 2 is
	// the record plus this folder, with no temporary left.
	ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
	EXPECT_FALSE(write_viewer_config_file(blocked.c_str(), &config));
	EXPECT_EQ(count_entries(dir), 2);

	// A folder that does not exist.
	EXPECT_FALSE(write_viewer_config_file((dir + "/missing/zel_viewer.conf").c_str(), &config));
	// The earlier failures must not have touched the existing record.
	EXPECT_EQ(read_bytes(path), before);

	// A full disk: the file-size limit stops the write part way.
	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	// SIGXFSZ is ignored so that hitting the limit makes the write return an error instead of
	// killing the test. The 1000-byte limit is below the 4232-byte record.
	signal(SIGXFSZ, SIG_IGN);
	struct rlimit small = saved;
	small.rlim_cur = 1000;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	config.window_width = 1;
	bool written = write_viewer_config_file(path.c_str(), &config);
	// The limit is restored right after the call and before any check, so a failing expectation
	// cannot leave it in force.
	setrlimit(RLIMIT_FSIZE, &saved);
	EXPECT_FALSE(written);
	EXPECT_EQ(read_bytes(path), before);
	EXPECT_EQ(count_entries(dir), 2);
	EXPECT_FALSE(write_viewer_config_file("", &config));
}

TEST_F(ViewerConfig, StartUpLoadsFromTheGenericConfigFolder) {
	std::string home = dir + "/config/nested";
	// The nested folder does not exist beforehand, yet write_viewer_config must succeed inside it.
	setenv("XDG_CONFIG_HOME", home.c_str(), 1);
	struct { bool reopen; const char *expected_last; } cases[] = { { false, "" }, { true, "/data/last.fits" } };
	for (auto &c : cases) {
		load_viewer_config("zel_viewer.conf");
		EXPECT_STREQ(config_folder, home.c_str());
		EXPECT_EQ(std::string(viewer_config_path), home + "/zel_viewer.conf");
		viewer_config.reopen_last_file = c.reopen;
		viewer_config.log_level = 3;
		strcpy(viewer_config.last_file, "/data/last.fits");
		ASSERT_TRUE(write_viewer_config());
		load_viewer_config("zel_viewer.conf");
		// last_file survives a reload only when reopen_last_file was stored. log_level reads back
		// as 1 although 3 was written.
		EXPECT_STREQ(viewer_config.last_file, c.expected_last) << c.reopen;
		EXPECT_EQ(viewer_config.log_level, 1);
	}
	// Unset so that later tests do not inherit the folder.
	unsetenv("XDG_CONFIG_HOME");
}

TEST(ViewerArgs, CommandLines) {
	std::string long_path = "/" + std::string(299, 'a');
	std::string too_long = "/" + std::string(4095, 'b');
	struct {
		std::vector<const char *> args;
		bool allow_inspection;
		const char *file;
		int log_level, seconds;
		bool inspection;
	} cases[] = {
		{ { "-v", "m42.fits" }, true, "m42.fits", 2, 0, false },
		{ { "-vv", "-v" }, true, "", 2, 0, false },
		{ { "-v", "-vv" }, true, "", 3, 0, false },
		{ { "-f" }, true, "", 1, 0, false },
		{ { "-s" }, true, "", 1, 0, false },
		{ { "-s", "0", "a.fits" }, true, "a.fits", 1, 0, false },
		{ { "-s", "12abc", "-f", "-x.fits" }, true, "-x.fits", 1, 12, false },
		{ { "-s", "5", "-s", " -3" }, true, "", 1, -3, false },
		{ { "-s", "99999999999" }, true, "", 1, 2147483647, false },
		{ { "a.fits", "b.fits", "-q" }, true, "b.fits", 1, 0, false },
		{ { "-I", "c.xisf" }, true, "c.xisf", 1, 0, true },
		{ { "-I" }, false, "", 1, 0, false },
		{ { long_path.c_str() }, true, long_path.c_str(), 1, 0, false },
		{ { "keep.fits", too_long.c_str() }, true, "keep.fits", 1, 0, false },
	};
	for (auto &c : cases) {
		viewer_config_t config;
		viewer_config_defaults(&config);
		config.log_level = 1;
		viewer_options options;
		std::vector<const char *> argv = { "zel_viewer" };
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		parse_viewer_args((int)argv.size(), argv.data(), c.allow_inspection, &config, &options);
		// Only the first 20 characters of the first argument label a failure, so long paths do not
		// flood the output.
		std::string name = c.args.empty() ? "" : std::string(c.args[0]).substr(0, 20);
		EXPECT_STREQ(config.last_file, c.file) << name;
		EXPECT_EQ(config.log_level, c.log_level) << name;
		EXPECT_EQ(options.save_seconds, c.seconds) << name;
		EXPECT_EQ(options.inspection, c.inspection) << name;
	}
}
