// The search for matches: solve limits, index order, search cone, image quads,
// quad matching with its scale vote, and star matching.
#include "indigo_solver_match.h"
#include "indigo_solver_index.h"
#include "indigo_solver_quad.h"
#include "indigo_base.h"

#include <algorithm>
#include <chrono>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unordered_map>
#include <vector>

// Radians per degree.
#define DEG (M_PI / 180)

double indigo_solver_now() {
	// The steady clock is used so that the deadline is not moved by changes to the wall clock.
	return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count() / 1e9;
}

// An abort request is checked before the deadline, so its message wins when both apply. Once
// stopped is set, it stays set, and every later call returns true.
bool indigo_solver_check_limits(SolveLimits *limits) {
	if (limits->abort_flag && limits->abort_flag->load()) {
		limits->stopped = true;
		limits->stop_message = "Aborted";
		return true;
	}
	if (limits->deadline > 0 && indigo_solver_now() > limits->deadline) {
		limits->stopped = true;
		limits->stop_message = "CPU time limit exceeded";
		return true;
	}
	return limits->stopped;
}

int indigo_solver_order_scales(const char *folder, const float *scales, int count, int width, int height, double scale_hint, float *ordered) {
	// The target scale in degrees is 0.7 of the geometric mean of the sides times the hint. For
	// example, 4000 x 3000 pixels at 0.001°/px gives sqrt(12e6) · 0.7 · 0.001 ≈ 2.42°.
	double v = sqrt((double)width * height) * 0.7 * scale_hint;
	int placed = 0;
	if (scale_hint > 0 && count > 0) {
		char path[INDIGO_SOLVER_PATH_SIZE];
		float first;
		// The field is passed in radians, as indigo_solver_select_index expects, so its choice can
		// go first in the list.
		float w = (float)(width * scale_hint * DEG), h = (float)(height * scale_hint * DEG);
		if (indigo_solver_select_index(folder, scales, count, w, h, path, sizeof(path), &first))
			ordered[placed++] = first;
	}
	// With a target, distance is measured as a log ratio, so 1° and 4° are equally far from 2°.
	// Without a hint, the negated scale puts the largest scale first.
	auto key = [v](float scale) { return v > 0 ? fabs(log(scale / v)) : -(double)scale; };
	// This is a selection sort over the unplaced scales. Because taken compares values, repeated
	// scales are placed only once, and the loop ends early through best < 0.
	while (placed < count) {
		int best = -1;
		for (int i = 0; i < count; i++) {
			bool taken = false;
			for (int j = 0; j < placed && !taken; j++)
				taken = ordered[j] == scales[i];
			if (!taken && (best < 0 || key(scales[i]) < key(scales[best])))
				best = i;
		}
		if (best < 0)
			break;
		ordered[placed++] = scales[best];
	}
	return placed;
}

uint32_t indigo_solver_cone_catalog(const SolverCatalog *source, float ra, float dec, float radius, SolverCatalog *view) {
	// The view borrows the source's arrays and owns only its mask, so the source must outlive it.
	memset(view, 0, sizeof(*view));
	view->scale = source->scale;
	view->star_count = source->star_count;
	view->quad_count = source->quad_count;
	view->stars = source->stars;
	view->buckets = source->buckets;
	view->quad_codes = source->quad_codes;
	view->quad_sizes = source->quad_sizes;
	view->quad_stars = source->quad_stars;
	uint8_t *mask = (uint8_t *)indigo_solver_calloc(source->star_count, 1);
	if (!mask) {
		// When the mask cannot be allocated, the counts are zeroed so that the matchers see an
		// empty catalogue.
		view->star_count = view->quad_count = 0;   // nothing to search
		return 0;
	}
	view->owned_cone_mask = mask;
	view->cone_mask = mask;
	// Past 180 degrees the cosine test is no longer monotonic: that is the whole sky.
	bool whole_sky = radius >= (float)M_PI;
	double sd = sin((double)dec), cd = cos((double)dec), limit = cos((double)radius);
	uint32_t inside = 0;
	for (uint32_t i = 0; i < source->star_count; i++) {
		const CatalogStar &s = source->stars[i];
		// The Dec difference is a cheap first rejection. The angular distance is then compared
		// through its cosine: a star is inside when cos(distance) ≥ cos(radius).
		bool in = whole_sky || (fabs((double)s.dec - dec) <= radius && sin((double)s.dec) * sd + cos((double)s.dec) * cd * cos((double)s.ra - ra) >= limit);
		mask[i] = in;
		inside += in;
	}
	indigo_debug("%s: %d of %u catalog stars within %.2f° of RA %.3f° Dec %.3f°", __FUNCTION__, (int)inside, source->star_count, radius / DEG, ra / DEG, dec / DEG);
	return inside;
}

int indigo_solver_build_image_quads(SolverStar *stars, int k, int width, int height, int cell, int *used, SolverQuad *quads, int maximum) {
	if (used)
		*used = 0;
	if (cell < 1 || k < 1 || !stars || !quads || maximum < 1)
		return 0;
	// Partial cells at the right and bottom edges are dropped. For example, a width of 1050 with
	// cell 100 gives 10 columns, and stars with x ≥ 1000 are ignored.
	int nx = width / cell, ny = height / cell;
	if (nx < 1 || ny < 1)
		return 0;
	std::vector<int> best((size_t)nx * (size_t)ny, -1);
	for (int i = 0; i < k; i++) {
		float fx = stars[i].x / (float)cell, fy = stars[i].y / (float)cell;
		// The negated test also rejects NaN positions.
		if (!(fx >= 0 && fy >= 0 && fx < nx && fy < ny))
			continue;
		int &slot = best[(size_t)(int)fy * (size_t)nx + (size_t)(int)fx];
		// The smaller brightness_key wins the cell; on a tie, the earlier star stays.
		if (slot < 0 || stars[i].brightness_key < stars[slot].brightness_key)
			slot = i;
	}
	std::vector<int> occupied;
	// Kept stars are listed in row-major cell order, and each one's use_count grows by one per
	// call.
	for (int s : best)
		if (s >= 0) {
			stars[s].use_count++;
			occupied.push_back(s);
		}
	int n = (int)occupied.size(), count = 0;
	// Every 4-subset of the kept stars is tried in lexicographic order until the maximum is
	// reached; the bounds leave room for the later indices. Ten stars give 210 subsets.
	for (int a = 0; a + 3 < n && count < maximum; a++)
		for (int b = a + 1; b + 2 < n && count < maximum; b++)
			for (int c = b + 1; c + 1 < n && count < maximum; c++)
				for (int d = c + 1; d < n && count < maximum; d++) {
					SolverStar *four[4] = { &stars[occupied[a]], &stars[occupied[b]], &stars[occupied[c]], &stars[occupied[d]] };
					count += indigo_solver_make_quad_codes(1, four, &quads[count]);
				}
	// The quads are ordered by the addresses of their members a, b, c and d.
	std::sort(quads, quads + count, [](const SolverQuad &p, const SolverQuad &q) {
		if (p.a != q.a)
			return p.a < q.a;
		if (p.b != q.b)
			return p.b < q.b;
		return p.c != q.c ? p.c < q.c : p.d < q.d;
	});
	if (used)
		*used = n;
	indigo_debug("%s: %d stars used to form %d quads", __FUNCTION__, n, count);
	return count;
}

// Whether the stored quad j may pair with an image quad of fields x2, y2.
static bool candidate(const SolverCatalog *catalog, uint32_t j, int x2, int y2) {
	// The second pair of code fields must lie within ±1. All four stars must also be valid numbers
	// and, when a cone mask exists, lie inside the cone.
	int16_t cx2, cy2;
	indigo_solver_unpack_code(catalog->quad_codes[j], nullptr, nullptr, &cx2, &cy2);
	if (abs(cx2 - x2) > 1 || abs(cy2 - y2) > 1)
		return false;
	const uint32_t *s = catalog->quad_stars + 4 * (size_t)j;
	for (int i = 0; i < 4; i++)
		if (s[i] >= catalog->star_count || (catalog->cone_mask && !catalog->cone_mask[s[i]]))
			return false;
	return true;
}

int indigo_solver_lookup_quads(const SolverQuad *quads, int quad_count, const SolverCatalog *catalog, QuadMatch *matches, int maximum, SolveLimits *limits) {
	int count = 0;
	for (int q = 0; q < quad_count; q++) {
		if (q % 4096 == 0 && indigo_solver_check_limits(limits))
			return -1;
		uint16_t x1;
		int16_t y1, x2, y2;
		indigo_solver_unpack_code(quads[q].code, &x1, &y1, &x2, &y2);
		// The first two code fields are searched in a 3 x 3 neighbourhood, and cells off the grid
		// are skipped. For example, x1 = 0 tries X = 0 and X = 1 only.
		for (int X = x1 - 1; X <= x1 + 1; X++)
			for (int Y = y1 - 1; Y <= y1 + 1; Y++) {
				if (X < 0 || X > INDIGO_SOLVER_CODE_MAX || Y < 0 || Y > INDIGO_SOLVER_CODE_MAX)
					continue;
				// This is the same key layout the catalogue build uses for its buckets.
				uint32_t key = (uint32_t)X * (INDIGO_SOLVER_CODE_MAX + 1) + (uint32_t)Y;
				for (uint32_t j = catalog->buckets[key]; j < catalog->buckets[key + 1]; j++) {
					if (!candidate(catalog, j, x2, y2))
						continue;
					// A full match array ends the whole lookup, but it returns the count and not
					// -1.
					if (count >= maximum) {
						indigo_debug("%s: match limit %d reached", "indigo_solver_match_quads", count);
						return count;
					}
					QuadMatch &m = matches[count++];
					const uint32_t *s = catalog->quad_stars + 4 * (size_t)j;
					m.quad = &quads[q];
					for (int i = 0; i < 4; i++)
						m.stars[i] = &catalog->stars[s[i]];
					float size = catalog->quad_sizes[j];
					// A catalogue size of zero gives ratio 0, which can never fall within 1% of a
					// nonzero best ratio.
					m.ratio = size != 0 ? quads[q].size / size : 0;
					m.votes = 0;
				}
			}
	}
	return count;
}

bool indigo_solver_vote_quads(QuadMatch *matches, int count, SolveLimits *limits) {
	struct Entry {
		const void *image, *catalog;
		int match;
	};
	// Four entries per match, one for each (image star, catalogue star) pair.
	std::vector<Entry> entries((size_t)count * 4);
	for (int p = 0; p < count; p++) {
		const SolverQuad *q = matches[p].quad;
		const SolverStar *image[4] = { q->a, q->b, q->c, q->d };
		for (int i = 0; i < 4; i++)
			entries[(size_t)p * 4 + i] = { image[i], matches[p].stars[i], p };
	}
	// std::less gives a total order on pointers, so equal pairs end up adjacent.
	auto less = [](const Entry &a, const Entry &b) {
		if (a.image != b.image)
			return std::less<const void *>()(a.image, b.image);
		if (a.catalog != b.catalog)
			return std::less<const void *>()(a.catalog, b.catalog);
		return a.match < b.match;
	};
	std::sort(entries.begin(), entries.end(), less);
	// For each match, the ranges of entries sharing each of its four pairs.
	std::vector<std::pair<int, int>> ranges((size_t)count * 4);
	std::vector<int> filled((size_t)count, 0);
	// Each group of equal pairs is recorded as a range in every match that holds the pair, so
	// filled[p] ends at 4 for each match.
	for (size_t begin = 0; begin < entries.size();) {
		size_t end = begin + 1;
		while (end < entries.size() && entries[end].image == entries[begin].image && entries[end].catalog == entries[begin].catalog)
			end++;
		for (size_t e = begin; e < end; e++) {
			int p = entries[e].match;
			ranges[(size_t)p * 4 + (size_t)filled[(size_t)p]++] = { (int)begin, (int)end };
		}
		begin = end;
	}
	// seen[q] == p marks q as already counted for p, so the array needs no clearing between
	// matches. Because p marks itself first, votes count the other matches that share at least one
	// pair with p. For example, a match sharing two pairs with one match and one pair with another
	// gets 2.
	std::vector<int> seen((size_t)count, -1);
	for (int p = 0; p < count; p++) {
		if (p % 64 == 0 && indigo_solver_check_limits(limits))
			return false;
		int votes = 0;
		seen[(size_t)p] = p;
		for (int i = 0; i < filled[(size_t)p]; i++)
			for (int e = ranges[(size_t)p * 4 + i].first; e < ranges[(size_t)p * 4 + i].second; e++) {
				int q = entries[(size_t)e].match;
				if (seen[(size_t)q] != p) {
					seen[(size_t)q] = p;
					votes++;
				}
			}
		matches[p].votes = votes;
	}
	return true;
}

int indigo_solver_match_quads(const SolverQuad *quads, int quad_count, const SolverCatalog *catalog, QuadMatch *matches, int maximum, SolveLimits *limits) {
	// A stopped solve, a null catalogue or a catalogue with no quads gives no matches.
	if (limits->stopped || indigo_solver_check_limits(limits) || !catalog || catalog->quad_count == 0)
		return 0;
	int count = indigo_solver_lookup_quads(quads, quad_count, catalog, matches, maximum, limits);
	if (count < 0)
		return 0;
	indigo_debug("%s: %d quads matched by hash (tolerance +-%d)", __FUNCTION__, count, 1);
	if (!indigo_solver_vote_quads(matches, count, limits))
		return 0;
	// On equal votes, the first match wins, and its ratio becomes the common scale.
	int best = -1;
	for (int p = 0; p < count; p++)
		if (best < 0 || matches[p].votes > matches[best].votes)
			best = p;
	float best_ratio = best >= 0 ? matches[best].ratio : 0;
	indigo_debug("%s: %d votes for scale %g", __FUNCTION__, best >= 0 ? matches[best].votes : 0, best_ratio);
	if (best < 0 || best_ratio == 0)
		return 0;
	int kept = 0;
	// Matches within 1% of the best ratio are compacted in place in their original order. For
	// example, a best ratio of 1.5 keeps ratios between 1.485 and 1.515.
	for (int p = 0; p < count; p++)
		if (fabsf(1 - matches[p].ratio / best_ratio) < 0.01f)
			matches[kept++] = matches[p];
	indigo_debug("%s: %d quads matched by scale (tolerance %g)", __FUNCTION__, kept, 0.01);
	return kept;
}

namespace {

struct PairHash {
	size_t operator()(const std::pair<const void *, const void *> &p) const {
		return std::hash<const void *>()(p.first) * 31 + std::hash<const void *>()(p.second);
	}
};

}

int indigo_solver_match_stars(const QuadMatch *matches, int count, StarMatch *stars, int maximum, SolveLimits *limits) {
	int n = 0;
	// Maps each (image star, catalogue star) pair to its slot in stars, so a repeated pair adds a
	// vote instead of a new entry.
	std::unordered_map<std::pair<const void *, const void *>, int, PairHash> listed;
	bool full = false;
	for (int m = 0; m < count && !full; m++) {
		if (m % 4096 == 0 && indigo_solver_check_limits(limits))
			return 0;
		const SolverQuad *q = matches[m].quad;
		const SolverStar *image[4] = { q->a, q->b, q->c, q->d };
		for (int i = 0; i < 4; i++) {
			auto found = listed.find({ image[i], matches[m].stars[i] });
			if (found != listed.end()) {
				stars[found->second].votes++;
				continue;
			}
			// Once the array is full, the outer loop also stops, so later matches add no votes to
			// pairs already listed.
			if (n >= maximum) {
				full = true;
				break;
			}
			stars[n] = { image[i], matches[m].stars[i], 1 };
			listed[{ image[i], matches[m].stars[i] }] = n++;
		}
	}
	indigo_debug("%s: %d stars matched", __FUNCTION__, n);
	// The stable sort keeps first-seen order among equal votes, and that order decides the greedy
	// choice below.
	std::stable_sort(stars, stars + n, [](const StarMatch &a, const StarMatch &b) { return a.votes > b.votes; });
	int kept = 0;
	// Working down the ranking, a pair is kept only when neither of its stars is already in a kept
	// pair, so higher-voted pairs claim their stars first.
	for (int i = 0; i < n; i++) {
		bool unique = true;
		for (int j = 0; j < kept && unique; j++)
			unique = stars[j].image_star != stars[i].image_star && stars[j].catalog_star != stars[i].catalog_star;
		if (unique)
			stars[kept++] = stars[i];
	}
	indigo_debug("%s: %d stars matched by votes", __FUNCTION__, kept);
	return kept;
}
