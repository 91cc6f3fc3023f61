// Shared by the pipeline tests: synthetic skies with their index files, fields
// rendered from them in several file formats, and the expected solution.
#ifndef ZEL_PIPELINE_FIXTURE_H
#define ZEL_PIPELINE_FIXTURE_H

#include "index_toolkit.h"
#include "indigo_solver.h"
#include "solver_test_util.h"

#include <string>
#include <vector>

namespace pipeline_test {

enum FileKind { FITS16, FITS_FLOAT, FITS_RGB, JPEG };

// One sky patch and the index scale built from it.
struct Sky {
	const char *name;
	float scale;             // index, degrees
	double ra, dec, radius;  // patch, degrees
	int count;
	std::vector<ToolStar> stars;
};

// The three skies (1, 5 and 20 degree indexes) in one folder, made once.
struct Skies {
	solver_test::ScratchDir dir;
	Sky skies[3];
	Skies();
	const Sky &by_scale(float scale) const;
};

const Skies &skies();

// A field of the sky with the usual background and noise.
FieldOptions field_of(const Sky &sky, double ra, double dec, double angle, int parity, double arcsec, int width, int height);

// Renders the field and writes it as kind; returns the file's bytes.
std::vector<uint8_t> render_file(const std::vector<ToolStar> &stars, const FieldOptions &field, FileKind kind);

// The sky position (degrees) of pixel (x, y) of the field, pixel centres at integers.
void field_sky(const FieldOptions &field, double x, double y, double *ra, double *dec);

// Rotation and scale (degrees, degrees per pixel) of the field's WCS at the
// image centre, where the solution describes it: the renderer's angle holds at
// its reference pixel, and north turns across a wide field.
void centre_orientation(const FieldOptions &field, double *angle, double *scale);

// Runs the pipeline over the file bytes with the given hints and index scales.
SolverSolveResult solve_bytes(const std::vector<uint8_t> &bytes, const char *extension, const SolverHints &hints, const std::vector<float> &scales,
	const std::atomic<bool> *abort_flag = nullptr);

SolverHints no_hints();

}

#endif
