// The title filter's reader over real and damaged executables.
#include <gtest/gtest.h>

#include <cstring>

#include "core/core.h"
#include "platform/kernel.h"
#include "sim/sim.h"
#include "tests/support/harness.h"

namespace {

using testing_support::read_host_file;
using testing_support::TempDir;

// Writes v little-endian, low byte first, and grows s when the four bytes would pass its end;
// 0x0101 at 4 gives the bytes 01 01 00 00.
void put32(std::string& s, size_t at, uint32_t v) {
    if (s.size() < at + 4) s.resize(at + 4);
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Two-byte little-endian counterpart of put32, also growing s when needed.
void put16(std::string& s, size_t at, uint16_t v) {
    if (s.size() < at + 2) s.resize(at + 2);
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}

struct Key {
    std::string key;
    std::string value;  // stored with its terminator
};

// A parameter file with the given keys, in index order.
std::string make_sfo(const std::vector<Key>& keys, bool terminate_values = true) {
    // The file is a 20-byte header, then one 16-byte index entry per key, then the key table, then
    // the data table. For {"TITLE","Game"}, the index ends at 36 and the key table "TITLE\0" is
    // padded to 8 bytes. The header therefore gives 36 and 44, and the entry gives length 5 at
    // data offset 0.
    std::string keytab, datatab, sfo(20, '\0');
    sfo[0] = 0;
    sfo[1] = 'P';
    sfo[2] = 'S';
    sfo[3] = 'F';
    put32(sfo, 4, 0x0101);
    for (size_t i = 0; i < keys.size(); ++i) {
        // Each entry holds a 16-bit key offset, the constant 0x0204, the value's size twice, and
        // its offset in the data table.
        size_t e = 20 + 16 * i;
        put16(sfo, e, static_cast<uint16_t>(keytab.size()));
        put16(sfo, e + 2, 0x0204);
        // Without the terminator, the last value ends exactly at the end of the file, which the
        // value_at_end_without_terminator case relies on.
        std::string v = keys[i].value + (terminate_values ? std::string(1, '\0') : std::string());
        put32(sfo, e + 4, static_cast<uint32_t>(v.size()));
        put32(sfo, e + 8, static_cast<uint32_t>(v.size()));
        put32(sfo, e + 12, static_cast<uint32_t>(datatab.size()));
        keytab += keys[i].key + std::string(1, '\0');
        datatab += v;
    }
    // With no keys the loop never ran, and this keeps just the 20-byte header; otherwise the index
    // already ends here.
    sfo.resize(20 + 16 * keys.size());
    while (keytab.size() % 4) keytab.push_back('\0');
    // The key table begins right after the index, and the data table right after the padded key
    // table.
    put32(sfo, 8, static_cast<uint32_t>(sfo.size()));
    put32(sfo, 12, static_cast<uint32_t>(sfo.size() + keytab.size()));
    put32(sfo, 16, static_cast<uint32_t>(keys.size()));
    return sfo + keytab + datatab;
}

// Builds a 40-byte container header with eight offset fields, from 8 to 36, all equal to offset,
// and places the parameter file at that offset.
std::string make_pbp(const std::string& sfo, uint32_t offset = 40) {
    std::string pbp(40, '\0');
    pbp[1] = 'P';
    pbp[2] = 'B';
    pbp[3] = 'P';
    put32(pbp, 4, 0x00010000);
    for (int i = 0; i < 8; ++i) put32(pbp, 8 + 4 * i, offset);
    put32(pbp, 8, offset);
    // An offset above 40 zero-pads the header up to it, so the parameter file starts exactly at
    // offset.
    pbp.resize(std::max<size_t>(pbp.size(), offset), '\0');
    // The 64 filler bytes keep the parameter file from being the end of the container.
    return pbp.substr(0, offset) + sfo + std::string(64, 'X');
}

// In the cases, reader is 0 when a title is read, 1 when the parameter file holds no title key the
// reader reaches, and -1 when the bytes are not read as a container or parameter file.
struct Case {
    const char* name;
    std::string bytes;
    int32_t reader;     // read_sfo_title's result
    std::string title;  // when reader is 0
};

std::vector<Case> cases() {
    // A 127-byte title fits a 128-byte buffer with its terminator; 128 and 300 bytes are expected
    // cut to their first 127.
    std::string t127(127, 'a'), t128(128, 'b'), t300(300, 'c');
    std::string damaged_count = make_sfo({{"TITLE", "Game"}});
    // The count field becomes 0xFFFFFFFF; the title in entry 0 must still be found, and without
    // one the result must be 1.
    put32(damaged_count, 16, 0xFFFFFFFFu);
    std::string damaged_count_no_title = make_sfo({{"CATEGORY", "MG"}});
    put32(damaged_count_no_title, 16, 0xFFFFFFFFu);
    // The value "Edge" is written with no NUL, so it ends exactly at the end of the file.
    std::string unterminated_at_end = make_sfo({{"TITLE", "Edge"}}, false);
    return {
        {"real_hello_world_pbp", read_host_file(KELBO_REAL_WORLD_DIR "/hello-world.EBOOT.PBP"), 0, "PSP Hello World"},
        {"real_hello_world_sfo", read_host_file(KELBO_REAL_WORLD_DIR "/hello-world.PARAM.SFO"), 0, "PSP Hello World"},
        {"real_asm_example_pbp", read_host_file(KELBO_REAL_WORLD_DIR "/asm-example.EBOOT.PBP"), 0, "ASM Test"},
        {"real_asm_example_sfo", read_host_file(KELBO_REAL_WORLD_DIR "/asm-example.PARAM.SFO"), 0, "ASM Test"},
        // A key that begins like the title's ("SAVEDATA_TITLE") comes first; UTF-8 title.
        {"real_savedata_sfo", read_host_file(KELBO_REAL_WORLD_DIR "/savedata.PARAM.SFO"), 0,
         "\xe3\x83\xa2\xe3\x83\xb3\xe3\x82\xb9\xe3\x82\xbf\xe3\x83\xbc\xe3\x83\x8f\xe3\x83\xb3\xe3\x82\xbf"
         "\xe3\x83\xbc\xe3\x83\x9d\xe3\x83\xbc\xe3\x82\xbf\xe3\x83\x96\xe3\x83\xab \xef\xbc\x93\xef\xbd\x92\xef\xbd\x84"},
        {"bare_sfo", make_sfo({{"CATEGORY", "MG"}, {"TITLE", "Bare"}}), 0, "Bare"},
        {"pbp", make_pbp(make_sfo({{"DISC_ID", "X"}, {"TITLE", "Boxed"}})), 0, "Boxed"},
        {"longer_key_first_wins", make_sfo({{"TITLEX", "First"}, {"TITLE", "Second"}}), 0, "First"},
        {"title_127", make_sfo({{"TITLE", t127}}), 0, t127},
        {"title_128_cut", make_sfo({{"TITLE", t128}}), 0, t128.substr(0, 127)},
        {"title_300_cut", make_sfo({{"TITLE", t300}}), 0, t300.substr(0, 127)},
        {"value_at_end_without_terminator", unterminated_at_end, 0, "Edge"},
        {"no_entries", make_sfo({}), 1, ""},
        {"no_title_key", make_sfo({{"CATEGORY", "MG"}}), 1, ""},
        {"count_past_end_with_title", damaged_count, 0, "Game"},
        {"count_past_end_without_title", damaged_count_no_title, 1, ""},
        {"plain_program", std::string("\x7F" "ELF") + std::string(200, '\1'), -1, ""},
        {"empty_file", "", -1, ""},
        {"three_bytes", std::string("\0PB", 3), -1, ""},
        {"pbp_offset_past_end", make_pbp(make_sfo({{"TITLE", "X"}})).substr(0, 40).replace(8, 4, "\xFF\xFF\x00\x00", 4), -1, ""},
        {"sfo_header_cut", make_sfo({{"TITLE", "X"}}).substr(0, 12), -1, ""},
        {"index_cut", make_sfo({{"A", "1"}, {"TITLE", "X"}}).substr(0, 30), 1, ""},
    };
}

// Each case is written to the same card file, read through a fresh descriptor, and closed before
// the checks.
TEST(TitleReader, ReadsRealAndBuiltFilesAndSurvivesDamagedOnes) {
    TempDir card;
    sim::Config config;
    config.devices["ms0"] = card.path();
    sim::boot(config);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        card.write("exe.bin", c.bytes);
        int32_t fd = sceIoOpen("ms0:/exe.bin", PSP_O_RDONLY, 0x1FF);
        ASSERT_GE(fd, 0);
        // 144 bytes of '#' with a limit of 128, so the last 16 bytes show any write past the
        // limit.
        char out[128 + 16];
        std::memset(out, '#', sizeof out);
        int32_t r = read_sfo_title(fd, out, 128);
        sceIoClose(fd);
        EXPECT_EQ(r, c.reader);
        EXPECT_EQ(std::string(out + 128, 16), std::string(16, '#')) << "wrote past the buffer";
        if (r == 0) {
            // A successful read must leave a terminator within the 128 bytes given.
            EXPECT_LT(std::strlen(out), 128u);
            EXPECT_EQ(std::string(out), c.title);
        }
    }
    // Every descriptor the reader opened must be closed again, across all cases.
    EXPECT_EQ(sim::open_descriptors(), 0);
}

// One entry plus a count of 0xFFFFFFFF: the index has room for only (36 - 20) / 16 = 1 entry
// before the key table. The 2 MiB (2 << 20) tail must not be walked.
TEST(TitleReader, AHugeEntryCountInALargeContainerStopsAtTheKeyTable) {
    TempDir card;
    sim::Config config;
    config.devices["ms0"] = card.path();
    sim::boot(config);
    std::string sfo = make_sfo({{"CATEGORY", "MG"}});
    put32(sfo, 16, 0xFFFFFFFFu);
    card.write("EBOOT.PBP", make_pbp(sfo) + std::string(2 << 20, 'X'));  // a program follows
    int32_t fd = sceIoOpen("ms0:/EBOOT.PBP", PSP_O_RDONLY, 0x1FF);
    ASSERT_GE(fd, 0);
    char out[128];
    int32_t r = -99;
    sim::call_as_module([&] { r = read_sfo_title(fd, out, sizeof out); });
    sceIoClose(fd);
    EXPECT_EQ(r, 1);
    // Fewer than 16 IoRead calls shows that the scan stopped at the key table rather than
    // following the count.
    EXPECT_LT(sim::call_count(sim::Call::IoRead), 16u);
}

// Real parameter files hold a few dozen entries; the reader looks at no more
// than 256 of them, however far the header puts the key table.
TEST(TitleReader, LooksAtNoMoreThan256IndexEntries) {
    TempDir card;
    sim::Config config;
    config.devices["ms0"] = card.path();
    sim::boot(config);
    auto with_title_at = [](size_t index) {
        std::vector<Key> keys;
        // There are 300 entries, and "TITLE" sits at the given index; every other key is K
        // followed by its number.
        for (size_t i = 0; i < 300; ++i) keys.push_back({i == index ? "TITLE" : "K" + std::to_string(i), "v"});
        return make_sfo(keys);
    };
    // An index of zeros up to a key table 64 KiB in: every entry points at
    // the same key, which is no title.
    std::string far_keys(20, '\0');
    far_keys.replace(0, 4, std::string("\0PSF", 4));
    // The key table is at 65536 and the data table 8 bytes after it. The zeroed index between
    // leaves room for (65536 - 20) / 16 = 4094 entries, far beyond 256.
    put32(far_keys, 8, 64 << 10);
    put32(far_keys, 12, (64 << 10) + 8);
    put32(far_keys, 16, 0xFFFFFFFFu);
    far_keys.resize(64 << 10, '\0');
    // Every zeroed entry has key offset 0, so each one names "CATEGORY". The NULs after it begin
    // the data table.
    far_keys += std::string("CATEGORY") + std::string(8, '\0');
    const struct {
        const char* name;
        std::string bytes;
        int32_t result;
    } cases[] = {
        {"title_in_entry_256", with_title_at(255), 0},
        {"title_in_entry_257", with_title_at(256), 1},
        {"key_table_far_away", far_keys, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        card.write("exe.bin", c.bytes);
        int32_t fd = sceIoOpen("ms0:/exe.bin", PSP_O_RDONLY, 0x1FF);
        ASSERT_GE(fd, 0);
        char out[128];
        int32_t r = -99;
        // Taken before the call, so the difference counts only this call's reads.
        uint64_t reads = sim::call_count(sim::Call::IoRead);
        sim::call_as_module([&] { r = read_sfo_title(fd, out, sizeof out); });
        sceIoClose(fd);
        EXPECT_EQ(r, c.result);
        if (r == 0) {
            EXPECT_STREQ(out, "v");
        }
        // Two header reads, then an entry and its key for each entry looked at.
        EXPECT_LE(sim::call_count(sim::Call::IoRead) - reads, 2u + 2u * 256u + 1u);
    }
}

struct CheckCase {
    const char* name;
    bool null_path;
    const char* exec;
    const char* setting;
    int32_t expected;
};

// A card holds a container titled "Kelbo Demo" and a file that is neither kind. The expected
// results show an exact byte comparison (0 on match, 3 otherwise), 1 for a null path, the open
// error passed through for a missing file, and 2 for a non-container.
TEST(TitleCheck, ResultCodes) {
    TempDir card;
    card.write("PSP/GAME/demo/EBOOT.PBP", make_pbp(make_sfo({{"TITLE", "Kelbo Demo"}})));
    card.write("junk.bin", "not an executable at all, not even close to one");
    sim::Config config;
    config.devices["ms0"] = card.path();
    sim::boot(config);
    const CheckCase cases[] = {
        {"match", false, "ms0:/PSP/GAME/demo/EBOOT.PBP", "Kelbo Demo", 0},
        {"case_differs", false, "ms0:/PSP/GAME/demo/EBOOT.PBP", "kelbo demo", 3},
        {"trailing_blank", false, "ms0:/PSP/GAME/demo/EBOOT.PBP", "Kelbo Demo ", 3},
        {"no_path", true, "", "Kelbo Demo", 1},
        {"missing_file", false, "ms0:/nothing.pbp", "Kelbo Demo", SCE_ERROR_NOENT},
        {"not_a_container", false, "ms0:/junk.bin", "Kelbo Demo", 2},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // check_game_title reads the path from the global init_file_name, so each case sets it
        // first.
        init_file_name = c.null_path ? nullptr : c.exec;
        EXPECT_EQ(check_game_title(c.setting), c.expected);
        // Checked after every case, including the failing ones.
        EXPECT_EQ(sim::open_descriptors(), 0);
    }
}

}  // namespace
