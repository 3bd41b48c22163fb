#!/usr/bin/env python3
"""Counts what the measurement program executes, per piece of the visit.

    count.py BUILD_DIR [--format N] [--segments] [--symbols N]

Runs BUILD_DIR/kelbo-console-bench under qemu-mipsel with the counting
plug-in (count_plugin.so, built beside it) and cuts the run at every pad read
and every vertical-blank wait of the module. For each named step of the
visit it prints the instructions executed in the module's code, in the
drawing library's and in the stand-in kernel's, the stores into the frame
buffer (counted by address in the emulator: every store whose address falls
in the display's two buffers), the calls of each kernel service and of each
library operation, and the step's share of one frame of the console's CPU
(333 MHz at 60 Hz: 5.55 million cycles). --format: the display's pixel
format (0 to 2: 16-bit, 3: 32-bit, the default).
"""
import argparse
import bisect
import collections
import os
import subprocess
import sys
import tempfile

FRAME = 5_550_000
CROSS = os.environ.get("KELBO_CROSS", "mipsel-linux-gnu-")
BOUNDARIES = ("sceCtrlPeekBufferPositive", "sceDisplayWaitVblankStart")
LIBRARY_OPS = ("trevamenu_print", "trevamenu_fill_rect", "trevamenu_frame_rect", "trevamenu_acquire_display")

FRAME_BUFFERS = (0x24000000, 0x24000000 + 2 * 0x88000)  # as the measured copy reaches them (main.cpp)

# The steps of the scripted visit (bench/console/main.cpp), as runs of
# segments. Segment 0 runs from the start to the first pad read; segment k
# starts at the k-th boundary (a pad read or a vertical-blank wait).
STEPS = [
    # name, first segment, last segment (inclusive), what the step draws
    ("first frame over the game", 1, 1, "acquire, clear, header, help bar, 24 rows: every cell new"),
    ("browser frame, nothing changed", 3, 4, "24 rows of 59 glyphs (folders' names) as before, pad read"),
    ("cursor move", 7, 8, "24 rows, two of them in new colours, pad read"),
    ("entry menu's frame, nothing changed", 14, 15, "pad read, four items as before"),
    ("full redraw", 18, 19, "after the entry menu: clear, header, help bar, 24 rows"),
    ("full redraw of a new listing", 21, 22,
     "list and order 256 entries (the module's part), clear, header, help bar, 24 new rows"),
    ("browser frame, nothing changed, short names", 24, 25, "24 rows of 14 to 25 glyphs, their fills"),
    ("full redraw of a new listing, 66-byte names", 28, 29, "list and order, clear, header, help bar, 24 rows"),
    ("browser frame, nothing changed, 66-byte names", 31, 32, "24 rows of 66 glyphs, 6 of them past the right edge"),
    ("full redraw of a new listing, Shift-JIS names", 35, 36, "list and order, clear, header, help bar, 24 rows"),
    ("browser frame, nothing changed, Shift-JIS names", 38, 39, "24 rows of 30 double-byte glyphs"),
    ("browser frame after the display shows its other buffer", 42, 43,
     "24 Shift-JIS rows as before; the library repaints the whole menu into the other buffer"),
    ("browser frame, nothing changed, 24 marked rows", 168, 169,
     "24 Shift-JIS rows as before, each with its mark's bar (more_actions)"),
    ("keyboard opened", 172, 172, "the list area cleared, title, name and its cursor, 64 keys, help bar"),
    ("keyboard frame, nothing changed", 173, 174, "the cursor's bar filled as it is, pad read"),
    ("keyboard cursor move", 178, 179, "the key left and the key reached in new colours, pad read"),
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


def text_range(program):
    out = subprocess.run([CROSS + "objdump", "-h", program], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 4 and parts[1] == ".text":
            return int(parts[3], 16), int(parts[3], 16) + int(parts[2], 16)
    sys.exit("count.py: no .text in " + program)


def run(build, program, fmt, boundaries):
    """(kind, segment, address, count) for every instruction executed ("I")
    and every store into the frame buffer ("S"), per segment."""
    lo, hi = text_range(program)
    with tempfile.TemporaryDirectory() as tmp:
        counts = os.path.join(tmp, "counts.txt")
        args = ["code_lo=%x" % lo, "code_hi=%x" % hi, "fb_lo=%x" % FRAME_BUFFERS[0], "fb_hi=%x" % FRAME_BUFFERS[1],
                "out=" + counts] + ["boundary=%x" % b for b in boundaries]
        plugin = os.path.join(build, "count_plugin.so") + "".join("," + a for a in args)
        if subprocess.run(["qemu-mipsel", "-plugin", plugin, program, str(fmt)]).returncode != 0:
            sys.exit("count.py: the program failed under qemu")
        with open(counts) as f:
            for line in f:
                kind, seg, pc, n = line.split()
                yield kind, int(seg), int(pc, 16), int(n)


def read_set(path):
    with open(path) as f:
        return {line.strip() for line in f if line.strip()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--format", type=int, default=3, choices=range(4), help="the display's pixel format")
    ap.add_argument("--segments", action="store_true", help="print every segment too")
    ap.add_argument("--symbols", type=int, default=6, help="top symbols shown per step")
    args = ap.parse_args()
    program = os.path.join(args.build, "kelbo-console-bench")
    addrs, names = symbols(program)
    start_of = {n: a for a, n in zip(addrs, names)}
    module = read_set(os.path.join(args.build, "module.syms"))
    library = read_set(os.path.join(args.build, "library.syms"))
    driver = read_set(os.path.join(args.build, "driver.syms"))

    segs = collections.defaultdict(lambda: {"module": 0, "library": 0, "kernel": 0, "driver": 0, "stores": 0,
                                            "calls": collections.Counter(), "syms": collections.Counter(),
                                            "start": ""})
    entry_of = {a: n for n, a in start_of.items()}
    for kind, s, pc, n in run(args.build, program, args.format, [start_of[b] for b in BOUNDARIES]):
        seg = segs[s]
        if kind == "S":
            seg["stores"] += n
            continue
        i = bisect.bisect_right(addrs, pc) - 1
        name = names[i] if i >= 0 else "?"
        part = ("module" if name in module else "library" if name in library
                else "driver" if name in driver else "kernel")
        seg[part] += n
        seg["syms"][name] += n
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
