// Fault sweeps over the module's own start-up (settings and theme files, the
// title check, the loading of the drawing library) and over a listing and a
// shortcut inside a visit: every failure point, every error the console gives
// there, one child process per run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "browser/browser.h"
#include "settings/settings.h"
#include "tests/reliability/visits.h"
#include "tests/support/sweep.h"

namespace {

using namespace reliability;
using sim::Call;

std::vector<Call> all_calls() {
    std::vector<Call> calls;
    for (int c = 0; c < static_cast<int>(Call::Count); ++c) calls.push_back(static_cast<Call>(c));
    return calls;
}

std::string failures(const sweep::Result& r) {
    std::string out;
    for (size_t i = 0; i < r.failures.size() && i < 15; ++i) out += r.failures[i] + "\n";
    return out;
}

void report(const char* name, const sweep::Result& r) {
    std::printf("[ figures  ] %s: %zu failure points, %zu runs\n", name, r.points.size(), r.runs);
}

// Resources are released (only a descriptor whose close was refused stays open) and
// nothing stays frozen.
void expect_clean(sweep::Run& run) {
    sweep::expect_only_refused_left(run);
    run.expect(sim::live_blocks() == 0, "partition blocks left: " + std::to_string(sim::live_blocks()));
    run.expect(sim::suspend_log() == sim::resume_log(), "threads left frozen");
    run.expect(menu_running == 0, "menu_running is still set");
}

// A visit opened with the hotkey and left with the cancel button in force;
// false when the hotkey opened nothing.
bool visit_once(sweep::Run& run) {
    sim::set_buttons(hotkey_mask);
    bool opened = sim::run_until_true([] { return menu_running == 1; }, 1'000'000);
    sim::run_for(200'000);
    sim::set_buttons(0);
    sim::run_for(200'000);
    if (!opened) return false;
    play({{cancel_button}});
    run.expect(sim::run_until_true(visit_over, 2'000'000), "the visit did not end");
    return true;
}

TEST(Sweep, StartUpWithSettingsThemeTitleCheckAndLibraryLoad) {
    sweep::Result r = sweep::run({"start-up", all_calls(), [](sweep::Run& run) {
        Console c;
        c.card.dir.write("seplugins/kelbo_ini.txt",
                         "home_path = \"ms0:/A/\"\nswap_xo = true\nwork_with_only = \"Some Game\"\nis_cef = true\n");
        c.card.dir.write("seplugins/kelbo_theme.txt", "select_color = 0xFF0000FF\n");
        // The running game's executable: a bare parameter file with the title.
        std::string sfo("\0PSF", 4);
        auto word = [&](uint32_t v) { sfo.append(reinterpret_cast<const char*>(&v), 4); };
        word(0x0101);
        word(20 + 16);       // keys
        word(20 + 16 + 8);   // data
        word(1);
        sfo.append("\0\0\x04\x02", 4);
        word(10);
        word(10);
        word(0);
        sfo.append("TITLE\0\0\0", 8);
        sfo.append("Some Game\0\0\0", 12);
        c.card.dir.write("PSP/GAME/X/EBOOT.PBP", sfo);
        c.card.config.exec_path = "ms0:/PSP/GAME/X/EBOOT.PBP";
        sim::boot(c.card.config);
        run.arm();
        sim::load_plugin();
        sim::create_app_thread("game", 0x20, [] {
            for (;;) sceKernelDelayThread(16'000);
        });
        sim::run_for(3'000'000);
        run.disarm();

        // Without its thread the module never reads a file nor watches.
        if (run.faulted(Call::CreateThread) || run.faulted(Call::StartThread)) {
            run.expect(home_path[0] == '\0' && select_color == 0, "settings read without the thread");
            run.expect(!visit_once(run), "a menu without the thread");
            expect_clean(run);
            return;
        }
        // Each setting holds its file's value or its default, nothing else.
        run.expect(swap_xo == 1 || swap_xo == 0, "swap_xo");
        run.expect(select_color == 0xFF0000FFu || select_color == 0xFF00FF80u, "select_color");
        run.expect(std::strcmp(home_path, "ms0:/A/") == 0 || std::strcmp(home_path, "ms0:/") == 0,
                   std::string("home_path ") + home_path);
        run.expect(confirm_button == (swap_xo ? 0x2000u : 0x4000u), "confirm button");
        bool watching = visit_once(run);
        // Without a fault the module watches; with one it may also have ended
        // silently (no library, or a title it cannot confirm), but never half.
        if (!run.fault()) {
            run.expect(watching, "the clean start-up does not watch the hotkey");
            run.expect(swap_xo == 1 && select_color == 0xFF0000FFu, "the clean start-up lost a setting");
        }
        expect_clean(run);
    }});
    report("start-up", r);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    EXPECT_GE(r.points.size(), 10u);
}

// A listing inside a visit: START lists ms0:/A/ again, holding three files.
TEST(Sweep, Listing) {
    sweep::Result r = sweep::run({"listing", all_calls(), [](sweep::Run& run) {
        Console c;
        c.card.dir.write("A/b.txt", "b");
        c.card.dir.write("A/C.bin", "c");
        c.start();
        play({{kHotkey, 400'000, 200'000}});
        run.expect(menu_running == 1, "no visit");
        run.arm();
        play({{kStart, 100'000, 300'000}});
        run.disarm();
        // Whatever failed, the table holds real names in order.
        std::set<std::string> real = {"a.bin", "b.txt", "C.bin"};
        run.expect(entry_count >= 0 && entry_count <= 3, "entry count " + std::to_string(entry_count));
        for (int32_t i = 0; i < entry_count; ++i) {
            run.expect(real.count(entry_table[i].name) == 1, std::string("a stray name ") + entry_table[i].name);
            if (i > 0) run.expect(compare_entries(&entry_table[i - 1], &entry_table[i]) <= 0, "out of order");
        }
        if (!run.fault()) run.expect(entry_count == 3, "the clean listing lost entries");
        play({{kCircle}});
        run.expect(sim::run_until_true(visit_over, 2'000'000), "the visit did not end");
        expect_clean(run);
        run.expect(visit_once(run), "the hotkey no longer opens the menu");
    }});
    report("listing", r);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    EXPECT_GE(r.points.size(), 5u);
}

// A shortcut inside a visit: the right trigger on go.kelbo.txt moves to ms0:/B/.
TEST(Sweep, Shortcut) {
    sweep::Result r = sweep::run({"shortcut", all_calls(), [](sweep::Run& run) {
        Console c;
        c.card.dir.write("A/go.kelbo.txt", "ms0:/B/\r\n");
        c.start();
        play({{kHotkey, 400'000, 200'000}});
        run.expect(menu_running == 1, "no visit");
        for (int32_t i = 0; i < entry_count; ++i)
            if (std::strcmp(entry_table[i].name, "go.kelbo.txt") == 0) cursor_index = i;
        run.arm();
        play({{kRTrigger, 100'000, 300'000}});
        run.disarm();
        std::string dir = current_dir;
        run.expect(dir == "ms0:/A/" || dir == "ms0:/B/", "current_dir " + dir);
        if (!run.fault()) run.expect(dir == "ms0:/B/", "the clean run did not follow the shortcut");
        if (dir == "ms0:/B/" && !run.faulted(Call::IoDopen) && !run.faulted(Call::IoDread))
            run.expect(entry_count == 1 && std::strcmp(entry_table[0].name, "old.bin") == 0, "B is not listed");
        play({{kCircle}});
        run.expect(sim::run_until_true(visit_over, 2'000'000), "the visit did not end");
        expect_clean(run);
        run.expect(visit_once(run), "the hotkey no longer opens the menu");
    }});
    report("shortcut", r);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    EXPECT_GE(r.points.size(), 5u);
}

}  // namespace
