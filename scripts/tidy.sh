#!/usr/bin/env bash
# Checks the code's names against .clang-tidy (CONTRIBUTING.md's "Names"):
# clang-tidy's readability-identifier-naming over every translation unit of a
# configured build, and the project's headers they include.
#
#   scripts/tidy.sh [build-dir]   default build/ (scripts/test.sh configures it)
#
# Exits 1 and lists each name that breaks the rules, with the name it should
# have, when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
clang_tidy="${CLANG_TIDY:-clang-tidy}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure the build first (scripts/test.sh)" >&2
  exit 2
fi

# The build's commands, less the GCC option that clang does not know.
db="$(mktemp -d)"
trap 'rm -rf "$db"' EXIT
sed 's/ -fno-reorder-blocks-and-partition//g' "$build/compile_commands.json" >"$db/compile_commands.json"

# Every tracked source that the build compiles (the fuzzers only build with
# clang), but the includes that tests/layers expects not to build.
root="$(pwd)"
mapfile -t files < <(git ls-files '*.cpp' | grep -v '^tests/layers/' | while read -r f; do
  if grep -qF "\"file\": \"$root/$f\"" "$db/compile_commands.json"; then echo "$f"; fi
done)
if [ ${#files[@]} -eq 0 ]; then
  echo "no sources of this tree in $build/compile_commands.json" >&2
  exit 2
fi

status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 4 -P "$(nproc)" "$clang_tidy" -p "$db" --quiet >"$db/out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  grep -v -e ' warnings\? generated\.$' -e '^Suppressed ' "$db/out" >&2 || true
  echo "names that break CONTRIBUTING.md's rules (see .clang-tidy)" >&2
  exit 1
fi
