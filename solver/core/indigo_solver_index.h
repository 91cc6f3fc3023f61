// Solving core: .isix index files. Names, the mapped reader, the writer and the
// building of a catalogue from star and quad records.
#ifndef ZEL_INDIGO_SOLVER_INDEX_H
#define ZEL_INDIGO_SOLVER_INDEX_H

#include "indigo_solver_types.h"

#include <stdio.h>

#define INDIGO_SOLVER_INDEX_MAGIC 0x58495349u      // "ISIX"
#define INDIGO_SOLVER_INDEX_VERSION 2u
#define INDIGO_SOLVER_INDEX_HEADER_SIZE 64
#define INDIGO_SOLVER_GRID_SIZE 1001u
#define INDIGO_SOLVER_BUCKET_COUNT (1001u * 1001u + 1u)
#define INDIGO_SOLVER_STANDARD_SCALE_COUNT 7

// The first fields of an index header.
typedef struct {
	uint32_t magic;
	uint32_t version;
	float scale;
	uint32_t star_count;
	uint32_t quad_count;
} SolverIndexHeader;

// One of the seven standard index files and its label texts.
typedef struct {
	float scale;                 // degrees
	const char *catalog_label;   // "Tycho-2", "Gaia DR3"
	const char *field_of_view;
	const char *download_size;
} SolverStandardIndex;

extern const SolverStandardIndex indigo_solver_standard_indexes[INDIGO_SOLVER_STANDARD_SCALE_COUNT];

// "%02d" for a whole scale, else "%04.1f" (0.2 -> "00.2", 1 -> "01").
void indigo_solver_scale_text(float scale, char *buffer, size_t size);

// "gaia" below 1 degree, else "tyc2".
const char *indigo_solver_catalog_name(float scale);

// "[folder[/]]index-%sdeg-%s.isix". False (buffer emptied, error logged) when the
// result does not fit the buffer: a path is never cut.
bool indigo_solver_index_file_name(char *buffer, size_t size, const char *folder, float scale);

// Reads exactly 64 bytes; failures are written to standard error.
bool indigo_solver_index_read_header(FILE *file, SolverIndexHeader *header);

// Maps and checks an index file; on failure the record is zeroed.
bool indigo_solver_load_index(const char *path, SolverCatalog *catalog);

// Picks among scales (degrees, list order) the readable index that suits a field
// of width x height (radians). path receives up to path_size bytes.
bool indigo_solver_select_index(const char *folder, const float *scales, int count, float field_width, float field_height, char *path, size_t path_size, float *scale);

// indigo_solver_select_index over the standard scales, then the load.
bool indigo_solver_select_and_load_index(const char *folder, float field_width, float field_height, SolverCatalog *catalog);

// Unmaps and frees what the record holds and zeroes it; null does nothing.
void indigo_solver_free_catalog(SolverCatalog *catalog);

// Writes the catalogue as an index file. False after logging, with errno
// telling why.
bool indigo_solver_write_index(const char *path, const SolverCatalog *catalog);

// Writes zero bytes up to a multiple of 8, then the data; position advances.
bool indigo_solver_write_aligned(FILE *file, const void *data, size_t length, uint64_t *position);

// Builds a catalogue owning its arrays from stars (RA and Dec used) and quads
// whose star pointers point into stars; false (logged) on a bad quad or when
// memory runs out.
bool indigo_solver_catalog_build(const SolverStar *stars, uint32_t star_count, const SolverQuad *quads, uint32_t quad_count, float scale, SolverCatalog *catalog);

#endif
