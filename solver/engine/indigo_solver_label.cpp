// Plate solver: the display label of an index scale.
#include "indigo_solver_label.h"
#include "indigo_solver_index.h"

#include <stdio.h>

void indigo_solver_index_label(float scale, char *buffer, size_t size) {
	if (!buffer || size == 0)
		return;
	// A scale of exactly 1 counts as Tycho-2.
	const char *catalog = scale < 1 ? "Gaia DR3" : "Tycho-2";
	for (int i = 0; i < INDIGO_SOLVER_STANDARD_SCALE_COUNT; i++) {
		// Exact float match: only a table scale gets its field of view, and any other scale falls
		// through to the short label.
		if (indigo_solver_standard_indexes[i].scale == scale) {
			snprintf(buffer, size, "%g° %s (FOV %s)", scale, catalog, indigo_solver_standard_indexes[i].field_of_view);
			return;
		}
	}
	snprintf(buffer, size, "%g° %s", scale, catalog);
}
