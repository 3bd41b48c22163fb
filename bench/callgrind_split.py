#!/usr/bin/env python3
"""Splits a callgrind profile by who spent the instructions.

    callgrind_split.py PROFILE UNITS [UNIT_NAME]

Self cost of every function, summed by where its source lives: the module
(core/ settings/ ui/ browser/ copy/ platform/), the drawing library
and what the simulated console records around it (lib/trevamenu/menu.cpp,
sim/menu_lib.cpp, sim/frame_buffer.cpp, sim/sysclib.cpp, sim/sjis.cpp), the rest of
the simulated console (sim/), the C library and others. UNITS is what the
profile covered (polls, frames) and the figures are given per unit too.
"""
import re
import subprocess
import sys

MODULE_DIRS = ("core/", "settings/", "ui/", "browser/", "copy/", "platform/")
DRAWING = ("sim/menu_lib.cpp", "sim/frame_buffer.cpp", "lib/trevamenu/menu.cpp", "sim/sysclib.cpp", "sim/sjis.cpp")


def in_dir(path: str, dirs) -> bool:
    # callgrind names the project's files relative to the build's source root
    return any(path.startswith(d) or ("/" + d) in path for d in dirs)


def classify(location: str) -> str:
    path, _, function = location.partition(":")
    function = function.split(" [")[0]
    if in_dir(path, DRAWING) or function.startswith("sim_menu_"):
        return "drawing library (sim)"
    if in_dir(path, ("sim/",)) or function.startswith(("sim::", "sce", "hw_", "kuKernel")):
        return "simulated console (sim)"
    if in_dir(path, MODULE_DIRS):
        return "module"
    if in_dir(path, ("bench/", "tests/")) or function.startswith(("bench::", "sweep::", "testing_support::")):
        return "benchmark harness"
    if "libc" in location or path.startswith("???") or "sysdeps" in path:
        return "C library and unknown"
    return "other (C++ runtime, ...)"


def main() -> int:
    profile, units = sys.argv[1], float(sys.argv[2])
    unit = sys.argv[3] if len(sys.argv) > 3 else "unit"
    out = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", "--auto=no", profile],
                         capture_output=True, text=True, check=True).stdout
    totals: dict[str, int] = {}
    top: list[tuple[int, str]] = []
    line_re = re.compile(r"^\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(\S.*)$")
    in_table = False
    grand = 0
    for line in out.splitlines():
        if "file:function" in line:
            in_table = True
            continue
        if not in_table:
            m = re.match(r"^\s*([\d,]+)\s+(?:\([^)]*\)\s+)?PROGRAM TOTALS", line)
            if m:
                grand = int(m.group(1).replace(",", ""))
            continue
        if not line.strip():
            if top:
                break  # the end of the function table
            continue
        m = line_re.match(line)
        if not m or "=>" in line:
            continue
        ir = int(m.group(1).replace(",", ""))
        where = m.group(2)
        cat = classify(where)
        totals[cat] = totals.get(cat, 0) + ir
        top.append((ir, where))
    listed = sum(totals.values())
    print(f"| share | instructions | per {unit} | % |")
    print("|---|---:|---:|---:|")
    for cat, ir in sorted(totals.items(), key=lambda kv: -kv[1]):
        print(f"| {cat} | {ir:,} | {ir / units:,.0f} | {100.0 * ir / max(grand, 1):.1f} |")
    print(f"| total (program totals) | {grand:,} | {grand / units:,.0f} | 100.0 |")
    if listed < grand:
        print(f"\n({grand - listed:,} instructions in functions below the listing threshold)")
    print("\nLargest functions of the module:")
    for ir, where in sorted(top, reverse=True):
        if classify(where) == "module":
            print(f"  {ir / units:12,.0f} per {unit}  {where[:110]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
