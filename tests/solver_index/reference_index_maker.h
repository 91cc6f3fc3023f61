// The index maker before the star lookup grid, kept for the tests only.
#ifndef ZEL_REFERENCE_INDEX_MAKER_H
#define ZEL_REFERENCE_INDEX_MAKER_H

#include "index_toolkit.h"

bool reference_make_catalog(const std::vector<ToolStar> &stars, float scale, const IndexMakerOptions &options, SolverCatalog *catalog, std::string *error);

#endif
