#!/usr/bin/env bash
# Builds the tests of the INDIGO client layer and of the imager client with
# ThreadSanitizer in build/tsan (apart from ./zel test, which uses ASan and
# UBSan) and runs them once. Arguments go to both test programs.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$top/build/tsan"
if [ ! -f "$dir/build.ninja" ]; then
	cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_TESTS=ON \
		"-DCMAKE_C_FLAGS=-fsanitize=thread -O1 -g" "-DCMAKE_CXX_FLAGS=-fsanitize=thread -O1 -g" \
		"-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread"
fi
cmake --build "$dir" --target test_indigo_client test_imager_client -j "${ZEL_JOBS:-$(nproc)}"
export ZEL_SOURCE_DIR="$top" ZEL_BINARY_DIR="$dir" QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tools/tsan.supp ${TSAN_OPTIONS:-}"
"$dir/bin/test_indigo_client" "$@"
"$dir/bin/test_imager_client" "$@"
