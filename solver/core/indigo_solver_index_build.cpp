// Building a catalogue in memory from star and quad records: the arrays of an
// index file, codes sorted, buckets as prefix sums.
#include "indigo_solver_index.h"
#include "indigo_solver_quad.h"
#include "indigo_base.h"

#include <algorithm>
#include <stdlib.h>
#include <string.h>

// Star number of a pointer into stars, or -1 when it points elsewhere.
static int64_t star_number(const SolverStar *stars, uint32_t star_count, const SolverStar *star) {
	// Comparing addresses as integers rejects a pointer before the array or one not on a record
	// boundary; the quotient is then the star's position.
	uintptr_t start = (uintptr_t)stars, at = (uintptr_t)star;
	if (at < start || (at - start) % sizeof(SolverStar) != 0)
		return -1;
	uintptr_t number = (at - start) / sizeof(SolverStar);
	return number < star_count ? (int64_t)number : -1;
}

// Reorders codes, sizes and quad stars by code, equal codes keeping input
// order; false when memory runs out.
static bool sort_quads(SolverCatalog *catalog) {
	uint32_t q = catalog->quad_count;
	uint64_t *codes = catalog->owned_codes;
	// An already ordered array, including an empty one, needs no allocation and is left as it is.
	if (std::is_sorted(codes, codes + q))
		return true;
	uint32_t *order = (uint32_t *)indigo_solver_alloc((size_t)q * sizeof(uint32_t));
	uint64_t *new_codes = (uint64_t *)indigo_solver_alloc((size_t)q * sizeof(uint64_t));
	float *new_sizes = (float *)indigo_solver_alloc((size_t)q * sizeof(float));
	uint32_t *new_stars = (uint32_t *)indigo_solver_alloc((size_t)q * 4 * sizeof(uint32_t));
	if (!order || !new_codes || !new_sizes || !new_stars) {
		free(order);
		free(new_codes);
		free(new_sizes);
		free(new_stars);
		return false;
	}
	for (uint32_t j = 0; j < q; j++)
		order[j] = j;
	// Ties are broken by input position, so the plain sort acts as a stable one: equal codes keep
	// their input order.
	std::sort(order, order + q, [codes](uint32_t a, uint32_t b) { return codes[a] != codes[b] ? codes[a] < codes[b] : a < b; });
	for (uint32_t j = 0; j < q; j++) {
		new_codes[j] = codes[order[j]];
		new_sizes[j] = catalog->owned_sizes[order[j]];
		memcpy(new_stars + 4 * j, catalog->owned_quad_stars + 4 * order[j], 4 * sizeof(uint32_t));
	}
	// The catalogue takes ownership of the reordered copies; the old arrays are freed only after
	// the copies are complete.
	free(order);
	free(catalog->owned_codes);
	free(catalog->owned_sizes);
	free(catalog->owned_quad_stars);
	catalog->owned_codes = new_codes;
	catalog->owned_sizes = new_sizes;
	catalog->owned_quad_stars = new_stars;
	return true;
}

bool indigo_solver_catalog_build(const SolverStar *stars, uint32_t star_count, const SolverQuad *quads, uint32_t quad_count, float scale, SolverCatalog *catalog) {
	// The record is zeroed first so that every failure path below can hand it to
	// indigo_solver_free_catalog, which then releases only the arrays already allocated.
	memset(catalog, 0, sizeof(*catalog));
	catalog->scale = scale;
	catalog->star_count = star_count;
	catalog->quad_count = quad_count;
	catalog->owned_stars = (CatalogStar *)indigo_solver_alloc((size_t)star_count * sizeof(CatalogStar));
	// Allocated zeroed because the loop below counts quads into these slots before turning them
	// into prefix sums; one extra slot holds the end of the last key's range.
	catalog->owned_buckets = (uint32_t *)indigo_solver_calloc(INDIGO_SOLVER_BUCKET_COUNT, sizeof(uint32_t));
	catalog->owned_codes = (uint64_t *)indigo_solver_alloc((size_t)quad_count * sizeof(uint64_t));
	catalog->owned_sizes = (float *)indigo_solver_alloc((size_t)quad_count * sizeof(float));
	catalog->owned_quad_stars = (uint32_t *)indigo_solver_alloc((size_t)quad_count * 4 * sizeof(uint32_t));
	if (!catalog->owned_stars || !catalog->owned_buckets || !catalog->owned_codes || !catalog->owned_sizes || !catalog->owned_quad_stars) {
		indigo_solver_free_catalog(catalog);
		return false;
	}
	for (uint32_t i = 0; i < star_count; i++) {
		catalog->owned_stars[i].ra = stars[i].ra;
		catalog->owned_stars[i].dec = stars[i].dec;
	}
	for (uint32_t j = 0; j < quad_count; j++) {
		const SolverQuad *quad = quads + j;
		const SolverStar *members[4] = { quad->a, quad->b, quad->c, quad->d };
		for (int i = 0; i < 4; i++) {
			int64_t number = star_number(stars, star_count, members[i]);
			if (number < 0) {
				indigo_error("%s: quad %d references a star outside of the catalog", __FUNCTION__, (int)j);
				indigo_solver_free_catalog(catalog);
				return false;
			}
			catalog->owned_quad_stars[4 * j + i] = (uint32_t)number;
		}
		// A key must stay below INDIGO_SOLVER_BUCKET_COUNT - 1 because its count is stored at key
		// + 1, which must be a valid slot.
		if (indigo_solver_code_key(quad->code) >= INDIGO_SOLVER_BUCKET_COUNT - 1) {
			indigo_error("%s: quad %d has an invalid code %016llx", __FUNCTION__, (int)j, (unsigned long long)quad->code);
			indigo_solver_free_catalog(catalog);
			return false;
		}
		catalog->owned_codes[j] = quad->code;
		catalog->owned_sizes[j] = quad->size;
	}
	// Sorting by code comes before bucketing, so the quads of one key sit in a contiguous run that
	// a single bucket range can describe.
	if (!sort_quads(catalog)) {
		indigo_solver_free_catalog(catalog);
		return false;
	}
	uint32_t *buckets = catalog->owned_buckets;
	// After counting and the running sum, buckets[k] is the number of quads whose key is below k,
	// so key K owns quads buckets[K] to buckets[K+1]. For example, keys 0, 0, 2 count 2 at slot 1
	// and 1 at slot 3, which sum to 0, 2, 2, 3, 3…, giving key 2 the range [2, 3).
	for (uint32_t j = 0; j < quad_count; j++)
		buckets[indigo_solver_code_key(catalog->owned_codes[j]) + 1]++;
	for (uint32_t k = 1; k < INDIGO_SOLVER_BUCKET_COUNT; k++)
		buckets[k] += buckets[k - 1];
	// The public pointers are set only on success, so a failed build leaves them null.
	catalog->stars = catalog->owned_stars;
	catalog->buckets = catalog->owned_buckets;
	catalog->quad_codes = catalog->owned_codes;
	catalog->quad_sizes = catalog->owned_sizes;
	catalog->quad_stars = catalog->owned_quad_stars;
	return true;
}
