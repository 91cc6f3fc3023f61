// The solve pipeline: stages of growing star counts over the ordered index
// files, the limits and every message of a solve.
#include "indigo_solver_pipeline.h"
#include "indigo_solver_image.h"
#include "indigo_solver_index.h"
#include "indigo_base.h"
#include "indigocat.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#define DEG (M_PI / 180)
// Radians per arcsecond.
#define ARCSEC 4.84813681109536e-6

// A zeroed solution whose epoch is 2000.
SolverSolution indigo_solver_default_solution() {
	SolverSolution s;
	memset(&s, 0, sizeof(s));
	s.epoch = 2000.0;
	return s;
}

// The field of view appears only when the scale equals a standard scale exactly.
void indigo_solver_index_label(float scale, char *buffer, size_t size) {
	const char *catalog = scale < 1 ? "Gaia DR3" : "Tycho-2";
	for (const SolverStandardIndex &index : indigo_solver_standard_indexes)
		if (index.scale == scale) {
			snprintf(buffer, size, "%g° %s (FOV %s)", scale, catalog, index.field_of_view);
			return;
		}
	snprintf(buffer, size, "%g° %s", scale, catalog);
}

bool indigo_solver_load_cached_index(SolverIndexCache *cache, const char *path) {
	// An empty path means nothing is cached. The same path reuses the loaded catalogue without
	// reading the file again.
	if (cache->path[0] && strcmp(cache->path, path) == 0) {
		indigo_debug("Index %s is already loaded", path);
		return true;
	}
	// The old index is released before loading, and the path is written only on success, so a
	// failed load leaves the cache empty.
	indigo_solver_unload_index(cache);
	if (!indigo_solver_load_index(path, &cache->catalog))
		return false;
	snprintf(cache->path, sizeof(cache->path), "%s", path);
	return true;
}

void indigo_solver_unload_index(SolverIndexCache *cache) {
	indigo_solver_free_catalog(&cache->catalog);
	cache->path[0] = 0;
}

// Star counts for the successive stages, at most three. Without a depth, n = 150 gives {40, 100,
// 150}, n = 60 gives {40, 60} and n = 40 gives {40}. With depth 50, n = 150 gives {50, 150}.
int indigo_solver_stages(int n, int depth, int stages[3]) {
	int count = 0;
	if (depth <= 0) {
		if (n > 40)
			stages[count++] = 40;
		if (n > 100)
			stages[count++] = 100;
	} else if (n > depth) {
		stages[count++] = depth;
	}
	stages[count++] = n;
	return count;
}

namespace {

// Buffers of one solve, freed together.
struct Buffers {
	SolverStar *stars = nullptr;
	SolverQuad *quads = nullptr;
	QuadMatch *quad_matches = nullptr;
	StarMatch *star_matches = nullptr;
	~Buffers() {
		free(stars);
		free(quads);
		free(quad_matches);
		free(star_matches);
	}
};

// The cone view of one index, freed whichever way its iteration ends.
struct ConeView {
	SolverCatalog view = {};
	// The destructor frees the cone mask on every return path of try_index.
	~ConeView() { indigo_solver_free_catalog(&view); }
};

// What the loop over stages and indexes found.
struct Outcome {
	bool solved = false;
	bool wrong_parity = false;
	float ra = 0, dec = 0, angle = 0, scale = 0, rms = 0;
	int parity = 0, fit_count = 0, pairs = 0;
	float index_scale = 0;
};

void set_message(SolverSolveResult *result, const char *message) {
	snprintf(result->message, sizeof(result->message), "%s", message);
}

const char *OUT_OF_MEMORY = "Failed to allocate memory";

bool aborted(const SolverContext *context) {
	return context->abort_flag && context->abort_flag->load();
}

// One (stage, index) pair; true when it solved (outcome filled).
bool try_index(int stage, int star_count, float scale, uint8_t *mono, const SolverHints *hints, int image_width, int image_height, float center_x, float center_y,
	SolverContext *context, SolveLimits *limits, Buffers *buffers, Outcome *outcome, bool *end_loops) {
	SolverRawHeader header;
	// The header is copied out of the buffer rather than read in place through a cast pointer.
	memcpy(&header, mono, sizeof(header));
	char label[256], path[INDIGO_SOLVER_PATH_SIZE];
	indigo_solver_index_label(scale, label, sizeof(label));
	indigo_debug("Solving with index %s...", label);
	// When the name does not fit, the load is skipped and the logged path is the emptied buffer.
	if (!indigo_solver_index_file_name(path, sizeof(path), context->folder, scale) || !indigo_solver_load_cached_index(context->cache, path)) {
		indigo_error("Failed to load %s", path);
		return false;
	}
	const SolverCatalog *catalog = &context->cache->catalog;
	if (catalog->quad_count == 0)
		return false;
	ConeView cone;
	if (hints->radius > 0) {
		// With a scale hint, r is the half diagonal in degrees. For example, 4000 x 3000 pixels at
		// 0.001°/px gives 2.5°. Without a hint, the index scale is used. The cone is then r larger
		// than the hint radius.
		double r = hints->scale > 0 ? 0.5 * sqrt((double)image_width * image_width + (double)image_height * image_height) * hints->scale : scale;
		double radius = hints->radius + r;
		// The hint RA is in hours, hence the factor of 15. Fewer than four stars in the cone
		// cannot form a quad, so this index is skipped.
		if (indigo_solver_cone_catalog(catalog, (float)(hints->ra * 15 * DEG), (float)(hints->dec * DEG), (float)(radius * DEG), &cone.view) < 4)
			return false;
		catalog = &cone.view;
	}
	// The flag is checked again after the load and the cone, which may take time.
	if (limits->stopped || aborted(context)) {
		*end_loops = true;
		return false;
	}
	// The cell is a tenth of the longer side. For example, 1000 x 800 gives cell 100 and a 10 x 8
	// grid.
	int cell = (header.width > header.height ? header.width : header.height) / 10;
	int used;
	int quads = indigo_solver_build_image_quads(buffers->stars, star_count, header.width, header.height, cell, &used, buffers->quads, INDIGO_SOLVER_MAX_QUADS);
	if (quads == 0)
		return false;
	indigo_debug("Stage %d: %d brightest stars, %d quads, %d catalog quads", stage, star_count, quads, (int)catalog->quad_count);
	int matches = indigo_solver_match_quads(buffers->quads, quads, catalog, buffers->quad_matches, INDIGO_SOLVER_MAX_QUAD_MATCHES, limits);
	int pairs = indigo_solver_match_stars(buffers->quad_matches, matches, buffers->star_matches, INDIGO_SOLVER_MAX_STAR_MATCHES, limits);
	if (limits->stopped) {
		*end_loops = true;
		return false;
	}
	Outcome o;
	if (!indigo_solver_compute_center_at(buffers->star_matches, pairs, center_x, center_y, &o.ra, &o.dec, &o.angle, &o.scale, &o.parity, &o.fit_count, &o.rms))
		return false;
	// A parity hint of 0 accepts either parity. A rejection is recorded so that the final message
	// can name it, and the search moves on to the next pair.
	if (hints->parity != 0 && hints->parity != o.parity) {
		indigo_debug("Solution with parity %d rejected by the parity hint %d", o.parity, hints->parity);
		outcome->wrong_parity = true;
		return false;
	}
	o.solved = true;
	// Carries over a parity rejection seen in an earlier pair.
	o.wrong_parity = outcome->wrong_parity;
	o.pairs = pairs;
	o.index_scale = scale;
	*outcome = o;
	return true;
}

// Stages over the ordered indexes until one pair solves or the loops end.
void search(uint8_t *mono, const SolverHints *hints, const float *order, int m, const int *stages, int stage_count, int image_width, int image_height, float center_x,
	float center_y, SolverContext *context, SolveLimits *limits, Buffers *buffers, Outcome *outcome) {
	for (int s = 1; s <= stage_count; s++)
		for (int j = 1; j <= m; j++) {
			// Without a scale hint, even stages walk the order backwards. With m = 3, stage 1
			// tries entries 0, 1, 2, stage 2 tries 2, 1, 0, and stage 3 tries 0, 1, 2.
			int entry = !(hints->scale > 0) && s % 2 == 0 ? m - j : j - 1;
			bool end_loops = false;
			if (try_index(s, stages[s - 1], order[entry], mono, hints, image_width, image_height, center_x, center_y, context, limits, buffers, outcome, &end_loops))
				return;
			if (end_loops || aborted(context))
				return;
		}
}

void fill_solution(const Outcome &o, const SolverHints *hints, int factor, int image_width, int image_height, SolverSolveResult *result) {
	SolverSolution &s = result->solution;
	// Radians are converted to hours for RA and to degrees for Dec.
	s.j2000_ra = o.ra / DEG / 15;
	s.j2000_dec = o.dec / DEG;
	// Epoch 0 asks for JNow, converted from J2000 with zero proper motion.
	if (hints->epoch == 0) {
		double ra = s.j2000_ra, dec = s.j2000_dec;
		indigocat_j2k_to_jnow_pm(&ra, &dec, 0, 0);
		s.ra = ra;
		s.dec = dec;
		s.epoch = 0;
	} else {
		s.ra = s.j2000_ra;
		s.dec = s.j2000_dec;
		s.epoch = 2000.0;
	}
	s.angle = o.angle / DEG;
	// The fit's scale is per binned pixel, so dividing by the factor gives degrees per unbinned
	// pixel, and the field sizes use the unbinned dimensions.
	s.scale = o.scale / DEG / factor;
	s.field_width = image_width * s.scale;
	s.field_height = image_height * s.scale;
	s.parity = o.parity;
	s.index_scale = o.index_scale;
	s.image_width = image_width;
	s.image_height = image_height;
	result->solved = true;
	// The rms is converted from radians to arcseconds.
	snprintf(result->message, sizeof(result->message), "Solved: %d of %d stars matched, rms %.2f\"", o.fit_count, o.pairs, o.rms / ARCSEC);
}

}

void indigo_solver_solve_image(uint8_t *mono, const SolverHints *hints_in, const float *scales, int scale_count, SolverContext *context, SolveLimits *limits,
	SolverSolveResult *result) {
	SolverHints hints = *hints_in;
	indigo_solver_clear_out_of_memory();
	// A downsample below 1 is treated as no binning.
	int factor = hints.downsample < 1 ? 1 : hints.downsample;
	SolverRawHeader header;
	memcpy(&header, mono, sizeof(header));
	int image_width = header.width, image_height = header.height;
	if (image_width / factor == 0 || image_height / factor == 0) {
		set_message(result, "Image is too small for downsampling");
		return;
	}
	indigo_solver_bin_image(mono, factor);
	Buffers buffers;
	buffers.stars = (SolverStar *)indigo_solver_alloc(INDIGO_SOLVER_MAX_STARS * sizeof(SolverStar));
	if (!buffers.stars) {
		set_message(result, OUT_OF_MEMORY);
		return;
	}
	int n = indigo_solver_image_stars(mono, buffers.stars, INDIGO_SOLVER_MAX_STARS);
	result->star_count = n;
	if (n < 4) {
		// Too few stars may come from a failed allocation, which gets its own message.
		set_message(result, indigo_solver_out_of_memory() ? OUT_OF_MEMORY : "Not enough stars detected");
		return;
	}
	if (aborted(context)) {
		set_message(result, "Aborted");
		return;
	}
	int stages[3];
	int stage_count = indigo_solver_stages(n, hints.depth, stages);
	result->stage_count = stage_count;
	// At least one slot is allocated even when scale_count is 0.
	float *order = (float *)indigo_solver_alloc((size_t)(scale_count > 0 ? scale_count : 1) * sizeof(float));
	if (!order) {
		set_message(result, OUT_OF_MEMORY);
		return;
	}
	// The ordering uses unbinned dimensions, matching a hint given per unbinned pixel.
	int m = indigo_solver_order_scales(context->folder, scales, scale_count, image_width, image_height, hints.scale > 0 ? hints.scale : 0, order);
	if (m == 0) {
		free(order);
		set_message(result, "No index files are selected, select at least one");
		return;
	}
	// A JNow hint position is converted to J2000 before it is used for the cone search.
	if (hints.radius > 0 && hints.epoch == 0)
		indigocat_jnow_to_j2k(&hints.ra, &hints.dec);
	buffers.quads = (SolverQuad *)indigo_solver_alloc(INDIGO_SOLVER_MAX_QUADS * sizeof(SolverQuad));
	buffers.quad_matches = (QuadMatch *)indigo_solver_alloc(INDIGO_SOLVER_MAX_QUAD_MATCHES * sizeof(QuadMatch));
	buffers.star_matches = (StarMatch *)indigo_solver_alloc(INDIGO_SOLVER_MAX_STAR_MATCHES * sizeof(StarMatch));
	if (!buffers.quads || !buffers.quad_matches || !buffers.star_matches) {
		free(order);
		set_message(result, OUT_OF_MEMORY);
		return;
	}
	if (aborted(context)) {
		free(order);
		set_message(result, "Aborted");
		return;
	}
	// The image centre in binned pixels (pixel centres at integers): columns and
	// rows dropped by the binning do not move it.
	float center_x = (float)((image_width - factor) / (2.0 * factor)), center_y = (float)((image_height - factor) / (2.0 * factor));
	Outcome outcome;
	search(mono, &hints, order, m, stages, stage_count, image_width, image_height, center_x, center_y, context, limits, &buffers, &outcome);
	free(order);
	// The message is chosen by priority: solved, out of memory, limit stop, abort, wrong parity,
	// and otherwise no solution.
	if (outcome.solved)
		fill_solution(outcome, &hints, factor, image_width, image_height, result);
	else if (indigo_solver_out_of_memory())
		set_message(result, OUT_OF_MEMORY);
	else if (limits->stopped)
		set_message(result, limits->stop_message);
	else if (aborted(context))
		set_message(result, "Aborted");
	else if (outcome.wrong_parity)
		set_message(result, "Solution has the wrong parity");
	else
		set_message(result, "No solution found");
}

void indigo_solver_run_solve(const uint8_t *bytes, size_t size, const char *extension, const SolverHints *hints, const float *scales, int scale_count, SolverContext *context,
	SolverSolveResult *result) {
	memset(result, 0, sizeof(*result));
	result->solution = indigo_solver_default_solution();
	// The deadline is cpu_limit seconds from now on the steady clock, and both matchers check it
	// through these limits.
	SolveLimits limits = { 0, context->abort_flag, false, nullptr };
	if (hints->cpu_limit > 0)
		limits.deadline = indigo_solver_now() + hints->cpu_limit;
	const char *message = nullptr;
	indigo_solver_clear_out_of_memory();
	uint8_t *mono = indigo_solver_decode_image(bytes, size, extension, hints->downsample < 1 ? 1 : hints->downsample, &message);
	if (!mono) {
		set_message(result, message);
		return;
	}
	indigo_solver_solve_image(mono, hints, scales, scale_count, context, &limits, result);
	// The decoded buffer belongs to this function and is freed after the solve.
	free(mono);
}
