// The solution: an affine tangent-plane fit of star pairs with outlier
// rejection, seeded from triples of the best-voted pairs.
#include "indigo_solver_match.h"
#include "indigo_solver_sky.h"
#include "indigo_base.h"

#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

// One arcsecond in radians, used only to print the scale and rms in arcseconds.
#define ARCSEC 4.84813681109536e-6
#define MAX_ROUNDS 20
// With 8 seeds there are at most 56 triples on each of 8 tangent planes, or 448 fits.
#define SEEDS 8
#define REFINEMENTS 5

// This is a least-squares fit of z = p0 + p1 x + p2 y. The 3x3 normal equations are solved by
// Cramer's rule.
bool indigo_solver_fit_plane(const float *x, const float *y, const float *z, int n, double *p0, double *p1, double *p2) {
	double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0, sz = 0, sxz = 0, syz = 0;
	for (int i = 0; i < n; i++) {
		double X = x[i], Y = y[i], Z = z[i];
		sx += X;
		sy += Y;
		sxx += X * X;
		sxy += X * Y;
		syy += Y * Y;
		sz += Z;
		sxz += X * Z;
		syz += Y * Z;
	}
	double a[3][3] = { { (double)n, sx, sy }, { sx, sxx, sxy }, { sy, sxy, syy } };
	double b[3] = { sz, sxz, syz };
	auto det3 = [](const double m[3][3]) {
		return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
	};
	double det = det3(a);
	// Collinear or coincident points make the determinant vanish. Written as !(>=), the test also
	// rejects a NaN determinant.
	if (!(fabs(det) >= 1e-14))
		return false;
	double p[3];
	for (int c = 0; c < 3; c++) {
		double m[3][3];
		memcpy(m, a, sizeof(m));
		for (int r = 0; r < 3; r++)
			m[r][c] = b[r];
		p[c] = det3(m) / det;
	}
	*p0 = p[0];
	*p1 = p[1];
	*p2 = p[2];
	return true;
}

// Copies the selected, usable pairs into the set's work arrays and fits xi and eta separately.
// scale is the mean length of the two pixel-axis vectors, in radians per pixel. rms is the
// residual in radians. The fit fails with fewer than 3 points, a zero scale or a non-finite rms.
bool indigo_solver_fit_affine(const FitSet *set, const bool *selection, PlaneFit *fit) {
	int n = 0;
	for (int i = 0; i < set->count; i++)
		if (selection[i] && set->usable[i]) {
			set->work_x[n] = set->x[i];
			set->work_y[n] = set->y[i];
			set->work_xi[n] = set->xi[i];
			set->work_eta[n] = set->eta[i];
			n++;
		}
	if (n < 3)
		return false;
	double c[3], d[3];
	if (!indigo_solver_fit_plane(set->work_x, set->work_y, set->work_xi, n, &c[0], &c[1], &c[2]) ||
		!indigo_solver_fit_plane(set->work_x, set->work_y, set->work_eta, n, &d[0], &d[1], &d[2]))
		return false;
	fit->c0 = (float)c[0];
	fit->c1 = (float)c[1];
	fit->c2 = (float)c[2];
	fit->d0 = (float)d[0];
	fit->d1 = (float)d[1];
	fit->d2 = (float)d[2];
	fit->scale = (float)((sqrt(c[1] * c[1] + d[1] * d[1]) + sqrt(c[2] * c[2] + d[2] * d[2])) / 2);
	double sum = 0;
	for (int i = 0; i < n; i++) {
		double u = set->work_xi[i] - (c[0] + c[1] * set->work_x[i] + c[2] * set->work_y[i]);
		double v = set->work_eta[i] - (d[0] + d[1] * set->work_x[i] + d[2] * set->work_y[i]);
		sum += u * u + v * v;
	}
	fit->rms = (float)sqrt(sum / n);
	fit->count = n;
	return fit->scale > 0 && isfinite(fit->rms);
}

// Selects every usable pair within three pixels of the fit; returns the count.
static int select_close(const FitSet *set, const PlaneFit *fit, bool *selection) {
	// scale is in radians per pixel, so this limit is 3 pixels on the sky. At 1 arcsecond per
	// pixel, it is 3 arcseconds.
	double limit = 3.0 * fit->scale;
	int n = 0;
	for (int i = 0; i < set->count; i++) {
		bool in = false;
		if (set->usable[i]) {
			double u = set->xi[i] - (fit->c0 + fit->c1 * set->x[i] + fit->c2 * set->y[i]);
			double v = set->eta[i] - (fit->d0 + fit->d1 * set->x[i] + fit->d2 * set->y[i]);
			in = sqrt(u * u + v * v) <= limit;
		}
		selection[i] = in;
		n += in;
	}
	return n;
}

// selection is both the seed and the output. The code fits, reselects every pair within 3 pixels,
// and repeats until the selection stops changing. After MAX_ROUNDS rounds it fits once more on the
// last selection. It returns the count kept, or 0.
int indigo_solver_fit_iterative(const FitSet *set, bool *selection, PlaneFit *fit) {
	std::vector<char> next((size_t)set->count);
	for (int round = 0; round < MAX_ROUNDS; round++) {
		if (!indigo_solver_fit_affine(set, selection, fit))
			return 0;
		bool *chosen = (bool *)next.data();
		int n = select_close(set, fit, chosen);
		if (n < 3)
			return 0;
		// The new selection is compared before it overwrites the old one.
		bool same = memcmp(chosen, selection, (size_t)set->count * sizeof(bool)) == 0;
		memcpy(selection, chosen, (size_t)set->count * sizeof(bool));
		if (same)
			return n;
	}
	return indigo_solver_fit_affine(set, selection, fit) ? fit->count : 0;
}

namespace {

// The pairs' image offsets and a FitSet over them with its own storage.
struct Pairs {
	std::vector<float> x, y, xi, eta, wx, wy, wxi, weta;
	std::vector<char> usable;
	FitSet set;

	// FitSet points into this object's own vectors, so a Pairs must not be copied or moved after
	// construction.
	explicit Pairs(int n) : x(n), y(n), xi(n), eta(n), wx(n), wy(n), wxi(n), weta(n), usable(n) {
		set = { n, x.data(), y.data(), xi.data(), eta.data(), (bool *)usable.data(), wx.data(), wy.data(), wxi.data(), weta.data() };
	}

	// Standard coordinates of every catalogue star on the plane at (ra0, dec0).
	void project(const std::vector<StarMatch> &pairs, float ra0, float dec0) {
		// A pair whose projection fails is marked unusable and is skipped by every fit.
		for (size_t i = 0; i < pairs.size(); i++)
			usable[i] = indigo_solver_project(ra0, dec0, pairs[i].catalog_star->ra, pairs[i].catalog_star->dec, &xi[i], &eta[i]);
	}
};

struct Best {
	PlaneFit fit = {};
	std::vector<char> selection;
	float ra0 = 0, dec0 = 0;
};

// Tries every triple of the seed pairs on each seed's tangent plane.
void search_seeds(const std::vector<StarMatch> &pairs, Pairs &p, Best *best) {
	int n = (int)pairs.size(), m = std::min(n, SEEDS);
	std::vector<char> selection((size_t)n);
	for (int t = 0; t < m; t++) {
		float ra0 = pairs[(size_t)t].catalog_star->ra, dec0 = pairs[(size_t)t].catalog_star->dec;
		p.project(pairs, ra0, dec0);
		for (int i = 0; i < m; i++)
			for (int j = i + 1; j < m; j++)
				for (int k = j + 1; k < m; k++) {
					if (!p.usable[(size_t)i] || !p.usable[(size_t)j] || !p.usable[(size_t)k])
						continue;
					std::fill(selection.begin(), selection.end(), 0);
					selection[(size_t)i] = selection[(size_t)j] = selection[(size_t)k] = 1;
					PlaneFit fit;
					int count = indigo_solver_fit_iterative(&p.set, (bool *)selection.data(), &fit);
					// A triple wins by keeping more pairs. A tie goes to the lower rms. count > 0
					// stops a failed fit from replacing the empty initial best.
					if (count > best->fit.count || (count == best->fit.count && count > 0 && fit.rms < best->fit.rms)) {
						best->fit = fit;
						best->fit.count = count;
						best->selection = selection;
						best->ra0 = ra0;
						best->dec0 = dec0;
					}
				}
	}
}

// Moves the tangent point to the fitted centre and fits again. A seed far
// from the centre leaves the first move short on wide fields, so the move
// repeats while the tangent point still shifts by more than a hundredth of a
// pixel (at most REFINEMENTS times).
void refine(const std::vector<StarMatch> &pairs, Pairs &p, Best *best) {
	for (int round = 0; round < REFINEMENTS; round++) {
		float ra0, dec0;
		// Offsets are measured from the chosen centre, so (c0, d0) are the standard coordinates of
		// that centre. Deprojecting them gives its sky position.
		indigo_solver_deproject(best->ra0, best->dec0, best->fit.c0, best->fit.d0, &ra0, &dec0);
		float shift = indigo_solver_angular_distance(ra0, dec0, best->ra0, best->dec0);
		// The first round always moves the tangent point. Written as !(>), the test also stops on
		// a NaN shift.
		if (round > 0 && !(shift > 0.01f * best->fit.scale))
			return;
		p.project(pairs, ra0, dec0);
		std::vector<char> selection = best->selection;
		PlaneFit fit;
		int count = indigo_solver_fit_iterative(&p.set, (bool *)selection.data(), &fit);
		// A refit that keeps 5 or fewer pairs is discarded, and the previous best stays.
		if (count <= 5)
			return;
		best->fit = fit;
		best->fit.count = count;
		best->selection = selection;
		best->ra0 = ra0;
		best->dec0 = dec0;
	}
}

}

bool indigo_solver_compute_center_at(const StarMatch *matches, int n, float center_x, float center_y, float *ra, float *dec, float *angle, float *scale, int *parity,
	int *fit_count, float *rms) {
	if (n <= 2)
		return false;
	std::vector<StarMatch> pairs(matches, matches + n);
	// The most-voted pairs become the seeds. The stable sort keeps input order among equal votes.
	std::stable_sort(pairs.begin(), pairs.end(), [](const StarMatch &a, const StarMatch &b) { return a.votes > b.votes; });
	Pairs p(n);
	for (int i = 0; i < n; i++) {
		// Offsets are taken from the requested centre, which makes c0 and d0 describe that point.
		p.x[(size_t)i] = pairs[(size_t)i].image_star->x - center_x;
		p.y[(size_t)i] = pairs[(size_t)i].image_star->y - center_y;
	}
	Best best;
	search_seeds(pairs, p, &best);
	if (best.fit.count > 5)
		refine(pairs, p, &best);
	// At least 6 consistent pairs are required.
	if (best.fit.count < 6) {
		indigo_error("%s: no consistent set of matches found (%d of %d)", "indigo_solver_compute_center", best.fit.count, n);
		return false;
	}
	const PlaneFit &f = best.fit;
	// A negative determinant of the linear part means the image is mirrored relative to the sky.
	// Parity is then 1; otherwise it is -1.
	float det = f.c1 * f.d2 - f.c2 * f.d1;
	int sign = det < 0 ? -1 : 1;
	// atan2f returns a value in (-π, π], so 4π minus it lies in [3π, 5π), and fmod brings it into
	// [0, 2π). For example, π/2 gives 3.5π, which becomes 1.5π.
	double turn = fmod(4 * M_PI - (double)atan2f(sign * f.d1 - f.c2, sign * f.c1 + f.d2), 2 * M_PI);
	indigo_solver_deproject(best.ra0, best.dec0, f.c0, f.d0, ra, dec);
	*angle = (float)turn;
	*scale = f.scale;
	// parity, fit_count and rms are optional outputs and may be null.
	if (parity)
		*parity = det < 0 ? 1 : -1;
	if (fit_count)
		*fit_count = f.count;
	if (rms)
		*rms = f.rms;
	indigo_debug("%s: RA = %.3f°, DEC = %.3f°, rotation = %.2f°, scale = %.02f\"/pix, %d of %d matches, rms = %.2f\"", "indigo_solver_compute_center", *ra * 180 / M_PI,
		*dec * 180 / M_PI, turn * 180 / M_PI, f.scale / ARCSEC, f.count, n, f.rms / ARCSEC);
	return true;
}

bool indigo_solver_compute_center(const StarMatch *matches, int count, int width, int height, float *ra, float *dec, float *angle, float *scale, int *parity, int *fit_count,
	float *rms) {
	// The centre is half the image size. For 4000 x 3000, it is (2000, 1500).
	return indigo_solver_compute_center_at(matches, count, width * 0.5f, height * 0.5f, ra, dec, angle, scale, parity, fit_count, rms);
}
