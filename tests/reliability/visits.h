// Scripted menu visits through every screen of the menu, on a console with
// the module started from a memory card and the stand-in game running, so
// that a visit freezes real application threads. One boot per process: the
// sweeps run each visit in a child process of its own.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "platform/kernel.h"
#include "sim/sim.h"
#include "tests/support/harness.h"

namespace reliability {

constexpr uint32_t kHotkey = PSP_CTRL_LTRIGGER | PSP_CTRL_NOTE;
constexpr uint32_t kCross = PSP_CTRL_CROSS;
constexpr uint32_t kCircle = PSP_CTRL_CIRCLE;
constexpr uint32_t kDown = PSP_CTRL_DOWN;
constexpr uint32_t kUp = PSP_CTRL_UP;
constexpr uint32_t kRight = PSP_CTRL_RIGHT;
constexpr uint32_t kLTrigger = PSP_CTRL_LTRIGGER;
constexpr uint32_t kRTrigger = PSP_CTRL_RTRIGGER;
constexpr uint32_t kStart = PSP_CTRL_START;

// A copy buffer of 4 KiB from partition 9 alone: the buffer search is a few
// calls and the file below takes 16 chunks.
constexpr uint32_t kChunk = 4096;
constexpr size_t kFileSize = 16 * kChunk;

inline std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + 13 + i / 251) & 0xFF);
    return s;
}

// Buttons held for a time, then all released for a time.
struct Step {
    uint32_t buttons;
    uint64_t hold_us = 100'000;
    uint64_t gap_us = 100'000;
};

struct Visit {
    std::string name;
    std::vector<Step> script;  // from the hotkey to leaving the browser
};

// The card: home ms0:/A/ holding a.bin; ms0:/B/ holding old.bin. The root
// lists A, B, PSP (the game's saves), seplugins.
struct Console {
    testing_support::Card card;
    std::string source = pattern(kFileSize);

    explicit Console(size_t file_size = kFileSize, bool storage_speed = false) : source(pattern(file_size)) {
        card.config.storage_speed = storage_speed;
        for (int32_t id : {1, 2, 4, 8, 9, 10, 11}) card.config.partition_free[id] = 0;
        card.config.partition_free[9] = sim::block_room(kChunk + 4);
        card.dir.write("seplugins/kelbo_ini.txt", "home_path = \"ms0:/A/\"\n");
        card.dir.write("A/a.bin", source);
        card.dir.write("B/old.bin", "old");
    }

    // Boots, starts the module and the game, and lets start-up finish.
    void start() {
        sim::boot(card.config);
        sim::load_plugin();
        sim::start_stand_in_game();
        sim::run_for(2'000'000);
    }

    bool exists(const std::string& relative) const { return card.dir.exists(relative); }
    std::string read(const std::string& relative) const { return card.dir.read(relative); }
};

inline const std::vector<Visit>& visits() {
    const Step open{kHotkey, 400'000, 200'000};
    const Step leave{kCircle};
    static const std::vector<Visit> all = {
        {"browser", {open, {kDown}, {kUp}, {kStart}, leave}},
        {"entry_menu", {open, {kCross}, {kDown}, {kDown}, {kUp}, {kCircle}, leave}},
        {"delete_question", {open, {kCross}, {kDown}, {kDown}, {kCross}, {kRight}, {kCross, 100'000, 300'000}, leave}},
        // copy a.bin, up to the root, down to B, enter it, paste.
        {"copy_in_progress",
         {open, {kCross}, {kCross}, {kLTrigger}, {kDown}, {kRTrigger}, {kCross}, {kDown}, {kDown}, {kDown},
          {kCross, 100'000, 1'500'000}, leave}},
        // up to the root, the drive list, pick ms0:/.
        {"drive_selector", {open, {kLTrigger}, {kLTrigger}, {kDown}, {kUp}, {kCross}, leave}},
        {"config_notice", {open, {kLTrigger}, {kLTrigger}, {kDown}, {kCross, 100'000, 300'000}, {kCross}, leave}},
        // the notice dismissed with both triggers held shows the warning.
        {"expert_warning",
         {open, {kLTrigger}, {kLTrigger}, {kDown}, {kCross, 100'000, 300'000}, {kLTrigger | kRTrigger, 100'000, 300'000},
          {kCross}, leave}},
    };
    return all;
}

// The visit is over: the flag is down, nothing is frozen and every thread
// the module suspended was resumed.
inline bool visit_over() {
    return menu_running == 0 && frozen_count == -1 && sim::suspend_log().size() == sim::resume_log().size();
}

// Plays a script; stop(), when given, is tested after every scheduling step
// of the console, and the script ends there (buttons released) once it
// holds. Returns true when it stopped early.
inline bool play(const std::vector<Step>& script, const std::function<bool()>& stop = nullptr) {
    for (const Step& s : script) {
        for (int phase = 0; phase < 2; ++phase) {
            sim::set_buttons(phase == 0 ? s.buttons : 0);
            uint64_t us = phase == 0 ? s.hold_us : s.gap_us;
            if (!stop) {
                sim::run_for(us);
            } else if (sim::run_until_true(stop, us)) {
                sim::set_buttons(0);
                return true;
            }
        }
    }
    sim::set_buttons(0);
    return false;
}

}  // namespace reliability
