#!/bin/sh
# Builds the input fuzzers with clang in their own small tree and writes their
# seeds (run_fuzz.sh SOURCE_DIR WORK_DIR build), or runs one of them for a
# bounded time (run_fuzz.sh SOURCE_DIR WORK_DIR TARGET SECONDS [MAX_LEN TIMEOUT]).
set -eu
src=$1
work=$2
target=$3
build=$work/build
if [ "$target" = build ]; then
	if [ ! -f "$build/build.ninja" ]; then
		cmake -S "$src/tests/input_fuzz/project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
			-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DZEL_SOURCE_DIR="$src" >/dev/null
	fi
	cmake --build "$build" -j "$(nproc)"
	rm -rf "$work/seeds"
	"$build/make_fuzz_seeds" "$work/seeds"
	exit 0
fi
seconds=$4
max_len=${5:-16384}
timeout=${6:-10}
case $target in
fuzz_indigo_stream) seeds=indigo ;;
fuzz_solver_index) seeds=index ;;
fuzz_sequence_text) seeds=sequence ;;
*) echo "unknown fuzz target $target"; exit 2 ;;
esac
# Leaks inside system libraries are not ours (the same list as the tests use).
: "${LSAN_OPTIONS:=suppressions=$src/tests/lsan.supp:print_suppressions=0}"
export LSAN_OPTIONS
dict=$src/tests/input_fuzz/project/$target.dict
run=$work/$target
rm -rf "$run"
mkdir -p "$run/corpus"
cp "$work/seeds/$seeds"/* "$run/corpus/"
cd "$run"
dict_option=
[ -f "$dict" ] && dict_option=-dict=$dict
# The readers log every refusal: keep the log, show its end.
if "$build/$target" -seed=1 -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" \
	-rss_limit_mb=2560 -print_final_stats=1 ${dict_option:-} "$run/corpus" >fuzz.log 2>&1; then
	grep -a '^stat::\|^Done' fuzz.log
else
	grep -av 'zel: \|^indigo_solver\|^map_index' fuzz.log | tail -n 60
	echo "fuzzer failed; the input is in $run (crash-*, leak-*, timeout-*, oom-*)"
	exit 1
fi
