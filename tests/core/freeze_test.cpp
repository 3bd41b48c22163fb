// The freeze: exactly the application's threads stop while the menu is up,
// and exactly those go on afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

#include "base/base.h"
#include "core/core.h"
#include "platform/kernel.h"
#include "sim/sim.h"
#include "tests/support/harness.h"
#include "tests/support/sweep.h"

namespace {

struct Worker {
    int32_t id = -1;
    int progress = 0;
};

// A thread of the application that makes visible progress every millisecond.
void start_worker(Worker& w, const char* name) {
    w.id = sim::create_app_thread(name, 40, [&w] {
        for (;;) {
            w.progress++;
            sceKernelDelayThread(1000);
        }
    });
}

bool contains(const std::vector<int32_t>& v, int32_t id) { return std::find(v.begin(), v.end(), id) != v.end(); }

TEST(Freeze, SuspendsOnlyTheApplicationsNewThreadsAndResumesExactlyThoseInListOrder) {
    sim::boot(sim::Config{});
    Worker early, a, b, theirs, last, late;
    start_worker(early, "present_at_load");
    snapshot_threads();  // the module is loaded here
    start_worker(a, "game_a");
    start_worker(b, "game_b");
    start_worker(theirs, "suspended_by_someone");
    sim::run_for(5000);
    ASSERT_EQ(sceKernelSuspendThread(theirs.id), 0);

    int32_t freeze_result = -99, resume_result = -99;
    bool frozen = false, release = false;
    int32_t self = sim::create_module_thread("module", 30, [&] {
        menu_running = 1;  // as in a visit
        freeze_result = freeze_threads();
        frozen = true;
        while (!release) sceKernelDelayThread(1000);
        resume_result = resume_threads();
    });
    // The last id of the list is a thread to freeze, after the module's own.
    start_worker(last, "game_last");
    ASSERT_TRUE(sim::run_until_true([&] { return frozen; }, 2'000'000));
    EXPECT_EQ(freeze_result, FREEZE_DONE);

    std::map<std::string, int> before = {
        {"early", early.progress}, {"a", a.progress}, {"b", b.progress}, {"last", last.progress}};
    start_worker(late, "created_during_visit");
    sim::run_for(100'000);
    EXPECT_GT(early.progress, before["early"] + 50) << "a thread present at load is never frozen";
    EXPECT_EQ(a.progress, before["a"]);
    EXPECT_EQ(b.progress, before["b"]);
    EXPECT_EQ(last.progress, before["last"]);
    EXPECT_GT(late.progress, 50) << "a thread created during the visit is not suspended";

    std::vector<int32_t> suspended = sim::suspend_log();
    // The test's own suspension came first.
    ASSERT_EQ(suspended.size(), 4u);
    EXPECT_EQ(suspended[1], a.id);
    EXPECT_EQ(suspended[2], b.id);
    EXPECT_EQ(suspended[3], last.id);
    EXPECT_FALSE(contains(suspended, self));
    EXPECT_FALSE(contains(suspended, early.id));

    release = true;
    sim::run_for(10'000);
    EXPECT_EQ(resume_result, 0);
    EXPECT_EQ(sim::resume_log(), (std::vector<int32_t>{a.id, b.id, last.id}));
    EXPECT_EQ(frozen_count, -1);
    int theirs_progress = theirs.progress;
    sim::run_for(50'000);
    EXPECT_GT(a.progress, before["a"] + 20);
    EXPECT_GT(last.progress, before["last"] + 20);
    EXPECT_EQ(theirs.progress, theirs_progress) << "someone else's suspension stays";
}

TEST(Freeze, SecondFreezeAndResumeWithoutFreezeChangeNothing) {
    sim::boot(sim::Config{});
    snapshot_threads();
    Worker a;
    start_worker(a, "game");
    std::vector<int32_t> results;
    sim::create_module_thread("module", 30, [&] {
        menu_running = 1;  // as in a visit
        results.push_back(resume_threads());
        results.push_back(freeze_threads());
        results.push_back(freeze_threads());
        results.push_back(resume_threads());
        results.push_back(resume_threads());
    });
    sim::run_for(1'000'000);
    EXPECT_EQ(results, (std::vector<int32_t>{1, 0, 1, 0, 1}));
    EXPECT_EQ(sim::suspend_log().size(), 1u);
    EXPECT_EQ(sim::resume_log().size(), 1u);
}

TEST(Freeze, NeverTouchesMoreThanSixtyFourEntries) {
    sim::boot(sim::Config{});  // the count says 84 while the list holds 64
    snapshot_threads();
    std::vector<Worker> workers(80);
    for (auto& w : workers) start_worker(w, "game");
    bool done = false;
    sim::create_module_thread("module", 30, [&] {
        menu_running = 1;  // as in a visit
        freeze_threads();
        resume_threads();
        done = true;
    });
    ASSERT_TRUE(sim::run_until_true([&] { return done; }, 2'000'000));
    // The list holds 64 ids in creation order: the four system threads and the
    // first 60 of the game's; the rest are neither suspended nor resumed.
    EXPECT_EQ(sim::suspend_log().size(), 60u);
    EXPECT_EQ(sim::suspend_log(), sim::resume_log());
    EXPECT_EQ(frozen_count, -1);
}

struct StatusCase {
    const char* name;
    bool cef;
    std::function<uint32_t(uint64_t)> reg;
    int32_t result;
    bool suspends;
};

TEST(Freeze, StatusWaitCountsConsecutiveSetReadsAndIsBounded) {
    // The bit flickers clear once, at about 0.5 ms: the count starts again.
    auto flicker = [](uint64_t t) -> uint32_t { return (t >= 500 && t < 502) ? 0u : 0x2000u; };
    auto never = [](uint64_t) -> uint32_t { return 0u; };
    auto late = [](uint64_t t) -> uint32_t { return t > 300'000 ? 0x2000u : 0u; };
    const StatusCase cases[] = {
        {"flicker", false, flicker, FREEZE_DONE, true},
        {"never_set", false, never, FREEZE_ABANDONED, false},
        {"set_after_0.3s", false, late, FREEZE_DONE, true},
        {"cef_skips_the_wait", true, never, FREEZE_DONE, true},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = fork();
        if (pid == 0) {
            sim::boot(sim::Config{});
            snapshot_threads();
            Worker a;
            start_worker(a, "game");
            sim::set_status_register(c.reg);
            if (c.cef) set_cef_mode(1);
            int32_t result = -99;
            uint64_t started = 0, ended = 0;
            sim::create_module_thread("module", 30, [&] {
                menu_running = 1;  // as in a visit
                started = sim::now();
                result = freeze_threads();
                ended = sim::now();
            });
            sim::run_for(3'000'000);
            bool ok = result == c.result && (sim::suspend_log().size() == 1) == c.suspends;
            if (c.result == FREEZE_ABANDONED) ok = ok && frozen_count == -1 && ended - started >= 1'000'000;
            if (c.cef) ok = ok && sim::status_register_reads() == 0;
            if (std::string(c.name) == "flicker") ok = ok && sim::status_register_reads() >= 1000 + 499;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// The suspend query while the visit is getting ready, before any thread is
// suspended: during the status wait, or with is_cef (no wait) while the
// threads are looked at. The visit is abandoned as the wait's bound abandons
// it, and the next hotkey press opens the menu as usual.
TEST(Freeze, SuspendQueryBeforeTheFreezeAbandonsTheVisit) {
    struct Case {
        const char* name;
        bool cef;
    };
    for (const Case& c : {Case{"during_the_status_wait", false}, Case{"cef_while_the_threads_are_looked_at", true}}) {
        SCOPED_TRACE(c.name);
        pid_t pid = fork();
        if (pid == 0) {
            testing_support::Card card;
            if (c.cef) card.dir.write("seplugins/kelbo_ini.txt", "is_cef = true\n");
            testing_support::boot_and_start(card.config);
            Worker game;
            start_worker(game, "game");
            uint64_t reads = 0;
            sim::set_status_register([&](uint64_t) -> uint32_t {
                // Halfway through the 1000 reads the wait needs.
                if (++reads == 500) sim::deliver_event(0x100);
                return 0x2000u;
            });
            sim::run_for(300'000);  // the module sleeps in its hotkey poll
            uint64_t first_status_query = sim::module_call_count() + 4;
            if (c.cef) sim::deliver_event_at_call(first_status_query, 0x100);
            sim::clear_draw_log();
            const uint32_t hotkey = PSP_CTRL_LTRIGGER | PSP_CTRL_NOTE;
            // Held until the freeze has begun and is over again, then let go
            // before the next poll could open a second visit.
            uint64_t lists = sim::call_count(sim::Call::GetThreadmanIdList);
            sim::set_buttons(hotkey);
            sim::run_until_true(
                [&] { return sim::call_count(sim::Call::GetThreadmanIdList) > lists && frozen_count == -1; },
                1'000'000);
            sim::set_buttons(0);
            sim::run_for(400'000);

            bool ok = true;
            // The event came where the case says.
            if (c.cef) {
                ok = ok && sim::call_log().size() >= first_status_query &&
                     sim::call_log()[first_status_query - 1].call == sim::Call::ReferThreadStatus;
            } else {
                ok = ok && reads >= 500;
            }
            if (!ok) fprintf(stderr, "the event did not come where the case says\n");
            ok = ok && sim::suspend_log().empty() && sim::draw_log().empty();
            ok = ok && frozen_count == -1 && menu_running == 0;
            if (!ok)
                fprintf(stderr, "suspended %zu, drawn %zu, frozen_count %d, menu_running %d\n",
                        sim::suspend_log().size(), sim::draw_log().size(), frozen_count, menu_running);
            // The hotkey watch goes on: the next press opens the menu.
            sim::clear_faults();
            sim::set_status_bit(true);
            sim::set_buttons(hotkey);
            ok = ok && sim::run_until_true([] { return menu_running == 1; }, 1'000'000);
            sim::run_for(200'000);
            ok = ok && sim::suspend_log().size() == 1 && !sim::draw_log().empty();
            if (!ok) fprintf(stderr, "the next press: suspended %zu\n", sim::suspend_log().size());
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// On the console a game thread of a better priority than the module's (30)
// runs the moment the module resumes it, while the threads after it in the
// list are still suspended. Whatever it does then (waits, ends, starts a new
// thread, or the suspend query comes meanwhile), the loop resumes exactly the
// threads it suspended, and the next visit freezes and resumes as the first.
TEST(Freeze, BetterGameThreadRunsBetweenTwoResumesAndEveryThreadIsResumed) {
    enum class Act { Waits, Ends, StartsAThread, SuspendQuery };
    const struct {
        const char* what;
        Act act;
    } cases[] = {{"waits", Act::Waits},
                 {"ends", Act::Ends},
                 {"starts a thread", Act::StartsAThread},
                 {"suspend query meanwhile", Act::SuspendQuery}};
    for (const auto& c : cases) {
        std::vector<std::string> problems = sweep::checked_in_child(
            [&](sweep::Checks& check) {
                testing_support::Card card;
                testing_support::boot_and_start(card.config);
                Worker before, after;
                start_worker(before, "game_before");
                static Act act;
                act = c.act;
                static int32_t sound = -1;
                static std::vector<size_t> resumed_when_run;  // resumes made by the module when it ran again
                static bool acted = false, newcomer_ran = false;
                sound = sim::create_app_thread("game_sound", 20, [] {
                    for (;;) {
                        std::vector<int32_t> resumed = sim::resume_log();
                        if (!acted && std::find(resumed.begin(), resumed.end(), sound) != resumed.end()) {
                            acted = true;
                            resumed_when_run.push_back(resumed.size());
                            if (act == Act::Ends) return;
                            if (act == Act::SuspendQuery) sim::deliver_event(0x100);
                            if (act == Act::StartsAThread) {
                                int32_t id = sceKernelCreateThread(
                                    "game_newcomer",
                                    [](uint32_t, void*) -> int32_t {
                                        newcomer_ran = true;
                                        for (;;) sceKernelDelayThread(1000);
                                    },
                                    10, 0x1000, PSP_THREAD_ATTR_USER, nullptr);
                                sceKernelStartThread(id, 0, nullptr);
                            }
                        }
                        sceKernelDelayThread(1000);
                    }
                });
                start_worker(after, "game_after");
                sim::run_for(100'000);

                const uint32_t hotkey = PSP_CTRL_LTRIGGER | PSP_CTRL_NOTE;
                auto visit = [&] {
                    size_t suspends = sim::suspend_log().size();
                    sim::set_buttons(hotkey);
                    bool shown = sim::run_until_true([] { return menu_running == 1; }, 1'000'000) &&
                                 sim::run_until_true([] { return sim::screen_has_text("kelbo by tovanix"); }, 1'000'000);
                    sim::set_buttons(0);
                    sim::run_for(300'000);
                    testing_support::press(PSP_CTRL_CIRCLE);  // leave
                    sim::run_for(300'000);
                    return shown && sim::suspend_log().size() > suspends;
                };
                check.expect(visit(), "the first visit opened the menu and froze the game");
                std::vector<int32_t> suspended = sim::suspend_log();
                check.expect(suspended == (std::vector<int32_t>{before.id, sound, after.id}),
                       "the freeze suspended the game's three threads in list order");
                check.expect(resumed_when_run == std::vector<size_t>{2},
                       "the better thread ran right after its own resume, before the last one");
                check.expect(sim::resume_log() == suspended, "every suspended thread was resumed, in list order");
                check.expect(frozen_count == -1 && menu_running == 0, "nothing is left frozen or running");
                check.expect(newcomer_ran == (c.act == Act::StartsAThread), "the new thread ran at once, or none was made");
                int before_progress = before.progress, after_progress = after.progress;
                sim::run_for(100'000);
                check.expect(before.progress > before_progress + 50 && after.progress > after_progress + 50,
                       "the game goes on");

                // The next visit freezes the threads there are now, and resumes them all.
                size_t first = sim::suspend_log().size();
                check.expect(visit(), "the next visit opened the menu and froze the game");
                std::vector<int32_t> all = sim::suspend_log();
                std::vector<int32_t> second(all.begin() + static_cast<long>(first), all.end());
                size_t expected = c.act == Act::Ends ? 2 : c.act == Act::StartsAThread ? 4 : 3;
                check.expect(second.size() == expected, "the next freeze took every live game thread");
                check.expect(sim::resume_log().size() == sim::suspend_log().size() && sim::resume_log() == sim::suspend_log(),
                       "the next visit resumed them all");
                check.expect(frozen_count == -1 && menu_running == 0, "nothing is left frozen after the next visit");
            },
            120);
        EXPECT_TRUE(problems.empty()) << c.what << ": " << ::testing::PrintToString(problems);
    }
}

TEST(Freeze, SuspendQueryClearsTheFlagAndNothingElse) {
    menu_running = 1;
    int32_t result = 12345;
    EXPECT_EQ(on_sys_event(0x102, nullptr, nullptr, &result), 0);
    EXPECT_EQ(menu_running, 1);
    EXPECT_EQ(on_sys_event(0x100, nullptr, nullptr, &result), 0);
    EXPECT_EQ(menu_running, 0);
    EXPECT_EQ(result, 12345);
    EXPECT_EQ(on_sys_event(0x100, nullptr, nullptr, &result), 0);
    EXPECT_EQ(menu_running, 0);
}

}  // namespace
