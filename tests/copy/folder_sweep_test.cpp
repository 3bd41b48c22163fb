// Fault sweeps of whole folders: every failure point of a tree copy, a move
// across drives and a delete, each with every error the console gives there.
// After each run the new tree is there whole or not at all, what is left of
// the source is whole byte for byte, and no descriptor or block is left.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "browser/browser.h"
#include "browser/folder_ops.h"
#include "copy/copy.h"
#include "core/core.h"
#include "settings/settings.h"
#include "tests/copy/copy_console.h"
#include "tests/copy/folder_tree.h"
#include "tests/support/browser_steps.h"
#include "tests/support/harness.h"

using copy_test::CopyConsole;
using copy_test::kChunk;
using copy_test::pattern;
using folder_test::snapshot;
using folder_test::Tree;
using sim::Call;

namespace {

// Each sweep is split in two by the calls it fails, so that each half stays
// short under emulation too: the calls on files, and those on folders and
// memory. Together they hold every call a folder operation makes.
const std::vector<Call> kFileCalls = {Call::IoGetstat, Call::IoOpen,  Call::IoRead,
                                      Call::IoWrite,   Call::IoClose, Call::IoRemove};
const std::vector<Call> kFolderCalls = {Call::IoRename, Call::IoMkdir,  Call::IoRmdir,
                                        Call::IoDopen,  Call::IoDread,  Call::IoDclose,
                                        Call::AllocPartitionMemory,     Call::GetBlockHeadAddr,
                                        Call::FreePartitionMemory};

// Small enough to sweep quickly, and still: a file of a few chunks, nested
// folders with Japanese names, and an empty folder.
void make_small_save(const testing_support::TempDir& dir) {
    dir.write("A/SAVE/DATA.BIN", pattern(2 * kChunk + 10));
    dir.write("A/SAVE/セーブ/日記.txt", pattern(300, 2));
    dir.mkdir("A/SAVE/EMPTY");
}

// A descriptor or block may stay only when the kernel refused to give it back.
void expect_released(sweep::Run& run) {
    int fds = run.faulted(Call::IoClose) || run.faulted(Call::IoDclose) ? 1 : 0;
    int blocks = run.faulted(Call::FreePartitionMemory) ? 1 : 0;
    run.expect(sim::open_descriptors() <= fds, "descriptors open: " + std::to_string(sim::open_descriptors()));
    run.expect(sim::live_blocks() <= blocks, "partition blocks left: " + std::to_string(sim::live_blocks()));
}

// What is left of a tree is part of the original: every folder one of its
// folders, every file whole. Files go before folders, so a tree that lost a
// folder holds no file.
void expect_whole_part(sweep::Run& run, const Tree& now, const Tree& original, const std::string& what) {
    bool lost_folder = false;
    bool has_file = false;
    for (const auto& [path, bytes] : original)
        if (path.back() == '/' && !now.count(path)) lost_folder = true;
    for (const auto& [path, bytes] : now) {
        auto it = original.find(path);
        run.expect(it != original.end() && it->second == bytes, what + ": " + path + " is not the original's");
        if (path.back() != '/') has_file = true;
    }
    run.expect(!(lost_folder && has_file), what + ": a folder went while files were left");
}

// A paste of SAVE into ms0:/B/, from ms0:/A/ or, across drives, from ef0:/A/.
void paste_scenario(sweep::Run& run, ClipboardMode mode, bool across_drives) {
    CopyConsole con;
    testing_support::TempDir ef;
    con.card.config.devices["ef0"] = ef.path();
    const testing_support::TempDir& from = across_drives ? ef : con.card.dir;
    make_small_save(from);
    const std::string source_host = from.path() + "/A/SAVE";
    const Tree original = snapshot(source_host);
    con.boot();
    folder_ops = 1;
    const char* dir = across_drives ? "ef0:/A/" : "ms0:/A/";
    browser_steps::hold(dir, "SAVE", mode, ENTRY_DIRECTORY);
    const BrowserAction action = browser_steps::paste_held(run, "ms0:/B/");

    const Tree source = snapshot(source_host);
    const Tree target = snapshot(con.path("B/SAVE"));
    const bool complete = target == original;
    run.expect(complete || target.empty(), "a part of the new tree was left");
    run.expect(complete || !std::filesystem::exists(con.path("B/SAVE")), "the new top folder was left");
    if (!run.fault()) run.expect(complete, "the clean run did not paste the tree");
    run.expect(std::filesystem::is_empty(con.path("B")) != complete, "something else was written into B");

    if (mode == CLIP_COPY) {
        run.expect(source == original, "the source changed");
        run.expect(action == (complete ? ACTION_RELIST : ACTION_REDRAW), "action " + std::to_string(action));
        run.expect(clipboard_mode == CLIP_COPY, "the clipboard changed");
    } else {
        expect_whole_part(run, source, original, "source");
        if (!complete) {
            run.expect(source == original, "the move failed and the source is not whole");
            run.expect(clipboard_mode == CLIP_CUT, "the clipboard changed after a failed move");
        } else if (source.empty() && !std::filesystem::exists(source_host)) {
            run.expect(clipboard_mode == CLIP_NONE, "the clipboard still holds the moved folder");
            run.expect(action == ACTION_RELIST, "action " + std::to_string(action));
        } else {
            run.expect(clipboard_mode == CLIP_CUT, "the clipboard changed although the source is left");
            run.expect(sweep::printed("move not finished"), "no notice that the move was not finished");
        }
    }
    expect_released(run);
}

std::set<Call> swept_calls(const sweep::Result& r) {
    std::set<Call> calls;
    for (const sweep::Point& p : r.points) calls.insert(p.call);
    return calls;
}

std::string failures(const sweep::Result& r) {
    std::string out;
    for (size_t i = 0; i < r.failures.size() && i < 20; ++i) out += r.failures[i] + "\n";
    return out;
}

void delete_scenario(sweep::Run& run) {
    CopyConsole con;
    make_small_save(con.card.dir);
    con.card.dir.write("A/keep.bin", "stays");
    const Tree original = snapshot(con.path("A/SAVE"));
    con.boot();
    folder_ops = 1;
    browser_steps::list_and_select(run, "ms0:/A/", "SAVE");
    browser_steps::answer_yes(run, [] { confirm_delete_folder(30); }, 400'000);
    const Tree left = snapshot(con.path("A/SAVE"));
    const bool gone = !std::filesystem::exists(con.path("A/SAVE"));
    expect_whole_part(run, left, original, "the folder");
    if (!run.fault()) run.expect(gone, "the clean run left something");
    run.expect(gone != sweep::printed("delete error"), "a delete error box without cause, or none");
    run.expect(con.read("A/keep.bin") == "stays", "another file changed");
    expect_released(run);
}

struct SweepCase {
    const char* what;
    std::function<void(sweep::Run&)> body;
    const std::vector<Call>* calls;
    std::vector<Call> must_sweep;  // calls the scenario makes and the sweep must reach
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.what; }

class FolderSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FolderSweep, NewTreeWholeOrNoneSourceWholeNothingLeft) {
    const SweepCase& c = GetParam();
    sweep::Result r = sweep::run({c.what, *c.calls, c.body});
    std::printf("[ figures  ] %s: %zu failure points, %zu runs\n", c.what, r.points.size(), r.runs);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    std::set<Call> calls = swept_calls(r);
    for (Call call : c.must_sweep) EXPECT_TRUE(calls.count(call)) << sim::call_name(call) << " was not swept";
}

void copy_body(sweep::Run& run) { paste_scenario(run, CLIP_COPY, false); }
void move_body(sweep::Run& run) { paste_scenario(run, CLIP_CUT, true); }
void move_one_drive_body(sweep::Run& run) { paste_scenario(run, CLIP_CUT, false); }

INSTANTIATE_TEST_SUITE_P(
    Sweeps, FolderSweep,
    ::testing::Values(
        SweepCase{"tree copy, file calls", copy_body, &kFileCalls,
                  {Call::IoGetstat, Call::IoOpen, Call::IoRead, Call::IoWrite, Call::IoClose}},
        SweepCase{"tree copy, folder and memory calls", copy_body, &kFolderCalls,
                  {Call::IoMkdir, Call::IoDopen, Call::IoDread, Call::IoDclose, Call::AllocPartitionMemory,
                   Call::FreePartitionMemory}},
        SweepCase{"tree move across drives, file calls", move_body, &kFileCalls,
                  {Call::IoOpen, Call::IoWrite, Call::IoRemove}},
        SweepCase{"tree move across drives, folder and memory calls", move_body, &kFolderCalls,
                  {Call::IoRename, Call::IoMkdir, Call::IoRmdir, Call::IoDopen, Call::IoDread}},
        // On one drive too the move is a copy and a removal: the console's
        // rename never takes the folder to another one.
        SweepCase{"tree move on one drive, file calls", move_one_drive_body, &kFileCalls,
                  {Call::IoOpen, Call::IoWrite, Call::IoRemove}},
        SweepCase{"tree move on one drive, folder and memory calls", move_one_drive_body, &kFolderCalls,
                  {Call::IoRename, Call::IoMkdir, Call::IoRmdir, Call::IoDopen, Call::IoDread}},
        SweepCase{"tree delete, file calls", delete_scenario, &kFileCalls, {Call::IoRemove}},
        SweepCase{"tree delete, folder calls", delete_scenario, &kFolderCalls,
                  {Call::IoRmdir, Call::IoDopen, Call::IoDread, Call::IoDclose}}),
    testing_support::NamedByWhat{});

}  // namespace
