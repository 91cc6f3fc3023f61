// Worker split of the stacker's parallel stages: n items in chunks of
// ceil(n / T) on the shared worker pool, all done before returning.
#ifndef ZEL_STACKER_PARALLEL_H
#define ZEL_STACKER_PARALLEL_H

#include <stdint.h>
#include <algorithm>
#include <cmath>
#include <vector>

#include "utils.h"
#include "work_pool.h"

// Runs fn(worker, begin, end) over the T ranges of [0, n); worker i takes
// i x chunk up to min(i x chunk + chunk, n). An empty range does nothing.
template <typename F>
void parallel_ranges(uint64_t n, int threads, F &&fn) {
	run_parts(n, threads, [&fn](int i, uint64_t begin, uint64_t end) { fn(i, begin, end); });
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
