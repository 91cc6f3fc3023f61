// Solving core: the records shared by every stage (stars, quads, catalogues)
// and the fatal allocation helper.
#ifndef ZEL_INDIGO_SOLVER_TYPES_H
#define ZEL_INDIGO_SOLVER_TYPES_H

#include <stddef.h>
#include <stdint.h>

// Paths built by the core never exceed this many bytes, terminator included.
#define INDIGO_SOLVER_PATH_SIZE 4096

// One catalogue star as stored in an index file: J2000, radians.
typedef struct {
	float ra;
	float dec;
} CatalogStar;

// One image star, or a catalogue star while an index is built.
typedef struct {
	float ra;                // radians; catalogue stars only
	float dec;               // radians; catalogue stars only
	float brightness_key;    // the smaller, the brighter
	float x;                 // column, pixels
	float y;                 // row, pixels
	int16_t use_count;
} SolverStar;

// One image or catalogue quad.
typedef struct {
	uint64_t code;
	float size;              // baseline length in the stars' coordinate unit
	float x1, y1, x2, y2;    // normalised coordinates of c and d
	SolverStar *a;           // baseline origin
	SolverStar *b;           // baseline far end
	SolverStar *c;           // star of (x1, y1)
	SolverStar *d;           // star of (x2, y2)
} SolverQuad;

// A catalogue in memory: mapped from an index file, built, or a cone view.
// All zero is an empty catalogue.
typedef struct {
	float scale;                     // degrees
	uint32_t star_count;
	uint32_t quad_count;
	const CatalogStar *stars;
	const uint32_t *buckets;         // INDIGO_SOLVER_BUCKET_COUNT entries
	const uint64_t *quad_codes;      // sorted ascending
	const float *quad_sizes;         // baseline, radians
	const uint32_t *quad_stars;      // four star numbers per quad: a, b, c, d
	const uint8_t *cone_mask;        // one byte per star, 1 = inside; null = all
	void *map_base;
	size_t map_size;
	CatalogStar *owned_stars;
	uint32_t *owned_buckets;
	uint64_t *owned_codes;
	float *owned_sizes;
	uint32_t *owned_quad_stars;
	uint8_t *owned_cone_mask;
} SolverCatalog;

// malloc and calloc of the core (a size of 0 allocates one byte): on failure
// they log "Failed to allocate memory", note it for the calling thread and
// return null; the caller gives up and the solve reports the failure.
void *indigo_solver_alloc(size_t size);
void *indigo_solver_calloc(size_t count, size_t size);
// Whether an allocation of this thread failed since the last clear.
bool indigo_solver_out_of_memory();
void indigo_solver_clear_out_of_memory();
// For tests: allocations of this thread after the next count fail (-1: none do).
void indigo_solver_fail_allocations_after(long count);

#endif
