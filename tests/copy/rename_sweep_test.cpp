// Fault sweeps of rename and new folder: every failure point, every error the
// console gives there. After each run the entry is under its old name or its
// new one (never the temporary name of a case-only rename, never gone), its
// contents whole, nothing else in its folder changed, the clipboard naming
// what is on the card or nothing, and no descriptor left open.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "browser/browser.h"
#include "settings/settings.h"
#include "tests/copy/copy_console.h"
#include "tests/copy/folder_tree.h"
#include "tests/support/browser_steps.h"
#include "tests/support/harness.h"

using copy_test::CopyConsole;
using folder_test::snapshot;
using folder_test::Tree;
using sim::Call;

namespace {

const std::vector<Call> kCalls = {Call::IoRename, Call::IoMkdir, Call::IoGetstat,
                                  Call::IoDopen,  Call::IoDread, Call::IoDclose};

struct Renaming {
    const char* what;
    const char* entry;     // in ms0:/A/
    const char* new_name;  // nullptr: a new folder of the name in entry
    const char* held_dir;  // the clipboard's entry, cut
    const char* held_name;
    int rename_points;  // failure points of the console's rename the sweep must reach
};

void PrintTo(const Renaming& c, std::ostream* os) {
    *os << c.what;
}

const Renaming* g_case = nullptr;

void scenario(sweep::Run& run) {
    const Renaming& c = *g_case;
    CopyConsole con;
    con.card.dir.write("A/save.bin", copy_test::pattern(3000));
    con.card.dir.write("A/D/in.bin", "in");
    con.card.dir.write("A/D/E/deep.bin", "deep");
    con.card.dir.write("B/b.bin", "b");
    const Tree before = snapshot(con.path("A"));
    con.boot();
    more_actions = 1;
    if (c.new_name != nullptr)
        browser_steps::list_and_select(run, "ms0:/A/", c.entry);
    else
        run.expect(browser_steps::listed("ms0:/A/"), "the listing never ended");
    browser_steps::hold(c.held_dir, c.held_name, CLIP_CUT);

    static const char* reason;
    reason = "never ran";
    run.arm();
    sweep::ModuleTask task([] {
        reason = g_case->new_name != nullptr ? rename_highlighted_to(g_case->new_name)
                                             : make_folder_named(g_case->entry);
    });
    const bool ended = task.finish();
    run.disarm();
    run.expect(ended, "the rename never ended");

    const Tree after = snapshot(con.path("A"));
    Tree expected_done = before;
    if (c.new_name != nullptr) {
        // The old tree with the entry's paths under the new name.
        expected_done.clear();
        const std::string old = c.entry, now = c.new_name;
        for (const auto& [path, bytes] : before) {
            const bool it = path == old || path.rfind(old + "/", 0) == 0;
            expected_done[it ? now + path.substr(old.size()) : path] = bytes;
        }
    } else {
        expected_done[std::string(c.entry) + "/"] = "";
    }
    const bool done = after == expected_done;
    run.expect(done || after == before, "the folder holds neither the old nor the new state");
    run.expect(done == (reason == nullptr),
               std::string("the answer does not match the card: ") + (reason != nullptr ? reason : "done"));
    if (!run.fault()) run.expect(done, "the clean run did not rename");
    if (clipboard_mode != CLIP_NONE) {
        const std::string dir = std::string(clipboard_dir).substr(5);
        run.expect(con.exists(dir + clipboard_entry.name),
                   "the clipboard names what is not there: " + dir + clipboard_entry.name);
    }
    run.expect(sim::open_descriptors() <= (run.faulted(Call::IoDclose) ? 1 : 0),
               "descriptors open: " + std::to_string(sim::open_descriptors()));
}

class RenameSweep : public ::testing::TestWithParam<Renaming> {};

TEST_P(RenameSweep, EntryUnderOneOfItsNamesNothingLeftOpen) {
    g_case = &GetParam();
    sweep::Result r = sweep::run(sweep::Scenario{GetParam().what, kCalls, scenario});
    std::printf("[ figures  ] %s: %zu failure points, %zu runs\n", GetParam().what, r.points.size(), r.runs);
    std::string out;
    for (size_t i = 0; i < r.failures.size() && i < 20; ++i) out += r.failures[i] + "\n";
    EXPECT_TRUE(r.failures.empty()) << out;
    int renames = 0;
    for (const sweep::Point& p : r.points) renames += p.call == Call::IoRename;
    EXPECT_GE(renames, GetParam().rename_points);
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, RenameSweep,
    ::testing::Values(
        // The held entry is followed; a clipboard elsewhere is checked against
        // the card's listings.
        Renaming{"file renamed, held", "save.bin", "kept.bin", "ms0:/A/", "save.bin", 1},
        Renaming{"file renamed, another held", "save.bin", "kept.bin", "ms0:/B/", "b.bin", 1},
        // Both steps of a case-only rename, and the way back.
        Renaming{"file renamed in other letters", "save.bin", "Save.BIN", "ms0:/A/", "save.bin", 2},
        Renaming{"folder renamed longer, held inside", "D", "DATA-FOLDER", "ms0:/A/D/E/", "deep.bin", 1},
        Renaming{"folder renamed in other letters, held inside", "D", "d", "ms0:/A/D/", "in.bin", 2},
        Renaming{"new folder", "NEW FOLDER", nullptr, "ms0:/B/", "b.bin", 0}),
    testing_support::NamedByWhat{});

}  // namespace
