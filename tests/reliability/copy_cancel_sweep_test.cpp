// Fault sweep of a copy cancelled half way: every failure point from the
// paste to the end of the visit, every error the console gives there (short
// reads and writes at the same call sites are swept by the copy's sweeps).
// The memory card's speed model is on, so the copy of 64 chunks spends
// console time, and the cancel button is held only once 32 chunks have been
// written: the copy must stop in the middle, after it has drawn progress.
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

constexpr uint64_t kChunks = 64;
constexpr uint64_t kWrittenBeforeCancel = 32;

// A progress line with more than 0 kB done, drawn before "canceled".
bool progress_before_cancel() {
    bool moved = false;
    for (const sim::DrawCall& d : sim::draw_log()) {
        if (d.op != Call::MenuPrint) continue;
        if (d.text == "canceled") return moved;
        unsigned done = 0, total = 0;
        if (d.x1 == 32 && d.y1 == 54 && std::sscanf(d.text.c_str(), "%u/%u", &done, &total) == 2 && done > 0)
            moved = true;
    }
    return false;
}

// The copy's closing box has its text: "canceled" or an error; or the paste
// was refused before the copy ("bad path": a listing on the way to check the
// folders' spelling failed).
bool notice_shown() {
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == Call::MenuPrint && ((d.x1 == 36 && d.y1 == 42) || d.text == "bad path")) return true;
    return false;
}

TEST(Sweep, CopyCancelled) {
    std::vector<Call> calls;
    for (int c = 0; c < static_cast<int>(Call::Count); ++c) calls.push_back(static_cast<Call>(c));
    sweep::Scenario scenario{"copy cancelled", calls, [](sweep::Run& run) {
        Console c(kChunks * kChunk, true);
        c.start();
        // copy a.bin, up to the root, into B, the entry menu on "paste".
        play({{kHotkey, 400'000, 200'000}, {kCross}, {kCross}, {kLTrigger}, {kDown}, {kRTrigger}, {kCross},
              {kDown}, {kDown}, {kDown}});
        run.expect(menu_running == 1, "no visit");
        sim::clear_draw_log();
        run.arm();
        // "paste"; once the chosen number of chunks is written, the cancel
        // button held; a press dismisses the box that follows, and the cancel
        // button leaves. A copy that failed first is already waiting for the
        // press that dismisses its box.
        const uint64_t writes = sim::call_count(Call::IoWrite);
        play({{kCross, 50'000, 0}});
        sim::run_until_true(
            [&] { return sim::call_count(Call::IoWrite) - writes >= kWrittenBeforeCancel || notice_shown(); },
            2'000'000);
        if (!notice_shown()) play({{kCircle, 300'000, 300'000}});
        play({{kCross, 100'000, 300'000}, {kCircle}});
        bool over = sim::run_until_true([] { return menu_running == 0 && frozen_count == -1; }, 3'000'000);
        run.disarm();
        run.expect(over, "the visit did not end");
        if (!run.fault()) {
            run.expect(sweep::printed("canceled"), "the clean run was not cancelled");
            uint64_t written = sim::call_count(Call::IoWrite) - writes;
            run.expect(written >= kWrittenBeforeCancel && written < kChunks,
                       "the clean run wrote " + std::to_string(written) + " chunks, not stopping in the middle");
        }
        if (sweep::printed("canceled"))
            run.expect(progress_before_cancel(), "no progress above 0 was drawn before \"canceled\"");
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
        // A resume the kernel refuses leaves that one thread suspended; the
        // module goes on with the others.
        sweep::expect_only_refused_left(run);
    }};
    sweep::Result r = sweep::run(scenario);
    std::printf("[ figures  ] copy cancelled: %zu failure points, %zu runs\n", r.points.size(), r.runs);
    std::string shown;
    for (size_t i = 0; i < r.failures.size() && i < 15; ++i) shown += r.failures[i] + "\n";
    EXPECT_TRUE(r.failures.empty()) << shown;
    EXPECT_GE(r.points.size(), 10u);
}

}  // namespace
