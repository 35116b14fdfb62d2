#!/usr/bin/env bash
# The benchmark builds and every benchmark runs, on a tiny picture and a
# tiny time budget (this checks that it works, not how fast it is). The
# benchmark is part of the normal test build, build/test, which this step
# brings up to date itself.
set -euo pipefail
cmake --preset test >/dev/null
cmake --build --preset test
bench=build/test/bench/brenvik_bench
if [ ! -x "$bench" ]; then
  echo "brenvik_bench not built (Google Benchmark missing)"
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$bench" --width=67 --height=35 --benchmark_min_time=0.001 >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
# bench/compare_builds runs through, the test build on both sides, on a
# small tiled photo, one run each.
if ! bench/compare_builds --before build/test --after build/test --runs 1 --size 96x64 --min-time 0.001 \
  >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
