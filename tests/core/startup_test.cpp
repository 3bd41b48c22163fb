// The module's life on the console: start-up, the dormant paths, the hotkey
// watch and whole menu visits over a running game.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "base/base.h"
#include "core/core.h"
#include "platform/kernel.h"
#include "settings/settings.h"
#include "sim/sim.h"
#include "tests/support/harness.h"
#include "tests/support/sweep.h"

namespace {

using testing_support::boot_and_start;
using testing_support::Card;

// The hotkey needs both buttons held at once. Holding either one alone, or RTRIGGER in place of
// LTRIGGER, does nothing.
constexpr uint32_t kHotkey = PSP_CTRL_LTRIGGER | PSP_CTRL_NOTE;

// frames counts the game thread's vertical blanks, so it stops growing exactly while the thread is
// suspended.
struct Game {
    int32_t id = -1;
    int frames = 0;
};

// A game thread, created after the module was loaded, as the console does.
void start_game(Game& g) {
    // Priority 32 is worse than the module thread's 30, so the module preempts the game whenever
    // it is ready to run.
    g.id = sim::create_app_thread("game_main", 32, [&g] {
        for (;;) {
            g.frames++;
            sceDisplayWaitVblankStart();
        }
    });
}

bool menu_shown() { return sim::screen_has_text("kelbo by tovanix"); }

// Builds a minimal PBP for the title lookup. A 40-byte header has the SFO offset (40) at byte 8.
// The SFO follows: a 20-byte header, with the key table offset 36 at byte 8, the data table offset
// right after the keys at byte 12, and an entry count of 1 at byte 16. It is followed by one
// 16-byte entry whose data offset (byte 32) is 0. The title string, NUL-terminated, is the data
// table.
std::string pbp_with_title(const std::string& title) {
    std::string sfo(20, '\0');
    sfo[1] = 'P', sfo[2] = 'S', sfo[3] = 'F';
    auto put32 = [](std::string& s, size_t at, uint32_t v) {
        // Writes v in little-endian order, low byte first.
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    };
    sfo.resize(36, '\0');
    std::string keys = std::string("TITLE") + '\0' + "\0\0";
    put32(sfo, 8, 36);
    put32(sfo, 12, 36 + static_cast<uint32_t>(keys.size()));
    put32(sfo, 16, 1);
    put32(sfo, 20 + 12, 0);
    std::string pbp(40, '\0');
    pbp[1] = 'P', pbp[2] = 'B', pbp[3] = 'P';
    put32(pbp, 8, 40);
    return pbp + sfo + keys + title + '\0';
}

TEST(Startup, DefaultStartOpensTheMenuOnTheHotkeyAndFreezesTheGame) {
    Card card;
    boot_and_start(card.config);
    Game game;
    start_game(game);
    ASSERT_GT(sim::module_thread_id(), 0);
    sim::run_for(500'000);
    EXPECT_FALSE(menu_shown());

    // The test presses SQUARE as well to show that extra buttons held alongside the hotkey still
    // open the menu.
    sim::set_buttons(kHotkey | PSP_CTRL_SQUARE);  // further buttons do not matter
    ASSERT_TRUE(sim::run_until_true(menu_shown, 1'000'000));
    sim::set_buttons(0);
    sim::run_for(200'000);
    // frames is sampled only after 200 ms, once the freeze has surely taken effect, so that any
    // frames drawn before the suspend do not count.
    int frozen_at = game.frames;
    sim::run_for(1'000'000);
    EXPECT_EQ(game.frames, frozen_at);
    EXPECT_EQ(menu_running, 1);

    testing_support::press(PSP_CTRL_CIRCLE);  // leave
    sim::run_for(500'000);
    EXPECT_EQ(menu_running, 0);
    EXPECT_GT(game.frames, frozen_at + 20);
    // Both the suspend log and the resume log name the same threads in the same order, and
    // frozen_count returns to -1, so the visit left nothing suspended.
    EXPECT_EQ(sim::suspend_log(), sim::resume_log());
    EXPECT_EQ(frozen_count, -1);
}

TEST(Startup, HotkeyWithOneButtonMissingDoesNothing) {
    Card card;
    boot_and_start(card.config);
    for (uint32_t held : {uint32_t{PSP_CTRL_LTRIGGER}, uint32_t{PSP_CTRL_NOTE}, uint32_t{PSP_CTRL_RTRIGGER | PSP_CTRL_NOTE}}) {
        sim::set_buttons(held);
        sim::run_for(1'000'000);
        EXPECT_FALSE(menu_shown());
        EXPECT_EQ(menu_running, 0);
    }
}

TEST(Startup, CallsComeInTheirOrderAndTheFirstPadReadFollowsRegistration) {
    Card card;
    boot_and_start(card.config);
    const auto& log = sim::call_log();
    auto first = [&](sim::Call c) {
        return std::find_if(log.begin(), log.end(), [c](const sim::CallRecord& r) { return r.call == c; }) - log.begin();
    };
    // The pad read must be the very next call after registering the sys event handler, so no other
    // call can come between them.
    long reg = first(sim::Call::RegisterSysEventHandler);
    ASSERT_LT(reg, static_cast<long>(log.size()));
    EXPECT_LT(first(sim::Call::CreateThread), first(sim::Call::InitFileName));
    EXPECT_LT(first(sim::Call::InitFileName), first(sim::Call::GetThreadmanIdList));
    EXPECT_LT(first(sim::Call::GetThreadmanIdList), first(sim::Call::StartThread));
    EXPECT_LT(first(sim::Call::FindModuleByName), first(sim::Call::IoOpen));
    EXPECT_LT(first(sim::Call::IoOpen), first(sim::Call::LoadModule));
    EXPECT_LT(first(sim::Call::LoadModule), first(sim::Call::MenuSetup));
    ASSERT_LT(reg + 1, static_cast<long>(log.size()));
    EXPECT_EQ(log[reg + 1].call, sim::Call::CtrlPeekBufferPositive);
    std::vector<int32_t> setups;
    for (const auto& d : sim::draw_log())
        if (d.op == sim::Call::MenuSetup) setups.push_back(d.x1);
    // MenuSetup is drawn twice over the run, with x1 taking 3 first and then 1.
    EXPECT_EQ(setups, (std::vector<int32_t>{3, 1}));
}

// module_start runs in the loader's context, whose priority the record does
// not give. When it is worse than the thread's 30, the thread runs the moment
// it is started, before module_start returns; when better, only after. The
// snapshot and the executable's path come first either way, and the module
// works the same.
TEST(Startup, ModuleStartIsRightWhicheverRunsFirst) {
    const struct {
        const char* what;
        int32_t loader_priority;
        bool thread_first;
    } cases[] = {{"thread first", 32, true}, {"thread last", 20, false}};
    for (const auto& c : cases) {
        std::vector<std::string> problems = sweep::checked_in_child(
            [&](sweep::Checks& check) {
                Card card;
                // A loader priority of 32 is worse than the thread's 30, so the thread preempts
                // module_start as soon as it is started. A priority of 20 is better, so the thread
                // waits until module_start returns.
                card.config.loader_priority = c.loader_priority;
                sim::boot(card.config);
                check.expect(sim::load_plugin() == 0, "module_start succeeds");
                // FindModuleByName is the thread's first call, so if it appears by the time
                // load_plugin returns, the thread has already run.
                bool ran = sim::call_count(sim::Call::FindModuleByName) > 0;
                check.expect(ran == c.thread_first, ran ? "the thread ran during module_start" : "the thread had not run");
                const auto& log = sim::call_log();
                std::vector<sim::Call> start;
                // Collects the calls made before the thread's first one. In both orders these must
                // be module_start's four calls, and the snapshot must come before StartThread.
                for (const auto& r : log)
                    if (r.call != sim::Call::FindModuleByName) start.push_back(r.call);
                    else break;
                check.expect(start == (std::vector<sim::Call>{sim::Call::CreateThread, sim::Call::InitFileName,
                                                        sim::Call::GetThreadmanIdList, sim::Call::StartThread}),
                       "module_start's calls come first, the thread's right after its start");
                check.expect(startup_thread_count == 5, "the snapshot holds the system's four threads and the module's");
                check.expect(init_file_name != nullptr, "the executable's path is known");

                sim::run_for(2'000'000);
                Game game;
                start_game(game);
                sim::run_for(200'000);
                sim::set_buttons(kHotkey);
                check.expect(sim::run_until_true(menu_shown, 1'000'000), "the hotkey opens the menu");
                sim::set_buttons(0);
                sim::run_for(200'000);
                int frozen_at = game.frames;
                sim::run_for(500'000);
                check.expect(game.frames == frozen_at, "the game stands still");
                testing_support::press(PSP_CTRL_CIRCLE);
                sim::run_for(300'000);
                check.expect(game.frames > frozen_at + 10 && menu_running == 0, "the game goes on after the visit");
            },
            60);
        EXPECT_TRUE(problems.empty()) << c.what << ": " << ::testing::PrintToString(problems);
    }
}

TEST(Startup, DormantPathsLeaveTheModuleLoadedWithNoThread) {
    // 11 characters of "Kelbo Demo " plus 189 L's makes 200 bytes. Both the setting and the title
    // are cut to 127 bytes, so the setting matches only a title with the same long prefix.
    const std::string long_title = "Kelbo Demo " + std::string(189, 'L');  // 200 bytes
    struct Case {
        const char* name;
        bool library;
        std::string work_with_only;
        bool survives;
        // Every case uses the default title "Kelbo Demo" unless it gives its own.
        std::string title = "Kelbo Demo";
    } cases[] = {
        {"title_differs", true, "Another Game", false},
        {"title_matches", true, "Kelbo Demo", true},
        {"library_on_no_device", false, "", false},
        // A setting longer than its 127 bytes is cut as the title is: it
        // still names its one game and no other.
        {"long_setting_matches_its_long_title", true, long_title, true, long_title},
        {"long_setting_in_another_game", true, long_title, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = fork();
        if (pid == 0) {
            testing_support::TempDir dir;
            if (c.library) dir.write("seplugins/lib/trevamenu.prx", "lib");
            dir.write("seplugins/kelbo_ini.txt", "work_with_only = \"" + c.work_with_only + "\"\n");
            dir.write("PSP/GAME/demo/EBOOT.PBP", pbp_with_title(c.title));
            sim::Config config;
            config.devices["ms0"] = dir.path();
            config.exec_path = "ms0:/PSP/GAME/demo/EBOOT.PBP";
            boot_and_start(config);
            bool alive = sim::module_thread_id() > 0;
            sim::set_buttons(kHotkey);
            sim::run_for(1'000'000);
            bool ok = alive == c.survives && menu_shown() == c.survives;
            // On a dormant path the module never registers the sys event handler, in addition to
            // starting no thread.
            if (!c.survives) ok = ok && sim::call_count(sim::Call::RegisterSysEventHandler) == 0;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(Startup, ThreadCreationFailureFailsTheStart) {
    Card card;
    sim::boot(card.config);
    // Only the first CreateThread call fails. Its error becomes load_plugin's result, and the
    // snapshot (GetThreadmanIdList) is never taken.
    sim::fail_call(sim::Call::CreateThread, 1, SCE_ERROR_NO_KERNEL_MEMORY);
    EXPECT_EQ(sim::load_plugin(), SCE_ERROR_NO_KERNEL_MEMORY);
    EXPECT_EQ(sim::call_count(sim::Call::GetThreadmanIdList), 0u);
    EXPECT_EQ(sim::module_thread_id(), -1);
}

TEST(Startup, ThreadStartFailureStillReportsSuccessAndLeavesTheModuleInert) {
    Card card;
    sim::boot(card.config);
    sim::fail_call(sim::Call::StartThread, 1, SCE_ERROR_THREAD_NOT_DORMANT);
    // A failed StartThread does not change module_start's result of 0, but with no thread running,
    // the hotkey never opens the menu.
    EXPECT_EQ(sim::load_plugin(), 0);
    sim::set_buttons(kHotkey);
    sim::run_for(3'000'000);
    EXPECT_FALSE(menu_shown());
}

TEST(Startup, CefSettingSkipsTheStatusWait) {
    Card card;
    card.dir.write("seplugins/kelbo_ini.txt", "is_cef = true\n");
    boot_and_start(card.config);
    sim::set_buttons(kHotkey);
    ASSERT_TRUE(sim::run_until_true(menu_shown, 1'000'000));
    // With is_cef set, the menu opens without the status register being read even once.
    EXPECT_EQ(sim::status_register_reads(), 0u);
}

TEST(Startup, StatusBitThatNeverSettlesAbandonsTheVisitAndTheWatchGoesOn) {
    Card card;
    boot_and_start(card.config);
    Game game;
    start_game(game);
    sim::set_status_bit(false);
    sim::set_buttons(kHotkey);
    ASSERT_TRUE(sim::run_until_true([] { return menu_running == 1; }, 1'000'000));
    sim::set_buttons(0);
    uint64_t visit = sim::now();
    ASSERT_TRUE(sim::run_until_true([] { return menu_running == 0; }, 2'000'000));
    // The status wait gives up after about one second. 990 ms allows for the simulated time that
    // passes before menu_running is seen as 1.
    EXPECT_GE(sim::now() - visit, 990'000u);
    sim::run_for(500'000);
    EXPECT_FALSE(menu_shown());
    EXPECT_EQ(menu_running, 0);
    // The visit is abandoned before any thread is suspended, so nothing needs resuming. The more
    // than 1000 register reads show that the wait kept polling for the whole second.
    EXPECT_TRUE(sim::suspend_log().empty());
    EXPECT_GT(sim::status_register_reads(), 1000u);
    // A later press tries again and succeeds once the bit settles.
    sim::set_status_bit(true);
    sim::set_buttons(kHotkey);
    EXPECT_TRUE(sim::run_until_true(menu_shown, 1'000'000));
}

TEST(Startup, SuspendQueryDuringAVisitEndsItAndResumesTheGame) {
    Card card;
    boot_and_start(card.config);
    Game game;
    start_game(game);
    sim::set_buttons(kHotkey);
    ASSERT_TRUE(sim::run_until_true(menu_shown, 1'000'000));
    sim::set_buttons(0);
    sim::run_for(300'000);
    int frozen_at = game.frames;
    // The suspend query during a visit clears menu_running. The visit then ends and resumes every
    // thread it had suspended.
    EXPECT_EQ(sim::deliver_event(0x100), 1);
    sim::run_for(300'000);
    EXPECT_EQ(menu_running, 0);
    EXPECT_GT(game.frames, frozen_at);
    EXPECT_EQ(sim::suspend_log(), sim::resume_log());
    // Outside a visit the same event changes nothing, and the next hotkey opens again.
    EXPECT_EQ(sim::deliver_event(0x100), 1);
    sim::set_buttons(kHotkey);
    EXPECT_TRUE(sim::run_until_true([] { return menu_running == 1; }, 1'000'000));
}

}  // namespace
