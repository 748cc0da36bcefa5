#!/usr/bin/env bash
# Builds the benchmarks in a Release build and runs them, then the extract
# command on generated town pages of about 50 KB, 500 KB and 2 MB and a
# school page of about 200 KB. Arguments go to the benchmark binary, e.g.
#   scripts/bench.sh --benchmark_filter=Town
#   scripts/bench.sh --benchmark_min_time=0.01     (a quick smoke run, as in CI)
# BENCH_BUILD names the build directory (default build-release); EXTRACT_REPEAT
# the repetitions of the extract runs (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build="${BENCH_BUILD:-build-release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNEWSBOT_BENCH=ON -DNEWSBOT_TESTS=OFF \
  -DNEWSBOT_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

"$build/bench/newsbot_bench" "$@"

pages="$(mktemp -d)"
trap 'rm -rf "$pages"' EXIT
for page in town:50000 town:500000 town:2000000 school:200000; do
  kind="${page%%:*}"
  bytes="${page#*:}"
  "$build/bench/page-gen" "$kind" "$bytes" > "$pages/$kind-$bytes.html"
  echo "== extract $kind page of $bytes bytes"
  "$build/bench/extract" "$pages/$kind-$bytes.html" "$kind" "${EXTRACT_REPEAT:-20}"
done
