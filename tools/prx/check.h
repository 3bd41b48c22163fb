// The validator of the console's module files: reads a file the way the
// console's loader does and reports every fault it finds, one line each.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/prx/elf.h"
#include "tools/prx/nid_table.h"

namespace prx {

struct CheckOptions {
    std::string expect_name;               // module name the file must carry, when not empty
    std::vector<std::string> late_libraries;  // imports that must bind late (attribute 0x4009)
    std::string expect_version;            // "MAJOR.MINOR" of the module information, when not empty
};

// The loaded form of a module file: the segment's bytes (zero-filled up to its
// memory size), its relocations and sections.
struct Image {
    Bytes bytes;
    uint32_t file_size = 0;  // bytes that come from the file
    uint32_t seg_offset = 0;
    uint32_t module_info = 0;  // address of the module information
    std::vector<Section> sections;
    std::vector<Rel> rels;
    uint32_t size() const { return (uint32_t)bytes.size(); }
};

struct CheckResult {
    std::vector<std::string> faults;
    Image image;
    uint32_t import_libraries = 0, import_functions = 0, export_functions = 0;
    bool ok() const { return faults.empty(); }
};

CheckResult check_prx(const Bytes& file, const NidTable& table, const CheckOptions& options);

// The image as the loader leaves it at `base`: every relocation applied.
// False (with a message) on a relocation it cannot apply.
bool relocate(const Image& image, uint32_t base, Bytes& out, std::string& error);

// Why the console's CPU may not run an instruction (its mnemonic as
// objdump -M no-aliases prints it): a trap, ll/sc, floating point, a 64-bit
// operation, or anything else outside MIPS II. Empty when it runs it.
std::string instruction_fault(const std::string& mnemonic);

// Checks a disassembly (mipsel objdump -d -M no-aliases output of the file's
// code, with addresses as loaded at 0): every instruction one the console's
// CPU runs (instruction_fault), every jump and branch target inside
// [0, image_size), no access through gp. Counts each mnemonic in `mnemonics`
// when given.
std::vector<std::string> check_disassembly(const std::string& objdump_text, uint32_t image_size,
                                           std::map<std::string, size_t>* mnemonics = nullptr);

}  // namespace prx
