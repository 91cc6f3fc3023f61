// Settings record: defaults, files that are missing, short, cut, damaged or
// long (fixtures written by make_config_fixtures.py from the published
// layout), and the byte-identical whole-record write.
#include <string.h>

#include <gtest/gtest.h>

#include "imager_config.h"
#include "zel_test_support.h"

static std::string fixtures() {
	// As a function-local static, the generator script runs at most once per test process, and
	// every test shares its directory.
	static std::string dir = zel_test::generated_fixtures("tests/imager_shell/make_config_fixtures.py", "imager_shell", "done");
	return dir;
}

// The record starts from defaults, so anything the reader leaves alone shows up as a default.
// opened receives the reader's return value.
static imager_config_t read_fixture(const char *name, bool *opened = nullptr) {
	imager_config_t config;
	imager_config_defaults(&config);
	bool ok = read_imager_config_file((fixtures() + "/" + name).c_str(), &config);
	if (opened)
		*opened = ok;
	return config;
}

// Compares every byte from offset from to the record's end with a fresh default record. The ASSERT
// ends this helper at the first differing byte and names its offset.
static void expect_defaults_from(const imager_config_t &c, size_t from) {
	imager_config_t d;
	imager_config_defaults(&d);
	for (size_t i = from; i < sizeof(c); i++)
		ASSERT_EQ(((const uint8_t *)&c)[i], ((const uint8_t *)&d)[i]) << "byte " << i;
}

TEST(ImagerConfig, DefaultsWithoutAFile) {
	bool opened = true;
	imager_config_t c = read_fixture("absent.conf", &opened);
	EXPECT_FALSE(opened);
	EXPECT_EQ(c.blobs_enabled, 1);
	EXPECT_EQ(c.service_discovery, 1);
	EXPECT_EQ(c.use_host_suffix, 1);
	EXPECT_EQ(c.indigo_log_level, 2);
	EXPECT_EQ(c.imager_stretch, 3);
	EXPECT_EQ(c.guider_stretch, 2);
	EXPECT_EQ(c.focus_display, 1);
	EXPECT_EQ(c.restore_window_size, 1);
	EXPECT_EQ(c.sound_notification_level, 3);
	EXPECT_EQ(c.preview_mode, 0);
	EXPECT_EQ(c.window_width, 0);
	EXPECT_STREQ(c.filename_template, "%o_%-D_%F_%C");
	// Everything else is zero, reserved bytes included.
	imager_config_t zero;
	// The memset zeroes padding and reserved bytes too, so the memcmp below checks the whole
	// record, not just the named fields.
	memset(&zero, 0, sizeof(zero));
	zero.blobs_enabled = zero.service_discovery = zero.use_host_suffix = zero.restore_window_size = 1;
	zero.indigo_log_level = 2;
	zero.imager_stretch = 3;
	zero.guider_stretch = 2;
	zero.focus_display = 1;
	zero.sound_notification_level = 3;
	strcpy(zero.filename_template, "%o_%-D_%F_%C");
	EXPECT_EQ(memcmp(&c, &zero, sizeof(c)), 0);
}

TEST(ImagerConfig, FullFileIsReadAtItsOffsets) {
	imager_config_t c = read_fixture("full.conf");
	EXPECT_EQ(c.service_discovery, 0);
	EXPECT_EQ(c.indigo_log_level, 3);
	EXPECT_EQ(c.imager_stretch, 4);
	EXPECT_EQ(c.guider_graph, 2);
	EXPECT_STREQ(c.image_source1, "Imager Agent @ obs");
	EXPECT_STREQ(c.image_source2, "Guider Agent");
	EXPECT_STREQ(c.data_dir, "/data/night");
	EXPECT_EQ(c.window_width, 1333);
	EXPECT_EQ(c.window_height, 777);
	EXPECT_STREQ(c.image_source3, "Imager Agent");
	EXPECT_EQ(c.sound_notification_level, 2);
	EXPECT_EQ(c.imager_bayer_pattern, 0x47425247u);
	EXPECT_EQ(c.preview_mode, 5);
	EXPECT_STREQ(c.filename_template, "%o_%F");
	EXPECT_EQ(c.guide_rmse_mode, 1);
	EXPECT_EQ(c.solver_agent, 1);
}

// short.conf ends at byte 100, inside image_source1 (0x32..0xB1). The bytes read stay and are
// terminated, and every byte from 0xB2 on keeps its default.
TEST(ImagerConfig, ShortFileKeepsDefaultsBehindItsEnd) {
	imager_config_t c = read_fixture("short.conf");
	EXPECT_EQ(c.indigo_log_level, 3);
	EXPECT_EQ(c.service_discovery, 0);
	// image_source1 (0x32..0xB1) is cut at byte 100: its read part stays, ended.
	EXPECT_STREQ(c.image_source1, "Imager Agent @ obs");
	expect_defaults_from(c, 0xB2);
}

// The file cuts indigo_log_level part way, so that number keeps its default of 2 while
// service_discovery before it is read as 0.
TEST(ImagerConfig, NumberCutByTheEndKeepsItsDefault) {
	imager_config_t c = read_fixture("cut_int.conf");
	EXPECT_EQ(c.service_discovery, 0);
	EXPECT_EQ(c.indigo_log_level, 2);
	expect_defaults_from(c, 4);
}

// Damaged numbers fall back to defaults. Strings that fill their whole field in the file with no
// terminator are kept but ended at their last byte.
TEST(ImagerConfig, DamagedFileIsRepaired) {
	imager_config_t c = read_fixture("damaged.conf");
	EXPECT_EQ(c.blobs_enabled, 1);
	EXPECT_EQ(c.indigo_log_level, 2);
	EXPECT_STREQ(c.filename_template, "%o_%-D_%F_%C");
	struct { const char *name; const char *field; size_t size; } strings[] = {
		{ "image_source1", c.image_source1, sizeof(c.image_source1) },
		{ "image_source2", c.image_source2, sizeof(c.image_source2) },
		{ "image_source3", c.image_source3, sizeof(c.image_source3) },
		{ "data_dir", c.data_dir, sizeof(c.data_dir) },
	};
	for (auto &s : strings) {
		// A length of size - 1 whose first byte is still 'x' shows the reader kept the text and
		// put a terminator in the final byte.
		EXPECT_EQ(strnlen(s.field, s.size), s.size - 1) << s.name;
		EXPECT_EQ(s.field[0], 'x') << s.name;
	}
}

TEST(ImagerConfig, LongFileGivesItsFirstRecord) {
	imager_config_t full = read_fixture("full.conf");
	imager_config_t c = read_fixture("long.conf");
	// Only the first sizeof(record) bytes are used, so trailing data leaves the record equal to
	// full.conf's.
	EXPECT_EQ(memcmp(&c, &full, sizeof(c)), 0);
}

TEST(ImagerConfig, WriteIsTheRecordByteForByte) {
	zel_test::ScratchDir dir;
	std::vector<uint8_t> original = zel_test::read_file(fixtures() + "/full.conf");
	// 5184 bytes is the whole record (0x1440), the exact size the writer must produce.
	ASSERT_EQ(original.size(), 5184u);
	imager_config_t c = read_fixture("full.conf");
	// A reserved byte set in memory travels too.
	c.reserved_13e5[10] = 0x5A;
	// The same reserved byte is set in memory and in the expected bytes, showing that reserved
	// bytes are written as held and not zeroed.
	original[0x13E5 + 10] = 0x5A;
	std::string path = dir.file("zel_imager.conf");
	zel_test::write_text(path, "old contents");
	// The existing "old contents" is replaced entirely, with no leftover tail.
	ASSERT_TRUE(write_imager_config_file(path.c_str(), &c));
	EXPECT_EQ(zel_test::read_file(path), original);
	// The writer returns false rather than creating a missing directory.
	EXPECT_FALSE(write_imager_config_file((dir.path + "/missing/zel_imager.conf").c_str(), &c));
}

TEST(ImagerConfig, ProcessRecordLivesInTheConfigurationFolder) {
	zel_test::ScratchDir dir;
	// load_conf and write_conf work on the global config_folder and its zel_imager.conf file.
	snprintf(config_folder, sizeof(config_folder), "%s", dir.path.c_str());
	std::vector<uint8_t> damaged = zel_test::read_file(fixtures() + "/damaged.conf");
	zel_test::write_file(dir.file("zel_imager.conf"), damaged.data(), damaged.size());
	load_conf();
	// The damaged file is repaired on load, just as read_imager_config_file does.
	EXPECT_EQ(conf.blobs_enabled, 1);
	conf.window_width = 640;
	write_conf();
	std::vector<uint8_t> written = zel_test::read_file(dir.file("zel_imager.conf"));
	ASSERT_EQ(written.size(), sizeof(conf));
	EXPECT_EQ(memcmp(written.data(), &conf, sizeof(conf)), 0);
	// The global folder is cleared so later tests do not write into the scratch directory, which
	// is deleted after this test.
	config_folder[0] = 0;
}
