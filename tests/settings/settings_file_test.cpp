// The settings file reader against files on the simulated memory card.
// The console's header comes first: the host's <sys/stat.h> defines st_atime
// and friends as macros, which would rewrite the console's status record.
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/settings.h"
#include "tests/settings/settings_console.h"

namespace {

using settings_test::put_file;

// Default values for the two numeric rows; the table registers them, and the members of Values
// start from them, so a case that expects defaults compares against the same numbers.
constexpr uint32_t kKeysDefault = 0x00800100u;
constexpr uint32_t kColourDefault = 0xFF00FF80u;

// The outcome one case expects. A default-built Values matches every row's registered default, so
// defaults() is simply Values{}.
struct Values {
    uint32_t keys = kKeysDefault;
    std::string name = "dflt";
    uint8_t on = 0;
    uint32_t colour = kColourDefault;
};

// A table of one row of each kind.
struct Table {
    // The fields start from filler values that differ from every default, so a row the reader
    // neither sets nor resets shows up as a mismatch and cannot pass by chance.
    uint32_t keys = 0x11111111u;
    char name[128];
    uint8_t on = 0x77;
    uint32_t colour = 0x22222222u;
    // One row for each of the four setting_add calls below.
    SettingDef rows[4];

    Table() {
        // The name buffer is filled with 'Z' and ended with a NUL, so std::string(t.name) stays
        // bounded even if the reader writes nothing into it.
        std::memset(name, 'Z', sizeof(name));
        name[127] = '\0';
        setting_table_reset(rows);
        setting_add_flags(rows, "start_key", &keys, kKeysDefault, nullptr);
        setting_add_string(rows, "name", name, sizeof(name), "dflt");
        setting_add_bool(rows, "on", &on, 0);
        setting_add_hex(rows, "colour", &colour, kColourDefault);
    }
};

// Each call yields a new path, such as "reader/case-1.txt" and then "reader/case-2.txt", so no
// case reads a file left on the shared card by an earlier case or test.
std::string unique_file(const std::string& stem) {
    static int serial = 0;
    return "reader/" + stem + "-" + std::to_string(++serial) + ".txt";
}

struct ReaderCase {
    const char* what;
    std::string content;
    Values expected;
};

// with() sets all four fields; the helpers below change one or two of them and keep the defaults
// for the rest.
Values with(uint32_t keys, const std::string& name, uint8_t on, uint32_t colour) { return Values{keys, name, on, colour}; }
Values defaults() { return Values{}; }
Values colour(uint32_t c) { return with(kKeysDefault, "dflt", 0, c); }
Values on_and_colour(uint8_t on, uint32_t c) { return with(kKeysDefault, "dflt", on, c); }
Values named(const std::string& n) { return with(kKeysDefault, n, 0, kColourDefault); }
Values switched_on() { return with(kKeysDefault, "dflt", 1, kColourDefault); }
Values keys(uint32_t k) { return with(k, "dflt", 0, kColourDefault); }

// Pads start with blanks to exactly length bytes; padded("colour = 1", 255) adds 245 blanks. The
// length must not be below start.size(), or the unsigned subtraction wraps.
std::string padded(const std::string& start, size_t length) { return start + std::string(length - start.size(), ' '); }

// Worked trace for "line of 257 bytes": the first piece is "colour = 3" plus blanks, 255 bytes
// with no LF. The next piece, "4\n", has no equals sign and is ignored, so colour stays 3. Key
// matching ignores case, so "ON = true" followed by "on = FALSE" leaves on at 0.
const ReaderCase kCases[] = {
    {"only comments and blank lines", "# remark\n\n   \n\t# on = true\n\r\n", defaults()},
    {"an empty file", "", defaults()},
    {"inline remark after a setting", "on = true # turn it on\n", switched_on()},
    {"setting after a leading hash", "#on = true\n", defaults()},
    {"setting after blanks and a hash", "  \t# on = true\n", defaults()},
    {"key and names in any case", "START_KEY=ltrigger+circle\n", keys(0x2100)},
    {"blanks around the separator", "start_key = LTRIGGER + CIRCLE\n", keys(0x2100)},
    {"boolean written with blanks", "on = t r u e\n", switched_on()},
    {"blank inside the key", "start_ key = SELECT\n", keys(0x1)},
    {"key only of blanks", "   = true\n \t=SELECT\n", defaults()},
    {"equals sign first", "=on=true\n", defaults()},
    {"hash inside quotes stays", "name = \"a#b\" # remark\n", named("a#b")},
    {"blanks inside quotes stay", "name =   \" two  words \"\n", named(" two  words ")},
    {"equals inside quotes stays", "name = \"x=y\"\n", named("x=y")},
    {"remark after the closing quote", "name = \"ab\" # \"cd\"\n", named("ab")},
    {"colour written after a hash is empty", "colour = #FF0000\n", colour(0)},
    {"hex value of only the prefix", "colour = 0x\n", colour(0)},
    {"empty hex value", "colour =\n", colour(0)},
    {"lone quote", "name = \"\n", named("dflt")},
    {"two quotes", "name = \"\"\n", named("")},
    {"further equals belong to the value", "name = \"a\"=\"b\"\n", named("a")},
    {"no equals before the hash", "on # = true\n", defaults()},
    {"line without equals", "on true\n", defaults()},
    {"key naming no row", "off = true\ncolor = 12\n", defaults()},
    {"CR LF line ends", "on = true\r\nname = \"n\"\r\ncolour = 12\r\n", with(kKeysDefault, "n", 1, 0x12)},
    {"last line without LF", "on = true\ncolour = 12", on_and_colour(1, 0x12)},
    // A CR alone ends no line: the rest joins the value of the first key.
    {"CR-only line ends", "colour = 12\ron = true\r", defaults()},
    {"CR-only line ends after a quoted value", "name = \"x\"\ron = true\r", named("x")},
    {"same key twice, the last decides", "colour = 12\ncolour = 34\n", colour(0x34)},
    {"same key twice, a bad last gives the default", "colour = 12\ncolour = zz\n", colour(kColourDefault)},
    {"same key twice in other cases", "ON = true\non = FALSE\n", defaults()},
    // 300 characters and the LF: a piece of 255, then 45 characters with the LF.
    {"long line read in pieces", padded("colour = 1", 255) + padded("on = true", 45) + "\n", on_and_colour(1, 0x1)},
    {"line of exactly 255 bytes", padded("colour = 2", 254) + "\non = true\n", on_and_colour(1, 0x2)},
    {"line of 256 bytes", padded("colour = 3", 255) + "\non = true\n", on_and_colour(1, 0x3)},
    {"line of 257 bytes", padded("colour = 3", 255) + "4\non = true\n", on_and_colour(1, 0x3)},
    {"binary bytes and NULs",
     std::string("\x01\xff\xfe=\x80\n", 6) + std::string("on\0=true\n", 9) + std::string("colour = 5\0 6\n", 14) +
         std::string("\xff\xff\xff\xff\n", 5) + "name = \"\x82\xa0\"\n",
     with(kKeysDefault, "\x82\xa0", 0, 0x5)},
    {"a NUL at the start of a line", std::string("\0on = true\n", 11), defaults()},
    // A UTF-8 byte-order mark, as many text editors write it, counts only at
    // the very start of the file.
    {"byte-order mark before the first key", "\xEF\xBB\xBFon = true\ncolour = 12\n", on_and_colour(1, 0x12)},
    {"byte-order mark before a comment", "\xEF\xBB\xBF# remark\non = true\n", switched_on()},
    {"byte-order mark alone", "\xEF\xBB\xBF", defaults()},
    {"byte-order mark on a later line", "colour = 12\n\xEF\xBB\xBFon = true\n", colour(0x12)},
    {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBFon = true\n", defaults()},
};

// Each case gets a fresh Table, so the filler values show whether the reader reset every row, and
// the file is checked to be closed after each read.
TEST(SettingsRead, EachKindOfLineGivesItsDefinedResult) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string path = put_file(unique_file("case"), c.content);
        Table t;
        // An existing file yields 0 even when no line in it names a row.
        EXPECT_EQ(settings_read(t.rows, path.c_str()), 0);
        EXPECT_EQ(t.keys, c.expected.keys);
        EXPECT_EQ(std::string(t.name), c.expected.name);
        EXPECT_EQ(t.on, c.expected.on);
        EXPECT_EQ(t.colour, c.expected.colour);
        EXPECT_EQ(sim::open_descriptors(), 0) << "the file must be closed";
    }
}

// None of these paths names a readable file: a missing name, a missing folder, an unknown device,
// a path with no device, and a folder itself.
TEST(SettingsRead, AMissingFileGivesMinusOneWithEveryDefaultInPlace) {
    for (const char* path : {"ms0:/reader/missing.txt", "ms0:/no/such/dir/kelbo_ini.txt", "zz0:/kelbo_ini.txt",
                             "kelbo_ini.txt", "ms0:/reader"}) {
        SCOPED_TRACE(path);
        // Creating the folder makes "ms0:/reader" an existing directory, so the last path tests
        // opening a folder rather than a missing name.
        settings_test::card().dir.mkdir("reader");
        Table t;
        // A failed open still leaves every row at its registered default, replacing the filler
        // values.
        EXPECT_EQ(settings_read(t.rows, path), -1);
        EXPECT_EQ(t.keys, kKeysDefault);
        EXPECT_STREQ(t.name, "dflt");
        EXPECT_EQ(t.on, 0);
        EXPECT_EQ(t.colour, kColourDefault);
        EXPECT_EQ(sim::open_descriptors(), 0);
    }
}

// Two rows share the key "v" and a third uses "V"; because keys match regardless of case, each
// line of the file serves all three rows.
TEST(SettingsRead, EveryRowNamedByTheKeyIsServedWithTheValueAsWritten) {
    uint32_t as_hex = 0;
    char as_text[16] = "";
    uint32_t again_hex = 0;
    SettingDef rows[3];
    setting_table_reset(rows);
    setting_add_hex(rows, "v", &as_hex, 0xD);
    setting_add_string(rows, "v", as_text, sizeof(as_text), "none");
    setting_add_hex(rows, "V", &again_hex, 0xE);

    const std::string path = put_file(unique_file("shared"), "v = 1 2\nV = \" a#b \" # remark\nv=12\n");
    ASSERT_EQ(settings_read(rows, path.c_str()), 0);
    // The last line decides the hex rows; the string row took its value from
    // the second line, then its default from the third (no quote).
    EXPECT_EQ(as_hex, 0x12u);
    // The row registered as "V" also takes "v=12", which confirms that key comparison ignores
    // case.
    EXPECT_EQ(again_hex, 0x12u);
    EXPECT_STREQ(as_text, "none");

    // This file holds only the quoted line, so the value each row ends with comes from that one
    // line.
    const std::string path2 = put_file(unique_file("shared"), "v = \" a#b \" # remark\n");
    ASSERT_EQ(settings_read(rows, path2.c_str()), 0);
    EXPECT_STREQ(as_text, " a#b ");  // the hex row before it did not strip its blanks
    // " a#b " is not a hex number, so both hex rows fall back to 0xD and 0xE rather than keeping
    // 0x12 from the previous file.
    EXPECT_EQ(as_hex, 0xDu);
    EXPECT_EQ(again_hex, 0xEu);
}

// An 8-byte buffer holds 7 characters plus the NUL. "12345678" does not fit and keeps "def". The
// 250-character line is 257 bytes, so it is read in pieces, yet the following "b = true" is still
// applied.
TEST(SettingsRead, AStringValueTooLongForItsBufferKeepsTheDefault) {
    char small[8];
    uint8_t flag = 0;
    SettingDef rows[2];
    setting_table_reset(rows);
    setting_add_string(rows, "s", small, sizeof(small), "def");
    setting_add_bool(rows, "b", &flag, 0);
    for (const auto& [value, expected] : {std::pair<std::string, std::string>{"1234567", "1234567"},
                                          {"12345678", "def"}, {std::string(250, 'x'), "def"}}) {
        const std::string path = put_file(unique_file("small"), "s = \"" + value + "\"\nb = true\n");
        // Zeroing the buffer before each read stops the previous case's text from passing for this
        // one; strnlen still bounds the comparison if no NUL is written.
        std::memset(small, 0, sizeof(small));
        ASSERT_EQ(settings_read(rows, path.c_str()), 0);
        EXPECT_EQ(std::string(small, strnlen(small, sizeof(small))), expected) << value.size();
        EXPECT_EQ(flag, 1);
    }
}

// ---- read_line on the simulated file ---------------------------------------

struct Piece {
    // The expected return value, the bytes returned, and the file offset after the call.
    int32_t length;
    std::string text;
    int64_t position_after;
};

// Each piece is at most 255 bytes plus a NUL. The 300-byte line gives 255 'a' bytes (offset
// 3+255=258), then 45 'a' bytes and the LF (304). The 254 'b' bytes and the LF fit in one piece
// (559). The 255 'c' bytes fill a piece, so their LF comes alone in the next piece (815). At the
// end, 0 is returned repeatedly.
TEST(ReadLine, TakesAtMost255BytesAndLeavesThePositionAtTheNextLine) {
    const std::string long_line = std::string(300, 'a') + "\n";
    const std::string content = "ab\n" + long_line + std::string(254, 'b') + "\n" + std::string(255, 'c') + "\n" +
                                "\r\n" + "tail";
    const std::string path = put_file(unique_file("lines"), content);
    const Piece expected[] = {
        {3, "ab\n", 3},
        {255, std::string(255, 'a'), 258},
        {46, std::string(45, 'a') + "\n", 304},
        {255, std::string(254, 'b') + "\n", 559},
        {255, std::string(255, 'c'), 814},
        {1, "\n", 815},
        {2, "\r\n", 817},
        {4, "tail", 821},
        {0, "", 821},
        {0, "", 821},
    };
    int32_t fd = sceIoOpen(path.c_str(), PSP_O_RDONLY, 0x1FF);
    ASSERT_GE(fd, 0);
    // The 16 bytes beyond the 256 passed to read_line are a guard; any 'Q' overwritten there is a
    // write past the stated size.
    char buffer[256 + 16];
    for (const auto& e : expected) {
        std::memset(buffer, 'Q', sizeof(buffer));
        int32_t got = read_line(fd, buffer, 256);
        EXPECT_EQ(got, e.length);
        if (got > 0) {
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), e.text);
            EXPECT_EQ(buffer[got], '\0');
        }
        for (size_t i = 256; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], 'Q') << "written past the buffer";
        // The offset must sit just past the returned bytes, so anything read beyond a line end is
        // not lost to the next call.
        EXPECT_EQ(sceIoLseek(fd, 0, PSP_SEEK_CUR), e.position_after);
    }
    sceIoClose(fd);
}

// A 5-byte buffer gives pieces of at most 4 bytes: "abcd", "efgh", then the LF alone, then "ij\n".
TEST(ReadLine, ASmallerBufferTakesSmallerPieces) {
    const std::string path = put_file(unique_file("small"), "abcdefgh\nij\n");
    int32_t fd = sceIoOpen(path.c_str(), PSP_O_RDONLY, 0x1FF);
    ASSERT_GE(fd, 0);
    char buffer[5];
    const char* pieces[] = {"abcd", "efgh", "\n", "ij\n"};
    for (const char* p : pieces) {
        ASSERT_EQ(read_line(fd, buffer, sizeof(buffer)), static_cast<int32_t>(std::strlen(p)));
        EXPECT_STREQ(buffer, p);
    }
    EXPECT_EQ(read_line(fd, buffer, sizeof(buffer)), 0);
    sceIoClose(fd);
}

TEST(ReadLine, AFailedReadEndsTheFileAndLeavesTheBufferAlone) {
    const std::string path = put_file(unique_file("fail"), "on = true\n");
    // Reading a file opened for writing only fails with a bad-descriptor code.
    int32_t write_only = sceIoOpen(path.c_str(), PSP_O_WRONLY, 0x1FF);
    ASSERT_GE(write_only, 0);
    // This confirms that the console refuses the read, so the checks below test read_line's
    // handling of a failed read rather than of an empty file.
    ASSERT_LT(sceIoRead(write_only, nullptr, 0), 0);
    char buffer[256];
    std::memset(buffer, 'Q', sizeof(buffer));
    EXPECT_EQ(read_line(write_only, buffer, sizeof(buffer)), 0);
    // A failed read returns 0, as at end of file, and writes nothing, not even a NUL in the first
    // byte.
    EXPECT_EQ(buffer[0], 'Q');
    sceIoClose(write_only);
    // And a closed descriptor likewise.
    EXPECT_EQ(read_line(write_only, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(buffer[0], 'Q');
}

}  // namespace
