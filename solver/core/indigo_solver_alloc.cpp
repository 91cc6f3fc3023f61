// Allocation for the solving core: a failure is logged, noted for the thread
// and returned as null, so the solve ends with its failure status.
#include "indigo_solver_types.h"
#include "indigo_base.h"

#include <stdlib.h>

static thread_local bool out_of_memory_noted = false;
static thread_local long allocations_left = -1;

// The allocation hook for tests: false when this allocation is to fail.
static bool allowed() {
	if (allocations_left < 0)
		return true;
	if (allocations_left == 0)
		return false;
	allocations_left--;
	return true;
}

static void *checked(void *memory, size_t bytes) {
	if (!memory) {
		indigo_error("%s: Failed to allocate memory (%zu bytes)", "indigo_solver_alloc", bytes);
		out_of_memory_noted = true;
	}
	return memory;
}

void *indigo_solver_alloc(size_t size) {
	return checked(allowed() ? malloc(size ? size : 1) : nullptr, size);
}

void *indigo_solver_calloc(size_t count, size_t size) {
	return checked(allowed() ? calloc(count ? count : 1, size ? size : 1) : nullptr, count * size);
}

bool indigo_solver_out_of_memory() {
	return out_of_memory_noted;
}

void indigo_solver_clear_out_of_memory() {
	out_of_memory_noted = false;
}

void indigo_solver_fail_allocations_after(long count) {
	allocations_left = count;
}
