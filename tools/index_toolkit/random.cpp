// Seeded random numbers that give the same sequence on every platform.
#include "index_toolkit.h"

#include <math.h>

uint64_t toolkit_random_next(ToolRandom *random) {
	uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);    // splitmix64
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

double toolkit_random_uniform(ToolRandom *random) {
	return (double)(toolkit_random_next(random) >> 11) / 9007199254740992.0;
}

double toolkit_random_gaussian(ToolRandom *random) {
	double u = 1 - toolkit_random_uniform(random);    // never 0
	double v = toolkit_random_uniform(random);
	return sqrt(-2 * log(u)) * cos(2 * M_PI * v);
}
