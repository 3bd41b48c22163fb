#!/usr/bin/env python3
"""Checks on the module's freestanding object for the console (the console build,
tools/console-target/cross, makes it).

    python3 tools/console-target/check.py OBJECT CALLGRAPH_DIR

CALLGRAPH_DIR holds GCC's call-graph files (*.ci), in subfolders too; call
sites written relative are read relative to the object's folder, where the
console build runs the compiler.

Each check prints what it found; any failure is stated on a line starting with
"FAIL" and the script exits with status 1.

- links against: every undefined symbol is a call in the table of console calls
  (platform/calls.def) that the module may use: a kernel call, a
  drawing-library operation, the status-register read or a libgcc helper;
- static initialisation: no constructors or destructors, no typeinfo, no
  exception tables or unwinder;
- relocations: only the kinds the console's loader applies;
- stack: the worst case of the module's thread and of module_start, from GCC's
  call-graph files, with the indirect calls resolved; no recursion;
- sizes of .text, .rodata, .data and .bss;
- identity: the module-information record, the system exports and the import
  entries with their identifier tables and stubs, read from the object's bytes.
"""
import os
import re
import shutil
import struct
import subprocess
import sys

STACK_BUDGET = 3072  # of the thread's 4096 bytes; 1024 stay for the kernel routines that run on it

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CALLS_TABLE = os.path.join(ROOT, "platform", "calls.def")
ROW_RE = re.compile(r"^KELBO_(KERNEL|BOUND|LIBC|MENU_IMPORT|EXPORT)\(([^,()]+),([^,()]+),([^,()]+),([^,()]+),([^,()]+)[,)]")


def read_calls(path=CALLS_TABLE):
    """The table of console calls: (kind, library, identifier, name) per row, in the table's order."""
    rows = []
    for line in open(path):
        m = ROW_RE.match(line.strip())
        if m:
            kind, lib, nid, _origin, name, _service = (g.strip() for g in m.groups())
            rows.append((kind, lib, int(nid, 16), name))
    if not rows:
        raise SystemExit(f"check: no rows in {path}")
    return rows


CALLS = read_calls()
# The libraries the module may import, with the calls it may use: every row
# but the system exports and the calls only the drawing library makes.
KERNEL_LIBRARIES = {}
for _kind, _lib, _nid, _name in CALLS:
    if _kind in ("KERNEL", "BOUND", "LIBC"):
        KERNEL_LIBRARIES.setdefault(_lib, []).append(_name)
# The libraries bound by identifier, whose import entries the module carries itself.
BOUND_LIBRARIES = {}
for _kind, _lib, _nid, _name in CALLS:
    if _kind == "BOUND":
        BOUND_LIBRARIES.setdefault(_lib, []).append((_nid, _name))
SYSTEM_EXPORTS = [(_nid, _name) for _kind, _lib, _nid, _name in CALLS if _kind == "EXPORT"]
# The drawing library's module is loaded after the module: its imports are late-bound.
LATE_BOUND = {"trevaMenu": 0x4009}
# Read directly on the console (platform/console/hardware.cpp); allowed undefined
# should a later build inline it elsewhere.
PLATFORM_SYMBOLS = ["hw_read_status_register"]
# Integer helpers GCC may call. Debian's libgcc for mipsel uses another ABI, so
# the packaging step must supply any of these itself: they are allowed, and listed.
LIBGCC_INTEGER_HELPERS = {
    "__ashldi3", "__ashrdi3", "__lshrdi3", "__muldi3", "__divdi3", "__udivdi3", "__moddi3", "__umoddi3",
    "__udivmoddi4", "__divmoddi4", "__cmpdi2", "__ucmpdi2", "__negdi2", "__clzsi2", "__ctzsi2", "__clzdi2",
    "__ctzdi2", "__ffssi2", "__ffsdi2", "__popcountsi2", "__popcountdi2", "__paritysi2", "__paritydi2",
    "__bswapsi2", "__bswapdi2", "__mulsi3", "__divsi3", "__udivsi3", "__modsi3", "__umodsi3",
}
FLOAT_HELPER = re.compile(r"^__(add|sub|mul|div|neg|cmp|unord|eq|ne|lt|le|gt|ge|extend|trunc|fix|fixuns|float|floatun|pow)"
                          r"[a-z]*[sdtx]f[0-9]?$")

# Indirect calls and the functions they really reach, by the called expression
# at the call site (the source text just before the call's parenthesis) and the
# function that holds the call.
INDIRECT_TARGETS = {
    # The listing sorts its table with compare_entries only.
    ("sort_records", "compare"): ["compare_entries"],
    # A file's chunks are copied under the pad's cancel test, a folder's
    # files' under the one that also stops for the end of the visit.
    ("copy_chunks", "stop_asked"): ["cancel_pressed", "stop_between_chunks"],
    # The keyboard's "done" hands the name to rename or new folder.
    ("keyboard_edit", "commit"): ["commit_rename", "commit_new_folder"],
    # The read-back (verify_copy) asks the same test as the copy it checks;
    # it is its own function or inlined into copy_check.
    ("read_back", "stop_asked"): ["cancel_pressed", "stop_between_chunks"],
    ("copy_check", "stop_asked"): ["cancel_pressed", "stop_between_chunks"],
}
# Hooks the module only ever reads: zero-initialised, never stored to by the
# module's code (checked in the object), so a call through them never happens
# on the console. Tests on the host set them.
NULL_HOOKS = {
    "settings_trace": "the settings reader's trace hook",
}
# Kernel routines that call back into the module on the caller's stack.
KERNEL_CALLBACKS = {
    "prnt": ["bounded_sink_put"],  # the formatter calls its sink for every character
}
THREAD_ROOTS = ["main_thread_entry", "module_start"]
# Entered by the kernel on its own stack: shown, not counted against the thread.
KERNEL_STACK_ROOTS = ["on_sys_event"]

# The console loader's relocation kinds (R_MIPS_16, 32, 26, HI16, LO16).
ALLOWED_RELOCS = {1: "R_MIPS_16", 2: "R_MIPS_32", 4: "R_MIPS_26", 5: "R_MIPS_HI16", 6: "R_MIPS_LO16"}

failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL: " + msg)


def ok(msg):
    print("ok:   " + msg)


# ---- A small reader for 32-bit little-endian relocatable ELF -----------------

class Section:
    def __init__(self, index, name, fields, data):
        self.index = index
        self.name = name
        (self.type, self.flags, self.addr, self.offset, self.size, self.link, self.info, self.align,
         self.entsize) = fields
        self.data = data


class Symbol:
    def __init__(self, name, value, size, info, shndx):
        self.name, self.value, self.size, self.shndx = name, value, size, shndx
        self.bind, self.type = info >> 4, info & 15


class Elf:
    def __init__(self, path):
        blob = open(path, "rb").read()
        if blob[:4] != b"\x7fELF" or blob[4] != 1 or blob[5] != 1:
            raise SystemExit(f"check: {path} is not a 32-bit little-endian ELF file")
        self.machine, = struct.unpack_from("<H", blob, 18)
        self.flags, = struct.unpack_from("<I", blob, 36)
        shoff, = struct.unpack_from("<I", blob, 32)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", blob, 46)
        raw = []
        for i in range(shnum):
            f = struct.unpack_from("<10I", blob, shoff + i * shentsize)
            raw.append(f)
        strtab_hdr = raw[shstrndx]
        shstr = blob[strtab_hdr[4]:strtab_hdr[4] + strtab_hdr[5]]
        self.sections = []
        for i, f in enumerate(raw):
            name = shstr[f[0]:shstr.index(b"\0", f[0])].decode()
            data = b"" if f[1] == 8 else blob[f[4]:f[4] + f[5]]  # NOBITS has no bytes
            self.sections.append(Section(i, name, f[1:], data))
        self.symbols = []
        for s in self.sections:
            if s.type == 2:  # SHT_SYMTAB
                names = self.sections[s.link].data
                for off in range(0, len(s.data), 16):
                    n, value, size, info, _other, shndx = struct.unpack_from("<IIIBBH", s.data, off)
                    name = names[n:names.index(b"\0", n)].decode()
                    if info & 15 == 3 and not name:  # section symbol
                        name = self.sections[shndx].name
                    self.symbols.append(Symbol(name, value, size, info, shndx))
        self.relocs = {}  # section index -> {offset: (type, symbol)}
        for s in self.sections:
            if s.type == 9:  # SHT_REL
                table = self.relocs.setdefault(s.info, {})
                for off in range(0, len(s.data), 8):
                    r_offset, r_info = struct.unpack_from("<II", s.data, off)
                    table.setdefault(r_offset, []).append((r_info & 0xFF, self.symbols[r_info >> 8]))
            elif s.type == 4:
                fail(f"relocation section {s.name} carries addends (RELA): the console's loader reads REL only")

    def section(self, name):
        for s in self.sections:
            if s.name == name:
                return s
        return None

    def symbol(self, name):
        found = [s for s in self.symbols if s.name == name and s.shndx != 0 and s.type != 3]
        return found[0] if found else None

    def name_at(self, shndx, offset):
        best = None
        for s in self.symbols:
            if s.shndx == shndx and s.value == offset and s.type in (0, 1, 2) and s.name:
                if best is None or (s.bind == 1 and best.bind != 1):
                    best = s
        return best.name if best else f"{self.sections[shndx].name}+{offset:#x}"

    def word(self, sec, off):
        return struct.unpack_from("<I", sec.data, off)[0]

    def pointer(self, sec, off):
        """Where the 32-bit pointer at sec+off points: (section index, offset, name), or None for null."""
        rels = self.relocs.get(sec.index, {}).get(off, [])
        addend = self.word(sec, off)
        if not rels:
            return None if addend == 0 else (None, addend, f"{addend:#x} (no relocation)")
        rtype, sym = rels[0]
        if rtype != 2:
            return (None, addend, f"relocation type {rtype}")
        if sym.shndx == 0:
            return (0, addend, sym.name)
        target = sym.value + addend
        return (sym.shndx, target, self.name_at(sym.shndx, target))

    def string(self, shndx, offset):
        data = self.sections[shndx].data
        return data[offset:data.index(b"\0", offset)].decode("latin-1")


# ---- Checks --------------------------------------------------------------------

def check_undefined(elf):
    print("== what the module links against")
    allowed = {}
    for lib, calls in KERNEL_LIBRARIES.items():
        for c in calls:
            allowed[c] = lib
    for c in PLATFORM_SYMBOLS:
        allowed[c] = "platform"
    undefined = sorted({s.name for s in elf.symbols if s.shndx == 0 and s.name and s.type != 3})
    used = {}
    helpers = []
    for name in undefined:
        if name in allowed:
            used.setdefault(allowed[name], []).append(name)
        elif name in LIBGCC_INTEGER_HELPERS:
            helpers.append(name)
        elif FLOAT_HELPER.match(name):
            fail(f"{name}: floating point in module code (soft-float helper; the module does no floating point)")
        elif name.startswith(("__cxa_", "__gxx_", "_Unwind_", "__dso_handle", "_Znw", "_Zna", "_Zdl", "_Zda")):
            fail(f"{name}: needs the C++ run-time (guarded static, exception, new/delete), which kernel mode lacks")
        else:
            fail(f"{name}: not a console service the module may import")
    for lib in KERNEL_LIBRARIES:
        if lib in used:
            print(f"  {lib:22s} {', '.join(used[lib])}")
    if "platform" in used:
        print(f"  {'(platform)':22s} {', '.join(used['platform'])}")
    if helpers:
        print(f"  {'libgcc helpers':22s} {', '.join(helpers)}  (the packaging step must supply these)")
    defined_stubs = [c for funcs in BOUND_LIBRARIES.values() for _nid, c in funcs if elf.symbol(c)]
    if defined_stubs:
        print(f"  {'import stubs in object':22s} {', '.join(defined_stubs)}")
    if not any(f.split(":")[0] in undefined for f in failures):
        ok(f"{len(undefined)} undefined symbols, all console services")


def check_static_init(elf):
    print("== static initialisation, typeinfo, exception tables")
    bad = False
    for s in elf.sections:
        base = s.name.split(".")[1] if s.name.count(".") >= 1 else s.name
        if any(s.name == n or s.name.startswith(n + ".") for n in (".init_array", ".ctors", ".fini_array", ".dtors",
                                                                  ".preinit_array", ".init", ".fini")):
            if s.size:
                fail(f"section {s.name} holds {s.size} bytes: code would have to run before module_start "
                     "or after module_stop")
                bad = True
        if s.name in (".gcc_except_table", ".eh_frame", ".ARM.exidx") or s.name.startswith(".gcc_except_table."):
            if s.size:
                fail(f"section {s.name} holds {s.size} bytes: exception or unwind tables in a module without them")
                bad = True
        del base
    for sym in elf.symbols:
        if sym.name.startswith(("_ZTI", "_ZTS")):
            fail(f"typeinfo symbol {sym.name}")
            bad = True
        if sym.name.startswith(("_GLOBAL__sub_I_", "_GLOBAL__sub_D_")):
            fail(f"static constructor or destructor {sym.name}")
            bad = True
    if not bad:
        ok("no constructors or destructors, no typeinfo, no exception or unwind tables")


def check_relocations(elf):
    print("== relocations")
    counts = {}
    bad = False
    for shndx, table in elf.relocs.items():
        target = elf.sections[shndx]
        if not target.flags & 2:  # not loaded: debugging and procedure tables
            continue
        for off, rels in table.items():
            for rtype, sym in rels:
                if rtype not in ALLOWED_RELOCS:
                    fail(f"relocation type {rtype} at {target.name}+{off:#x} against {sym.name}: "
                         "the console's loader does not apply it (gp-relative code? build with -G0)")
                    bad = True
                counts[rtype] = counts.get(rtype, 0) + 1
    for s in elf.sections:
        if s.name in (".sdata", ".sbss", ".scommon", ".lit4", ".lit8") and s.size:
            fail(f"small-data section {s.name} holds {s.size} bytes (build with -G0)")
            bad = True
    if not bad:
        ok("relocations of loaded sections: " +
           ", ".join(f"{ALLOWED_RELOCS[t]} {n}" for t, n in sorted(counts.items())))


def check_sizes(elf):
    print("== sizes")
    groups = {"text": 0, "rodata": 0, "data": 0, "bss": 0}
    detail = []
    for s in elf.sections:
        if not s.flags & 2 or s.type in (0x70000003, 0x70000006, 0x7000002A):  # abiflags, reginfo
            continue
        if s.flags & 4:
            g = "text"
        elif s.type == 8:
            g = "bss"
        elif s.flags & 1:
            g = "data"
        else:
            g = "rodata"
        groups[g] += s.size
        detail.append(f"{s.name} {s.size}")
    for g in ("text", "rodata", "data", "bss"):
        print(f"  .{g:7s} {groups[g]:7d} bytes")
    print(f"  total   {sum(groups.values()):7d} bytes  ({', '.join(detail)})")


# ---- Stack -----------------------------------------------------------------------

NODE_RE = re.compile(r'node: \{ title: "([^"]*)" label: "([^"]*)"')
EDGE_RE = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)" label: "([^"]*)"')
SIZE_RE = re.compile(r"(\d+) bytes \(([a-z,]+)\)")


def plain_name(pretty):
    """'int32_t {anonymous}::foo(void*, int) [clone .part.0]' -> 'foo'; the same for
    c++filt's '(anonymous namespace)::foo(unsigned int)'."""
    head = pretty.replace("(anonymous namespace)", "{anonymous}").split("(")[0]
    return re.split(r"[\s:*&]", head)[-1]


def demangle(titles):
    """GCC's call-graph labels garble some names (clones, variadic functions): demangle the titles instead."""
    bare = [t.rsplit(":", 1)[-1] if t.startswith("/") else t for t in titles]
    tool = next((t for t in ("mipsel-linux-gnu-c++filt", "c++filt") if shutil.which(t)), None)
    if tool is None:
        return dict(zip(titles, bare))
    out = subprocess.run([tool], input="\n".join(bare) + "\n", capture_output=True, text=True, check=True).stdout
    return dict(zip(titles, out.splitlines()))


def callee_at(site, base):
    """The called expression at 'path:line:col' (the identifier just before the call's parenthesis).
    A relative path is relative to the directory the compiler ran in, base."""
    m = re.match(r"(.*):(\d+):(\d+)", site)
    if not m:
        return None
    path = os.path.join(base, m.group(1))
    if not os.path.exists(path):
        return None
    lines = open(path, errors="replace").read().splitlines()
    line = lines[int(m.group(2)) - 1] if int(m.group(2)) <= len(lines) else ""
    found = re.search(r"([A-Za-z_][A-Za-z0-9_]*)\s*$", line[:int(m.group(3)) - 1])
    return found.group(1) if found else None


def callgraph_files(directory):
    """Every *.ci file below directory, hidden folders included: the console build names its
    objects by the sources' absolute path, so a checkout under ~/.local/src/ puts them below a
    folder whose name starts with a dot (which glob's "**" passes over)."""
    found = []
    for folder, subfolders, names in os.walk(directory):
        subfolders.sort()
        found.extend(os.path.join(folder, n) for n in names if n.endswith(".ci"))
    return sorted(found)


class Graph:
    def __init__(self, directory):
        self.nodes = {}  # title -> dict(size, kind, pretty, where, defined)
        self.edges = {}  # title -> [(target, site)]
        files = callgraph_files(directory)
        if not files:
            raise SystemExit(f"check: no call-graph files (*.ci) in {directory}")
        for path in files:
            text = open(path).read()
            for title, label in NODE_RE.findall(text):
                lines = label.split("\\n")
                m = SIZE_RE.search(label)
                node = self.nodes.setdefault(title, {"size": 0, "kind": None, "pretty": lines[0],
                                                     "where": lines[1] if len(lines) > 1 else "", "defined": False})
                if m:
                    node.update(size=int(m.group(1)), kind=m.group(2),
                                where=lines[1] if len(lines) > 1 else "", defined=True)
            for src, dst, site in EDGE_RE.findall(text):
                self.edges.setdefault(src, []).append((dst, site))
        names = demangle(list(self.nodes))
        for title, node in self.nodes.items():
            if title != "__indirect_call":
                node["pretty"] = names[title]

    def by_name(self, name, defined=True):
        return [t for t, n in self.nodes.items() if plain_name(n["pretty"]) == name and n["defined"] == defined]


def check_null_hooks(elf, hooks):
    """A hook the module calls through must stay null on the console: in .bss, never stored to."""
    for hook in sorted(hooks):
        sym = elf.symbol(hook)
        if sym is None or elf.sections[sym.shndx].type != 8:
            fail(f"{NULL_HOOKS[hook]} {hook} is not zero-initialised data in the module")
            continue
        stores = []
        for shndx, table in elf.relocs.items():
            sec = elf.sections[shndx]
            if not sec.flags & 4:
                continue
            for off, rels in table.items():
                for rtype, rsym in rels:
                    if rtype == 6 and rsym.name == hook and elf.word(sec, off) >> 26 in (0x28, 0x29, 0x2B):
                        stores.append(f"{sec.name}+{off:#x}")
        if stores:
            fail(f"the module's code stores to {hook} ({', '.join(stores)}): its indirect calls need real targets")
        else:
            print(f"  {hook}: {NULL_HOOKS[hook]}, null in the module (zero-initialised, never stored to): "
                  "its calls are never made")


def check_stack(elf, directory, base):
    print("== stack")
    g = Graph(directory)
    # Source positions as paths inside the repository.
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    for n in g.nodes.values():
        if n["where"] and not os.path.isabs(n["where"]):
            n["where"] = os.path.relpath(os.path.join(base, n["where"]), root)
    bad = False
    for title, n in g.nodes.items():
        if n["defined"] and "dynamic" in n["kind"] and "bounded" not in n["kind"]:
            fail(f"{n['pretty']} ({n['where']}) has an unbounded frame (variable-length array or alloca)")
            bad = True
    # Indirect calls: each must be resolved to the functions it really reaches.
    hooks_seen = set()
    for src in list(g.edges):
        resolved = []
        for dst, site in g.edges[src]:
            if dst != "__indirect_call":
                resolved.append((dst, site))
                continue
            name = plain_name(g.nodes[src]["pretty"]) if src in g.nodes else src
            callee = callee_at(site, base)
            if callee in NULL_HOOKS:
                hooks_seen.add(callee)
                continue
            if (name, callee) not in INDIRECT_TARGETS:
                fail(f"unresolved indirect call of '{callee}' in {name} at {site}: "
                     "add its targets to INDIRECT_TARGETS in tools/console-target/check.py")
                bad = True
                continue
            for target in INDIRECT_TARGETS[(name, callee)]:
                found = g.by_name(target)
                if not found:
                    fail(f"indirect call target {target} (from {name}) is not defined in the module")
                    bad = True
                resolved += [(t, site + " (indirect)") for t in found]
        g.edges[src] = resolved
    for kernel_call, sinks in KERNEL_CALLBACKS.items():
        callers = g.by_name(kernel_call, defined=False)
        for sink in sinks:
            found = g.by_name(sink)
            if not found:
                fail(f"{sink}, which {kernel_call} calls back, is not defined in the module")
                bad = True
            for c in callers:
                g.edges.setdefault(c, []).extend((t, f"called back by {kernel_call}") for t in found)

    check_null_hooks(elf, hooks_seen)
    if len(failures) > 0 and any("stores to" in f or "zero-initialised" in f for f in failures):
        bad = True

    memo = {}
    on_path = []

    def worst(title):
        if title in memo:
            return memo[title]
        if title in on_path:
            cycle = on_path[on_path.index(title):] + [title]
            raise RecursionError(" -> ".join(plain_name(g.nodes[t]["pretty"]) for t in cycle))
        on_path.append(title)
        best_depth, best_chain = 0, []
        for dst, site in g.edges.get(title, []):
            depth, chain = worst(dst)
            if depth > best_depth or (depth == best_depth and len(chain) > len(best_chain)):
                best_depth, best_chain = depth, chain
        on_path.pop()
        own = g.nodes[title]["size"] if title in g.nodes and g.nodes[title]["defined"] else 0
        memo[title] = (own + best_depth, [title] + best_chain)
        return memo[title]

    def show(root_name, budget):
        nonlocal bad
        roots = g.by_name(root_name)
        if not roots:
            fail(f"{root_name} is not in the call graph")
            bad = True
            return
        try:
            depth, chain = worst(roots[0])
        except RecursionError as e:
            on_path.clear()
            fail(f"recursion reachable from {root_name}: {e}")
            bad = True
            return
        print(f"  {root_name}: worst case {depth} bytes of the module's own frames" +
              (f" (budget {budget})" if budget else " (on the kernel's stack, not the thread's)"))
        for t in chain:
            n = g.nodes.get(t, {"pretty": t, "defined": False, "where": ""})
            if n["defined"]:
                print(f"    {n['size']:5d}  {n['pretty']}  [{os.path.relpath(n['where'].rsplit(':', 2)[0], ROOT)}]")
            else:
                print(f"        -  {n['pretty']}  (kernel or library; inside the 1024 bytes kept for them)")
        own = g.nodes[roots[0]]["size"]
        branches = {}
        for dst, _site in g.edges.get(roots[0], []):
            name = plain_name(g.nodes[dst]["pretty"]) if dst in g.nodes else dst
            d = own + worst(dst)[0]
            if d > own and d > branches.get(name, 0):
                branches[name] = d
        if len(branches) > 1:
            print("    by the calls it makes: " +
                  ", ".join(f"{n} {d}" for n, d in sorted(branches.items(), key=lambda x: -x[1])))
        if budget and depth > budget:
            fail(f"{root_name} needs {depth} bytes of stack for the module's own frames, over the budget of "
                 f"{budget}; deepest chain above")
            bad = True

    for r in THREAD_ROOTS:
        show(r, STACK_BUDGET)
    for r in KERNEL_STACK_ROOTS:
        show(r, None)
    if not bad:
        ok(f"no recursion, every indirect call resolved, within {STACK_BUDGET} bytes")


def check_identity(elf):
    print("== module identity and imports")
    bad_before = len(failures)

    def expect(what, got, want):
        if got != want:
            fail(f"{what}: {got!r}, expected {want!r}")

    info = elf.symbol("module_info")
    if not info:
        fail("no module_info symbol: the plug-in loader refuses a module without its information record")
        return
    sec = elf.sections[info.shndx]
    o = info.value
    expect("module_info size", info.size, 52)
    attr, minor, major = struct.unpack_from("<HBB", sec.data, o)
    name = sec.data[o + 4:o + 32]
    expect("module_info attribute", hex(attr), hex(0x1000))
    expect("module_info version", (major, minor), (0, 0))
    expect("module_info name", name, b"kelbo".ljust(28, b"\0"))
    expect("module_info gp", elf.pointer(sec, o + 32), None)
    ent_top, ent_end = elf.pointer(sec, o + 36), elf.pointer(sec, o + 40)
    stub_top, stub_end = elf.pointer(sec, o + 44), elf.pointer(sec, o + 48)
    print(f"  module_info in {sec.name}: attribute {attr:#06x}, version {major}.{minor}, name \"kelbo\"; "
          f"exports {ent_top[2]}..+{ent_end[1] - ent_top[1]}, imports {stub_top[2]}..+{stub_end[1] - stub_top[1]}")
    if sec.name != ".rodata.sceModuleInfo":
        print("  note: the packaging step places it in .rodata.sceModuleInfo")

    # System exports: module_start, module_stop, module_info.
    expect("export table bounds", ent_end[1] - ent_top[1], 16)
    esec, eo = elf.sections[ent_top[0]], ent_top[1]
    expect("export library name", elf.pointer(esec, eo), None)
    version, eattr, elen, evars, efuncs = struct.unpack_from("<HHBBH", esec.data, eo + 4)
    expect("export attribute", hex(eattr), hex(0x8000))
    expect("export entry length/variables/functions", (elen, evars, efuncs), (4, 1, 2))
    table = elf.pointer(esec, eo + 12)
    tsec = elf.sections[table[0]]
    nids = [elf.word(tsec, table[1] + 4 * i) for i in range(3)]
    targets = [elf.pointer(tsec, table[1] + 12 + 4 * i)[2] for i in range(3)]
    expect("export identifiers", [hex(n) for n in nids], [hex(n) for n, _name in SYSTEM_EXPORTS])
    expect("export addresses", targets, [name for _nid, name in SYSTEM_EXPORTS])
    print(f"  exports: " + ", ".join(f"{n:#010x} -> {t}" for n, t in zip(nids, targets)))

    # Imports: the drawing library (late-bound) and the bridge's model query.
    wanted = [(lib, LATE_BOUND.get(lib), funcs) for lib, funcs in BOUND_LIBRARIES.items()]
    # The import table: either the span between the two pointers, or, when they
    # point at the marks that the final link puts around every library's entry
    # (.lib.stub.top, .lib.stub, .lib.stub.btm), the whole .lib.stub section.
    if elf.sections[stub_top[0]].name == ".lib.stub.top" and elf.sections[stub_end[0]].name == ".lib.stub.btm":
        isec = elf.section(".lib.stub")
        first, length = 0, isec.size if isec else 0
        print(f"  imports span {stub_top[2]} (.lib.stub.top) to {stub_end[2]} (.lib.stub.btm): "
              f"the {length} bytes of .lib.stub in between once linked")
    else:
        isec = elf.sections[stub_top[0]]
        first, length = stub_top[1], stub_end[1] - stub_top[1]
    if isec is None or length <= 0 or length % 20:
        fail(f"import table of {length} bytes: not a whole number of 20-byte entries")
        return
    entries = {}
    for io in range(first, first + length, 20):
        p = elf.pointer(isec, io)
        entries[elf.string(p[0], p[1]) if p and p[0] else None] = io
    for i, (lib, want_attr, funcs) in enumerate(wanted):
        if lib not in entries:
            fail(f"no import entry for {lib} in the import table")
            continue
        io = entries[lib]
        libname = elf.pointer(isec, io)
        version, iattr, ilen, ivars, ifuncs = struct.unpack_from("<HHBBH", isec.data, io + 4)
        if want_attr is not None:
            expect(f"import {lib} attribute", hex(iattr), hex(want_attr))
        expect(f"import {lib} entry length/variables/functions", (ilen, ivars, ifuncs), (5, 0, len(funcs)))
        nid_ptr, stub_ptr = elf.pointer(isec, io + 12), elf.pointer(isec, io + 16)
        nsec, ssec = elf.sections[nid_ptr[0]], elf.sections[stub_ptr[0]]
        got = []
        for k, (nid, fn) in enumerate(funcs):
            n = elf.word(nsec, nid_ptr[1] + 4 * k)
            so = stub_ptr[1] + 8 * k
            stub_name = elf.name_at(ssec.index, so)
            code = (elf.word(ssec, so), elf.word(ssec, so + 4)) if ssec.data else None
            expect(f"{lib} identifier {k}", hex(n), hex(nid))
            expect(f"{lib} stub {k}", stub_name, fn)
            expect(f"{lib} stub {k} code", code, (0x03E00008, 0))  # jr ra; nop until the kernel patches it
            got.append(f"{n:#010x} {stub_name}")
        print(f"  import {lib}: attribute {iattr:#06x}, version {version:#06x}, identifiers in {nsec.name}, "
              f"stubs in {ssec.name}: " + ", ".join(got))
    if len(failures) == bad_before:
        ok("module information, exports and imports hold the console's values")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    elf = Elf(sys.argv[1])
    if elf.machine != 8:
        raise SystemExit(f"check: {sys.argv[1]} is not a MIPS object")
    check_undefined(elf)
    check_static_init(elf)
    check_relocations(elf)
    # The console build compiles in the directory it writes the object to.
    check_stack(elf, sys.argv[2], os.path.dirname(os.path.abspath(sys.argv[1])))
    check_sizes(elf)
    check_identity(elf)
    print()
    if failures:
        print(f"console-target: {len(failures)} check(s) FAILED")
        for f in failures:
            print("  - " + f)
        return 1
    print("console-target: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
