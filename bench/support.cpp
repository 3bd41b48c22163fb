/*
 * Shared helpers for the benchmarks: they boot the simulator with the module started, run a body
 * as a module task, trim partitions' free memory with filler blocks, read host clocks, write
 * directories of generated names and search the simulator's draw log. open_menu and leave_menu
 * drive the pad on the simulated clock; open_browser_on_rows builds on them, and run_frames counts
 * vblank waits as frames. Fillers stay held in one shared list until the next leave_free or
 * release_fillers, so each leave_free replaces the previous trim rather than adding to it.
 */
#include "base/base.h"
#include "bench/support.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/core.h"
#include "platform/kernel.h"
#include "settings/settings.h"
#include "tests/support/sweep.h"

namespace fs = std::filesystem;

namespace bench {

namespace {
// Ids of the filler blocks that leave_free holds; release_fillers frees them all together.
std::vector<int32_t> g_fillers;
}

void boot_and_start(const sim::Config& config) {
    sim::boot(config);
    sim::load_plugin();
    // Start-up: three 0.5 s pauses around the library set-up, then the watch.
    sim::run_for(1'700'000);
}

bool run_module(const std::function<void()>& body, uint64_t max_us) {
    sweep::ModuleTask task(body);
    return task.run_until_done(max_us);
}

void leave_free(const std::map<int32_t, uint32_t>& free_bytes) {
    release_fillers();
    for (const auto& [partition, bytes] : free_bytes) {
        uint32_t free_now = sim::partition_free_bytes(partition);
        // A partition already at or below its target is left alone; otherwise only the excess is
        // taken, e.g. 30 MiB free with a 25 MiB target takes a 5 MiB filler.
        if (free_now <= bytes) continue;
        // Called from the harness, not from the module: not counted as the module's.
        int32_t id = sceKernelAllocPartitionMemory(partition, "bench_filler", 0, free_now - bytes, nullptr);
        if (id <= 0) sim::report_fault("bench: filler allocation refused");
        g_fillers.push_back(id);
    }
}

void release_fillers() {
    for (int32_t id : g_fillers) sceKernelFreePartitionMemory(id);
    g_fillers.clear();
}

double host_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double process_cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

void make_names(const std::string& dir, int count, int name_len, unsigned seed) {
    fs::create_directories(dir);
    // Names that differ early and late, in mixed case, so that the ordering
    // does real work; a number keeps them unique.
    unsigned x = seed * 2654435761u + 12345u;
    // Each name is name_len-6 random characters, then "_" and a five-digit index, cut or padded to
    // name_len: with 60, 54 random characters and "_00007" make 60 bytes.
    for (int i = 0; i < count; ++i) {
        std::string name;
        for (int k = 0; k < name_len - 6; ++k) {
            x = x * 1103515245u + 12345u;
            // Values 0..25 give a letter and 26..35 a digit; bit 8 of the state uppercases
            // letters, and digits pass through toupper unchanged.
            unsigned r = (x >> 16) % 36;
            char c = r < 26 ? static_cast<char>('a' + r) : static_cast<char>('0' + (r - 26));
            if ((x >> 8) & 1) c = static_cast<char>(toupper(c));
            name += c;
        }
        char tail[16];
        snprintf(tail, sizeof tail, "_%05d", i);
        name += tail;
        name.resize(static_cast<size_t>(name_len), 'x');
        std::ofstream(fs::path(dir) / name).put('\n');
    }
}

// Gives the virtual time of the first entry from index `from` with this op and start point, or
// UINT64_MAX when none matches.
uint64_t first_draw_at(size_t from, sim::Call op, int32_t x, int32_t y) {
    const auto& log = sim::draw_log();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].op == op && log[i].x1 == x && log[i].y1 == y) return log[i].time;
    return UINT64_MAX;
}

uint64_t open_menu(uint64_t phase_us) {
    // Waiting for the next pad read first makes the press land phase_us after a read.
    uint64_t reads = sim::call_count(sim::Call::CtrlPeekBufferPositive);
    sim::run_until_true([&] { return sim::call_count(sim::Call::CtrlPeekBufferPositive) != reads; }, 1'000'000);
    sim::run_for(phase_us);
    sim::clear_draw_log();
    sim::set_buttons(hotkey_mask);
    uint64_t t0 = sim::now();
    // The first complete frame: the full-screen clear, then the rows from the
    // bottom up, row 0 last.
    uint64_t at = UINT64_MAX;
    auto complete = [&] {
        bool cleared = false;
        for (const sim::DrawCall& d : sim::draw_log()) {
            // Only a print at (4,18) logged after a full 480x272 fill counts, so prints left from
            // before the clear cannot end the wait.
            if (d.op == sim::Call::MenuFillRect && d.x1 == 0 && d.y1 == 0 && d.x2 == 480 && d.y2 == 272) cleared = true;
            if (cleared && d.op == sim::Call::MenuPrint && d.x1 == 4 && d.y1 == 18) {
                at = d.time;
                return true;
            }
        }
        return false;
    };
    if (!sim::run_until_true(complete, 5'000'000)) return UINT64_MAX;
    // Console microseconds from the press to that print.
    return at - t0;
}

void leave_menu() {
    // The hotkey is released for 50 ms before cancel is held; cancel stays held until menu_running
    // drops to 0 or 2 s pass.
    sim::set_buttons(0);
    sim::run_for(50'000);
    sim::set_buttons(cancel_button);
    sim::run_until_true([] { return menu_running == 0; }, 2'000'000);
    sim::set_buttons(0);
    sim::run_for(300'000);
}

}  // namespace bench

#include "bench/frame_setup.h"
#include "browser/browser.h"

namespace bench {

FrameFigures open_browser_on_rows(Card& card) {
    make_names(card.root() + "/ROWS", kFrameEntries, kFrameNameBytes);
    boot_and_start(card.card.config);
    go_to_path("ms0:/ROWS/");
    FrameFigures f;
    f.ok = open_menu(0) != UINT64_MAX;
    // Let the hotkey go and the browser settle into its frame loop.
    sim::set_buttons(0);
    sim::run_for(100'000);
    return f;
}

FrameFigures run_frames(uint64_t frames) {
    FrameFigures f;
    sim::clear_draw_log();
    uint64_t vblanks = sim::call_count(sim::Call::DisplayWaitVblankStart);
    uint64_t calls = sim::module_call_count();
    double t0 = host_seconds();
    // The limit allows 20 ms per frame plus 100 ms; if it runs out first, fewer frames are counted
    // and ok is false.
    sim::run_until_true([&] { return sim::call_count(sim::Call::DisplayWaitVblankStart) - vblanks >= frames; },
                        frames * 20'000 + 100'000);
    f.host_s = host_seconds() - t0;
    f.frames = sim::call_count(sim::Call::DisplayWaitVblankStart) - vblanks;
    f.kernel_calls = sim::module_call_count() - calls;
    // The log was cleared on entry, so every entry counted here was drawn during these frames.
    for (const sim::DrawCall& d : sim::draw_log()) {
        f.draw_calls++;
        if (d.op == sim::Call::MenuPrint) f.prints++;
    }
    f.ok = f.frames == frames;
    return f;
}

}  // namespace bench
