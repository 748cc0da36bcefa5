#!/usr/bin/env bash
# Builds newsbot and its tests in build/ and runs every test, the scenarios
# against real homeservers too (installed into build/homeservers/ by
# scripts/install-homeservers.sh, once per version).
# Extra arguments go to ctest (for example -R Config).
# NEWSBOT_REAL_HOMESERVERS=off: the real homeservers are not installed and
# their scenarios not run (for a machine that cannot reach the package registries).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/install-homeservers.sh build
cmake -S . -B build -DNEWSBOT_WERROR="${NEWSBOT_WERROR:-ON}" -DNEWSBOT_TESTS=ON -DNEWSBOT_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)"
# The end-to-end scenarios spend most of their minute waiting for the bot's
# first tick, so ctest runs at least 8 tests at once however few cores there
# are (scripts/ctest-jobs.sh); a scenario against a real homeserver, which
# works while it waits, counts for four (PROCESSORS in tests/e2e/CMakeLists.txt).
jobs="$(./scripts/ctest-jobs.sh)"
status=0
ctest --test-dir build --output-on-failure -j"$jobs" "$@" || status=$?
if [ "${NEWSBOT_REAL_HOMESERVERS:-on}" = off ]; then
  echo "NOT RUN: the scenarios against real homeservers (NEWSBOT_REAL_HOMESERVERS=off)" >&2
elif [ -e build/homeservers/dendrite-not-installed ]; then
  echo "NOT RUN: the scenarios against Dendrite: $(cat build/homeservers/dendrite-not-installed)" >&2
fi
exit "$status"
