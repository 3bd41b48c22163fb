#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/).

The seeds are the inputs worth starting from: well-formed files, the edge
cases the readers must get right, and damaged forms of them. Run it again
after changing it; regression inputs found by fuzzing are kept beside these
under names starting with "regress-" and are never rewritten here.
"""
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def settings():
    t = "settings"
    put(t, "empty", "")
    put(t, "comments-only", "# kelbo settings\n\n   # indented remark\n\t\n")
    put(t, "all-keys", 'start_key = LTRIGGER+NOTE\nhome_path = "ms0:/PSP/GAME/"\nswap_xo = false\n'
        'expert = true\nwork_with_only = "Some Game"\nis_cef = true\n')
    put(t, "swap-with-remark", "swap_xo = true  # circle confirms\n")
    put(t, "commented-key", "  # swap_xo = true\n#swap_xo=true\n")
    put(t, "key-case-blanks", "START_KEY=ltrigger+note\nstart_key = LTRIGGER + NOTE\nstart_ key = SELECT\n")
    put(t, "hash-in-quotes", 'home_path = "ms0:/a#b/" # remark\nwork_with_only = "x=y"\n')
    put(t, "colour-as-hash", "foreground_color = #FF00FF\nselect_color = 0xFF00FF80\n")
    put(t, "theme", "foreground_color = 0xFFFFFFFF\nbackground_color = 0xFF000000\nselect_color = 0xFF00FF80\n")
    put(t, "hex-edges", "foreground_color = 0x\nbackground_color = 0XFF\nselect_color = 0x123456789\n"
        "select_color = -1\nforeground_color = 12G4\nbackground_color = 0x12 \n")
    put(t, "flags-edges", "start_key = START++SELECT+\nstart_key = +\nstart_key = FOO\nstart_key = L_TRI+R_TRI+START\n")
    put(t, "quotes-edges", 'home_path = ""\nhome_path = "open\nwork_with_only = "a"b"c"\nhome_path = noquote\n')
    put(t, "bool-edges", "swap_xo = TRUE\nexpert = True\nis_cef = 1\nswap_xo = FALSE\n")
    put(t, "crlf", "swap_xo = true\r\nhome_path = \"ms0:/ISO\"\r\n")
    put(t, "no-final-lf", "expert = true")
    put(t, "long-line", "home_path = \"" + "A" * 300 + "\"\n")
    put(t, "home-127", 'home_path = "ms0:/' + "B" * 122 + '"\n')
    put(t, "home-126", 'home_path = "ms0:/' + "B" * 121 + '"\n')
    put(t, "same-key-twice", "start_key = SELECT\nstart_key = NOPE\n")
    put(t, "nul-and-high-bytes", b"swap_xo\x00= true\nhome_path = \"ms0:/\x82\xa0\x81\"\n\xff\xfe=\xff\n")
    put(t, "only-separators", "=\n==\n = = \n")


def sfo(entries, key_pad=b""):
    """A parameter file: entries is a list of (key, fmt, value bytes)."""
    keys = b""
    key_offsets = []
    for k, _, _ in entries:
        key_offsets.append(len(keys))
        keys += k + b"\x00"
    keys += key_pad
    while len(keys) % 4:
        keys += b"\x00"
    data = b""
    data_offsets = []
    for _, _, v in entries:
        data_offsets.append(len(data))
        data += v
        while len(data) % 4:
            data += b"\x00"
    key_table = 20 + 16 * len(entries)
    data_table = key_table + len(keys)
    out = b"\x00PSF" + struct.pack("<IIII", 0x0101, key_table, data_table, len(entries))
    for (k, fmt, v), ko, do in zip(entries, key_offsets, data_offsets):
        out += struct.pack("<HHIII", ko, fmt, len(v), len(v), do)
    return out + keys + data


def pbp(param, program=b"\x7fELF" + b"\x00" * 60):
    header_size = 40
    offs = [header_size + len(param)] * 8
    offs[0] = header_size
    offs[6] = header_size + len(param)
    offs[7] = offs[6] + len(program)
    offs[1:6] = [offs[6]] * 5
    return b"\x00PBP" + struct.pack("<I", 0x00010000) + struct.pack("<8I", *offs) + param + program


def title():
    t = "title"
    game = sfo([(b"CATEGORY", 0x204, b"UG\x00"), (b"DISC_ID", 0x204, b"ULUS00000\x00"),
                (b"TITLE", 0x204, b"Some Game\x00")])
    put(t, "pbp", pbp(game))
    put(t, "bare-sfo", game)
    put(t, "plain-program", b"\x7fELF\x01\x01\x01" + b"\x00" * 100)
    put(t, "empty", b"")
    put(t, "titlex-first", sfo([(b"TITLEX", 0x204, b"Long Key\x00"), (b"TITLE", 0x204, b"Real\x00")]))
    put(t, "title-200", sfo([(b"TITLE", 0x204, b"T" * 200 + b"\x00")]))
    put(t, "title-no-terminator", sfo([(b"TITLE", 0x004, b"Open Ended")]))
    put(t, "zero-entries", sfo([]))
    put(t, "truncated-index", sfo([(b"TITLE", 0x204, b"Cut\x00")])[:30])
    huge = bytearray(sfo([(b"TITLE", 0x204, b"X\x00")]))
    huge[16:20] = struct.pack("<I", 0xFFFFFFFF)  # an entry count no file holds
    put(t, "huge-count", bytes(huge))
    far = bytearray(sfo([(b"TITLE", 0x204, b"X\x00")]))
    far[8:12] = struct.pack("<I", 0x7FFFFFF0)  # key table past the end
    put(t, "key-table-far", bytes(far))
    wrap = bytearray(sfo([(b"TITLE", 0x204, b"X\x00")]))
    wrap[12:16] = struct.pack("<I", 0xFFFFFFF0)  # data table wrapping below the start
    put(t, "data-table-wraps", bytes(wrap))
    bad_pbp = bytearray(pbp(game))
    bad_pbp[8:12] = struct.pack("<I", 0xFFFFFF00)  # parameter offset past any file
    put(t, "pbp-offset-far", bytes(bad_pbp))
    put(t, "pbp-header-only", b"\x00PBP" + b"\x00" * 8)
    put(t, "title-at-end", sfo([(b"TITLE", 0x204, b"")]) + b"")


def shortcut():
    t = "shortcut"
    put(t, "crlf", "ms0:/PSP/GAME/\r\n")
    put(t, "lf", "ms0:/PSP/GAME/\nsecond line\n")
    put(t, "no-line-end", "ms0:/PSP/GAME/")
    put(t, "no-final-slash", "ms0:/PSP/SAVEDATA")
    put(t, "line-200", "ms0:/" + "D" * 195)
    put(t, "line-127", "ms0:/" + "E" * 121 + "/")
    put(t, "empty", "")
    put(t, "empty-first-line", "\r\nms0:/PSP/\n")
    put(t, "cr-after-lf", "ef0:/a\nb\rc")
    put(t, "nul-inside", b"ms0:/a\x00b/\n")
    put(t, "not-a-drive", "../../etc/\n")
    put(t, "cut-mark", "ms0:/some/long.../\n")
    put(t, "sjis", b"ms0:/\x83\x41\x83\x43/\n")
    put(t, "lead-byte-last", b"ms0:/\x82")


def listing():
    t = "listing"
    put(t, "kinds", b"\x00".join([b"README.TXT", b"home.KELBO.TXT", b".kelbo.txt", b"notes.txt.bak",
                                   b"\x01old.txt"]))
    put(t, "order", b"\x00".join([b"beta", b"Alpha", b"gamma", b"\x01Beta2", b"_under", b"zz", b"\x82\xa0"]))
    put(t, "case-twins", b"\x00".join([b"abc", b"ABC", b"Abc", b"\x01aBc"]))
    put(t, "long-names", b"\x00".join([b"L" * 66, b"M" * 67, b"N" * 200, b"O" * 255, b"\x01" + b"P" * 120]))
    put(t, "lead-byte-at-end", b"\x00".join([b"name\x81", b"\xe0", b"x" * 65 + b"\x82", b"y" * 66 + b"\x9f",
                                              b"\xff" * 70, b"\xa0"]))
    put(t, "dots", b"\x00".join([b".", b"..", b"...", b"\x01.hidden"]))
    put(t, "300-entries", b"\x00".join(b"e%03d" % i for i in range(300)))
    put(t, "300-shuffled", b"\x00".join(b"%c%03d" % (65 + (i * 7) % 26, (i * 37) % 300) for i in range(300)))
    put(t, "same-key", b"\x00".join([b"\x01a"] + [b"a" + bytes([c]) for c in range(0x61, 0x7b)]))
    put(t, "empty", b"")
    put(t, "percent", b"\x00".join([b"100%", b"%s%s%s", b"%n%d"]))


def fmt():
    t = "format"
    put(t, "abc-4", b"\x03\x00abc")
    put(t, "abc-3", b"\x02\x00abc")
    put(t, "abc-1", b"\x00\x00abc")
    put(t, "empty", b"\x77\x00")
    put(t, "help-60", b"\xfe\x00" + b"X:menu O:exit R-TRI:up_folder L-TRI:down_folder START:reload")
    put(t, "119", b"\x76\x00" + b"w" * 200)
    put(t, "pair-cut", b"\x05\x00abc\x82\xa0\x82\xa0")
    put(t, "lead-last", b"\x7f\x00" + b"a" * 117 + b"\x82")
    put(t, "percent", b"\x20\x00%s%d%n%%")


def paths():
    t = "paths"
    put(t, "plain", "ms0:/PSP/GAME/\0Music")
    put(t, "root", "ms0:/\0a.bin")
    put(t, "no-closing-slash", "ms0:/A\0x.bin")
    put(t, "drive-only", "ms0:\0")
    put(t, "empty", "\0")
    put(t, "slash-only", "/\0a")
    put(t, "cut-name", "ms0:/A/\0" + "n" * 58 + "~0a1f...")
    put(t, "name-66", "ms0:/A/\0" + "n" * 66)
    put(t, "dir-127", "ms0:/" + "d" * 121 + "/\0x")
    put(t, "dir-126-name-fits-not", "ms0:/" + "d" * 120 + "/\0xy")
    put(t, "dir-200", "ms0:/" + "d" * 194 + "/\0x")
    put(t, "colon-near-slash", "ms0:x/y/\0z")
    put(t, "dots", "ms0://A/./B/../\0..")
    put(t, "sjis", b"ms0:/\x82\xa0/\x00\x83\x5c")
    put(t, "sjis-lead-last", b"ms0:/A\x82\x00\x81")


if __name__ == "__main__":
    settings()
    title()
    shortcut()
    listing()
    fmt()
    paths()
    sys.exit(0)
