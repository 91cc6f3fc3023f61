// Solving core: quad codes, the one code function shared by the index maker
// and the solver.
#ifndef ZEL_INDIGO_SOLVER_QUAD_H
#define ZEL_INDIGO_SOLVER_QUAD_H

#include "indigo_solver_types.h"

#define INDIGO_SOLVER_CODE_MAX 1000

// Coordinates of c and d in the normalised frame of the baseline p -> q, and the
// baseline's length.
typedef struct {
	float cx, cy;
	float dx, dy;
	float length;
} SolverQuadFrame;

// Packs four code fields, clamping x1, y1, x2 to 0..1000 and y2 to -1000..1000.
uint64_t indigo_solver_pack_code(int x1, int y1, int x2, int y2);

// Splits a code into x1 (top 16 bits) and y1, x2, y2 as signed 16-bit values.
void indigo_solver_unpack_code(uint64_t code, uint16_t *x1, int16_t *y1, int16_t *x2, int16_t *y2);

// Bucket key of a code: x1 * 1001 + y1 with the two top fields read unsigned;
// values above 1,002,000 mean a code no packer could make.
uint32_t indigo_solver_code_key(uint64_t code);

// Frame of the baseline p -> q (p at (0, 0), q at (1, 0)) with c and d in it.
void indigo_solver_normalize_quad(const SolverStar *p, const SolverStar *q, const SolverStar *c, const SolverStar *d, SolverQuadFrame *frame);

// Fills quad with the code of the frame under the given swap and mirror choices
// and returns the code. The frame's origin becomes a, its far end b.
uint64_t indigo_solver_quad_code(SolverQuad *quad, SolverStar *p, SolverStar *q, SolverStar *c, SolverStar *d, const SolverQuadFrame *frame, bool swap, bool mirror);

// Writes up to n records for the four stars: the canonical code first, then the
// variants of near-tie choices with distinct codes. Returns the number written
// (0 only when n < 1).
int indigo_solver_make_quad_codes(int n, SolverStar *stars[4], SolverQuad *quads);

#endif
