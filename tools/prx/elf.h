// The little-endian 32-bit ELF fields the converter and the validator touch.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace prx {

using Bytes = std::vector<uint8_t>;

// ET_PRX is the module type the converter writes in place of ET_EXEC.
enum : uint16_t { ET_REL = 1, ET_EXEC = 2, ET_PRX = 0xFFA0, EM_MIPS = 8 };
enum : uint32_t {
    PT_LOAD = 1,
    SHT_PROGBITS = 1,
    SHT_SYMTAB = 2,
    SHT_STRTAB = 3,
    SHT_RELA = 4,
    SHT_NOBITS = 8,
    SHT_REL = 9,
    SHT_PRX_REL = 0x700000A0,  // the console's relocation sections
    SHF_WRITE = 1,
    SHF_ALLOC = 2,
    SHF_EXECINSTR = 4,
    SHN_UNDEF = 0,
    SHN_ABS = 0xFFF1,
};
// Relocation types as the low byte of r_info, the only part of a relocation the module keeps.
enum : uint8_t {
    R_MIPS_NONE = 0,
    R_MIPS_16 = 1,
    R_MIPS_32 = 2,
    R_MIPS_26 = 4,
    R_MIPS_HI16 = 5,
    R_MIPS_LO16 = 6,
    R_MIPS_GPREL16 = 7,
    R_MIPS_PC16 = 10,
};
constexpr uint32_t kModuleInfoKernelBit = 0x80000000u;
// Sizes of the ELF32 header, one program header and one section header; read_sections rejects any
// other section entry size.
constexpr size_t kEhdrSize = 52, kPhdrSize = 32, kShdrSize = 40;

// A read that does not fit gives 0 instead of failing, so a truncated field reads as zero. The
// test subtracts instead of adding, so off + 4 cannot wrap.
inline uint32_t rd32(const Bytes& b, size_t off) {
    if (off > b.size() || b.size() - off < 4) return 0;
    return (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}
inline uint16_t rd16(const Bytes& b, size_t off) {
    if (off > b.size() || b.size() - off < 2) return 0;
    return (uint16_t)(b[off] | b[off + 1] << 8);
}
// Unlike the readers, the writers check no bounds: the buffer must already be large enough.
inline void wr32(Bytes& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + (size_t)i] = (uint8_t)(v >> (8 * i));
}
inline void wr16(Bytes& b, size_t off, uint16_t v) {
    b[off] = (uint8_t)v;
    b[off + 1] = (uint8_t)(v >> 8);
}

// The raw fields of one ELF32 section header, with the name already resolved to text.
struct Section {
    std::string name;
    uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, info = 0, align = 0, entsize = 0;
};

// A relocation reduced to the address it patches and its type byte.
struct Rel {
    uint32_t offset;
    uint8_t type;
};

// Reads the section table; false (with a message) when it does not fit the file.
bool read_sections(const Bytes& file, std::vector<Section>& out, std::string& error);

}  // namespace prx
