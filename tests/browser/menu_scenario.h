// A booted console with the module started for real from a memory card, the
// menu opened with the hotkey, and helpers to drive the pad on the virtual
// clock and read the browser's rows off the screen. One boot per process:
// every test that uses it runs in a process of its own (ctest does that).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/base.h"
#include "browser/browser.h"
#include "core/core.h"
#include "platform/kernel.h"
#include "settings/settings.h"
#include "sim/sim.h"
#include "tests/support/harness.h"

namespace menu_scenario {

constexpr uint32_t kHotkey = PSP_CTRL_LTRIGGER | PSP_CTRL_NOTE;
constexpr uint32_t kWhite = 0xFFFFFFFF;   // default foreground
constexpr uint32_t kBlack = 0xFF000000;   // default background
constexpr uint32_t kGreen = 0xFF00FF80;   // default selection

struct Row {
    std::string text;
    uint32_t fg = 0;
};

// The text drawn from (x, y) on: one run of one colour.
inline std::optional<Row> text_at(int32_t x, int32_t y) {
    for (const sim::TextRun& r : sim::text_runs())
        if (r.x == x && r.y == y) return Row{r.text, r.fg};
    return std::nullopt;
}

// List row i of the browser (0 to 23).
inline std::optional<Row> list_row(int i) { return text_at(4, 18 + 10 * i); }

inline bool drew_frame(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    for (const sim::DrawCall& c : sim::draw_log())
        if (c.op == sim::Call::MenuFrameRect && c.x1 == x1 && c.y1 == y1 && c.x2 == x2 && c.y2 == y2) return true;
    return false;
}

class MenuScenario : public ::testing::Test {
protected:
    testing_support::Card card;

    // The settings file beside the plug-in (ms0:/seplugins/kelbo.prx).
    void settings(const std::string& text) { card.dir.write("seplugins/kelbo_ini.txt", text); }
    void home(const std::string& path) { settings("home_path = \"" + path + "\"\n"); }

    void start(int32_t model = 1) {
        card.config.model = model;
        card.config.ku_model = model;
        testing_support::boot_and_start(card.config);
    }

    // Holds the hotkey until the visit is live and the browser is drawn,
    // then lets go.
    void open_menu() {
        sim::set_buttons(kHotkey);
        ASSERT_TRUE(sim::run_until_true([] { return menu_running == 1; }, 1'000'000)) << "the hotkey opened no menu";
        sim::run_for(50'000);
        sim::set_buttons(0);
        sim::run_for(50'000);
    }

    // One press: held long enough for a few frames, then released.
    void tap(uint32_t buttons) { testing_support::press(buttons, 50'000); }

    void hold(uint32_t buttons, uint64_t us) {
        sim::set_buttons(buttons);
        sim::run_for(us);
    }

    // Holds buttons until pred holds (or max_us pass); the buttons stay held.
    bool hold_until(uint32_t buttons, const std::function<bool()>& pred, uint64_t max_us = 5'000'000) {
        sim::set_buttons(buttons);
        return sim::run_until_true(pred, max_us);
    }

    std::string dir() const { return current_dir; }

    std::vector<std::string> entry_names() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < entry_count; ++i) out.emplace_back(entry_table[i].name);
        return out;
    }
};

}  // namespace menu_scenario
