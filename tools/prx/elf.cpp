/*
 * Reads the section header table of a little-endian 32-bit ELF into Section records, then fills in
 * each section's name from the section-name string table. Every header and the file bytes of every
 * section are checked to lie inside the file. Names are resolved in a second pass because the name
 * table can come after the sections that point into it.
 */
#include "tools/prx/elf.h"

namespace prx {

bool read_sections(const Bytes& file, std::vector<Section>& out, std::string& error) {
    out.clear();
    if (file.size() < kEhdrSize) {
        error = "file shorter than an ELF header";
        return false;
    }
    // Offsets 32, 46, 48 and 50 of the ELF32 header hold e_shoff, e_shentsize, e_shnum and
    // e_shstrndx.
    const uint32_t shoff = rd32(file, 32);
    const uint16_t shentsize = rd16(file, 46), shnum = rd16(file, 48), shstrndx = rd16(file, 50);
    if (shnum == 0) return true;
    // The room left is divided rather than shnum multiplied, so the test cannot wrap: with a
    // 1000-byte file and shoff 600, 400 / 40 = 10 entries fit, so shnum 11 fails.
    if (shentsize != kShdrSize || shoff > file.size() || (file.size() - shoff) / kShdrSize < shnum) {
        error = "section table outside the file";
        return false;
    }
    for (uint16_t i = 0; i < shnum; ++i) {
        const size_t h = shoff + (size_t)i * kShdrSize;
        Section s;
        s.name = std::to_string(rd32(file, h));  // replaced below
        s.type = rd32(file, h + 4);
        s.flags = rd32(file, h + 8);
        s.addr = rd32(file, h + 12);
        s.offset = rd32(file, h + 16);
        s.size = rd32(file, h + 20);
        s.link = rd32(file, h + 24);
        s.info = rd32(file, h + 28);
        s.align = rd32(file, h + 32);
        s.entsize = rd32(file, h + 36);
        // NOBITS and null sections take no file bytes, so their offset and size are not checked.
        if (s.type != SHT_NOBITS && s.type != 0 && (s.offset > file.size() || file.size() - s.offset < s.size)) {
            error = "section " + std::to_string(i) + " runs past the end of the file";
            return false;
        }
        out.push_back(s);
    }
    if (shstrndx >= out.size()) {
        error = "no section-name table";
        return false;
    }
    const Section& names = out[shstrndx];
    for (uint16_t i = 0; i < shnum; ++i) {
        const uint32_t at = rd32(file, shoff + (size_t)i * kShdrSize);
        std::string n;
        // An offset past the table leaves the name empty; the copy stops at a zero byte or at the
        // table's end, whichever comes first.
        if (at < names.size)
            for (size_t p = names.offset + at; p < (size_t)names.offset + names.size && file[p] != 0; ++p)
                n += (char)file[p];
        out[i].name = n;
    }
    return true;
}

}  // namespace prx
