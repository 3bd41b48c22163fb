#!/usr/bin/env python3
"""Whole-process copy comparison: copy_file on the simulated console against
dd with the same 25 MiB block size, and cp for information.

    compare_copy.py --build BUILD_DIR [--sizes 1,64,512] [--rounds 5] [--dir DIR]

The source files (random bytes) and both targets live in one directory, so
every tool reads and writes the same host file system; the sources are read
once beforehand so that all runs find them in the page cache. Runs alternate
kelbo, dd, cp, kelbo, dd, cp ...; every target is removed and the file system
synced between runs, outside the timings.

kelbo's time is copy_file's own (measured inside kelbo-copy-once, without the
console's boot); dd's is the time dd itself reports, which likewise leaves out
its start. The ratio is kelbo's throughput over dd's, one per round, and the
median of those is reported; on a loaded machine single runs stall now and
then, so the ratio of the best runs of each is given too. Whole-process times of all three are listed too.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def make_source(path: str, size: int) -> None:
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 4 * MIB)
            f.write(os.urandom(n))
            left -= n


def warm(path: str) -> None:
    with open(path, "rb") as f:
        while f.read(16 * MIB):
            pass


def timed(cmd: list[str]) -> tuple[float, subprocess.CompletedProcess]:
    t0 = time.perf_counter()
    p = subprocess.run(cmd, capture_output=True, text=True)
    return time.perf_counter() - t0, p


def clean(path: str) -> None:
    if os.path.exists(path):
        os.remove(path)
    os.sync()


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--sizes", default="1,64,512", help="MiB, comma-separated")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--verbose", action="store_true", help="every round's times on stderr")
    ap.add_argument("--dir", default=None, help="working directory (default: a new one under $TMPDIR)")
    args = ap.parse_args()

    tool = os.path.join(args.build, "bench", "kelbo-copy-once")
    work = args.dir or tempfile.mkdtemp(prefix="kelbo-copy-bench-")
    os.makedirs(os.path.join(work, "A"), exist_ok=True)
    os.makedirs(os.path.join(work, "B"), exist_ok=True)
    dd_re = re.compile(r"copied, ([0-9.eE+-]+) s")

    rows = []
    try:
        for size_mib in [int(s) for s in args.sizes.split(",")]:
            size = size_mib * MIB
            rel = f"A/src-{size_mib}M.bin"
            src = os.path.join(work, rel)
            make_source(src, size)
            warm(src)
            k_t, d_t, k_p, d_p, c_p, ratios = [], [], [], [], [], []
            calls = reads = before = None
            for _ in range(args.rounds):
                target = os.path.join(work, "B/kelbo.bin")
                proc_s, p = timed([tool, work, rel, "B/kelbo.bin"])
                if p.returncode != 0:
                    sys.stderr.write(p.stdout + p.stderr)
                    return 1
                fig = dict(kv.split("=") for kv in p.stdout.split())
                k = float(fig["copy_s"])
                calls, reads, before = fig["kernel_calls"], fig["reads"], fig["before_first_read_us"]
                clean(target)

                target = os.path.join(work, "B/dd.bin")
                dproc_s, p = timed(["dd", f"if={src}", f"of={target}", "bs=25M"])
                m = dd_re.search(p.stderr)
                if p.returncode != 0 or not m:
                    sys.stderr.write(p.stderr)
                    return 1
                d = float(m.group(1))
                clean(target)

                target = os.path.join(work, "B/cp.bin")
                cproc_s, p = timed(["cp", src, target])
                clean(target)

                k_t.append(k)
                d_t.append(d)
                k_p.append(proc_s)
                d_p.append(dproc_s)
                c_p.append(cproc_s)
                ratios.append(d / k)
                if args.verbose:
                    print(f"  {size_mib} MiB: kelbo {k:.4f} s, dd {d:.4f} s, ratio {d / k:.3f}; processes "
                          f"kelbo {proc_s:.4f} dd {dproc_s:.4f} cp {cproc_s:.4f}", file=sys.stderr)
            med = statistics.median
            rows.append((size_mib, size / med(k_t) / 1e6, size / med(d_t) / 1e6, med(ratios), min(ratios), max(ratios),
                         med(k_p), med(d_p), med(c_p), calls, reads, before, min(d_t) / min(k_t)))
            os.remove(src)
    finally:
        if not args.dir:
            shutil.rmtree(work, ignore_errors=True)

    print(f"rounds per size: {args.rounds}, alternated kelbo, dd, cp")
    print("| size | kelbo MB/s | dd MB/s | ratio (median) | ratio min..max | ratio of best runs | kelbo process s "
          "| dd process s | cp process s | kernel calls | reads |")
    print("|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        print(f"| {r[0]} MiB | {r[1]:.0f} | {r[2]:.0f} | {r[3]:.3f} | {r[4]:.3f}..{r[5]:.3f} | {r[12]:.3f} | {r[6]:.3f} | "
              f"{r[7]:.3f} | {r[8]:.3f} | {r[9]} | {r[10]} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
