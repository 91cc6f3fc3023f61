// The shared worker pool: every part runs once with the chunk rule, failures
// reach the caller, nested and waiting callers finish, and a pool whose
// threads could not start leaves the work to the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "utils.h"
#include "work_pool.h"

namespace {

struct Part {
	uint64_t begin = 0, end = 0;
	int calls = 0;
};

// Runs count items in parts and returns what each part index was given.
std::vector<Part> record_parts(uint64_t count, int parts) {
	std::vector<Part> seen(parts < 1 ? 1 : parts);
	std::mutex mutex;
	run_parts(count, parts, [&](int index, uint64_t begin, uint64_t end) {
		std::lock_guard<std::mutex> lock(mutex);
		seen[index].begin = begin;
		seen[index].end = end;
		seen[index].calls++;
	});
	return seen;
}

int limit_threads = 0;
bool start_below_limit(int index) {
	return index < limit_threads;
}

// Restarts the pool allowing at most limit threads; back to normal on scope exit.
struct LimitedPool {
	explicit LimitedPool(int limit) {
		limit_threads = limit;
		work_pool_reset();
		work_pool_start_hook = start_below_limit;
	}
	~LimitedPool() {
		work_pool_reset();
		work_pool_start_hook = nullptr;
	}
};

}

TEST(WorkPool, PartsFollowTheChunkRuleAndRunOnce) {
	struct { uint64_t count; int parts; std::vector<std::pair<uint64_t, uint64_t>> ranges; } cases[] = {
		{ 494, 8, { { 0, 62 }, { 62, 124 }, { 124, 186 }, { 186, 248 }, { 248, 310 }, { 310, 372 }, { 372, 434 }, { 434, 494 } } },
		{ 5, 8, { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, 5 }, { 5, 5 }, { 5, 5 }, { 5, 5 } } },
		{ 10, 4, { { 0, 3 }, { 3, 6 }, { 6, 9 }, { 9, 10 } } },
		{ 7, 1, { { 0, 7 } } },
		{ 7, 0, { { 0, 7 } } },
	};
	for (auto &c : cases) {
		std::vector<Part> seen = record_parts(c.count, c.parts);
		for (size_t i = 0; i < c.ranges.size(); i++) {
			uint64_t begin, end;
			range_part(c.count, c.parts, (int)i, &begin, &end);
			EXPECT_EQ(std::make_pair(begin, end), c.ranges[i]) << c.count << " in " << c.parts << ", part " << i;
			bool empty = c.ranges[i].first == c.ranges[i].second;
			EXPECT_EQ(seen[i].calls, empty ? 0 : 1) << c.count << " in " << c.parts << ", part " << i;
			if (!empty) {
				EXPECT_EQ(std::make_pair(seen[i].begin, seen[i].end), c.ranges[i]) << c.count << " in " << c.parts << ", part " << i;
			}
		}
	}
	// Nothing to do calls nothing; a huge count splits without overflow.
	EXPECT_EQ(record_parts(0, 3)[0].calls, 0);
	uint64_t begin, end;
	range_part(UINT64_MAX, 3, 2, &begin, &end);
	EXPECT_EQ(end, UINT64_MAX);
	EXPECT_EQ(begin, UINT64_MAX - UINT64_MAX / 3);
}

TEST(WorkPool, UsesPoolThreadsThatOutliveTheCall) {
	std::set<std::thread::id> first, second;
	std::mutex mutex;
	auto collect = [&](std::set<std::thread::id> &ids) {
		// Each part waits until all have started, so every thread takes one.
		std::atomic<int> started{ 0 };
		int parts = work_pool_threads() + 1;
		run_parts((uint64_t)parts, parts, [&](int, uint64_t, uint64_t) {
			started++;
			for (int i = 0; i < 60000 && started < parts; i++)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			std::lock_guard<std::mutex> lock(mutex);
			ids.insert(std::this_thread::get_id());
		});
	};
	EXPECT_EQ(work_pool_threads(), (int)get_number_of_cores());
	collect(first);
	collect(second);
	EXPECT_EQ(first.size(), (size_t)work_pool_threads() + 1);   // the pool's and the caller's
	EXPECT_EQ(first, second);
	EXPECT_EQ(first.count(std::this_thread::get_id()), 1u);
}

TEST(WorkPool, FailureReachesTheCallerAfterEveryPart) {
	std::atomic<int> done{ 0 };
	try {
		run_parts(100, 10, [&](int index, uint64_t, uint64_t) {
			if (index == 3)
				throw std::runtime_error("part 3");
			done++;
		});
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error &e) {
		EXPECT_STREQ(e.what(), "part 3");
	}
	EXPECT_EQ(done.load(), 9);
}

// A part that runs parts of its own, and a caller that serves its waiting
// step while the pool works: both finish.
TEST(WorkPool, NestedAndWaitingCallersFinish) {
	std::atomic<uint64_t> items{ 0 };
	run_parts(8, 8, [&](int, uint64_t, uint64_t) {
		run_parts(100, 4, [&](int, uint64_t begin, uint64_t end) { items += end - begin; });
	});
	EXPECT_EQ(items.load(), 800u);
	// The parts wait for the caller's waiting step, so it must run while they do.
	std::atomic<bool> served{ false };
	std::atomic<int> on_caller{ 0 };
	const std::thread::id caller = std::this_thread::get_id();
	run_parts(4, 4, [&](int, uint64_t, uint64_t) {
		if (std::this_thread::get_id() == caller)
			on_caller++;
		for (int i = 0; i < 60000 && !served; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}, [&]() { served = true; });
	EXPECT_TRUE(served.load());
	EXPECT_EQ(on_caller.load(), 0);
}

// Threads the system refuses: the pool runs with those it has, or the caller
// does everything, waiting step included.
TEST(WorkPool, ThreadsThatCannotStart) {
	for (int limit : { 1, 0 }) {
		LimitedPool pool(limit);
		EXPECT_EQ(work_pool_threads(), limit);
		std::atomic<uint64_t> items{ 0 };
		std::atomic<int> waits{ 0 };
		run_parts(1000, 7, [&](int, uint64_t begin, uint64_t end) { items += end - begin; }, [&]() { waits++; });
		EXPECT_EQ(items.load(), 1000u) << limit;
		std::vector<Part> seen = record_parts(10, 4);
		for (auto &p : seen)
			EXPECT_EQ(p.calls, 1) << limit;
		if (limit == 0) {
			EXPECT_GE(waits.load(), 6);   // between the caller's parts
			std::set<std::thread::id> ids;
			std::mutex mutex;
			run_parts(8, 8, [&](int, uint64_t, uint64_t) {
				std::lock_guard<std::mutex> lock(mutex);
				ids.insert(std::this_thread::get_id());
			});
			EXPECT_EQ(ids, std::set<std::thread::id>({ std::this_thread::get_id() }));
		}
	}
	EXPECT_EQ(work_pool_threads(), (int)get_number_of_cores());
}
