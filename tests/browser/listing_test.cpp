// Reading a directory of the memory card into the entry table.
// (The console's header comes first: the host's stat macros would rename its fields.)
#include "platform/kernel.h"

#include <gtest/gtest.h>
#include <string.h>

#include <cstdio>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "tests/browser/browser_console.h"

namespace {

using browser_test::card;
using browser_test::put_dir;
using browser_test::put_file;

// A table prefilled with a pattern, so that records the listing must leave
// alone can be checked afterwards.
struct Table {
    BrowserEntry records[256];
    Table() { memset(records, 0xA5, sizeof(records)); }
    bool untouched_from(int32_t first) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(records + first);
        for (size_t i = 0; i < (256 - static_cast<size_t>(first)) * sizeof(BrowserEntry); ++i) {
            if (bytes[i] != 0xA5) return false;
        }
        return true;
    }
    std::vector<std::string> names(int32_t count) const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < count; ++i) out.emplace_back(records[i].name);
        return out;
    }
};

int32_t list(Table& t, const std::string& path, int32_t capacity = 256) {
    card();
    return read_directory(t.records, capacity, path.c_str());
}

TEST(ReadDirectory, DotAndDotDotAreNotListed) {
    put_dir("dots/empty");
    Table t;
    EXPECT_EQ(list(t, "ms0:/dots/empty/"), 0);
    EXPECT_EQ(sim::open_descriptors(), 0);

    put_file("dots/one/file.bin");
    EXPECT_EQ(list(t, "ms0:/dots/one/"), 1);
    EXPECT_STREQ(t.records[0].name, "file.bin");
}

TEST(ReadDirectory, UnopenableDirectoryGivesNothingAndLeavesTheTable) {
    put_file("unopen/plain.bin", "x");
    for (const char* path : {"ms0:/unopen/missing/", "ms0:/unopen/plain.bin", "ef0:/", "nodrive"}) {
        Table t;
        EXPECT_EQ(list(t, path), 0) << path;
        EXPECT_TRUE(t.untouched_from(0)) << path;
    }
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST(ReadDirectory, KeepsTheFirst256DeliveredThenOrdersThem) {
    // The card delivers names in byte order: every upper-case X name comes
    // before the a names, so the first 256 are X000..X149 and a000..a105.
    // Ordered without regard to case, the a names then come first.
    for (int i = 0; i < 150; ++i) {
        char x[8], a[8];
        std::snprintf(x, sizeof x, "X%03d", i);
        std::snprintf(a, sizeof a, "a%03d", i);
        put_file(std::string("many/") + x);
        put_file(std::string("many/") + a);
    }
    Table t;
    ASSERT_EQ(list(t, "ms0:/many/"), 256);
    std::vector<std::string> expected;
    for (int i = 0; i < 106; ++i) {
        char a[8];
        std::snprintf(a, sizeof a, "a%03d", i);
        expected.emplace_back(a);
    }
    for (int i = 0; i < 150; ++i) {
        char x[8];
        std::snprintf(x, sizeof x, "X%03d", i);
        expected.emplace_back(x);
    }
    EXPECT_EQ(t.names(256), expected);
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST(ReadDirectory, CapacityLimitsTheRecordsWritten) {
    for (const char* n : {"e", "d", "c", "b", "a"}) put_file(std::string("cap/") + n);
    put_dir("cap/z");
    Table t;
    ASSERT_EQ(list(t, "ms0:/cap/", 3), 3);
    EXPECT_EQ(t.names(3), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(t.untouched_from(3));

    Table none;
    EXPECT_EQ(list(none, "ms0:/cap/", 0), 0);
    EXPECT_TRUE(none.untouched_from(0));
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST(ReadDirectory, KindsFollowTheSuffixWithoutRegardToCase) {
    struct Case {
        const char* name;
        bool directory;
        EntryKind kind;
    };
    const Case cases[] = {
        {"README.TXT", false, ENTRY_TEXT},
        {"home.KELBO.TXT", false, ENTRY_SHORTCUT},
        {".kelbo.txt", false, ENTRY_SHORTCUT},  // exactly the suffix
        {"Go.Kelbo.Txt", false, ENTRY_SHORTCUT},
        {"notes.txt.bak", false, ENTRY_FILE},
        {"x.kelbo.txt1", false, ENTRY_FILE},
        {".txt", false, ENTRY_TEXT},
        {"txt", false, ENTRY_FILE},
        {"kelbo.txt", false, ENTRY_TEXT},  // one short of the shortcut suffix
        {"old.txt", true, ENTRY_DIRECTORY},
        {"d.kelbo.txt", true, ENTRY_DIRECTORY},
        {"plain", true, ENTRY_DIRECTORY},
    };
    for (const auto& c : cases) {
        if (c.directory) {
            put_dir(std::string("kinds/") + c.name);
        } else {
            put_file(std::string("kinds/") + c.name, "data");
        }
    }
    Table t;
    int32_t count = list(t, "ms0:/kinds/");
    ASSERT_EQ(count, static_cast<int32_t>(std::size(cases)));
    for (const auto& c : cases) {
        const BrowserEntry* found = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            if (strcmp(t.records[i].name, c.name) == 0) found = &t.records[i];
        }
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->kind, c.kind) << c.name;
        EXPECT_EQ(found->sort_key, kind_sort_keys[c.kind]) << c.name;
        EXPECT_FALSE(entry_name_is_cut(found)) << c.name;
    }
}

struct OrderCase {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::vector<std::string> expected;
};

class ListingOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ListingOrder, ComesOutInNameOrder) {
    const OrderCase& c = GetParam();
    std::string folder = std::string("order-") + c.label + "/";
    for (const auto& f : c.files) put_file(folder + f, "x");
    for (const auto& d : c.dirs) put_dir(folder + d);
    Table t;
    int32_t count = list(t, "ms0:/" + folder);
    ASSERT_EQ(count, static_cast<int32_t>(c.expected.size()));
    std::vector<std::string> got;
    for (int32_t i = 0; i < count; ++i) got.push_back(sim::sjis_to_utf8(t.records[i].name));
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListingOrder,
    ::testing::Values(
        // Directories are not grouped before files.
        OrderCase{"mixedcase", {"beta", "Alpha", "gamma"}, {"Beta2"}, {"Alpha", "beta", "Beta2", "gamma"}},
        // '.' (0x2E) < 'Z' (0x5A) < '_' (0x5F) once letters are upper case.
        OrderCase{"punct", {"a_b", "A.B", "aZ"}, {}, {"A.B", "aZ", "a_b"}},
        // Shift-JIS bytes count as negative: before every ASCII name.
        OrderCase{"sjis", {"Zed", "0start", "\u30a2.txt", "_x"}, {"\u30d5\u30a9\u30eb\u30c0"},
                  {"\u30a2.txt", "\u30d5\u30a9\u30eb\u30c0", "0start", "Zed", "_x"}},
        // Names that FAT holds apart but the module's compare takes for equal:
        // the second bytes of ア (0x83 0x41) and ャ (0x83 0x61) differ only by
        // ASCII case. Delivered ア first; the two-record selection
        // moves the first to the end.
        OrderCase{"samename", {"\u30a2.txt", "\u30e3.txt"}, {}, {"\u30e3.txt", "\u30a2.txt"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReadDirectory, DirectoryRowsKeepTheirKindAfterOrdering) {
    put_file("mixed/beta", "x");
    put_file("mixed/Alpha", "x");
    put_dir("mixed/Beta2");
    Table t;
    ASSERT_EQ(list(t, "ms0:/mixed/"), 3);
    EXPECT_EQ(t.records[0].kind, ENTRY_FILE);
    EXPECT_EQ(t.records[2].kind, ENTRY_DIRECTORY);
    EXPECT_STREQ(t.records[2].name, "Beta2");
}

TEST(ReadDirectory, LongNamesAreStoredCutAndMarked) {
    const std::string head(66, 'L');
    const std::string first = head + "_first.bin", second = head + "_second.bin";
    const std::string exact(66, 'e');          // fits whole
    const std::string one_over = std::string(66, 'o') + "X";  // 67: does not
    put_file("long/" + first, "1");
    put_file("long/" + second, "2");
    put_file("long/" + exact, "3");
    put_dir("long/" + one_over);
    Table t;
    ASSERT_EQ(list(t, "ms0:/long/"), 4);

    std::vector<const BrowserEntry*> cut;
    for (int32_t i = 0; i < 4; ++i) {
        const BrowserEntry* e = &t.records[i];
        std::string name = e->name;
        ASSERT_LE(name.size(), 66u);
        if (name == exact) {
            EXPECT_FALSE(entry_name_is_cut(e));
            continue;
        }
        EXPECT_TRUE(entry_name_is_cut(e)) << name;
        EXPECT_EQ(name.size(), 58u);
        EXPECT_EQ(name.substr(name.size() - 3), "...");
        EXPECT_EQ(name[50], '~');
        if (name[0] == 'o') {
            EXPECT_EQ(name.substr(0, 50), one_over.substr(0, 50));
            EXPECT_EQ(e->kind, ENTRY_DIRECTORY);
        } else {
            EXPECT_EQ(name.substr(0, 50), head.substr(0, 50));
            cut.push_back(e);
        }
    }
    // Both long files are listed, each marked, and they stay told apart.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_STRNE(cut[0]->name, cut[1]->name);
    // Neither can be taken for the real name, nor for its 66-byte head.
    for (const BrowserEntry* e : cut) {
        EXPECT_NE(std::string(e->name), first);
        EXPECT_NE(std::string(e->name), second);
        EXPECT_NE(std::string(e->name), head);
    }
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST(ReadDirectory, CutNeverSplitsADoubleByteCharacter) {
    // 'x' then 40 katakana: 81 bytes on the card. A head of 50 bytes would
    // end in the middle of a pair, so the head is 49.
    std::string utf8 = "x";
    for (int i = 0; i < 40; ++i) utf8 += "\u30a2";
    put_file("longsjis/" + utf8, "x");
    std::string sjis;
    ASSERT_TRUE(sim::utf8_to_sjis(utf8, sjis));
    ASSERT_EQ(sjis.size(), 81u);
    Table t;
    ASSERT_EQ(list(t, "ms0:/longsjis/"), 1);
    std::string name = t.records[0].name;
    EXPECT_TRUE(entry_name_is_cut(&t.records[0]));
    EXPECT_EQ(name.substr(0, 49), sjis.substr(0, 49));
    EXPECT_EQ(name[49], '~');
    EXPECT_EQ(name.substr(name.size() - 3), "...");
}

TEST(EntryNameIsCut, OnlyATrailingMarkCounts) {
    struct Case {
        const char* name;
        bool cut;
    };
    const Case cases[] = {{"abc...", true}, {"...", true}, {"a..b", false}, {"..", false},
                          {"name.txt", false}, {"", false}, {"ab..", false}};
    for (const auto& c : cases) {
        BrowserEntry e{};
        strcpy(e.name, c.name);
        EXPECT_EQ(entry_name_is_cut(&e), c.cut) << c.name;
    }
}

TEST(ReadDirectory, AReadErrorEndsTheListingWithWhatWasRead) {
    for (const char* n : {"d", "c", "b", "a"}) put_file(std::string("readerr/") + n);
    Table t;
    int32_t count = -1;
    card();
    // The first two reads deliver "." and "..", the next two a and b.
    sim::fail_call(sim::Call::IoDread, sim::call_count(sim::Call::IoDread) + 5, SCE_ERROR_NOENT);
    sim::call_as_module([&] { count = read_directory(t.records, 256, "ms0:/readerr/"); });
    sim::clear_faults();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(t.names(2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(sim::open_descriptors(), 0);
}

// A listing left open keeps its folder busy: it could not be removed (or
// renamed) for the rest of the visit. A refused close is asked again.
TEST(ReadDirectory, AListingWhoseCloseWasRefusedIsClosedAgain) {
    put_file("busy/gone/x", "x");
    Table t;
    int32_t count = -1;
    card();
    size_t refused = sim::refusals().size();
    sim::fail_call(sim::Call::IoDclose, sim::call_count(sim::Call::IoDclose) + 1, SCE_ERROR_IO);
    sim::call_as_module([&] { count = read_directory(t.records, 256, "ms0:/busy/gone/"); });
    sim::clear_faults();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(sim::refusals().size(), refused + 1) << "the close was refused once";
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sceIoRemove("ms0:/busy/gone/x"), 0);
    EXPECT_EQ(sceIoRmdir("ms0:/busy/gone"), 0) << "the listed folder stays busy";
}

TEST(RelistDirectory, ReadsCurrentDirAndResetsTheWindow) {
    put_file("relist/two", "x");
    put_file("relist/one", "x");
    card();
    strcpy(current_dir, "ms0:/relist/");
    cursor_index = 1;
    top_index = 1;
    relist_directory();
    EXPECT_EQ(entry_count, 2);
    EXPECT_EQ(cursor_index, 0);
    EXPECT_EQ(top_index, 0);
    EXPECT_STREQ(entry_table[0].name, "one");
    EXPECT_STREQ(entry_table[1].name, "two");

    strcpy(current_dir, "ms0:/relist/gone/");
    relist_directory();
    EXPECT_EQ(entry_count, 0);
}

}  // namespace
