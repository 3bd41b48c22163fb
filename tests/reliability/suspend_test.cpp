// The suspend query (event 0x100) at every step of a visit through each
// screen: at each failure point of the visit in turn (a distinct call site and
// kernel call; a call repeated at one site counts as its first, second and
// last pass), each in a fresh child process. Every time, the visit must end
// within a few frames, resume every thread it froze, leave no file operation
// half done, and the module must open the menu again on the next hotkey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/reliability/visits.h"
#include "tests/support/sweep.h"

namespace fs = std::filesystem;

namespace {

using namespace reliability;

constexpr int32_t kSuspendQuery = 0x100;
constexpr uint64_t kFrameUs = 16'667;
// The visit must be over this many frames after the query: every loop of the
// menu tests the flag at least once a frame, the box growth and the copy
// between steps and chunks.
constexpr uint64_t kMaxFrames = 12;
// More points than this in one visit are sampled evenly (first and last
// kept). KELBO_SUSPEND_RUNS sets another cap. The build for the console's CPU
// runs under an emulator some twenty times slower: there a sample of each
// visit's points is taken, the whole set is the native build's.
size_t max_runs_per_visit() {
    const char* env = std::getenv("KELBO_SUSPEND_RUNS");
    size_t n = env != nullptr ? std::strtoul(env, nullptr, 10) : 0;
#if defined(__mips__)
    constexpr size_t kDefault = 16;
#else
    constexpr size_t kDefault = 250;
#endif
    return n >= 2 ? n : kDefault;
}

std::vector<sim::Call> all_calls() {
    std::vector<sim::Call> calls;
    for (int c = 0; c < static_cast<int>(sim::Call::Count); ++c) calls.push_back(static_cast<sim::Call>(c));
    return calls;
}

// Files: the source whole (or, for a delete, whole or gone), the target
// absent or whole, nothing else in either folder.
void check_files(const Visit& v, const Console& c, std::vector<std::string>& problems) {
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) problems.push_back(what);
    };
    bool deleting = v.name == "delete_question";
    if (c.exists("A/a.bin"))
        expect(c.read("A/a.bin") == c.source, "the source changed");
    else
        expect(deleting, "the source is gone");
    if (c.exists("B/a.bin")) expect(c.read("B/a.bin") == c.source, "a partial target is left");
    expect(c.read("B/old.bin") == "old", "another file changed");
    for (const char* dir : {"A", "B"}) {
        std::set<std::string> allowed = {"a.bin", "old.bin"};
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(c.card.dir.path() + "/" + dir, ec))
            expect(allowed.count(e.path().filename()) > 0, std::string("a stray file in ") + dir + ": " +
                                                               e.path().filename().string());
    }
}

// Threads of the running game, created after the module was loaded (so the
// freeze takes them); they wait on the clock and touch no files.
void start_game_threads() {
    for (const char* name : {"game_render", "game_sound"})
        sim::create_app_thread(name, 0x20, [] {
            for (;;) sceKernelDelayThread(16'000);
        });
}

struct Clean {
    std::vector<uint64_t> points;  // overall call numbers
    std::vector<std::string> described;
    std::vector<std::string> problems;
};

// The visit without any event: it must reach its screen and end normally.
Clean clean_run(const Visit& v) {
    Clean out;
    std::vector<std::string> lines = sweep::in_child(
        [&] {
            std::vector<std::string> lines;
            Console c;
            c.start();
            start_game_threads();
            sim::run_for(100'000);
            // The visit's calls: from the one after the pad read that saw the
            // hotkey to the end of the visit. A query before that comes while
            // the module only watches the pad, and changes nothing.
            uint64_t seen_at = 0;
            play(v.script, [&] {
                if (seen_at == 0 && menu_running == 1) seen_at = sim::module_call_count();
                return false;
            });
            if (!sim::run_until_true(visit_over, 2'000'000)) lines.push_back("the visit did not end");
            uint64_t until = sim::module_call_count();
            uint64_t from = 0;
            for (const sim::CallRecord& r : sim::call_log())
                if (r.call == sim::Call::CtrlPeekBufferPositive && r.nth < seen_at) from = r.nth;
            if (seen_at == 0 || from == 0) lines.push_back("the hotkey opened no visit");
            if (sim::suspend_log().empty()) lines.push_back("the visit froze no thread");
            if (v.name == "copy_in_progress" && c.read("B/a.bin") != c.source) lines.push_back("no copy was made");
            if (v.name == "delete_question" && c.exists("A/a.bin")) lines.push_back("nothing was deleted");
            if (v.name == "entry_menu" && !sweep::printed("paste")) lines.push_back("no entry menu was shown");
            if (v.name == "delete_question" && !sweep::printed("delete OK?")) lines.push_back("no delete question");
            if (v.name == "drive_selector" && !sweep::printed("config")) lines.push_back("no drive list was shown");
            if (v.name == "config_notice" && !sweep::printed("not implemented")) lines.push_back("no config notice");
            if (v.name == "expert_warning" && !sweep::printed("use at your own risk"))
                lines.push_back("no expert warning");
            for (const sweep::Point& p : sweep::failure_points(sim::call_log(), from, until, all_calls())) {
                for (const sim::CallRecord& r : sim::call_log())
                    if (r.call == p.call && r.nth_of_call == p.k) {
                        lines.push_back("POINT " + std::to_string(r.nth) + " " + sweep::describe(p));
                        break;
                    }
            }
            return lines;
        },
        60);
    for (const std::string& l : lines) {
        if (l.rfind("POINT ", 0) == 0) {
            std::istringstream in(l.substr(6));
            uint64_t nth = 0;
            in >> nth;
            out.points.push_back(nth);
            out.described.push_back(l.substr(6));
        } else {
            out.problems.push_back(l);
        }
    }
    return out;
}

std::vector<size_t> sample(size_t n) {
    std::vector<size_t> picked;
    const size_t cap = max_runs_per_visit();
    if (n <= cap) {
        for (size_t i = 0; i < n; ++i) picked.push_back(i);
        return picked;
    }
    for (size_t j = 0; j < cap; ++j) picked.push_back(j * (n - 1) / (cap - 1));
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    return picked;
}

// One run with the query at call number nth. Its first line is the number of
// frames the visit took to end after the query.
std::vector<std::string> run_with_query(const Visit& v, uint64_t nth) {
    return sweep::in_child(
        [&] {
            std::vector<std::string> lines;
            Console c;
            c.start();
            start_game_threads();
            sim::run_for(100'000);
            sim::deliver_event_at_call(nth, kSuspendQuery);
            bool delivered = play(v.script, [&] { return sim::module_call_count() >= nth; });
            if (!delivered) return std::vector<std::string>{"the query was never delivered"};
            uint64_t at = sim::now();
            bool over = sim::run_until_true(visit_over, 2'000'000);
            uint64_t frames = (sim::now() - at + kFrameUs - 1) / kFrameUs;
            lines.push_back("FRAMES " + std::to_string(frames));
            if (!over) lines.push_back("the visit did not end within 2 s");
            if (frames > kMaxFrames) lines.push_back("the visit took " + std::to_string(frames) + " frames to end");
            sim::run_for(300'000);
            if (!visit_over()) lines.push_back("a visit is live again after it ended");
            if (sim::suspend_log() != sim::resume_log()) lines.push_back("the threads resumed are not those frozen");
            if (sim::open_descriptors() != 0)
                lines.push_back("descriptors left open: " + std::to_string(sim::open_descriptors()));
            if (sim::live_blocks() != 0) lines.push_back("partition blocks left: " + std::to_string(sim::live_blocks()));
            check_files(v, c, lines);

            // Back to watching: the hotkey opens the menu again, and it closes.
            size_t frozen_before = sim::suspend_log().size();
            sim::set_buttons(kHotkey);
            if (!sim::run_until_true([] { return menu_running == 1; }, 1'000'000))
                lines.push_back("the hotkey no longer opens the menu");
            sim::run_for(200'000);
            sim::set_buttons(0);
            sim::run_for(200'000);
            if (sim::suspend_log().size() == frozen_before) lines.push_back("the next visit froze nothing");
            play({{kCircle}});
            if (!sim::run_until_true(visit_over, 2'000'000)) lines.push_back("the next visit did not end");
            if (sim::suspend_log() != sim::resume_log()) lines.push_back("the next visit left threads frozen");
            return lines;
        },
        60);
}

}  // namespace

namespace reliability {
void PrintTo(const Visit& v, std::ostream* os) { *os << v.name; }
}  // namespace reliability

namespace {

class SuspendAtEveryStep : public ::testing::TestWithParam<Visit> {};

TEST_P(SuspendAtEveryStep, VisitEndsResumesEverythingAndTheHotkeyWorksAgain) {
    const Visit& v = GetParam();
    Clean clean = clean_run(v);
    ASSERT_TRUE(clean.problems.empty()) << "clean run: " << ::testing::PrintToString(clean.problems);
    ASSERT_GT(clean.points.size(), 10u) << "the visit made hardly any calls";

    std::vector<size_t> picked = sample(clean.points.size());
    uint64_t max_frames = 0;
    std::vector<std::string> failures;
    for (size_t i : picked) {
        for (const std::string& line : run_with_query(v, clean.points[i])) {
            if (line.rfind("FRAMES ", 0) == 0) {
                max_frames = std::max<uint64_t>(max_frames, std::stoull(line.substr(7)));
                continue;
            }
            failures.push_back("query at call " + clean.described[i] + ": " + line);
        }
    }
    std::printf("[ figures  ] %s: %zu failure points, %zu queries delivered, visit over within %llu frames\n",
                v.name.c_str(), clean.points.size(), picked.size(), static_cast<unsigned long long>(max_frames));
    EXPECT_TRUE(failures.empty()) << failures.size() << " runs failed, first ones:\n"
                                  << ::testing::PrintToString(
                                         std::vector<std::string>(failures.begin(),
                                                                  failures.begin() + std::min<size_t>(failures.size(), 10)));
}

INSTANTIATE_TEST_SUITE_P(Screens, SuspendAtEveryStep, ::testing::ValuesIn(visits()),
                         [](const ::testing::TestParamInfo<Visit>& info) { return info.param.name; });

}  // namespace
