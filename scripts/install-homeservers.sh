#!/usr/bin/env bash
# Installs the two homeservers that the real-homeserver scenarios run the bot
# against, as test peers only (nothing of them goes into newsbot):
#
#   scripts/install-homeservers.sh [BUILD_DIR]     (default: build)
#
#   Synapse   pip into a virtual environment of Debian's Python 3 (python3-venv),
#             BUILD_DIR/homeservers/synapse-<version>/
#   Dendrite  go install (Go 1.20 or newer, the go on PATH),
#             BUILD_DIR/homeservers/dendrite-<version>/bin/
#
# Each is installed once per version: a second run finds it and does nothing.
# BUILD_DIR/homeservers/synapse and .../dendrite link to the installed version;
# the scenarios start them from there. Where there is no Go new enough,
# BUILD_DIR/homeservers/dendrite-not-installed says why, and the Dendrite
# scenarios report that reason as theirs for not running.
#
# NEWSBOT_REAL_HOMESERVERS=off installs nothing (for a machine that cannot reach
# the package registries); the real-homeserver scenarios then say that they
# were not run.
set -euo pipefail

synapse_version=1.163.2
dendrite_version=v0.13.8
dendrite_module=github.com/matrix-org/dendrite

build_dir="${1:-build}"
if [ "${NEWSBOT_REAL_HOMESERVERS:-on}" = off ]; then
  echo "install-homeservers: NEWSBOT_REAL_HOMESERVERS=off, the real homeservers are not installed" >&2
  exit 0
fi
mkdir -p "$build_dir/homeservers"
dir="$(cd "$build_dir/homeservers" && pwd)"

# Synapse: Debian's own python3 (3.11 on Debian 12), never another one on PATH.
synapse_dir="$dir/synapse-$synapse_version"
if [ ! -e "$synapse_dir/installed" ]; then
  echo "install-homeservers: Synapse $synapse_version into $synapse_dir" >&2
  rm -rf "$synapse_dir"
  /usr/bin/python3 -m venv "$synapse_dir"
  "$synapse_dir/bin/pip" install --quiet --disable-pip-version-check \
    "matrix-synapse==$synapse_version"
  touch "$synapse_dir/installed"
fi
ln -sfn "synapse-$synapse_version" "$dir/synapse"

# Dendrite: needs Go 1.20 or newer.
dendrite_dir="$dir/dendrite-$dendrite_version"
rm -f "$dir/dendrite-not-installed"
go_new_enough() {
  command -v go >/dev/null 2>&1 || return 1
  local v
  v="$(go env GOVERSION 2>/dev/null)" || return 1
  v="${v#go}"
  local major="${v%%.*}" rest="${v#*.}"
  local minor="${rest%%.*}"
  [ "$major" -gt 1 ] || { [ "$major" -eq 1 ] && [ "$minor" -ge 20 ]; }
}
if [ -e "$dendrite_dir/installed" ]; then
  ln -sfn "dendrite-$dendrite_version" "$dir/dendrite"
elif go_new_enough; then
  echo "install-homeservers: Dendrite $dendrite_version into $dendrite_dir" >&2
  rm -rf "$dendrite_dir"
  mkdir -p "$dendrite_dir/bin"
  GOBIN="$dendrite_dir/bin" go install \
    "$dendrite_module/cmd/dendrite@$dendrite_version" \
    "$dendrite_module/cmd/generate-keys@$dendrite_version"
  touch "$dendrite_dir/installed"
  ln -sfn "dendrite-$dendrite_version" "$dir/dendrite"
else
  found="no go on PATH"
  command -v go >/dev/null 2>&1 && found="the go on PATH is $(go env GOVERSION 2>/dev/null || echo unknown)"
  rm -f "$dir/dendrite"
  echo "Dendrite $dendrite_version needs Go 1.20 or newer to build and $found (Debian 12's golang is 1.19): install a newer Go, put it on PATH and run scripts/install-homeservers.sh again" \
    >"$dir/dendrite-not-installed"
  echo "install-homeservers: $(cat "$dir/dendrite-not-installed")" >&2
  # CI runs every scenario: a machine without the Go it needs fails here.
  if [ "${CI:-}" = true ]; then exit 1; fi
fi
