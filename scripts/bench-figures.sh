#!/usr/bin/env bash
# The README's benchmark figures: builds the benchmarks in a Release build,
# runs the whole-check benchmark (BM_Check: the check beside the parser
# library's own parse, warm and cold, 50 KB to 16 MB) with repetitions, and
# the extract command once per generated town page for its peak memory, then
# prints the README's table and draws bench/check-cost.svg from the JSON.
#   scripts/bench-figures.sh                  5 repetitions, on CPU 2
#   BENCH_CPU=5 BENCH_REPETITIONS=9 scripts/bench-figures.sh
# BENCH_BUILD names the build directory (default build-release); the JSON goes
# to BENCH_OUT (default build-release/bench-figures).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh dev
build="${BENCH_BUILD:-build-release}"
out="${BENCH_OUT:-$build/bench-figures}"
cpu="${BENCH_CPU:-2}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNEWSBOT_BENCH=ON -DNEWSBOT_TESTS=OFF \
  -DNEWSBOT_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target newsbot_bench newsbot_extract newsbot_page_gen
mkdir -p "$out"
taskset -c "$cpu" "$build/bench/newsbot_bench" --benchmark_filter='^BM_Check/' \
  --benchmark_repetitions="${BENCH_REPETITIONS:-5}" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/check.json" --benchmark_out_format=json >/dev/null
# Debian's Python, which python3-matplotlib belongs to.
/usr/bin/python3 scripts/bench-figures.py --build "$build" --cpu "$cpu" \
  --check "$out/check.json" --memory "$out/memory.json" --svg bench/check-cost.svg
