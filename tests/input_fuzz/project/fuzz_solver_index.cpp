// libFuzzer target: an index file made of the input through the loader, then
// every section it accepts read the way the matcher reads it. Input: a control
// byte (bit 0: the file goes on past the input with copies of the input's last
// four bytes, enough for a whole bucket table), then the file.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "indigo_base.h"
#include "indigo_solver_index.h"
#include "indigo_solver_match.h"
#include "indigo_solver_quad.h"

namespace {

const size_t bucket_bytes = (size_t)INDIGO_SOLVER_BUCKET_COUNT * 4;

// Stops when a section the loader accepted is not inside the mapping.
void check_inside(const SolverCatalog *catalog, const void *start, uint64_t length) {
	const uint8_t *base = (const uint8_t *)catalog->map_base, *p = (const uint8_t *)start;
	if (length == 0)
		return;
	if (!p || p < base || (uint64_t)(p - base) > catalog->map_size || catalog->map_size - (uint64_t)(p - base) < length) {
		fprintf(stderr, "a section lies outside the index file\n");
		abort();
	}
}

void use_catalog(const SolverCatalog *catalog) {
	uint32_t stars = catalog->star_count, quads = catalog->quad_count;
	check_inside(catalog, catalog->stars, 8ull * stars);
	check_inside(catalog, catalog->buckets, bucket_bytes);
	check_inside(catalog, catalog->quad_codes, 8ull * quads);
	check_inside(catalog, catalog->quad_sizes, 4ull * quads);
	check_inside(catalog, catalog->quad_stars, 16ull * quads);
	if (catalog->buckets[INDIGO_SOLVER_BUCKET_COUNT - 1] != quads)
		abort();
	// A cone over part of the sky, then image quads with the codes of the
	// first stored quads looked up in it.
	SolverCatalog view;
	indigo_solver_cone_catalog(catalog, 1.0f, 0.5f, 0.3f, &view);
	std::vector<SolverStar> image_stars(4);
	std::vector<SolverQuad> image_quads(std::min<uint32_t>(quads, 16) + 1);
	for (size_t i = 0; i < image_quads.size(); i++) {
		SolverQuad &q = image_quads[i];
		memset(&q, 0, sizeof(q));
		q.code = i < quads ? catalog->quad_codes[i] : indigo_solver_pack_code(500, 500, 500, 0);
		q.size = 1;
		q.a = &image_stars[0];
		q.b = &image_stars[1];
		q.c = &image_stars[2];
		q.d = &image_stars[3];
	}
	std::vector<QuadMatch> matches(256);
	SolveLimits limits = {};
	for (const SolverCatalog *c : { catalog, (const SolverCatalog *)&view }) {
		int count = indigo_solver_match_quads(image_quads.data(), (int)image_quads.size(), c, matches.data(), (int)matches.size(), &limits);
		volatile float sum = 0;
		for (int i = 0; i < count; i++)
			for (int k = 0; k < 4; k++)
				sum += matches[i].stars[k]->ra + matches[i].stars[k]->dec;
	}
	indigo_solver_free_catalog(&view);
}

int open_file() {
	indigo_set_log_level(INDIGO_LOG_PLAIN);
	int fd = memfd_create("fuzz.isix", 0);
	if (fd < 0) {
		perror("memfd_create");
		abort();
	}
	return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static int fd = open_file();
	static std::vector<uint32_t> fill((bucket_bytes + 64) / 4);
	static uint32_t fill_word = 0;
	if (size < 1)
		return 0;
	bool extend = data[0] & 1;
	data++;
	size--;
	if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size)
		abort();
	if (extend) {
		uint8_t bytes[4] = { 0, 0, 0, 0 };
		for (size_t i = 0; i < 4 && i < size; i++)
			bytes[3 - i] = data[size - 1 - i];
		uint32_t word;
		memcpy(&word, bytes, 4);
		if (word != fill_word) {
			std::fill(fill.begin(), fill.end(), word);
			fill_word = word;
		}
		size_t length = fill.size() * 4;
		if (pwrite(fd, fill.data(), length, (off_t)size) != (ssize_t)length)
			abort();
	}
	char path[64];
	snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
	SolverCatalog catalog;
	if (indigo_solver_load_index(path, &catalog)) {
		use_catalog(&catalog);
		indigo_solver_free_catalog(&catalog);
	}
	return 0;
}
