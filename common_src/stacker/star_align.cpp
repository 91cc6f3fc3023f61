// Star matching and alignment: nearest-star pairs through the kd-tree, a
// rotation-and-shift estimate, a checked affine least-squares fit, and the
// frame also tried turned by 180 degrees.
#include <algorithm>
#include <cmath>

#include "live_stacker.h"

namespace {

constexpr size_t min_rigid_pairs = 3;
// Per-axis pixel residual under the first rotation estimate within which a pair joins the
// consistent set.
constexpr double consistency_tolerance = 20.0;
constexpr size_t min_affine_pairs = 15;
// Consistent pairs must span 40 % of each frame axis, so a 1000-pixel width needs 400 pixels of
// horizontal spread.
constexpr double min_spread = 0.4;
constexpr double max_area_change = 0.02;
constexpr double max_corner_distance = 20.0;
// Per-axis residual under the first affine fit that a pair must meet to take part in the refit.
constexpr double refit_tolerance = 3.0;
constexpr double inlier_tolerance = 3.0;
// Support counts nearest pairs within 40 pixels per axis; estimateAffine needs at least 3 for the
// better orientation.
constexpr double support_tolerance = 40.0;
constexpr int min_support = 3;

// Residual of a pair under t, per axis: frame position minus mapped reference.
inline void residual(const StarPair &pair, double cx, double cy, const AlignTransform &t, double &rx, double &ry) {
	// Positions are taken about the image centre, so the linear part turns and scales around it
	// and t2, t5 are the shift left over.
	const double u = pair.rx - cx, v = pair.ry - cy;
	rx = pair.fx - (((t.t0 * u + t.t1 * v) + cx) + t.t2);
	ry = pair.fy - (((t.t3 * u + t.t4 * v) + cy) + t.t5);
}

std::vector<StarPair> pairs_within(const std::vector<StarPair> &pairs, double cx, double cy, const AlignTransform &t, double tolerance) {
	std::vector<StarPair> kept;
	for (const StarPair &pair : pairs) {
		double rx, ry;
		residual(pair, cx, cy, t, rx, ry);
		if (std::fabs(rx) <= tolerance && std::fabs(ry) <= tolerance)
			kept.push_back(pair);
	}
	return kept;
}

AlignTransform rotation(double angle, double tx, double ty) {
	AlignTransform r;
	r.t0 = std::cos(angle);
	r.t1 = -std::sin(angle);
	r.t2 = tx;
	r.t3 = std::sin(angle);
	r.t4 = std::cos(angle);
	r.t5 = ty;
	return r;
}

// An affine fit is usable when it keeps the area within 2 % and stays within
// 20 pixels of the rotation estimate at every corner.
bool affine_agrees(const AlignTransform &a, const AlignTransform &r, double cx, double cy) {
	// t0 t4 - t1 t3 is the area scale of the linear part: 1.03 fails, and a NaN fails because the
	// test is negated.
	if (!(std::fabs(a.t0 * a.t4 - a.t1 * a.t3 - 1.0) <= max_area_change))
		return false;
	const double corners[4][2] = { { -cx, -cy }, { cx, -cy }, { -cx, cy }, { cx, cy } };
	for (const auto &corner : corners) {
		const double u = corner[0], v = corner[1];
		const double dx = (a.t0 * u + a.t1 * v + a.t2) - (r.t0 * u + r.t1 * v + r.t2);
		const double dy = (a.t3 * u + a.t4 * v + a.t5) - (r.t3 * u + r.t4 * v + r.t5);
		if (!(std::hypot(dx, dy) <= max_corner_distance))
			return false;
	}
	return true;
}

// Reorders its own copy; with an even count it returns the upper middle value, so {1, 2, 3, 4}
// gives 3. Callers pass at least three values.
float median_at_half(std::vector<float> values) {
	const size_t half = values.size() / 2;
	std::nth_element(values.begin(), values.begin() + half, values.end());
	return values[half];
}

}

// The angle, atan2 of the summed cross and dot products of the mean-centred points, is the
// least-squares rotation; the shift is the median per axis after turning each reference about the
// image centre, so a minority of wrong pairs barely moves it.
void estimateRigid(double cx, double cy, const std::vector<StarPair> &pairs, double &angle, double &tx, double &ty) {
	const size_t n = pairs.size();
	if (n < min_rigid_pairs)
		return;
	double sx = 0, sy = 0, sX = 0, sY = 0;
	for (const StarPair &p : pairs) {
		sx += p.rx;
		sy += p.ry;
		sX += p.fx;
		sY += p.fy;
	}
	const double inv = 1.0 / (double)n;
	const double mx = sx * inv, my = sy * inv, mX = sX * inv, mY = sY * inv;
	double cross = 0, dot = 0;
	for (const StarPair &p : pairs) {
		const double u = p.rx - mx, v = p.ry - my, U = p.fx - mX, V = p.fy - mY;
		cross += u * V - v * U;
		dot += u * U + v * V;
	}
	const double a = std::atan2(cross, dot);
	const double c = std::cos(a), s = std::sin(a);
	std::vector<float> shift_x(n), shift_y(n);
	for (size_t k = 0; k < n; k++) {
		const StarPair &p = pairs[k];
		shift_x[k] = (float)(p.fx - ((p.rx - cx) * c - (p.ry - cy) * s + cx));
		shift_y[k] = (float)(p.fy - ((p.rx - cx) * s + (p.ry - cy) * c + cy));
	}
	angle = a;
	tx = median_at_half(std::move(shift_x));
	ty = median_at_half(std::move(shift_y));
}

// Least squares for X = t0 u + t1 v + t2 and Y = t3 u + t4 v + t5 about the centre, both sharing
// one normal matrix. Fails, leaving out untouched, on fewer than 15 pairs, too little spread or a
// near-singular matrix.
bool fitAffine(double cx, double cy, int width, int height, const std::vector<StarPair> &pairs, AlignTransform &out) {
	if (pairs.size() < min_affine_pairs)
		return false;
	double n = 0, su = 0, sv = 0, suu = 0, svv = 0, suv = 0;
	double sX = 0, sXu = 0, sXv = 0, sY = 0, sYu = 0, sYv = 0;
	double min_u = INFINITY, max_u = -INFINITY, min_v = INFINITY, max_v = -INFINITY;
	for (const StarPair &p : pairs) {
		const double u = p.rx - cx, v = p.ry - cy, X = p.fx - cx, Y = p.fy - cy;
		n += 1;
		su += u;
		sv += v;
		suu += u * u;
		svv += v * v;
		suv += u * v;
		sX += X;
		sXu += X * u;
		sXv += X * v;
		sY += Y;
		sYu += Y * u;
		sYv += Y * v;
		min_u = std::min(min_u, u);
		max_u = std::max(max_u, u);
		min_v = std::min(min_v, v);
		max_v = std::max(max_v, v);
	}
	// The product test also rejects all u or all v being zero, and NaN sums.
	if (max_u - min_u < min_spread * width || max_v - min_v < min_spread * height || !(suu * svv * n > 0))
		return false;
	// Normal matrix rows (suu, suv, su), (suv, svv, sv), (su, sv, n) and its cofactors.
	const double c00 = svv * n - sv * sv, c01 = -(suv * n - sv * su), c02 = suv * sv - svv * su;
	const double c11 = suu * n - su * su, c12 = -(suu * sv - suv * su);
	const double c22 = suu * svv - suv * suv;
	const double det = suu * c00 + suv * c01 + su * c02;
	if (!(det > 1e-6 * suu * svv * n))
		return false;
	// The matrix is symmetric, so its inverse is the cofactor matrix over det.
	out.t0 = (c00 * sXu + c01 * sXv + c02 * sX) / det;
	out.t1 = (c01 * sXu + c11 * sXv + c12 * sX) / det;
	out.t2 = (c02 * sXu + c12 * sXv + c22 * sX) / det;
	out.t3 = (c00 * sYu + c01 * sYv + c02 * sY) / det;
	out.t4 = (c01 * sYu + c11 * sYv + c12 * sY) / det;
	out.t5 = (c02 * sYu + c12 * sYv + c22 * sY) / det;
	return true;
}

int countInliers(const std::vector<StarPair> &pairs, double cx, double cy, const AlignTransform &t, double tolerance) {
	return (int)pairs_within(pairs, cx, cy, t, tolerance).size();
}

// Each reference star pairs with its nearest frame star, which several references may share. A
// rotation is fitted, then refitted on pairs within 20 pixels, and an affine fit replaces it only
// if it agrees with it and has at least as many 3-pixel inliers, ties going to the affine fit.
int LiveStacker::fitToReference(const std::vector<StarCentroid> &stars, AlignTransform &out) const {
	out = AlignTransform();
	// A 1920-pixel width gives cx = 959.5, the centre of the pixel grid.
	const double cx = (width - 1) * 0.5, cy = (height - 1) * 0.5;
	const StarKdTree tree(stars);
	std::vector<StarPair> nearest;
	for (const StarCentroid &ref : referenceStars) {
		const int32_t k = tree.nearestStar(ref.x, ref.y);
		if (k >= 0)
			nearest.push_back({ ref.x, ref.y, tree.nodes[k].x, tree.nodes[k].y });
	}
	// out stays default-constructed and the support is 0.
	if (nearest.size() < min_rigid_pairs)
		return 0;
	double angle = 0, tx = 0, ty = 0;
	estimateRigid(cx, cy, nearest, angle, tx, ty);
	const std::vector<StarPair> consistent = pairs_within(nearest, cx, cy, rotation(angle, tx, ty), consistency_tolerance);
	// With fewer than three consistent pairs the first estimate stands.
	if (consistent.size() >= min_rigid_pairs)
		estimateRigid(cx, cy, consistent, angle, tx, ty);
	const AlignTransform r = rotation(angle, tx, ty);
	out = r;
	AlignTransform a;
	if (fitAffine(cx, cy, width, height, consistent, a) && affine_agrees(a, r, cx, cy)) {
		AlignTransform refit;
		// The refit replaces the first affine fit only when it passes both checks too.
		if (fitAffine(cx, cy, width, height, pairs_within(consistent, cx, cy, a, refit_tolerance), refit) && affine_agrees(refit, r, cx, cy))
			a = refit;
		if (countInliers(nearest, cx, cy, a, inlier_tolerance) >= countInliers(nearest, cx, cy, r, inlier_tolerance))
			out = a;
	}
	return countInliers(nearest, cx, cy, out, support_tolerance);
}

// Fits the stars as given and turned 180 degrees about the centre (x becomes width - 1 - x),
// keeping the fit with more support and the unturned fit on a tie.
bool LiveStacker::estimateAffine(const std::vector<StarCentroid> &stars, AlignTransform &out) const {
	out = AlignTransform();
	if (referenceStars.empty() || stars.empty())
		return false;
	AlignTransform plain;
	const int plain_support = fitToReference(stars, plain);
	std::vector<StarCentroid> turned(stars);
	for (StarCentroid &star : turned) {
		star.x = (float)((width - 1) - (double)star.x);
		star.y = (float)((height - 1) - (double)star.y);
	}
	AlignTransform flipped;
	const int turned_support = fitToReference(turned, flipped);
	// The turned fit maps references to c - f, so negating all six terms gives f - c = -(A u + t),
	// a transform onto the frame as it lies.
	flipped.t0 = -flipped.t0;
	flipped.t1 = -flipped.t1;
	flipped.t2 = -flipped.t2;
	flipped.t3 = -flipped.t3;
	flipped.t4 = -flipped.t4;
	flipped.t5 = -flipped.t5;
	const bool turned_wins = turned_support > plain_support;
	if ((turned_wins ? turned_support : plain_support) < min_support)
		return false;
	out = turned_wins ? flipped : plain;
	return true;
}
