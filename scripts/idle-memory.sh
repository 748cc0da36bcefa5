#!/usr/bin/env bash
# Memory of an idle newsbot: its resident set (VmRSS) and private dirty memory
# (the Private_Dirty of /proc/PID/smaps_rollup), and its peak resident set so
# far (VmHWM; after the run, the run's peak), measured twice in one bot:
#   1. after start-up, once it has created the table "pages" in data.db;
#   2. after one town run over a large page (about 2 MB, made by page-gen)
#      served by a local test site, once the run's request record is logged.
# The second figure needs root: the bot runs in private mount and network
# namespaces (unshare) where a hosts file and a test CA send it to the local
# site and homeserver, as in the end-to-end tests. Without root, or without
# the test server and page-gen built, only the first figure is measured.
#
#   scripts/idle-memory.sh                       uses build/
#   NEWSBOT=/work/build-bench/newsbot scripts/idle-memory.sh
# The bot runs with the malloc settings of the systemd unit
# (GLIBC_TUNABLES=glibc.malloc.tcache_count=0); set GLIBC_TUNABLES= (empty) to
# measure glibc's defaults.
# IDLE_SETTLE (seconds, default 1): the wait after each point before measuring.
# PAGE_BYTES (default 2000000): the size of the large page; PAGE_SHAPE (town
# or town-news, default town): the page-gen shape it has.
set -euo pipefail
cd "$(dirname "$0")/.."
export GLIBC_TUNABLES="${GLIBC_TUNABLES-glibc.malloc.tcache_count=0}"

bin="$(realpath "${NEWSBOT:-build/newsbot}")"
build="$(dirname "$bin")"
server="${NEWSBOT_E2E_SERVER:-$build/tests/e2e/newsbot_e2e_server}"
pagegen="${PAGE_GEN:-$build/bench/page-gen}"
settle="${IDLE_SETTLE:-1}"
bytes="${PAGE_BYTES:-2000000}"
shape="${PAGE_SHAPE:-town}"
[ -x "$bin" ] || { echo "idle-memory: $bin is not built" >&2; exit 1; }

measure() {  # label pid
  local rss dirty
  rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$2/status")"
  dirty="$(awk '/^Private_Dirty:/ {sum += $2} END {print sum}' "/proc/$2/smaps_rollup")"
  echo "$1: VmRSS: $rss kB"
  echo "$1: Private_Dirty: $dirty kB"
  echo "$1: VmHWM: $(awk '/^VmHWM:/ {print $2}' "/proc/$2/status") kB"
}

# Inside the namespaces: the site, the hosts file, the CA, the bot.
if [ "${1:-}" = "--inside" ]; then
  dir="$2"
  mount --make-rprivate /
  ip link set lo up
  mkdir -p "$dir/site"
  "$server" --dir "$dir/site" --address 127.0.0.1 --town-page "$dir/town.html" \
    >"$dir/site.out" 2>"$dir/site.err" &
  spid=$!
  for _ in $(seq 300); do [ -f "$dir/site/ready" ] && break; sleep 0.1; done
  [ -f "$dir/site/ready" ] || { echo "idle-memory: the test site did not start" >&2; exit 1; }
  printf '127.0.0.1 localhost www.talbrunn.de nordwald-schule.de www.nordwald-schule.de matrix.newsbot.test\n' >"$dir/hosts"
  mount --bind "$dir/hosts" /etc/hosts
  mkdir -p "$dir/certs"
  cat /etc/ssl/certs/ca-certificates.crt "$dir/site/ca.pem" >"$dir/certs/ca-certificates.crt"
  cp "$dir/site/ca.pem" "$dir/certs/test-ca.pem"
  ln -s test-ca.pem "$dir/certs/$(openssl x509 -hash -noout -in "$dir/site/ca.pem").0"
  mount --bind "$dir/certs" /etc/ssl/certs
  # The bot's first tick comes 60 s after its start.
  t1="$(date -d '+60 sec' +%H:%M)"; t2="$(date -d '+61 sec' +%H:%M)"
  times="$t1"; [ "$t2" != "$t1" ] && times="$t1, $t2"
  cat >"$dir/work/config.yaml" <<YAML
pages:
  - page: school
    update_time: []
    room_id: '!school:newsbot.test'
  - page: talbrunn
    update_time: [$times]
    room_id: '!town:newsbot.test'
bot:
  homeserver_url: https://matrix.newsbot.test
  user: newsbot
  password: secret
YAML
  (cd "$dir/work" && exec "$bin") 2>"$dir/stderr.log" &
  pid=$!
  for _ in $(seq 100); do [ -f "$dir/work/data.db" ] && break; sleep 0.1; done
  sleep "$settle"
  measure "after start-up" "$pid"
  for _ in $(seq 1500); do
    grep -q "request talbrunn" "$dir/stderr.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "request talbrunn" "$dir/stderr.log"; then
    echo "idle-memory: no town run; the bot's output:" >&2; cat "$dir/stderr.log" >&2
    kill "$pid" "$spid" 2>/dev/null || true; exit 1
  fi
  sleep "$settle"
  measure "after a run over a $(stat -c %s "$dir/town.html")-byte page" "$pid"
  kill "$pid" "$spid"
  wait "$pid" "$spid" 2>/dev/null || true
  exit 0
fi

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

if [ "$(id -u)" = 0 ] && [ -x "$server" ] && [ -x "$pagegen" ] && command -v unshare >/dev/null &&
   command -v openssl >/dev/null; then
  mkdir -p "$dir/work"
  "$pagegen" "$shape" "$bytes" >"$dir/town.html"
  NEWSBOT="$bin" NEWSBOT_E2E_SERVER="$server" unshare --mount --net "$0" --inside "$dir"
  exit
fi
echo "idle-memory: measuring after start-up only (the run needs root, $server and $pagegen)" >&2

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
measure "after start-up" "$pid"
