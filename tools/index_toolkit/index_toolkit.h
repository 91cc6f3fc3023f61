// Index toolkit: development tooling that makes the index files, skies and star
// fields the solver's tests and benchmarks need. Not part of the programs.
#ifndef ZEL_INDEX_TOOLKIT_H
#define ZEL_INDEX_TOOLKIT_H

#include "indigo_solver.h"

#include <stdint.h>
#include <string>
#include <vector>

// One catalogue star: J2000 degrees and a magnitude.
struct ToolStar {
	double ra;
	double dec;
	double mag;
};

// ---- star tables ----------------------------------------------------------------

// Plain text: one star a line, "RA Dec magnitude" in degrees, separated by blanks
// or commas; empty lines and lines starting with '#' are skipped.
bool toolkit_read_text_table(const char *path, std::vector<ToolStar> *stars, std::string *error);
bool toolkit_write_text_table(const char *path, const std::vector<ToolStar> &stars, std::string *error);

// The first binary table of a FITS file with columns named RA, DEC and MAG
// (any case; types D, E, I, J or K, one value each; TSCAL and TZERO applied).
bool toolkit_read_fits_table(const char *path, std::vector<ToolStar> *stars, std::string *error);

// FITS when the file starts like one, else plain text.
bool toolkit_read_star_table(const char *path, std::vector<ToolStar> *stars, std::string *error);

// ---- seeded random numbers ---------------------------------------------------

struct ToolRandom {
	uint64_t state;
};

uint64_t toolkit_random_next(ToolRandom *random);
double toolkit_random_uniform(ToolRandom *random);     // 0 <= u < 1
double toolkit_random_gaussian(ToolRandom *random);    // unit normal

// ---- synthetic sky -------------------------------------------------------------

struct SyntheticSkyOptions {
	uint64_t seed = 1;
	int count = 1000;
	double mag_min = 4;       // brightest
	double mag_max = 12;      // faintest
	double slope = 0.35;      // star counts grow as 10^(slope * mag)
	double ra = 0;            // centre of the patch, degrees
	double dec = 0;
	double radius = 180;      // degrees; 180 or more is the whole sky
};

// Uniform positions over the patch, magnitudes from the power law.
std::vector<ToolStar> toolkit_synthetic_sky(const SyntheticSkyOptions &options);

// ---- star fields -----------------------------------------------------------------

struct FieldOptions {
	double ra = 0;            // image centre, degrees
	double dec = 0;
	double angle = 0;         // rotation, degrees
	double scale = 1;         // arc-seconds per pixel
	int parity = 1;
	int width = 640;
	int height = 480;
	double fwhm = 2.5;        // pixels
	double background = 1000;
	double noise = 10;        // standard deviation, counts
	double zero_point = 18;   // magnitude whose total flux is 1 count
	int hot_pixels = 0;
	uint64_t seed = 1;
};

// Draws the stars through the TAN projection of the options: Gaussian stars on a
// background with Gaussian noise and hot pixels, clipped to 16 bits.
bool toolkit_render_field(const std::vector<ToolStar> &stars, const FieldOptions &options, std::vector<uint16_t> *pixels, std::string *error);

// 16-bit FITS image with the field's TAN WCS (CRVAL, CRPIX, CD) in its header.
bool toolkit_write_fits_image(const char *path, const std::vector<uint16_t> &pixels, const FieldOptions &options, std::string *error);

// Pixel position of a star in the field (0-based, pixel centres at integers).
bool toolkit_field_position(const FieldOptions &options, double ra, double dec, float *x, float *y);

// ---- index making --------------------------------------------------------------

struct IndexMakerOptions {
	int stars_per_cell = 4;      // brightest stars kept per thinning cell
	double star_cell = 0.125;    // thinning cell size, times the scale
	double quad_cell = 0.5;      // spacing of quad centres, times the scale
	double quad_radius = 0.5;    // radius around a centre, times the scale
	int quad_stars = 6;          // brightest stars around a centre forming quads
	double min_baseline = 0.05;  // shortest quad baseline, times the scale
	int variants = 8;            // codes per quad, near-tie variants included
	int threads = 0;             // worker threads; 0 = every core this process may use
	bool progress = false;       // a line per scale on standard error
};

// Builds the catalogue of one index scale (degrees) from the stars. The result
// is the same whatever the number of threads.
bool toolkit_make_catalog(const std::vector<ToolStar> &stars, float scale, const IndexMakerOptions &options, SolverCatalog *catalog, std::string *error);

// Cores this process may run on (its CPU affinity), at least 1.
int toolkit_usable_cores();

// Writes the standard-named index file of each scale into folder.
bool toolkit_make_index_files(const std::vector<ToolStar> &stars, const char *folder, const std::vector<float> &scales, const IndexMakerOptions &options, std::string *error);

#endif
