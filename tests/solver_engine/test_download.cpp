// Index download against a local server: statuses, redirects, bad and short
// bodies, slow and stalled streams, aborts; the URL and the partial-file cleanup.
#include "engine_test_util.h"
#include "indigo_solver_download.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace engine_test;

namespace {

// A served folder with a good 1° index, a 0.5° index under the 1° name and an
// empty file under the 1° name, and an install folder.
struct DownloadFixture : ::testing::Test {
	// Files are served from one folder and installed into another.
	ScratchDir served, installed;
	// The download writes to the ".part" path while it runs. No test may leave that file behind.
	std::string final_path, part_path;
	void SetUp() override {
		// Keeps any proxy set in the environment from taking the loopback requests.
		setenv("no_proxy", "127.0.0.1", 1);
		mkdir(served.file("good").c_str(), 0755);
		mkdir(served.file("wrong").c_str(), 0755);
		mkdir(served.file("empty").c_str(), 0755);
		ASSERT_TRUE(write_small_index(served.file("good/index-01deg-tyc2.isix"), 1.0f));
		// A 0.5° index under the 1° name checks the scale in the header, not the file name.
		ASSERT_TRUE(write_small_index(served.file("wrong/index-01deg-tyc2.isix"), 0.5f));
		write_text(served.file("empty/index-01deg-tyc2.isix"), "");
		final_path = installed.file("index-01deg-tyc2.isix");
		part_path = final_path + ".part";
	}
	void TearDown() override {
		// Resets the limits even when a test stops before resetting them itself.
		indigo_solver_set_download_timeouts(0, 0);
	}
};

}

// The return value is the URL's length. A trailing slash on the base is not doubled, and the scale
// picks the file name.
TEST(IndexUrl, JoinsBaseAndName) {
	struct { const char *base; float scale; const char *url; } cases[] = {
		{ "https://example.org/index_release_v2", 0.2f, "https://example.org/index_release_v2/index-00.2deg-gaia.isix" },
		{ "https://example.org/index_release_v2/", 5.0f, "https://example.org/index_release_v2/index-05deg-tyc2.isix" },
		{ "http://h/x", 20.0f, "http://h/x/index-20deg-tyc2.isix" },
	};
	for (auto &c : cases) {
		char url[INDIGO_SOLVER_URL_SIZE];
		EXPECT_EQ(indigo_solver_index_url(url, sizeof(url), c.base, c.scale), (int)strlen(c.url)) << c.base;
		EXPECT_STREQ(url, c.url) << c.base;
	}
}

// A null or empty base falls back to the environment variable. If that is unset or empty, the call
// returns -1 and leaves an empty string.
TEST(IndexUrl, TakesTheBaseFromTheEnvironmentOrFails) {
	char url[INDIGO_SOLVER_URL_SIZE];
	setenv(INDIGO_SOLVER_INDEX_URL_VARIABLE, "http://mirror/idx/", 1);
	EXPECT_GT(indigo_solver_index_url(url, sizeof(url), nullptr, 1.0f), 0);
	EXPECT_STREQ(url, "http://mirror/idx/index-01deg-tyc2.isix");
	EXPECT_GT(indigo_solver_index_url(url, sizeof(url), "", 1.0f), 0);
	EXPECT_STREQ(url, "http://mirror/idx/index-01deg-tyc2.isix");
	unsetenv(INDIGO_SOLVER_INDEX_URL_VARIABLE);
	EXPECT_EQ(indigo_solver_index_url(url, sizeof(url), nullptr, 1.0f), -1);
	EXPECT_STREQ(url, "");
	setenv(INDIGO_SOLVER_INDEX_URL_VARIABLE, "", 1);
	EXPECT_EQ(indigo_solver_index_url(url, sizeof(url), nullptr, 1.0f), -1);
	unsetenv(INDIGO_SOLVER_INDEX_URL_VARIABLE);
}

TEST_F(DownloadFixture, FailsAtOnceWithoutAnAddressOrWithAnOverlongOne) {
	unsetenv(INDIGO_SOLVER_INDEX_URL_VARIABLE);
	const char *reason = nullptr;
	EXPECT_FALSE(indigo_solver_download_index(installed.path.c_str(), nullptr, 1.0f, nullptr, &reason));
	ASSERT_NE(reason, nullptr);
	EXPECT_NE(strstr(reason, INDIGO_SOLVER_INDEX_URL_VARIABLE), nullptr) << reason;
	std::string base = "http://127.0.0.1/" + std::string(4100, 'a');
	// A base of over 4100 characters is refused with its own reason before any file is created.
	EXPECT_FALSE(indigo_solver_download_index(installed.path.c_str(), base.c_str(), 1.0f, nullptr, &reason));
	EXPECT_STREQ(reason, "the URL is too long");
	EXPECT_FALSE(exists(part_path));
	EXPECT_FALSE(exists(final_path));
}

TEST_F(DownloadFixture, InstallsOnlyWholeValidIndexes) {
	IndexServer server(served.path);
	ASSERT_GT(server.port, 0);
	const std::vector<uint8_t> good = read_file(served.file("good/index-01deg-tyc2.isix"));
	struct { const char *path; const char *reason; } cases[] = {
		{ "ok/good", nullptr },
		{ "redirect/good", nullptr },
		{ "slow/good", nullptr },
		{ "missing/good", "the download failed" },
		{ "ok/wrong", "the downloaded file is not a valid index" },
		{ "ok/empty", "the downloaded file is not a valid index" },
		{ "truncated/good", "the download failed" },
		{ "unannounced/good", "the downloaded file is not a valid index" },
	};
	for (auto &c : cases) {
		// Removing the installed file first keeps an earlier success from hiding a later case's
		// result.
		unlink(final_path.c_str());
		const char *reason = nullptr;
		bool ok = indigo_solver_download_index(installed.path.c_str(), server.url(c.path).c_str(), 1.0f, nullptr, &reason);
		EXPECT_EQ(ok, c.reason == nullptr) << c.path;
		if (c.reason) {
			EXPECT_STREQ(reason, c.reason) << c.path;
			EXPECT_FALSE(exists(final_path)) << c.path;
		} else {
			// A success installs a byte-for-byte copy of the served file, whatever mode served it.
			EXPECT_EQ(read_file(final_path), good) << c.path;
		}
		EXPECT_FALSE(exists(part_path)) << c.path;
	}
}

TEST_F(DownloadFixture, AbortBeforeTheStartRemovesALeftoverPart) {
	write_text(part_path, "left over");
	std::atomic<bool> abort(true);
	const char *reason = nullptr;
	// The abort is already raised, so the call stops with "aborted" before any request. It still
	// removes the leftover part.
	EXPECT_FALSE(indigo_solver_download_index(installed.path.c_str(), "http://127.0.0.1:9/none", 1.0f, &abort, &reason));
	EXPECT_STREQ(reason, "aborted");
	EXPECT_FALSE(exists(part_path));
}

// The server sends 100 KiB and then nothing: an abort during the body ends the
// transfer promptly, and nothing is left.
TEST_F(DownloadFixture, AbortDuringAStalledBody) {
	IndexServer server(served.path);
	ASSERT_GT(server.port, 0);
	std::atomic<bool> abort(false);
	indigo_solver_set_download_timeouts(30, 600);
	// Polls every 5 ms until the part file holds 64 KiB of the 100 KiB sent, or 120 s pass. It
	// then raises the abort in the middle of the body.
	std::thread watcher([&]() {
		auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		while (file_size(part_path) < 65536 && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		abort = true;
	});
	const char *reason = nullptr;
	auto start = std::chrono::steady_clock::now();
	bool ok = indigo_solver_download_index(installed.path.c_str(), server.url("stall/good").c_str(), 1.0f, &abort, &reason);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	watcher.join();
	indigo_solver_set_download_timeouts(0, 0);
	EXPECT_FALSE(ok);
	EXPECT_STREQ(reason, "aborted");
	EXPECT_LT(seconds, 300.0);   // the server would hold the body for ten minutes
	EXPECT_FALSE(exists(part_path));
	EXPECT_FALSE(exists(final_path));
}

// Headers and then silence: the stall limit ends the transfer.
TEST_F(DownloadFixture, StallLimitEndsADeadTransfer) {
	IndexServer server(served.path);
	ASSERT_GT(server.port, 0);
	// Tight limits make the silence after the headers end the call in seconds rather than minutes.
	indigo_solver_set_download_timeouts(5, 1);
	const char *reason = nullptr;
	auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(indigo_solver_download_index(installed.path.c_str(), server.url("silent/good").c_str(), 1.0f, nullptr, &reason));
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	indigo_solver_set_download_timeouts(0, 0);
	EXPECT_STREQ(reason, "the download failed");
	EXPECT_LT(seconds, 300.0);   // the server would stay silent for ten minutes
	EXPECT_FALSE(exists(part_path));
}

TEST(IndexCheck, WantsTheScaleStarsQuadsAndAWholeFile) {
	ScratchDir dir;
	std::string path = dir.file("i.isix");
	ASSERT_TRUE(write_small_index(path, 2.0f));
	EXPECT_TRUE(indigo_solver_check_index_file(path.c_str(), 2.0f));
	EXPECT_FALSE(indigo_solver_check_index_file(path.c_str(), 5.0f));
	EXPECT_FALSE(indigo_solver_check_index_file(dir.file("none.isix").c_str(), 2.0f));
	// Cutting one byte from a valid file is enough for the check to refuse it.
	ASSERT_EQ(truncate(path.c_str(), file_size(path) - 1), 0);
	EXPECT_FALSE(indigo_solver_check_index_file(path.c_str(), 2.0f));
	SolverStar star = {};
	SolverCatalog empty;
	// A catalogue of one star and no quads is written without error, yet the check refuses it.
	ASSERT_TRUE(indigo_solver_catalog_build(&star, 1, nullptr, 0, 2.0f, &empty));
	ASSERT_TRUE(indigo_solver_write_index(path.c_str(), &empty));
	indigo_solver_free_catalog(&empty);
	EXPECT_FALSE(indigo_solver_check_index_file(path.c_str(), 2.0f));
}

TEST(PartialDownloads, OnlyPartFilesOfStandardScalesGo) {
	ScratchDir dir;
	const char *names[] = { "index-02deg-tyc2.isix.part", "index-00.2deg-gaia.isix.part", "index-02deg-tyc2.isix", "other.part" };
	for (const char *name : names)
		write_text(dir.file(name), "x");
	// Only ".part" files named after standard index files go. The finished index and "other.part"
	// stay.
	indigo_solver_remove_partial_downloads(dir.path.c_str());
	EXPECT_FALSE(exists(dir.file(names[0])));
	EXPECT_FALSE(exists(dir.file(names[1])));
	EXPECT_TRUE(exists(dir.file(names[2])));
	EXPECT_TRUE(exists(dir.file(names[3])));
}
