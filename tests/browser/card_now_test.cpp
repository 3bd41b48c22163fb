// The card as it is at the moment of an action, not as a listing or the
// clipboard once saw it: the listing is kept between visits, and the game or
// the user may change the card before the next one. An entry whose kind
// changed, or that is gone, is not acted on; one that only changed size or
// became read-only is acted on as it is now; nothing is ever lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include "tests/support/sweep.h"

using copy_test::CopyConsole;
using copy_test::pattern;
using folder_test::snapshot;
using folder_test::Tree;

namespace {

// The button bits pressed to drive the entry menu and its confirmation box.
constexpr uint32_t kRight = 0x20, kDown = 0x40, kCross = 0x4000;

// The first three changes alter what kind of entry A/X is or remove it; the other three leave a
// file there.
enum class Change { FileToFolder, FolderToFile, Removed, Larger, Smaller, ReadOnly };
enum class Act { Delete, Copy, MoveOneDrive, MoveAcrossDrives };

struct NowCase {
    const char* what;
    // Writes through the host path, behind the simulated console, so the listing and the clipboard
    // still describe the card as it was.
    bool listed_folder;  // ms0:/A/X was listed (and held) as a folder, else as a file
    bool folder_ops;
    Change change;       // made on the host after the listing, before the action
    Act act;
};
void PrintTo(const NowCase& c, std::ostream* os) { *os << c.what; }

// What the host holds at A/X after the change ("" for nothing, "/" for a folder).
void make_change(const testing_support::TempDir& card, Change change) {
    // FileToFolder writes a file inside the new folder so it is not empty; ReadOnly only clears
    // write bits, so the cases pair it with a listed file.
    const std::string x = card.path() + "/A/X";
    switch (change) {
    case Change::FileToFolder:
        std::filesystem::remove(x);
        card.write("A/X/in.bin", "inside the new folder");
        break;
    case Change::FolderToFile:
        std::filesystem::remove_all(x);
        card.write("A/X", "a file now");
        break;
    case Change::Removed: std::filesystem::remove_all(x); break;
    case Change::Larger: card.write("A/X", pattern(9000, 7)); break;
    case Change::Smaller: card.write("A/X", "tiny"); break;
    case Change::ReadOnly: chmod(x.c_str(), 0444); break;
    }
}

// The changes after which the browser must not act at all; the others must be acted on as the card
// holds them now.
bool kind_changed_or_gone(Change c) {
    return c == Change::FileToFolder || c == Change::FolderToFile || c == Change::Removed;
}

std::vector<std::string> run_case(const NowCase& c) {
    // Every failed expectation is kept as text instead of ending the case, so one run reports all
    // of them; setup failures return a single problem at once.
    std::vector<std::string> problems;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) problems.push_back(what);
    };
    CopyConsole con;
    // A second host folder is mounted as ef0 before boot, with B in it as the target of moves
    // across drives.
    testing_support::TempDir ef;
    ef.mkdir("B");
    con.card.config.devices["ef0"] = ef.path();
    // A listed folder holds a 3000-byte file so it is never empty; a listed file is a 5000-byte
    // pattern.
    if (c.listed_folder)
        con.card.dir.write("A/X/in.bin", pattern(3000, 3));
    else
        con.card.dir.write("A/X", pattern(5000, 5));
    // A neighbour that every case must leave as it is.
    con.card.dir.write("A/keep.bin", "stays");
    con.boot();
    folder_ops = c.folder_ops ? 1 : 0;
    if (!browser_steps::listed("ms0:/A/") || !browser_steps::cursor_on("X")) return {"X is not listed"};
    const EntryKind listed_kind = entry_table[cursor_index].kind;
    expect(listed_kind == (c.listed_folder ? ENTRY_DIRECTORY : ENTRY_FILE), "listed as another kind");
    const bool move = c.act == Act::MoveOneDrive || c.act == Act::MoveAcrossDrives;
    // Moves hold X as cut and copies as copy, with the kind the listing saw; a delete uses no
    // clipboard.
    if (c.act != Act::Delete) browser_steps::hold("ms0:/A/", "X", move ? CLIP_CUT : CLIP_COPY, listed_kind);

    // The change comes after both the listing and the hold, so both are out of date when the
    // action runs.
    make_change(con.card.dir, c.change);
    // The snapshots and X's bytes are taken after the change, so later comparisons show only what
    // the action did, and the target is checked against X as it is now.
    const Tree card_before = snapshot(con.card.dir.path());
    const Tree ef_before = snapshot(ef.path());
    const bool x_file = std::filesystem::is_regular_file(con.path("A/X"));
    const std::string x_bytes = x_file ? con.read("A/X") : "";
    // Cleared so sweep::printed sees only the boxes drawn during this action.
    sim::clear_draw_log();

    if (c.act == Act::Delete) {
        // Puts X at the top of the shown entries before entry_menu runs as a module task; the
        // presses below then work its menu and confirmation box.
        top_index = cursor_index;
        BrowserAction action = ACTION_NONE;
        sweep::ModuleTask task([&] { action = entry_menu(); });
        sim::run_for(400'000);
        // Two downs move the menu cursor to the item the cross press takes; right and cross then
        // answer the confirmation.
        testing_support::press(kDown);
        testing_support::press(kDown);
        testing_support::press(kCross);  // "delete"
        sim::run_for(400'000);
        testing_support::press(kRight);  // "yes"
        testing_support::press(kCross);
        expect(task.finish(), "the delete never ended");
    } else {
        const char* into = c.act == Act::MoveAcrossDrives ? "ef0:/B/" : "ms0:/B/";
        // The target folder is listed first, so the paste goes into ms0:/B/ or ef0:/B/.
        if (!browser_steps::listed(into)) return {"the target folder is not listed"};
        BrowserAction action = ACTION_NONE;
        sweep::ModuleTask task([&] { action = paste_clipboard("ms0:/A/X"); });
        expect(task.finish(), "the paste never ended");
    }

    const Tree card_after = snapshot(con.card.dir.path());
    const Tree ef_after = snapshot(ef.path());
    // Where a pasted X lands on the host, on the card or in ef0's folder.
    const std::string target_host = (c.act == Act::MoveAcrossDrives ? ef.path() + "/B" : con.path("B")) + "/X";
    // Checked for every case, whatever the change and the action.
    expect(sim::lost_folders().empty(), "a folder was lost");
    expect(con.read("A/keep.bin") == "stays", "another file changed");
    expect(sim::open_descriptors() == 0, "a descriptor was left open");

    // Both snapshots equal and, for a paste, the clipboard still holding X in its mode show that
    // nothing was acted on or dropped.
    if (kind_changed_or_gone(c.change)) {
        // Not acted on: nothing anywhere changed, and the user is told.
        expect(card_after == card_before, "the card changed");
        expect(ef_after == ef_before, "the internal storage changed");
        if (c.act == Act::Delete)
            expect(sweep::printed("delete error"), "no \"delete error\" box");
        else
            expect(clipboard_mode == (move ? CLIP_CUT : CLIP_COPY), "the clipboard changed");
        return problems;
    }
    // A file that changed size or became read-only is acted on as it is now.
    const bool read_only = c.change == Change::ReadOnly;
    // A read-only file must survive the delete and raise the error box; any other file must be
    // gone with no box.
    if (c.act == Act::Delete) {
        expect(con.exists("A/X") == read_only, read_only ? "a read-only file was removed" : "not removed");
        expect(sweep::printed("delete error") == read_only, "the delete error box");
        return problems;
    }
    // The target must hold X's bytes as they are now, such as the 9000-byte pattern after Larger
    // or "tiny" after Smaller.
    expect(std::filesystem::is_regular_file(target_host) && testing_support::read_host_file(target_host) == x_bytes,
           "the target is not the file as it is now");
    // A copy leaves the source, and so does a move of a read-only file; either way its bytes must
    // be unchanged.
    const bool source_stays = !move || read_only;
    expect(con.exists("A/X") == source_stays, source_stays ? "the source went" : "the source is still there");
    if (source_stays) expect(con.read("A/X") == x_bytes, "the source changed");
    return problems;
}

class CardNow : public ::testing::TestWithParam<NowCase> {};

TEST_P(CardNow, ActsOnWhatTheCardHoldsNow) {
    // Each case runs through sweep::in_child, and its whole problem list is printed when any
    // expectation failed.
    std::vector<std::string> problems = sweep::in_child([&] { return run_case(GetParam()); }, 120);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

// Each case is named by its what text through NamedByWhat.
INSTANTIATE_TEST_SUITE_P(
    Changes, CardNow,
    ::testing::Values(
        // Deleted from a listing older than the card.
        NowCase{"delete a file now a folder", false, false, Change::FileToFolder, Act::Delete},
        NowCase{"delete a file now a folder with whole folders", false, true, Change::FileToFolder, Act::Delete},
        NowCase{"delete a folder now a file", true, true, Change::FolderToFile, Act::Delete},
        NowCase{"delete a folder now a file without whole folders", true, false, Change::FolderToFile, Act::Delete},
        NowCase{"delete a removed file", false, false, Change::Removed, Act::Delete},
        NowCase{"delete a removed folder", true, true, Change::Removed, Act::Delete},
        NowCase{"delete a file now larger", false, false, Change::Larger, Act::Delete},
        NowCase{"delete a file now read-only", false, false, Change::ReadOnly, Act::Delete},
        // Pasted from a clipboard older than the card.
        NowCase{"copy a file now a folder", false, true, Change::FileToFolder, Act::Copy},
        NowCase{"move a file now a folder", false, false, Change::FileToFolder, Act::MoveOneDrive},
        NowCase{"move a file now a folder with whole folders", false, true, Change::FileToFolder,
                Act::MoveOneDrive},
        NowCase{"move a file now a folder across drives", false, true, Change::FileToFolder, Act::MoveAcrossDrives},
        NowCase{"move a removed file", false, false, Change::Removed, Act::MoveOneDrive},
        NowCase{"copy a folder now a file", true, true, Change::FolderToFile, Act::Copy},
        NowCase{"move a folder now a file", true, true, Change::FolderToFile, Act::MoveOneDrive},
        NowCase{"move a folder now a file across drives", true, true, Change::FolderToFile, Act::MoveAcrossDrives},
        NowCase{"move a folder now a file without whole folders", true, false, Change::FolderToFile,
                Act::MoveOneDrive},
        NowCase{"move a removed folder", true, true, Change::Removed, Act::MoveAcrossDrives},
        NowCase{"copy a file now larger", false, false, Change::Larger, Act::Copy},
        NowCase{"move a file now smaller", false, false, Change::Smaller, Act::MoveOneDrive},
        NowCase{"move a file now larger across drives", false, false, Change::Larger, Act::MoveAcrossDrives},
        NowCase{"move a file now read-only", false, false, Change::ReadOnly, Act::MoveOneDrive},
        NowCase{"copy a file now read-only", false, false, Change::ReadOnly, Act::Copy}),
    testing_support::NamedByWhat{});

}  // namespace
