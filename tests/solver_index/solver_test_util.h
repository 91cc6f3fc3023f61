// Helpers for the index tests: the shared test helpers, the Python reference
// scripts of this folder and the built tools.
#ifndef ZEL_SOLVER_TEST_UTIL_H
#define ZEL_SOLVER_TEST_UTIL_H

#include "indigo_solver.h"
#include "zel_test_support.h"

#include <stdint.h>
#include <string>

namespace solver_test {

using zel_test::binary_dir;
using zel_test::capture_stderr;
using zel_test::read_file;
using zel_test::run_command;
using zel_test::ScratchDir;
using zel_test::source_dir;
using zel_test::write_file;
using zel_test::write_text;

// Runs one of the Python reference scripts of this folder with Debian's Python.
inline std::string run_reference(const std::string &script, const std::string &arguments, int *status) {
	return zel_test::run_python("tests/solver_index/" + script, arguments, status);
}

// The four fields of a packed quad code.
struct Fields {
	int x1, y1, x2, y2;
};

inline Fields unpack(uint64_t code) {
	uint16_t x1;
	int16_t y1, x2, y2;
	indigo_solver_unpack_code(code, &x1, &y1, &x2, &y2);
	return { x1, y1, x2, y2 };
}

inline std::string tool_path(const std::string &name) {
	return binary_dir() + "/bin/" + name;
}

}

#endif
