#!/usr/bin/env bash
# Memory of an idle newsbot: starts build/newsbot with an empty config.yaml in
# a scratch directory, waits until it has created the table "pages" in
# data.db, prints its resident set (VmRSS) and its private dirty memory (the
# Private_Dirty of /proc/PID/smaps_rollup), and stops it again.
#
#   scripts/idle-memory.sh                       uses build/newsbot
#   NEWSBOT=/work/build-bench/newsbot scripts/idle-memory.sh
# IDLE_SETTLE (seconds, default 1) is how long to wait after the table
# appears, so that the schedule loop has started.
set -euo pipefail
cd "$(dirname "$0")/.."

bin="$(realpath "${NEWSBOT:-build/newsbot}")"
settle="${IDLE_SETTLE:-1}"
[ -x "$bin" ] || { echo "idle-memory: $bin is not built" >&2; exit 1; }

dir="$(mktemp -d /tmp/newsbot-idle.XXXXXX)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

: >"$dir/config.yaml"
(cd "$dir" && exec "$bin") 2>"$dir/stderr.log" &
pid=$!

# Up to 10 s for the table to appear; the bot must stay up meanwhile.
found=""
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle-memory: newsbot ended early; its output:" >&2
    cat "$dir/stderr.log" >&2
    exit 1
  fi
  if [ -f "$dir/data.db" ] &&
     [ "$(sqlite3 "file:$dir/data.db?mode=ro" \
          "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='pages'" 2>/dev/null)" = 1 ]; then
    found=1
    break
  fi
  sleep 0.1
done
[ -n "$found" ] || { echo "idle-memory: no table \"pages\" in data.db after 10 s" >&2; exit 1; }
sleep "$settle"

rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")"
dirty="$(awk '/^Private_Dirty:/ {sum += $2} END {print sum}' "/proc/$pid/smaps_rollup")"
echo "VmRSS: $rss kB"
echo "Private_Dirty: $dirty kB"
