// Whole folders with folder_ops on: copy, move and delete of a tree with
// nested folders, Japanese names and an empty folder; the limits, checked
// before anything is written; cancel and the suspend request in the middle;
// and with folder_ops off, folders handled as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "browser/browser.h"
#include "copy/copy.h"
#include "copy/tree.h"
#include "browser/folder_ops.h"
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
using folder_test::make_save;
using folder_test::snapshot;
using folder_test::Tree;
using sim::Call;

namespace {

constexpr uint32_t kRight = 0x20, kDown = 0x40;
constexpr uint32_t kCross = 0x4000, kCircle = 0x2000;

void hold_folder(const char* dir, const char* name, ClipboardMode mode) {
    browser_steps::hold(dir, name, mode, ENTRY_DIRECTORY);
}

// Pastes what is held into `into`, dismissing every notice.
BrowserAction paste_into(const std::string& into_utf8) {
    std::string into;
    EXPECT_TRUE(sim::utf8_to_sjis(into_utf8, into));
    list(into.c_str());
    std::string held = std::string(clipboard_dir) + clipboard_entry.name;
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task([&] { action = paste_clipboard(held.c_str()); });
    EXPECT_TRUE(task.finish()) << "the paste never ended";
    return action;
}

// A console with folders A and B on the memory card and, as ef0:, the
// internal storage with a folder A; folder_ops on.
struct FolderConsole {
    CopyConsole con;
    testing_support::TempDir ef;
    explicit FolderConsole(bool speed = false) : con(kChunk, speed) {
        con.card.config.devices["ef0"] = ef.path();
        ef.mkdir("A");
    }
    void boot() {
        con.boot();
        folder_ops = 1;
    }
    std::string host(const std::string& console_dir) const {
        if (console_dir.rfind("ef0:/", 0) == 0) return ef.path() + "/" + console_dir.substr(5);
        return con.card.dir.path() + "/" + console_dir.substr(5);
    }
};

void expect_released() {
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
    EXPECT_TRUE(sim::lost_folders().empty()) << "a folder was renamed into itself";
}

// ---- Copy and move ----------------------------------------------------------

struct PasteCase {
    const char* what;
    ClipboardMode mode;
    const char* from;  // the folder holding SAVE
    const char* into;
};
void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.what; }

class FolderPaste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(FolderPaste, BringsTheWholeTree) {
    const PasteCase& c = GetParam();
    FolderConsole f;
    const std::string from_host = f.host(c.from);
    const testing_support::TempDir& from_drive = std::string(c.from).rfind("ef0:", 0) == 0 ? f.ef : f.con.card.dir;
    make_save(from_drive, "A/SAVE");
    from_drive.write("A/keep.bin", "stays");
    const Tree original = snapshot(from_host + "SAVE");
    ASSERT_EQ(original.size(), 7u);
    f.boot();
    hold_folder(c.from, "SAVE", c.mode);
    uint64_t mkdirs = sim::call_count(Call::IoMkdir);

    EXPECT_EQ(paste_into(c.into), ACTION_RELIST);
    EXPECT_EQ(snapshot(f.host(c.into) + "SAVE"), original);
    if (c.mode == CLIP_COPY) {
        EXPECT_EQ(snapshot(from_host + "SAVE"), original) << "the source changed";
        EXPECT_EQ(clipboard_mode, CLIP_COPY) << "the same folder can be pasted again";
    } else {
        EXPECT_FALSE(std::filesystem::exists(from_host + "SAVE")) << "the source is still there";
        EXPECT_EQ(clipboard_mode, CLIP_NONE);
    }
    EXPECT_EQ(testing_support::read_host_file(from_host + "keep.bin"), "stays");
    // Every paste is a copy of the tree, a move on one drive too: the
    // console's rename never takes an entry to another folder.
    EXPECT_EQ(sim::call_count(Call::IoMkdir) - mkdirs, 4u) << "SAVE and its three folders";
    EXPECT_FALSE(sweep::printed("canceled"));
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, FolderPaste,
    ::testing::Values(PasteCase{"copy on one drive", CLIP_COPY, "ms0:/A/", "ms0:/B/"},
                      PasteCase{"copy to the internal storage", CLIP_COPY, "ms0:/A/", "ef0:/A/"},
                      PasteCase{"copy back to the memory card", CLIP_COPY, "ef0:/A/", "ms0:/B/"},
                      PasteCase{"move on one drive", CLIP_CUT, "ms0:/A/", "ms0:/B/"},
                      PasteCase{"move across drives", CLIP_CUT, "ef0:/A/", "ms0:/B/"}),
    testing_support::NamedByWhat{});

// A cut folder holding a read-only file, with the console's answer to
// renaming a read-only file unknown: refused (the simulator's default) or
// allowed. Either way the tree is copied (the console's rename never takes
// it to another folder), the copy is whole, the removal of the source stops
// at the read-only file, and "move not finished" says so with every file
// left at the source whole and the clipboard keeping it.
struct ReadOnlyInsideCase {
    const char* what;
    bool rename_allowed;
    const char* from;
};
void PrintTo(const ReadOnlyInsideCase& c, std::ostream* os) { *os << c.what; }

class FolderReadOnlyInside : public ::testing::TestWithParam<ReadOnlyInsideCase> {};

TEST_P(FolderReadOnlyInside, IsCopiedWholeAndLeftWhole) {
    const ReadOnlyInsideCase& c = GetParam();
    FolderConsole f;
    f.con.card.config.rename_read_only = c.rename_allowed;
    const std::string from_host = f.host(c.from);
    const testing_support::TempDir& from_drive = std::string(c.from).rfind("ef0:", 0) == 0 ? f.ef : f.con.card.dir;
    make_save(from_drive, "A/SAVE");
    from_drive.write("A/SAVE/セーブ/RO.BIN", pattern(2000, 5));
    ASSERT_EQ(chmod((from_host + "SAVE/セーブ/RO.BIN").c_str(), 0444), 0);
    const Tree original = snapshot(from_host + "SAVE");
    f.boot();
    hold_folder(c.from, "SAVE", CLIP_CUT);

    EXPECT_EQ(paste_into("ms0:/B/"), ACTION_RELIST);
    EXPECT_EQ(snapshot(f.con.path("B/SAVE")), original) << "the copy is not whole";
    const Tree left = snapshot(from_host + "SAVE");
    EXPECT_EQ(left.count("セーブ/RO.BIN"), 1u) << "the read-only file went";
    for (const auto& [path, bytes] : left) EXPECT_EQ(original.at(path), bytes) << path;
    EXPECT_EQ(clipboard_mode, CLIP_CUT);
    EXPECT_TRUE(sweep::printed("move not finished"));
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FolderReadOnlyInside,
    ::testing::Values(ReadOnlyInsideCase{"one drive rename refused", false, "ms0:/A/"},
                      ReadOnlyInsideCase{"one drive rename allowed", true, "ms0:/A/"},
                      ReadOnlyInsideCase{"across drives rename refused", false, "ef0:/A/"},
                      ReadOnlyInsideCase{"across drives rename allowed", true, "ef0:/A/"}),
    testing_support::NamedByWhat{});

TEST(FolderPaste, ProgressCountsFilesAndTheCurrentFilesKilobytes) {
    FolderConsole f;
    make_save(f.con.card.dir, "A/SAVE");
    f.boot();
    hold_folder("ms0:/A/", "SAVE", CLIP_COPY);
    sim::clear_draw_log();
    ASSERT_EQ(paste_into("ms0:/B/"), ACTION_RELIST);
    EXPECT_TRUE(sweep::printed_at(32, 46, "    0/    4 files"));
    EXPECT_TRUE(sweep::printed_at(32, 46, "    3/    4 files"));
    EXPECT_TRUE(sweep::printed_at(32, 46, "    4/    4 files"));
    // DATA.BIN: 12388 bytes, 12 kB whole.
    EXPECT_TRUE(sweep::printed_at(32, 54, copy_test::progress(0, 12)));
    EXPECT_TRUE(sweep::printed_at(32, 54, copy_test::progress(12, 12)));
}

// ---- Refusals: nothing written ----------------------------------------------

// A chain of `levels` folders below SAVE, each named by `name_of`, with a file
// at the bottom.
void make_chain(const testing_support::TempDir& dir, const std::string& at, int levels,
                const std::function<std::string(int)>& name_of, const std::string& file = "f") {
    std::string path = at;
    for (int i = 0; i < levels; ++i) path += "/" + name_of(i);
    dir.write(path + "/" + file, "x");
}

struct RefusalCase {
    const char* what;
    std::function<void(const testing_support::TempDir&)> make;  // below A/ on the card
    const char* into;
    const char* notice;  // "" when the paste goes through
    const char* held = "SAVE";  // the folder in A/ that is pasted (UTF-8)
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class FolderLimit : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FolderLimit, RefusedBeforeAnythingIsWrittenOrPastedWhenWithin) {
    const RefusalCase& c = GetParam();
    FolderConsole f;
    c.make(f.con.card.dir);
    f.con.card.dir.write("B/SAVE_NOT/old.bin", "old");
    f.boot();
    const Tree card_before = snapshot(f.con.card.dir.path());
    std::string held;
    ASSERT_TRUE(sim::utf8_to_sjis(c.held, held));
    hold_folder("ms0:/A/", held.c_str(), CLIP_COPY);
    uint64_t mkdirs = sim::call_count(Call::IoMkdir);
    uint64_t opens = sim::call_count(Call::IoOpen);
    sim::clear_draw_log();
    BrowserAction action = paste_into(c.into);
    if (std::string(c.notice).empty()) {
        EXPECT_EQ(action, ACTION_RELIST);
        std::string into = std::string(c.into).substr(5);
        EXPECT_EQ(snapshot(f.con.path(into + c.held)), snapshot(f.con.path(std::string("A/") + c.held)));
    } else {
        EXPECT_EQ(action, ACTION_REDRAW);
        EXPECT_TRUE(sweep::printed(c.notice)) << "no notice " << c.notice;
        EXPECT_EQ(snapshot(f.con.card.dir.path()), card_before) << "something was written";
        EXPECT_EQ(sim::call_count(Call::IoMkdir), mkdirs);
        EXPECT_EQ(sim::call_count(Call::IoOpen), opens);
        EXPECT_EQ(clipboard_mode, CLIP_COPY);
    }
    expect_released();
}

std::string deep_name(int i) { return "d" + std::to_string(i); }
// Four names of 60, 60, 60 and 58 bytes and a file "z": below "ms0:/A/SAVE" a
// file path of exactly 255 bytes, which fits in ms0:/B/ and is one byte too
// long in ms0:/BB/.
std::string long_name(int i) { return std::string(i == 3 ? 58 : 60, static_cast<char>('a' + i)); }

INSTANTIATE_TEST_SUITE_P(
    Limits, FolderLimit,
    ::testing::Values(
        RefusalCase{"16 levels deep", [](auto& d) { make_chain(d, "A/SAVE", 16, deep_name); }, "ms0:/B/", ""},
        RefusalCase{"17 levels deep", [](auto& d) { make_chain(d, "A/SAVE", 17, deep_name); }, "ms0:/B/",
                    "over 16 folders deep"},
        RefusalCase{"a path of 255 bytes", [](auto& d) { make_chain(d, "A/SAVE", 4, long_name, "z"); }, "ms0:/B/",
                    ""},
        RefusalCase{"a target path of 256 bytes",
                    [](auto& d) {
                        make_chain(d, "A/SAVE", 4, long_name, "z");
                        d.mkdir("BB");
                    },
                    "ms0:/BB/", "path over 255 bytes"},
        RefusalCase{"a name of 66 bytes", [](auto& d) { d.write("A/SAVE/sub/" + std::string(66, 'n'), "x"); },
                    "ms0:/B/", ""},
        RefusalCase{"a name of 67 bytes deep inside",
                    [](auto& d) {
                        make_save(d, "A/SAVE");
                        d.write("A/SAVE/sub/" + std::string(67, 'n'), "x");
                    },
                    "ms0:/B/", "name too long"},
        RefusalCase{"a folder of that name exists",
                    [](auto& d) {
                        make_save(d, "A/SAVE");
                        d.write("B/SAVE/mine.bin", "mine");
                    },
                    "ms0:/B/", "file exists"},
        RefusalCase{"into itself", [](auto& d) { make_save(d, "A/SAVE"); }, "ms0:/A/SAVE/", "folder into itself"},
        RefusalCase{"below itself", [](auto& d) { make_save(d, "A/SAVE"); }, "ms0:/A/SAVE/セーブ/深い/",
                    "folder into itself"},
        RefusalCase{"below itself spelt otherwise", [](auto& d) { make_save(d, "A/SAVE"); }, "ms0:/a/save/EMPTY/",
                    "folder into itself"},
        RefusalCase{"below itself through '..'", [](auto& d) { make_save(d, "A/SAVE"); },
                    "ms0:/B/../A/./SAVE//EMPTY/", "folder into itself"},
        // A pair whose second byte has a lead byte's value (日 0x93 0xFA, 亜
        // 0x88 0x9F), then a letter in the other case: the same folder.
        RefusalCase{"below itself spelt otherwise after 0x93 0xFA", [](auto& d) { make_save(d, "A/日a"); },
                    "ms0:/A/日A/EMPTY/", "folder into itself", "日a"},
        RefusalCase{"below itself spelt otherwise after 0x88 0x9F", [](auto& d) { make_save(d, "A/亜A"); },
                    "ms0:/A/亜a/セーブ/", "folder into itself", "亜A"}),
    testing_support::NamedByWhat{});

TEST(FolderLimit, AMoveIntoItselfThroughAnySpellingIsNeitherRenamedNorCopied) {
    for (const char* into : {"ms0:/A/SAVE/EMPTY/", "ms0:/a/Save/セーブ/", "ms0:/B/../A/./SAVE//EMPTY/"}) {
        SCOPED_TRACE(into);
        std::vector<std::string> problems = sweep::in_child(
            [&]() -> std::vector<std::string> {
                FolderConsole f;
                make_save(f.con.card.dir, "A/SAVE");
                f.boot();
                const Tree before = snapshot(f.con.card.dir.path());
                hold_folder("ms0:/A/", "SAVE", CLIP_CUT);
                sim::clear_draw_log();
                BrowserAction action = paste_into(into);
                std::vector<std::string> out;
                if (action != ACTION_REDRAW) out.push_back("action " + std::to_string(action));
                if (!sweep::printed("folder into itself")) out.push_back("no notice");
                if (sim::call_count(Call::IoRename) != 0) out.push_back("the rename was asked for");
                if (!sim::lost_folders().empty()) out.push_back("a folder was lost");
                if (snapshot(f.con.card.dir.path()) != before) out.push_back("the card changed");
                if (clipboard_mode != CLIP_CUT) out.push_back("the clipboard changed");
                return out;
            },
            60);
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

TEST(FolderLimit, AMoveAcrossDrivesOverALimitLeavesTheSource) {
    FolderConsole f;
    testing_support::TempDir scratch;
    make_chain(f.ef, "A/SAVE", 17, deep_name);
    f.boot();
    const Tree before = snapshot(f.ef.path());
    hold_folder("ef0:/A/", "SAVE", CLIP_CUT);
    sim::clear_draw_log();
    EXPECT_EQ(paste_into("ms0:/B/"), ACTION_REDRAW);
    EXPECT_TRUE(sweep::printed("over 16 folders deep"));
    EXPECT_EQ(snapshot(f.ef.path()), before);
    EXPECT_FALSE(f.con.exists("B/SAVE"));
    EXPECT_EQ(clipboard_mode, CLIP_CUT);
}

// The walk keeps one folder open per level and two files: a copy 16 levels
// deep needs 19 of the 61 descriptors. With the game holding all but 19 it
// goes through; with one more held it fails and leaves nothing.
TEST(FolderLimit, SixteenLevelsNeedNineteenDescriptors) {
    for (int held : {42, 43}) {
        SCOPED_TRACE(held);
        std::vector<std::string> problems = sweep::in_child(
            [&]() -> std::vector<std::string> {
                FolderConsole f;
                make_chain(f.con.card.dir, "A/SAVE", 16, deep_name);
                f.con.card.dir.write("game.bin", "g");
                f.boot();
                int opened = 0;
                sim::call_as_module([&] {
                    for (int i = 0; i < held; ++i) opened += sceIoOpen("ms0:/game.bin", PSP_O_RDONLY, 0) >= 0;
                });
                hold_folder("ms0:/A/", "SAVE", CLIP_COPY);
                BrowserAction action = paste_into("ms0:/B/");
                bool whole = snapshot(f.con.path("B/SAVE")) == snapshot(f.con.path("A/SAVE"));
                bool none = !f.con.exists("B/SAVE");
                bool ok = opened == held && sim::open_descriptors() == held &&
                          (held == 42 ? action == ACTION_RELIST && whole : action == ACTION_REDRAW && none);
                if (ok) return {};
                return {"the run went wrong"};
            },
            60);
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

// ---- Delete -------------------------------------------------------------------

// "delete" chosen in the entry menu on the highlighted entry (in the first
// list row, so the menu's top is y = 30); the question is left open.
struct MenuDelete {
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task;
    MenuDelete() : task([this] { action = entry_menu(); }) {
        top_index = cursor_index;
        sim::run_for(400'000);
        testing_support::press(kDown);
        testing_support::press(kDown);
        testing_support::press(kCross);
        sim::run_for(400'000);
    }
    // Answers; confirm stays held until `until` holds (or at once without it).
    void answer(bool yes, const std::function<bool()>& until = nullptr) {
        if (yes) testing_support::press(kRight);
        if (!until) {
            testing_support::press(kCross);
            return;
        }
        sim::set_buttons(kCross);
        EXPECT_TRUE(sim::run_until_true(until, 20'000'000));
    }
};

TEST(FolderDelete, AsksWithTheCountsAndRemovesFilesFirstThenFoldersDeepestFirst) {
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        std::vector<std::string> problems = sweep::in_child(
            [&]() -> std::vector<std::string> {
                FolderConsole f;
                make_save(f.con.card.dir, "A/SAVE");
                f.con.card.dir.write("A/keep.bin", "stays");
                f.boot();
                const Tree before = snapshot(f.con.card.dir.path());
                list("ms0:/A/");
                put_cursor_on("SAVE");
                sim::clear_draw_log();
                uint64_t from = sim::module_call_count();
                MenuDelete run;
                run.answer(yes);
                bool ended = run.task.finish() && run.action == ACTION_RELIST;
                bool asked = sweep::printed_at(22, 38, "delete folder?") &&
                             sweep::printed_at(22, 48, "4 files, 3 folders") && sweep::printed_at(22, 58, "no");
                // Every file is removed before the first folder.
                int64_t last_remove = -1, first_rmdir = -1;
                int rmdirs = 0;
                for (const sim::CallRecord& r : sim::call_log()) {
                    if (r.nth <= from) continue;
                    if (r.call == Call::IoRemove) last_remove = static_cast<int64_t>(r.nth);
                    if (r.call == Call::IoRmdir) {
                        if (first_rmdir < 0) first_rmdir = static_cast<int64_t>(r.nth);
                        ++rmdirs;
                    }
                }
                Tree after = snapshot(f.con.card.dir.path());
                Tree expected = before;
                if (yes)
                    for (auto it = expected.begin(); it != expected.end();)
                        it = it->first.rfind("A/SAVE", 0) == 0 ? expected.erase(it) : std::next(it);
                bool ok = ended && asked && after == expected && sim::open_descriptors() == 0 &&
                          (yes ? rmdirs == 4 && last_remove < first_rmdir : rmdirs == 0 && last_remove < 0);
                if (ok) return {};
                return {"the run went wrong"};
            },
            60);
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

// A folder whose listing is still open is not removed: a listing whose close
// was refused is closed again, so the removal goes through to the top folder.
TEST(FolderDelete, AListingWhoseCloseWasRefusedDoesNotStopTheRemoval) {
    FolderConsole f;
    f.boot();
    for (uint64_t nth : {1u, 3u}) {  // the first folder left, and a later one
        SCOPED_TRACE(nth);
        make_save(f.con.card.dir, "A/SAVE");
        sim::clear_faults();
        sim::fail_call(Call::IoDclose, sim::call_count(Call::IoDclose) + nth, SCE_ERROR_IO);
        int32_t r = 99;
        sweep::ModuleTask task([&] { r = tree_remove("ms0:/A/SAVE", nullptr); });
        ASSERT_TRUE(task.finish());
        EXPECT_EQ(r, 0);
        EXPECT_FALSE(f.con.exists("A/SAVE"));
        EXPECT_EQ(sim::open_descriptors(), 0);
    }
}

TEST(FolderDelete, ATreeOverALimitIsRefusedWithNothingRemoved) {
    FolderConsole f;
    make_chain(f.con.card.dir, "A/SAVE", 17, deep_name);
    f.boot();
    const Tree before = snapshot(f.con.card.dir.path());
    list("ms0:/A/");
    put_cursor_on("SAVE");
    sim::clear_draw_log();
    MenuDelete run;
    ASSERT_TRUE(run.task.finish());
    EXPECT_TRUE(sweep::printed("over 16 folders deep"));
    EXPECT_FALSE(sweep::printed("delete folder?")) << "nothing is asked about a tree that cannot be removed";
    EXPECT_EQ(snapshot(f.con.card.dir.path()), before);
    EXPECT_EQ(sim::call_count(Call::IoRemove) + sim::call_count(Call::IoRmdir), 0u);
}

// ---- Interruptions ------------------------------------------------------------

// A tree of five files of eight chunks each, copied with the memory card's
// speed model on, so that the copy takes long enough to be interrupted.
void make_big(const testing_support::TempDir& dir) {
    for (int i = 0; i < 5; ++i) dir.write("A/SAVE/sub/f" + std::to_string(i) + ".bin", pattern(8 * kChunk, i + 1));
    dir.mkdir("A/SAVE/EMPTY");
}

int files_in(const std::string& host_dir) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(host_dir, ec)) n += e.is_regular_file();
    return n;
}

// Cancel in the middle of a copy, and of a move on one drive and across
// drives: what the paste created goes, and the source stays whole where it
// is; a cancelled move is no move, whatever box is shown.
struct CancelCase {
    const char* what;
    ClipboardMode mode;
    const char* from;  // the folder holding SAVE
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.what; }

class FolderCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(FolderCancel, AfterSomeFilesRemovesWhatThePasteCreatedAndKeepsTheSource) {
    const CancelCase& c = GetParam();
    FolderConsole f(true);
    make_big(std::string(c.from).rfind("ef0:", 0) == 0 ? f.ef : f.con.card.dir);
    f.con.card.dir.write("B/old.bin", "old");
    f.boot();
    const std::string source_host = f.host(c.from) + "SAVE";
    const Tree source = snapshot(source_host);
    hold_folder(c.from, "SAVE", c.mode);
    list("ms0:/B/");
    sim::clear_draw_log();
    const uint64_t rmdirs = sim::call_count(Call::IoRmdir);
    BrowserAction action = ACTION_NONE;
    const std::string held = std::string(c.from) + "SAVE";
    sweep::ModuleTask task([&] { action = paste_clipboard(held.c_str()); });
    ASSERT_TRUE(sim::run_until_true([&] { return files_in(f.con.path("B/SAVE")) >= 3; }, 20'000'000));
    sim::set_buttons(kCircle);
    // Held until the paste shows its box, or ends without one.
    sim::run_until_true([&] { return sweep::printed("canceled") || task.done(); }, 5'000'000);
    sim::set_buttons(0);
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(snapshot(source_host), source) << "the source changed";
    EXPECT_EQ(clipboard_mode, c.mode);
    EXPECT_FALSE(f.con.exists("B/SAVE"));
    EXPECT_EQ(snapshot(f.con.path("B")), (Tree{{"old.bin", "old"}}));
    // Only the copy's own folders were removed: SAVE, sub and EMPTY at most.
    EXPECT_LE(sim::call_count(Call::IoRmdir) - rmdirs, 3u);
    EXPECT_EQ(action, ACTION_REDRAW);
    EXPECT_TRUE(sweep::printed("canceled"));
    EXPECT_FALSE(sweep::printed("move not finished"));
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, FolderCancel,
    ::testing::Values(CancelCase{"copy", CLIP_COPY, "ms0:/A/"}, CancelCase{"move on one drive", CLIP_CUT, "ms0:/A/"},
                      CancelCase{"move across drives", CLIP_CUT, "ef0:/A/"}),
    testing_support::NamedByWhat{});

TEST(FolderInterrupt, TheSuspendRequestEndsTheCopyAfterRollingItBack) {
    FolderConsole f(true);
    make_big(f.con.card.dir);
    f.boot();
    const Tree source = snapshot(f.con.path("A/SAVE"));
    hold_folder("ms0:/A/", "SAVE", CLIP_CUT);
    // Across drives, so that the move copies.
    f.ef.mkdir("B");
    list("ef0:/B/");
    sim::clear_draw_log();
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task([&] { action = paste_clipboard("ms0:/A/SAVE"); });
    ASSERT_TRUE(sim::run_until_true([&] { return files_in(f.ef.path() + "/B/SAVE") >= 2; }, 20'000'000));
    EXPECT_EQ(sim::deliver_event(0x100), 1);
    EXPECT_EQ(menu_running, 0);
    ASSERT_TRUE(task.run_until_done(5'000'000)) << "the paste waits although the visit is ending";
    EXPECT_FALSE(std::filesystem::exists(f.ef.path() + "/B/SAVE"));
    EXPECT_EQ(snapshot(f.con.path("A/SAVE")), source);
    EXPECT_EQ(clipboard_mode, CLIP_CUT);
    EXPECT_FALSE(sweep::printed("canceled"));
    expect_released();
}

TEST(FolderInterrupt, TheSuspendRequestWhileAMoveRemovesItsSourceLeavesBothSidesSound) {
    FolderConsole f(true);
    for (int i = 0; i < 40; ++i) f.ef.write("A/SAVE/sub/f" + std::to_string(i) + ".bin", pattern(700, i));
    f.boot();
    const Tree source = snapshot(f.ef.path() + "/A/SAVE");
    hold_folder("ef0:/A/", "SAVE", CLIP_CUT);
    list("ms0:/B/");
    sim::clear_draw_log();
    sweep::ModuleTask task([] { paste_clipboard("ef0:/A/SAVE"); });
    ASSERT_TRUE(sim::run_until_true([&] { return files_in(f.ef.path() + "/A/SAVE") <= 30; }, 20'000'000));
    EXPECT_EQ(sim::deliver_event(0x100), 1);
    ASSERT_TRUE(task.run_until_done(5'000'000));
    EXPECT_EQ(snapshot(f.con.path("B/SAVE")), source) << "the copy is not complete";
    Tree left = snapshot(f.ef.path() + "/A/SAVE");
    EXPECT_GE(files_in(f.ef.path() + "/A/SAVE"), 20) << "the removal went on after the request";
    for (const auto& [path, bytes] : left) EXPECT_EQ(source.at(path), bytes) << path;
    EXPECT_EQ(clipboard_mode, CLIP_CUT);
    EXPECT_FALSE(sweep::printed("move not finished")) << "nothing is drawn once the visit ends";
    expect_released();
}

TEST(FolderInterrupt, TheSuspendRequestDuringADeleteLeavesEveryRemainingFileWhole) {
    FolderConsole f(true);
    for (int i = 0; i < 40; ++i) f.con.card.dir.write("A/SAVE/sub/f" + std::to_string(i) + ".bin", pattern(700, i));
    f.boot();
    const Tree source = snapshot(f.con.path("A/SAVE"));
    list("ms0:/A/");
    put_cursor_on("SAVE");
    MenuDelete run;
    run.answer(true, [&] { return files_in(f.con.path("A/SAVE")) <= 30; });
    EXPECT_EQ(sim::deliver_event(0x100), 1);
    sim::set_buttons(0);
    ASSERT_TRUE(run.task.run_until_done(5'000'000));
    Tree left = snapshot(f.con.path("A/SAVE"));
    EXPECT_GE(files_in(f.con.path("A/SAVE")), 20) << "the removal went on after the request";
    for (const auto& [path, bytes] : left) EXPECT_EQ(source.at(path), bytes) << path;
    EXPECT_EQ(sim::open_descriptors(), 0);
}

// ---- Rollback ------------------------------------------------------------------

// A copy that fails at its last write is rolled back. A removal the card
// refuses there does not end the rollback: everything else the copy made
// goes, and only the refused entry and the folders holding it are left.
struct RollbackCase {
    const char* what;
    Call refused;
    uint64_t nth;  // which of the paste's removals of that kind, from its first
};
void PrintTo(const RollbackCase& c, std::ostream* os) { *os << c.what; }

class FolderRollback : public ::testing::TestWithParam<RollbackCase> {};

// A/SAVE held, listed in byte order: EMPTY, f0 to f4, then sub with g.bin,
// whose one write, the copy's last, is made to fail; the copy's own removal
// of g.bin is the paste's first. Returns SAVE as it was.
Tree boot_with_failing_save(FolderConsole& f, ClipboardMode mode) {
    for (int i = 0; i < 5; ++i) f.con.card.dir.write("A/SAVE/f" + std::to_string(i) + ".bin", pattern(100, i));
    f.con.card.dir.write("A/SAVE/sub/g.bin", pattern(100, 9));
    f.con.card.dir.mkdir("A/SAVE/EMPTY");
    f.boot();
    hold_folder("ms0:/A/", "SAVE", mode);
    sim::fail_call(Call::IoWrite, sim::call_count(Call::IoWrite) + 6, SCE_ERROR_NOSPC);
    return snapshot(f.con.path("A/SAVE"));
}

TEST_P(FolderRollback, ARefusedRemovalDoesNotStopIt) {
    const RollbackCase& c = GetParam();
    FolderConsole f;
    const Tree source = boot_with_failing_save(f, CLIP_COPY);
    sim::fail_call(c.refused, sim::call_count(c.refused) + c.nth, SCE_ERROR_IO);
    Tree made;  // what the copy had made when the rollback began
    sim::before_call(Call::IoRemove, sim::call_count(Call::IoRemove) + 2,
                     [&] { made = snapshot(f.con.path("B/SAVE")); });

    EXPECT_EQ(paste_into("ms0:/B/"), ACTION_REDRAW);
    sim::clear_faults();
    EXPECT_TRUE(sweep::printed("error: -7"));
    ASSERT_EQ(made.size(), 7u) << "the copy did not fail where this test expects";
    const Tree left = snapshot(f.con.path("B/SAVE"));
    ASSERT_TRUE(f.con.exists("B/SAVE")) << "a folder holding a refused entry was removed";
    // One entry and the folders on its way: every entry left is the refused
    // one or holds it.
    std::vector<std::string> leaves;
    for (const auto& [path, bytes] : left) {
        bool holds = false;
        for (const auto& [other, unused] : left) holds = holds || (other != path && other.rfind(path, 0) == 0);
        if (!holds) leaves.push_back(path);
        EXPECT_EQ(made.count(path), 1u) << path << " was not made by the copy";
    }
    ASSERT_EQ(leaves.size(), 1u) << "the rollback left more than the refused entry";
    EXPECT_EQ(leaves[0].back() == '/', c.refused == Call::IoRmdir) << leaves[0];
    EXPECT_EQ(snapshot(f.con.path("A/SAVE")), source);
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FolderRollback,
    ::testing::Values(RollbackCase{"its first file", Call::IoRemove, 2}, RollbackCase{"its last file", Call::IoRemove, 6},
                      RollbackCase{"its first folder", Call::IoRmdir, 1}),
    testing_support::NamedByWhat{});

// A listing the card refuses once in the rollback does not leave the copy's
// tree: the walk is made again (random user, seed 30155: a move whose write
// failed left the new folder and an empty folder in it when the rollback's
// folder walk could not open the top folder).
struct RollbackListingCase {
    const char* what;
    uint64_t nth;  // which of the rollback's listings is refused
};
void PrintTo(const RollbackListingCase& c, std::ostream* os) { *os << c.what; }

class FolderRollbackListing : public ::testing::TestWithParam<RollbackListingCase> {};

TEST_P(FolderRollbackListing, RefusedOnceLeavesNothing) {
    const RollbackListingCase& c = GetParam();
    FolderConsole f;
    // The rollback lists SAVE, EMPTY and sub for the files, then again for
    // the folders.
    const Tree source = boot_with_failing_save(f, CLIP_CUT);
    // The copy's removal of its failed g.bin comes just before the rollback.
    uint64_t refused = 0;
    sim::before_call(Call::IoRemove, sim::call_count(Call::IoRemove) + 1, [&] {
        refused = sim::call_count(Call::IoDopen) + c.nth;
        sim::fail_call(Call::IoDopen, refused, SCE_ERROR_IO);
    });

    EXPECT_EQ(paste_into("ms0:/B/"), ACTION_REDRAW);
    sim::clear_faults();
    EXPECT_TRUE(sweep::printed("error: -7"));
    ASSERT_NE(refused, 0u) << "the copy did not fail where this test expects";
    ASSERT_GE(sim::call_count(Call::IoDopen), refused) << "the rollback did not list that often";
    EXPECT_FALSE(f.con.exists("B/SAVE")) << "the rollback left part of the copy";
    EXPECT_EQ(snapshot(f.con.path("A/SAVE")), source);
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, FolderRollbackListing,
    ::testing::Values(RollbackListingCase{"the top folder for the files", 1},
                      RollbackListingCase{"a folder for the files", 2},
                      RollbackListingCase{"the top folder for the folders", 4},
                      RollbackListingCase{"a folder for the folders", 6}),
    testing_support::NamedByWhat{});

// ---- folder_ops off: as before -----------------------------------------------

TEST(FolderOpsOff, AFolderIsNeitherCopiedNorDeleted) {
    FolderConsole f;
    make_save(f.con.card.dir, "A/SAVE");
    f.con.boot();  // folder_ops stays as the (absent) settings file leaves it
    ASSERT_EQ(folder_ops, 0);
    const Tree before = snapshot(f.con.card.dir.path());
    hold_folder("ms0:/A/", "SAVE", CLIP_COPY);
    sim::clear_draw_log();
    EXPECT_EQ(paste_into("ms0:/B/"), ACTION_REDRAW);
    EXPECT_TRUE(sweep::printed("error: -2")) << "a folder cannot be opened as a file";

    list("ms0:/A/");
    put_cursor_on("SAVE");
    MenuDelete run;
    run.answer(true);
    ASSERT_TRUE(run.task.finish());
    EXPECT_TRUE(sweep::printed("delete error"));
    EXPECT_FALSE(sweep::printed("delete folder?"));
    EXPECT_EQ(snapshot(f.con.card.dir.path()), before);
    EXPECT_EQ(sim::call_count(Call::IoMkdir) + sim::call_count(Call::IoRmdir), 0u);
}

// A held folder is never opened as a file nor removed, and a folder deleted
// from the menu never goes to the file removal: what a driver does with either
// is not known, and one that opened a folder as an empty file and took its
// entry away would turn a move across drives into an empty file and a lost
// folder (the simulated card loses a folder removed as a file). The boxes are
// those a refused copy has always shown.
struct OffCase {
    const char* what;
    ClipboardMode mode;
    const char* into;
    const char* box;  // the copy's box; a move shows its code once more
};
void PrintTo(const OffCase& c, std::ostream* os) { *os << c.what; }

class FolderOpsOffPaste : public ::testing::TestWithParam<OffCase> {};

int prints_of(const std::string& text) {
    int n = 0;
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == sim::Call::MenuPrint && d.text == text) ++n;
    return n;
}

TEST_P(FolderOpsOffPaste, NeitherOpensNorRemovesTheFolder) {
    const OffCase& c = GetParam();
    FolderConsole f;
    make_save(f.con.card.dir, "A/SAVE");
    f.con.card.dir.write("B/SAVE/x.bin", "x");
    f.ef.write("B/SAVE/y.bin", "y");
    f.con.boot();
    ASSERT_EQ(folder_ops, 0);
    const Tree card = snapshot(f.con.card.dir.path());
    const Tree ef = snapshot(f.ef.path());
    hold_folder("ms0:/A/", "SAVE", c.mode);
    list(c.into);
    sim::clear_draw_log();
    const uint64_t opens = sim::call_count(Call::IoOpen), removes = sim::call_count(Call::IoRemove);
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task([&] { action = paste_clipboard("ms0:/A/SAVE"); });
    ASSERT_TRUE(task.finish());

    EXPECT_EQ(action, ACTION_REDRAW);
    EXPECT_EQ(sim::call_count(Call::IoOpen), opens) << "the folder was opened as a file";
    EXPECT_EQ(sim::call_count(Call::IoRemove), removes) << "the folder was removed as a file";
    EXPECT_TRUE(sweep::printed("copying..."));
    // The move's own box repeats the copy's code: 2 after "file exists".
    const bool exists = std::string(c.box) == "file exists";
    const bool moved = c.mode == CLIP_CUT;
    EXPECT_EQ(prints_of(c.box), moved && !exists ? 2 : 1);
    EXPECT_EQ(prints_of("error: 2"), moved && exists ? 1 : 0);
    EXPECT_EQ(clipboard_mode, c.mode);
    EXPECT_EQ(snapshot(f.con.card.dir.path()), card);
    EXPECT_EQ(snapshot(f.ef.path()), ef);
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, FolderOpsOffPaste,
    ::testing::Values(OffCase{"copied", CLIP_COPY, "ms0:/", "error: -2"},
                      OffCase{"moved on one drive", CLIP_CUT, "ms0:/", "error: -2"},
                      OffCase{"copied onto a folder of its name", CLIP_COPY, "ms0:/B/", "file exists"},
                      OffCase{"moved across drives", CLIP_CUT, "ef0:/A/", "error: -2"},
                      OffCase{"moved across drives onto a folder of its name", CLIP_CUT, "ef0:/B/", "file exists"},
                      OffCase{"moved onto a folder of its name", CLIP_CUT, "ms0:/B/", "file exists"}),
    testing_support::NamedByWhat{});

TEST(FolderOpsOff, ADeletedFolderIsNotRemovedAsAFileAndTheBoxSaysDeleteError) {
    FolderConsole f;
    make_save(f.con.card.dir, "A/SAVE");
    f.con.boot();
    ASSERT_EQ(folder_ops, 0);
    const Tree before = snapshot(f.con.card.dir.path());
    list("ms0:/A/");
    put_cursor_on("SAVE");
    sim::clear_draw_log();
    const uint64_t removes = sim::call_count(Call::IoRemove);
    MenuDelete run;
    run.answer(true);
    sim::run_for(300'000);
    EXPECT_TRUE(sweep::printed("delete error"));
    EXPECT_FALSE(run.task.done()) << "the box waits for a press";
    ASSERT_TRUE(run.task.finish());
    EXPECT_EQ(run.action, ACTION_RELIST);
    EXPECT_EQ(sim::call_count(Call::IoRemove), removes);
    EXPECT_EQ(snapshot(f.con.card.dir.path()), before);
    expect_released();
}

// ---- The whole module, from the hotkey ---------------------------------------

// A user with folder_ops on copies a save folder from the memory card to the
// internal storage, moves it back to the card, and deletes it there.
TEST(FolderScenario, SaveFolderToTheInternalStorageAndBackThenDeleted) {
    using testing_support::press;
    FolderConsole f;
    f.con.card.config.model = f.con.card.config.ku_model = 4;  // the model with internal storage
    f.con.card.dir.write("seplugins/kelbo_ini.txt", "folder_ops = true\nhome_path = \"ms0:/PSP/SAVEDATA/\"\n");
    make_save(f.con.card.dir, "PSP/SAVEDATA/SAVE");
    f.ef.mkdir("PSP/SAVEDATA");
    const Tree original = snapshot(f.con.path("PSP/SAVEDATA/SAVE"));
    testing_support::boot_and_start(f.con.card.config);
    ASSERT_EQ(folder_ops, 1);
    auto cursor_to = [](const char* name) {
        for (int32_t i = 0; i < entry_count && std::strcmp(entry_table[cursor_index].name, name) != 0; ++i)
            press(kDown);
        ASSERT_STREQ(entry_table[cursor_index].name, name);
    };
    auto choose = [](int item) {  // the entry menu's items: copy, cut, delete, paste
        press(kCross);
        for (int i = 0; i < item; ++i) press(kDown);
        press(kCross);
    };
    // From a drive root: LTRIGGER lists the drives ("ms0:/", "ef0:/", "config").
    auto drive = [](int index) {
        press(0x100, 300'000);
        for (int i = 0; i < index; ++i) press(kDown);
        press(kCross);
    };
    auto enter = [&](const char* name) {
        cursor_to(name);
        press(0x200);  // RTRIGGER
    };

    press(0x100 | 0x800000, 300'000);  // the hotkey
    ASSERT_EQ(menu_running, 1);
    ASSERT_STREQ(current_dir, "ms0:/PSP/SAVEDATA/");
    cursor_to("SAVE");
    choose(0);  // copy
    ASSERT_EQ(clipboard_mode, CLIP_COPY);
    press(0x100);
    press(0x100);
    ASSERT_STREQ(current_dir, "ms0:/");
    drive(1);
    ASSERT_STREQ(current_dir, "ef0:/");
    enter("PSP");
    enter("SAVEDATA");
    ASSERT_STREQ(current_dir, "ef0:/PSP/SAVEDATA/");
    choose(3);  // paste
    sim::run_for(1'000'000);
    EXPECT_EQ(snapshot(f.ef.path() + "/PSP/SAVEDATA/SAVE"), original);

    cursor_to("SAVE");
    choose(1);  // cut
    press(0x100);
    press(0x100);
    ASSERT_STREQ(current_dir, "ef0:/");
    drive(0);
    ASSERT_STREQ(current_dir, "ms0:/");
    enter("B");
    choose(3);  // paste: a move across drives
    sim::run_for(1'000'000);
    EXPECT_EQ(snapshot(f.con.path("B/SAVE")), original);
    EXPECT_FALSE(std::filesystem::exists(f.ef.path() + "/PSP/SAVEDATA/SAVE"));
    EXPECT_EQ(clipboard_mode, CLIP_NONE);

    cursor_to("SAVE");
    choose(2);  // delete
    sim::run_for(500'000);
    EXPECT_TRUE(sim::screen_has_text("delete folder?")) << sim::text_view();
    EXPECT_TRUE(sim::screen_has_text("4 files, 3 folders"));
    press(kRight);
    press(kCross);
    sim::run_for(500'000);
    EXPECT_FALSE(f.con.exists("B/SAVE"));
    EXPECT_EQ(entry_count, 0) << "ms0:/B/ was listed again";
    EXPECT_EQ(snapshot(f.con.path("PSP/SAVEDATA/SAVE")), original) << "the card's first copy is untouched";
    expect_released();
}

}  // namespace

// ---- Host names with no Shift-JIS form ------------------------------------------

namespace {

// "café" has no Shift-JIS form; its UTF-8 bytes read as Shift-JIS are
// "cafﾃｩ". Both lie side by side on the host card: each must be listed apart,
// and every paste must land under the host name it came from.
struct EscapedCase {
    const char* what;
    ClipboardMode mode;
    const char* from;
    bool folder;
};
void PrintTo(const EscapedCase& c, std::ostream* os) { *os << c.what; }

class EscapedName : public ::testing::TestWithParam<EscapedCase> {};

TEST_P(EscapedName, KeepsItsHostNameThroughThePaste) {
    const EscapedCase& c = GetParam();
    FolderConsole f;
    const testing_support::TempDir& from_drive = std::string(c.from).rfind("ef0:", 0) == 0 ? f.ef : f.con.card.dir;
    const std::string suffix = c.folder ? "" : ".txt";
    const std::vector<std::string> names = {"café" + suffix, "cafﾃｩ" + suffix};
    Tree expected;
    for (const std::string& n : names) {
        if (c.folder) {
            from_drive.write("A/" + n + "/é.bin", "inside " + n);
            expected[n + "/"] = "";
            expected[n + "/é.bin"] = "inside " + n;
        } else {
            from_drive.write("A/" + n, "file " + n);
            expected[n] = "file " + n;
        }
    }
    const Tree before = snapshot(f.host(c.from));
    f.boot();
    list(c.from);
    ASSERT_EQ(entry_count, 2) << "both names are listed";
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const std::string shown = sim::console_name_of_host(n);
        list(c.from);
        put_cursor_on(shown.c_str());
        std::strcpy(clipboard_dir, c.from);
        clipboard_entry = entry_table[cursor_index];
        clipboard_mode = c.mode;
        EXPECT_EQ(paste_into("ms0:/B/"), ACTION_RELIST);
    }
    EXPECT_EQ(snapshot(f.host("ms0:/B/")), expected);
    EXPECT_EQ(snapshot(f.host(c.from)), c.mode == CLIP_COPY ? before : Tree{});
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, EscapedName,
    ::testing::Values(EscapedCase{"copy", CLIP_COPY, "ms0:/A/", false},
                      EscapedCase{"move on one drive", CLIP_CUT, "ms0:/A/", false},
                      EscapedCase{"move across drives", CLIP_CUT, "ef0:/A/", false},
                      EscapedCase{"folder copy", CLIP_COPY, "ms0:/A/", true},
                      EscapedCase{"folder move on one drive", CLIP_CUT, "ms0:/A/", true},
                      EscapedCase{"folder move across drives", CLIP_CUT, "ef0:/A/", true}),
    testing_support::NamedByWhat{});

}  // namespace
