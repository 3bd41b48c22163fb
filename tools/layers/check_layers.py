#!/usr/bin/env python3
"""The include graph between the module's folders, and a failure on any circle.

    check_layers.py ROOT FOLDER...

Every source and header under each FOLDER (relative to ROOT) is read for its
quoted includes; an include whose path starts with another listed folder is an
edge from the including folder to that one. Includes of folders not listed
(platform/, the standard headers) are not edges. Prints the graph, then every
group of folders that reach each other, with one include per edge that makes
the circle, and exits 1 when there is such a group; 0 when there is none, 2 on
a folder that does not exist.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".S", ".inc")


def folder_of(path, folders):
    for f in sorted(folders, key=len, reverse=True):
        if path == f or path.startswith(f + "/"):
            return f
    return None


def read_edges(root, folders):
    # edges[a][b]: the first "file: include" seen that makes a include b
    edges = {f: {} for f in folders}
    for f in folders:
        base = os.path.join(root, f)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root)
                if folder_of(rel, folders) != f:
                    continue  # a listed folder nested inside this one
                with open(full, encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
                for target in INCLUDE.findall(text):
                    to = folder_of(target, folders)
                    if to is not None and to != f and to not in edges[f]:
                        edges[f][to] = "%s: #include \"%s\"" % (rel, target)
    return edges


def strongly_connected(nodes, edges):
    # Tarjan's algorithm, iterative: the groups of nodes that reach each other.
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    group.append(top)
                    if top == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, folders = argv[1], argv[2:]
    missing = [f for f in folders if not os.path.isdir(os.path.join(root, f))]
    if missing:
        print("no such folder: " + ", ".join(missing), file=sys.stderr)
        return 2
    edges = read_edges(root, folders)
    for f in folders:
        print("%s -> %s" % (f, " ".join(sorted(edges[f])) or "(nothing listed)"))
    groups = strongly_connected(folders, edges)
    for group in groups:
        print("circle: " + " <-> ".join(group))
        for a in group:
            for b in sorted(edges[a]):
                if b in group:
                    print("  %s -> %s  (%s)" % (a, b, edges[a][b]))
    if groups:
        return 1
    print("no circles between " + ", ".join(folders))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
