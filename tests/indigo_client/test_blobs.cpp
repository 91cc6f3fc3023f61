// INDIGO client layer: BLOBs by URL (fetch, limits, concurrent fetches), inline
// BLOBs and BLOB uploads, against the scripted fake server.
#include "indigo_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds size bytes from the index and the seed, so each payload can be reproduced and different
// seeds give different contents for byte comparison. For example, i = 0 and seed = 1 give 7 >> 3 =
// 0.
std::string payload(size_t size, unsigned seed) {
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = (char)((i * 131 + seed * 7) >> 3);
	return data;
}

// Each test starts a fresh layer with one recording client. It also gets a fake server that
// already defines the Imager Agent's CCD_IMAGE BLOB vector, and a connection to that server.
// TearDown stops the layer.
class IndigoBlobTest : public ::testing::Test {
protected:
	void SetUp() override {
		indigo_client_set_timing(200, 2000, 1000);
		indigo_use_host_suffix = false;
		// The limits are reset here because one test lowers them.
		indigo_set_http_blob_limits(1LL << 30, 5, 10);
		ASSERT_EQ(indigo_start(), INDIGO_OK);
		ASSERT_EQ(indigo_attach_client(&rec.client), INDIGO_OK);
		server.command("{\"cmd\": \"define\", \"xml\": \"<defBLOBVector device='Imager Agent' name='CCD_IMAGE' state='Idle' perm='ro'><defBLOB name='IMAGE'/></defBLOBVector>\"}");
		server.sync();  // defined before we connect, so it comes after the protocol switch
		ASSERT_EQ(indigo_connect_server("fake", "127.0.0.1", server.port(), &entry, &status), INDIGO_OK);
		// The define's recorded address is the layer's own property record, which
		// indigo_enable_blob needs.
		define_index = rec.wait_kind("define", "Imager Agent", "CCD_IMAGE");
		ASSERT_GE(define_index, 0);
		blob_property = (indigo_property *)rec.at(define_index).address;
	}
	void TearDown() override {
		indigo_stop();
	}
	// Publishes data under path and returns the item as the update delivered it.
	indigo_item published(const std::string &path, const std::string &data, const char *mode = "ok", int delay = 0) {
		indigo_item item = publish_blob_item(server, rec, "Imager Agent", path, data, mode, delay);
		// An empty item name means no update for the path arrived.
		EXPECT_TRUE(item.name[0]) << path << " was not published";
		return item;
	}
	void enable(indigo_enable_blob_mode mode, const char *text) {
		// Events are counted first, so the wait only sees what the server got after this call; for
		// example, "URL" must arrive as ">URL</enableBLOB>".
		size_t from = server.event_count();
		EXPECT_EQ(indigo_enable_blob(&rec.client, blob_property, mode), INDIGO_OK);
		EXPECT_FALSE(server.wait_event({ "\"enableBLOB\"", std::string(">") + text + "</enableBLOB>" }, 60000, from).empty());
	}

	fake_server server;
	recording_client rec;
	indigo_server_entry *entry = nullptr;
	bool status = false;
	int define_index = -1;
	indigo_property *blob_property = nullptr;
};

TEST_F(IndigoBlobTest, UrlModeFetchesFromTheSendingServer) {
	enable(INDIGO_ENABLE_BLOB_URL, "URL");
	std::string data = payload(300000, 1);
	indigo_item item = published("/blob/a.fits", data);
	// The URL names the connected server's address and port together with the published path.
	std::string expected_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/blob/a.fits";
	EXPECT_STREQ(item.blob.url, expected_url.c_str());
	EXPECT_STREQ(item.blob.format, ".fits");
	// The fetch fills value and size from that URL. The buffer is then the test's to release with
	// free.
	ASSERT_TRUE(indigo_populate_http_blob_item(&item));
	ASSERT_EQ(item.blob.size, (long)data.size());
	EXPECT_EQ(memcmp(item.blob.value, data.data(), data.size()), 0);
	// The data pointer must be empty on entry.
	EXPECT_FALSE(indigo_populate_http_blob_item(&item));
	free(item.blob.value);
}

// Six payloads, sized 100000 to 105000 with distinct seeds, are fetched at once. Data handed to
// the wrong item would show up as a size or byte mismatch.
TEST_F(IndigoBlobTest, ConcurrentFetchesGetTheirOwnData) {
	enable(INDIGO_ENABLE_BLOB_URL, "URL");
	const int n = 6;
	std::vector<std::string> data;
	std::vector<indigo_item> items;
	for (int i = 0; i < n; i++) {
		data.push_back(payload(100000 + 1000 * i, i));
		items.push_back(published("/blob/c" + std::to_string(i) + ".fits", data.back()));
	}
	std::vector<std::thread> threads;
	std::vector<int> ok(n, 0);
	for (int i = 0; i < n; i++)
		threads.emplace_back([&, i] { ok[i] = indigo_populate_http_blob_item(&items[i]); });
	for (auto &t : threads)
		t.join();
	for (int i = 0; i < n; i++) {
		ASSERT_TRUE(ok[i]) << i;
		ASSERT_EQ(items[i].blob.size, (long)data[i].size()) << i;
		EXPECT_EQ(memcmp(items[i].blob.value, data[i].data(), data[i].size()), 0) << i;
		free(items[i].blob.value);
	}
}

TEST_F(IndigoBlobTest, FailedFetchesAllocateNothing) {
	enable(INDIGO_ENABLE_BLOB_URL, "URL");
	// These lower limits hold for this test only; SetUp restores them for the next.
	indigo_set_http_blob_limits(1 << 20, 2, 1);
	std::string data = payload(200000, 3);
	// Each mode makes the server send the body badly: cut short, stalled with a delay argument of
	// 600, or larger than the lowered cap.
	struct { const char *what, *mode; int delay; } cases[] = {
		{ "truncated body", "truncated", 0 },
		{ "stalled body", "slow", 600 },
		{ "body over the cap", "huge", 0 },
	};
	for (auto &c : cases) {
		indigo_item item = published(std::string("/blob/") + c.mode + ".fits", data, c.mode, c.delay);
		auto start = std::chrono::steady_clock::now();
		EXPECT_FALSE(indigo_populate_http_blob_item(&item)) << c.what;
		// A failed fetch leaves value null, so nothing is left to free.
		EXPECT_EQ(item.blob.value, nullptr) << c.what;
		// A stalled body would last ten minutes: the 1 s stall limit ends it.
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300)) << c.what;
	}
	// A missing path (404), and URLs that point anywhere but a connected server.
	indigo_item item = published("/blob/gone.fits", data);
	std::string missing = "http://127.0.0.1:" + std::to_string(server.port()) + "/blob/other.fits";
	// After the missing path come an unroutable address, a file URL, a port with no server, a URL
	// with user info and an empty string. None of them names a connected server.
	const char *urls[] = { missing.c_str(), "http://10.255.255.1:7624/blob/x.fits", "file:///etc/passwd", "http://127.0.0.1:1/blob/x", "http://user@127.0.0.1/x", "" };
	for (const char *url : urls) {
		// snprintf bounds the copy to the item's fixed url buffer.
		snprintf(item.blob.url, sizeof(item.blob.url), "%s", url);
		EXPECT_FALSE(indigo_populate_http_blob_item(&item)) << url;
		EXPECT_EQ(item.blob.value, nullptr) << url;
	}
}

TEST_F(IndigoBlobTest, ForeignUrlsAreRewrittenToTheSendingServer) {
	enable(INDIGO_ENABLE_BLOB_URL, "URL");
	size_t mark = rec.size();
	// The url in this raw update names another host. The recorded value keeps the same path but on
	// the sending server's host and port, with size 0 after the bar.
	server.command("{\"cmd\": \"raw\", \"text\": \"<setBLOBVector device='Imager Agent' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' url='http://evil.example:80/blob/z.fits'/></setBLOBVector>\"}");
	int u = rec.wait_kind("update", "Imager Agent", "CCD_IMAGE", 5000, mark);
	ASSERT_GE(u, 0);
	std::string expected = "IMAGE=http://127.0.0.1:" + std::to_string(server.port()) + "/blob/z.fits|0";
	EXPECT_EQ(rec.at(u).values[0], expected);
}

TEST_F(IndigoBlobTest, InlineBlobsKeepTheirFirstLenBytes) {
	// In Also mode the data comes inline. The recorded value shows an empty URL and 5000, the byte
	// count.
	enable(INDIGO_ENABLE_BLOB_ALSO, "Also");
	std::string data = payload(5000, 9);
	size_t mark = rec.size();
	server.command("{\"cmd\": \"blob_update\", \"device\": \"Imager Agent\", \"name\": \"CCD_IMAGE\", \"item\": \"IMAGE\", \"path\": \"/blob/i.fits\", \"format\": \".fits\", \"data\": \"" + base64(data) + "\"}");
	int u = rec.wait_kind("update", "Imager Agent", "CCD_IMAGE", 5000, mark);
	ASSERT_GE(u, 0);
	EXPECT_EQ(rec.at(u).values[0], "IMAGE=|5000");
	EXPECT_EQ(rec.at(u).blob_data[0], data);
	// Padding after len (as compressed BLOBs have) is not part of the data.
	mark = rec.size();
	// With size='9', len='2' and a longer body, only the first two decoded bytes are kept. The
	// line breaks inside the base64 text do not disturb decoding.
	server.command("{\"cmd\": \"raw\", \"text\": \"<setBLOBVector device='Imager Agent' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits.z' size='9' len='2'>\\nQUJD\\nREVG\\n</oneBLOB></setBLOBVector>\"}");
	u = rec.wait_kind("update", "Imager Agent", "CCD_IMAGE", 5000, mark);
	ASSERT_GE(u, 0);
	EXPECT_EQ(rec.at(u).values[0], "IMAGE=|2");
	EXPECT_EQ(rec.at(u).blob_data[0], "AB");
	EXPECT_STREQ(rec.at(u).items[0].blob.format, ".fits.z");
}

TEST_F(IndigoBlobTest, UploadsTravelInlineAndWhole) {
	std::string data = payload(10000, 5);
	size_t from = server.event_count();
	// The upload passes no client (nullptr) and an empty format, and goes out to the server as a
	// newBLOBVector.
	ASSERT_EQ(indigo_change_blob_property_1(nullptr, "Imager Agent", "AGENT_PLATESOLVER_IMAGE", "IMAGE", (void *)data.data(), (long)data.size(), "", "http://127.0.0.1/x"), INDIGO_OK);
	std::string got = server.wait_event({ "\"newBLOBVector\"" }, 60000, from);
	ASSERT_FALSE(got.empty());
	std::string items = got.substr(got.find("\"items\": "));
	std::string encoded = base64(data);
	EXPECT_NE(items.find("[[\"IMAGE\", \""), std::string::npos);
	// The server's copy is the base64 text with line breaks: compare without them.
	std::string sent;
	// Skips past the item name and the four-character separator to the start of the encoded value.
	// The loop stops at the value's closing quote and drops each escaped "\n" pair.
	size_t at = items.find("\", \"") + 4;
	for (size_t i = at; i < items.size() && items[i] != '"'; i++) {
		if (items[i] == '\\' && items[i + 1] == 'n') {
			i++;
			continue;
		}
		sent += items[i];
	}
	EXPECT_EQ(sent, encoded);
	// The XML states the raw size, 10000 bytes, not the base64 length.
	EXPECT_NE(got.find("size='10000'"), std::string::npos);
}

} // namespace
