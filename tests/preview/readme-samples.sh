#!/usr/bin/env bash
# The README's preview samples are the preview's real output for pages in the
# repository: runs newsbot-preview on them and compares its output byte for
# byte with tests/preview/samples/, and checks that the README shows each
# sample as written (as an indented block).
#   readme-samples.sh PREVIEW_BINARY REPO_ROOT
set -euo pipefail
preview="$1"
root="$2"
samples="$root/tests/preview/samples"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

config='pages:
  - page: school
    update_time: [07:00, 13:30]
    room_id: '"'"'!schoolnews:example.org'"'"'
  - page: talbrunn
    update_time: [08:15, 18:00]
    room_id: '"'"'!townnews:example.org'"'"'
'

# A working directory with titles stored, and one without data.db.
mkdir "$work/stored" "$work/fresh"
printf '%s' "$config" >"$work/stored/config.yaml"
printf '%s' "$config" >"$work/fresh/config.yaml"
sqlite3 "$work/stored/data.db" \
  "CREATE TABLE pages (page_id VARCHAR(255), page_title TEXT);
   INSERT INTO pages VALUES ('talbrunn', 'Sommerfest 2024');
   INSERT INTO pages VALUES ('school', 'Sommerfest & Tag der offenen Tür');"
cp "$root/tests/e2e/fixtures/talbrunn-aktuelles.html" "$root/tests/e2e/fixtures/nordwald-schule.html" \
  "$work/stored/"
cp "$root/tests/fixtures/html/school.html" "$work/fresh/"

failed=0
# expect NAME DIR ARGS...: the output of the preview run in DIR equals samples/NAME.
expect() {
  local name="$1" dir="$2"
  shift 2
  (cd "$work/$dir" && "$preview" "$@") >"$work/$name" || {
    echo "newsbot-preview $* failed" >&2
    failed=1
  }
  if ! cmp -s "$work/$name" "$samples/$name"; then
    echo "newsbot-preview $* no longer prints samples/$name:" >&2
    diff "$samples/$name" "$work/$name" >&2 || true
    failed=1
  fi
}
expect town.txt stored --page talbrunn=talbrunn-aktuelles.html talbrunn
expect school-json.txt stored --json --page school=nordwald-schule.html school
expect school-lists.txt fresh --page school=school.html school

# The README shows each sample indented by INDENT spaces (blank lines stay empty).
readme="$(cat "$root/README.md")"
shown() {
  local file="$1" indent="$2"
  local block
  block="$(sed "s/^\(.\)/$(printf "%${indent}s")\1/" "$file")"
  if [[ "$readme" != *"$block"* ]]; then
    echo "README.md does not show $(basename "$file") as written (indented by $indent)" >&2
    failed=1
  fi
}
for name in town.txt school-json.txt school-lists.txt; do shown "$samples/$name" 4; done
# The plain-text body under "The message" is the second town message as text.
sed -n '/^message 2 of 2/,/^  as HTML:/p' "$samples/town.txt" | sed '1,2d;$d' | sed 's/^    //' \
  >"$work/town-body.txt"
shown "$work/town-body.txt" 6

exit "$failed"
