#!/usr/bin/env bash
# Builds zel_indigo_soak with ASan and UBSan in build/test and runs it for
# SECONDS (600 by default) against the fake server's hostile modes
# (tools/indigo_soak/soak.py). Not part of CI: a development check.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$top/build/test"
if [ ! -f "$dir/build.ninja" ]; then
	cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" -DZEL_SANITIZE=ON -DZEL_TESTS=ON
fi
cmake --build "$dir" --target zel_indigo_soak -j 3
# A small quarantine, so that RSS follows what the program holds.
export ASAN_OPTIONS="quarantine_size_mb=16:detect_leaks=1:halt_on_error=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1 ${UBSAN_OPTIONS:-}"
exec /usr/bin/python3 "$top/tools/indigo_soak/soak.py" "$dir/bin/zel_indigo_soak" "${1:-600}"
