// Fault sweeps of whole folders: every failure point of a tree copy, a move
// across drives and a delete, each with every error the console gives there.
// After each run the new tree is there whole or not at all, what is left of
// the source is whole byte for byte, and no descriptor or block is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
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

using folder_test::kFileCalls;
using folder_test::kFolderCalls;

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

// The new tree's host folder, while a paste scenario runs.
std::string g_new_tree_host;

// The host change inside a tree copy: the file the copy is writing (the one
// file of the new tree open for writing) made `by` bytes longer or shorter
// after its last write, which only the check of its size can see.
void resize_file_being_written(off_t by) {
    std::error_code ec;
    const std::string under = std::filesystem::weakly_canonical(g_new_tree_host, ec).string() + "/";
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string host = std::filesystem::read_symlink(e.path(), ec).string();
        if (ec || host.rfind(under, 0) != 0) continue;
        const std::string fd_text = e.path().filename().string();
        std::ifstream info("/proc/self/fdinfo/" + fd_text);
        std::string key;
        unsigned flags = 0;
        while (info >> key)
            if (key == "flags:") info >> std::oct >> flags;
        const int fd = std::stoi(fd_text);
        struct stat st;
        if ((flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size + by) != 0)
            std::perror("ftruncate");
    }
}

// The user's own folder of the pasted folder's name, holding a file named as
// one in SAVE: there from the start, or made by the host between the paste's
// check and its creation of the folder. Never merged into, never removed.
const Tree kTheirs = {{"DATA.BIN", "mine"}, {"mine/", ""}, {"mine/keep.bin", "keep"}};
const testing_support::TempDir* g_card = nullptr;
bool g_theirs_made = false;

void make_theirs() {
    if (g_card == nullptr || g_card->exists("B/SAVE")) return;
    g_card->write("B/SAVE/DATA.BIN", "mine");
    g_card->write("B/SAVE/mine/keep.bin", "keep");
    g_theirs_made = true;
}

// A paste of SAVE into ms0:/B/, from ms0:/A/ or, across drives, from ef0:/A/;
// with theirs, onto the user's folder of that name.
void paste_scenario(sweep::Run& run, ClipboardMode mode, bool across_drives, bool theirs = false) {
    CopyConsole con;
    g_new_tree_host = con.path("B/SAVE");
    g_card = &con.card.dir;
    g_theirs_made = false;
    if (theirs) make_theirs();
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
    g_card = nullptr;

    const Tree source = snapshot(source_host);
    const Tree target = snapshot(con.path("B/SAVE"));
    if (g_theirs_made) {
        run.expect(target == kTheirs, "the folder that was there changed");
        run.expect(source == original, "the source changed although nothing was pasted");
        run.expect(clipboard_mode == mode, "the clipboard changed");
        run.expect(action == ACTION_REDRAW, "action " + std::to_string(action));
        run.expect(sweep::printed("file exists") || sweep::printed("error: -3"), "no box says why");
        expect_released(run);
        return;
    }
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
    bool short_transfers = false;  // each read and write also made short
    std::vector<sweep::HostChange> changes = {};
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.what; }

class FolderSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FolderSweep, NewTreeWholeOrNoneSourceWholeNothingLeft) {
    const SweepCase& c = GetParam();
    sweep::Scenario scenario{c.what, *c.calls, c.body};
    scenario.short_transfers = c.short_transfers;
    scenario.changes = c.changes;
    sweep::Result r = sweep::run(scenario);
    std::printf("[ figures  ] %s: %zu failure points, %zu runs\n", c.what, r.points.size(), r.runs);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    std::set<Call> calls = swept_calls(r);
    for (Call call : c.must_sweep) EXPECT_TRUE(calls.count(call)) << sim::call_name(call) << " was not swept";
}

void copy_body(sweep::Run& run) { paste_scenario(run, CLIP_COPY, false); }
void move_body(sweep::Run& run) { paste_scenario(run, CLIP_CUT, true); }
void move_one_drive_body(sweep::Run& run) { paste_scenario(run, CLIP_CUT, false); }
void copy_onto_theirs_body(sweep::Run& run) { paste_scenario(run, CLIP_COPY, false, true); }
void move_onto_theirs_body(sweep::Run& run) { paste_scenario(run, CLIP_CUT, false, true); }

// Every file of a tree is checked by its size: one the host makes a byte
// shorter or longer after its last write fails the copy.
const std::vector<sweep::HostChange> kResized = {
    {"the file being written a byte shorter", {Call::IoClose}, [] { resize_file_being_written(-1); }},
    {"the file being written a byte longer", {Call::IoClose}, [] { resize_file_being_written(1); }}};
// The calls around the check that the target folder is new and its creation.
const std::vector<Call> kCheckCalls = {Call::IoGetstat, Call::IoMkdir};
const std::vector<sweep::HostChange> kTheirsAppears = {
    {"a folder of that name appears", {Call::IoGetstat, Call::IoMkdir}, make_theirs}};

INSTANTIATE_TEST_SUITE_P(
    Sweeps, FolderSweep,
    ::testing::Values(
        SweepCase{"tree copy, file calls", copy_body, &kFileCalls,
                  {Call::IoGetstat, Call::IoOpen, Call::IoRead, Call::IoWrite, Call::IoClose}, true, kResized},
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
                  {Call::IoOpen, Call::IoWrite, Call::IoRemove}, true, kResized},
        SweepCase{"tree move on one drive, folder and memory calls", move_one_drive_body, &kFolderCalls,
                  {Call::IoRename, Call::IoMkdir, Call::IoRmdir, Call::IoDopen, Call::IoDread}},
        // A folder of the pasted folder's name whose status query fails is
        // still there when the copy creates its folder, and one may appear
        // between the check and the creation: either is left as it was.
        SweepCase{"tree copy onto a folder there", copy_onto_theirs_body, &kFileCalls, {Call::IoGetstat}},
        SweepCase{"tree move onto a folder there", move_onto_theirs_body, &kFileCalls, {Call::IoGetstat}},
        SweepCase{"tree copy, a folder of its name appearing", copy_body, &kCheckCalls,
                  {Call::IoGetstat, Call::IoMkdir}, false, kTheirsAppears},
        SweepCase{"tree move, a folder of its name appearing", move_one_drive_body, &kCheckCalls,
                  {Call::IoGetstat, Call::IoMkdir}, false, kTheirsAppears},
        SweepCase{"tree delete, file calls", delete_scenario, &kFileCalls, {Call::IoRemove}},
        SweepCase{"tree delete, folder calls", delete_scenario, &kFolderCalls,
                  {Call::IoRmdir, Call::IoDopen, Call::IoDread, Call::IoDclose}}),
    testing_support::NamedByWhat{});

}  // namespace
