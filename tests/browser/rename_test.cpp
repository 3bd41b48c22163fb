// Rename and new folder (more_actions): the on-screen keyboard driven with
// the pad, every refusal of a name, the case-only rename, and the clipboard
// following a renamed entry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/base.h"
#include "browser/browser.h"
#include "settings/settings.h"
#include "sim/frame_buffer.h"
#include "tests/browser/menu_scenario.h"
#include "tests/copy/copy_console.h"
#include "tests/copy/folder_tree.h"
#include "tests/support/browser_steps.h"
#include "tests/support/harness.h"

using browser_steps::hold;
using browser_steps::list;
using browser_steps::put_cursor_on;
using copy_test::CopyConsole;
using copy_test::pattern;
using folder_test::snapshot;
using sim::Call;

namespace {

// Pad button bit masks handed to testing_support::press and sim::set_buttons; each is a distinct
// single bit, so pressing one never also reads as another.
constexpr uint32_t kUp = 0x10, kRight = 0x20, kDown = 0x40, kLeft = 0x80;
// In these tests cross confirms (picks a menu entry, presses a key, dismisses a box), circle
// cancels, and the left trigger moves the text cursor one place left per press.
constexpr uint32_t kLTrigger = 0x100, kCross = 0x4000, kCircle = 0x2000;

// The keyboard's grid as the user sees it: four rows of single keys, a row
// of seven keys and "space", then shift, back, done and cancel.
const char* const kGrid[] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789.-_", "!#$%&'()+,;=@", "[]^`{}~"};
// A keyboard position: rows 0 to 4 are the rows of kGrid, with the space key on row 4 and shift,
// back, done and cancel on row 5.
struct Spot {
    int row, column;
};
// The special keys in the same column count the cursor uses: go() reaches them by walking row 0 to
// the column and then down, so kCancel is reached from column 9 of the first row.
constexpr Spot kSpace{4, 7}, kShift{5, 0}, kBack{5, 3}, kDone{5, 6}, kCancel{5, 9};

// The entry menu on a module thread with its keys pressed by hand, and a
// cursor on the keyboard that knows where it stands.
struct Visit {
    // Set by the task once entry_menu returns; it stays ACTION_NONE while the menu is still open.
    BrowserAction action = ACTION_NONE;
    // Runs entry_menu on a module thread, so the test can press keys while the menu blocks waiting
    // for input.
    sweep::ModuleTask task;
    // Where the test believes the keyboard cursor stands; nothing reads the screen to check it, so
    // a move made outside go() must be followed by setting it by hand, as the repeat test does.
    Spot at{0, 0};
    // Starts the menu, then runs the virtual clock 0.4 s so the menu is drawn and waiting before
    // the first press.
    Visit() : task([this] { action = entry_menu(); }) { sim::run_for(400'000); }
    // Each press is held 0.1 s of virtual time: long enough to register once, shorter than the 0.3
    // s after which a held direction repeats.
    void press(uint32_t b) { testing_support::press(b, 100'000); }
    // Opens the menu's entry `index` (0 "copy" ... 4 "rename", 5 "new folder").
    void choose(int index) {
        // The menu cursor starts on entry 0, so index presses of down reach entry index; with
        // more_actions off the menu has four entries and four downs wrap round.
        for (int i = 0; i < index; ++i) press(kDown);
        press(kCross);
        // Gives the chosen action 0.2 s to draw its keyboard or box before the next press.
        sim::run_for(200'000);
    }
    // Up to the first row (a column is kept), along it, then down.
    void go(Spot to) {
        // Every move climbs to row 0 first so columns are counted along one row of single keys;
        // from kDone {5,6} to 'B' {0,1} it presses up five times, left five times, and down not at
        // all.
        for (; at.row > 0; --at.row) press(kUp);
        for (; at.column < to.column; ++at.column) press(kRight);
        for (; at.column > to.column; --at.column) press(kLeft);
        for (; at.row < to.row; ++at.row) press(kDown);
    }
    // Moves, then confirms; what the key does (type, delete, shift, done) is the keyboard's
    // business.
    void hit(Spot to) {
        go(to);
        press(kCross);
    }
    // Finds each character's cell in kGrid and hits it; a lower-case letter uses the upper-case
    // key, so the caller hits kShift first when lower case is wanted.
    void type(const std::string& text) {
        for (char c : text) {
            // Subtracting 32 turns ASCII 'a'..'z' into 'A'..'Z'; every other character passes
            // unchanged.
            const char up = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            bool found = false;
            // Stops at the first row holding the character; no character appears in two rows, so
            // the order of rows does not matter.
            for (int r = 0; r < 5 && !found; ++r)
                if (const char* p = std::strchr(kGrid[r], up)) {
                    hit({r, static_cast<int>(p - kGrid[r])});
                    found = true;
                }
            // A blank is in no row of kGrid, so strchr finds nothing and the blank goes to the
            // space key instead.
            if (c == ' ') hit(kSpace), found = true;
            // An ASSERT in a void member only returns from type, so a character with no key stops
            // the typing and fails the test.
            ASSERT_TRUE(found) << c;
        }
    }
    // True once entry_menu has returned within 0.3 s of virtual time; false means the menu or
    // keyboard is still open, which the file-exists test relies on.
    bool ended() { return task.run_until_done(300'000); }
};

// A card with A holding the files and folders the tests act on, more_actions on.
struct RenameConsole : CopyConsole {
    // save.bin is the usual rename target, other.bin a name to collide with, longfilename.bin an
    // entry whose alias is taken, D and D/F the folders whose rename must carry the clipboard
    // along, and the last a double-byte name.
    RenameConsole() {
        card.dir.write("A/save.bin", "save data");
        card.dir.write("A/other.bin", "other");
        card.dir.write("A/longfilename.bin", "long");
        card.dir.write("A/D/in.bin", "in");
        card.dir.write("A/D/F/deep.bin", "deep");
        // The host writes this name in UTF-8; the tests find it in the listing by its Shift JIS
        // bytes.
        card.dir.write("A/日記.txt", "diary");
    }
    // more_actions is set after boot, so it overrides whatever boot loads, and before the first
    // listing, so the menu sees the chosen value.
    void start(bool more = true) {
        boot();
        more_actions = more ? 1 : 0;
        list("ms0:/A/");
    }
    // Reads the host directory directly, not through the browser, so the comparison sees each
    // name's real spelling, case included.
    std::set<std::string> names(const std::string& dir) const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path(dir)))
            out.insert(e.path().filename().string());
        return out;
    }
};

// ---- The keyboard on the pad ----------------------------------------------

TEST(Keyboard, RenameTypesDeletesAndInsertsAtTheCursor) {
    RenameConsole con;
    con.start();
    // The cursor is placed before the Visit starts, since entry_menu acts on the entry highlighted
    // when it opens.
    put_cursor_on("save.bin");
    Visit v;
    v.choose(4);
    EXPECT_TRUE(sim::screen_has_text("rename"));
    EXPECT_TRUE(sim::screen_has_text("save.bin")) << "the keyboard starts from the entry's name";
    // The text cursor starts after the last character, so four backs from the end remove ".bin".
    for (int i = 0; i < 4; ++i) v.hit(kBack);  // "save"
    v.type("-1");                              // "save-1"
    v.press(kLTrigger);
    v.press(kLTrigger);  // the cursor before "-"
    // Shift makes the letter keys type lower case, which is how the 'x' lands in lower case in the
    // new name.
    v.hit(kShift);
    v.type("x");  // lower case after shift
    v.hit(kDone);
    ASSERT_TRUE(v.ended());
    // A change ends in ACTION_RELIST so the browser reads the directory again; a cancel only
    // redraws.
    EXPECT_EQ(v.action, ACTION_RELIST);
    // The content check shows the file was renamed and not written anew.
    EXPECT_EQ(con.read("A/savex-1"), "save data");
    EXPECT_FALSE(con.exists("A/save.bin"));
}

TEST(Keyboard, BackspaceTakesAShiftJisPairAsOneAndKeepsTheOtherBytes) {
    RenameConsole con;
    con.start();
    put_cursor_on("\x93\xfa\x8bL.txt");  // 日記.txt
    Visit v;
    v.choose(4);
    for (int i = 0; i < 5; ++i) v.hit(kBack);  // ".txt", then "記" in one press
    v.type("_");
    v.hit(kDone);
    ASSERT_TRUE(v.ended());
    // The host name ends in '_' straight after the first character, so no lone byte of the removed
    // pair was left behind.
    EXPECT_EQ(con.read("A/日_"), "diary");
}

class KeyboardCancel : public ::testing::TestWithParam<bool> {};

TEST_P(KeyboardCancel, LeavesEverythingAsItWas) {
    // True cancels with the keyboard's cancel key, false with the circle button; both must end the
    // same way.
    const bool by_key = GetParam();
    RenameConsole con;
    con.start();
    put_cursor_on("save.bin");
    // A baseline, so only renames made during this visit are compared.
    const uint64_t renames = sim::call_count(Call::IoRename);
    Visit v;
    v.choose(4);
    v.type("ZZ");
    if (by_key)
        v.hit(kCancel);
    else
        v.press(kCircle);
    ASSERT_TRUE(v.ended());
    // A redraw rather than a relist, since nothing on the card changed.
    EXPECT_EQ(v.action, ACTION_REDRAW);
    EXPECT_EQ(sim::call_count(Call::IoRename), renames);
    EXPECT_EQ(con.read("A/save.bin"), "save data");
}
// Runs the test once with false and once with true.
INSTANTIATE_TEST_SUITE_P(KeyOrButton, KeyboardCancel, ::testing::Bool());

TEST(Keyboard, NewFolderStartsFromItsNameAndAnExistingNameShowsFileExists) {
    RenameConsole con;
    con.start();
    Visit v;
    // Entry 5 is new folder, whose keyboard starts from the text "NEW FOLDER".
    v.choose(5);
    EXPECT_TRUE(sim::screen_has_text("NEW FOLDER"));
    // Done with no edits creates a folder under the default name.
    v.hit(kDone);
    ASSERT_TRUE(v.ended());
    EXPECT_EQ(v.action, ACTION_RELIST);
    EXPECT_TRUE(std::filesystem::is_directory(con.path("A/NEW FOLDER")));
    EXPECT_TRUE(std::filesystem::is_empty(con.path("A/NEW FOLDER")));

    // The second visit starts from the same default, now taken: the refusal shows while the
    // keyboard stays open with its text kept, and typing "2" appends to it.
    Visit again;
    again.choose(5);
    again.hit(kDone);
    // Gives the refusal time to be drawn before the screen is read.
    sim::run_for(200'000);
    EXPECT_TRUE(sim::screen_has_text("file exists"));
    EXPECT_FALSE(again.ended()) << "the keyboard stays open to edit the name";
    again.type("2");
    again.hit(kDone);
    ASSERT_TRUE(again.ended());
    EXPECT_TRUE(std::filesystem::is_directory(con.path("A/NEW FOLDER2")));
}

TEST(Keyboard, AHeldDirectionRepeatsAsInTheList) {
    RenameConsole con;
    con.start();
    Visit v;
    v.choose(5);
    // Held for 0.55 s: a step at once, one after 0.3 s, then one every 0.1 s:
    // four steps, from "A" to "E".
    sim::set_buttons(kRight);
    sim::run_for(550'000);
    sim::set_buttons(0);
    // Released for 0.1 s so no further repeat fires and the next press counts as a fresh one.
    sim::run_for(100'000);
    v.press(kCross);
    // The hold went around go(), so the tracked position is set by hand to where the repeats left
    // the cursor before walking to done.
    v.at = {0, 4};
    v.hit(kDone);
    ASSERT_TRUE(v.ended());
    EXPECT_TRUE(std::filesystem::is_directory(con.path("A/NEW FOLDERE")));
}

TEST(Keyboard, WithoutMoreActionsTheMenuIsTheFourEntries) {
    RenameConsole con;
    con.start(false);
    put_cursor_on("save.bin");
    Visit v;
    // With more_actions off, neither label is drawn when the menu opens.
    EXPECT_FALSE(sweep::printed("rename"));
    EXPECT_FALSE(sweep::printed("new folder"));
    v.choose(4);  // four steps down wrap round to "copy"
    ASSERT_TRUE(v.ended());
    // The wrapped choice acts as copy: the entry is held in the clipboard and the card is neither
    // renamed on nor added to.
    EXPECT_EQ(clipboard_mode, CLIP_COPY);
    EXPECT_STREQ(clipboard_entry.name, "save.bin");
    EXPECT_EQ(sim::call_count(Call::IoRename), 0u);
    EXPECT_EQ(sim::call_count(Call::IoMkdir), 0u);
}

// ---- Refusals ---------------------------------------------------------------

enum Act { RENAME_FILE, RENAME_FOLDER, NEW_FOLDER };
struct RefusalCase {
    std::string what;
    Act act;
    std::string name;
    const char* reason;     // nullptr: taken
    // Used when the host spells an accepted name differently from the bytes given, as for a
    // double-byte name.
    std::string host = "";  // a taken name's host spelling, when it differs
};
// Gives gtest a short label, so a failure shows the case's what text rather than the struct's
// bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

// Names on each side of a rule: 66 bytes taken and 67 refused, a leading dot taken and a trailing
// one refused; names differing only in case, and aliases, count as existing.
std::vector<RefusalCase> refusal_cases() {
    std::vector<RefusalCase> cases = {
        {"empty", RENAME_FILE, "", "empty name"},
        {"empty folder", NEW_FOLDER, "", "empty name"},
        {"67 bytes", RENAME_FILE, std::string(67, 'n'), "name over 66 bytes"},
        {"66 bytes taken", RENAME_FILE, std::string(66, 'n'), nullptr},
        {"control byte", RENAME_FILE, "a\x01z", "control character"},
        {"delete byte", NEW_FOLDER, "a\x7fz", "control character"},
        {"only dots", RENAME_FILE, "...", "only dots or blanks"},
        {"dot", NEW_FOLDER, ".", "only dots or blanks"},
        {"dots and blanks", RENAME_FOLDER, ". .", "only dots or blanks"},
        {"trailing dot", RENAME_FILE, "save.", "ends in dot or blank"},
        {"trailing blank", NEW_FOLDER, "dir ", "ends in dot or blank"},
        {"leading dot taken", RENAME_FILE, ".save", nullptr},
        {"a pair whose second byte is a backslash taken", RENAME_FILE, "\x83\x5c.bin", nullptr, "ソ.bin"},
        {"a lone lead byte at the end", RENAME_FILE, "ab\x83", "character not allowed"},
        {"an existing file", RENAME_FILE, "other.bin", "file exists"},
        {"an existing file in other letters", RENAME_FOLDER, "OTHER.BIN", "file exists"},
        {"an existing folder", NEW_FOLDER, "d", "file exists"},
        {"another entry's alias", RENAME_FILE, "LONGFI~1.BIN", "file exists"},
        {"the alias for a new folder", NEW_FOLDER, "longfi~1.bin", "file exists"},
    };
    // Each of the nine forbidden characters is tried inside a name, by rename and by new folder,
    // adding 18 cases.
    for (char c : std::string("\\/:*?\"<>|")) {
        // A number rather than the character keeps the label free of the very characters under
        // test, e.g. "the character 92" for the backslash.
        const std::string code = std::to_string(static_cast<int>(c));
        cases.push_back(
            {"the character " + code, RENAME_FILE, std::string("a") + c + "b", "character not allowed"});
        cases.push_back({"the character " + code + " in a new folder", NEW_FOLDER, std::string("a") + c + "b",
                         "character not allowed"});
    }
    return cases;
}

class NameRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(NameRefusal, GivesTheReasonAndWritesNothing) {
    const RefusalCase& c = GetParam();
    RenameConsole con;
    con.start();
    // RENAME_FOLDER renames D; the other acts start with the cursor on save.bin.
    put_cursor_on(c.act == RENAME_FOLDER ? "D" : "save.bin");
    // Taken before the call, so a refusal must leave both contents and spelling as they were.
    const folder_test::Tree before = snapshot(con.path("A"));
    const std::set<std::string> names = con.names("A");
    const char* reason = nullptr;
    // Both calls return nullptr on success or the text of the reason for a refusal.
    sweep::ModuleTask task([&] {
        reason =
            c.act == NEW_FOLDER ? make_folder_named(c.name.c_str()) : rename_highlighted_to(c.name.c_str());
    });
    ASSERT_TRUE(task.finish());
    // An accepted name is checked only for existing on the host, under its host spelling when that
    // differs.
    if (c.reason == nullptr) {
        EXPECT_EQ(reason, nullptr) << reason;
        EXPECT_TRUE(con.exists("A/" + (c.host.empty() ? c.name : c.host)));
        return;
    }
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, c.reason);
    // Tree, names and open descriptors are compared: a refusal must not write, rename or leave a
    // file handle open.
    EXPECT_EQ(snapshot(con.path("A")), before);
    EXPECT_EQ(con.names("A"), names);
    EXPECT_EQ(sim::open_descriptors(), 0);
}

// NamedByWhat labels each instance from its what text.
INSTANTIATE_TEST_SUITE_P(Names, NameRefusal, ::testing::ValuesIn(refusal_cases()),
                         testing_support::NamedByWhat{});

// The path limits: a folder whose path with its '/' passes 127 bytes could
// never be opened; a renamed folder whose deepest path passes 255 bytes could
// never be copied or deleted. One byte less is taken.
TEST(NameRefusal, PathLimitsAtTheirEdge) {
    RenameConsole con;
    const std::string p1(60, 'p'), p2(53, 'q');  // "ms0:/" 5 + 61 + 54 = 120 bytes with the slashes
    const std::string deep = p1 + "/" + p2;
    // The deep folder's path with slashes is 120 bytes, leaving room for a 6-byte name plus '/' to
    // reach 127.
    con.card.dir.mkdir(deep);
    const std::string n60(60, 'n');
    // ms0:/B/T/ then 3 x 61 + 54 bytes of a file: 9 + 237 = 246 bytes; the
    // folder T renamed to 10 bytes gives 255, to 11 bytes 256.
    con.card.dir.write("B/T/" + n60 + "/" + n60 + "/" + n60 + "/" + std::string(54, 'f'), "f");
    con.start();
    struct Row {
        const char* dir;
        Act act;
        std::string name;
        const char* reason;
    };
    // Ends in '/', the form the browser's directory takes.
    const std::string in_deep = "ms0:/" + deep + "/";
    const std::vector<Row> rows = {
        {in_deep.c_str(), NEW_FOLDER, "123456", nullptr},  // 120 + 6 + '/' = 127
        {in_deep.c_str(), NEW_FOLDER, "1234567", "path too long"},
        {"ms0:/B/", RENAME_FOLDER, "0123456789", nullptr},
        {"ms0:/B/", RENAME_FOLDER, "abcdefghijk", "path too long"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        list(r.dir);
        // B holds only T, so index 0 is the folder renamed.
        if (r.act == RENAME_FOLDER) cursor_index = 0;
        // A non-null start value, so a task that never ran fails both the accepted and the refused
        // checks.
        const char* reason = "never ran";
        sweep::ModuleTask task([&] {
            reason = r.act == NEW_FOLDER ? make_folder_named(r.name.c_str())
                                         : rename_highlighted_to(r.name.c_str());
        });
        ASSERT_TRUE(task.finish());
        if (r.reason == nullptr) {
            EXPECT_EQ(reason, nullptr) << reason;
        } else {
            EXPECT_STREQ(reason, r.reason);
        }
    }
    // Checked on the host: the accepted folder exists, the renamed folder keeps its deep contents,
    // and the refused names left no trace.
    EXPECT_TRUE(con.exists(deep + "/123456"));
    EXPECT_FALSE(con.exists(deep + "/1234567"));
    EXPECT_TRUE(con.exists("B/0123456789/" + n60));
    EXPECT_FALSE(con.exists("B/abcdefghijk"));
}

// Refused before the keyboard opens: an entry whose listed name is cut, and a
// folder spelt otherwise than its listings.
TEST(NameRefusal, CutNameAndAFolderSpeltByItsAliasOpenNoKeyboard) {
    RenameConsole con;
    // 80 bytes passes the 66 bytes a listed name keeps, so the listed name is cut.
    const std::string long_name(80, 'n');
    con.card.dir.write("B/" + long_name, "long");
    // The rows list this folder through the alias path LONGFO~1, which differs from its name on
    // the card.
    con.card.dir.write("LONGFOLDER/x.bin", "x");
    con.start();
    struct Row {
        const char* dir;
        int choice;
        const char* reason;
    };
    for (const Row& r : {Row{"ms0:/B/", 4, "name too long"}, Row{"ms0:/LONGFO~1/", 4, "bad path"},
                         Row{"ms0:/LONGFO~1/", 5, "bad path"}}) {
        SCOPED_TRACE(std::string(r.dir) + " " + std::to_string(r.choice));
        list(r.dir);
        // One entry per directory, so the menu acts on it without moving the cursor.
        ASSERT_EQ(entry_count, 1);
        // Cleared so printed sees only this visit's drawing.
        sim::clear_draw_log();
        Visit v;
        v.choose(r.choice);
        EXPECT_TRUE(sweep::printed(r.reason));
        // "shift" is a key label of the keyboard; its absence shows the keyboard never opened.
        EXPECT_FALSE(sweep::printed("shift")) << "no keyboard";
        v.press(kCross);  // the refusal's box
        ASSERT_TRUE(v.ended());
        EXPECT_EQ(v.action, ACTION_REDRAW);
    }
    EXPECT_TRUE(con.exists("B/" + long_name));
    // LONGFOLDER still holds only x.bin: no folder was made through the alias.
    EXPECT_EQ(con.names("LONGFOLDER"), std::set<std::string>{"x.bin"});
    EXPECT_EQ(sim::call_count(Call::IoRename), 0u);
    EXPECT_EQ(sim::call_count(Call::IoMkdir), 0u);
}

// ---- Case-only rename ---------------------------------------------------------

class CaseOnlyRename : public ::testing::TestWithParam<bool> {};

// With the first temporary name free, and taken by a file of the user's.
TEST_P(CaseOnlyRename, GoesThroughAFreeTemporaryNameAndLeavesNoneBehind) {
    const bool temp_taken = GetParam();
    RenameConsole con;
    // Takes the first temporary name with a user's file, so the rename must move on to another
    // free one.
    if (temp_taken) con.card.dir.write("A/kelbo-rename-0.tmp", "theirs");
    con.start();
    put_cursor_on("save.bin");
    // Afterwards only the spelling of save.bin may differ; a temporary name left behind would show
    // up here.
    std::set<std::string> expected = con.names("A");
    expected.erase("save.bin");
    expected.insert("Save.BIN");
    const uint64_t renames = sim::call_count(Call::IoRename);
    const char* reason = "never ran";
    sweep::ModuleTask task([&] { reason = rename_highlighted_to("Save.BIN"); });
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(reason, nullptr) << reason;
    EXPECT_EQ(con.names("A"), expected);
    EXPECT_EQ(con.read("A/Save.BIN"), "save data");
    // Two renames: to a temporary name, then on to the new spelling; the taken temporary name
    // costs exactly one more call.
    EXPECT_EQ(sim::call_count(Call::IoRename) - renames, temp_taken ? 3u : 2u);
    if (temp_taken) {
        // The user's file under the temporary name keeps its contents.
        EXPECT_EQ(con.read("A/kelbo-rename-0.tmp"), "theirs");
    }
}
INSTANTIATE_TEST_SUITE_P(TemporaryName, CaseOnlyRename, ::testing::Bool());

TEST(UnchangedName, AsksNothing) {
    RenameConsole con;
    con.start();
    put_cursor_on("save.bin");
    const char* reason = "never ran";
    sweep::ModuleTask task([&] { reason = rename_highlighted_to("save.bin"); });
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(reason, nullptr);
    // An unchanged name makes no rename call and still reports success.
    EXPECT_EQ(sim::call_count(Call::IoRename), 0u);
    EXPECT_EQ(con.read("A/save.bin"), "save data");
}

// ---- The clipboard ------------------------------------------------------------

struct ClipCase {
    const char* what;
    const char* held_dir;
    const char* held_name;
    const char* renamed;  // in ms0:/A/
    const char* new_name;
    ClipboardMode after;  // the mode held was CLIP_CUT
    const char* dir_after;
    const char* name_after;
};
void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.what;
}

class ClipboardAfterRename : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipboardAfterRename, FollowsTheEntryOrLetsItGo) {
    const ClipCase& c = GetParam();
    RenameConsole con;
    con.card.dir.write("B/b.bin", "b");
    con.card.dir.write("LONGFOLDER/z.bin", "z");
    con.start();
    put_cursor_on(c.renamed);
    // hold sets the clipboard directly to a cut of the held entry, leaving the cursor on the entry
    // to rename.
    hold(c.held_dir, c.held_name, CLIP_CUT);
    const char* reason = "never ran";
    sweep::ModuleTask task([&] { reason = rename_highlighted_to(c.new_name); });
    ASSERT_TRUE(task.finish());
    ASSERT_EQ(reason, nullptr) << reason;
    EXPECT_EQ(clipboard_mode, c.after);
    // CLIP_NONE means the clipboard was let go; its directory and name are then not checked.
    if (c.after == CLIP_NONE) return;
    EXPECT_STREQ(clipboard_dir, c.dir_after);
    EXPECT_STREQ(clipboard_entry.name, c.name_after);
    // What the clipboard names is there on the card.
    std::string dir = std::string(clipboard_dir).substr(5);
    EXPECT_TRUE(con.exists(dir + clipboard_entry.name)) << dir + clipboard_entry.name;
}

// The cases cover the held entry itself, entries in and below a renamed folder (also under a
// different case spelling), an unrelated entry, a held file whose name merely starts with the
// folder's new name, and a held path through an alias, which is let go.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardAfterRename,
    ::testing::Values(
        ClipCase{"the held file renamed", "ms0:/A/", "save.bin", "save.bin", "kept.bin", CLIP_CUT, "ms0:/A/",
                 "kept.bin"},
        ClipCase{"the held file in other letters", "ms0:/A/", "save.bin", "save.bin", "SAVE.bin", CLIP_CUT,
                 "ms0:/A/", "SAVE.bin"},
        ClipCase{"the held folder renamed", "ms0:/A/", "D", "D", "E", CLIP_CUT, "ms0:/A/", "E"},
        ClipCase{"in the renamed folder", "ms0:/A/D/", "in.bin", "D", "E", CLIP_CUT, "ms0:/A/E/", "in.bin"},
        ClipCase{"below the renamed folder", "ms0:/A/D/F/", "deep.bin", "D", "NEWNAME", CLIP_CUT,
                 "ms0:/A/NEWNAME/F/", "deep.bin"},
        ClipCase{"in the renamed folder spelt in other letters", "ms0:/a/d/", "in.bin", "D", "E", CLIP_CUT,
                 "ms0:/A/E/", "in.bin"},
        ClipCase{"elsewhere", "ms0:/B/", "b.bin", "save.bin", "x.bin", CLIP_CUT, "ms0:/B/", "b.bin"},
        ClipCase{"a file of the new name's head elsewhere", "ms0:/A/", "other.bin", "D", "other", CLIP_CUT,
                 "ms0:/A/", "other.bin"},
        ClipCase{"in a folder spelt by its alias", "ms0:/LONGFO~1/", "z.bin", "save.bin", "x.bin", CLIP_NONE,
                 "", ""}),
    testing_support::NamedByWhat{});

// A held set (marked entries): the renamed entry is followed within the set,
// the others stay as they were, and the set pastes whole.
TEST(ClipboardAfterRename, FollowsTheRenamedEntryOfAHeldSet) {
    RenameConsole con;
    con.start();
    // Marked in this order; the held set keeps other.bin at index 0.
    for (const char* name : {"other.bin", "save.bin"}) {
        put_cursor_on(name);
        ASSERT_EQ(toggle_mark(), ACTION_NONE);
    }
    // hold_marked runs on a module thread and fills clipboard_set from the marked entries.
    sweep::ModuleTask hold_task([] { hold_marked(CLIP_COPY); });
    ASSERT_TRUE(hold_task.finish());
    ASSERT_EQ(clipboard_set_count, 2);
    put_cursor_on("save.bin");
    const char* reason = "never ran";
    sweep::ModuleTask task([&] { reason = rename_highlighted_to("kept.bin"); });
    ASSERT_TRUE(task.finish());
    ASSERT_EQ(reason, nullptr) << reason;
    // Holding two members after the rename shows the set is kept, not emptied: only the renamed
    // member's name changes.
    ASSERT_EQ(clipboard_set_count, 2);
    EXPECT_STREQ(clipboard_set[0].name, "other.bin");
    EXPECT_STREQ(clipboard_set[1].name, "kept.bin");
    EXPECT_STREQ(clipboard_entry.name, "other.bin");
    // Lists B first so it is the directory the paste writes into.
    list("ms0:/B/");
    sweep::ModuleTask paste([] { paste_clipboard("ms0:/A/other.bin"); });
    ASSERT_TRUE(paste.finish());
    // Both files arrive in B, the renamed one under its new name, so the held set still names
    // files that exist.
    EXPECT_EQ(con.read("B/kept.bin"), "save data");
    EXPECT_EQ(con.read("B/other.bin"), "other");
}

}  // namespace

// ---- The keyboard on a frozen game, from the hotkey ---------------------------

class KeyboardVisit : public menu_scenario::MenuScenario {};

// The display shows its other buffer while the keyboard waits (the game is
// frozen, nothing else draws): the next frame shows the whole keyboard again,
// not the game's old picture.
TEST_F(KeyboardVisit, ADisplaySwitchShowsTheWholeKeyboardAgain) {
    // more_actions is turned on in the settings file so the entry menu offers new folder.
    settings("more_actions = true\n");
    start();
    open_menu();
    // Cross opens the entry menu; five downs then reach entry 5.
    tap(kCross);
    for (int i = 0; i < 5; ++i) tap(kDown);
    tap(kCross);  // "new folder"
    sim::run_for(300'000);
    ASSERT_TRUE(sim::screen_has_text("NEW FOLDER"));
    // One 32-bit value per pixel of the 480 by 272 screen.
    std::vector<uint32_t> before(480 * 272), after(480 * 272);
    sim::read_screen(before.data());
    // Switches to the other frame buffer as the display would; within 0.1 s the keyboard must be
    // drawn there too.
    sim::detail::frame_buffer_flip();
    sim::run_for(100'000);
    sim::read_screen(after.data());
    // Counts differing pixels and their bounding box, so a failure reports where the other buffer
    // lacks the keyboard.
    int differ = 0, x1 = 480, y1 = 272, x2 = -1, y2 = -1;
    for (int i = 0; i < 480 * 272; ++i)
        if (before[i] != after[i]) {
            ++differ;
            // Index i maps to x = i % 480 and y = i / 480; pixel 1000 is x 40, y 2.
            x1 = std::min(x1, i % 480), x2 = std::max(x2, i % 480), y1 = std::min(y1, i / 480),
            y2 = std::max(y2, i / 480);
        }
    EXPECT_EQ(differ, 0) << "the other buffer does not show the keyboard: " << x1 << "," << y1 << " to " << x2
                         << "," << y2;
}
