#!/usr/bin/env python3
"""Writes tests/fixtures/url/browser-links.json from the web platform tests'
URL data (url/resources/urltestdata.json of web-platform-tests/wpt).

Kept: every case whose base is an http: or https: URL and whose result is an
http(s) URL ("href" starting with http: or https:) or a failure
("failure": true), the links a page on a web site can hold. Only the members
input, base and href or failure are written, in the data's order.

Usage: scripts/select-url-cases.py urltestdata.json > tests/fixtures/url/browser-links.json
"""
import json
import sys


def selected(case):
    base = case.get("base") or ""
    if not base.startswith(("http:", "https:")):
        return False
    if case.get("failure"):
        return True
    return case.get("href", "").startswith(("http:", "https:"))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    cases = []
    for case in data:
        if not isinstance(case, dict) or not selected(case):
            continue
        kept = {"input": case["input"], "base": case["base"]}
        if case.get("failure"):
            kept["failure"] = True
        else:
            kept["href"] = case["href"]
        cases.append(kept)
    # One case a line, so that a change to the data reads as a change of lines.
    lines = [json.dumps(case, ensure_ascii=True) for case in cases]
    sys.stdout.write("[\n" + ",\n".join(lines) + "\n]\n")


if __name__ == "__main__":
    main()
