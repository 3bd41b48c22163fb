#!/usr/bin/env python3
"""The drawing library as the console benchmark measures it: a copy of the
shipped object (trevamenu_lib.o, as linked into trevamenu.prx) that differs
in one instruction only.

The library writes the frame buffer through the console's uncached window
(0xA0000000 and up), which qemu-mipsel's user mode cannot map. The copy has
that one base, the immediate of the single `lui rX, 0xa000` in .text, set to
0x2000: the library then draws at 0x20000000 plus the buffer's physical
address, which the measurement program maps. Its module symbols, which the
plug-in's object defines as well, are made local (the symbol table only).

    measured.py copy SHIPPED COPY     makes the copy
    measured.py check SHIPPED COPY    fails unless the two disassemble alike
                                      but for that one base
    measured.py selftest SHIPPED      makes the copy and checks it, and checks
                                      that a copy with one more instruction
                                      changed is refused (the test suite's check)
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

CROSS = "mipsel-linux-gnu-"
BASE, MEASURED_BASE = 0xA000, 0x2000
# Defined by the plug-in's object too (the module's identity and import table).
LOCALIZED = ("module_info", "module_start", "module_stop", "kelbo_import_table_top", "kelbo_import_table_end")


def text_section(data):
    """File offset and size of .text in a 32-bit little-endian ELF object."""
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    names_off = struct.unpack_from("<10I", data, shoff + shstrndx * shentsize)[4]
    for i in range(shnum):
        name, _, _, _, offset, size = struct.unpack_from("<6I", data, shoff + i * shentsize)
        end = data.index(b"\0", names_off + name)
        if data[names_off + name:end] == b".text":
            return offset, size
    sys.exit("measured.py: no .text")


def base_instructions(data, base):
    offset, size = text_section(data)
    found = []
    for at in range(offset, offset + size, 4):
        word, = struct.unpack_from("<I", data, at)
        if word >> 26 == 0x0F and (word >> 21) & 31 == 0 and word & 0xFFFF == base:  # lui rt, base
            found.append(at)
    return found


def make_copy(shipped, copy):
    data = bytearray(open(shipped, "rb").read())
    sites = base_instructions(data, BASE)
    if len(sites) != 1:
        sys.exit("measured.py: %d instructions load the uncached window's base in %s, expected 1" % (len(sites), shipped))
    struct.pack_into("<H", data, sites[0], MEASURED_BASE)
    open(copy, "wb").write(data)
    subprocess.run([CROSS + "objcopy"] + ["--localize-symbol=" + s for s in LOCALIZED] + [copy], check=True)


def disassembly(path):
    text = subprocess.run([CROSS + "objdump", "-dr", "--section=.text", path], check=True, capture_output=True,
                          text=True).stdout
    return [line for line in text.splitlines() if not line.startswith(path) and "file format" not in line]


def differences(shipped, copy):
    a, b = disassembly(shipped), disassembly(copy)
    failures = []
    if len(a) != len(b):
        failures.append("the copy's disassembly has %d lines, the shipped object's %d" % (len(b), len(a)))
    differing = [(x, y) for x, y in zip(a, b) if x != y]
    expected = []
    for x, y in differing:
        mx = re.match(r"\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+lui\s+(\w+),0xa000$", x)
        my = re.match(r"\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+lui\s+(\w+),0x2000$", y)
        if mx and my and mx.groups() == my.groups():
            expected.append(x)
        else:
            failures.append("differs: %r / %r" % (x, y))
    if len(expected) != 1:
        failures.append("%d instructions differ in the uncached window's base, expected 1" % len(expected))
    return failures, "%d lines of disassembly alike but the base at%s" % (len(a), expected[0].split(":")[0]) if expected else ""


def check(shipped, copy):
    failures, summary = differences(shipped, copy)
    for f in failures:
        print("FAIL: " + f)
    if failures:
        sys.exit(1)
    print("measured copy: " + summary)


def selftest(shipped):
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "library.o")
        make_copy(shipped, copy)
        check(shipped, copy)
        # One more instruction changed (the word after the base: its
        # register field) must be refused.
        data = bytearray(open(copy, "rb").read())
        site = base_instructions(data, MEASURED_BASE)[0]
        data[site + 6] ^= 0x01
        open(copy, "wb").write(data)
        failures, _ = differences(shipped, copy)
        if not failures:
            sys.exit("FAIL: a copy with another instruction changed passed the check")
        print("measured copy: a copy with another instruction changed is refused (%s)" % failures[0])


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "selftest":
        return selftest(sys.argv[2])
    if len(sys.argv) != 4 or sys.argv[1] not in ("copy", "check"):
        sys.exit(__doc__)
    (make_copy if sys.argv[1] == "copy" else check)(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
