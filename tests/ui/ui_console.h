// The fixture of the screen and input tests: a booted console with the drawing
// library bound, a theme whose three colours differ, and an open menu visit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base.h"
#include "base/text.h"
#include "core/core.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "sim/sim.h"
#include "tests/support/menu_binding.h"
#include "ui/ui.h"

namespace ui_test {

constexpr uint32_t FG = 0xFFE0E0E0u;
constexpr uint32_t BG = 0xFF402010u;
constexpr uint32_t SEL = 0xFF00C0FFu;

class UiConsole : public ::testing::Test {
protected:
    // Tests that need another clock override this before SetUp boots.
    virtual sim::Config console_config() { return sim::Config(); }

    void SetUp() override {
        testing_support::boot_with_menu_library(console_config());
        foreground_color = FG;
        background_color = BG;
        select_color = SEL;
        expert = 0;
        swap_xo = 0;
        confirm_button = PSP_CTRL_CROSS;
        cancel_button = PSP_CTRL_CIRCLE;
        menu_running = 1;
        repeat_first_pending = 0;
        repeat_last_time = 0;
        sim::set_buttons(0);
        sim::clear_draw_log();
    }

    static std::vector<sim::DrawCall> calls(sim::Call op) {
        std::vector<sim::DrawCall> out;
        for (const auto& c : sim::draw_log())
            if (c.op == op) out.push_back(c);
        return out;
    }

    // The visible text runs of one screen line.
    static std::vector<sim::TextRun> runs_at(int32_t y) {
        std::vector<sim::TextRun> out;
        for (const auto& r : sim::text_runs())
            if (r.y == y) out.push_back(r);
        return out;
    }
};

}  // namespace ui_test
