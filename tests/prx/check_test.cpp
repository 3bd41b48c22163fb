// The converter and the validator on a small module built here: a valid one
// passes, and each deliberately broken copy (one fault each) is caught with
// the fault named.
#include <gtest/gtest.h>

#include <functional>

#include "tools/prx/check.h"
#include "tools/prx/convert.h"

namespace {

using prx::Bytes;

// The linked executable a tiny module would be: code calling one import
// stub and loading a string's address, the system exports, one import entry
// (sceIoWrite), the module information and a pointer in data.
struct SecDef {
    std::string name;
    uint32_t type, flags, addr, size;
    Bytes data;
    std::vector<prx::Rel> rels;  // offsets are addresses
};

// Sections sit end to end: .text ends at 0x40, where the stub starts; the stub's 8 bytes end at
// 0x48, .lib.ent at 0x58, .lib.stub at 0x6C and the module information at 0xA0. .rodata ends at
// 0xD4, and .bss starts after a gap at 0xE0, so the image ends at 0x100.
constexpr uint32_t kText = 0x00, kStub = 0x40, kEnt = 0x48, kImp = 0x58, kInfo = 0x6C, kRodata = 0xA0,
                   kBss = 0xE0;
// Addresses inside .rodata: six words of system exports (0xA0 to 0xB8), then one import
// identifier, then the 18-byte library name, and last the data pointer, whose four bytes end
// .rodata at 0xD4.
constexpr uint32_t kSysTable = 0xA0, kNidTable = 0xB8, kLibName = 0xBC, kDataPtr = 0xD0;

struct ModuleSpec {
    std::vector<SecDef> secs;
    // Throws when no section has the name, so a misspelt or renamed section stops the test instead
    // of being edited silently.
    SecDef& sec(const std::string& n) {
        for (SecDef& s : secs)
            if (s.name == n) return s;
        throw std::runtime_error("no section " + n);
    }
};

// Takes an address rather than an offset and subtracts the section's start. It therefore only
// suits sections with bytes: .bss has empty data.
void put32(SecDef& s, uint32_t addr, uint32_t v) { prx::wr32(s.data, addr - s.addr, v); }

ModuleSpec tiny_module() {
    ModuleSpec m;
    const uint32_t X = prx::SHF_ALLOC | prx::SHF_EXECINSTR, A = prx::SHF_ALLOC;
    m.secs = {
        {".text", prx::SHT_PROGBITS, X, kText, 0x40, {}, {}},
        {".sceStub.text", prx::SHT_PROGBITS, X, kStub, 8, {}, {}},
        {".lib.ent", prx::SHT_PROGBITS, A, kEnt, 16, {}, {}},
        {".lib.stub", prx::SHT_PROGBITS, A, kImp, 20, {}, {}},
        {".rodata.sceModuleInfo", prx::SHT_PROGBITS, A, kInfo, 52, {}, {}},
        {".rodata", prx::SHT_PROGBITS, A, kRodata, 0x34, {}, {}},
        {".bss", prx::SHT_NOBITS, A | prx::SHF_WRITE, kBss, 0x20, {}, {}},
    };
    // Zero-filled sections keep empty data, so write_elf writes no bytes for them, though their
    // headers keep their size.
    for (SecDef& s : m.secs)
        if (s.type != prx::SHT_NOBITS) s.data.assign(s.size, 0);
    SecDef& t = m.sec(".text");
    // The jal field holds the target divided by four: 0x40 >> 2 = 0x10, giving 0x0C000010.
    put32(t, 0x00, 0x0C000000u | (kStub >> 2));  // jal the stub
    // The high half stays 0 and the low half holds 0xBC. Only the HI16/LO16 pair below makes them
    // point at the name once the module is placed.
    put32(t, 0x08, 0x3C020000u);                   // lui v0, %hi(name)
    put32(t, 0x0C, 0x24420000u | kLibName);        // addiu v0, v0, %lo(name)
    put32(t, 0x10, 0x03E00008u);                   // module_stop: jr ra
    t.rels = {{0x00, prx::R_MIPS_26}, {0x08, prx::R_MIPS_HI16}, {0x0C, prx::R_MIPS_LO16}};
    // Only the first stub word is written. The second stays 0, a nop, which the "stub not jr ra;
    // nop" fault overwrites.
    put32(m.sec(".sceStub.text"), kStub, 0x03E00008u);
    SecDef& e = m.sec(".lib.ent");
    put32(e, kEnt + 4, 0x80000000u);  // version 0, attribute 0x8000
    // The size byte is at offset 8, the variable count at 9 and the function count at 10. The
    // faults poke these bytes through data[8], data[9] and data[10].
    put32(e, kEnt + 8, 0x00020104u);  // 4 words, 1 variable, 2 functions
    // This pointer to the identifier-and-address table is the only word in .lib.ent that moves
    // with the load address, hence its single relocation.
    put32(e, kEnt + 12, kSysTable);
    e.rels = {{kEnt + 12, prx::R_MIPS_32}};
    SecDef& i = m.sec(".lib.stub");
    // Three words are pointers and get relocations: the library name, the identifier table and the
    // stub. The attribute word and the counts word stay fixed.
    put32(i, kImp, kLibName);
    put32(i, kImp + 4, 0x40010011u);
    put32(i, kImp + 8, 0x00010005u);  // 5 words, no variables, 1 function
    put32(i, kImp + 12, kNidTable);
    put32(i, kImp + 16, kStub);
    i.rels = {{kImp, prx::R_MIPS_32}, {kImp + 12, prx::R_MIPS_32}, {kImp + 16, prx::R_MIPS_32}};
    SecDef& mi = m.sec(".rodata.sceModuleInfo");
    // Byte 1 sets the attribute the converter reads as kernel, byte 3 the major version and bytes
    // 4 on the name. The faults change each of these.
    mi.data[0] = 0x00, mi.data[1] = 0x10;  // kernel
    memcpy(&mi.data[4], "tiny", 4);
    // Words 36 to 48 are the start and end of the export table, then the import table. All four
    // are pointers and get relocations.
    put32(mi, kInfo + 36, kEnt);
    put32(mi, kInfo + 40, kEnt + 16);
    put32(mi, kInfo + 44, kImp);
    put32(mi, kInfo + 48, kImp + 20);
    for (uint32_t k = 36; k <= 48; k += 4) mi.rels.push_back({kInfo + k, prx::R_MIPS_32});
    SecDef& r = m.sec(".rodata");
    // Three identifiers come first, two functions then one variable, matching the counts in
    // .lib.ent. Then come their three addresses: .text, module_stop at 0x10 and the module
    // information. Only the addresses are relocated.
    const uint32_t sys[6] = {0xD632ACDBu, 0xCEE8593Cu, 0xF01D73A7u, kText, 0x10, kInfo};
    for (uint32_t k = 0; k < 6; ++k) put32(r, kSysTable + 4 * k, sys[k]);
    for (uint32_t k = 3; k < 6; ++k) r.rels.push_back({kSysTable + 4 * k, prx::R_MIPS_32});
    put32(r, kNidTable, 0x42EC03ACu);  // sceIoWrite
    // No terminator is written; the zero filling of .rodata supplies it at 0xCE.
    memcpy(&r.data[kLibName - kRodata], "IoFileMgrForKernel", 18);
    // A plain data pointer with its own relocation. Counting every rels list gives 3 + 1 + 3 + 4 +
    // 4 = 15, the number the tests expect after conversion.
    put32(r, kDataPtr, kLibName);
    r.rels.push_back({kDataPtr, prx::R_MIPS_32});
    return m;
}

// The executable ld would have written, relocations kept as plain REL sections.
Bytes write_elf(const ModuleSpec& m, uint32_t rel_type = prx::SHT_REL) {
    // The header's space is reserved first and filled in last, once the section header offset is
    // known. The name table begins with a NUL so that offset 0 is the empty name.
    Bytes f(prx::kEhdrSize, 0);
    std::string names(1, '\0');
    struct Hdr {
        uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
    };
    // Header 0 is the null header, so the section at index k of m.secs becomes header k + 1. The
    // relocation headers' info field relies on this.
    std::vector<Hdr> hdrs(1, Hdr{});
    auto name = [&](const std::string& n) {
        const uint32_t at = (uint32_t)names.size();
        names += n + '\0';
        return at;
    };
    for (const SecDef& s : m.secs) {
        while (f.size() % 16) f.push_back(0);
        hdrs.push_back({name(s.name), s.type, s.flags, s.addr, (uint32_t)f.size(), s.size, 0, 0, 16, 0});
        f.insert(f.end(), s.data.begin(), s.data.end());
    }
    for (size_t k = 0; k < m.secs.size(); ++k) {
        if (m.secs[k].rels.empty()) continue;
        while (f.size() % 4) f.push_back(0);
        // Each entry is 8 bytes: an address, then a type. No symbol table exists, so link stays 0.
        // rel_type lets a test label the same 8-byte entries as RELA.
        hdrs.push_back({name(".rel" + m.secs[k].name), rel_type, 0, 0, (uint32_t)f.size(),
                        (uint32_t)m.secs[k].rels.size() * 8, 0, (uint32_t)k + 1, 4, 8});
        for (const prx::Rel& r : m.secs[k].rels) {
            const size_t at = f.size();
            f.resize(at + 8);
            prx::wr32(f, at, r.offset);
            prx::wr32(f, at + 4, r.type);
        }
    }
    hdrs.push_back({name(".shstrtab"), prx::SHT_STRTAB, 0, 0, (uint32_t)f.size(), 0, 0, 0, 1, 0});
    hdrs.back().size = (uint32_t)names.size();
    f.insert(f.end(), names.begin(), names.end());
    while (f.size() % 4) f.push_back(0);
    const uint32_t shoff = (uint32_t)f.size();
    for (const Hdr& h : hdrs) {
        const uint32_t w[10] = {h.name, h.type, h.flags, h.addr, h.offset, h.size, h.link, h.info, h.align, h.entsize};
        for (uint32_t v : w) {
            const size_t at = f.size();
            f.resize(at + 4);
            prx::wr32(f, at, v);
        }
    }
    // The bytes are the magic, then 32-bit class, little-endian data and version 1. No program
    // header is written; supplying one is left to the converter.
    memcpy(f.data(), "\x7f" "ELF\x01\x01\x01", 7);
    prx::wr16(f, 16, prx::ET_EXEC);
    prx::wr16(f, 18, prx::EM_MIPS);
    prx::wr32(f, 20, 1);
    prx::wr32(f, 32, shoff);
    prx::wr16(f, 40, prx::kEhdrSize);
    prx::wr16(f, 46, prx::kShdrSize);
    prx::wr16(f, 48, (uint16_t)hdrs.size());
    // The name table is the last header written, so its index is the count minus one.
    prx::wr16(f, 50, (uint16_t)(hdrs.size() - 1));
    return f;
}

prx::NidTable table() {
    prx::NidTable t;
    std::string err;
    // EXPECT rather than ASSERT: if the table file fails to load, the test carries on with
    // whatever the table holds, and the checks then report unknown identifiers.
    EXPECT_TRUE(t.load(std::string(KELBO_SOURCE_DIR) + "/platform/calls.def", err)) << err;
    return t;
}

Bytes convert(const ModuleSpec& m) {
    Bytes out;
    prx::ConvertSummary sum;
    std::string err;
    // On failure out may be empty or partial; the EXPECT records the converter's message and the
    // caller goes on with out.
    EXPECT_TRUE(prx::convert_to_prx(write_elf(m), out, sum, err)) << err;
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}

// Offset in the file of a relocation entry: the k-th of the section named.
size_t rel_entry(const Bytes& f, const std::string& sec, size_t k) {
    std::vector<prx::Section> secs;
    std::string err;
    EXPECT_TRUE(prx::read_sections(f, secs, err));
    for (const prx::Section& s : secs)
        if (s.name == sec) return s.offset + 8 * k;
    ADD_FAILURE() << "no " << sec;
    return 0;
}

class PrxCheck : public ::testing::Test {
protected:
    // Members are initialised in declaration order: seg reads from good, so good must stay
    // declared above it.
    prx::NidTable nids = table();
    prx::CheckOptions opt{"tiny", {}, "0.0"};
    Bytes good = convert(tiny_module());
    // Word 4 of the single program header is its file offset. Since the segment starts at address
    // 0, seg + kInfo is the file offset of the module information.
    uint32_t seg = prx::rd32(good, prx::kEhdrSize + 4);  // file offset of address 0

    prx::CheckResult check(const Bytes& f) { return prx::check_prx(f, nids, opt); }
};

TEST_F(PrxCheck, TheConvertedModulePassesAndLooksAsTheLoaderExpects) {
    const prx::CheckResult r = check(good);
    EXPECT_TRUE(r.ok()) << joined(r.faults);
    // The converter rewrites the ELF type from ET_EXEC to this value. The first fault writes
    // ET_EXEC back.
    EXPECT_EQ(prx::rd16(good, 16), 0xFFA0);
    // The physical address field carries the file offset of the module information with the top
    // bit set for a kernel module.
    EXPECT_EQ(prx::rd32(good, prx::kEhdrSize + 12), 0x80000000u | (seg + kInfo));  // kernel bit, module info
    // The image reaches the end of .bss (0xE0 + 0x20 = 0x100), but the file stops at the end of
    // .rodata, 0xD4, because .bss has no bytes.
    EXPECT_EQ(r.image.size(), kBss + 0x20);
    EXPECT_EQ(r.image.file_size, kRodata + 0x34);
    EXPECT_EQ(r.image.rels.size(), 15u);
    EXPECT_EQ(r.import_functions, 1u);
    EXPECT_EQ(r.export_functions, 2u);
}

// Either hook may be null, and both may be set. expected only has to be a substring of one of the
// reported faults.
struct Fault {
    const char* what;
    std::function<void(ModuleSpec&)> before;                 // change to the linked module, or
    std::function<void(Bytes&, PrxCheck&)> after;            // change to the converted file
    const char* expected;
};

using PrxFaults = PrxCheck;

TEST_F(PrxFaults, EachBrokenFileIsCaught) {
    // Each relocation fault names an entry by its position in the order the rels lists were built.
    // In .rel.text, entry 1 is HI16 and entry 2 LO16. In .rel.rodata, entries 0 to 2 are the
    // system table addresses and entry 3 the data pointer. Worked example, import function count
    // 2: the second stub would sit at 0x40 + 8 = 0x48, the start of .lib.ent, which is not code.
    const Fault faults[] = {
        {"ELF type", nullptr, [](Bytes& f, PrxCheck&) { prx::wr16(f, 16, prx::ET_EXEC); }, "ELF type"},
        {"machine", nullptr, [](Bytes& f, PrxCheck&) { prx::wr16(f, 18, 3); }, "expected MIPS"},
        {"two segments", nullptr, [](Bytes& f, PrxCheck&) { prx::wr16(f, 44, 2); }, "exactly one loadable segment"},
        {"segment not at 0", nullptr, [](Bytes& f, PrxCheck&) { prx::wr32(f, prx::kEhdrSize + 8, 0x100); },
         "expected address 0"},
        {"not loadable", nullptr, [](Bytes& f, PrxCheck&) { prx::wr32(f, prx::kEhdrSize, 4); }, "not loadable"},
        {"physical address off the module info", nullptr,
         [](Bytes& f, PrxCheck&) { prx::wr32(f, prx::kEhdrSize + 12, prx::rd32(f, prx::kEhdrSize + 12) + 4); },
         "sceModuleInfo is at"},
        {"kernel bit missing", nullptr,
         [](Bytes& f, PrxCheck&) { prx::wr32(f, prx::kEhdrSize + 12, prx::rd32(f, prx::kEhdrSize + 12) & 0x7FFFFFFF); },
         "kernel bit"},
        {"user attribute with the kernel bit", [](ModuleSpec& m) { m.sec(".rodata.sceModuleInfo").data[1] = 0; },
         [](Bytes& f, PrxCheck&) { prx::wr32(f, prx::kEhdrSize + 12, prx::rd32(f, prx::kEhdrSize + 12) | 0x80000000u); },
         "kernel bit"},
        {"module name", [](ModuleSpec& m) { m.sec(".rodata.sceModuleInfo").data[4] = 'T'; }, nullptr,
         "expected 'tiny'"},
        {"module version", [](ModuleSpec& m) { m.sec(".rodata.sceModuleInfo").data[3] = 1; }, nullptr,
         "module version 1.0, expected 0.0"},
        {"export table end outside", [](ModuleSpec& m) { put32(m.sec(".rodata.sceModuleInfo"), kInfo + 40, 0x10000); },
         nullptr, "export table end 0x00010000 outside the image"},
        {"export entry size", [](ModuleSpec& m) { m.sec(".lib.ent").data[8] = 3; }, nullptr, "entry size 3 words"},
        {"export count overruns", [](ModuleSpec& m) { m.sec(".lib.ent").data[8] = 5; }, nullptr,
         "overrun the export table"},
        {"export table pointer outside", [](ModuleSpec& m) { put32(m.sec(".lib.ent"), kEnt + 12, 0x7FF0); }, nullptr,
         "lies outside the image"},
        {"export address outside", [](ModuleSpec& m) { put32(m.sec(".rodata"), kSysTable + 16, 0x4000); }, nullptr,
         "outside the image"},
        {"exported module info elsewhere", [](ModuleSpec& m) { put32(m.sec(".rodata"), kSysTable + 20, kRodata); },
         nullptr, "not the one the segment names"},
        {"unknown export identifier", [](ModuleSpec& m) { put32(m.sec(".rodata"), kSysTable + 4, 0x12345678); },
         nullptr, "0x12345678 is not in the table for syslib"},
        {"import entry size", [](ModuleSpec& m) { m.sec(".lib.stub").data[8] = 4; }, nullptr, "entry size 4 words"},
        {"import function count", [](ModuleSpec& m) { m.sec(".lib.stub").data[10] = 2; }, nullptr,
         "stub 1 lies in .lib.ent, which is not code"},
        {"import variables", [](ModuleSpec& m) { m.sec(".lib.stub").data[9] = 1; }, nullptr, "variable imports"},
        {"import name outside", [](ModuleSpec& m) { put32(m.sec(".lib.stub"), kImp, 0x9000); }, nullptr,
         "library name outside the image"},
        {"unknown library", [](ModuleSpec& m) { m.sec(".rodata").data[kLibName - kRodata] = 'X'; }, nullptr,
         "is not in the table"},
        {"unknown import identifier", [](ModuleSpec& m) { put32(m.sec(".rodata"), kNidTable, 0x42EC03AD); }, nullptr,
         "0x42EC03AD is not in the table for IoFileMgrForKernel"},
        {"identifier of another library", [](ModuleSpec& m) { put32(m.sec(".rodata"), kNidTable, 0xD632ACDB); },
         nullptr, "not in the table for IoFileMgrForKernel"},
        {"stub not jr ra; nop", [](ModuleSpec& m) { put32(m.sec(".sceStub.text"), kStub + 4, 0x24020001); }, nullptr,
         "is not `jr ra; nop`"},
        {"import attribute", [](ModuleSpec& m) { put32(m.sec(".lib.stub"), kImp + 4, 0x00010011u); }, nullptr,
         "neither 0x4001 nor 0x4009"},
        {"gp-relative relocation", nullptr,
         [](Bytes& f, PrxCheck&) { prx::wr32(f, rel_entry(f, ".rel.text", 1) + 4, prx::R_MIPS_GPREL16); },
         "type 7 is not one the loader applies"},
        {"HI16 without LO16", nullptr,
         [](Bytes& f, PrxCheck&) { prx::wr32(f, rel_entry(f, ".rel.text", 2) + 4, prx::R_MIPS_16); },
         "not followed by its LO16"},
        {"relocation offset outside", nullptr,
         [](Bytes& f, PrxCheck&) { prx::wr32(f, rel_entry(f, ".rel.rodata", 3), 0x5000); },
         "offset outside the image"},
        {"relocation offset in another section", nullptr,
         [](Bytes& f, PrxCheck&) { prx::wr32(f, rel_entry(f, ".rel.rodata", 3), kInfo); },
         "outside its section"},
        {"bits above the type byte", nullptr,
         [](Bytes& f, PrxCheck&) { prx::wr32(f, rel_entry(f, ".rel.rodata", 0) + 4, 0x100 | prx::R_MIPS_32); },
         "bits above the type byte"},
        {"same word relocated twice", nullptr,
         [](Bytes& f, PrxCheck&) { prx::wr32(f, rel_entry(f, ".rel.rodata", 1), kSysTable + 12); },
         "second relocation of the same word"},
        {"pointer without relocation", nullptr,
         [](Bytes& f, PrxCheck&) { prx::wr32(f, rel_entry(f, ".rel.rodata.sceModuleInfo", 0), kInfo + 32); },
         "export table start at 0x00000090 has no 32-bit relocation"},
        {"relocated pointer lands outside", [](ModuleSpec& m) { put32(m.sec(".rodata"), kDataPtr, 0x8000); }, nullptr,
         "points to 0x00008000, outside the image"},
        {"jump target outside", [](ModuleSpec& m) { put32(m.sec(".text"), 0, 0x0C000000u | (0x4000 >> 2)); }, nullptr,
         "outside the image"},
    };
    // Each fault starts from a fresh module, so faults never build on one another. ASSERT_FALSE
    // ends the loop at the first fault that passes the check.
    for (const Fault& fault : faults) {
        ModuleSpec m = tiny_module();
        if (fault.before) fault.before(m);
        Bytes f = convert(m);
        if (fault.after) fault.after(f, *this);
        const prx::CheckResult r = check(f);
        ASSERT_FALSE(r.ok()) << fault.what << ": not caught";
        EXPECT_NE(joined(r.faults).find(fault.expected), std::string::npos)
            << fault.what << ": expected '" << fault.expected << "' among:\n" << joined(r.faults);
    }
}

// The section's position in secs is used as its header index; word 4 of a header is its type.
// After conversion the relocation sections carry another type, and writing SHT_REL back makes one
// a section the loader ignores.
TEST_F(PrxCheck, PlainElfRelocationsAndLateBindingAreChecked) {
    // A relocation section the console's loader would skip.
    Bytes f = good;
    std::vector<prx::Section> secs;
    std::string err;
    ASSERT_TRUE(prx::read_sections(f, secs, err));
    const uint32_t shoff = prx::rd32(f, 32);
    for (size_t k = 0; k < secs.size(); ++k)
        if (secs[k].name == ".rel.text") prx::wr32(f, shoff + k * prx::kShdrSize + 4, prx::SHT_REL);
    EXPECT_NE(joined(check(f).faults).find("plain ELF relocation section"), std::string::npos);

    // The tiny module imports with attribute 0x4001, so naming its library as late-bound turns the
    // good file into a failing one.
    opt.late_libraries = {"IoFileMgrForKernel"};
    EXPECT_NE(joined(check(good).faults).find("must bind late (attribute 0x4009)"), std::string::npos);
}

TEST(PrxRelocate, AppliesEachTypeAsTheLoaderDoes) {
    prx::Image img;
    img.bytes.assign(0x20, 0);
    prx::wr32(img.bytes, 0x00, 0x1234);                     // R_MIPS_32
    prx::wr32(img.bytes, 0x04, 0x0C000000u | (0x18 >> 2));  // jal 0x18
    // Together with the next instruction this makes (1 << 16) - 0x8000 = 0x8000, the address the
    // HI16/LO16 pair carries.
    prx::wr32(img.bytes, 0x08, 0x3C040001u);                // lui a0, 1      -> 0x00018000 - 0x8000 ...
    prx::wr32(img.bytes, 0x0C, 0x24848000u);                // addiu a0, -0x8000: address 0x8000
    img.rels = {{0x00, prx::R_MIPS_32}, {0x04, prx::R_MIPS_26}, {0x08, prx::R_MIPS_HI16}, {0x0C, prx::R_MIPS_LO16}};
    Bytes out;
    std::string err;
    ASSERT_TRUE(prx::relocate(img, 0x88009000u, out, err)) << err;
    EXPECT_EQ(prx::rd32(out, 0x00), 0x88009000u + 0x1234);
    // The jump field holds only the low 28 bits of the target, shifted right by two: (0x88009000 +
    // 0x18) & 0x0FFFFFFF = 0x08009018.
    EXPECT_EQ((prx::rd32(out, 0x04) & 0x03FFFFFFu) << 2, (0x88009000u + 0x18) & 0x0FFFFFFFu);
    // 0x8000 + 0x88009000 = 0x88011000: the low half 0x1000 is positive, so no carry into lui.
    EXPECT_EQ(prx::rd32(out, 0x08) & 0xFFFF, 0x8801u);
    EXPECT_EQ(prx::rd32(out, 0x0C) & 0xFFFF, 0x1000u);
    // With the base at 0x88000000 the pair gives 0x88008000. Its low half 0x8000 reads as negative
    // when sign-extended, so lui must hold 0x8800 + 1 = 0x8801 to make up for it.
    ASSERT_TRUE(prx::relocate(img, 0x88000000u, out, err)) << err;
    // 0x88008000: a negative low half, so the high half carries one.
    EXPECT_EQ(prx::rd32(out, 0x08) & 0xFFFF, 0x8801u);
    EXPECT_EQ(prx::rd32(out, 0x0C) & 0xFFFF, 0x8000u);

    // Relocating must fail here because a HI16 cannot be resolved without the LO16 that follows
    // it.
    img.rels.pop_back();  // HI16 left without its LO16
    EXPECT_FALSE(prx::relocate(img, 0x88000000u, out, err));
}

TEST(PrxConvert, RefusesWhatTheLoaderCannotPlace) {
    Bytes out;
    prx::ConvertSummary sum;
    std::string err;
    ModuleSpec gp = tiny_module();
    // Offset 0x18 is a zero word inside .text, so only the relocation's type decides the outcome.
    gp.sec(".text").rels.push_back({0x18, prx::R_MIPS_GPREL16});
    EXPECT_FALSE(prx::convert_to_prx(write_elf(gp), out, sum, err));
    EXPECT_NE(err.find("gp-relative"), std::string::npos) << err;

    ModuleSpec pc = tiny_module();
    pc.sec(".text").rels.push_back({0x18, prx::R_MIPS_PC16});
    ASSERT_TRUE(prx::convert_to_prx(write_elf(pc), out, sum, err)) << err;
    // A PC-relative branch keeps its meaning wherever the module loads, so the converter drops it
    // and the count stays at the 15 of the unmodified module.
    EXPECT_EQ(sum.dropped, 1u);  // position-independent: nothing to move
    EXPECT_EQ(sum.relocations, 15u);

    ModuleSpec no_info = tiny_module();
    // Renaming the section leaves its bytes in place; only the name tells the converter where the
    // module information is.
    no_info.sec(".rodata.sceModuleInfo").name = ".rodata.other";
    EXPECT_FALSE(prx::convert_to_prx(write_elf(no_info), out, sum, err));
    EXPECT_NE(err.find("no module information"), std::string::npos) << err;

    ModuleSpec late_bits = tiny_module();
    // After the swap, .rodata becomes zero-filled and .bss has contents but no bytes written. A
    // zero-filled section then comes before one the file must hold, which the single loadable
    // segment cannot express.
    std::swap(late_bits.secs[5].type, late_bits.secs[6].type);  // zero-filled section before one with contents
    late_bits.secs[5].type = prx::SHT_NOBITS;
    EXPECT_FALSE(prx::convert_to_prx(write_elf(late_bits), out, sum, err));

    // The entries are still 8 bytes, but labelled RELA; the converter refuses that section type.
    EXPECT_FALSE(prx::convert_to_prx(write_elf(tiny_module(), prx::SHT_RELA), out, sum, err));
}

TEST(PrxDisassembly, MipsTwoOnlyTargetsInsideNoGp) {
    // The text mimics objdump output for a 0x100-byte image. jal 0x40 and the branch back to 0
    // both land inside it, so this listing is free of faults.
    const std::string good =
        "\n00000000 <.text>:\n"
        "       0:\t27bdffe8 \taddiu\tsp,sp,-24\n"
        "       4:\t0c000010 \tjal\t0x40\n"
        "       8:\t1440fffd \tbne\tv0,zero,0 <.text>\n"
        "       c:\t00021023 \tnegu\tv0,v0\n";
    EXPECT_TRUE(prx::check_disassembly(good, 0x100).empty()) << joined(prx::check_disassembly(good, 0x100));
    const struct {
        const char* line;
        const char* fault;
    } cases[] = {
        {"      10:\t7c021420 \tseb\tv0,v0\n", "outside MIPS II"},
        {"      10:\t0082100a \tmovz\tv0,a0,v0\n", "outside MIPS II"},
        {"      10:\t70821000 \tmadd\ta0,v0\n", "outside MIPS II"},
        {"      10:\t0c100000 \tjal\t0x400000\n", "target outside"},
        {"      10:\t1000ffff \tbeq\tzero,zero,0xfffffffc\n", "target outside"},
        {"      10:\t8f828010 \tlw\tv0,-32752(gp)\n", "uses gp"},
        {"      10:\tffffffff \t.word\t0xffffffff\n", "not an instruction"},
    };
    for (const auto& c : cases) {
        const auto f = prx::check_disassembly(good + c.line, 0x100);
        EXPECT_NE(joined(f).find(c.fault), std::string::npos) << c.line << joined(f);
    }
    // An empty disassembly is reported as a fault rather than passing for a listing with no bad
    // instructions.
    EXPECT_FALSE(prx::check_disassembly("", 0x100).empty());
}

}  // namespace
