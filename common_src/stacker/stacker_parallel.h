// Worker split of the stacker's parallel stages: n items in chunks of
// ceil(n / T), one std::thread per chunk, all joined before returning.
#ifndef ZEL_STACKER_PARALLEL_H
#define ZEL_STACKER_PARALLEL_H

#include <stdint.h>
#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

// One worker per processor, 4 when the count is unknown.
int stacker_thread_count();

// Runs fn(worker, begin, end) over the T ranges of [0, n); worker i takes
// i x chunk up to min(i x chunk + chunk, n). An empty range does nothing. A
// range whose thread cannot be started runs on the caller.
template <typename F>
void parallel_ranges(uint64_t n, int threads, F &&fn) {
	if (threads < 1)
		threads = 1;
	const uint64_t chunk = (uint64_t)std::ceil((double)n / threads);
	std::vector<std::thread> workers;
	workers.reserve(threads);
	for (int i = 0; i < threads; i++) {
		const uint64_t begin = std::min((uint64_t)i * chunk, n);
		const uint64_t end = std::min(begin + chunk, n);
		auto task = [&fn, i, begin, end]() {
			if (begin < end)
				fn(i, begin, end);
		};
		try {
			workers.emplace_back(task);
		} catch (const std::system_error &) {
			task();
		}
	}
	for (auto &worker : workers)
		worker.join();
}

// The double sum of f(i) for i in [0, count), partial sums per worker added in
// worker order.
template <typename F>
double parallelSum(uint64_t count, int threads, F f) {
	std::vector<double> partial(threads < 1 ? 1 : threads, 0.0);
	parallel_ranges(count, threads, [&](int worker, uint64_t begin, uint64_t end) {
		double sum = 0.0;
		for (uint64_t k = begin; k < end; k++)
			sum += f(k);
		partial[worker] = sum;
	});
	double total = 0.0;
	for (double value : partial)
		total += value;
	return total;
}

// Runs row(y) for every y in [0, rows), rows split in bands over the workers.
template <typename F>
void parallelRows(int rows, int threads, F row) {
	if (rows <= 0)
		return;
	parallel_ranges((uint64_t)rows, threads, [&](int, uint64_t begin, uint64_t end) {
		for (uint64_t y = begin; y < end; y++)
			row((int)y);
	});
}

#endif
