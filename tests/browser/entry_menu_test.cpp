// The entry menu and its clipboard, on a booted console: where the menu opens,
// what the header shows, copy/cut/paste/delete, the delete question, entries
// whose name was cut, and pastes onto the entry itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "base/base.h"
#include "browser/browser.h"
#include "core/core.h"
#include "tests/copy/copy_console.h"
#include "tests/support/browser_steps.h"
#include "tests/support/harness.h"

using browser_steps::hold;
using browser_steps::list;
using browser_steps::put_cursor_on;
using copy_test::CopyConsole;
using copy_test::pattern;

namespace {

// These are the button masks used by the presses below; the scenario at the end also uses raw
// masks for the triggers and the note key.
constexpr uint32_t kUp = 0x10, kRight = 0x20, kDown = 0x40, kLeft = 0x80;
constexpr uint32_t kCross = 0x4000, kCircle = 0x2000;

// Opens the entry menu on a module thread, lets it draw, then presses the
// buttons one after the other.
struct MenuRun {
    // Set by the module task when entry_menu returns; it stays ACTION_NONE while the menu is open.
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task;
    // The task starts at construction, and 400 ms are run so that the menu has drawn before any
    // test looks at the draw log.
    MenuRun() : task([this] { action = entry_menu(); }) { sim::run_for(400'000); }
    void press(uint32_t b) { testing_support::press(b, 100'000); }
    // Runs for up to 300 ms and reports whether entry_menu has returned, so false means the menu
    // is still open.
    bool ended() { return task.run_until_done(300'000); }
};

// True when a menu frame was drawn with its top-left corner at (x, y). Callers clear the draw log
// where earlier frames could match.
bool box_at(int32_t x, int32_t y) {
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == sim::Call::MenuFrameRect && d.x1 == x && d.y1 == y) return true;
    return false;
}

// The row on screen is cursor - top, and y is where the menu frame's top must be for that row.
struct PositionCase {
    int32_t cursor, top, y;
};
void PrintTo(const PositionCase& c, std::ostream* os) { *os << "cursor " << c.cursor << " top " << c.top; }

class MenuPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(MenuPosition, BelowTheRowInTheUpperListAboveItInTheLastEight) {
    const PositionCase& c = GetParam();
    CopyConsole con;
    // Forty files give more rows than fit on screen, so top can be moved to 10 and the screen row
    // then differs from the cursor.
    for (int i = 0; i < 40; ++i) con.card.dir.write("B/f" + std::to_string(100 + i), "x");
    con.boot();
    list("ms0:/B/");
    cursor_index = c.cursor;
    top_index = c.top;
    MenuRun run;
    // Row 15 (cursor 15, or cursor 25 with top 10) puts the box below the row at 10 * 15 + 30 =
    // 180. Row 16 puts it above the row at 10 * 16 - 36 = 124, and row 23 at 194.
    EXPECT_TRUE(box_at(10, c.y));
    // Entries are 8 pixels apart, starting 8 below the frame's top, so copy is at +8 and paste,
    // the fourth entry, at +32.
    EXPECT_TRUE(sweep::printed_at(18, c.y + 8, "copy"));
    EXPECT_TRUE(sweep::printed_at(18, c.y + 32, "paste"));
    run.press(kCircle);
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(run.action, ACTION_REDRAW);
}

INSTANTIATE_TEST_SUITE_P(Rows, MenuPosition,
                         ::testing::Values(PositionCase{0, 0, 30}, PositionCase{15, 0, 180}, PositionCase{16, 0, 124},
                                           PositionCase{23, 0, 194}, PositionCase{25, 10, 180},
                                           PositionCase{26, 10, 124}));

// The placement rule for any box the menu can grow to: beside the row, never
// over its text (10 x row + 18 to + 26), on the screen; four entries of six
// letters keep the box the menu always had.
TEST(EntryMenuBox, BesideTheRowOnTheScreenForEveryRowAndSize) {
    // Tries every one of the 24 rows on screen, with 4 to 9 entries and several longest-entry
    // lengths.
    for (int32_t row = 0; row < 24; ++row) {
        for (int32_t count = 4; count <= 9; ++count) {
            for (uint32_t longest : {3u, 6u, 10u, 12u}) {
                int32_t y = 0, x2 = 0, height = 0;
                // y, x2 and height are outputs. The box's left edge is x 10, which is why the text
                // width is measured against x2 - 10.
                entry_menu_box(row, count, longest, &y, &x2, &height);
                SCOPED_TRACE("row " + std::to_string(row) + " count " + std::to_string(count));
                EXPECT_GE(height, 8 * count + 16) << "every entry inside the frame";
                EXPECT_GE(x2 - 10, static_cast<int32_t>(8 * longest + 16)) << "the longest text inside";
                EXPECT_LE(x2, 480);
                EXPECT_GE(y, 0);
                EXPECT_LE(y + height, 272);
                const int32_t text_top = 10 * row + 18, text_bottom = 10 * row + 26;
                // For row 15 the text spans 168 to 176, so a box starting at 180 clears it below.
                // For row 16, a box at 124 with height 48 ends at 172, above the text at 178.
                EXPECT_TRUE(y + height < text_top || y > text_bottom) << "the box covers the row";
                if (count == 4 && longest <= 6) {
                    // Only four short entries fix the exact place: below the row up to row 15,
                    // above it from row 16 on, with the right edge at 86 and a height of 8 * 4 +
                    // 16 = 48.
                    EXPECT_EQ(y, row <= 15 ? 10 * row + 30 : 10 * row - 36);
                    EXPECT_EQ(x2, 86);
                    EXPECT_EQ(height, 48);
                }
            }
        }
    }
}

TEST(EntryMenu, HeaderShowsTheHeldPathAndPasteIsInertWithNothingHeld) {
    CopyConsole con;
    con.card.dir.write("B/x.bin", "x");
    con.boot();
    list("ms0:/B/");
    MenuRun run;
    // The header at (140, 2) shows the held entry's full path; with nothing held it is the empty
    // path.
    EXPECT_TRUE(sweep::printed_at(140, 2, "")) << "nothing held: an empty path";
    for (int i = 0; i < 3; ++i) run.press(kDown);
    run.press(kCross);  // "paste" with nothing held
    EXPECT_FALSE(run.ended()) << "the menu stays open";
    run.press(kCircle);
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(run.action, ACTION_REDRAW);
    EXPECT_EQ(clipboard_mode, CLIP_NONE);

    // hold sets the clipboard directly, and the draw log is cleared so that the check sees only
    // the new menu's header.
    hold("ms0:/A/", "a.bin", CLIP_COPY);
    sim::clear_draw_log();
    MenuRun again;
    EXPECT_TRUE(sweep::printed_at(140, 2, "ms0:/A/a.bin"));
    again.press(kCircle);
    ASSERT_TRUE(again.ended());
}

TEST(EntryMenu, CopyInOneFolderPasteInAnotherKeepsTheClipboard) {
    CopyConsole con;
    const std::string data = pattern(9000);
    con.card.dir.write("A/a.bin", data);
    con.card.dir.write("A/b.bin", "other");
    con.boot();
    list("ms0:/A/");
    put_cursor_on("a.bin");
    MenuRun copy;
    copy.press(kCross);  // "copy"
    ASSERT_TRUE(copy.ended());
    EXPECT_EQ(copy.action, ACTION_REDRAW);
    EXPECT_EQ(clipboard_mode, CLIP_COPY);
    EXPECT_STREQ(clipboard_dir, "ms0:/A/");
    EXPECT_STREQ(clipboard_entry.name, "a.bin");

    list("ms0:/B/");
    sim::clear_draw_log();
    MenuRun paste;
    EXPECT_TRUE(sweep::printed_at(140, 2, "ms0:/A/a.bin"));
    for (int i = 0; i < 3; ++i) paste.press(kDown);
    paste.press(kCross);
    ASSERT_TRUE(paste.task.finish());
    // A successful paste asks for a relist so that the new file shows; the failed pastes further
    // down give ACTION_REDRAW instead.
    EXPECT_EQ(paste.action, ACTION_RELIST);
    EXPECT_EQ(con.read("B/a.bin"), data);
    EXPECT_EQ(con.read("A/a.bin"), data);
    EXPECT_EQ(clipboard_mode, CLIP_COPY) << "the same entry can be pasted again";
}

TEST(EntryMenu, CutAndPasteByRenameEmptiesTheClipboard) {
    CopyConsole con;
    con.card.dir.write("A/a.bin", "moving");
    con.boot();
    list("ms0:/A/");
    put_cursor_on("a.bin");
    MenuRun cut;
    // One step down from copy is cut.
    cut.press(kDown);
    cut.press(kCross);  // "cut"
    ASSERT_TRUE(cut.ended());
    EXPECT_EQ(clipboard_mode, CLIP_CUT);

    list("ms0:/B/");
    MenuRun paste;
    for (int i = 0; i < 3; ++i) paste.press(kDown);
    paste.press(kCross);
    ASSERT_TRUE(paste.task.finish());
    EXPECT_EQ(paste.action, ACTION_RELIST);
    // Within one drive, the cut is pasted by a rename: the source is gone, the data is in B, and
    // the clipboard is emptied.
    EXPECT_FALSE(con.exists("A/a.bin"));
    EXPECT_EQ(con.read("B/a.bin"), "moving");
    EXPECT_EQ(clipboard_mode, CLIP_NONE);

    sim::clear_draw_log();
    MenuRun next;
    // With the clipboard empty again, the header shows the empty path.
    EXPECT_TRUE(sweep::printed_at(140, 2, ""));
    next.press(kCircle);
    ASSERT_TRUE(next.ended());
}

TEST(EntryMenu, CopyCutAndDeleteInAnEmptyFolderLeaveTheMenuOpen) {
    CopyConsole con;
    con.boot();
    list("ms0:/B/");
    ASSERT_EQ(entry_count, 0);
    MenuRun run;
    // With no entries there is nothing for copy, cut or delete to act on, so none of them ends the
    // menu or sets the clipboard.
    run.press(kCross);  // copy
    run.press(kDown);
    run.press(kCross);  // cut
    run.press(kDown);
    run.press(kCross);  // delete
    EXPECT_FALSE(run.ended());
    EXPECT_EQ(clipboard_mode, CLIP_NONE);
    run.press(kCircle);
    ASSERT_TRUE(run.ended());
}

// ---- The delete question ----------------------------------------------------

struct DeleteCase {
    const char* what;
    std::vector<uint32_t> presses;  // after the question opened
    bool removed;
};
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.what; }

class DeleteQuestion : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteQuestion, RemovesOnlyOnYesAndListsAgainAnyway) {
    const DeleteCase& c = GetParam();
    CopyConsole con;
    con.card.dir.write("B/x.bin", "x");
    con.card.dir.write("B/y.bin", "y");
    con.boot();
    list("ms0:/B/");
    put_cursor_on("x.bin");
    MenuRun run;
    run.press(kDown);
    run.press(kDown);
    run.press(kCross);  // "delete"
    sim::run_for(300'000);
    EXPECT_TRUE(sim::screen_has_text("delete OK?"));
    // The answer starts on no, and each LEFT or RIGHT press switches it, so one press gives yes
    // and two give no again. kRight + 1 matches no press in the cases and marks the long hold.
    for (uint32_t b : c.presses) {
        if (b == kRight + 1) {  // RIGHT held for a whole second
            sim::set_buttons(kRight);
            sim::run_for(1'000'000);
            sim::set_buttons(0);
            // Releasing and running on ends the held button before CROSS, so that CROSS counts as
            // a press of its own.
            sim::run_for(100'000);
        } else {
            run.press(b);
        }
    }
    ASSERT_TRUE(run.task.finish());
    EXPECT_EQ(run.action, ACTION_RELIST);
    EXPECT_EQ(con.exists("B/x.bin"), !c.removed);
    EXPECT_TRUE(con.exists("B/y.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DeleteQuestion,
    ::testing::Values(DeleteCase{"no", {kCross}, false}, DeleteCase{"cancel", {kCircle}, false},
                      DeleteCase{"yes", {kRight, kCross}, true}, DeleteCase{"yes by left", {kLeft, kCross}, true},
                      DeleteCase{"yes then no", {kRight, kLeft, kCross}, false},
                      DeleteCase{"yes then cancel", {kRight, kCircle}, false},
                      DeleteCase{"right held long switches once", {kRight + 1, kCross}, true}),
    testing_support::NamedByWhat{});

TEST(DeleteQuestion, AReadOnlyFileStaysAndTheBoxSaysDeleteError) {
    CopyConsole con;
    con.card.dir.write("B/ro.bin", "r");
    // Making the file read-only on the host makes the console's remove fail, so answering yes to
    // the delete ends in the error box.
    ASSERT_EQ(chmod((con.card.dir.path() + "/B/ro.bin").c_str(), 0444), 0);
    con.boot();
    list("ms0:/B/");
    put_cursor_on("ro.bin");
    MenuRun run;
    run.press(kDown);
    run.press(kDown);
    run.press(kCross);  // "delete"
    sim::run_for(300'000);
    ASSERT_TRUE(sim::screen_has_text("delete OK?"));
    run.press(kRight);
    run.press(kCross);  // "yes"
    sim::run_for(300'000);
    EXPECT_TRUE(sim::screen_has_text("delete error"));
    EXPECT_FALSE(run.task.done());  // the box waits for a press
    run.press(kCross);
    ASSERT_TRUE(run.task.finish());
    EXPECT_EQ(run.action, ACTION_RELIST);
    EXPECT_EQ(con.card.dir.read("B/ro.bin"), "r");
}

// A cut read-only file pasted, with the console's answer to renaming one
// unknown: refused (the simulator's default) or allowed. Either way the
// console's rename does not take it to another folder: the copy is made, the
// source cannot be removed, and the box shows the removal's code while both
// copies stay whole and the clipboard keeps the file.
struct ReadOnlyMoveCase {
    const char* what;
    bool rename_allowed;
    const char* into;
};
void PrintTo(const ReadOnlyMoveCase& c, std::ostream* os) { *os << c.what; }

class ReadOnlyMove : public ::testing::TestWithParam<ReadOnlyMoveCase> {};

TEST_P(ReadOnlyMove, IsCopiedAndNeverLost) {
    const ReadOnlyMoveCase& c = GetParam();
    CopyConsole con;
    testing_support::TempDir ef;
    ef.mkdir("B");
    // ef0 is mapped to another temporary folder so that the paste can cross drives.
    con.card.config.devices["ef0"] = ef.path();
    // Sets whether the simulated console lets a read-only file be renamed.
    con.card.config.rename_read_only = c.rename_allowed;
    const std::string data = pattern(9000);
    con.card.dir.write("A/ro.bin", data);
    ASSERT_EQ(chmod(con.path("A/ro.bin").c_str(), 0444), 0);
    con.boot();
    hold("ms0:/A/", "ro.bin", CLIP_CUT);
    list(c.into);
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task([&] { action = paste_clipboard("ms0:/A/ro.bin"); });
    ASSERT_TRUE(task.finish());
    // The copy lands in B on whichever drive the case's into names.
    const std::string target = std::string(c.into) == "ef0:/B/" ? ef.path() + "/B/ro.bin" : con.path("B/ro.bin");
    EXPECT_EQ(testing_support::read_host_file(target), data);
    // The result is ACTION_REDRAW rather than ACTION_RELIST because the paste counts as failed:
    // the source could not be removed.
    EXPECT_EQ(action, ACTION_REDRAW);
    EXPECT_EQ(con.read("A/ro.bin"), data);
    EXPECT_EQ(clipboard_mode, CLIP_CUT);
    EXPECT_TRUE(sweep::printed("error: -2147418099")) << "permission denied, 0x8001000D";
    // No file descriptor is left open after the failed move.
    EXPECT_EQ(sim::open_descriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ReadOnlyMove,
    ::testing::Values(ReadOnlyMoveCase{"one drive rename refused", false, "ms0:/B/"},
                      ReadOnlyMoveCase{"one drive rename allowed", true, "ms0:/B/"},
                      ReadOnlyMoveCase{"across drives rename refused", false, "ef0:/B/"},
                      ReadOnlyMoveCase{"across drives rename allowed", true, "ef0:/B/"}),
    testing_support::NamedByWhat{});

TEST(DeleteQuestion, SuspendQueryEndsItWithoutRemoving) {
    CopyConsole con;
    con.card.dir.write("B/x.bin", "x");
    con.boot();
    list("ms0:/B/");
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task([&] {
        // The question runs alone on the module thread, and the task is done only once
        // confirm_delete has returned.
        confirm_delete(30);
        action = ACTION_RELIST;
    });
    sim::run_for(400'000);
    testing_support::press(kRight);  // "yes" is chosen but not confirmed
    EXPECT_FALSE(task.done());
    // The suspend query arrives before CROSS confirms yes; the question must return and the file
    // must stay.
    sim::deliver_event(0x100);
    ASSERT_TRUE(task.run_until_done(200'000));
    EXPECT_TRUE(con.exists("B/x.bin"));
}

// A disc cannot be written: a copy or move onto it ends in the copy's usual
// box (the target cannot be created, -3), a delete on it in "delete error",
// and nothing changes on either drive.
TEST(EntryMenu, NothingIsWrittenOntoTheDisc) {
    CopyConsole con;
    testing_support::TempDir umd;
    umd.write("GAME/disc.bin", "disc");
    // The temporary folder is mapped as the disc drive, with a file already on it for the delete
    // below.
    con.card.config.devices["umd0"] = umd.path();
    const std::string data = pattern(5000);
    con.card.dir.write("A/a.bin", data);
    con.boot();
    // Both clipboard modes are pasted onto the disc. Each fails the same way and leaves the
    // clipboard and the source untouched.
    for (ClipboardMode mode : {CLIP_COPY, CLIP_CUT}) {
        SCOPED_TRACE(mode == CLIP_COPY ? "copy" : "cut");
        hold("ms0:/A/", "a.bin", mode);
        list("umd0:/GAME/");
        sim::clear_draw_log();
        BrowserAction action = ACTION_NONE;
        sweep::ModuleTask task([&] { action = paste_clipboard("ms0:/A/a.bin"); });
        ASSERT_TRUE(task.finish());
        EXPECT_EQ(action, ACTION_REDRAW);
        EXPECT_TRUE(sweep::printed("error: -3"));
        EXPECT_EQ(clipboard_mode, mode);
        EXPECT_EQ(con.read("A/a.bin"), data);
        EXPECT_FALSE(umd.exists("GAME/a.bin"));
    }

    list("umd0:/GAME/");
    put_cursor_on("disc.bin");
    sim::clear_draw_log();
    sweep::ModuleTask task([] { confirm_delete(30); });
    sim::run_for(400'000);
    testing_support::press(kRight);
    testing_support::press(kCross);  // "yes"
    ASSERT_TRUE(task.finish());
    EXPECT_TRUE(sweep::printed("delete error"));
    EXPECT_EQ(umd.read("GAME/disc.bin"), "disc");
    EXPECT_EQ(sim::open_descriptors(), 0);
}

// ---- Entries that must not be acted on, pastes onto themselves -------------

TEST(EntryMenu, EntryWithACutNameIsNeverCopiedCutOrDeleted) {
    CopyConsole con;
    // An 80-byte name is longer than an entry can hold, so it is listed cut and marked.
    const std::string long_name(80, 'n');
    con.card.dir.write("B/" + long_name, "long");
    con.boot();
    list("ms0:/B/");
    ASSERT_EQ(entry_count, 1);
    ASSERT_TRUE(entry_name_is_cut(&entry_table[0]));
    for (int choice = 0; choice < 3; ++choice) {  // copy, cut, delete
        MenuRun run;
        for (int i = 0; i < choice; ++i) run.press(kDown);
        run.press(kCross);
        // For delete, the question must not even appear for an entry whose stored name is not its
        // real one.
        if (choice == 2) {
            sim::run_for(300'000);
            EXPECT_FALSE(sim::screen_has_text("delete OK?"));
        }
        ASSERT_TRUE(run.task.finish()) << "choice " << choice;
        EXPECT_EQ(clipboard_mode, CLIP_NONE);
        EXPECT_TRUE(con.exists("B/" + long_name));
    }
}

// Describes a clipboard entry and the folder it is pasted into; each case is a paste onto the
// entry itself or into its own subtree.
struct SelfCase {
    const char* what;
    ClipboardMode mode;
    const char* held_dir;
    const char* held_name;
    const char* paste_in;
};
void PrintTo(const SelfCase& c, std::ostream* os) { *os << c.what; }

class PasteOntoItself : public ::testing::TestWithParam<SelfCase> {};

TEST_P(PasteOntoItself, NeverLosesTheSource) {
    const SelfCase& c = GetParam();
    CopyConsole con;
    const std::string data = pattern(7000);
    con.card.dir.write("A/a.bin", data);
    con.card.dir.write("A/D/inner.bin", data);
    // A/D holds a file and a subfolder, so that a folder pasted into D or into D/E targets its own
    // subtree.
    con.card.dir.mkdir("A/D/E");
    con.boot();
    hold(c.held_dir, c.held_name, c.mode);
    list(c.paste_in);
    uint64_t renames = sim::call_count(sim::Call::IoRename);
    BrowserAction action = ACTION_NONE;
    // The held path is built from the case's spelling. The third case spells the folder and the
    // name in other case, which the FAT card treats as the same entry.
    std::string held = std::string(c.held_dir) + c.held_name;
    sweep::ModuleTask task([&] { action = paste_clipboard(held.c_str()); });
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(action, ACTION_REDRAW);
    EXPECT_EQ(sim::call_count(sim::Call::IoRename), renames) << "the rename is never asked for";
    EXPECT_EQ(con.read("A/a.bin"), data);
    EXPECT_EQ(con.read("A/D/inner.bin"), data);
    EXPECT_TRUE(con.exists("A/D/E"));
    EXPECT_EQ(clipboard_mode, c.mode) << "a failed paste changes nothing";
    EXPECT_EQ(sim::open_descriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SelfPastes, PasteOntoItself,
    ::testing::Values(SelfCase{"copy into its own folder", CLIP_COPY, "ms0:/A/", "a.bin", "ms0:/A/"},
                      SelfCase{"move into its own folder", CLIP_CUT, "ms0:/A/", "a.bin", "ms0:/A/"},
                      SelfCase{"move into its own folder spelt otherwise", CLIP_CUT, "ms0:/a/", "A.BIN", "ms0:/A/"},
                      SelfCase{"folder into itself", CLIP_CUT, "ms0:/A/", "D", "ms0:/A/D/"},
                      SelfCase{"folder below itself", CLIP_CUT, "ms0:/A/", "D", "ms0:/A/D/E/"},
                      SelfCase{"folder copied into itself", CLIP_COPY, "ms0:/A/", "D", "ms0:/A/D/"}),
    testing_support::NamedByWhat{});

// ---- The whole module, from the hotkey -------------------------------------

TEST(EntryMenuScenario, CopyAndPasteThroughTheBrowser) {
    CopyConsole con;
    const std::string data = pattern(10000);
    con.card.dir.write("A/a.bin", data);
    // boot_and_start runs the whole module, so the hotkey, not a direct call, opens the browser.
    testing_support::boot_and_start(con.card.config);
    using testing_support::press;
    press(0x100 | 0x800000, 300'000);  // LTRIGGER + NOTE: the menu opens on ms0:/
    ASSERT_EQ(menu_running, 1);
    // The root listing's order is not assumed: A's index is found by name.
    int32_t a = -1;
    for (int32_t i = 0; i < entry_count; ++i)
        if (std::strcmp(entry_table[i].name, "A") == 0) a = i;
    ASSERT_GE(a, 0);
    ASSERT_EQ(cursor_index, 0);
    for (int32_t i = 0; i < a; ++i) press(kDown);
    press(0x200);  // RTRIGGER: into A
    ASSERT_STREQ(current_dir, "ms0:/A/");
    // The first CROSS opens the entry menu on A's only file, and the second chooses copy, the
    // menu's first entry.
    press(kCross);
    press(kCross);  // "copy"
    ASSERT_EQ(clipboard_mode, CLIP_COPY);
    press(0x100);  // LTRIGGER: back to ms0:/
    // Steps down until B is under the cursor, bounded by entry_count so that a missing B cannot
    // loop forever.
    for (int32_t i = 0; i < entry_count && std::strcmp(entry_table[cursor_index].name, "B") != 0; ++i) press(kDown);
    ASSERT_STREQ(entry_table[cursor_index].name, "B");
    press(0x200);
    ASSERT_STREQ(current_dir, "ms0:/B/");
    press(kCross);
    EXPECT_TRUE(sim::screen_has_text("ms0:/A/a.bin"));
    for (int i = 0; i < 3; ++i) press(kDown);
    press(kCross);  // "paste"
    // A second of run time lets the paste finish and the folder be listed again.
    sim::run_for(1'000'000);
    EXPECT_EQ(con.read("B/a.bin"), data);
    EXPECT_EQ(entry_count, 1) << "ms0:/B/ was listed again";
    EXPECT_EQ(clipboard_mode, CLIP_COPY);
    EXPECT_EQ(sim::open_descriptors(), 0);
    // The visit leaves no descriptor open and no allocated block behind.
    EXPECT_EQ(sim::live_blocks(), 0);
}

}  // namespace
