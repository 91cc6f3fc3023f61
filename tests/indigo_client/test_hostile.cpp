// INDIGO client layer against a hostile server: elements it must skip without
// dropping the connection, memory that must stay bounded on a busy connection,
// and BLOB fetches from HTTP answers that lie, drip or outlive their server.
#include "indigo_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

class IndigoHostileTest : public ::testing::Test {
protected:
	void SetUp() override {
		indigo_client_set_timing(200, 60000, 1000);
		indigo_client_set_memory_limits(256u << 20, 64u << 20);
		indigo_client_set_fetch_deadline(20, 256 * 1024);
		indigo_use_host_suffix = false;
		indigo_set_http_blob_limits(1LL << 30, 5, 10);
		ASSERT_EQ(indigo_start(), INDIGO_OK);
		ASSERT_EQ(indigo_attach_client(&rec.client), INDIGO_OK);
		server.command("{\"cmd\": \"hostile\", \"case\": \"device\"}");
		server.sync();
		ASSERT_EQ(indigo_connect_server("fake", "127.0.0.1", server.port(), &entry, &status), INDIGO_OK);
		ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE"), 0);
	}
	void TearDown() override {
		server.command("{\"cmd\": \"hostile_stop\"}");
		indigo_stop();
		indigo_client_set_memory_limits(256u << 20, 64u << 20);
		indigo_client_set_fetch_deadline(20, 256 * 1024);
	}
	void hostile(const std::string &name, int count = 1, double interval = 0, long size = 0) {
		server.command("{\"cmd\": \"hostile\", \"case\": \"" + name + "\", \"count\": " + std::to_string(count) + ", \"interval\": " + std::to_string(interval) + ", \"size\": " + std::to_string(size) + "}");
	}
	// Sends a valid update of CCD.EXPOSURE and waits for it: what came before
	// it has been read, on the same connection.
	int probe(size_t from, int value) {
		server.command("{\"cmd\": \"set\", \"xml\": \"<setNumberVector device='CCD' name='EXPOSURE' state='Ok'><oneNumber name='TIME'>" + std::to_string(value) + "</oneNumber></setNumberVector>\"}");
		std::string expected = "TIME=" + std::to_string(value);
		return rec.wait([&](const recorded &r) { return r.kind == "update" && r.name == "EXPOSURE" && r.values.size() == 1 && r.values[0] == expected; }, 10000, from);
	}
	int wait_message(const char *part, size_t from) {
		return rec.wait([&](const recorded &r) { return r.kind == "message" && r.message.find(part) != std::string::npos; }, 10000, from);
	}
	bool connected() { return __atomic_load_n(&status, __ATOMIC_SEQ_CST); }

	fake_server server;
	recording_client rec;
	indigo_server_entry *entry = nullptr;
	bool status = false;
};

// Each element is well-formed XML whose content cannot be used: it is skipped
// with a message, no callback reports it, the device stays and the next
// update on the same connection arrives.
TEST_F(IndigoHostileTest, UnusableElementsAreSkippedAndTheConnectionStays) {
	const char *cases[] = {
		"nan_len", "inf_len", "negative_len", "fraction_len", "len_beyond_data", "nan_size", "huge_size", "bad_base64",
		"bad_number", "bad_target", "bad_limits", "bad_switch", "bad_light", "bad_state", "item_without_name",
		"no_device", "long_device", "long_item_name", "delete_without_device", "message_bad_device",
	};
	int value = 100;
	for (const char *c : cases) {
		size_t mark = rec.size();
		hostile(c);
		int m = wait_message("skipped", mark);
		ASSERT_GE(m, 0) << c;
		EXPECT_EQ(rec.at(m).device, "") << c;
		ASSERT_GE(probe(mark, ++value), 0) << c;
		for (size_t i = mark; i < rec.size(); i++) {
			recorded r = rec.at(i);
			EXPECT_NE(r.kind, "delete") << c;
			EXPECT_NE(r.kind, "define") << c;
			EXPECT_TRUE(r.kind != "update" || r.name == "EXPOSURE") << c << ": " << r.name;
		}
	}
	EXPECT_TRUE(connected());
	EXPECT_EQ(server.wait_event({ "\"closed\"" }, 0), "");
}

// An element over the size limit is read to its end and skipped, not kept
// and not applied; the connection stays.
TEST_F(IndigoHostileTest, OversizedElementsAreSkipped) {
	// The element limit follows the BLOB limit; a new connection takes it.
	indigo_set_http_blob_limits(4096, 5, 10);
	size_t mark = rec.size();
	server.command("{\"cmd\": \"drop\"}");
	ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE", 10000, mark), 0);
	int value = 200;
	for (const char *c : { "oversized", "oversized_blob" }) {
		mark = rec.size();
		hostile(c);
		int m = wait_message("larger than the layer accepts", mark);
		ASSERT_GE(m, 0) << c;
		ASSERT_GE(probe(mark, ++value), 0) << c;
		for (size_t i = mark; i < rec.size(); i++) {
			recorded r = rec.at(i);
			EXPECT_TRUE(r.kind == "message" || (r.kind == "update" && r.name == "EXPOSURE" && r.values[0] != "TIME=5")) << c << ": " << r.kind << " " << r.name;
		}
	}
	EXPECT_TRUE(connected());
}

// A BLOB URL is kept whole up to 511 bytes; a longer one is refused with a
// message and the item carries no URL, never a cut one.
TEST_F(IndigoHostileTest, LongBlobUrlsAreKeptWholeOrRefused) {
	std::string base = "http://127.0.0.1:" + std::to_string(server.port());
	struct { long path; bool kept; } cases[] = { { 440, true }, { 600, false } };
	for (auto &c : cases) {
		size_t mark = rec.size();
		hostile("long_url", 1, 0, c.path);
		int u = rec.wait_kind("update", "CCD", "CCD_IMAGE", 10000, mark);
		ASSERT_GE(u, 0) << c.path;
		std::string url = rec.at(u).items[0].blob.url;
		if (c.kept)
			EXPECT_EQ(url, base + "/blob/" + std::string((size_t)c.path, 'u') + ".fits");
		else {
			EXPECT_EQ(url, "") << c.path;
			EXPECT_GE(wait_message("longer than 511 bytes", mark), 0);
		}
	}
}

// An item that held inline data and then gets a URL holds no data: its size
// is the announced one, and the old buffer is not left behind it.
TEST_F(IndigoHostileTest, AUrlReplacesInlineData) {
	size_t mark = rec.size();
	server.command("{\"cmd\": \"raw\", \"text\": \"<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='3' len='3'>QUJD</oneBLOB></setBLOBVector>\"}");
	int u = rec.wait_kind("update", "CCD", "CCD_IMAGE", 10000, mark);
	ASSERT_GE(u, 0);
	EXPECT_EQ(rec.at(u).blob_data[0], "ABC");
	mark = rec.size();
	server.command("{\"cmd\": \"raw\", \"text\": \"<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='99999' url='http://x/blob/a.fits'/></setBLOBVector>\"}");
	u = rec.wait_kind("update", "CCD", "CCD_IMAGE", 10000, mark);
	ASSERT_GE(u, 0);
	EXPECT_EQ(rec.at(u).items[0].blob.value, nullptr);
	EXPECT_EQ(rec.at(u).items[0].blob.size, 99999);
}

// A text that alternates between 64 KB and one byte reuses one buffer: the
// memory held does not grow with the number of changes.
TEST_F(IndigoHostileTest, AlternatingTextsDoNotPileUpBuffers) {
	const int changes = 400;
	size_t mark = rec.size();
	hostile("text_alternation", changes, 0, 65536);
	ASSERT_FALSE(server.wait_event({ "\"hostile_done\"", "text_alternation" }, 60000).empty());
	ASSERT_GE(probe(mark, 7), 0);
	int updates = 0;
	for (size_t i = mark; i < rec.size(); i++)
		updates += rec.at(i).kind == "update" && rec.at(i).name == "ALTERNATING";
	EXPECT_EQ(updates, changes);
	// Grace is 60 s here, so nothing was freed by the clock: a buffer per
	// change would hold 200 x 64 KB.
	EXPECT_LT(indigo_client_held_bytes(), (size_t)1 << 20) << indigo_client_held_bytes();
	EXPECT_LT(indigo_client_retired_count(), 4u);
}

// Deleted records are freed on the grace clock while the stream never pauses.
TEST_F(IndigoHostileTest, DeletedRecordsAreFreedWhileTheStreamIsBusy) {
	indigo_client_set_timing(200, 50, 1000);
	std::atomic<int> deletes{ 0 };
	size_t mark = rec.size();
	hostile("define_delete", 100000, 0.002);
	size_t seen_low = 0;
	EXPECT_TRUE(wait_until([&] {
		int d = 0;
		for (size_t i = mark; i < rec.size(); i++)
			d += rec.at(i).kind == "delete";
		deletes = d;
		size_t retired = indigo_client_retired_count();
		seen_low = retired;
		return d >= 600 && retired * 4 < (size_t)d;
	}, 60000)) << deletes << " deleted, " << seen_low << " not freed";
	server.command("{\"cmd\": \"hostile_stop\"}");
}

// Definitions are refused, with a message, once the records of a connection
// would pass the byte limit; the connection and its other devices stay.
TEST_F(IndigoHostileTest, DefinitionsStopAtTheConnectionsByteLimit) {
	const size_t limit = 4u << 20;
	indigo_client_set_memory_limits(limit, 0);
	size_t mark = rec.size();
	hostile("blob_definitions", 400, 0, 16);  // 400 x 16 items of 2.5 KB: 16 MB
	ASSERT_FALSE(server.wait_event({ "\"hostile_done\"", "blob_definitions" }, 60000).empty());
	ASSERT_GE(probe(mark, 11), 0);
	EXPECT_GE(wait_message("would take more than", mark), 0);
	EXPECT_LE(indigo_client_held_bytes(), limit);
	int defined = 0;
	for (size_t i = mark; i < rec.size(); i++)
		defined += rec.at(i).kind == "define" && rec.at(i).device == "Flood";
	EXPECT_GT(defined, 10);
	EXPECT_LT(defined, 400);
	EXPECT_TRUE(connected());
}

// ---- BLOB fetches ---------------------------------------------------------------

class IndigoHostileBlobTest : public IndigoHostileTest {
protected:
	void SetUp() override {
		IndigoHostileTest::SetUp();
		enable_url(0);
	}
	void enable_url(size_t mark) {
		int d = rec.wait_kind("define", "CCD", "CCD_IMAGE", 5000, mark);
		ASSERT_GE(d, 0);
		size_t from = server.event_count();
		EXPECT_EQ(indigo_enable_blob(&rec.client, (indigo_property *)rec.at(d).address, INDIGO_ENABLE_BLOB_URL), INDIGO_OK);
		EXPECT_FALSE(server.wait_event({ "\"enableBLOB\"", ">URL</enableBLOB>" }, 60000, from).empty());
	}
	// Publishes data at path in mode (announcing size when not negative) and
	// returns the item the update delivered, without data.
	indigo_item published(const std::string &path, const std::string &data, const char *mode, double delay = 0, long size = -1) {
		indigo_item item = publish_blob_item(server, rec, "CCD", path, data, mode, delay, size);
		EXPECT_TRUE(item.name[0]) << path << " was not published";
		return item;
	}
};

// Answers whose length cannot be trusted fail, with nothing allocated; the
// same data served plainly succeed.
TEST_F(IndigoHostileBlobTest, LyingAnswersFail) {
	std::string data(20000, 'z');
	for (size_t i = 0; i < data.size(); i++)
		data[i] = (char)(i * 7);
	struct { const char *mode; long size; bool ok; } cases[] = {
		{ "ok", -1, true },
		{ "half_length", -1, false },
		{ "two_lengths", -1, false },
		{ "length_and_chunked", -1, false },
		{ "bad_length", -1, false },
		{ "truncated", -1, false },
		{ "ok", 30000, false },  // the body differs from the announced size
	};
	int n = 0;
	for (auto &c : cases) {
		indigo_item item = published("/blob/lie" + std::to_string(n++) + ".fits", data, c.mode, 0, c.size);
		EXPECT_EQ(item.blob.size, c.size >= 0 ? c.size : (long)data.size()) << c.mode;
		bool ok = indigo_populate_http_blob_item(&item);
		EXPECT_EQ(ok, c.ok) << c.mode << " " << c.size;
		if (ok) {
			ASSERT_EQ(item.blob.size, (long)data.size());
			EXPECT_EQ(memcmp(item.blob.value, data.data(), data.size()), 0);
		} else
			EXPECT_EQ(item.blob.value, nullptr) << c.mode;
		free(item.blob.value);
	}
}

// A body that drips two bytes at a time never stalls, but its deadline (which
// grows with the announced size) ends it.
TEST_F(IndigoHostileBlobTest, ADripEndsAtTheDeadline) {
	indigo_client_set_fetch_deadline(1, 256 * 1024);
	indigo_item item = published("/blob/drip.fits", std::string(4000, 'd'), "drip", 0.2);
	EXPECT_FALSE(indigo_populate_http_blob_item(&item));
	EXPECT_EQ(item.blob.value, nullptr);
}

// Disconnecting the server, or stopping the layer, ends a fetch from it.
TEST_F(IndigoHostileBlobTest, DisconnectAndStopAbortFetches) {
	indigo_client_set_fetch_deadline(3600, 256 * 1024);
	for (const char *how : { "disconnect", "stop" }) {
		SCOPED_TRACE(how);
		if (!strcmp(how, "stop")) {
			// Connect again after the disconnect case.
			size_t mark = rec.size();
			ASSERT_EQ(indigo_connect_server("fake", "127.0.0.1", server.port(), &entry, &status), INDIGO_OK);
			ASSERT_GE(rec.wait_kind("define", "CCD", "CCD_IMAGE", 10000, mark), 0);
			enable_url(mark);
		}
		std::string path = std::string("/blob/abort_") + how + ".fits";
		indigo_item item = published(path, std::string(4000, 'a'), "drip", 1);
		size_t from = server.event_count();
		bool ok = true;
		std::thread fetch([&] { ok = indigo_populate_http_blob_item(&item); });
		ASSERT_FALSE(server.wait_event({ "\"http\"", path }, 10000, from).empty());
		if (!strcmp(how, "stop"))
			indigo_stop();
		else
			indigo_disconnect_server(entry);
		fetch.join();
		EXPECT_FALSE(ok);
		EXPECT_EQ(item.blob.value, nullptr);
	}
}

} // namespace
