// Shared benchmark helpers: the memcpy floor that every data benchmark reports
// beside its own time, so results read as a ratio to memory bandwidth.
#ifndef ZEL_BENCH_H
#define ZEL_BENCH_H

#include <benchmark/benchmark.h>
#include <string.h>
#include <vector>

// Copies bytes of the input once per iteration; register it next to the
// measured operation with the same byte count.
inline void zel_memcpy_floor(benchmark::State &state, size_t bytes) {
	std::vector<unsigned char> src(bytes, 1), dst(bytes);
	for (auto _ : state) {
		memcpy(dst.data(), src.data(), bytes);
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

// ZEL_MEMCPY_FLOOR(name, bytes) registers "name/memcpy_floor".
#define ZEL_MEMCPY_FLOOR(name, bytes) \
	BENCHMARK_CAPTURE(zel_memcpy_floor, name, (size_t)(bytes))->UseRealTime()

#endif
