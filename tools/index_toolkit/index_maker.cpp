// Index making: thins the catalogue to its brightest stars per HEALPix cell,
// forms and codes the quads (index_quads.cpp) and lays them out as an index
// catalogue: codes sorted, equal codes in the order they were formed (cell
// order), buckets as prefix sums.
#include "index_maker_parts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <errno.h>
#include <filesystem>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define DEG (M_PI / 180)

namespace {

const uint32_t NO_STAR = UINT32_MAX;

bool valid_options(const std::vector<ToolStar> &stars, float scale, const IndexMakerOptions &o) {
	return scale > 0 && isfinite(scale) && o.stars_per_cell >= 1 && o.quad_stars >= 4 && o.quad_stars <= 64 && o.variants >= 1 && o.variants <= 8 && o.star_cell > 0 &&
		o.quad_cell > 0 && o.quad_radius > 0 && o.threads >= 0 && stars.size() < UINT32_MAX;
}

// What the first pass learns: quads per bucket key and the stars they use.
struct QuadCount {
	std::vector<std::atomic<uint32_t>> per_key;
	std::vector<std::atomic<uint8_t>> used;
	std::atomic<uint64_t> total;
	explicit QuadCount(size_t stars) : per_key(INDIGO_SOLVER_BUCKET_COUNT), used(stars), total(0) {
	}
};

void count_quads(const ThinnedStars &t, const QuadCells &cells, int threads, QuadCount *count) {
	toolkit_parallel_blocks(quad_block_count(cells), threads, [&](size_t b) {
		std::vector<QuadRecord> records;
		block_quads(t, cells, b, &records);
		for (const QuadRecord &r : records) {
			count->per_key[indigo_solver_code_key(r.code)].fetch_add(1, std::memory_order_relaxed);
			for (uint32_t k : r.stars)
				count->used[k].store(1, std::memory_order_relaxed);
		}
		count->total.fetch_add(records.size(), std::memory_order_relaxed);
	});
}

bool allocate_catalog(uint32_t stars, uint32_t quads, float scale, SolverCatalog *c) {
	memset(c, 0, sizeof(*c));
	c->scale = scale;
	c->star_count = stars;
	c->quad_count = quads;
	c->owned_stars = (CatalogStar *)malloc(std::max<size_t>(stars, 1) * sizeof(CatalogStar));
	c->owned_buckets = (uint32_t *)calloc(INDIGO_SOLVER_BUCKET_COUNT, sizeof(uint32_t));
	c->owned_codes = (uint64_t *)malloc(std::max<size_t>(quads, 1) * sizeof(uint64_t));
	c->owned_sizes = (float *)malloc(std::max<size_t>(quads, 1) * sizeof(float));
	c->owned_quad_stars = (uint32_t *)malloc(std::max<size_t>(quads, 1) * 4 * sizeof(uint32_t));
	if (!c->owned_stars || !c->owned_buckets || !c->owned_codes || !c->owned_sizes || !c->owned_quad_stars) {
		indigo_solver_free_catalog(c);
		return false;
	}
	c->stars = c->owned_stars;
	c->buckets = c->owned_buckets;
	c->quad_codes = c->owned_codes;
	c->quad_sizes = c->owned_sizes;
	c->quad_stars = c->owned_quad_stars;
	return true;
}

// Catalogue stars (the used thinned stars, in thinned order) and the buckets;
// number receives each thinned star's catalogue number or NO_STAR.
bool start_catalog(const ThinnedStars &t, const QuadCount &count, float scale, SolverCatalog *c, std::vector<uint32_t> *number, std::string *error) {
	if (count.total.load() >= UINT32_MAX) {
		*error = "index maker: too many quads for one index file";
		return false;
	}
	number->assign(t.ra.size(), NO_STAR);
	uint32_t used = 0;
	for (size_t k = 0; k < t.ra.size(); k++)
		if (count.used[k].load(std::memory_order_relaxed))
			(*number)[k] = used++;
	if (!allocate_catalog(used, (uint32_t)count.total.load(), scale, c)) {
		*error = "index maker: out of memory";
		return false;
	}
	for (size_t k = 0; k < t.ra.size(); k++)
		if ((*number)[k] != NO_STAR)
			c->owned_stars[(*number)[k]] = { t.ra[k], t.dec[k] };
	for (uint32_t key = 0; key + 1 < INDIGO_SOLVER_BUCKET_COUNT; key++)
		c->owned_buckets[key + 1] = c->owned_buckets[key] + count.per_key[key].load(std::memory_order_relaxed);
	return true;
}

// Second pass: forms the quads again, a wave of blocks at a time, and places
// them in their buckets in block order.
void place_quads(const ThinnedStars &t, const QuadCells &cells, int threads, const std::vector<uint32_t> &number, SolverCatalog *c) {
	std::vector<uint32_t> next(c->buckets, c->buckets + INDIGO_SOLVER_BUCKET_COUNT - 1);
	size_t blocks = quad_block_count(cells), wave = 8 * (size_t)threads;
	std::vector<std::vector<QuadRecord>> records(wave);
	for (size_t first = 0; first < blocks; first += wave) {
		size_t n = std::min(wave, blocks - first);
		toolkit_parallel_blocks(n, threads, [&](size_t i) {
			records[i].clear();
			block_quads(t, cells, first + i, &records[i]);
		});
		for (size_t i = 0; i < n; i++)
			for (const QuadRecord &r : records[i]) {
				uint32_t j = next[indigo_solver_code_key(r.code)]++;
				c->owned_codes[j] = r.code;
				c->owned_sizes[j] = r.size;
				for (int m = 0; m < 4; m++)
					c->owned_quad_stars[4 * (size_t)j + (size_t)m] = number[r.stars[m]];
			}
	}
}

// Sorts the quads of each bucket by code, equal codes keeping their order.
void sort_buckets(SolverCatalog *c, int threads) {
	const uint32_t per_block = 16384, keys = INDIGO_SOLVER_BUCKET_COUNT - 1;
	toolkit_parallel_blocks((keys + per_block - 1) / per_block, threads, [c, per_block, keys](size_t b) {
		std::vector<uint32_t> order;
		std::vector<uint64_t> codes;
		std::vector<float> sizes;
		std::vector<uint32_t> stars;
		for (uint32_t key = (uint32_t)b * per_block; key < std::min(keys, (uint32_t)(b + 1) * per_block); key++) {
			uint32_t first = c->buckets[key], n = c->buckets[key + 1] - first;
			uint64_t *code = c->owned_codes + first;
			if (std::is_sorted(code, code + n))
				continue;
			order.resize(n);
			for (uint32_t i = 0; i < n; i++)
				order[i] = i;
			std::stable_sort(order.begin(), order.end(), [code](uint32_t x, uint32_t y) { return code[x] < code[y]; });
			codes.assign(code, code + n);
			sizes.assign(c->owned_sizes + first, c->owned_sizes + first + n);
			stars.assign(c->owned_quad_stars + 4 * (size_t)first, c->owned_quad_stars + 4 * ((size_t)first + n));
			for (uint32_t i = 0; i < n; i++) {
				code[i] = codes[order[i]];
				c->owned_sizes[first + i] = sizes[order[i]];
				memcpy(c->owned_quad_stars + 4 * ((size_t)first + i), &stars[4 * (size_t)order[i]], 4 * sizeof(uint32_t));
			}
		}
	});
}

// The catalogue of one scale; kept receives the number of thinned stars. The
// quads are formed twice, once to count them and once to place them, so that
// memory holds them only in the catalogue's own arrays.
bool make_catalog(const std::vector<ToolStar> &stars, float scale, const IndexMakerOptions &options, SolverCatalog *catalog, size_t *kept, std::string *error) {
	memset(catalog, 0, sizeof(*catalog));
	*kept = 0;
	if (!valid_options(stars, scale, options)) {
		*error = "index maker: invalid scale or options";
		return false;
	}
	IndexMakerOptions o = options;
	o.threads = o.threads > 0 ? o.threads : toolkit_usable_cores();
	double s = scale * DEG;
	ThinnedStars t = thin_stars(stars, s * o.star_cell, o.stars_per_cell, o.threads);
	*kept = t.ra.size();
	QuadCells cells;
	find_quad_cells(t, s, o, &cells);
	std::vector<uint32_t> number;
	{
		QuadCount count(t.ra.size());
		count_quads(t, cells, o.threads, &count);
		if (!start_catalog(t, count, scale, catalog, &number, error))
			return false;
	}
	place_quads(t, cells, o.threads, number, catalog);
	sort_buckets(catalog, o.threads);
	return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}

bool toolkit_make_catalog(const std::vector<ToolStar> &stars, float scale, const IndexMakerOptions &o, SolverCatalog *catalog, std::string *error) {
	size_t kept;
	return make_catalog(stars, scale, o, catalog, &kept, error);
}

// Creates folder and the folders above it that are missing; an empty name is
// the working directory.
static bool make_folder(const char *folder, std::string *error) {
	std::error_code failure;
	if (!folder || !*folder || std::filesystem::is_directory(folder, failure))
		return true;
	if (std::filesystem::create_directories(folder, failure) || std::filesystem::is_directory(folder))
		return true;
	*error = std::string("index maker: cannot create the folder ") + folder + ": " + (failure ? failure.message() : std::string("not a folder"));
	return false;
}

bool toolkit_make_index_files(const std::vector<ToolStar> &stars, const char *folder, const std::vector<float> &scales, const IndexMakerOptions &o, std::string *error) {
	auto start = std::chrono::steady_clock::now();
	if (!make_folder(folder, error))
		return false;
	for (float scale : scales) {
		char path[INDIGO_SOLVER_PATH_SIZE];
		if (!indigo_solver_index_file_name(path, sizeof(path), folder, scale)) {
			*error = "index maker: the index path does not fit";
			return false;
		}
		auto scale_start = std::chrono::steady_clock::now();
		SolverCatalog catalog;
		size_t kept;
		if (!make_catalog(stars, scale, o, &catalog, &kept, error))
			return false;
		bool ok = indigo_solver_write_index(path, &catalog);
		int reason = errno;
		printf("%s: %u stars, %u quads\n", path, catalog.star_count, catalog.quad_count);
		fflush(stdout);
		if (o.progress)
			fprintf(stderr, "%g°: %zu of %zu stars kept, %u in quads, %u quads, %.1f s (%.1f s in all)\n", scale, kept, stars.size(), catalog.star_count, catalog.quad_count,
				seconds_since(scale_start), seconds_since(start));
		indigo_solver_free_catalog(&catalog);
		if (!ok) {
			*error = std::string("index maker: cannot write ") + path + ": " + strerror(reason);
			return false;
		}
	}
	return true;
}
