// ELF -> the console's module file. Takes an executable linked at address 0
// by tools/prx/prx.ld with its relocations kept (ld --emit-relocs) and writes
// the loader's form: ELF type 0xFFA0, one loadable segment at 0 whose
// physical-address field holds the file offset of the module information
// (bit 31 set for a kernel module), and one relocation section of type
// 0x700000A0 per loaded section that has relocations, keeping only the
// relocation type byte.
#pragma once

#include <string>

#include "tools/prx/elf.h"

namespace prx {

struct ConvertSummary {
    uint32_t image_size = 0;  // loaded bytes, zero-filled part included
    uint32_t file_size = 0;   // bytes of the segment in the file
    uint32_t relocations = 0;
    uint32_t dropped = 0;     // PC-relative and absolute ones, which do not move with the module
};

bool convert_to_prx(const Bytes& elf, Bytes& out, ConvertSummary& summary, std::string& error);

}  // namespace prx
