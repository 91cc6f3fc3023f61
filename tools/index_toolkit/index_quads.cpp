// Index maker quads: around the centre of every HEALPix quad cell that holds a
// star, every four of its brightest nearby stars form a quad, coded on the
// tangent plane at the first centre (in cell order) whose brightest stars hold
// all four. Which cell that is comes from the cells' own star lists, so blocks of
// cells can be worked in any order, on any thread.
#include "index_maker_parts.h"

#include <algorithm>
#include <math.h>

namespace {

const size_t CELLS_PER_BLOCK = 512;

std::vector<int64_t> occupied_cells(const ThinnedStars &t, uint32_t nside, int threads) {
	std::vector<int64_t> cells(t.ra.size());
	const size_t block = 65536;
	toolkit_parallel_blocks((cells.size() + block - 1) / block, threads, [&](size_t b) {
		for (size_t k = b * block; k < std::min(cells.size(), (b + 1) * block); k++)
			cells[k] = healpix_ang2pix_ring(nside, t.ra[k], t.dec[k]);
	});
	std::sort(cells.begin(), cells.end());
	cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
	return cells;
}

// For every thinned star, the cells whose near list holds it, in cell order.
void list_holders(QuadCells *q, size_t stars) {
	size_t n = q->ra.size();
	q->holders_first.assign(stars + 1, 0);
	for (uint32_t c = 0; c < n; c++)
		for (int i = 0; i < q->near_count[c]; i++)
			q->holders_first[q->near_of(c)[i] + 1]++;
	for (size_t k = 0; k < stars; k++)
		q->holders_first[k + 1] += q->holders_first[k];
	q->holders.resize(q->holders_first.back());
	std::vector<uint64_t> next(q->holders_first.begin(), q->holders_first.end() - 1);
	for (uint32_t c = 0; c < n; c++)
		for (int i = 0; i < q->near_count[c]; i++)
			q->holders[next[q->near_of(c)[i]]++] = c;
}

}

void find_quad_cells(const ThinnedStars &t, double scale, const IndexMakerOptions &o, QuadCells *q) {
	uint32_t nside = healpix_nside_for_resolution(scale * o.quad_cell);
	std::vector<int64_t> cells = occupied_cells(t, nside, o.threads);
	size_t n = cells.size();
	double radius = scale * o.quad_radius;
	StarGrid grid;
	star_grid_build(t, radius, &grid);
	q->min_baseline = scale * o.min_baseline;
	q->variants = o.variants;
	q->ra.resize(n);
	q->dec.resize(n);
	q->width = o.quad_stars;
	q->near.resize(n * (size_t)o.quad_stars);
	q->near_count.resize(n);
	toolkit_parallel_blocks((n + CELLS_PER_BLOCK - 1) / CELLS_PER_BLOCK, o.threads, [&](size_t b) {
		std::vector<uint32_t> near;
		for (size_t c = b * CELLS_PER_BLOCK; c < std::min(n, (b + 1) * CELLS_PER_BLOCK); c++) {
			healpix_pix2ang_ring(nside, cells[c], &q->ra[c], &q->dec[c]);
			star_grid_brightest_near(grid, t, q->ra[c], q->dec[c], radius, o.quad_stars, &near);
			std::copy(near.begin(), near.end(), q->near.begin() + (ptrdiff_t)(c * (size_t)o.quad_stars));
			q->near_count[c] = (uint8_t)near.size();
		}
	});
	list_holders(q, t.ra.size());
}

namespace {

bool holds_all(const QuadCells &q, uint32_t cell, const uint32_t key[4]) {
	const uint32_t *near = q.near_of(cell), *end = near + q.near_count[cell];
	for (int i = 0; i < 4; i++)
		if (std::find(near, end, key[i]) == end)
			return false;
	return true;
}

// True when no cell before this one holds all four stars among its brightest.
bool first_holder(const QuadCells &q, uint32_t cell, const uint32_t key[4]) {
	uint32_t star = key[0];
	for (int i = 1; i < 4; i++)
		if (q.holders_first[key[i] + 1] - q.holders_first[key[i]] < q.holders_first[star + 1] - q.holders_first[star])
			star = key[i];
	for (uint64_t m = q.holders_first[star]; m < q.holders_first[star + 1] && q.holders[m] < cell; m++)
		if (holds_all(q, q.holders[m], key))
			return false;
	return true;
}

// Codes four stars given by their tangent-plane positions; every variant is a record.
void code_quad(const SolverStar *const projected[4], const uint32_t members[4], double min_baseline, int variants, std::vector<QuadRecord> *records) {
	SolverStar plane[4] = {};
	SolverStar *pointers[4];
	for (int i = 0; i < 4; i++) {
		plane[i].x = projected[i]->x;
		plane[i].y = projected[i]->y;
		pointers[i] = &plane[i];
	}
	SolverQuad quads[8];
	int n = indigo_solver_make_quad_codes(variants, pointers, quads);
	if (n < 1 || !(quads[0].size >= min_baseline))
		return;
	for (int v = 0; v < n; v++) {
		QuadRecord r = { quads[v].code, quads[v].size, { 0, 0, 0, 0 } };
		SolverStar *ends[4] = { quads[v].a, quads[v].b, quads[v].c, quads[v].d };
		for (int i = 0; i < 4; i++)
			r.stars[i] = members[ends[i] - plane];
		records->push_back(r);
	}
}

// Every four of the cell's stars, taken in star-number order, that this cell is
// the first to hold and that all project onto the plane at its centre.
void cell_quads(const ThinnedStars &t, const QuadCells &q, uint32_t cell, std::vector<QuadRecord> *records) {
	const uint32_t *near = q.near_of(cell);
	size_t n = q.near_count[cell];
	SolverStar plane[64] = {};
	bool projected[64];
	for (size_t i = 0; i < n; i++)
		projected[i] = indigo_solver_project(q.ra[cell], q.dec[cell], t.ra[near[i]], t.dec[near[i]], &plane[i].x, &plane[i].y);
	for (size_t a = 0; a + 3 < n; a++)
		for (size_t b = a + 1; b + 2 < n; b++)
			for (size_t c = b + 1; c + 1 < n; c++)
				for (size_t d = c + 1; d < n; d++) {
					size_t at[4] = { a, b, c, d };
					std::sort(at, at + 4, [near](size_t x, size_t y) { return near[x] < near[y]; });
					uint32_t key[4] = { near[at[0]], near[at[1]], near[at[2]], near[at[3]] };
					if (!projected[a] || !projected[b] || !projected[c] || !projected[d] || !first_holder(q, cell, key))
						continue;
					const SolverStar *four[4] = { &plane[at[0]], &plane[at[1]], &plane[at[2]], &plane[at[3]] };
					code_quad(four, key, q.min_baseline, q.variants, records);
				}
}

}

size_t quad_block_count(const QuadCells &q) {
	return (q.ra.size() + CELLS_PER_BLOCK - 1) / CELLS_PER_BLOCK;
}

void block_quads(const ThinnedStars &t, const QuadCells &q, size_t block, std::vector<QuadRecord> *records) {
	for (size_t c = block * CELLS_PER_BLOCK; c < std::min(q.ra.size(), (block + 1) * CELLS_PER_BLOCK); c++)
		cell_quads(t, q, (uint32_t)c, records);
}
