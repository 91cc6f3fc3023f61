// Shift-only estimators of a frame against the reference stars: the median of
// nearest-star offsets, a histogram vote, and the nearest star within 50 pixels.
#include <algorithm>
#include <cmath>

#include "live_stacker.h"

namespace {

constexpr size_t min_offsets = 3;
// A median result needs at least three offsets within 4 pixels per axis of the medians.
constexpr float median_agreement = 4.0f;
constexpr int min_agreeing = 3;
// Squared distance bound for nearestTranslation, about 50 pixels.
constexpr float radius2_limit = 2501.0f;
// Offsets vote in 4-pixel bins: plus or minus 512 pixels maps to bins 0 to 256 around bin 128, so
// every offset inside vote_range has a bin.
constexpr int vote_bins = 257;
constexpr int vote_centre = 128;
constexpr float vote_range = 512.0f;

// For an even count, the upper of the two middle values.
float value_at_half(std::vector<float> values) {
	const size_t half = values.size() / 2;
	std::nth_element(values.begin(), values.begin() + half, values.end());
	return values[half];
}

// Bin of an offset: offset / 4 rounded half away from zero, then centred.
inline int vote_bin(float offset) {
	// std::round takes 1.5 to 2, so an offset of 6 lands in bin 130 and -6 in bin 126.
	return (int)std::round(offset * 0.25f) + vote_centre;
}

}

// Takes the median of nearest-star offsets per axis. The empty-input return leaves dx and dy as
// passed in; the other failures set them to 0.
bool LiveStacker::estimateTranslation(double &dx, double &dy, const std::vector<StarCentroid> &stars) const {
	if (referenceStars.empty() || stars.empty())
		return false;
	const StarKdTree tree(stars);
	std::vector<float> off_x, off_y;
	for (const StarCentroid &ref : referenceStars) {
		const int32_t k = tree.nearestStar(ref.x, ref.y);
		if (k < 0)
			continue;
		off_x.push_back(tree.nodes[k].x - ref.x);
		off_y.push_back(tree.nodes[k].y - ref.y);
	}
	dx = dy = 0;
	if (off_x.size() < min_offsets)
		return false;
	const float mx = value_at_half(off_x);
	const float my = value_at_half(off_y);
	int support = 0;
	for (size_t k = 0; k < off_x.size(); k++)
		if (std::fabs(off_x[k] - mx) <= median_agreement && std::fabs(off_y[k] - my) <= median_agreement)
			support++;
	if (support < min_agreeing)
		return false;
	dx = mx;
	dy = my;
	return true;
}

// Every reference-frame star pair votes its offset with the geometric mean of both weights; the 3
// x 3 weighted centroid around the peak bin gives the shift, a centroid column of 130.5 giving dx
// = (130.5 - 128) x 4 = 10. Succeeds with at least three pairs in the bins around the peak; no
// stars at all leave the histogram zero and return false.
bool LiveStacker::voteTranslation(double &dx, double &dy, const std::vector<StarCentroid> &stars) const {
	std::vector<float> histogram((size_t)vote_bins * vote_bins, 0.0f);
	for (const StarCentroid &ref : referenceStars)
		for (const StarCentroid &star : stars) {
			const float ox = star.x - ref.x, oy = star.y - ref.y;
			if (!(ox >= -vote_range && ox <= vote_range && oy >= -vote_range && oy <= vote_range))
				continue;
			const int bx = vote_bin(ox), by = vote_bin(oy);
			if (bx >= 0 && bx < vote_bins && by >= 0 && by < vote_bins)
				histogram[(size_t)by * vote_bins + bx] += (float)std::sqrt((double)ref.weight * (double)star.weight);
		}
	const size_t peak = (size_t)(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
	dx = dy = 0;
	if (!(histogram[peak] > 0))
		return false;
	const int peak_row = (int)(peak / vote_bins), peak_col = (int)(peak % vote_bins);
	double w = 0, sc = 0, sr = 0;
	for (int r = std::max(0, peak_row - 1); r <= std::min(vote_bins - 1, peak_row + 1); r++)
		for (int c = std::max(0, peak_col - 1); c <= std::min(vote_bins - 1, peak_col + 1); c++) {
			const float value = histogram[(size_t)r * vote_bins + c];
			w += value;
			sc += (float)c * value;
			sr += (float)r * value;
		}
	if (w < 1e-9)
		return false;
	dx = (sc / w - vote_centre) * 4;
	dy = (sr / w - vote_centre) * 4;
	int support = 0;
	for (const StarCentroid &ref : referenceStars)
		for (const StarCentroid &star : stars)
			if (std::abs(vote_bin(star.x - ref.x) - peak_col) <= 1 && std::abs(vote_bin(star.y - ref.y) - peak_row) <= 1)
				support++;
	return support >= min_agreeing;
}

// Brute-force matching limited by radius2_limit, with the medians accepted without an agreement
// test.
bool LiveStacker::nearestTranslation(double &dx, double &dy, const std::vector<StarCentroid> &stars) const {
	if (referenceStars.empty() || stars.empty())
		return false;
	std::vector<float> off_x, off_y;
	for (const StarCentroid &ref : referenceStars) {
		float best = radius2_limit;
		const StarCentroid *match = nullptr;
		for (const StarCentroid &star : stars) {
			const float ox = star.x - ref.x, oy = star.y - ref.y;
			const float d2 = ox * ox + oy * oy;
			if (d2 < best) {
				best = d2;
				match = &star;
			}
		}
		if (match != nullptr) {
			off_x.push_back(match->x - ref.x);
			off_y.push_back(match->y - ref.y);
		}
	}
	dx = dy = 0;
	if (off_x.size() < min_offsets)
		return false;
	dx = value_at_half(off_x);
	dy = value_at_half(off_y);
	return true;
}
