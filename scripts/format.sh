#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format.
#
#   scripts/format.sh           rewrite every tracked .cpp and .hpp in place
#   scripts/format.sh --check   change nothing; list the files it would change, exit 1 if any
#
# The generated tables (named references, the charset module's labels and
# indexes) are left as their generators write them.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-clang-format}"
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' |
  grep -v -e '^src/modules/html/html-named-references\.cpp$' \
    -e '^src/modules/charset/charset-tables\.cpp$' -e '^src/modules/charset/charset-encodings\.hpp$')

case "${1:-}" in
  "")
    "$clang_format" -i --style=file "${files[@]}"
    ;;
  --check)
    unformatted=()
    for f in "${files[@]}"; do
      if ! "$clang_format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
        unformatted+=("$f")
      fi
    done
    if [ ${#unformatted[@]} -gt 0 ]; then
      echo "not formatted with .clang-format (run scripts/format.sh):" >&2
      printf '  %s\n' "${unformatted[@]}" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac
