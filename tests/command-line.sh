#!/usr/bin/env bash
# The command lines of both programs: --help and --version answer on standard
# output with exit status 0, anything else is wrong usage (the usage on
# standard error, exit status 2), and none of them starts the bot: in a
# working directory with a config.yaml, no data.db appears.
#   command-line.sh NEWSBOT_BINARY PREVIEW_BINARY VERSION
set -euo pipefail
bot="$1"
preview="$2"
version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'pages:\n  - page: school\n    update_time: [07:00]\n' >config.yaml

failures=0
# check PROGRAM STATUS STDOUT-FIRST-LINE STDERR-FIRST-LINE ARGS...
check() {
  local program="$1" want="$2" wantOut="$3" wantErr="$4"
  shift 4
  local status=0
  timeout 10 "$program" "$@" >out 2>err </dev/null || status=$?
  local out err
  out="$(head -n 1 out)"
  err="$(head -n 1 err)"
  if [ "$status" != "$want" ] || [ "$out" != "$wantOut" ] || [ "$err" != "$wantErr" ] ||
    [ -e data.db ]; then
    echo "FAIL: $(basename "$program") $*: status $status (want $want)," \
      "stdout '$out' (want '$wantOut'), stderr '$err' (want '$wantErr')" \
      "$([ -e data.db ] && echo ', data.db created')" >&2
    rm -f data.db
    failures=$((failures + 1))
  fi
}

usage='usage: newsbot [--help | --version]'
check "$bot" 0 "$usage" '' --help
check "$bot" 0 "$usage" '' -h
check "$bot" 0 "newsbot $version" '' --version
check "$bot" 2 '' 'newsbot: unexpected argument "x"' x
check "$bot" 2 '' 'newsbot: unknown option "--verbose"' --verbose
check "$bot" 2 '' 'newsbot: unexpected argument "extra"' --help extra
check "$bot" 2 '' 'newsbot: unexpected argument "extra"' --version extra
check "$bot" 2 '' 'newsbot: unknown option "--json"' --json --help

pusage='usage: newsbot-preview [--json] [--page CHECK=FILE]... [CHECK...]'
check "$preview" 0 "$pusage" '' --help
check "$preview" 0 "newsbot-preview $version" '' --version
check "$preview" 2 '' 'newsbot-preview: unknown option --verbose' --verbose
check "$preview" 2 '' 'newsbot-preview: unknown check x (school or talbrunn)' x

# The usage lists --version.
# (Read whole first: grep -q would close the pipe early, and a program that
# cannot write its output ends with status 1.)
for program in "$bot" "$preview"; do
  help="$("$program" --help)"
  grep -q -- '--version' <<<"$help" || {
    echo "FAIL: $(basename "$program") --help names no --version" >&2
    failures=$((failures + 1))
  }
done

[ "$failures" -eq 0 ] && echo "command lines as expected"
exit "$((failures > 0))"
