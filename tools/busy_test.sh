#!/usr/bin/env bash
# busy_test.sh: runs `./zel test` while busy loops keep the processors it may
# use occupied, to check that the suite holds on a loaded machine (not for CI).
#   tools/busy_test.sh [-l LOOPS] [-r RUNS] [-- CTEST_ARGS...]
# LOOPS busy loops (default: one per processor of this shell's affinity) run for
# the whole time; the suite runs RUNS times in a row (default 2) and the script
# fails at the first failing run. Example, two cores and four loops:
#   taskset -c 0,1 tools/busy_test.sh -l 4
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
loops=$(nproc)
runs=2
while [ $# -gt 0 ]; do
	case "$1" in
	-l) loops=$2; shift 2 ;;
	-r) runs=$2; shift 2 ;;
	--) shift; break ;;
	*) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
	esac
done

pids=()
stop_loops() {
	for pid in "${pids[@]}"; do
		kill "$pid" 2>/dev/null || true
	done
	wait "${pids[@]}" 2>/dev/null || true
}
trap stop_loops EXIT

for ((i = 0; i < loops; i++)); do
	( while :; do :; done ) &
	pids+=($!)
done
echo "busy_test: $loops busy loops on $(nproc) processors"

for ((run = 1; run <= runs; run++)); do
	start=$(date +%s)
	if ! "$top/zel" test "$@"; then
		echo "busy_test: run $run of $runs failed after $(( $(date +%s) - start )) s"
		exit 1
	fi
	echo "busy_test: run $run of $runs passed in $(( $(date +%s) - start )) s"
done
