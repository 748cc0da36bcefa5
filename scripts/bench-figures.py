#!/usr/bin/python3
"""The README's benchmark table and plot from the whole-check benchmark's JSON.

Measures the peak memory (maximum resident set, by GNU time) of
`extract PAGE KIND 1` on
generated pages of each size, writes it as JSON beside the benchmark's, prints
one Markdown table (median time per check and per library parse, check / lib,
warm and cold, peak memory) and draws the cost against the page size as an
SVG. Called by scripts/bench-figures.sh.
"""
import argparse
import json
import os
import re
import subprocess
import tempfile

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

SHAPES = {"Town": "town", "TownNews": "town-news", "School": "school"}
LABELS = {"Town": "town", "TownNews": "town, news-site shape", "School": "school"}


def medians(path):
    """{(shape, heap): {bytes: counters}} from the benchmark's median rows."""
    rows = {}
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("aggregate_name") != "median":
                continue
            m = re.match(r"BM_Check/(\w+?)(Warm|Cold)/(\d+)/", b["name"])
            if m:
                rows.setdefault((m.group(1), m.group(2)), {})[int(m.group(3))] = b
    return rows


def peak_memory(build, cpu, sizes):
    """{shape: {bytes: peak RSS in MB}} of one extract run per page."""
    peaks = {}
    with tempfile.TemporaryDirectory() as tmp:
        for shape, kind in SHAPES.items():
            for size in sizes:
                page = os.path.join(tmp, f"{kind}-{size}.html")
                with open(page, "wb") as f:
                    subprocess.run([f"{build}/bench/page-gen", kind, str(size)], stdout=f, check=True)
                extract_kind = "school" if shape == "School" else "town"
                # GNU time forks the command from its own small process, so
                # the maximum resident set is the command's alone (a child
                # forked from this Python would start with Python's pages).
                report = os.path.join(tmp, "rss")
                subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, "taskset", "-c", str(cpu),
                                f"{build}/bench/extract", page, extract_kind, "1"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                with open(report) as f:
                    kilobytes = int(f.read().split()[-1])
                peaks.setdefault(shape, {})[size] = kilobytes / 1000.0
    return peaks


def size_label(size):
    return f"{size // 1_000_000} MB" if size >= 1_000_000 else f"{size // 1000} KB"


def table(rows, peaks):
    lines = ["| page | size | check warm | lib warm | check / lib warm | check cold | lib cold "
             "| check / lib cold | selectors / parse cold | peak memory |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for shape in SHAPES:
        warm, cold = rows.get((shape, "Warm"), {}), rows.get((shape, "Cold"), {})
        for size in sorted(warm):
            w, c = warm[size], cold.get(size)
            cells = [LABELS[shape], size_label(size), f"{w['check_ms']:.2f} ms", f"{w['lib_ms']:.2f} ms",
                     f"{w['check/lib']:.2f}"]
            cells += [f"{c['check_ms']:.2f} ms", f"{c['lib_ms']:.2f} ms", f"{c['check/lib']:.2f}",
                      f"{c['select/parse']:.2f}"] if c else ["—"] * 4
            peak = peaks.get(shape, {}).get(size)
            cells.append(f"{peak:.1f} MB" if peak else "—")
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def plot(rows, svg):
    fig, ax = plt.subplots(figsize=(7.5, 4.8))
    for shape, style in zip(SHAPES, ("-", "--", ":")):
        for heap, colour in (("Cold", "tab:blue"), ("Warm", "tab:orange")):
            points = rows.get((shape, heap), {})
            sizes = sorted(points)
            if not sizes:
                continue
            ax.plot([s / 1e6 for s in sizes], [points[s]["check_ms"] / (s / 1e6) for s in sizes],
                    style, color=colour, marker="o", markersize=3,
                    label=f"check, {LABELS[shape]}, {heap.lower()}")
            if shape == "Town":
                ax.plot([s / 1e6 for s in sizes], [points[s]["lib_ms"] / (s / 1e6) for s in sizes],
                        style, color=colour, alpha=0.4, label=f"library's parse, town, {heap.lower()}")
    ax.set_xscale("log")
    ax.set_xlabel("page size (MB)")
    ax.set_ylabel("milliseconds per MB of page")
    ax.set_title("Cost of one check against the page size (medians)")
    ax.set_ylim(bottom=0)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(svg, metadata={"Date": None})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--cpu", default="2")
    parser.add_argument("--check", required=True, help="the benchmark's JSON output")
    parser.add_argument("--memory", required=True, help="where the peak memory JSON goes")
    parser.add_argument("--svg", required=True)
    args = parser.parse_args()
    rows = medians(args.check)
    sizes = sorted({size for points in rows.values() for size in points})
    peaks = peak_memory(args.build, args.cpu, sizes)
    with open(args.memory, "w") as f:
        json.dump(peaks, f, indent=1)
    print(table(rows, peaks))
    plot(rows, args.svg)


if __name__ == "__main__":
    main()
