// Solving core: the search for a solution. The order of index files for a
// field, the search cone, image quads, the solve's limits, quad matching, star
// matching and the tangent-plane fit of the solution.
#ifndef ZEL_INDIGO_SOLVER_MATCH_H
#define ZEL_INDIGO_SOLVER_MATCH_H

#include "indigo_solver_types.h"

#include <atomic>

// Time limit and abort request of one solve, shared by both matchers.
typedef struct {
	double deadline;                          // steady-clock seconds; 0 = none
	const std::atomic<bool> *abort_flag;      // may be null
	bool stopped;
	const char *stop_message;                 // "Aborted", "CPU time limit exceeded"
} SolveLimits;

// An image quad paired with a catalogue quad of similar code.
typedef struct {
	const SolverQuad *quad;
	const CatalogStar *stars[4];    // the catalogue quad's a, b, c, d
	float ratio;                    // image size / catalogue size
	int32_t votes;
} QuadMatch;

// An image star paired with a catalogue star.
typedef struct {
	const SolverStar *image_star;
	const CatalogStar *catalog_star;
	int32_t votes;
} StarMatch;

// Affine model: xi = c0 + c1 x + c2 y, eta = d0 + d1 x + d2 y.
typedef struct {
	float c0, c1, c2;
	float d0, d1, d2;
	float scale;    // radians per binned pixel
	float rms;      // radians
	int32_t count;
} PlaneFit;

// Working data of one solution: per pair the image offset from the centre,
// the standard coordinates of its catalogue star and whether they exist.
typedef struct {
	int count;
	float *x, *y, *xi, *eta;
	bool *usable;
	float *work_x, *work_y, *work_xi, *work_eta;
} FitSet;

// Steady clock, seconds.
double indigo_solver_now();

// Sets stopped with its message on an abort request or past the deadline;
// returns stopped.
bool indigo_solver_check_limits(SolveLimits *limits);

// Scales (degrees) in the order they are tried for a field of width x height
// unbinned pixels with a scale hint (degrees per pixel, 0 = none). Returns the
// count written to ordered (room for count entries).
int indigo_solver_order_scales(const char *folder, const float *scales, int count, int width, int height, double scale_hint, float *ordered);

// A view of source restricted to the stars within radius of (ra, dec), all in
// radians; a radius of pi or more takes the whole sky. Returns the stars inside.
uint32_t indigo_solver_cone_catalog(const SolverCatalog *source, float ra, float dec, float radius, SolverCatalog *view);

// Quads of the brightest star of each cell (cell pixels square) among the
// first k stars. Returns the number written (at most maximum); 0 for cell < 1.
int indigo_solver_build_image_quads(SolverStar *stars, int k, int width, int height, int cell, int *used, SolverQuad *quads, int maximum);

// Pairs image quads with catalogue quads and keeps those of the common scale.
int indigo_solver_match_quads(const SolverQuad *quads, int quad_count, const SolverCatalog *catalog, QuadMatch *matches, int maximum, SolveLimits *limits);

// The two steps of indigo_solver_match_quads before the scale filter: every
// catalogue quad within 1 of each image quad's code (the count, or -1 when the
// limits stopped it), and the votes of matches sharing a star pair (false when
// stopped).
int indigo_solver_lookup_quads(const SolverQuad *quads, int quad_count, const SolverCatalog *catalog, QuadMatch *matches, int maximum, SolveLimits *limits);
bool indigo_solver_vote_quads(QuadMatch *matches, int count, SolveLimits *limits);

// Star pairs ranked by the quad matches supporting them, each star once.
int indigo_solver_match_stars(const QuadMatch *matches, int count, StarMatch *stars, int maximum, SolveLimits *limits);

bool indigo_solver_fit_plane(const float *x, const float *y, const float *z, int n, double *p0, double *p1, double *p2);
bool indigo_solver_fit_affine(const FitSet *set, const bool *selection, PlaneFit *fit);
int indigo_solver_fit_iterative(const FitSet *set, bool *selection, PlaneFit *fit);

// Fits the star pairs of a width x height binned image and gives the sky
// position of its centre (width / 2, height / 2), rotation, scale (radians per
// binned pixel), parity, pairs kept and rms. Angles in radians.
bool indigo_solver_compute_center(const StarMatch *matches, int count, int width, int height, float *ra, float *dec, float *angle, float *scale, int *parity, int *fit_count,
	float *rms);

// The same with the centre given in binned pixel coordinates.
bool indigo_solver_compute_center_at(const StarMatch *matches, int count, float center_x, float center_y, float *ra, float *dec, float *angle, float *scale, int *parity,
	int *fit_count, float *rms);

#endif
