// Fault sweep of a copy cancelled half way: every failure point from the
// paste to the end of the visit, every error the console gives there. The
// memory card's speed model is on, so the copy of 512 chunks takes long
// enough for the cancel button, pressed just after the paste, to stop it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "browser/browser.h"
#include "tests/reliability/visits.h"
#include "tests/support/sweep.h"

namespace fs = std::filesystem;

namespace {

using namespace reliability;
using sim::Call;

TEST(Sweep, CopyCancelled) {
    std::vector<Call> calls;
    for (int c = 0; c < static_cast<int>(Call::Count); ++c) calls.push_back(static_cast<Call>(c));
    sweep::Result r = sweep::run({"copy cancelled", calls, [](sweep::Run& run) {
        Console c(512 * kChunk, true);
        c.start();
        // copy a.bin, up to the root, into B, the entry menu on "paste".
        play({{kHotkey, 400'000, 200'000}, {kCross}, {kCross}, {kLTrigger}, {kDown}, {kRTrigger}, {kCross},
              {kDown}, {kDown}, {kDown}});
        run.expect(menu_running == 1, "no visit");
        sim::clear_draw_log();
        run.arm();
        // "paste", then the cancel button held while the copy runs; a press
        // dismisses the box that follows, and the cancel button leaves.
        play({{kCross, 50'000, 20'000}, {kCircle, 300'000, 300'000}, {kCross, 100'000, 300'000}, {kCircle}});
        bool over = sim::run_until_true([] { return menu_running == 0 && frozen_count == -1; }, 3'000'000);
        run.disarm();
        run.expect(over, "the visit did not end");
        if (!run.fault()) run.expect(sweep::printed("canceled"), "the clean run was not cancelled");
        run.expect(c.read("A/a.bin") == c.source, "the source changed");
        // A copy that ended before the cancel is whole; only a refused removal
        // can leave the part of one that did not.
        if (!run.faulted(Call::IoRemove) && c.exists("B/a.bin"))
            run.expect(c.read("B/a.bin") == c.source, "a partial target is left");
        if (!run.fault()) run.expect(!c.exists("B/a.bin"), "the clean run left a target");
        run.expect(c.read("B/old.bin") == "old", "another file changed");
        std::set<std::string> allowed = {"old.bin", "a.bin"};
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(c.card.dir.path() + "/B", ec))
            run.expect(allowed.count(e.path().filename()) > 0, "a stray file: " + e.path().filename().string());
        int fds = run.faulted(Call::IoClose) ? 1 : 0;
        int blocks = run.faulted(Call::FreePartitionMemory) ? 1 : 0;
        run.expect(sim::open_descriptors() <= fds, "descriptors open: " + std::to_string(sim::open_descriptors()));
        run.expect(sim::live_blocks() <= blocks, "partition blocks left: " + std::to_string(sim::live_blocks()));
        // A resume the kernel refuses leaves that one thread suspended; the
        // module goes on with the others.
        size_t refused = run.faulted(Call::ResumeThread) ? 1 : 0;
        run.expect(sim::resume_log().size() + refused == sim::suspend_log().size(), "threads left frozen");
    }});
    std::printf("[ figures  ] copy cancelled: %zu failure points, %zu runs\n", r.points.size(), r.runs);
    std::string shown;
    for (size_t i = 0; i < r.failures.size() && i < 15; ++i) shown += r.failures[i] + "\n";
    EXPECT_TRUE(r.failures.empty()) << shown;
    EXPECT_GE(r.points.size(), 10u);
}

}  // namespace
