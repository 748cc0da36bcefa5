#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one for a
# bounded time on a scratch copy of its seed corpus. Fails as soon as a target
# finds a crash, a leak, a sanitizer report, a timeout or an out-of-memory;
# the input that did it is left in the target's artifact directory (printed).
# Seeds are in fuzz/corpus/<name>/, a dictionary in fuzz/corpus/<name>.dict.
#
#   scripts/fuzz.sh                   every target, 60 s each
#   FUZZ_SECONDS=3600 scripts/fuzz.sh one hour each
#   scripts/fuzz.sh fuzz_render       only the targets named
#   FUZZ_JOBS=8 FUZZ_SECONDS=7200 scripts/fuzz.sh fuzz_pages
#                                     a longer run on 8 cores (libFuzzer's
#                                     fork mode, one shared scratch corpus)
#   FUZZ_GATE=1 scripts/fuzz.sh      the check CI runs: each target first runs
#                                     every input of its committed corpus once,
#                                     then a fixed number of inputs (fuzz/gate-runs)
#                                     from a fixed seed, so that the same commit
#                                     always gets the same verdict
# Further libFuzzer flags can be passed in FUZZ_FLAGS (e.g. -max_len=65536).
# What a longer run finds belongs in fuzz/corpus/<name>/ with its fix.
# Environment: FUZZ_BUILD (build directory, default build-fuzz), FUZZ_WORK
# (scratch directory, default a fresh one under /tmp, kept on failure).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
build="${FUZZ_BUILD:-build-fuzz}"
work="${FUZZ_WORK:-$(mktemp -d /tmp/newsbot-fuzz.XXXXXX)}"

./scripts/install-deps.sh dev
CXX="${CXX:-clang++}" cmake -S . -B "$build" -DNEWSBOT_FUZZ=ON -DNEWSBOT_TESTS=OFF \
  -DNEWSBOT_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
build="$(cd "$build" && pwd)"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The gate's fixed inputs need the same addresses from run to run.
fixed_addresses=()
if [ -n "${FUZZ_GATE:-}" ]; then
  fixed_addresses=(setarch "$(uname -m)" --addr-no-randomize)
  if ! "${fixed_addresses[@]}" true 2>/dev/null; then
    echo "!! setarch cannot turn address randomisation off here; the gate needs it" >&2
    exit 1
  fi
fi

for target in "${targets[@]}"; do
  run=()
  name="${target#fuzz_}"
  corpus="$work/$name/corpus"
  artifacts="$work/$name/artifacts/"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$corpus/"; fi
  if [ -z "${FUZZ_GATE:-}" ]; then echo "== $target: ${seconds}s, $jobs job(s), corpus $corpus"; fi
  flags=(-timeout=25 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts")
  if [ -n "${FUZZ_GATE:-}" ]; then
    # The committed inputs, each once.
    if [ -d "fuzz/corpus/$name" ]; then
      if ! "$build/fuzz/$target" "${flags[@]}" "fuzz/corpus/$name"/* >"$work/$name/corpus.log" 2>&1
      then
        tail -n 60 "$work/$name/corpus.log" >&2
        echo "!! $target failed on its committed corpus; inputs in $artifacts:" >&2
        ls -l "$artifacts" >&2
        exit 1
      fi
      echo "== $target: $(ls "fuzz/corpus/$name" | wc -l) committed inputs pass"
    fi
    # Then the same inputs every time: a fixed seed and count, no timing in
    # the choice (the corpus directory is not read again while it runs). The
    # time limit only guards against a hang of the whole run.
    # Addresses are not randomised either: the selector engine hashes tree
    # nodes by address, and the loop counts that coverage sees follow.
    runs="$(awk -v t="$target" '$1 == t { print $2 }' fuzz/gate-runs)"
    flags+=(-seed="${FUZZ_SEED:-1}" -runs="${runs:-100000}" -reload=0 -max_total_time=1800)
    run=("${fixed_addresses[@]}")
  else
    flags+=(-max_total_time="$seconds")
  fi
  if [ -f "fuzz/corpus/$name.dict" ]; then flags+=(-dict="$PWD/fuzz/corpus/$name.dict"); fi
  if [ "$jobs" -gt 1 ]; then flags+=(-fork="$jobs"); fi
  # shellcheck disable=SC2086 # FUZZ_FLAGS is a list of flags
  # libFuzzer reports every new unit; keep its log in a file and show the end.
  log="$work/$name/fuzz.log"
  if ! (cd "$work/$name" && "${run[@]}" "$build/fuzz/$target" "${flags[@]}" ${FUZZ_FLAGS:-} \
         "$corpus") \
      >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "!! $target failed; inputs in $artifacts:" >&2
    ls -l "$artifacts" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
  if [ -n "$(ls -A "$artifacts")" ]; then
    echo "!! $target left artifacts in $artifacts:" >&2
    ls -l "$artifacts" >&2
    exit 1
  fi
done
rm -rf "$work"
echo "fuzzing: no failures"
