// Logging: levels, one whole line per call, no interleaving across threads.
#include "indigo_base.h"
#include "zel_test_support.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using zel_test::capture_stderr;

std::vector<std::string> lines_of(const std::string &text) {
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

}  // namespace

TEST(Log, LevelsFilter) {
	struct {
		indigo_log_levels level;
		int lines;
	} cases[] = { { INDIGO_LOG_ERROR, 1 }, { INDIGO_LOG_INFO, 2 }, { INDIGO_LOG_DEBUG, 3 }, { INDIGO_LOG_TRACE, 4 } };
	for (auto &c : cases) {
		indigo_set_log_level(c.level);
		std::string text = capture_stderr([]() {
			indigo_error("e %d", 1);
			indigo_log("i %d", 2);
			indigo_debug("d %d", 3);
			indigo_trace("t %d", 4);
		});
		EXPECT_EQ((int)lines_of(text).size(), c.lines) << "level " << c.level << ":\n" << text;
	}
	indigo_set_log_level(INDIGO_LOG_INFO);
	EXPECT_EQ(indigo_get_log_level(), INDIGO_LOG_INFO);
}

TEST(Log, OneLinePerCallWithTimeStamp) {
	std::string text = capture_stderr([]() {
		indigo_log("no newline");
		indigo_log("one newline\n");
		indigo_log("%s(): two newlines\n\n", "f");
	});
	auto lines = lines_of(text);
	ASSERT_EQ(lines.size(), 3u) << text;
	std::regex shape(R"(^\d\d:\d\d:\d\d\.\d{6} \S+: (.*)$)");
	const char *expected[] = { "no newline", "one newline", "f(): two newlines" };
	for (size_t i = 0; i < 3; i++) {
		std::smatch m;
		ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
		EXPECT_EQ(m[1].str(), expected[i]);
	}
}

TEST(Log, ConcurrentCallsNeverInterleave) {
	const int threads = 8, per_thread = 300;
	std::string text = capture_stderr([&]() {
		std::vector<std::thread> pool;
		for (int t = 0; t < threads; t++)
			pool.emplace_back([t]() {
				for (int i = 0; i < per_thread; i++)
					indigo_error("thread %d message %d %s end", t, i, std::string((size_t)(i % 50) * 7, 'x').c_str());
			});
		for (auto &p : pool)
			p.join();
	});
	auto lines = lines_of(text);
	ASSERT_EQ((int)lines.size(), threads * per_thread);
	std::regex shape(R"(^\d\d:\d\d:\d\d\.\d{6} \S+: thread (\d) message (\d+) x* end$)");
	std::vector<int> next(threads, 0);
	for (auto &line : lines) {
		std::smatch m;
		ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
		int t = std::stoi(m[1].str());
		EXPECT_EQ(std::stoi(m[2].str()), next[t]++) << "messages of one thread stay in order";
	}
}

TEST(Log, LongMessageIsCutNotOverrun) {
	std::string big(20000, 'y');
	std::string text = capture_stderr([&]() { indigo_error("%s", big.c_str()); });
	auto lines = lines_of(text);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_LT(lines[0].size(), 8192u);
	EXPECT_GT(lines[0].size(), 8000u);
}
