#!/usr/bin/env bash
# What a newcomer does first, checked on this machine as root (CI runs it on a
# throwaway machine):
#   1. the README's Installing block, exactly as written: the packages to
#      build, the .deb built by dpkg-buildpackage (beside the checkout), its
#      installation, newsbot-preview --help;
#   2. the installed package: binaries stripped, their debug symbols in the
#      -dbgsym package beside the .deb, the unit enabled (by systemctl where
#      systemd runs, else by the package's own postinst: the link it makes),
#      newsbot-preview --help from /usr/bin;
#   3. the exit-2 path of the installed, stripped newsbot: the end-to-end
#      scenario of a refused login, run against /usr/bin/newsbot, wants the
#      abort line and a stack dump that names SendMessage;
#   4. the purge: apt-get purge newsbot leaves nothing of the package behind,
#      no file it installed and no link of the enabled unit.
# Refuses to run when newsbot is installed already (step 4 removes it).
# Reuses build/ for step 3 (./scripts/test.sh builds the same configuration).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "newcomer-check.sh installs a package and runs namespaced tests: run it as root" >&2
  exit 2
fi
# dpkg's state of newsbot: installed, config-files, ...; empty when it knows none.
state() { dpkg-query -W -f='${db:Status-Status}' newsbot 2>/dev/null || true; }
if [ -n "$(state)" ] && [ "$(state)" != not-installed ]; then
  echo "newsbot is installed already: newcomer-check.sh would purge it; remove it first" >&2
  exit 2
fi
purge() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq newsbot >/dev/null 2>&1 || true; }
trap purge EXIT

step() { printf '\n== newcomer-check: %s\n' "$*"; }
fail() {
  echo "newcomer-check: $*" >&2
  exit 1
}

# The first indented block after the heading "### Installing".
block="$(awk '
  /^### Installing$/ { inside = 1; next }
  inside && /^#/ { exit }
  inside && /^    / { code = 1; print substr($0, 5); next }
  inside && code { exit }
' README.md)"
[ -n "$block" ] || fail "README.md has no indented block under ### Installing"
step "the README's Installing block"
printf '%s\n' "$block" | sed 's/^/    /'
DEBIAN_FRONTEND=noninteractive bash -euo pipefail -x -c "$block"

step "the installed package"
dpkg-query -W -f='${Package} ${Version}: ${Status}\n' newsbot
for binary in /usr/bin/newsbot /usr/bin/newsbot-preview; do
  kind="$(file "$binary")"
  echo "$kind"
  grep -q ', stripped' <<<"$kind" || fail "$binary is not stripped"
done
ls ../newsbot-dbgsym_*.deb
help="$(/usr/bin/newsbot-preview --help)"
grep -q '^usage: newsbot-preview' <<<"$help" || fail "newsbot-preview --help printed no usage line"
# What the package installed, for the check after the purge.
mapfile -t installed < <(dpkg-query -L newsbot | while read -r path; do
  # Files and links, not folders (nor links to folders: /lib on a merged /usr).
  if [ ! -d "$path" ] && { [ -f "$path" ] || [ -L "$path" ]; }; then echo "$path"; fi
done)
[ "${#installed[@]}" -gt 0 ] || fail "dpkg lists no file of newsbot"

wants=/etc/systemd/system/multi-user.target.wants/newsbot.service
if [ -d /run/systemd/system ]; then
  systemctl enable newsbot
  systemctl is-enabled newsbot
else
  echo "no systemd running here: the link the package's postinst made, as enabling makes it"
fi
[ -L "$wants" ] || fail "$wants is missing: the unit is not enabled"
target="$(readlink "$wants")"
echo "$wants -> $target"
[ "$(basename "$target")" = newsbot.service ] && [ -f "$target" ] ||
  fail "$wants points at $target, not at the package's unit"

step "the exit-2 stack dump of the installed newsbot"
./scripts/install-deps.sh test
cmake -S . -B build -DNEWSBOT_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target newsbot_e2e newsbot_e2e_server
NEWSBOT_E2E_BOT=/usr/bin/newsbot build/tests/e2e/newsbot_e2e \
  --gtest_filter='EndToEnd.RefusedLoginAbortsWithStatus2AfterTheTitleWasStored' | tee build/newcomer-e2e.log
# A filter that matches nothing, or a scenario skipped, passes too: want it run.
grep -q '^\[       OK \] EndToEnd.RefusedLoginAbortsWithStatus2AfterTheTitleWasStored' build/newcomer-e2e.log

step "the purge leaves nothing behind"
DEBIAN_FRONTEND=noninteractive apt-get purge -y newsbot
if [ -n "$(state)" ] && [ "$(state)" != not-installed ]; then
  fail "dpkg still knows newsbot: $(state)"
fi
left=()
for path in "${installed[@]}" "$wants" /etc/systemd/system/newsbot.service \
  /var/lib/systemd/deb-systemd-helper-enabled/newsbot.service.dsh-also \
  /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/newsbot.service; do
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
[ "${#left[@]}" -eq 0 ] || fail "left behind after the purge: ${left[*]}"
echo "nothing of newsbot is left"

step "passed"
