// Allocation for the solving core: running out of memory ends the process.
#include "indigo_solver_types.h"

#include <stdio.h>
#include <stdlib.h>

[[noreturn]] static void out_of_memory() {
	fputs("Failed to allocate memory\n", stderr);
	fflush(stderr);
	exit(EXIT_FAILURE);
}

void *indigo_solver_alloc(size_t size) {
	void *memory = malloc(size ? size : 1);
	if (!memory)
		out_of_memory();
	return memory;
}

void *indigo_solver_calloc(size_t count, size_t size) {
	void *memory = calloc(count ? count : 1, size ? size : 1);
	if (!memory)
		out_of_memory();
	return memory;
}
