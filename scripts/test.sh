#!/usr/bin/env bash
# Builds newsbot and its tests in build/ and runs every test.
# Extra arguments go to ctest (for example -R Config).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DNEWSBOT_WERROR="${NEWSBOT_WERROR:-ON}" -DNEWSBOT_TESTS=ON -DNEWSBOT_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
