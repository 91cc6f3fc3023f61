// INDIGO client layer: tokens, token files and item look-ups.
#include "indigo_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expects hex digits of either case with an optional 0x prefix, and 0 for an empty, non-hex,
// spaced or signed text, for 17 digits (more than 64 bits hold) and for null.
TEST(IndigoTokens, TextToToken) {
	struct { const char *text; indigo_token token; } cases[] = {
		{ "1", 1 }, { "ABCDEF0123456789", 0xABCDEF0123456789ULL }, { "deadbeef", 0xdeadbeef }, { "0x10", 0x10 },
		{ "", 0 }, { "xyz", 0 }, { "12 34", 0 }, { "-1", 0 }, { "11112222333344445", 0 }, { nullptr, 0 },
	};
	// The null text is swapped for a label, because streaming a null char pointer is undefined.
	for (auto &c : cases)
		EXPECT_EQ(indigo_string_to_token(c.text), c.token) << (c.text ? c.text : "null");
}

TEST(IndigoTokens, FilesRoundTripWithPrivateMode) {
	// mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array and not a
	// string literal.
	char dir[] = "/tmp/zel_tokensXXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	std::string path = std::string(dir) + "/acl.idac";
	// The device token table is global and shared by every test, so it is emptied before and after
	// use.
	indigo_clear_device_tokens();
	ASSERT_TRUE(indigo_add_device_token("CCD Imager Simulator", 0x1234));
	ASSERT_TRUE(indigo_add_device_token("Mount", 0xfeed));
	// An existing file with wider permissions is narrowed.
	FILE *f = fopen(path.c_str(), "w");
	fputs("old\n", f);
	fclose(f);
	// The file already exists with 0644, so the save must narrow its mode rather than only create
	// a private file.
	chmod(path.c_str(), 0644);
	ASSERT_TRUE(indigo_save_device_tokens_to_file(path.c_str()));
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	// Masking with 0777 drops the file-type bits that st_mode also carries.
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	indigo_clear_device_tokens();
	EXPECT_EQ(indigo_get_device_token("Mount"), 0u);
	ASSERT_TRUE(indigo_load_device_tokens_from_file(path.c_str()));
	EXPECT_EQ(indigo_get_device_token("CCD Imager Simulator"), 0x1234u);
	EXPECT_EQ(indigo_get_device_token("Mount"), 0xfeedu);

	// A malformed file changes nothing; a missing one neither.
	f = fopen(path.c_str(), "w");
	fputs("# comment\n1 A\nnot-a-token B\n", f);
	fclose(f);
	// The file has a valid "1 A" line before the bad one; A staying unknown shows a failed load
	// keeps none of its lines.
	EXPECT_FALSE(indigo_load_device_tokens_from_file(path.c_str()));
	EXPECT_EQ(indigo_get_device_token("A"), 0u);
	// A missing file also returns false, and the tokens loaded earlier stay (Mount is still
	// 0xfeed).
	EXPECT_FALSE(indigo_load_device_tokens_from_file((std::string(dir) + "/none").c_str()));
	EXPECT_EQ(indigo_get_device_token("Mount"), 0xfeedu);

	// The master token answers for devices without a token of their own; a device's own token
	// takes precedence.
	indigo_set_master_token(0x77);
	EXPECT_EQ(indigo_get_device_or_master_token("Other"), 0x77u);
	EXPECT_EQ(indigo_get_device_or_master_token("Mount"), 0xfeedu);
	// Resetting the master token and the table keeps later tests from inheriting them.
	indigo_set_master_token(0);
	indigo_clear_device_tokens();
	unlink(path.c_str());
	rmdir(dir);
}

TEST(IndigoItems, LookUps) {
	// indigo_property_size(2) allows for the struct plus two entries of its trailing items array;
	// calloc zeroes everything, so items[0] is off and every name ends in a terminator.
	indigo_property *p = (indigo_property *)calloc(1, indigo_property_size(2));
	p->type = INDIGO_SWITCH_VECTOR;
	p->count = 2;
	strcpy(p->items[0].name, "EXPOSURE");
	strcpy(p->items[1].name, "PREVIEW");
	p->items[1].sw.value = true;
	EXPECT_FALSE(indigo_get_switch(p, "EXPOSURE"));
	EXPECT_TRUE(indigo_get_switch(p, "PREVIEW"));
	// A name that only starts with an item's name does not match it.
	EXPECT_FALSE(indigo_get_switch(p, "PREVIEW_X"));
	EXPECT_EQ(indigo_get_item(p, "EXPOSURE"), &p->items[0]);
	EXPECT_EQ(indigo_get_item(p, nullptr), nullptr);
	EXPECT_EQ(indigo_get_item(nullptr, "EXPOSURE"), nullptr);
	// The same zeroed items are read as text items once the type changes.
	p->type = INDIGO_TEXT_VECTOR;
	strcpy(p->items[0].text.value, "short");
	EXPECT_STREQ(indigo_get_text(p, "EXPOSURE"), "short");
	EXPECT_EQ(indigo_get_text_item_value(nullptr), nullptr);
	// With no items the size is the struct alone, so the items array adds nothing beyond it.
	EXPECT_EQ(indigo_property_size(0), sizeof(indigo_property));
	free(p);
}

TEST(IndigoItems, UrlSplitting) {
	struct { const char *url; bool ok; const char *host; int port; const char *path; } cases[] = {
		{ "http://h:7624/blob/1.fits", true, "h", 7624, "/blob/1.fits" },
		{ "http://[::1]:8/x", true, "::1", 8, "/x" },
		{ "http://h/x", true, "h", 80, "/x" },
		{ "http://h:", false, "", 0, "" },
		{ "http://h:99999/x", false, "", 0, "" },
		{ "http://u@h/x", false, "", 0, "" },
		{ "https://h/x", false, "", 0, "" },
		{ "http:///x", false, "", 0, "" },
	};
	for (auto &c : cases) {
		std::string host, path;
		int port = 0;
		// On success the host has IPv6 brackets removed and the port defaults to 80; an empty or
		// out-of-range port, user info, https and an empty host are refused.
		bool ok = indigo_client_split_url(c.url, &host, &port, &path);
		EXPECT_EQ(ok, c.ok) << c.url;
		// Parts are compared only when both sides report success, so a wrong verdict is reported
		// once instead of four times.
		if (ok && c.ok) {
			EXPECT_EQ(host, c.host) << c.url;
			EXPECT_EQ(port, c.port) << c.url;
			EXPECT_EQ(path, c.path) << c.url;
		}
	}
}

} // namespace
