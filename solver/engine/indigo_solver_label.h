// Plate solver: the display label of an index scale.
#ifndef ZEL_INDIGO_SOLVER_LABEL_H
#define ZEL_INDIGO_SOLVER_LABEL_H

#include <stddef.h>

#define INDIGO_SOLVER_LABEL_SIZE 256

// "%g° %s (FOV %s)" with the scale, "Gaia DR3" below 1 degree, else "Tycho-2",
// and the field of view a standard scale serves; "%g° %s" for any other scale.
void indigo_solver_index_label(float scale, char *buffer, size_t size);

#endif
