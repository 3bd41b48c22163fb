#!/usr/bin/env python3
"""The console object check finds GCC's call-graph files wherever the checkout
lives: the console build names its objects by the sources' absolute path, so a
clone under ~/.local/src/ puts them below a folder whose name starts with a dot.

    console_check_test.py CHECK_PY
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is written beside the check in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
import check  # noqa: E402  (the check's folder comes first on the path)


def node(title, pretty, where, size):
    return f'node: {{ title: "{title}" label: "{pretty}\\n{where}\\n{size} bytes (static)" }}\n'


with tempfile.TemporaryDirectory() as top:
    objects = os.path.join(top, "kelbo_code.dir")
    # One file below a hidden folder, as the build writes it for /home/u/.local/src/kelbo/ui/pad.cpp,
    # and one in plain view, so that finding only the second shows as a failure too.
    hidden = os.path.join(objects, "home", "u", ".local", "src", "kelbo", "ui")
    plain = os.path.join(objects, "base")
    for folder in (hidden, plain):
        os.makedirs(folder)
    with open(os.path.join(hidden, "pad.cpp.ci"), "w") as f:
        f.write(node("_Z8read_padP11SceCtrlData", "void read_pad(SceCtrlData*)",
                     "/home/u/.local/src/kelbo/ui/pad.cpp:21:6", 8))
    with open(os.path.join(plain, "text.cpp.ci"), "w") as f:
        f.write(node("_Z6lengthPKc", "int length(const char*)", "/k/base/text.cpp:3:5", 16))

    graph = check.Graph(objects)
    found = sorted(n["pretty"] for n in graph.nodes.values() if n["defined"])
    print("defined functions found:", found)
    if len(found) != 2 or not any("read_pad" in p for p in found):
        print("FAIL: the call-graph file below the hidden folder was not read")
        sys.exit(1)
    if graph.nodes["_Z8read_padP11SceCtrlData"]["size"] != 8:
        print("FAIL: read_pad's frame size was not read")
        sys.exit(1)
print("ok")
