// Worker threads for the index maker: blocks of independent work handed out
// in order to a fixed set of threads.
#include "index_maker_parts.h"

#include <atomic>
#include <sched.h>
#include <system_error>
#include <thread>

int toolkit_usable_cores() {
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
		return CPU_COUNT(&set);
	unsigned n = std::thread::hardware_concurrency();
	return n > 0 ? (int)n : 1;
}

void toolkit_parallel_blocks(size_t count, int threads, const std::function<void(size_t block)> &work) {
	if (threads <= 0)
		threads = toolkit_usable_cores();
	if ((size_t)threads > count)
		threads = (int)count;
	if (threads <= 1) {
		for (size_t b = 0; b < count; b++)
			work(b);
		return;
	}
	std::atomic<size_t> next(0);
	auto run = [&]() {
		for (size_t b; (b = next.fetch_add(1)) < count;)
			work(b);
	};
	// A thread that cannot be started leaves its share to the others.
	std::vector<std::thread> pool;
	for (int i = 1; i < threads; i++) {
		try {
			pool.emplace_back(run);
		} catch (const std::system_error &) {
			break;
		}
	}
	run();
	for (std::thread &t : pool)
		t.join();
}
