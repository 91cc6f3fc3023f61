// Solver tab texts without a screen: the status line of a plate solution, its
// result labels, the hint values sent to the agent and the rule that says
// whether a solution belongs on the frame shown.
#ifndef ZEL_SOLVER_TEXTS_H
#define ZEL_SOLVER_TEXTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "indigo_client.h"

// The values of AGENT_PLATESOLVER_WCS; missing numbers are 0, STATE -1. A
// SCALE that is not above 0 (or no number) reads as 0: no solution.
struct solver_wcs {
	double ra = 0, dec = 0, angle = 0, width = 0, height = 0, scale = 0, index = 0;
	int parity = 0;
	int state = -1;
};
solver_wcs read_solver_wcs(const indigo_property *property);

// The status line for a property state; false when the state leaves it as it
// is (ok with a STATE other than 0 and 5, or idle).
bool solver_status_text(int property_state, const solver_wcs &wcs, std::string *text);

// The result labels, in the order of the tab.
struct solver_labels {
	std::string ra, dec, angle, scale, size, parity, index;
};
solver_labels solver_result_labels(const solver_wcs &wcs);

// The eight numbers of AGENT_PLATESOLVER_HINTS from the tab's fields: RA and
// Dec texts trimmed and read as sexagesimal, the pixel scale in arc-seconds
// per pixel sent in degrees. False (out untouched) when RA or Dec cannot be
// read: nothing is to be sent then.
bool solver_hint_values(const char *ra, const char *dec, double radius, double scale_arcsec, int parity, int downsample, int depth, int cpu_limit,
	std::vector<double> *out);

// A solution is put on a frame only when it is final (state ok, a scale) and
// the frame is the one that was solved (its identity was taken when the
// solve began, 0 when none).
bool solution_belongs_to_frame(int property_state, double scale, uint64_t solved_frame, uint64_t shown_frame);

#endif
