// Logging: levels, one whole line per call, no interleaving across threads.
#include "indigo_base.h"
#include "zel_test_support.h"

#include <gtest/gtest.h>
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

// The message of a line "HH:MM:SS.uuuuuu name: message"; false when the
// line has another shape.
bool message_of(const std::string &line, std::string *message) {
	// In the pattern, each 'd' must match a digit and every other character must match exactly;
	// the trailing space ends the time stamp.
	const char *shape = "dd:dd:dd.dddddd ";
	size_t i = 0;
	for (; shape[i]; i++) {
		if (i >= line.size())
			return false;
		bool digit = line[i] >= '0' && line[i] <= '9';
		if (shape[i] == 'd' ? !digit : line[i] != shape[i])
			return false;
	}
	size_t colon = line.find(": ", i);
	// A name follows the time stamp; the name may not be empty or contain a space. For example,
	// "12:03:45.123456 app: hi" gives "hi".
	if (colon == std::string::npos || colon == i || line.find(' ', i) < colon)
		return false;
	*message = line.substr(colon + 2);
	return true;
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
	// Puts the default level back for the tests that follow.
	indigo_set_log_level(INDIGO_LOG_INFO);
	EXPECT_EQ(indigo_get_log_level(), INDIGO_LOG_INFO);
}

TEST(Log, OneLinePerCallWithTimeStamp) {
	std::string text = capture_stderr([]() {
		indigo_log("no newline");
		indigo_log("one newline\n");
		// Trailing newlines, however many, must not add empty lines.
		indigo_log("%s(): two newlines\n\n", "f");
	});
	auto lines = lines_of(text);
	ASSERT_EQ(lines.size(), 3u) << text;
	const char *expected[] = { "no newline", "one newline", "f(): two newlines" };
	for (size_t i = 0; i < 3; i++) {
		std::string message;
		ASSERT_TRUE(message_of(lines[i], &message)) << lines[i];
		EXPECT_EQ(message, expected[i]);
	}
}

TEST(Log, ConcurrentCallsNeverInterleave) {
	// Expects 8 * 300 = 2400 lines.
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
	std::vector<int> next(threads, 0);
	for (auto &line : lines) {
		std::string message;
		ASSERT_TRUE(message_of(line, &message)) << line;
		int t = -1, i = -1, end = 0;
		// %n is not counted in the result, so a match returns 2; the space before %n skips every
		// space, so the rest starts at the first x or at "end".
		ASSERT_EQ(sscanf(message.c_str(), "thread %d message %d %n", &t, &i, &end), 2) << line;
		std::string rest = message.substr((size_t)end);
		ASSERT_GE(rest.size(), 3u) << line;
		EXPECT_EQ(rest.substr(rest.size() - 3), "end") << line;
		std::string filler = rest.substr(0, rest.size() - 3);
		while (!filler.empty() && filler.back() == ' ')
			filler.pop_back();
		EXPECT_EQ(filler.find_first_not_of('x'), std::string::npos) << line;
		ASSERT_TRUE(t >= 0 && t < threads) << line;
		// next[t] holds the index expected next from thread t.
		EXPECT_EQ(i, next[t]++) << "messages of one thread stay in order";
	}
}

TEST(Log, LongMessageIsCutNotOverrun) {
	// A 20000-byte message must come out as one line shorter than 8192 bytes but longer than 8000.
	std::string big(20000, 'y');
	std::string text = capture_stderr([&]() { indigo_error("%s", big.c_str()); });
	auto lines = lines_of(text);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_LT(lines[0].size(), 8192u);
	EXPECT_GT(lines[0].size(), 8000u);
}

// A capture keeps the first error of its own thread, at any level, and ends at stop.
TEST(Log, CaptureKeepsTheFirstErrorOfTheThread) {
	// PLAIN is set to show that capture works at any level.
	indigo_set_log_level(INDIGO_LOG_PLAIN);
	indigo_error_capture_start();
	// An error from another thread is not captured.
	std::thread([]() { indigo_error("from another thread"); }).join();
	indigo_error("first %d\n", 1);
	indigo_error("second");
	// The trailing newline is not part of the captured text.
	EXPECT_STREQ(indigo_error_captured(), "first 1");
	indigo_error_capture_stop();
	indigo_error_capture_start();
	// Starting a new capture clears the earlier one.
	EXPECT_STREQ(indigo_error_captured(), "");
	indigo_error_capture_stop();
	indigo_error("after the stop");
	EXPECT_STREQ(indigo_error_captured(), "");
	indigo_set_log_level(INDIGO_LOG_INFO);
}
