#!/usr/bin/env bash
# Builds the INDIGO client layer's tests with ThreadSanitizer in build/tsan
# (apart from ./zel test, which uses ASan and UBSan) and runs them once.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$top/build/tsan"
if [ ! -f "$dir/build.ninja" ]; then
	cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_TESTS=ON \
		"-DCMAKE_C_FLAGS=-fsanitize=thread -O1 -g" "-DCMAKE_CXX_FLAGS=-fsanitize=thread -O1 -g" \
		"-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread"
fi
cmake --build "$dir" --target test_indigo_client -j "$(nproc)"
export ZEL_SOURCE_DIR="$top" ZEL_BINARY_DIR="$dir"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tools/tsan.supp ${TSAN_OPTIONS:-}"
exec "$dir/bin/test_indigo_client" "$@"
