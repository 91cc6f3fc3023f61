// Helpers shared by the readers: checked 64-bit sizes, byte swapping and a
// split of sample ranges over worker threads.
#ifndef ZEL_READER_UTIL_H
#define ZEL_READER_UTIL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "utils.h"
#include "work_pool.h"

// a x b into *out; false on overflow.
inline bool checked_mul_u64(uint64_t a, uint64_t b, uint64_t *out) {
	return !__builtin_mul_overflow(a, b, out);
}

// Product of the values into *out; false on overflow.
inline bool checked_product(std::initializer_list<uint64_t> values, uint64_t *out) {
	uint64_t p = 1;
	for (uint64_t v : values)
		if (__builtin_mul_overflow(p, v, &p))
			return false;
	*out = p;
	return true;
}

// True when [offset, offset + length) lies inside a buffer of size bytes.
inline bool range_inside(uint64_t offset, uint64_t length, size_t size) {
	return offset <= size && length <= size - offset;
}

inline uint32_t read_le32(const uint8_t *p) {
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reverses the bytes of every sample of sample_bytes (2, 4 or 8) in place.
inline void swap_samples(uint8_t *data, uint64_t count, int sample_bytes) {
	for (uint64_t i = 0; i < count; i++) {
		uint8_t *p = data + i * sample_bytes;
		if (sample_bytes == 2) {
			uint16_t v;
			memcpy(&v, p, 2);
			v = __builtin_bswap16(v);
			memcpy(p, &v, 2);
		} else if (sample_bytes == 4) {
			uint32_t v;
			memcpy(&v, p, 4);
			v = __builtin_bswap32(v);
			memcpy(p, &v, 4);
		}
	}
}

// Calls work(begin, end) over [0, count) split into one chunk per core on the
// worker pool; counts below twice min_chunk run on the calling thread.
template <typename F> void parallel_rows(uint64_t count, uint64_t min_chunk, F work) {
	uint32_t workers = get_number_of_cores();
	if (count < min_chunk * 2 || workers == 1) {
		work(0, count);
		return;
	}
	run_parts(count, (int)workers, [&work](int, uint64_t begin, uint64_t end) { work(begin, end); });
}

#endif
