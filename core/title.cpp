// The title filter: the module works with one game only when work_with_only
// names it. The title is the "TITLE" value of the executable's parameter file,
// either inside a PBP container or as a bare parameter file.
#include "core/core.h"
#include "platform/kernel.h"

namespace {

const uint8_t pbp_magic[4] = {0x00, 'P', 'B', 'P'};
const uint8_t psf_magic[4] = {0x00, 'P', 'S', 'F'};

// Real parameter files hold a few dozen entries. The header is not to be
// trusted: without this bound a damaged count and a key table placed far into
// a large file would have the reader take a million entries, four kernel
// calls each, while the game waits to start.
constexpr uint32_t kMostEntries = 256;

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// Damaged files are common (truncated downloads, hand-made parameter files):
// every read is checked for what it delivered, so the reader stops at the end
// of the file whatever the header claims.
int32_t read_sfo_title(int32_t file, char* out, uint32_t size) {
    if (size == 0) return 1;
    int64_t base = sceIoLseek(file, 0, PSP_SEEK_CUR);

    uint8_t header[40];
    int32_t got = sceIoRead(file, header, sizeof header);
    if (got >= 12 && memcmp(header, pbp_magic, 4) == 0) base += le32(header + 8);

    sceIoLseek(file, base, PSP_SEEK_SET);
    uint8_t sfo[20];
    got = sceIoRead(file, sfo, sizeof sfo);
    if (got < static_cast<int32_t>(sizeof sfo) || memcmp(sfo, psf_magic, 4) != 0) return -1;
    uint32_t key_table = le32(sfo + 8);
    uint32_t data_table = le32(sfo + 12);
    uint32_t entries = le32(sfo + 16);

    int64_t next_entry = base + 20;
    if (entries == 0) return 1;
    for (uint32_t i = 0; i < entries && i < kMostEntries; ++i) {
        // The index lies between the header and the key table; a count that
        // runs past it is damage, and following it through a whole game
        // container would take millions of reads.
        if (next_entry + 16 > base + key_table) return 1;
        uint8_t entry[16];
        sceIoLseek(file, next_entry, PSP_SEEK_SET);
        if (sceIoRead(file, entry, sizeof entry) < static_cast<int32_t>(sizeof entry)) return 1;
        next_entry += 16;

        char key[6];
        sceIoLseek(file, base + key_table + le16(entry), PSP_SEEK_SET);
        got = sceIoRead(file, key, 5);
        // Fewer than five bytes: the key lies at the end of the file, where
        // no "TITLE" fits, and the index is damaged beyond this entry.
        if (got < 5) return 1;
        key[5] = 0;
        if (strcmp(key, "TITLE") != 0) continue;

        sceIoLseek(file, base + data_table + le32(entry + 12), PSP_SEEK_SET);
        got = sceIoRead(file, out, size - 1);
        if (got < 0) got = 0;
        // A value near the end of the file comes short: the text ends after
        // what was delivered, or at its own terminator if that comes first.
        out[got] = 0;
        out[size - 1] = 0;
        return 0;
    }
    return 1;
}

int32_t check_game_title(const char* title) {
    if (init_file_name == nullptr) return 1;
    int32_t fd = sceIoOpen(init_file_name, PSP_O_RDONLY, 0x1FF);
    if (fd < 0) return fd;
    char buffer[128];
    int32_t r = read_sfo_title(fd, buffer, sizeof buffer);
    sceIoClose(fd);
    if (r != 0) return 2;
    return strcmp(buffer, title) == 0 ? 0 : 3;
}
