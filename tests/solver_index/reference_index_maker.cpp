// The index maker as it was before the star lookup grid: every quad centre
// scans its declination band. The tests compare the maker's files with its
// files, byte for byte, and solve fields with both.
#include "reference_index_maker.h"

#include <algorithm>
#include <array>
#include <math.h>
#include <set>
#include <string.h>

#define DEG (M_PI / 180)

namespace {

// Stars of the thinned catalogue, in radians, ordered by declination.
struct Thinned {
	std::vector<uint32_t> index;    // into the input stars
	std::vector<float> ra, dec;
	std::vector<double> mag;
};

Thinned thin_stars(const std::vector<ToolStar> &stars, double cell, int per_cell) {
	uint32_t nside = healpix_nside_for_resolution(cell);
	std::vector<std::pair<int64_t, uint32_t>> by_pixel;
	for (uint32_t i = 0; i < stars.size(); i++)
		by_pixel.push_back({ healpix_ang2pix_ring(nside, (float)(stars[i].ra * DEG), (float)(stars[i].dec * DEG)), i });
	std::sort(by_pixel.begin(), by_pixel.end(), [&stars](const auto &a, const auto &b) {
		if (a.first != b.first)
			return a.first < b.first;
		return stars[a.second].mag != stars[b.second].mag ? stars[a.second].mag < stars[b.second].mag : a.second < b.second;
	});
	std::vector<uint32_t> kept;
	for (size_t i = 0, run = 0; i < by_pixel.size(); i++) {
		run = i > 0 && by_pixel[i].first == by_pixel[i - 1].first ? run + 1 : 0;
		if ((int)run < per_cell)
			kept.push_back(by_pixel[i].second);
	}
	std::sort(kept.begin(), kept.end(), [&stars](uint32_t a, uint32_t b) { return stars[a].dec != stars[b].dec ? stars[a].dec < stars[b].dec : a < b; });
	Thinned t;
	for (uint32_t i : kept) {
		t.index.push_back(i);
		t.ra.push_back((float)(stars[i].ra * DEG));
		t.dec.push_back((float)(stars[i].dec * DEG));
		t.mag.push_back(stars[i].mag);
	}
	return t;
}

// Positions (into the thinned list) of the brightest stars within radius of a centre.
std::vector<uint32_t> brightest_near(const Thinned &t, float ra, float dec, double radius, int count) {
	auto first = std::lower_bound(t.dec.begin(), t.dec.end(), (float)(dec - radius));
	std::vector<uint32_t> near;
	for (auto it = first; it != t.dec.end() && *it <= dec + radius; ++it) {
		uint32_t k = (uint32_t)(it - t.dec.begin());
		if (indigo_solver_angular_distance(ra, dec, t.ra[k], t.dec[k]) <= radius)
			near.push_back(k);
	}
	std::sort(near.begin(), near.end(), [&t](uint32_t a, uint32_t b) { return t.mag[a] != t.mag[b] ? t.mag[a] < t.mag[b] : a < b; });
	if ((int)near.size() > count)
		near.resize((size_t)count);
	return near;
}

// A coded quad: its code, size and four stars (positions in the thinned list).
struct QuadRecord {
	uint64_t code;
	float size;
	uint32_t stars[4];
};

// Codes the four stars on the tangent plane at the centre; every variant is a record.
void code_quad(const Thinned &t, const uint32_t members[4], float ra, float dec, double min_baseline, int variants, std::vector<QuadRecord> *records) {
	SolverStar plane[4] = {};
	SolverStar *pointers[4];
	for (int i = 0; i < 4; i++) {
		if (!indigo_solver_project(ra, dec, t.ra[members[i]], t.dec[members[i]], &plane[i].x, &plane[i].y))
			return;
		pointers[i] = &plane[i];
	}
	std::vector<SolverQuad> quads((size_t)variants);
	int n = indigo_solver_make_quad_codes(variants, pointers, quads.data());
	if (n < 1 || !(quads[0].size >= min_baseline))
		return;
	for (int v = 0; v < n; v++) {
		QuadRecord r = { quads[(size_t)v].code, quads[(size_t)v].size, { 0, 0, 0, 0 } };
		SolverStar *ends[4] = { quads[(size_t)v].a, quads[(size_t)v].b, quads[(size_t)v].c, quads[(size_t)v].d };
		for (int i = 0; i < 4; i++)
			r.stars[i] = members[ends[i] - plane];
		records->push_back(r);
	}
}

// Quads of the brightest stars around the centre of every quad cell that holds a star.
std::vector<QuadRecord> form_quads(const Thinned &t, double scale, const IndexMakerOptions &o) {
	uint32_t nside = healpix_nside_for_resolution(scale * o.quad_cell);
	std::set<int64_t> cells;
	for (size_t k = 0; k < t.ra.size(); k++)
		cells.insert(healpix_ang2pix_ring(nside, t.ra[k], t.dec[k]));
	std::set<std::array<uint32_t, 4>> seen;
	std::vector<QuadRecord> records;
	for (int64_t cell : cells) {
		float ra, dec;
		healpix_pix2ang_ring(nside, cell, &ra, &dec);
		std::vector<uint32_t> near = brightest_near(t, ra, dec, scale * o.quad_radius, o.quad_stars);
		size_t n = near.size();
		for (size_t a = 0; a + 3 < n; a++)
			for (size_t b = a + 1; b + 2 < n; b++)
				for (size_t c = b + 1; c + 1 < n; c++)
					for (size_t d = c + 1; d < n; d++) {
						std::array<uint32_t, 4> key = { near[a], near[b], near[c], near[d] };
						std::sort(key.begin(), key.end());
						if (!seen.insert(key).second)
							continue;
						code_quad(t, key.data(), ra, dec, scale * o.min_baseline, o.variants, &records);
					}
	}
	return records;
}

}

bool reference_make_catalog(const std::vector<ToolStar> &stars, float scale, const IndexMakerOptions &o, SolverCatalog *catalog, std::string *error) {
	memset(catalog, 0, sizeof(*catalog));
	if (!(scale > 0) || o.stars_per_cell < 1 || o.quad_stars < 4 || o.quad_stars > 64 || o.variants < 1 || o.variants > 8 || !(o.star_cell > 0) || !(o.quad_cell > 0) ||
		!(o.quad_radius > 0) || stars.size() >= UINT32_MAX) {
		*error = "index maker: invalid scale or options";
		return false;
	}
	double s = scale * DEG;
	Thinned t = thin_stars(stars, s * o.star_cell, o.stars_per_cell);
	std::vector<QuadRecord> records = form_quads(t, s, o);
	// Only stars that some quad uses go into the file, in thinned order.
	std::vector<int64_t> number(t.ra.size(), -1);
	for (const QuadRecord &r : records)
		for (uint32_t k : r.stars)
			number[k] = 0;
	std::vector<SolverStar> used;
	for (size_t k = 0; k < number.size(); k++)
		if (number[k] == 0) {
			number[k] = (int64_t)used.size();
			SolverStar star = {};
			star.ra = t.ra[k];
			star.dec = t.dec[k];
			used.push_back(star);
		}
	std::vector<SolverQuad> quads(records.size());
	for (size_t j = 0; j < records.size(); j++) {
		SolverQuad &q = quads[j];
		q = SolverQuad();
		q.code = records[j].code;
		q.size = records[j].size;
		q.a = &used[(size_t)number[records[j].stars[0]]];
		q.b = &used[(size_t)number[records[j].stars[1]]];
		q.c = &used[(size_t)number[records[j].stars[2]]];
		q.d = &used[(size_t)number[records[j].stars[3]]];
	}
	if (!indigo_solver_catalog_build(used.data(), (uint32_t)used.size(), quads.data(), (uint32_t)quads.size(), scale, catalog)) {
		*error = "index maker: the catalogue could not be built";
		return false;
	}
	return true;
}
