// Base services: partial MD5 of a file and sexagesimal formatting.
#include "indigo_base.h"
#include "zel_bench.h"

#include <stdio.h>
#include <string>

// Times the partial MD5 of an unnamed temporary file holding range(0) bytes of 'a', written once
// before the loop; the byte rate counts range(0) bytes per iteration.
static void md5_partial(benchmark::State &state) {
	size_t bytes = (size_t)state.range(0);
	FILE *file = tmpfile();
	std::string block(bytes, 'a');
	fwrite(block.data(), 1, bytes, file);
	char digest[33];
	for (auto _ : state)
		benchmark::DoNotOptimize(indigo_md5_file_partial(digest, file, bytes));
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
	fclose(file);
}
// Sizes of 4096 bytes and 16 << 20 (16 MiB), matched by the two floors below.
BENCHMARK(md5_partial)->Arg(4096)->Arg(16 << 20)->UseRealTime();
ZEL_MEMCPY_FLOOR(md5_4096, 4096);
ZEL_MEMCPY_FLOOR(md5_16M, 16 << 20);

static void dtos(benchmark::State &state) {
	double v = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(indigo_dtos(v, "%d:%02d:%04.1f"));
		// Stepping v by 0.001 gives each call a new value to format.
		v += 0.001;
	}
}
BENCHMARK(dtos);
