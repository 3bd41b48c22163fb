// Fault sweeps over the paste of a held set (a file, a folder tree, a file),
// with and without the read-back: every failure point, every error the
// console gives there. After each run
// nothing is lost (every entry whole at its source or its target), the
// entries pasted are a whole prefix of the set and nothing of the others is
// written, and the clipboard holds exactly the entries not moved.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "browser/browser.h"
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

struct Entry {
    const char* name;
    bool folder;
};
// In the listing's order: a file of a few chunks, a small tree, a file.
const Entry kSet[] = {{"a.bin", false}, {"M", true}, {"z.bin", false}};

void make_set(const testing_support::TempDir& dir) {
    dir.write("A/a.bin", pattern(2 * kChunk + 10, 1));
    dir.write("A/M/日記/x.txt", pattern(300, 2));
    dir.mkdir("A/M/EMPTY");
    dir.write("A/z.bin", pattern(100, 3));
}

// An entry as it stands: a file's bytes, or a tree with "/" for the folder
// itself (empty when absent).
Tree state(const std::string& host) {
    if (std::filesystem::is_directory(host)) {
        Tree t = snapshot(host);
        t["/"] = "";
        return t;
    }
    if (std::filesystem::exists(host)) return {{"", testing_support::read_host_file(host)}};
    return {};
}

bool whole_part(const Tree& now, const Tree& original) {
    for (const auto& [path, bytes] : now) {
        auto it = original.find(path);
        if (it == original.end() || it->second != bytes) return false;
    }
    return true;
}

void set_scenario(sweep::Run& run, ClipboardMode mode, bool across_drives, bool verify) {
    CopyConsole con;
    testing_support::TempDir ef;
    con.card.config.devices["ef0"] = ef.path();
    const testing_support::TempDir& from = across_drives ? ef : con.card.dir;
    make_set(from);
    std::vector<Tree> original;
    for (const Entry& e : kSet) original.push_back(state(from.path() + "/A/" + e.name));
    con.boot();
    folder_ops = 1;
    more_actions = 1;
    verify_copy = verify ? 1 : 0;
    std::strcpy(clipboard_dir, across_drives ? "ef0:/A/" : "ms0:/A/");
    for (int i = 0; i < 3; ++i) {
        clipboard_set[i] = BrowserEntry{};
        std::strcpy(clipboard_set[i].name, kSet[i].name);
        clipboard_set[i].kind = kSet[i].folder ? ENTRY_DIRECTORY : ENTRY_FILE;
    }
    clipboard_entry = clipboard_set[0];
    clipboard_set_count = 3;
    clipboard_mode = mode;
    browser_steps::paste_held(run, "ms0:/B/");

    std::set<std::string> held;
    if (clipboard_mode != CLIP_NONE) {
        run.expect(clipboard_mode == mode, "the clipboard's mode changed");
        if (clipboard_set_count == 0) held.insert(clipboard_entry.name);
        for (int32_t i = 0; i < clipboard_set_count; ++i) held.insert(clipboard_set[i].name);
    }
    bool prefix = true;
    int done = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string name = kSet[i].name;
        const Tree source = state(from.path() + "/A/" + name);
        const Tree target = state(con.path("B/" + name));
        const bool complete = target == original[i];
        run.expect(complete || target.empty(), name + ": a part of it was left at the target");
        run.expect(!complete || prefix, name + ": pasted after an entry that was not");
        // The paste counts an entry done when it is pasted and, for a move,
        // its source is gone.
        if (complete && (mode == CLIP_COPY || source.empty())) ++done;
        prefix = prefix && complete;
        run.expect(whole_part(source, original[i]), name + ": what is left of the source is not the original's");
        run.expect(complete || source == original[i], name + ": lost (neither target nor source whole)");
        if (mode == CLIP_COPY) {
            run.expect(source == original[i], name + ": the copied source changed");
            run.expect(held.count(name) == 1, name + ": no longer held after a copy");
        } else {
            run.expect((held.count(name) == 1) == !source.empty(),
                       name + (source.empty() ? ": moved and still held" : ": not moved and no longer held"));
        }
    }
    if (!run.fault()) run.expect(done == 3, "the clean run did not paste the set");
    // A paste refused before anything (its folders' spelling could not be
    // checked) says "bad path".
    if (done < 3)
        run.expect(sweep::printed(std::to_string(done) + " of 3 done") || (done == 0 && sweep::printed("bad path")),
                   "no box says how many were done");
    int fds = run.faulted(Call::IoClose) || run.faulted(Call::IoDclose) ? 1 : 0;
    int blocks = run.faulted(Call::FreePartitionMemory) ? 1 : 0;
    run.expect(sim::open_descriptors() <= fds, "descriptors open: " + std::to_string(sim::open_descriptors()));
    run.expect(sim::live_blocks() <= blocks, "partition blocks left: " + std::to_string(sim::live_blocks()));
}

std::string failures(const sweep::Result& r) {
    std::string out;
    for (size_t i = 0; i < r.failures.size() && i < 20; ++i) out += r.failures[i] + "\n";
    return out;
}

struct SweepCase {
    const char* what;
    ClipboardMode mode;
    bool across_drives;
    bool verify;  // verify_copy: every file read back
    const std::vector<Call>* calls;
    std::vector<Call> must_sweep;
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.what; }
class SetSweep : public ::testing::TestWithParam<SweepCase> {};

SweepCase g_case;
void body(sweep::Run& run) { set_scenario(run, g_case.mode, g_case.across_drives, g_case.verify); }

TEST_P(SetSweep, NothingLostAPrefixPastedTheClipboardTheRemainder) {
    g_case = GetParam();
    sweep::Scenario scenario{g_case.what, *g_case.calls, body};
    sweep::Result r = sweep::run(scenario);
    std::printf("[ figures  ] %s: %zu failure points, %zu runs\n", g_case.what, r.points.size(), r.runs);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    std::set<Call> calls;
    for (const sweep::Point& p : r.points) calls.insert(p.call);
    for (Call call : g_case.must_sweep) EXPECT_TRUE(calls.count(call)) << sim::call_name(call) << " was not swept";
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, SetSweep,
    ::testing::Values(
        SweepCase{"set move across drives, file calls", CLIP_CUT, true, false, &kFileCalls,
                  {Call::IoOpen, Call::IoRead, Call::IoWrite, Call::IoRemove}},
        SweepCase{"set move across drives, folder and memory calls", CLIP_CUT, true, false, &kFolderCalls,
                  {Call::IoRename, Call::IoMkdir, Call::IoRmdir, Call::IoDopen, Call::AllocPartitionMemory}},
        SweepCase{"set copy, file calls", CLIP_COPY, false, false, &kFileCalls,
                  {Call::IoOpen, Call::IoRead, Call::IoWrite}},
        SweepCase{"set copy, folder and memory calls", CLIP_COPY, false, false, &kFolderCalls,
                  {Call::IoMkdir, Call::IoDopen, Call::AllocPartitionMemory}},
        SweepCase{"set move across drives with the read-back, file calls", CLIP_CUT, true, true, &kFileCalls,
                  {Call::IoOpen, Call::IoRead, Call::IoRemove}}),
    testing_support::NamedByWhat{});

}  // namespace
