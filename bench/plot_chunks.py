#!/usr/bin/env python3
"""Throughput against chunk size from bench_copy's JSON output.

    plot_chunks.py copy.json chunks.dat

Prints a markdown table and writes the data file that bench/chunks.gp plots.
"""
import json
import sys


def main() -> int:
    data = json.load(open(sys.argv[1]))
    rows = []
    for b in data["benchmarks"]:
        if not b["name"].startswith("BM_CopyChunk/") or b.get("run_type") == "aggregate":
            continue
        chunk = int(b["chunk"])
        mbs = b["bytes_per_second"] / 1e6
        rows.append((chunk, mbs, int(b["kernel_calls"]), int(b["reads"])))
    rows.sort()
    with open(sys.argv[2], "w") as f:
        f.write("# chunk_bytes MB_per_s kernel_calls\n")
        for chunk, mbs, calls, _ in rows:
            f.write(f"{chunk} {mbs:.1f} {calls}\n")
    print("| chunk | MB/s | kernel calls per copy | reads |")
    print("|---:|---:|---:|---:|")
    for chunk, mbs, calls, reads in rows:
        label = f"{chunk // 1024} KiB" if chunk < 1024 * 1024 else f"{chunk / 1024 / 1024:g} MiB"
        print(f"| {label} | {mbs:.0f} | {calls} | {reads} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
