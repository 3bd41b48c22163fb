/*
 * Checks a built console module file for what its loader needs. check_prx runs the Checker's steps
 * in a fixed order: header validates the ELF file and its one segment, copies the segment into a
 * zero-filled memory image and locates the module information; relocations reads the console's
 * relocation sections into reloc_at and image.rels; module_info walks the export and import
 * tables; placement_test relocates the image at two bases and compares them. Each step adds
 * messages to res.faults and goes on, stopping only where further reading would leave the data.
 * check_disassembly separately scans objdump text for instructions the CPU may not run.
 */
#include "tools/prx/check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace prx {

namespace {

std::string hex(uint32_t v) {
    char b[16];
    // Always eight upper-case digits, as in 0x00001000.
    snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// The two words an unresolved import stub must hold, and the attribute values that export and
// import entries are compared with.
constexpr uint32_t kJrRa = 0x03E00008u, kNop = 0u;
constexpr uint16_t kAttrKernel = 0x1000, kAttrLateBind = 0x4009, kAttrImport = 0x4001, kAttrSystemExport = 0x8000;
// Two placements far apart and with different low halves, so that every kind
// of relocated field changes between them.
constexpr uint32_t kBaseA = 0x88014A40u, kBaseB = 0x89237C80u;

// Holds references to the inputs and the result. reloc_at is filled by relocations and read by
// pointer_field, so relocations must run before module_info.
struct Checker {
    const Bytes& file;
    const NidTable& table;
    const CheckOptions& opt;
    CheckResult& res;
    std::map<uint32_t, uint8_t> reloc_at;  // address -> type

    void fault(const std::string& s) { res.faults.push_back(s); }
    const Bytes& img() const { return res.image.bytes; }
    uint32_t size() const { return res.image.size(); }
    // Subtracting avoids overflow. inside(size(), 0) is true, so an end pointer may equal the
    // image size.
    bool inside(uint32_t addr, uint32_t len) const { return addr <= size() && size() - addr >= len; }

    // A text inside the loaded contents, terminated there.
    bool string_at(uint32_t addr, std::string& out) const {
        out.clear();
        // Bounded by file_size, not the memory size, so a name in the zero-filled tail fails;
        // false when no NUL comes before file_size.
        for (uint32_t p = addr; p < res.image.file_size; ++p) {
            if (img()[p] == 0) return true;
            out += (char)img()[p];
        }
        return false;
    }

    // A pointer field the loader must move with the module.
    void pointer_field(uint32_t field, const std::string& what) {
        const uint32_t v = rd32(img(), field);
        // A zero field is a null pointer and needs no relocation.
        if (v == 0) return;
        auto it = reloc_at.find(field);
        // Requires a 32-bit relocation at exactly this address.
        if (it == reloc_at.end() || it->second != R_MIPS_32)
            fault(what + " at " + hex(field) + " has no 32-bit relocation: it would not move with the module");
    }

    const Section* section_of(uint32_t addr) const {
        for (const Section& s : res.image.sections)
            if ((s.flags & SHF_ALLOC) && addr >= s.addr && addr - s.addr < s.size) return &s;
        return nullptr;
    }

    bool header();
    void relocations();
    void module_info();
    void exports(uint32_t top, uint32_t end);
    void imports(uint32_t top, uint32_t end);
    void placement_test();
};

bool Checker::header() {
    if (file.size() < kEhdrSize || std::memcmp(file.data(), "\x7f" "ELF", 4) != 0) {
        fault("not an ELF file");
        return false;
    }
    // Per ELF, byte 4 = 1 is the 32-bit class and byte 5 = 1 is little-endian.
    if (file[4] != 1 || file[5] != 1) {
        fault("not a 32-bit little-endian ELF file");
        return false;
    }
    if (rd16(file, 16) != ET_PRX) fault("ELF type " + hex(rd16(file, 16)) + ", expected 0xFFA0");
    if (rd16(file, 18) != EM_MIPS) fault("machine " + std::to_string(rd16(file, 18)) + ", expected MIPS (8)");
    const uint32_t phoff = rd32(file, 28);
    const uint16_t phentsize = rd16(file, 42), phnum = rd16(file, 44);
    if (phnum != 1) {
        fault(std::to_string(phnum) + " program headers, expected exactly one loadable segment");
        // Extra headers are faulted, but the check goes on with the first one.
        if (phnum == 0) return false;
    }
    // Each bound is checked by subtraction so that a huge offset cannot wrap.
    if (phentsize != kPhdrSize || phoff > file.size() || file.size() - phoff < kPhdrSize) {
        fault("program header outside the file");
        return false;
    }
    const uint32_t type = rd32(file, phoff), off = rd32(file, phoff + 4), vaddr = rd32(file, phoff + 8),
                   paddr = rd32(file, phoff + 12), filesz = rd32(file, phoff + 16), memsz = rd32(file, phoff + 20);
    if (type != PT_LOAD) fault("the segment is not loadable (type " + hex(type) + ")");
    if (vaddr != 0) fault("the segment sits at " + hex(vaddr) + ", expected address 0");
    if (off > file.size() || file.size() - off < filesz) {
        fault("the segment's contents run past the end of the file");
        return false;
    }
    if (memsz < filesz) {
        fault("the segment's memory size is smaller than its contents");
        return false;
    }
    // The cap comes before memsz bytes are allocated.
    if (memsz > 0x01000000u) {
        fault("the segment's memory size " + hex(memsz) + " is beyond any module");
        return false;
    }
    res.image.seg_offset = off;
    res.image.file_size = filesz;
    // Bytes past filesz stay zero.
    res.image.bytes.assign(memsz, 0);
    std::copy_n(file.begin() + off, filesz, res.image.bytes.begin());

    const uint32_t info_off = paddr & ~kModuleInfoKernelBit;
    // With the kernel bit cleared, paddr is the file offset of the module information; it must lie
    // inside the segment with its 52 bytes. With off = 0x60 and paddr = 0x1A60, module_info is
    // image offset 0x1A00.
    if (info_off < off || info_off - off > filesz || filesz - (info_off - off) < 52) {
        fault("the physical-address field " + hex(paddr) + " does not point at a module information inside the segment");
        return false;
    }
    res.image.module_info = info_off - off;
    const bool kernel_bit = (paddr & kModuleInfoKernelBit) != 0;
    // The module attribute is the first halfword of the module information.
    const bool kernel_attr = (rd16(img(), res.image.module_info) & kAttrKernel) != 0;
    if (kernel_bit != kernel_attr)
        fault(std::string("the kernel bit of the physical-address field is ") + (kernel_bit ? "set" : "clear") +
              " but the module attribute says " + (kernel_attr ? "kernel" : "user"));

    std::string err;
    if (!read_sections(file, res.image.sections, err)) {
        fault(err);
        return false;
    }
    for (const Section& s : res.image.sections) {
        if (s.type == SHT_REL || s.type == SHT_RELA)
            fault("section " + s.name + " is a plain ELF relocation section: the console's loader ignores it");
        // A non-empty allocated section must fit inside the memory size.
        if ((s.flags & SHF_ALLOC) && s.size > 0 && (s.addr > memsz || memsz - s.addr < s.size))
            fault("loaded section " + s.name + " lies outside the segment");
        if (s.name == ".rodata.sceModuleInfo" && s.addr != res.image.module_info)
            fault("section .rodata.sceModuleInfo is at " + hex(s.addr) + " but the segment names " +
                  hex(res.image.module_info));
    }
    return true;
}

void Checker::relocations() {
    const auto& secs = res.image.sections;
    for (const Section& s : secs) {
        if (s.type != SHT_PRX_REL) continue;
        // Each entry is two words: the offset, then info with the type in its low byte.
        if (s.entsize != 8 || s.size % 8 != 0) {
            fault("relocation section " + s.name + " has entries that are not 8 bytes");
            continue;
        }
        // info indexes the section the entries apply to.
        const Section* target = s.info < secs.size() ? &secs[s.info] : nullptr;
        if (target == nullptr || !(target->flags & SHF_ALLOC)) {
            fault("relocation section " + s.name + " does not apply to a loaded section");
            continue;
        }
        std::vector<Rel> rels;
        for (uint32_t at = 0; at < s.size; at += 8) {
            const uint32_t off = rd32(file, s.offset + at), info = rd32(file, s.offset + at + 4);
            const uint8_t type = (uint8_t)info;
            const std::string where = s.name + " entry " + std::to_string(at / 8) + " (offset " + hex(off) + ")";
            if (info >> 8 != 0) fault(where + ": bits above the type byte are set (" + hex(info) + ")");
            if (type != R_MIPS_16 && type != R_MIPS_32 && type != R_MIPS_26 && type != R_MIPS_HI16 &&
                type != R_MIPS_LO16) {
                fault(where + ": relocation type " + std::to_string(type) + " is not one the loader applies");
                continue;
            }
            // A 16-bit field must sit on a halfword and any other on a word, inside the file's
            // contents rather than the zeroed tail.
            const uint32_t width = type == R_MIPS_16 ? 2 : 4;
            if (off > res.image.file_size || res.image.file_size - off < width || off % width != 0) {
                fault(where + ": offset outside the image or misaligned");
                continue;
            }
            if (off < target->addr || off - target->addr >= target->size)
                fault(where + ": offset outside its section " + target->name);
            // reloc_at's keys catch two entries for one offset, even across sections.
            if (!reloc_at.emplace(off, type).second) fault(where + ": a second relocation of the same word");
            rels.push_back(Rel{off, type});
        }
        // A run of HI16 entries shares the first LO16 after it: HI16, HI16, LO16 passes; HI16
        // followed by a 32-bit entry is faulted.
        for (size_t i = 0; i < rels.size(); ++i) {
            if (rels[i].type != R_MIPS_HI16) continue;
            size_t j = i + 1;
            while (j < rels.size() && rels[j].type == R_MIPS_HI16) ++j;
            if (j == rels.size() || rels[j].type != R_MIPS_LO16)
                fault(s.name + ": HI16 at " + hex(rels[i].offset) + " is not followed by its LO16");
        }
        // Sections append in their order, and relocate later pairs entries across this combined
        // list.
        res.image.rels.insert(res.image.rels.end(), rels.begin(), rels.end());
    }
    if (res.image.rels.empty()) fault("no relocations: the module could only run at address 0");
}

void Checker::module_info() {
    // Layout used below: attribute halfword at 0, version bytes at 2 and 3, a 28-byte name at 4,
    // gp at 32, then four table bounds at 36 to 48.
    const uint32_t mi = res.image.module_info;
    std::string name;
    size_t n = 0;
    while (n < 28 && img()[mi + 4 + n] != 0) name += (char)img()[mi + 4 + n++];
    if (n == 28) fault("the module name is not terminated within its 28 bytes");
    else if (name.empty()) fault("the module has no name");
    if (!opt.expect_name.empty() && name != opt.expect_name)
        fault("module name '" + name + "', expected '" + opt.expect_name + "'");
    // The version's two bytes follow the attribute: minor first, then major.
    const std::string version = std::to_string(img()[mi + 3]) + "." + std::to_string(img()[mi + 2]);
    if (!opt.expect_version.empty() && version != opt.expect_version)
        fault("module version " + version + ", expected " + opt.expect_version);
    if (rd32(img(), mi + 32) != 0) fault("gp is set: the module is built without a small-data area (-G0)");
    const uint32_t ent_top = rd32(img(), mi + 36), ent_end = rd32(img(), mi + 40);
    const uint32_t stub_top = rd32(img(), mi + 44), stub_end = rd32(img(), mi + 48);
    const char* names[4] = {"export table start", "export table end", "import table start", "import table end"};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        const uint32_t v = rd32(img(), mi + 36 + 4 * (uint32_t)i);
        // Each bound may equal the image size, and each must carry a 32-bit relocation unless it
        // is zero.
        if (!inside(v, 0)) {
            fault(std::string("module information: ") + names[i] + " " + hex(v) + " outside the image");
            ok = false;
        }
        pointer_field(mi + 36 + 4 * (uint32_t)i, std::string("module information: ") + names[i]);
    }
    // Neither table is walked unless all four bounds lie in the image.
    if (!ok) return;
    if (ent_end < ent_top) fault("module information: the export table ends before it starts");
    else exports(ent_top, ent_end);
    if (stub_end < stub_top) fault("module information: the import table ends before it starts");
    else imports(stub_top, stub_end);
}

void Checker::exports(uint32_t top, uint32_t end) {
    bool system_seen = false;
    uint32_t e = top;
    for (int idx = 0; e < end; ++idx) {
        const std::string where = "export entry " + std::to_string(idx) + " at " + hex(e);
        if (!inside(e, 16) || end - e < 16) {
            fault(where + ": runs past the export table");
            return;
        }
        // An entry holds a library-name pointer at 0, the attribute at 6, its size in words at 8,
        // the variable count at 9, the function count at 10 and the table pointer at 12.
        const uint32_t lib = rd32(img(), e), table_ptr = rd32(img(), e + 12);
        const uint16_t attr = rd16(img(), e + 6), funcs = rd16(img(), e + 10);
        const uint8_t len = img()[e + 8], vars = img()[e + 9];
        if (len < 4) {
            fault(where + ": entry size " + std::to_string(len) + " words, expected 4");
            return;
        }
        // Library pointer 0 marks the system entry, looked up in the NID table as "syslib".
        std::string lib_name = "syslib";
        if (lib != 0) {
            pointer_field(e, where + ": library name");
            if (!string_at(lib, lib_name)) {
                fault(where + ": library name outside the image");
                lib_name = "?";
            }
        } else {
            system_seen = true;
            if (attr != kAttrSystemExport) fault(where + ": the system's exports carry attribute " + hex(attr) + ", expected 0x8000");
        }
        pointer_field(e + 12, where + ": identifier table");
        // count identifiers are followed by count addresses: 2 functions and 1 variable give 3
        // identifiers, then 3 addresses, 24 bytes. count is at most 510, so count * 8 cannot
        // overflow.
        const uint32_t count = (uint32_t)funcs + vars;
        if (!inside(table_ptr, count * 8)) {
            fault(where + ": its identifier and address table (" + std::to_string(count) + " pairs) lies outside the image");
        } else {
            std::set<uint32_t> seen;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t nid = rd32(img(), table_ptr + 4 * i);
                const uint32_t addr_field = table_ptr + 4 * count + 4 * i;
                const uint32_t addr = rd32(img(), addr_field);
                const NidRow* row = table.by_nid(lib_name, nid);
                if (row == nullptr) fault(where + ": identifier " + hex(nid) + " is not in the table for " + lib_name);
                if (!seen.insert(nid).second) fault(where + ": identifier " + hex(nid) + " exported twice");
                if (!inside(addr, 4)) fault(where + ": address " + hex(addr) + " of " + hex(nid) + " outside the image");
                pointer_field(addr_field, where + ": address of " + hex(nid));
                // The first funcs pairs are functions; only these must point into code and are
                // counted.
                if (i < funcs) {
                    const Section* s = section_of(addr);
                    if (s != nullptr && !(s->flags & SHF_EXECINSTR))
                        fault(where + ": function " + hex(nid) + " points into " + s->name + ", which is not code");
                    ++res.export_functions;
                }
                if (lib == 0 && row != nullptr && row->name == "module_info" && addr != res.image.module_info)
                    fault(where + ": the exported module information " + hex(addr) + " is not the one the segment names");
                // Offset 24 of the ELF header is the entry point.
                if (lib == 0 && row != nullptr && row->name == "module_start" && addr != rd32(file, 24))
                    fault(where + ": module_start " + hex(addr) + " is not the file's entry point");
            }
        }
        // Entries advance by their own size, so a size above 4 words skips the extra words.
        e += (uint32_t)len * 4;
    }
    // The last entry must end exactly at the table's end.
    if (e != end) fault("export entries overrun the export table's end " + hex(end) + " (reach " + hex(e) + ")");
    if (!system_seen) fault("no system export entry (module_start, module_info)");
}

void Checker::imports(uint32_t top, uint32_t end) {
    uint32_t e = top;
    std::set<std::string> libs;
    for (int idx = 0; e < end; ++idx) {
        const std::string where = "import entry " + std::to_string(idx) + " at " + hex(e);
        if (!inside(e, 20) || end - e < 20) {
            fault(where + ": runs past the import table");
            return;
        }
        // An import entry adds the identifier pointer at 12 and the stub pointer at 16; each
        // function has a 4-byte identifier and an 8-byte stub.
        const uint32_t lib = rd32(img(), e), nids = rd32(img(), e + 12), stubs = rd32(img(), e + 16);
        const uint16_t attr = rd16(img(), e + 6), funcs = rd16(img(), e + 10);
        const uint8_t len = img()[e + 8], vars = img()[e + 9];
        if (len < 5) {
            fault(where + ": entry size " + std::to_string(len) + " words, expected 5");
            return;
        }
        std::string lib_name;
        pointer_field(e, where + ": library name");
        pointer_field(e + 12, where + ": identifier table");
        pointer_field(e + 16, where + ": stubs");
        // An entry without a readable name is skipped and not counted as a library.
        if (lib == 0 || !string_at(lib, lib_name)) {
            fault(where + ": library name outside the image");
            e += (uint32_t)len * 4;
            continue;
        }
        if (!table.has_library(lib_name)) fault(where + ": library " + lib_name + " is not in the table");
        if (!libs.insert(lib_name).second) fault(where + ": library " + lib_name + " imported by two entries");
        // Libraries in late_libraries must carry 0x4009; the rest may carry 0x4001 or 0x4009.
        const bool late = std::find(opt.late_libraries.begin(), opt.late_libraries.end(), lib_name) !=
                          opt.late_libraries.end();
        if (late && attr != kAttrLateBind)
            fault(where + ": " + lib_name + " must bind late (attribute 0x4009), has " + hex(attr));
        else if (attr != kAttrLateBind && attr != kAttrImport)
            fault(where + ": attribute " + hex(attr) + " is neither 0x4001 nor 0x4009");
        if (vars != 0) fault(where + ": " + std::to_string(vars) + " variable imports, which this module never uses");
        if (funcs == 0) fault(where + ": " + lib_name + " imports no function");
        // Stubs are checked only when the identifier table fits.
        if (!inside(nids, 4u * funcs)) fault(where + ": identifier table outside the image");
        else if (!inside(stubs, 8u * funcs)) fault(where + ": stubs outside the image");
        else {
            std::set<uint32_t> seen;
            for (uint32_t i = 0; i < funcs; ++i) {
                const uint32_t nid = rd32(img(), nids + 4 * i);
                if (table.by_nid(lib_name, nid) == nullptr)
                    fault(where + ": identifier " + hex(nid) + " is not in the table for " + lib_name);
                if (!seen.insert(nid).second) fault(where + ": identifier " + hex(nid) + " imported twice");
                const uint32_t st = stubs + 8 * i;
                if (rd32(img(), st) != kJrRa || rd32(img(), st + 4) != kNop)
                    fault(where + ": stub " + std::to_string(i) + " at " + hex(st) + " is not `jr ra; nop`");
                const Section* s = section_of(st);
                if (s != nullptr && !(s->flags & SHF_EXECINSTR))
                    fault(where + ": stub " + std::to_string(i) + " lies in " + s->name + ", which is not code");
                ++res.import_functions;
            }
        }
        // A library counts even when its entry had faults.
        ++res.import_libraries;
        e += (uint32_t)len * 4;
    }
    if (e != end) fault("import entries overrun the import table's end " + hex(end) + " (reach " + hex(e) + ")");
}

// The address a relocated field names at base 0, when the field alone tells it.
void Checker::placement_test() {
    // Relocates the image at two distant bases; a word differs between the two copies exactly when
    // a relocation covers it.
    Bytes a, b;
    std::string err;
    if (!relocate(res.image, kBaseA, a, err) || !relocate(res.image, kBaseB, b, err)) {
        fault("relocation test: " + err);
        return;
    }
    std::set<uint32_t> relocated_words;
    // Offsets are rounded down to their word, so a 16-bit relocation marks its whole word.
    for (const Rel& r : res.image.rels) relocated_words.insert(r.offset & ~3u);
    for (uint32_t w = 0; w + 4 <= size(); w += 4) {
        const bool differs = rd32(a, w) != rd32(b, w);
        const bool relocated = relocated_words.count(w) != 0;
        if (differs && !relocated) fault("relocation test: word " + hex(w) + " moved without a relocation");
        if (!differs && relocated) fault("relocation test: relocated word " + hex(w) + " is the same at both bases");
    }
    // Every pointer the loader writes must land inside the module.
    const auto& rels = res.image.rels;
    for (size_t i = 0; i < rels.size(); ++i) {
        const Rel& r = rels[i];
        uint32_t target = 0;
        bool known = true;
        if (r.type == R_MIPS_32) {
            // The word relocated at base A, minus the base, must give back the stored word.
            target = rd32(a, r.offset) - kBaseA;
            if (target != rd32(img(), r.offset))
                fault("relocation test: the word at " + hex(r.offset) + " does not move by exactly the base");
        } else if (r.type == R_MIPS_26) {
            target = (rd32(a, r.offset) & 0x03FFFFFFu) << 2;
            // A jump reaches within the 256 MiB region of the base; subtracting the base gives an
            // image offset.
            target = ((kBaseA & 0xF0000000u) | target) - kBaseA;
        } else if (r.type == R_MIPS_HI16) {
            size_t j = i + 1;
            while (j < rels.size() && rels[j].type == R_MIPS_HI16) ++j;
            if (j == rels.size()) continue;  // reported with the relocation sections
            // The relocated high half of this HI16 plus the sign-extended low half of its LO16 at
            // base A, minus the base, gives the image offset it names.
            target = ((rd32(a, r.offset) & 0xFFFFu) << 16) + (uint32_t)(int32_t)(int16_t)rd16(a, rels[j].offset);
            target -= kBaseA;
        } else {
            known = false;  // LO16 and 16: only the low half, checked with its HI16
        }
        // A target may equal the size (one past the end); one below the base wraps to a huge value
        // and is faulted.
        if (known && target > size())
            fault("relocation test: the relocated field at " + hex(r.offset) + " points to " + hex(target) +
                  ", outside the image (size " + hex(size()) + ")");
    }
}

// The instructions the console's CPU is known to run: MIPS I and the MIPS II
// additions other than the traps and ll/sc (objdump -M no-aliases spells
// negu and neg as such: they are subu and sub from zero).
bool known_to_run(const std::string& m) {
    // A mnemonic found here is accepted without further tests.
    static const std::set<std::string> ok = {
        "add", "addi", "addiu", "addu", "and", "andi", "beq", "bgez", "bgezal", "bgtz", "blez", "bltz", "bltzal",
        "bne", "break", "div", "divu", "j", "jal", "jalr", "jr", "lb", "lbu", "lh", "lhu", "lui", "lw", "lwl", "lwr",
        "mfhi", "mflo", "mthi", "mtlo", "mult", "multu", "nor", "or", "ori", "sb", "sh", "sll", "sllv", "slt", "negu",
        "neg", "slti", "sltiu", "sltu", "sra", "srav", "srl", "srlv", "sub", "subu", "sw", "swl", "swr", "syscall",
        "xor", "xori", "mfc0", "mtc0",
        "beql", "bgezall", "bgezl", "bgtzl", "blezl", "bltzall", "bltzl", "bnel", "sync",
    };
    return ok.count(m) != 0;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::string instruction_fault(const std::string& m) {
    static const std::set<std::string> traps = {"teq", "tne", "tge", "tgeu", "tlt", "tltu",
                                                "teqi", "tnei", "tgei", "tgeiu", "tlti", "tltiu"};
    static const std::set<std::string> atomics = {"ll", "sc", "lld", "scd"};
    static const std::set<std::string> wide = {"ld", "sd", "ldl", "ldr", "sdl", "sdr", "lwu"};
    // Tests run in order: known, traps, ll/sc, floating point, 64-bit, and otherwise "outside MIPS
    // II"; "" means the mnemonic is fine.
    if (known_to_run(m)) return "";
    if (traps.count(m)) return "a trap instruction, which the console's CPU may lack (built without -mno-check-zero-division?)";
    if (atomics.count(m)) return "ll/sc, which the console's CPU may lack";
    // A '.' in the name, a bc1 prefix or a c1 ending (mfc1, lwc1) marks floating point.
    if (m.find('.') != std::string::npos || starts_with(m, "bc1") ||
        (m.size() > 2 && m.compare(m.size() - 2, 2, "c1") == 0))
        return "floating point, which the module never does";
    // div and divu were accepted above, so the 'd' prefix catches only the rest, such as daddu.
    if (wide.count(m) || starts_with(m, "d")) return "a 64-bit operation, which the 32-bit CPU lacks";
    return "outside MIPS II";
}


bool relocate(const Image& image, uint32_t base, Bytes& out, std::string& error) {
    // Every field is read from the unrelocated bytes, so relocations never build on one another.
    out = image.bytes;
    const auto& rels = image.rels;
    for (size_t i = 0; i < rels.size(); ++i) {
        const Rel& r = rels[i];
        const uint32_t w = rd32(image.bytes, r.offset);
        switch (r.type) {
        case R_MIPS_32: wr32(out, r.offset, w + base); break;
        // Adds base >> 2 to the 26-bit field, wrapping within 26 bits and keeping the opcode.
        case R_MIPS_26: wr32(out, r.offset, (w & 0xFC000000u) | (((w & 0x03FFFFFFu) + (base >> 2)) & 0x03FFFFFFu)); break;
        case R_MIPS_HI16: {
            size_t j = i + 1;
            while (j < rels.size() && rels[j].type == R_MIPS_HI16) ++j;
            if (j == rels.size() || rels[j].type != R_MIPS_LO16) {
                error = "HI16 without its LO16";
                return false;
            }
            const uint32_t full = (w << 16) + (uint32_t)(int32_t)(int16_t)rd16(image.bytes, rels[j].offset) + base;
            // The +0x8000 rounds the high half so that the signed low half adds back: a full value
            // of 0x89018000 gives high 0x8902, and 0x89020000 - 0x8000 = 0x89018000.
            wr32(out, r.offset, (w & 0xFFFF0000u) | (((full + 0x8000u) >> 16) & 0xFFFFu));
            break;
        }
        // Only the low half changes; there is no carry into the high half.
        case R_MIPS_LO16: wr32(out, r.offset, (w & 0xFFFF0000u) | ((w + base) & 0xFFFFu)); break;
        case R_MIPS_16: wr16(out, r.offset, (uint16_t)(rd16(image.bytes, r.offset) + base)); break;
        default: error = "relocation type " + std::to_string(r.type); return false;
        }
    }
    return true;
}

CheckResult check_prx(const Bytes& file, const NidTable& table, const CheckOptions& options) {
    CheckResult res;
    // reloc_at starts empty.
    Checker c{file, table, options, res, {}};
    // After a failed header only the header's faults are returned; otherwise every later step
    // runs.
    if (!c.header()) return res;
    c.relocations();
    c.module_info();
    c.placement_test();
    return res;
}

std::vector<std::string> check_disassembly(const std::string& text, uint32_t image_size,
                                           std::map<std::string, size_t>* mnemonics) {
    std::vector<std::string> faults;
    std::istringstream in(text);
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) {
        // "     1c:	27bdffe8 	addiu	sp,sp,-24"
        const size_t colon = line.find(":\t");
        // Only lines that begin with a space and hold ":\t" are instructions; headers and labels
        // are skipped.
        if (colon == std::string::npos || line.empty() || line[0] != ' ') continue;
        uint32_t pc = 0;
        if (sscanf(line.c_str(), " %x:", &pc) != 1) continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string raw, mnem, ops;
        // raw is the instruction word; everything after the mnemonic is the operand text.
        fields >> raw >> mnem;
        std::getline(fields, ops);
        const size_t lt = ops.find('<');
        // Symbolic "<...>" notes are dropped so a symbol name cannot match the gp test or the
        // target.
        if (lt != std::string::npos) ops.erase(lt);
        ++count;
        const std::string where = "instruction at " + hex(pc) + " (" + mnem + ops + ")";
        // Data directives such as .word and objdump's "(bad)" are not instructions.
        if (mnem.empty() || mnem[0] == '.' || mnem == "(bad)") {
            faults.push_back(where + ": not an instruction");
            continue;
        }
        if (mnemonics != nullptr) ++(*mnemonics)[mnem];
        const std::string why = instruction_fault(mnem);
        if (!why.empty()) faults.push_back(where + ": " + why);
        if (ops.find("gp") != std::string::npos || ops.find("$28") != std::string::npos)
            faults.push_back(where + ": uses gp");
        const bool jump = mnem == "j" || mnem == "jal";
        // Any mnemonic starting with 'b' other than break is a branch; its target is the last
        // comma-separated operand, read as hex, so "beq v0,zero,40" targets 0x40.
        const bool branch = mnem[0] == 'b' && mnem != "break";
        if (jump || branch) {
            const size_t comma = ops.rfind(',');
            std::string t = ops.substr(comma == std::string::npos ? 0 : comma + 1);
            unsigned long target = 0;
            if (sscanf(t.c_str(), " %lx", &target) != 1 || target >= image_size)
                faults.push_back(where + ": target outside the image");
        }
    }
    // Text with no instruction line at all is faulted.
    if (count == 0) faults.push_back("the disassembly holds no instruction");
    return faults;
}

}  // namespace prx
