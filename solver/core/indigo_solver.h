// Solving core of the plate solver: everything in one include.
#ifndef ZEL_INDIGO_SOLVER_H
#define ZEL_INDIGO_SOLVER_H

#include "indigo_solver_types.h"
#include "indigo_solver_quad.h"
#include "indigo_solver_sky.h"
#include "indigo_solver_index.h"
#include "indigo_solver_image.h"
#include "indigo_solver_match.h"
#include "indigo_solver_pipeline.h"

#endif
