#!/usr/bin/env bash
# What a newcomer does first, checked on this machine as root (CI runs it on a
# throwaway machine):
#   1. the README's Installing block, exactly as written: the packages to build,
#      the build in build/, the .deb, its installation, newsbot-preview --help;
#   2. the installed package: binaries stripped, their debug symbols in the
#      -dbgsym package beside the .deb, newsbot-preview --help from /usr/bin;
#   3. the exit-2 path of the installed, stripped newsbot: the end-to-end
#      scenario of a refused login, run against /usr/bin/newsbot, wants the
#      abort line and a stack dump that names SendMessage.
# The package is removed at the end unless it was installed before.
# Reuses build/ (./scripts/test.sh builds the same configuration).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "newcomer-check.sh installs a package and runs namespaced tests: run it as root" >&2
  exit 2
fi

installedBefore=0
if dpkg-query -W -f='${Status}' newsbot 2>/dev/null | grep -q 'install ok installed'; then
  installedBefore=1
fi
cleanup() {
  if [ "$installedBefore" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq newsbot >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

step() { printf '\n== newcomer-check: %s\n' "$*"; }

# The first indented block after the heading "### Installing".
block="$(awk '
  /^### Installing$/ { inside = 1; next }
  inside && /^#/ { exit }
  inside && /^    / { code = 1; print substr($0, 5); next }
  inside && code { exit }
' README.md)"
if [ -z "$block" ]; then
  echo "README.md has no indented block under ### Installing" >&2
  exit 1
fi
step "the README's Installing block"
printf '%s\n' "$block" | sed 's/^/    /'
DEBIAN_FRONTEND=noninteractive bash -euo pipefail -x -c "$block"

step "the installed package"
dpkg-query -W -f='${Package} ${Version}: ${Status}\n' newsbot
for binary in /usr/bin/newsbot /usr/bin/newsbot-preview; do
  kind="$(file "$binary")"
  echo "$kind"
  grep -q ', stripped' <<<"$kind" || {
    echo "$binary is not stripped" >&2
    exit 1
  }
done
ls build/newsbot-dbgsym_*.ddeb
help="$(/usr/bin/newsbot-preview --help)"
grep -q '^usage: newsbot-preview' <<<"$help" || {
  echo "newsbot-preview --help printed no usage line" >&2
  exit 1
}

step "the exit-2 stack dump of the installed newsbot"
./scripts/install-deps.sh test
cmake -S . -B build -DNEWSBOT_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target newsbot_e2e newsbot_e2e_server
NEWSBOT_E2E_BOT=/usr/bin/newsbot build/tests/e2e/newsbot_e2e \
  --gtest_filter='EndToEnd.RefusedLoginAbortsWithStatus2AfterTheTitleWasStored' | tee build/newcomer-e2e.log
# A filter that matches nothing, or a scenario skipped, passes too: want it run.
grep -q '^\[       OK \] EndToEnd.RefusedLoginAbortsWithStatus2AfterTheTitleWasStored' build/newcomer-e2e.log

step "passed"
