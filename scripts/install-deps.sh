#!/usr/bin/env bash
# Installs the Debian packages that newsbot needs, for what you mean to do:
#
#   scripts/install-deps.sh run    build and run the bot and the preview, build the .deb
#   scripts/install-deps.sh test   the same, plus what the tests need (scripts/install-homeservers.sh
#                                  then installs the real homeservers the scenarios run against)
#   scripts/install-deps.sh dev    the same, plus the benchmarks, the fuzzers, clang-format,
#                                  clang-tidy, lintian
#   scripts/install-deps.sh all    the same as dev; also what it does without an argument
#
# Idempotent: installs only what is missing. Works as root and as a user with
# sudo (apt-get runs through sudo only when not root). For a fresh Debian 12.
set -euo pipefail

run=(
  build-essential cmake pkg-config ca-certificates file debhelper dpkg-dev
  libcurl4-openssl-dev libidn2-dev libmodest-dev libyaml-dev libsqlite3-dev nlohmann-json3-dev
  libexpected-dev
)
test=(
  libgtest-dev libgmock-dev googletest libcpp-httplib-dev libssl-dev openssl
  util-linux iproute2 sqlite3
  python3 python3-venv
)
dev=(
  git libbenchmark-dev clang libclang-rt-dev clang-format clang-tidy lintian python3-matplotlib time
)

what="${1:-all}"
case "$what" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  dev | all) packages=("${run[@]}" "${test[@]}" "${dev[@]}") ;;
  -h | --help)
    sed -n '2,11s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  *)
    echo "usage: $0 [run|test|dev|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
