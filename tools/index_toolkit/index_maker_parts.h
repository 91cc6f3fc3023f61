// Index maker internals: the thinned star list, the lookup grid that finds the
// brightest thinned stars around a point, quad forming and the worker threads.
#ifndef ZEL_INDEX_MAKER_PARTS_H
#define ZEL_INDEX_MAKER_PARTS_H

#include "index_toolkit.h"

#include <functional>
#include <stdint.h>
#include <vector>

// The brightest stars of each thinning cell, radians, ordered by declination
// (then input order); a star's position in this list is its number here.
struct ThinnedStars {
	std::vector<uint32_t> index;    // into the input stars
	std::vector<float> ra, dec;
	std::vector<double> mag;
};

ThinnedStars thin_stars(const std::vector<ToolStar> &stars, double cell, int per_cell, int threads);

// Thinned stars binned by declination band and right-ascension sector; each bin
// lists its stars brightest first (equal magnitudes: lower number first).
struct StarGrid {
	double band_height = 0;                // radians
	std::vector<uint32_t> sectors;         // per band
	std::vector<uint64_t> band_first;      // first bin of each band, one more at the end
	std::vector<uint64_t> bin_first;       // first member of each bin, one more at the end
	std::vector<uint32_t> members;
};

// radius: the largest search radius the grid will serve well (any works).
void star_grid_build(const ThinnedStars &t, double radius, StarGrid *grid);

// Numbers of the count brightest stars (magnitude, then number) whose
// declination lies within radius of dec and whose distance from (ra, dec) is
// at most radius; near receives them brightest first.
void star_grid_brightest_near(const StarGrid &grid, const ThinnedStars &t, float ra, float dec, double radius, int count, std::vector<uint32_t> *near);

// A coded quad: its code, baseline and four stars (thinned numbers).
struct QuadRecord {
	uint64_t code;
	float size;
	uint32_t stars[4];
};

// The quad cells of one scale: HEALPix cells holding a thinned star, in pixel
// order, their centres and the brightest thinned stars around each centre.
struct QuadCells {
	std::vector<float> ra, dec;
	int width = 0;                          // most stars around a centre
	std::vector<uint32_t> near;             // width entries per cell, brightest first
	std::vector<uint8_t> near_count;
	std::vector<uint64_t> holders_first;    // per thinned star: the cells whose near list holds it
	std::vector<uint32_t> holders;
	double min_baseline = 0;                // radians
	int variants = 1;
	const uint32_t *near_of(uint32_t cell) const {
		return near.data() + (size_t)cell * (size_t)width;
	}
};

// scale in radians.
void find_quad_cells(const ThinnedStars &t, double scale, const IndexMakerOptions &options, QuadCells *cells);

size_t quad_block_count(const QuadCells &cells);

// Appends the quads of one block of cells, in cell order: every four of a cell's
// brightest stars not all held by an earlier cell, coded on the tangent plane
// at the cell's centre. Blocks are independent of each other.
void block_quads(const ThinnedStars &t, const QuadCells &cells, size_t block, std::vector<QuadRecord> *records);

// Calls work(block) for every block in 0 .. count - 1 on up to threads threads
// (0: every usable core); returns when all are done.
void toolkit_parallel_blocks(size_t count, int threads, const std::function<void(size_t block)> &work);

#endif
