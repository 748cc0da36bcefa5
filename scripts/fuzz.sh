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
# (scratch directory, default a fresh one under /tmp, kept on failure);
# with FUZZ_GATE both are in FUZZ_GATE_ROOT (default /tmp/newsbot-fuzz-gate).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
build="${FUZZ_BUILD:-build-fuzz}"
work="${FUZZ_WORK:-}"
source_dir="$PWD"

./scripts/install-deps.sh dev
if [ -n "${FUZZ_GATE:-}" ]; then
  # The gate's fuzzers must be the same binaries wherever the checkout is:
  # source paths end up in the sanitizers' data and move what follows it, and
  # comparisons of addresses feed the mutations. So the sources are copied
  # to, and built in, one fixed place, and run there with a fixed argv and
  # environment.
  gate_root="${FUZZ_GATE_ROOT:-/tmp/newsbot-fuzz-gate}"
  rm -rf "$gate_root"
  mkdir -p "$gate_root/src"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      xargs -0 cp --parents -t "$gate_root/src" 2>/dev/null || true
  else
    tar --exclude='./build*' -cf - . | tar -xf - -C "$gate_root/src"
  fi
  source_dir="$gate_root/src"
  build="$gate_root/build"
  work="$gate_root/work"
  mkdir -p "$work"
elif [ -z "$work" ]; then
  work="$(mktemp -d /tmp/newsbot-fuzz.XXXXXX)"
fi
CXX="${CXX:-clang++}" cmake -S "$source_dir" -B "$build" -DNEWSBOT_FUZZ=ON -DNEWSBOT_TESTS=OFF \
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

# The end of a failed run's log, then where its inputs are; exits.
fail() {
  tail -n 60 "$2" >&2
  echo "!! $1; inputs in $artifacts:" >&2
  ls -l "$artifacts" >&2
  exit 1
}

# The lines of $log that match $1, and a failure if the run left inputs behind.
report() {
  grep -E "$1" "$log" || tail -n 3 "$log"
  if [ -n "$(ls -A "$artifacts")" ]; then
    echo "!! $target left artifacts in $artifacts:" >&2
    ls -l "$artifacts" >&2
    exit 1
  fi
}

for target in "${targets[@]}"; do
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
        fail "$target failed on its committed corpus" "$work/$name/corpus.log"
      fi
      echo "== $target: $(ls "fuzz/corpus/$name" | wc -l) committed inputs pass"
    fi
    # Then the same inputs every time: a fixed seed and count, no timing in
    # the choice (the corpus directory is not read again while it runs). The
    # time limit only guards against a hang of the whole run.
    # Addresses are not randomised either: the selector engine hashes tree
    # nodes by address, and the loop counts that coverage sees follow.
    runs="$(awk -v t="$target" '$1 == t { print $2 }' fuzz/gate-runs)"
    cp "$build/fuzz/$target" "$work/$name/fuzzer"
    flags=(-timeout=25 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=artifacts/
           -seed="${FUZZ_SEED:-1}" -runs="${runs:-100000}" -reload=0 -max_total_time=1800)
    if [ -f "fuzz/corpus/$name.dict" ]; then
      cp "fuzz/corpus/$name.dict" "$work/$name/dict"
      flags+=(-dict=dict)
    fi
    log="$work/$name/fuzz.log"
    if ! (cd "$work/$name" && env -i PATH=/usr/bin:/bin ASAN_OPTIONS="$ASAN_OPTIONS" \
            UBSAN_OPTIONS="$UBSAN_OPTIONS" "${fixed_addresses[@]}" ./fuzzer "${flags[@]}" corpus) \
        >"$log" 2>&1; then
      fail "$target failed" "$log"
    fi
    # The last line's coverage and corpus figures are the same on every run.
    report '^#[0-9]+[[:space:]]+DONE|^stat::peak_rss_mb'
    continue
  else
    flags+=(-max_total_time="$seconds")
  fi
  if [ -f "fuzz/corpus/$name.dict" ]; then flags+=(-dict="$PWD/fuzz/corpus/$name.dict"); fi
  if [ "$jobs" -gt 1 ]; then flags+=(-fork="$jobs"); fi
  # shellcheck disable=SC2086 # FUZZ_FLAGS is a list of flags
  # libFuzzer reports every new unit; keep its log in a file and show the end.
  log="$work/$name/fuzz.log"
  if ! (cd "$work/$name" && "$build/fuzz/$target" "${flags[@]}" ${FUZZ_FLAGS:-} "$corpus") \
      >"$log" 2>&1; then
    fail "$target failed" "$log"
  fi
  report '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)'
done
rm -rf "$work"
echo "fuzzing: no failures"
