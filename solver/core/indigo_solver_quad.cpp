// Quad codes: a code of four stars that does not change under translation,
// rotation, scaling or mirroring, with the variants of near-tie choices.
#include "indigo_solver_quad.h"

#include <math.h>

#define TIE 1e-12
#define VARIANT_BAND 0.005

// Packs the four fields into 16-bit lanes, x1 in the top lane and y2 in the bottom. y2 is stored
// as two's complement, so -3 becomes 0xFFFD. The other three fields are clamped to 0..1000 and
// never carry a sign bit.
uint64_t indigo_solver_pack_code(int x1, int y1, int x2, int y2) {
	auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
	uint64_t a = (uint16_t)clamp(x1, 0, INDIGO_SOLVER_CODE_MAX);
	uint64_t b = (uint16_t)clamp(y1, 0, INDIGO_SOLVER_CODE_MAX);
	uint64_t c = (uint16_t)clamp(x2, 0, INDIGO_SOLVER_CODE_MAX);
	uint64_t d = (uint16_t)(int16_t)clamp(y2, -INDIGO_SOLVER_CODE_MAX, INDIGO_SOLVER_CODE_MAX);
	return (a << 48) | (b << 32) | (c << 16) | d;
}

// Any null pointer skips its field. y1 and x2 are read as signed, but the packer only writes
// 0..1000 there, so they come back non-negative.
void indigo_solver_unpack_code(uint64_t code, uint16_t *x1, int16_t *y1, int16_t *x2, int16_t *y2) {
	if (x1)
		*x1 = (uint16_t)(code >> 48);
	if (y1)
		*y1 = (int16_t)(uint16_t)(code >> 32);
	if (x2)
		*x2 = (int16_t)(uint16_t)(code >> 16);
	if (y2)
		*y2 = (int16_t)(uint16_t)code;
}

// Only the top 32 bits count. For example, x1 = 500 and y1 = 20 give 500 * 1001 + 20 = 500520, and
// the largest valid key is 1000 * 1001 + 1000 = 1,002,000. A field above 1000 gives UINT32_MAX,
// which no bucket uses.
uint32_t indigo_solver_code_key(uint64_t code) {
	uint32_t x1 = (uint32_t)(code >> 48) & 0xFFFF;
	uint32_t y1 = (uint32_t)(code >> 32) & 0xFFFF;
	if (x1 > INDIGO_SOLVER_CODE_MAX || y1 > INDIGO_SOLVER_CODE_MAX)
		return UINT32_MAX;
	return x1 * (INDIGO_SOLVER_CODE_MAX + 1) + y1;
}

// Projects c and d onto the unit baseline (dot product for x, cross product for y) and divides by
// its length. For example, p = (0, 0), q = (2, 0) and c = (1, 1) give cx = 0.5 and cy = 0.5.
void indigo_solver_normalize_quad(const SolverStar *p, const SolverStar *q, const SolverStar *c, const SolverStar *d, SolverQuadFrame *frame) {
	float bx = q->x - p->x;
	float by = q->y - p->y;
	float length = (float)sqrt((double)(bx * bx + by * by));
	float ux = bx / length;
	float uy = by / length;
	float cx = c->x - p->x, cy = c->y - p->y;
	float dx = d->x - p->x, dy = d->y - p->y;
	frame->cx = (ux * cx + uy * cy) / length;
	frame->cy = (ux * cy - uy * cx) / length;
	frame->dx = (ux * dx + uy * dy) / length;
	frame->dy = (ux * dy - uy * dx) / length;
	frame->length = length;
}

// Whether d comes first in the frame (the smaller x, then the smaller y).
static bool swap_choice(const SolverQuadFrame *f) {
	// Compares x beyond TIE first. Only when the x values tie does y decide, and d comes first
	// only if its y is smaller by more than TIE.
	if (fabs((double)f->dx - f->cx) > TIE)
		return f->dx < f->cx;
	return (double)f->dy < (double)f->cy - TIE;
}

static void ordered(const SolverQuadFrame *f, bool swap, float *x1, float *y1, float *x2, float *y2) {
	*x1 = swap ? f->dx : f->cx;
	*y1 = swap ? f->dy : f->cy;
	*x2 = swap ? f->cx : f->dx;
	*y2 = swap ? f->cy : f->dy;
}

// Whether the frame is mirrored so that the first star lies above the baseline.
static bool mirror_choice(const SolverQuadFrame *f, bool swap) {
	float x1, y1, x2, y2;
	ordered(f, swap, &x1, &y1, &x2, &y2);
	// After the mirror, the first star's y is never below -TIE, which fits the packer's 0..1000
	// range for y1. Only y2 keeps a signed range.
	return y1 < -TIE || (fabs(y1) <= TIE && y2 < -TIE);
}

// x1000, rounded half to even; NaN counts as 0, then clamped.
static int code_field(float value, int lo, int hi) {
	// nearbyint uses the current rounding mode, so 0.4567 becomes 457. The test !(r >= lo) is true
	// both below lo and for NaN, and r != r then tells the two cases apart.
	double r = nearbyint((double)(value * 1000.0f));
	if (!(r >= lo))
		return r != r ? 0 : lo;
	return r > hi ? hi : (int)r;
}

// The star placed first becomes quad->c, so quad->x1 and quad->y1 always belong to quad->c.
uint64_t indigo_solver_quad_code(SolverQuad *quad, SolverStar *p, SolverStar *q, SolverStar *c, SolverStar *d, const SolverQuadFrame *frame, bool swap, bool mirror) {
	float x1, y1, x2, y2;
	ordered(frame, swap, &x1, &y1, &x2, &y2);
	if (mirror) {
		y1 = -y1;
		y2 = -y2;
	}
	uint64_t code = indigo_solver_pack_code(code_field(x1, 0, 1000), code_field(y1, 0, 1000), code_field(x2, 0, 1000), code_field(y2, -1000, 1000));
	quad->code = code;
	quad->size = frame->length;
	quad->x1 = x1;
	quad->y1 = y1;
	quad->x2 = x2;
	quad->y2 = y2;
	quad->a = p;
	quad->b = q;
	quad->c = swap ? d : c;
	quad->d = swap ? c : d;
	return code;
}

namespace {

// One orientation of the baseline with its own choices.
struct Orientation {
	// p and q are the baseline ends in this direction, and c and d are the other two stars in
	// caller order.
	SolverStar *p, *q, *c, *d;
	SolverQuadFrame frame;
	bool swap, mirror;
	float x1, y1, x2, y2;    // after the choices
};

// Stores the coordinates after the canonical choices, so that smaller() can compare the two
// baseline directions.
void orient(Orientation *o, SolverStar *p, SolverStar *q, SolverStar *c, SolverStar *d) {
	o->p = p;
	o->q = q;
	o->c = c;
	o->d = d;
	indigo_solver_normalize_quad(p, q, c, d, &o->frame);
	o->swap = swap_choice(&o->frame);
	o->mirror = mirror_choice(&o->frame, o->swap);
	ordered(&o->frame, o->swap, &o->x1, &o->y1, &o->x2, &o->y2);
	if (o->mirror) {
		o->y1 = -o->y1;
		o->y2 = -o->y2;
	}
}

// Whether b's coordinates are smaller than a's, field by field beyond the tie band.
bool smaller(const Orientation *b, const Orientation *a) {
	// Lexicographic order over x1, y1, x2, y2 with the TIE tolerance. A full tie returns false, so
	// the forward direction is kept.
	if (fabs((double)b->x1 - a->x1) > TIE)
		return b->x1 < a->x1;
	if ((double)b->y1 < (double)a->y1 - TIE)
		return true;
	if ((double)a->y1 < (double)b->y1 - TIE)
		return false;
	if (fabs((double)b->x2 - a->x2) > TIE)
		return b->x2 < a->x2;
	return (double)b->y2 < (double)a->y2 - TIE;
}

struct Collector {
	SolverQuad *quads;
	int count;
	int limit;

	// The limit is checked before any work, and a code already collected is dropped by a linear
	// scan of the records so far.
	void add(const Orientation *o, bool swap, bool mirror) {
		if (count >= limit)
			return;
		SolverQuad quad;
		uint64_t code = indigo_solver_quad_code(&quad, o->p, o->q, o->c, o->d, &o->frame, swap, mirror);
		for (int i = 0; i < count; i++)
			if (quads[i].code == code)
				return;
		quads[count++] = quad;
	}

	// The orientation's own record, then its mirror and swap variants.
	void add_orientation(const Orientation *o) {
		// A choice within VARIANT_BAND could flip under pixel noise, so the records of the other
		// choice are added as well. This gives up to four records per orientation.
		const SolverQuadFrame *f = &o->frame;
		add(o, o->swap, o->mirror);
		// This is the first star's frame y before the mirror; its absolute value is the same
		// either way.
		float first_y = o->swap ? f->dy : f->cy;
		if (fabs(first_y) < VARIANT_BAND)
			add(o, o->swap, !o->mirror);
		if (fabs((double)f->cx - f->dx) < VARIANT_BAND) {
			bool swap = !o->swap;
			bool mirror = mirror_choice(f, swap);
			add(o, swap, mirror);
			float other_y = swap ? f->dy : f->cy;
			if (fabs(other_y) < VARIANT_BAND)
				add(o, swap, !mirror);
		}
	}
};

}

// Returns 0 without reading the stars when n < 1.
int indigo_solver_make_quad_codes(int n, SolverStar *stars[4], SolverQuad *quads) {
	if (n < 1)
		return 0;
	static const int pairs[6][2] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } };
	int best = 0;
	// Starting at -1 means the first pair is taken even if its length is zero. The strict > keeps
	// the earliest pair when lengths are equal.
	float best_distance = -1;
	for (int i = 0; i < 6; i++) {
		float dx = stars[pairs[i][1]]->x - stars[pairs[i][0]]->x;
		float dy = stars[pairs[i][1]]->y - stars[pairs[i][0]]->y;
		float distance = dx * dx + dy * dy;
		if (distance > best_distance) {
			best_distance = distance;
			best = i;
		}
	}
	int pi = pairs[best][0], qi = pairs[best][1];
	SolverStar *others[2];
	int k = 0;
	// The two stars off the baseline keep their original index order; swap_choice decides their
	// final order.
	for (int i = 0; i < 4; i++)
		if (i != pi && i != qi)
			others[k++] = stars[i];
	Orientation forward, backward;
	orient(&forward, stars[pi], stars[qi], others[0], others[1]);
	// Both directions of the same baseline are oriented, and the smaller coordinates are chosen,
	// so the code does not depend on which end the caller listed first.
	orient(&backward, stars[qi], stars[pi], others[0], others[1]);
	const Orientation *chosen = smaller(&backward, &forward) ? &backward : &forward;
	const Orientation *other = chosen == &forward ? &backward : &forward;
	Collector collector = { quads, 0, n };
	collector.add_orientation(chosen);
	// When both directions have nearly the same x1, the direction choice could also flip, so the
	// other direction's records are added too. That makes at most eight records before duplicates
	// are dropped.
	if (fabs((double)forward.x1 - backward.x1) < VARIANT_BAND)
		collector.add_orientation(other);
	return collector.count;
}
