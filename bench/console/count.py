#!/usr/bin/env python3
"""Counts what the measurement program executes, per piece of the visit.

    count.py BUILD_DIR [--segments] [--symbols N]

Runs BUILD_DIR/kelbo-console-bench under qemu-mipsel, one instruction per
translated block with the execution log on, and cuts the run at every pad
read and every vertical-blank wait of the module. For each named step of the
visit it prints the instructions executed in the module's code, in the
drawing library's and in the stand-in kernel's, the pixel stores (the
library's store instructions into the frame buffer, listed by the
measurement build in its section .pixel_stores), the calls of each kernel
service and of each library operation, and the step's share of one frame of
the console's CPU (333 MHz at 60 Hz: 5.55 million cycles).
"""
import argparse
import bisect
import collections
import os
import subprocess
import sys

FRAME = 5_550_000
CROSS = os.environ.get("KELBO_CROSS", "mipsel-linux-gnu-")
BOUNDARIES = ("sceCtrlPeekBufferPositive", "sceDisplayWaitVblankStart")
LIBRARY_OPS = ("trevamenu_print", "trevamenu_fill_rect", "trevamenu_frame_rect", "trevamenu_acquire_display")

# The steps of the scripted visit (bench/console/main.cpp), as runs of
# segments. Segment 0 runs from the start to the first pad read; segment k
# starts at the k-th boundary (a pad read or a vertical-blank wait).
STEPS = [
    # name, first segment, last segment (inclusive), what the step draws
    ("first frame over the game", 1, 1, "acquire, clear, header, help bar, 24 rows: every cell new"),
    ("browser frame, nothing changed", 3, 4, "24 rows of 60 cells as before, pad read"),
    ("cursor move", 7, 8, "24 rows, two of them in new colours, pad read"),
    ("entry menu's frame, nothing changed", 14, 15, "pad read, four items as before"),
    ("full redraw", 18, 19, "after the entry menu: clear, header, help bar, 24 rows"),
    ("full redraw of a new listing", 21, 22,
     "list and order 256 entries (the module's part), clear, header, help bar, 24 new rows"),
    ("browser frame, nothing changed, short names", 24, 25, "24 rows of 14 to 25 cells, their fills"),
]


def symbols(program):
    out = subprocess.run([CROSS + "nm", "-n", "--defined-only", program], check=True,
                         capture_output=True, text=True).stdout
    addrs, names = [], []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1].lower() in ("t", "w"):
            addrs.append(int(parts[0], 16))
            names.append(parts[2])
    return addrs, names


def pixel_store_sites(program):
    out = subprocess.run([CROSS + "objdump", "-s", "-j", ".pixel_stores", program], check=True,
                         capture_output=True, text=True).stdout
    sites = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or not all(c in "0123456789abcdef" for c in parts[0]):
            continue
        for word in parts[1:5]:
            if len(word) == 8 and all(c in "0123456789abcdef" for c in word):
                sites.add(int.from_bytes(bytes.fromhex(word), "little"))
    return sites


def read_set(path):
    with open(path) as f:
        return {line.strip() for line in f if line.strip()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--segments", action="store_true", help="print every segment too")
    ap.add_argument("--symbols", type=int, default=6, help="top symbols shown per step")
    args = ap.parse_args()
    program = os.path.join(args.build, "kelbo-console-bench")
    addrs, names = symbols(program)
    start_of = {n: a for a, n in zip(addrs, names)}
    module = read_set(os.path.join(args.build, "module.syms"))
    library = read_set(os.path.join(args.build, "library.syms"))
    driver = read_set(os.path.join(args.build, "driver.syms"))
    sites = pixel_store_sites(program)
    if not sites:
        sys.exit("count.py: the program lists no pixel stores (built without KELBO_COUNT_PIXEL_STORES?)")

    qemu = subprocess.Popen(["qemu-mipsel", "-singlestep", "-d", "exec,nochain", "-D", "/dev/stdout", program],
                            stdout=subprocess.PIPE)
    counter = subprocess.run([os.path.join(args.build, "trace_count")] +
                             ["%x" % start_of[b] for b in BOUNDARIES],
                             stdin=qemu.stdout, capture_output=True, text=True, check=True)
    qemu.stdout.close()
    if qemu.wait() != 0:
        sys.exit("count.py: the program failed under qemu")

    segs = collections.defaultdict(lambda: {"module": 0, "library": 0, "kernel": 0, "driver": 0, "stores": 0,
                                            "calls": collections.Counter(), "syms": collections.Counter(),
                                            "start": ""})
    entry_of = {a: n for n, a in start_of.items()}
    for line in counter.stdout.splitlines():
        s, pc, n = line.split()
        s, pc, n = int(s), int(pc, 16), int(n)
        seg = segs[s]
        i = bisect.bisect_right(addrs, pc) - 1
        name = names[i] if i >= 0 else "?"
        part = ("module" if name in module else "library" if name in library
                else "driver" if name in driver else "kernel")
        seg[part] += n
        seg["syms"][name] += n
        if pc in sites:
            seg["stores"] += n
        if pc in entry_of and (part == "kernel" or entry_of[pc] in LIBRARY_OPS):
            seg["calls"][entry_of[pc]] += n
            if entry_of[pc] in BOUNDARIES and not seg["start"]:
                seg["start"] = entry_of[pc]

    def describe(seg_ids):
        total = collections.Counter()
        calls = collections.Counter()
        syms = collections.Counter()
        for s in seg_ids:
            for k in ("module", "library", "kernel", "driver", "stores"):
                total[k] += segs[s][k]
            calls.update(segs[s]["calls"])
            syms.update(segs[s]["syms"])
        return total, calls, syms

    if args.segments:
        print("segment  starts at                  module    library     kernel   stores  library calls")
        for s in sorted(segs):
            t, c, _ = describe([s])
            ops = " ".join("%s %d" % (op.replace("trevamenu_", ""), c[op]) for op in LIBRARY_OPS if c[op])
            print("%7d  %-24s %8d %10d %10d %8d  %s" % (s, segs[s]["start"] or "(start)", t["module"],
                                                      t["library"], t["kernel"], t["stores"], ops))
        print()

    print("| step | module | library | together | share of a frame | pixel stores | kernel calls | library calls |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    details = []
    for name, first, last, what in STEPS:
        t, c, syms = describe(range(first, last + 1))
        together = t["module"] + t["library"]
        kcalls = sum(n for op, n in c.items() if op not in LIBRARY_OPS)
        lcalls = sum(c[op] for op in LIBRARY_OPS)
        print("| %s | %s | %s | %s | %.2f %% | %s | %d | %d |" % (
            name, f"{t['module']:,}", f"{t['library']:,}", f"{together:,}", 100.0 * together / FRAME,
            f"{t['stores']:,}", kcalls, lcalls))
        top = [(n, s) for s, n in syms.most_common() if s in module or s in library][:args.symbols]
        details.append("%s (%s): %s; kernel calls: %s" % (
            name, what, ", ".join("%s %s" % (s, f"{n:,}") for n, s in top),
            ", ".join("%s %d" % (op, n) for op, n in sorted(c.items()) if op not in LIBRARY_OPS) or "none"))
    print()
    for d in details:
        print("- " + d)


if __name__ == "__main__":
    main()
