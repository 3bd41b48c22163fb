// The stand-in game: the application the plug-in runs over in the simulator
// program. Like a real game it has a few user threads that the module did not
// see at start-up, each counting its own work: a sound thread (priority 20,
// better than the module's 30) that mixes one buffer every frame, a render
// thread that repaints the whole screen every frame once the sound of that
// frame is mixed (it waits on the sound thread), and a save thread that writes
// a small save file now and then. While the menu is open the module suspends
// all three, so the picture, the sound and the save file stand still; that is
// how the freeze shows. The sound thread is created first, so it is the first
// the module resumes: being better than the module, it runs before the
// others are resumed, as on the console.
#include <stdint.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/sim.h"

namespace sim {

const char* const kGameSaveDir = "ms0:/PSP/SAVEDATA/KELBO00001/";
const char* const kGameSaveFile = "ms0:/PSP/SAVEDATA/KELBO00001/DATA.BIN";

namespace {

constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 272;
constexpr uint32_t kSaveIntervalUs = 2'000'000;

uint64_t g_frames = 0;
uint64_t g_sound_frames = 0;
uint64_t g_save_passes = 0;
uint64_t g_saves = 0;
int32_t g_save_error = 0;
bool g_started = false;

uint32_t abgr(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF); }

// A triangle wave 0..255..0 over a period of 512 steps.
uint32_t tri(uint64_t t) {
    uint32_t v = static_cast<uint32_t>(t % 512);
    return v < 256 ? v : 511 - v;
}

// One frame of the picture: sky bands that drift, a ground strip, a box that
// bounces across the screen and a bar that grows with the frame count. The
// first rectangle covers the whole screen, so every frame hides whatever the
// menu left on it.
void draw_frame(uint64_t f) {
    detail::paint_app_rect(0, 0, kWidth, kHeight, abgr(16, 24, 64));
    for (int32_t band = 0; band < 12; ++band) {
        int32_t y = band * 18;
        uint32_t shade = tri(f * 2 + static_cast<uint64_t>(band) * 40) / 3;
        detail::paint_app_rect(0, y, kWidth, y + 18, abgr(30 + shade / 2, 40 + shade / 3, 90 + shade));
    }
    detail::paint_app_rect(0, 216, kWidth, kHeight, abgr(40, 110, 40));
    for (int32_t i = 0; i < 8; ++i) {  // hedges scrolling left
        uint64_t off = f * 3 % 512;
        int32_t x = static_cast<int32_t>((static_cast<uint64_t>(i) * 64 + 512 - off) % 512) - 32;
        detail::paint_app_rect(x, 206, x + 24, 216, abgr(20, 80, 20));
    }
    // The bouncing box.
    int32_t span_x = kWidth - 40, span_y = 200 - 40;
    int32_t bx = static_cast<int32_t>(f * 4 % (2 * static_cast<uint64_t>(span_x)));
    int32_t by = static_cast<int32_t>(f * 3 % (2 * static_cast<uint64_t>(span_y)));
    if (bx > span_x) bx = 2 * span_x - bx;
    if (by > span_y) by = 2 * span_y - by;
    detail::paint_app_rect(bx, by, bx + 40, by + 40, abgr(240, 200 - tri(f * 5) / 4, 40));
    detail::paint_app_rect(bx + 8, by + 8, bx + 32, by + 32, abgr(250, 120, 30));
    // Frame counter as a bar along the bottom, wrapping every 480 frames.
    int32_t bar = static_cast<int32_t>(f % kWidth);
    detail::paint_app_rect(0, kHeight - 4, bar, kHeight, abgr(230, 230, 230));
}

void render_thread() {
    for (;;) {
        // A frame is shown with its sound: wait until the mixer has done it.
        while (g_sound_frames <= g_frames) sceKernelDelayThread(1000);
        draw_frame(g_frames);
        ++g_frames;
        sceDisplayWaitVblankStart();
    }
}

// The save folder is the game's own: it makes it on first save when it is
// missing, as a game does with the save utility.
void ensure_save_dir() {
    // Folders that exist are found through the device (names on the card
    // compare without case); the missing ones are made below them.
    std::string host = host_path("ms0:/");
    if (host.empty()) return;
    std::string console = "ms0:";
    for (const char* part : {"PSP", "SAVEDATA", "KELBO00001"}) {
        console += std::string("/") + part;
        std::string found = host_path(console);
        std::error_code ec;
        if (!found.empty() && std::filesystem::is_directory(found, ec)) {
            host = found;
            continue;
        }
        host += std::string("/") + part;
        std::filesystem::create_directory(host, ec);
    }
}

void write_save() {
    char body[160];
    int n = std::snprintf(body, sizeof body,
                          "KELBO STAND-IN SAVE\nsave %llu\nframe %llu\nconsole time %llu us\n",
                          static_cast<unsigned long long>(g_saves + 1), static_cast<unsigned long long>(g_frames),
                          static_cast<unsigned long long>(now()));
    int32_t fd = sceIoOpen(kGameSaveFile, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    if (fd < 0) {
        ensure_save_dir();
        fd = sceIoOpen(kGameSaveFile, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    }
    if (fd < 0) {
        g_save_error = fd;
        return;
    }
    int32_t w = sceIoWrite(fd, body, static_cast<uint32_t>(n));
    sceIoClose(fd);
    if (w != n) {
        g_save_error = w < 0 ? w : SCE_ERROR_NOSPC;
        return;
    }
    g_save_error = 0;
    ++g_saves;
}

void save_thread() {
    for (;;) {
        sceKernelDelayThread(kSaveIntervalUs);
        ++g_save_passes;
        write_save();
    }
}

// Stands for the game's sound mixer: one buffer a frame.
void sound_thread() {
    for (;;) {
        ++g_sound_frames;
        sceDisplayWaitVblankStart();
    }
}

}  // namespace

void start_stand_in_game() {
    if (g_started) return;
    g_started = true;
    create_app_thread("game_sound", 20, sound_thread);
    create_app_thread("game_render", 32, render_thread);
    create_app_thread("game_save", 48, save_thread);
}

uint64_t game_frames() { return g_frames; }
GameCounters game_counters() { return {g_frames, g_sound_frames, g_save_passes}; }
uint64_t game_saves() { return g_saves; }
int32_t game_last_save_error() { return g_save_error; }

}  // namespace sim
