// Several marked entries through the entry menu: the header, copy, cut and
// paste of a set of files and folders (on one drive and across drives),
// "file exists" and folders without folder_ops, the delete question for a
// set, and a cancel part way through a paste.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "core/core.h"
#include "settings/settings.h"
#include "tests/copy/copy_console.h"
#include "tests/copy/folder_tree.h"
#include "tests/support/browser_steps.h"
#include "tests/support/harness.h"

using browser_steps::list;
using browser_steps::put_cursor_on;
using copy_test::CopyConsole;
using copy_test::kChunk;
using copy_test::pattern;
using folder_test::snapshot;
using folder_test::Tree;

namespace {

constexpr uint32_t kDown = 0x40, kRight = 0x20;
constexpr uint32_t kCross = 0x4000, kCircle = 0x2000;

struct MenuRun {
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task;
    MenuRun() : task([this] { action = entry_menu(); }) { sim::run_for(400'000); }
    void press(uint32_t b) { testing_support::press(b, 100'000); }
    // Picks the n-th action of the menu (0 copy, 1 cut, 2 delete, 3 paste).
    void pick(int n) {
        for (int i = 0; i < n; ++i) press(kDown);
        press(kCross);
    }
};

void mark(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        put_cursor_on(n.c_str());
        ASSERT_EQ(toggle_mark(), ACTION_NONE);
    }
}

// Marks names in dir and holds them with the menu's "copy" (0) or "cut" (1),
// then lists into, the draw log cleared for what a paste draws there.
void hold_marked_then_list(const char* dir, const std::vector<std::string>& names, int action, const char* into) {
    list(dir);
    mark(names);
    MenuRun run;
    run.pick(action);
    ASSERT_TRUE(run.task.finish());
    list(into);
    sim::clear_draw_log();
}

std::vector<std::string> held_names() {
    std::vector<std::string> out;
    if (clipboard_mode == CLIP_NONE) return out;
    if (clipboard_set_count == 0) return {clipboard_entry.name};
    for (int32_t i = 0; i < clipboard_set_count; ++i) out.emplace_back(clipboard_set[i].name);
    return out;
}

// ms0:/A/ (or a drive's A/) with two files of a few chunks, a folder tree
// and a file that is not marked.
struct SetCard {
    std::string one = pattern(2 * kChunk + 10, 1);
    std::string two = pattern(700, 2);
    void make(const testing_support::TempDir& dir) const {
        dir.write("A/one.bin", one);
        dir.write("A/two.bin", two);
        folder_test::make_save(dir, "A/SAVE");
        dir.write("A/other.bin", "not marked");
    }
};

TEST(MarkedSet, CopyHoldsThemAllAndPasteBringsThemAll) {
    CopyConsole con;
    SetCard set;
    set.make(con.card.dir);
    const Tree save = snapshot(con.path("A/SAVE"));
    con.boot();
    folder_ops = 1;
    more_actions = 1;
    list("ms0:/A/");
    mark({"two.bin", "SAVE", "one.bin"});
    MenuRun copy;
    EXPECT_TRUE(sweep::printed_at(140, 2, "3 marked"));
    copy.pick(0);
    ASSERT_TRUE(copy.task.finish());
    EXPECT_EQ(held_names(), (std::vector<std::string>{"one.bin", "SAVE", "two.bin"})) << "in the listing's order";
    EXPECT_EQ(clipboard_mode, CLIP_COPY);
    EXPECT_EQ(mark_count, 3) << "the marks stay until a new listing";

    list("ms0:/B/");
    sim::clear_draw_log();
    MenuRun paste;
    EXPECT_TRUE(sweep::printed_at(140, 2, "ms0:/A/ 3 entries"));
    paste.pick(3);
    ASSERT_TRUE(paste.task.finish());
    EXPECT_EQ(paste.action, ACTION_RELIST);
    for (const char* line : {"file 1/3", "file 2/3", "file 3/3"})
        EXPECT_TRUE(sweep::printed_at(32, 38, line)) << line;
    EXPECT_EQ(con.read("B/one.bin"), set.one);
    EXPECT_EQ(con.read("B/two.bin"), set.two);
    EXPECT_EQ(snapshot(con.path("B/SAVE")), save);
    EXPECT_FALSE(con.exists("B/other.bin"));
    EXPECT_EQ(snapshot(con.path("A/SAVE")), save);
    EXPECT_EQ(held_names().size(), 3u) << "a copy keeps every entry";
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

// A cut set across drives moves everything and empties the clipboard; on one
// drive, an entry whose name is taken is skipped, said at the end, and is
// exactly what the clipboard keeps.
struct MoveCase {
    const char* what;
    bool across_drives;
    bool one_exists;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.what; }
class MarkedMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MarkedMove, MovesWhatItCanAndHoldsTheRest) {
    const MoveCase& c = GetParam();
    CopyConsole con;
    testing_support::TempDir ef;
    con.card.config.devices["ef0"] = ef.path();
    SetCard set;
    const testing_support::TempDir& from = c.across_drives ? ef : con.card.dir;
    set.make(from);
    if (c.one_exists) con.card.dir.write("B/two.bin", "theirs");
    const Tree save = snapshot(from.path() + "/A/SAVE");
    con.boot();
    folder_ops = 1;
    more_actions = 1;
    hold_marked_then_list(c.across_drives ? "ef0:/A/" : "ms0:/A/", {"one.bin", "two.bin", "SAVE"}, 1, "ms0:/B/");
    ASSERT_EQ(clipboard_mode, CLIP_CUT);
    MenuRun paste;
    paste.pick(3);
    ASSERT_TRUE(paste.task.finish());
    EXPECT_EQ(paste.action, ACTION_RELIST);
    EXPECT_EQ(con.read("B/one.bin"), set.one);
    EXPECT_EQ(snapshot(con.path("B/SAVE")), save);
    EXPECT_FALSE(from.exists("A/one.bin"));
    EXPECT_FALSE(from.exists("A/SAVE"));
    EXPECT_EQ(from.read("A/other.bin"), "not marked");
    if (c.one_exists) {
        EXPECT_TRUE(sweep::printed("2 pasted, 1 exists"));
        EXPECT_EQ(con.read("B/two.bin"), "theirs");
        EXPECT_EQ(from.read("A/two.bin"), set.two);
        EXPECT_EQ(held_names(), std::vector<std::string>{"two.bin"});
        EXPECT_EQ(clipboard_set_count, 0) << "one left is held as one entry";
        EXPECT_EQ(clipboard_mode, CLIP_CUT);
    } else {
        EXPECT_EQ(con.read("B/two.bin"), set.two);
        EXPECT_FALSE(from.exists("A/two.bin"));
        EXPECT_EQ(clipboard_mode, CLIP_NONE);
        EXPECT_FALSE(sweep::printed("3 pasted"));
    }
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Moves, MarkedMove,
                         ::testing::Values(MoveCase{"across drives", true, false},
                                           MoveCase{"one drive", false, false},
                                           MoveCase{"one drive one name taken", false, true},
                                           MoveCase{"across drives one name taken", true, true}),
                         testing_support::NamedByWhat{});

TEST(MarkedSet, WithoutFolderOpsFoldersAreSkippedAndStayHeld) {
    CopyConsole con;
    SetCard set;
    set.make(con.card.dir);
    con.boot();
    more_actions = 1;
    hold_marked_then_list("ms0:/A/", {"one.bin", "two.bin", "SAVE"}, 1, "ms0:/B/");
    MenuRun paste;
    paste.pick(3);
    ASSERT_TRUE(paste.task.finish());
    EXPECT_TRUE(sweep::printed("2 pasted, 1 skipped"));
    EXPECT_EQ(con.read("B/one.bin"), set.one);
    EXPECT_FALSE(con.exists("B/SAVE"));
    EXPECT_TRUE(con.exists("A/SAVE/DATA.BIN"));
    EXPECT_EQ(held_names(), std::vector<std::string>{"SAVE"});
}

// A paste that fails at its first entry (the disc cannot be written) stops
// there: the box gives the error, the entry and the count done, nothing is
// written and the cut set stays held whole.
TEST(MarkedSet, AFailedPasteNamesTheEntryAndKeepsTheSet) {
    CopyConsole con;
    testing_support::TempDir umd;
    umd.mkdir("GAME");
    con.card.config.devices["umd0"] = umd.path();
    SetCard set;
    set.make(con.card.dir);
    con.boot();
    folder_ops = 1;
    more_actions = 1;
    hold_marked_then_list("ms0:/A/", {"one.bin", "two.bin", "SAVE"}, 1, "umd0:/GAME/");
    MenuRun paste;
    paste.pick(3);
    ASSERT_TRUE(paste.task.finish());
    EXPECT_EQ(paste.action, ACTION_REDRAW);
    EXPECT_TRUE(sweep::printed_at(32, 42, "error: -3"));
    EXPECT_TRUE(sweep::printed_at(32, 54, "one.bin"));
    EXPECT_TRUE(sweep::printed_at(32, 66, "0 of 3 done"));
    EXPECT_FALSE(sweep::printed("file 2/3")) << "nothing after the failed entry";
    EXPECT_EQ(held_names(), (std::vector<std::string>{"one.bin", "SAVE", "two.bin"}));
    EXPECT_EQ(con.read("A/one.bin"), set.one);
    EXPECT_TRUE(std::filesystem::is_empty(umd.path() + "/GAME"));
    EXPECT_EQ(sim::open_descriptors(), 0);
}

// The box of a stopped paste names an entry of the longest name kelbo acts
// on (66 bytes, Japanese ones among them) whole and inside the screen: over
// two lines, split between characters.
TEST(MarkedSet, AStoppedPasteShowsALongNameWholeOnTheScreen) {
    CopyConsole con;
    testing_support::TempDir umd;
    umd.mkdir("GAME");
    con.card.config.devices["umd0"] = umd.path();
    // 66 bytes in Shift-JIS: 50 ASCII bytes, then eight double-byte characters.
    const std::string head(50, 'L');
    const std::string name = head + "日記日記日記日記";
    con.card.dir.write("A/" + name, "data");
    con.card.dir.write("A/two.bin", "two");
    con.boot();
    more_actions = 1;
    std::string shown;  // the name as the module spells it (Shift-JIS)
    list("ms0:/A/");
    for (int32_t i = 0; i < entry_count; ++i)
        if (std::string(entry_table[i].name) != "two.bin") shown = entry_table[i].name;
    ASSERT_EQ(shown.size(), 66u);
    mark({"two.bin"});
    put_cursor_on(shown.c_str());
    ASSERT_EQ(toggle_mark(), ACTION_NONE);
    MenuRun cut;
    cut.pick(1);
    ASSERT_TRUE(cut.task.finish());
    list("umd0:/GAME/");
    sim::clear_draw_log();
    MenuRun paste;
    paste.pick(3);
    ASSERT_TRUE(paste.task.finish());
    ASSERT_TRUE(sweep::printed_at(32, 42, "error: -3"));
    std::string lines;
    bool after = false;
    for (const sim::DrawCall& d : sim::draw_log()) {
        if (d.op != sim::Call::MenuPrint) continue;
        EXPECT_LE(d.x1 + 8 * static_cast<int32_t>(d.text.size()), 480) << "past the screen: " << d.text;
        if (d.x1 == 32 && d.text == "error: -3") after = true;
        else if (after && d.x1 == 32 && d.text.find(" done") == std::string::npos) lines += d.text;
    }
    EXPECT_EQ(lines, shown) << "the name, whole and in order";
    EXPECT_TRUE(sweep::printed("0 of 2 done"));
}

// A cut set that stops at an entry whose copy is whole in the folder shown
// but whose source could not all be removed (a read-only file: the file
// itself, or one inside a folder): the copy is on the card there, so the
// folder shown is listed again, as after one such entry pasted alone.
struct LeftCopyCase {
    const char* what;
    const char* entry;     // the first marked entry
    const char* readonly;  // the read-only file, under A/
};
void PrintTo(const LeftCopyCase& c, std::ostream* os) { *os << c.what; }
class MarkedLeftCopy : public ::testing::TestWithParam<LeftCopyCase> {};

TEST_P(MarkedLeftCopy, TheFolderShownIsListedAgain) {
    const LeftCopyCase& c = GetParam();
    CopyConsole con;
    SetCard set;
    set.make(con.card.dir);
    con.card.dir.write(std::string("A/") + c.readonly, pattern(900, 4));
    ASSERT_EQ(chmod(con.path(std::string("A/") + c.readonly).c_str(), 0444), 0);
    con.boot();
    folder_ops = 1;
    more_actions = 1;
    hold_marked_then_list("ms0:/A/", {c.entry, "two.bin"}, 1, "ms0:/B/");
    MenuRun paste;
    paste.pick(3);
    ASSERT_TRUE(paste.task.finish());
    EXPECT_TRUE(sweep::printed_at(32, 66, "0 of 2 done"));
    EXPECT_TRUE(con.exists(std::string("B/") + c.entry)) << "the copy stays whole";
    EXPECT_EQ(paste.action, ACTION_RELIST) << "the copy in the folder shown is not listed";
    EXPECT_FALSE(con.exists("B/two.bin"));
    EXPECT_EQ(held_names(), (std::vector<std::string>{c.entry, "two.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Stops, MarkedLeftCopy,
                         ::testing::Values(LeftCopyCase{"a read-only file", "one.bin", "one.bin"},
                                           LeftCopyCase{"a folder holding one", "SAVE", "SAVE/RO.BIN"}),
                         testing_support::NamedByWhat{});

// ---- Read-back ------------------------------------------------------------------

// verify_copy on, and the card stores one byte of the second entry's only
// write changed: the first entry is done (moved, after a cut), the second is
// rolled back as alone ("verify error", no target, its source whole), the
// third is untouched; a cut keeps exactly the two not moved.
struct VerifyCase {
    const char* what;
    ClipboardMode mode;
    bool folder;  // the failing entry is a folder with one file
};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.what; }
class MarkedReadBack : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(MarkedReadBack, StopsAtTheBadCopyAndRollsBackThatEntryOnly) {
    const VerifyCase& c = GetParam();
    CopyConsole con;
    // Each file smaller than a chunk: one write apiece.
    const std::string a = pattern(300, 1), b = pattern(500, 2), d = pattern(700, 3);
    con.card.dir.write("A/a.bin", a);
    const char* failing = c.folder ? "b_dir" : "b.bin";
    con.card.dir.write(c.folder ? "A/b_dir/in.bin" : "A/b.bin", b);
    con.card.dir.write("A/c.bin", d);
    const Tree source_b = snapshot(con.path("A"));
    con.boot();
    folder_ops = 1;
    more_actions = 1;
    verify_copy = 1;
    hold_marked_then_list("ms0:/A/", {"a.bin", failing, "c.bin"}, c.mode == CLIP_CUT ? 1 : 0, "ms0:/B/");
    sim::corrupt_call(sim::Call::IoWrite, sim::call_count(sim::Call::IoWrite) + 2, 7);
    MenuRun paste;
    paste.pick(3);
    ASSERT_TRUE(paste.task.finish());

    EXPECT_EQ(paste.action, ACTION_RELIST) << "the first entry was pasted";
    EXPECT_TRUE(sweep::printed_at(32, 42, "verify error"));
    EXPECT_TRUE(sweep::printed_at(32, 54, failing));
    EXPECT_TRUE(sweep::printed_at(32, 66, "1 of 3 done"));
    EXPECT_TRUE(sweep::printed_at(32, 38, "file 1/3    ")) << "the label put back after the read-back";
    EXPECT_FALSE(sweep::printed("file 3/3")) << "nothing after the failed entry";
    EXPECT_EQ(snapshot(con.path("B")), (Tree{{"a.bin", a}})) << "only the first entry's copy";
    Tree left = source_b;
    if (c.mode == CLIP_CUT) left.erase("a.bin");
    EXPECT_EQ(snapshot(con.path("A")), left);
    if (c.mode == CLIP_CUT)
        EXPECT_EQ(held_names(), (std::vector<std::string>{failing, "c.bin"}));
    else
        EXPECT_EQ(held_names(), (std::vector<std::string>{"a.bin", failing, "c.bin"}));
    EXPECT_EQ(clipboard_mode, c.mode);
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sets, MarkedReadBack,
                         ::testing::Values(VerifyCase{"copy failing at a file", CLIP_COPY, false},
                                           VerifyCase{"cut failing at a file", CLIP_CUT, false},
                                           VerifyCase{"copy failing in a folder", CLIP_COPY, true},
                                           VerifyCase{"cut failing in a folder", CLIP_CUT, true}),
                         testing_support::NamedByWhat{});

// ---- Free room -----------------------------------------------------------------

// The room of the whole set is asked before anything is written: on a card
// of 64 KiB clusters, two files of a cluster and a bit (two clusters each),
// a folder with one small file (two clusters) and a file whose name is taken
// in B (needs nothing): 6 clusters.
struct RoomCase {
    const char* what;
    int free_clusters;
    bool pasted;
};
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.what; }
class MarkedRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(MarkedRoom, TheWholeSetFitsOrNothingIsWritten) {
    const RoomCase& c = GetParam();
    constexpr uint32_t kCluster = 65536;
    CopyConsole con;
    con.card.config.card_bytes = 64ull * 1024 * 1024;
    con.card.config.card_cluster = kCluster;
    const std::string data = pattern(kCluster + 10);
    con.card.dir.write("A/one.bin", data);
    con.card.dir.write("A/two.bin", data);
    con.card.dir.write("A/SAVE/x.bin", "x");
    con.card.dir.write("A/taken.bin", data);
    con.card.dir.write("B/taken.bin", "theirs");
    con.boot();
    folder_ops = 1;
    more_actions = 1;
    DriveSpace space{};
    sim::call_as_module([&] { drive_space("ms0:/", &space); });
    ASSERT_GT(space.free_bytes, uint64_t{c.free_clusters + 1} * kCluster);
    con.card.dir.write("filler.bin", std::string(space.free_bytes - uint64_t{c.free_clusters} * kCluster, 'f'));
    hold_marked_then_list("ms0:/A/", {"one.bin", "two.bin", "SAVE", "taken.bin"}, 1, "ms0:/B/");
    MenuRun paste;
    paste.pick(3);
    ASSERT_TRUE(paste.task.finish());
    EXPECT_EQ(sweep::printed("not enough space"), !c.pasted);
    EXPECT_EQ(con.exists("B/one.bin"), c.pasted);
    EXPECT_EQ(con.exists("B/two.bin"), c.pasted);
    EXPECT_EQ(con.exists("B/SAVE"), c.pasted);
    EXPECT_EQ(con.read("B/taken.bin"), "theirs");
    EXPECT_EQ(con.exists("A/one.bin"), !c.pasted);
    if (!c.pasted) {
        EXPECT_TRUE(sweep::printed("need " + std::to_string(6 * kCluster / 1024) + " kB"));
        EXPECT_FALSE(sweep::printed("file 1/4")) << "nothing started";
        EXPECT_EQ(held_names().size(), 4u);
    } else {
        EXPECT_TRUE(sweep::printed("3 pasted, 1 exists"));
        EXPECT_EQ(held_names(), std::vector<std::string>{"taken.bin"});
    }
}

INSTANTIATE_TEST_SUITE_P(Room, MarkedRoom,
                         ::testing::Values(RoomCase{"exactly enough", 6, true},
                                           RoomCase{"a cluster short", 5, false}),
                         testing_support::NamedByWhat{});

// ---- Delete ------------------------------------------------------------------

struct DeleteCase {
    const char* what;
    bool folder_ops;
    std::vector<uint32_t> answer;
    bool removed;
};
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.what; }
class MarkedDelete : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(MarkedDelete, AsksOnceAndFoldersFollowFolderOps) {
    const DeleteCase& c = GetParam();
    CopyConsole con;
    SetCard set;
    set.make(con.card.dir);
    con.boot();
    folder_ops = c.folder_ops ? 1 : 0;
    more_actions = 1;
    list("ms0:/A/");
    mark({"one.bin", "two.bin", "SAVE"});
    MenuRun run;
    run.pick(2);
    sim::run_for(300'000);
    EXPECT_TRUE(sweep::printed("delete 3 entries?")) << "one question";
    EXPECT_TRUE(sweep::printed("no"));
    for (uint32_t b : c.answer) run.press(b);
    ASSERT_TRUE(run.task.finish());
    EXPECT_EQ(run.action, ACTION_RELIST);
    EXPECT_EQ(con.exists("A/one.bin"), !c.removed);
    EXPECT_EQ(con.exists("A/two.bin"), !c.removed);
    EXPECT_EQ(con.exists("A/SAVE"), !(c.removed && c.folder_ops));
    EXPECT_EQ(con.read("A/other.bin"), "not marked");
    EXPECT_EQ(sweep::printed("2 deleted, 1 not deleted"), c.removed && !c.folder_ops);
    EXPECT_EQ(sim::open_descriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, MarkedDelete,
                         ::testing::Values(DeleteCase{"no", true, {kCross}, false},
                                           DeleteCase{"cancel", true, {kCircle}, false},
                                           DeleteCase{"yes with folder ops", true, {kRight, kCross}, true},
                                           DeleteCase{"yes without folder ops", false, {kRight, kCross}, true}),
                         testing_support::NamedByWhat{});

// ---- Cancel ------------------------------------------------------------------

// The cancel button held once the first file is whole: the paste stops
// between files or inside the second; the first stays, nothing of the second
// is left, the third is untouched, and the box says where it stopped.
TEST(MarkedSet, CancelPartWayKeepsWhatIsDone) {
    CopyConsole con(kChunk, true);  // the storage speed model: chunks take time
    const std::string big = pattern(64 * kChunk, 3);
    for (const char* n : {"a.bin", "b.bin", "c.bin"}) con.card.dir.write(std::string("A/") + n, big);
    con.boot();
    more_actions = 1;
    hold_marked_then_list("ms0:/A/", {"a.bin", "b.bin", "c.bin"}, 1, "ms0:/B/");
    MenuRun paste;
    for (int i = 0; i < 3; ++i) paste.press(kDown);
    sim::set_buttons(kCross);  // "paste", which starts on the release
    sim::run_for(100'000);
    sim::set_buttons(0);
    ASSERT_TRUE(sim::run_until_true([&] { return !con.exists("A/a.bin"); }, 20'000'000)) << "the first never moved";
    sim::set_buttons(kCircle);
    ASSERT_TRUE(sim::run_until_true([] { return sweep::printed("canceled"); }, 20'000'000));
    sim::set_buttons(0);
    EXPECT_TRUE(sweep::printed("1 of 3 done"));
    EXPECT_EQ(con.read("B/a.bin"), big);
    EXPECT_FALSE(con.exists("B/b.bin"));
    EXPECT_FALSE(con.exists("B/c.bin"));
    EXPECT_EQ(con.read("A/b.bin"), big);
    EXPECT_EQ(con.read("A/c.bin"), big);
    ASSERT_TRUE(paste.task.finish());
    EXPECT_EQ(held_names(), (std::vector<std::string>{"b.bin", "c.bin"}));
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

}  // namespace
