// Index maker stars: thinning the catalogue to the brightest stars of each
// HEALPix cell, and the band-and-sector grid that finds the brightest thinned
// stars around a point by looking only at the bins the circle can reach.
#include "index_maker_parts.h"

#include <algorithm>
#include <math.h>

#define DEG (M_PI / 180)

namespace {

struct PixelStar {
	int64_t pixel;
	double mag;
	uint32_t index;
};

bool pixel_order(const PixelStar &a, const PixelStar &b) {
	if (a.pixel != b.pixel)
		return a.pixel < b.pixel;
	return a.mag != b.mag ? a.mag < b.mag : a.index < b.index;
}

const size_t BLOCK = 65536;

size_t block_count(size_t n) {
	return (n + BLOCK - 1) / BLOCK;
}

}

ThinnedStars thin_stars(const std::vector<ToolStar> &stars, double cell, int per_cell, int threads) {
	uint32_t nside = healpix_nside_for_resolution(cell);
	std::vector<PixelStar> by_pixel(stars.size());
	toolkit_parallel_blocks(block_count(stars.size()), threads, [&](size_t b) {
		for (size_t i = b * BLOCK; i < std::min(stars.size(), (b + 1) * BLOCK); i++)
			by_pixel[i] = { healpix_ang2pix_ring(nside, (float)(stars[i].ra * DEG), (float)(stars[i].dec * DEG)), stars[i].mag, (uint32_t)i };
	});
	std::sort(by_pixel.begin(), by_pixel.end(), pixel_order);
	std::vector<uint32_t> kept;
	for (size_t i = 0, run = 0; i < by_pixel.size(); i++) {
		run = i > 0 && by_pixel[i].pixel == by_pixel[i - 1].pixel ? run + 1 : 0;
		if ((int)run < per_cell)
			kept.push_back(by_pixel[i].index);
	}
	std::vector<PixelStar>().swap(by_pixel);
	std::sort(kept.begin(), kept.end(), [&stars](uint32_t a, uint32_t b) { return stars[a].dec != stars[b].dec ? stars[a].dec < stars[b].dec : a < b; });
	ThinnedStars t;
	t.index = kept;
	t.ra.resize(kept.size());
	t.dec.resize(kept.size());
	t.mag.resize(kept.size());
	for (size_t k = 0; k < kept.size(); k++) {
		t.ra[k] = (float)(stars[kept[k]].ra * DEG);
		t.dec[k] = (float)(stars[kept[k]].dec * DEG);
		t.mag[k] = stars[kept[k]].mag;
	}
	return t;
}

namespace {

uint32_t band_of(const StarGrid &g, double dec) {
	double b = floor((dec + M_PI_2) / g.band_height);
	uint32_t last = (uint32_t)g.sectors.size() - 1;
	return b < 0 ? 0 : (b > last ? last : (uint32_t)b);
}

double normal_ra(double ra) {
	double r = fmod(ra, 2 * M_PI);
	return r < 0 ? r + 2 * M_PI : r;
}

uint64_t bin_of(const StarGrid &g, float ra, float dec) {
	uint32_t band = band_of(g, dec), n = g.sectors[band];
	double s = floor(normal_ra(ra) / (2 * M_PI / n));
	return g.band_first[band] + (s < 0 ? 0 : (s >= n ? n - 1 : (uint32_t)s));
}

// Bands and sectors at least the radius wide, coarser when the stars are few.
void lay_out_bins(StarGrid *g, double radius, size_t stars) {
	double h = std::max(radius, sqrt(4 * M_PI / (2.0 * (double)std::max<size_t>(stars, 1))));
	uint32_t bands = h >= M_PI ? 1 : (uint32_t)std::min(ceil(M_PI / h), 65536.0);
	g->band_height = M_PI / bands;
	g->sectors.resize(bands);
	g->band_first.assign(bands + 1, 0);
	for (uint32_t b = 0; b < bands; b++) {
		double centre = -M_PI_2 + (b + 0.5) * g->band_height;
		double n = floor(2 * M_PI * cos(centre) / g->band_height);
		g->sectors[b] = n < 1 ? 1 : (uint32_t)std::min(n, 131072.0);
		g->band_first[b + 1] = g->band_first[b] + g->sectors[b];
	}
}

}

void star_grid_build(const ThinnedStars &t, double radius, StarGrid *grid) {
	StarGrid &g = *grid;
	lay_out_bins(&g, radius, t.ra.size());
	uint64_t bins = g.band_first.back();
	g.bin_first.assign(bins + 1, 0);
	std::vector<uint64_t> bin(t.ra.size());
	for (size_t k = 0; k < t.ra.size(); k++) {
		bin[k] = bin_of(g, t.ra[k], t.dec[k]);
		g.bin_first[bin[k] + 1]++;
	}
	for (uint64_t i = 0; i < bins; i++)
		g.bin_first[i + 1] += g.bin_first[i];
	g.members.resize(t.ra.size());
	std::vector<uint64_t> next(g.bin_first.begin(), g.bin_first.end() - 1);
	for (size_t k = 0; k < t.ra.size(); k++)
		g.members[next[bin[k]]++] = (uint32_t)k;
	// Filled in number order, so a stable sort by magnitude breaks ties by number.
	for (uint64_t i = 0; i < bins; i++)
		std::stable_sort(g.members.begin() + (ptrdiff_t)g.bin_first[i], g.members.begin() + (ptrdiff_t)g.bin_first[i + 1],
			[&t](uint32_t a, uint32_t b) { return t.mag[a] < t.mag[b]; });
}

namespace {

// Up to count stars of one bin that pass the test, brightest first.
void collect_bin(const StarGrid &g, const ThinnedStars &t, uint64_t bin, float ra, float dec, double radius, int count, std::vector<uint32_t> *found) {
	float low = (float)(dec - radius);
	double high = dec + radius;
	int taken = 0;
	for (uint64_t m = g.bin_first[bin]; m < g.bin_first[bin + 1] && taken < count; m++) {
		uint32_t k = g.members[m];
		if (t.dec[k] >= low && t.dec[k] <= high && indigo_solver_angular_distance(ra, dec, t.ra[k], t.dec[k]) <= radius) {
			found->push_back(k);
			taken++;
		}
	}
}

// Half-width in right ascension of the circle, widened a little; negative when
// the circle reaches a pole and every sector counts.
double ra_half_width(double dec, double radius, double margin) {
	double extreme = fabs(dec) + radius + margin;
	if (extreme >= M_PI_2)
		return -1;
	double s = sin(std::min(radius + margin, M_PI_2)) / cos(extreme);
	return s >= 1 ? -1 : asin(s) + margin;
}

}

void star_grid_brightest_near(const StarGrid &g, const ThinnedStars &t, float ra, float dec, double radius, int count, std::vector<uint32_t> *near) {
	near->clear();
	if (t.ra.empty() || count < 1)
		return;
	// The test itself works in single precision: the margin keeps every star it passes.
	double margin = 1e-6 + 1e-5 * radius;
	uint32_t first_band = band_of(g, dec - radius - margin), last_band = band_of(g, dec + radius + margin);
	double half = ra_half_width(dec, radius, margin), centre = normal_ra(ra);
	for (uint32_t band = first_band; band <= last_band; band++) {
		int64_t n = g.sectors[band];
		double width = 2 * M_PI / (double)n;
		int64_t from = 0, to = n - 1;
		if (half >= 0) {
			from = (int64_t)floor((centre - half) / width);
			to = (int64_t)floor((centre + half) / width);
			if (to - from + 1 >= n)
				from = 0, to = n - 1;
		}
		for (int64_t s = from; s <= to; s++)
			collect_bin(g, t, g.band_first[band] + (uint64_t)(((s % n) + n) % n), ra, dec, radius, count, near);
	}
	std::sort(near->begin(), near->end(), [&t](uint32_t a, uint32_t b) { return t.mag[a] != t.mag[b] ? t.mag[a] < t.mag[b] : a < b; });
	if ((int)near->size() > count)
		near->resize((size_t)count);
}
