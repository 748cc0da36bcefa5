#!/usr/bin/env bash
# Prints how many tests ctest runs at once: the cores, but at least
# ctest_min_jobs, since most end-to-end scenarios sleep through the minute
# until the bot's first tick rather than use a core.
set -euo pipefail
ctest_min_jobs=8
jobs="$(nproc)"
if [ "$jobs" -lt "$ctest_min_jobs" ]; then jobs="$ctest_min_jobs"; fi
echo "$jobs"
