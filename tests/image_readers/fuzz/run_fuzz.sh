#!/bin/sh
# Builds the reader fuzzer with clang in its own small tree, seeds it with the
# generated fixtures and runs it for a bounded time.
#   run_fuzz.sh SOURCE_DIR WORK_DIR [SECONDS]
set -eu
src=$1
work=$2
seconds=${3:-60}
build=$work/build
if [ ! -f "$build/build.ninja" ]; then
	cmake -S "$src/tests/image_readers/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DZEL_SOURCE_DIR="$src" >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
script=$src/tools/fixtures/make_image_fixtures.py
if [ ! -f "$work/seeds/manifest.txt" ] || [ "$script" -nt "$work/seeds/manifest.txt" ]; then
	rm -rf "$work/seeds"
	/usr/bin/python3 "$script" "$work/seeds"
fi
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
find "$work/seeds" -type f ! -name '*.samples' ! -name manifest.txt -size -64k -exec cp {} "$work/corpus/" \;
cd "$work"
# The readers log every refusal: keep the log, show its end.
if "$build/fuzz_image_dispatch" -seed=1 -max_total_time="$seconds" -max_len=65536 -timeout=20 \
	-rss_limit_mb=2560 -print_final_stats=1 "$work/corpus" >fuzz.log 2>&1; then
	grep -a '^stat::\|^Done' fuzz.log
else
	grep -av '^xml_parser_error\|zel: ' fuzz.log | tail -n 60
	echo "fuzzer failed; the input is in $work (crash-*, leak-*, timeout-*, oom-*)"
	exit 1
fi
