// Where the tests find the repository's scripts.
#ifndef ZEL_SKY_TEST_PATHS_H
#define ZEL_SKY_TEST_PATHS_H

#include <stdlib.h>
#include <string>

// The source tree: $ZEL_SOURCE_DIR, else the one this test was built from.
inline std::string source_dir() {
	const char *dir = getenv("ZEL_SOURCE_DIR");
	return dir && *dir ? dir : ZEL_TEST_SOURCE_DIR;
}

#endif
