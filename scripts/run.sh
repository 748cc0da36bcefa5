#!/usr/bin/env bash
# Builds newsbot and newsbot-preview in build/ (beside this script's folder) and
# runs newsbot in the current directory, which must hold config.yaml; data.db is
# created there.
# Installs only what building and running need, and builds no tests or
# benchmarks (./scripts/test.sh turns them on again in the same build/).
# The bot prints nothing until its first check runs (see the README).
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build" -DNEWSBOT_TESTS=OFF -DNEWSBOT_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target newsbot newsbot-preview
cd "$here"
# As the systemd unit runs it (see packaging/newsbot.service).
export GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.tcache_count=0}"
exec "$root/build/newsbot"
