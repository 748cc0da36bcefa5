#!/usr/bin/env bash
# extract's output on generated pages against digests taken with a
# cryptography library's SHA-256 when extract still used one: the digest of
# the texts, their order and the items found stay the same, also over two
# rounds (the second parses the page the first left alone). A page with no
# items hashes nothing: the standard's digest of the empty message.
#   extract-digest.sh EXTRACT PAGE_GEN
set -euo pipefail
extract="$1"
pageGen="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
# check KIND SIZE EXPECTED-STDOUT
check() {
  local kind="$1" size="$2" want="$3" page="$work/$1-$2.html" got
  "$pageGen" "$kind" "$size" >"$page"
  local extractKind=town
  [[ $kind == school ]] && extractKind=school
  got="$("$extract" "$page" "$extractKind" 2 2>/dev/null)"
  if [[ $got != "$want" ]]; then
    echo "FAIL: $kind $size: got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}

check town 50000 "items=41 sha256=b6fb0b464e90d139bd030513f3d933477dba398fa4fd065977735f52d1b1fd27"
check town-news 200000 "items=97 sha256=24b463a5463159c1313947a5257410e63409436f72af44207ddc675962fe3eb6"
check school 50000 "items=2 sha256=881068cb000a45d7bed88a9fd8962fa821b436b268f9c8d1da933012e59407eb"

printf '<p>no items</p>' >"$work/none.html"
got="$("$extract" "$work/none.html" town 2>/dev/null)"
want="items=0 sha256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
if [[ $got != "$want" ]]; then
  echo "FAIL: no items: got '$got', want '$want'"
  failures=$((failures + 1))
fi
exit $((failures > 0))
