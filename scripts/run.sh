#!/usr/bin/env bash
# Builds newsbot in build/ (beside this script's folder) and runs it in the
# current directory, which must hold config.yaml; data.db is created there.
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DNEWSBOT_TESTS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target newsbot
cd "$here"
# As the systemd unit runs it (see packaging/newsbot.service).
export GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.tcache_count=0}"
exec "$root/build/newsbot"
