/*
 * Converts a linked 32-bit little-endian MIPS executable into the console's module layout. The
 * allocated sections are packed from address 0 into one segment image, with zero-filled sections
 * last. Of the REL relocations against loaded sections, only 16, 32, 26, HI16 and LO16 entries are
 * kept; none, PC16 and absolute-symbol ones are dropped, and any other type fails. The body holds
 * the segment, the kept relocations as the console's relocation sections, the section-name table
 * and the section headers; the ELF and program headers are then written into the space reserved
 * before the segment.
 */
#include "tools/prx/convert.h"

#include <algorithm>

namespace prx {

namespace {

// The 52-byte ELF header plus one 32-byte program header ends at 84, which rounds up to 0x60 at
// 16-byte alignment.
constexpr uint32_t kSegmentOffset = 0x60;  // header, one program header, aligned

// An alignment of 0 or 1 leaves v as it is; for example, align_up(0x60, 64) gives 0x80.
uint32_t align_up(uint32_t v, uint32_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

// The summary is reset before any check, so it holds zeros after a failure; `out` is written only
// on success.
bool convert_to_prx(const Bytes& elf, Bytes& out, ConvertSummary& summary, std::string& error) {
    summary = ConvertSummary{};
    // Byte 4 value 1 means 32-bit class and byte 5 value 1 means little-endian data.
    if (elf.size() < kEhdrSize || std::memcmp(elf.data(), "\x7f" "ELF", 4) != 0 || elf[4] != 1 || elf[5] != 1) {
        error = "not a 32-bit little-endian ELF file";
        return false;
    }
    if (rd16(elf, 18) != EM_MIPS || rd16(elf, 16) != ET_EXEC) {
        error = "expected a MIPS executable linked by prx.ld";
        return false;
    }
    std::vector<Section> secs;
    if (!read_sections(elf, secs, error)) return false;

    // The loaded sections, in address order, packed from 0 with the zero-filled ones last.
    std::vector<size_t> loaded;
    for (size_t i = 0; i < secs.size(); ++i)
        if ((secs[i].flags & SHF_ALLOC) && secs[i].size > 0) loaded.push_back(i);
    std::sort(loaded.begin(), loaded.end(), [&](size_t a, size_t b) { return secs[a].addr < secs[b].addr; });
    // The image is packed from address 0, so each section's address doubles as its offset inside
    // the segment.
    if (loaded.empty() || secs[loaded[0]].addr != 0) {
        error = "the first loaded section must sit at address 0";
        return false;
    }
    // Starting at 16 keeps the segment offset at least 16-aligned even when every section asks for
    // less.
    uint32_t filesz = 0, memsz = 0, max_align = 16;
    bool seen_nobits = false;
    for (size_t i : loaded) {
        const Section& s = secs[i];
        // Sections are sorted by address and memsz is the previous section's end, so a start below
        // it is an overlap; gaps are allowed and stay zero.
        if (s.addr < memsz) {
            error = "section " + s.name + " overlaps the one before it";
            return false;
        }
        // Zero-filled sections must come last so the file's bytes form a prefix of the image;
        // filesz ends at the last section with contents.
        if (s.type == SHT_NOBITS) seen_nobits = true;
        else if (seen_nobits) {
            error = "section " + s.name + " has contents but follows a zero-filled section";
            return false;
        } else filesz = s.addr + s.size;
        memsz = s.addr + s.size;
        max_align = std::max(max_align, s.align);
    }
    Bytes image(filesz, 0);
    for (size_t i : loaded)
        if (secs[i].type != SHT_NOBITS) std::copy_n(&elf[secs[i].offset], secs[i].size, &image[secs[i].addr]);

    const Section* info = nullptr;
    for (size_t i : loaded)
        if (secs[i].name == ".rodata.sceModuleInfo") info = &secs[i];
    if (info == nullptr || info->size < 52 || info->type == SHT_NOBITS) {
        error = "no module information (section .rodata.sceModuleInfo)";
        return false;
    }
    // The first halfword of the module information holds its attributes; bit 0x1000 marks a kernel
    // module.
    const bool kernel = (rd16(image, info->addr) & 0x1000) != 0;

    // Symbols, to tell relocations against absolute values (which stay put).
    const Section* symtab = nullptr;
    for (const Section& s : secs)
        if (s.type == SHT_SYMTAB) symtab = &s;

    struct OutRel {
        size_t target;  // index in secs
        std::vector<Rel> rels;
    };
    std::vector<OutRel> out_rels;
    for (const Section& s : secs) {
        if (s.type == SHT_RELA) {
            error = "RELA section " + s.name + ": the console's loader reads only REL";
            return false;
        }
        // Relocation sections with an out-of-range target index, or that patch a non-loaded
        // section, are skipped.
        if (s.type != SHT_REL || s.info >= secs.size() || !(secs[s.info].flags & SHF_ALLOC)) continue;
        OutRel o{s.info, {}};
        // Each REL entry is 8 bytes (offset, info); a partial trailing entry is ignored.
        for (uint32_t off = 0; off + 8 <= s.size; off += 8) {
            const uint32_t r_offset = rd32(elf, s.offset + off), r_info = rd32(elf, s.offset + off + 4);
            const uint8_t type = (uint8_t)r_info;
            const uint32_t sym = r_info >> 8;
            // PC-relative fields keep their meaning wherever the whole image lands, so they need
            // no entry.
            if (type == R_MIPS_NONE || type == R_MIPS_PC16) {
                ++summary.dropped;
                continue;
            }
            // Symbol entries are 16 bytes with st_shndx at byte 14; symbol 0 has no entry to
            // consult.
            if (symtab != nullptr && sym != 0 && (size_t)sym * 16 + 16 <= symtab->size) {
                const uint16_t shndx = rd16(elf, symtab->offset + (size_t)sym * 16 + 14);
                if (shndx == SHN_ABS) {
                    ++summary.dropped;
                    continue;
                }
            }
            if (type != R_MIPS_16 && type != R_MIPS_32 && type != R_MIPS_26 && type != R_MIPS_HI16 &&
                type != R_MIPS_LO16) {
                error = "relocation type " + std::to_string(type) + " in " + s.name +
                        " has no meaning to the console's loader (gp-relative code? build with -G0)";
                return false;
            }
            // The whole field must lie in file contents: with filesz 0x100, a 32-bit relocation at
            // 0xFE fails because only 2 bytes remain.
            if (r_offset >= filesz || filesz - r_offset < (type == R_MIPS_16 ? 2u : 4u)) {
                error = "relocation outside the loaded contents in " + s.name;
                return false;
            }
            o.rels.push_back(Rel{r_offset, type});
        }
        if (!o.rels.empty()) out_rels.push_back(std::move(o));
    }

    // Layout: headers, the segment, the relocation tables, names, section table.
    std::vector<Section> osecs(1);
    // Offset 0 in the name table is the empty name used by the null section header.
    std::string shstr(1, '\0');
    auto add_name = [&](const std::string& n) {
        const uint32_t at = (uint32_t)shstr.size();
        shstr += n;
        shstr += '\0';
        return at;
    };
    std::vector<uint32_t> name_at(1, 0);
    std::vector<size_t> new_index(secs.size(), 0);
    const uint32_t seg_off = align_up(kSegmentOffset, max_align);
    for (size_t i : loaded) {
        Section s = secs[i];
        if (s.type != SHT_NOBITS) s.offset = seg_off + s.addr;
        else s.offset = seg_off + filesz;
        // Link and info are cleared because section indices change in the output.
        s.link = 0;
        s.info = 0;
        new_index[i] = osecs.size();
        osecs.push_back(s);
        name_at.push_back(add_name(s.name));
    }
    Bytes body(seg_off, 0);
    body.insert(body.end(), image.begin(), image.end());
    for (const OutRel& o : out_rels) {
        while (body.size() % 4) body.push_back(0);
        Section r;
        r.name = ".rel" + secs[o.target].name;
        r.type = SHT_PRX_REL;
        r.offset = (uint32_t)body.size();
        r.size = (uint32_t)o.rels.size() * 8;
        // Info points to the target's index in the output, not the input.
        r.info = (uint32_t)new_index[o.target];
        r.align = 4;
        r.entsize = 8;
        for (const Rel& rel : o.rels) {
            const size_t at = body.size();
            body.resize(at + 8);
            wr32(body, at, rel.offset);
            wr32(body, at + 4, rel.type);
        }
        summary.relocations += (uint32_t)o.rels.size();
        osecs.push_back(r);
        name_at.push_back(add_name(r.name));
    }
    Section strs;
    strs.type = SHT_STRTAB;
    strs.align = 1;
    const uint32_t strs_name = add_name(".shstrtab");
    strs.offset = (uint32_t)body.size();
    strs.size = (uint32_t)shstr.size();
    body.insert(body.end(), shstr.begin(), shstr.end());
    osecs.push_back(strs);
    name_at.push_back(strs_name);
    while (body.size() % 4) body.push_back(0);
    const uint32_t shoff = (uint32_t)body.size();
    body.resize(shoff + osecs.size() * kShdrSize, 0);
    // Header 0 stays all zero as the null section.
    for (size_t i = 1; i < osecs.size(); ++i) {
        const Section& s = osecs[i];
        const size_t h = shoff + i * kShdrSize;
        const uint32_t f[10] = {name_at[i], s.type, s.flags, s.addr, s.offset, s.size, s.link, s.info, s.align,
                                s.entsize};
        for (int k = 0; k < 10; ++k) wr32(body, h + 4 * (size_t)k, f[k]);
    }

    std::copy_n(elf.begin(), 16, body.begin());  // identification bytes
    wr16(body, 16, ET_PRX);
    wr16(body, 18, EM_MIPS);
    wr32(body, 20, 1);
    wr32(body, 24, rd32(elf, 24));  // entry
    wr32(body, 28, kEhdrSize);      // program header right after the ELF header
    wr32(body, 32, shoff);
    wr32(body, 36, rd32(elf, 36));  // flags
    wr16(body, 40, kEhdrSize);
    wr16(body, 42, kPhdrSize);
    wr16(body, 44, 1);
    wr16(body, 46, kShdrSize);
    wr16(body, 48, (uint16_t)osecs.size());
    // The name table is the last section header.
    wr16(body, 50, (uint16_t)(osecs.size() - 1));
    const size_t ph = kEhdrSize;
    wr32(body, ph + 0, PT_LOAD);
    wr32(body, ph + 4, seg_off);
    wr32(body, ph + 8, 0);
    // This field carries the module information's file offset, not a physical address, with the
    // kernel bit set when the attributes ask for it.
    wr32(body, ph + 12, (seg_off + info->addr) | (kernel ? kModuleInfoKernelBit : 0));
    wr32(body, ph + 16, filesz);
    wr32(body, ph + 20, memsz);
    wr32(body, ph + 24, 7);  // read, write, execute: one segment holds everything
    wr32(body, ph + 28, max_align);

    summary.image_size = memsz;
    summary.file_size = filesz;
    out = std::move(body);
    return true;
}

}  // namespace prx
