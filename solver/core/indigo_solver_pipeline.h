// Solving core: the solve pipeline. Decodes an image file, prepares it,
// detects stars and tries the index files in stages of growing star counts
// until one gives a consistent solution, a limit stops it or all are tried.
#ifndef ZEL_INDIGO_SOLVER_PIPELINE_H
#define ZEL_INDIGO_SOLVER_PIPELINE_H

#include "indigo_solver_types.h"
#include "indigo_solver_match.h"

#include <atomic>

#define INDIGO_SOLVER_MAX_STARS 500
#define INDIGO_SOLVER_MAX_QUADS 1000000
#define INDIGO_SOLVER_MAX_QUAD_MATCHES 1000000
#define INDIGO_SOLVER_MAX_STAR_MATCHES 1000
#define INDIGO_SOLVER_INDEX_PATH_SIZE INDIGO_SOLVER_PATH_SIZE

// What the user tells about the image.
typedef struct {
	double radius;        // degrees around (ra, dec); 0 or less = no position hint
	double ra;            // hours
	double dec;           // degrees
	double epoch;         // 0 = JNow (and the solution in JNow), else J2000
	double scale;         // degrees per pixel; 0 or less = none
	int32_t parity;       // 0 = any, else only that parity
	int32_t downsample;   // binning factor; below 1 counts as 1
	int32_t depth;        // 0 or less = automatic stages, else first stage's star count
	int32_t cpu_limit;    // seconds; 0 or less = unlimited
} SolverHints;

// A solution; the default is all zero with epoch 2000.
typedef struct {
	double ra;            // hours, in epoch
	double dec;           // degrees
	double epoch;         // 2000.0 or 0 (JNow)
	double angle;         // degrees, 0 up to 360
	double field_width;   // degrees
	double field_height;  // degrees
	double scale;         // degrees per pixel of the image handed to the solve
	int32_t parity;       // -1 or +1, 0 when unsolved
	float index_scale;    // degrees
	double j2000_ra;      // hours
	double j2000_dec;     // degrees
	int32_t image_width;
	int32_t image_height;
} SolverSolution;

typedef struct {
	bool solved;
	SolverSolution solution;
	char message[256];
	int star_count;       // image stars detected
	int stage_count;      // stages planned
} SolverSolveResult;

// The index kept mapped between solves.
typedef struct {
	char path[INDIGO_SOLVER_INDEX_PATH_SIZE];    // empty = nothing loaded
	SolverCatalog catalog;
} SolverIndexCache;

// What a solve needs besides the image: the index folder, the kept index and
// the abort request.
typedef struct {
	const char *folder;
	SolverIndexCache *cache;
	const std::atomic<bool> *abort_flag;
} SolverContext;

SolverSolution indigo_solver_default_solution();

// "%g° %s (FOV %s)" for a standard scale, else "%g° %s".
void indigo_solver_index_label(float scale, char *buffer, size_t size);

// Maps path into the cache unless it is already there.
bool indigo_solver_load_cached_index(SolverIndexCache *cache, const char *path);
void indigo_solver_unload_index(SolverIndexCache *cache);

// Star counts of the stages for n detected stars and a depth hint; returns the
// number of stages (at most 3).
int indigo_solver_stages(int n, int depth, int stages[3]);

// Decodes an image file into a new 16-bit monochrome raw image (freed with
// free()), checking that factor leaves at least one pixel. Null with the
// failure's message otherwise.
uint8_t *indigo_solver_decode_image(const uint8_t *bytes, size_t size, const char *extension, int factor, const char **message);

// Solves a decoded 16-bit monochrome raw image (binned in place) with the
// scales (degrees) of the indexes in use.
void indigo_solver_solve_image(uint8_t *mono, const SolverHints *hints, const float *scales, int scale_count, SolverContext *context, SolveLimits *limits,
	SolverSolveResult *result);

// The whole solve of an image file.
void indigo_solver_run_solve(const uint8_t *bytes, size_t size, const char *extension, const SolverHints *hints, const float *scales, int scale_count, SolverContext *context,
	SolverSolveResult *result);

#endif
