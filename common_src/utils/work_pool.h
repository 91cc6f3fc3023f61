// The worker threads of the image library: one pool for the whole process,
// sized by the processor count and started on first use, that runs the parts
// of a row or item range and returns when every part is done.
#ifndef ZEL_WORK_POOL_H
#define ZEL_WORK_POOL_H

#include <stdint.h>
#include <functional>

// Part index of [0, count) split into parts chunks of ceil(count / parts): part
// i is [i x chunk, min((i + 1) x chunk, count)), empty when it starts at or past
// count. parts below 1 count as 1.
void range_part(uint64_t count, int parts, int index, uint64_t *begin, uint64_t *end);

// Calls fn(index, begin, end) for every non-empty part of [0, count) split as
// range_part does, on the pool's threads and the caller's, and returns when
// all calls have returned; an exception of fn reaches the caller then. With
// waiting, the caller runs no part itself while the pool has threads and calls
// waiting about every 10 ms until the parts are done. When the pool could start
// no thread the caller runs every part (calling waiting between them).
void run_parts(uint64_t count, int parts, const std::function<void(int, uint64_t, uint64_t)> &fn, const std::function<void()> &waiting = nullptr);

// Threads of the shared pool (starting it): fewer than the processor count
// when some could not be started, 0 when none could.
int work_pool_threads();

// For tests: called before each pool thread is started; returning false makes
// that start fail as if the system had refused it. Null by default.
extern bool (*work_pool_start_hook)(int index);

// For tests: stops and joins the pool's threads when no work is running; the
// next use starts a new pool.
void work_pool_reset();

#endif
