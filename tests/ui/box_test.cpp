// The growing box, the header line and the help bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ui/ui_console.h"

namespace ui_test {
namespace {

using testing_support::finish;
using testing_support::start_module_code;

// One draw_box call: its corners, the pause after each step, and the number of fill-and-frame
// steps it should take. That number is the larger of width and height divided by 8 and rounded up:
// for the first case, max(280/8, ceil(150/8)) = max(35, 19) = 35.
struct BoxCase {
    int32_t x1, y1, x2, y2;
    uint32_t delay;
    int steps;
};

class DrawBox : public UiConsole {
protected:
    // The rectangles drawn, checked to come as fill-then-frame pairs over the
    // same corners in the given colours.
    static std::vector<sim::DrawCall> steps(uint32_t frame, uint32_t fill) {
        std::vector<sim::DrawCall> out;
        const auto& log = sim::draw_log();
        // An odd count means a fill without its frame. The loop below then stops before the
        // unpaired last entry.
        EXPECT_EQ(log.size() % 2, 0u);
        for (size_t i = 0; i + 1 < log.size(); i += 2) {
            EXPECT_EQ(log[i].op, sim::Call::MenuFillRect);
            EXPECT_EQ(log[i].c1, fill);
            EXPECT_EQ(log[i + 1].op, sim::Call::MenuFrameRect);
            EXPECT_EQ(log[i + 1].c1, frame);
            EXPECT_EQ(log[i].x1, log[i + 1].x1);
            EXPECT_EQ(log[i].y1, log[i + 1].y1);
            EXPECT_EQ(log[i].x2, log[i + 1].x2);
            EXPECT_EQ(log[i].y2, log[i + 1].y2);
            // Only the fill of each pair is kept; it carries the corners and the virtual time that
            // the later checks compare.
            out.push_back(log[i]);
        }
        return out;
    }
};

TEST_F(DrawBox, GrowsEightPixelsAStepFromTheTopLeftCorner) {
    const std::vector<BoxCase> cases = {
        {100, 50, 380, 200, 8000, 35},   // 280 wide: 35 steps; 150 high reaches its height at step 19
        {10, 10, 30, 100, 8000, 12},     // 20 wide (not a multiple of 8): full width at step 3, then down
        {0, 0, 100, 20, 10000, 13},
        {200, 100, 208, 108, 8000, 1},   // one cell: complete at once, no pause
        {60, 60, 61, 200, 8000, 18},
    };
    // All cases share one fixture, so each one clears the draw log and counts pauses as a
    // difference from the count before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        sim::clear_draw_log();
        const uint64_t pauses_before = sim::call_count(sim::Call::DelayThread);
        uint64_t started = 0;
        auto run = start_module_code([&] {
            // The start is taken inside the module code, so times are measured from the moment
            // draw_box begins rather than from when the run was set up.
            started = sim::now();
            draw_box(c.x1, c.y1, c.x2, c.y2, FG, BG, c.delay);
        });
        ASSERT_TRUE(finish(run, 10'000'000));
        // No pause follows the last step. 35 steps at 8000 take 34 * 8000 = 272000, and the
        // one-cell case takes no time at all.
        EXPECT_EQ(run->finished_at - started, static_cast<uint64_t>(c.steps - 1) * c.delay);
        EXPECT_EQ(sim::call_count(sim::Call::DelayThread) - pauses_before, static_cast<uint64_t>(c.steps - 1));

        const auto drawn = steps(FG, BG);
        ASSERT_EQ(drawn.size(), static_cast<size_t>(c.steps));
        for (int i = 0; i < c.steps; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(drawn[i].x1, c.x1);
            EXPECT_EQ(drawn[i].y1, c.y1);
            // Each edge grows 8 per step and stops at its corner. In the 10,10 to 30,100 case x2
            // goes 18, 26, then min(34, 30) = 30 and stays there, while y2 goes on until it
            // reaches 100 at step 12.
            EXPECT_EQ(drawn[i].x2, std::min(c.x1 + 8 * (i + 1), c.x2));
            EXPECT_EQ(drawn[i].y2, std::min(c.y1 + 8 * (i + 1), c.y2));
            // Each step is a pause after the one before.
            EXPECT_EQ(drawn[i].time - started, static_cast<uint64_t>(i) * c.delay);
        }
        // The last step lands exactly on the given corners, even when a side is not a multiple of
        // 8.
        EXPECT_EQ(drawn.back().x2, c.x2);
        EXPECT_EQ(drawn.back().y2, c.y2);
    }
}

TEST_F(DrawBox, TheCompleteBoxIsFilledAndFramed) {
    auto run = start_module_code([] { draw_box(100, 50, 220, 120, FG, BG, 8000); });
    ASSERT_TRUE(finish(run, 1'000'000));
    // The frame covers the first and last pixel rows and columns inside the corners, here 100..219
    // by 50..119. The inside keeps the fill colour.
    EXPECT_EQ(sim::pixel(100, 50), FG);
    EXPECT_EQ(sim::pixel(219, 119), FG);
    EXPECT_EQ(sim::pixel(160, 50), FG);
    EXPECT_EQ(sim::pixel(160, 85), BG);
    EXPECT_EQ(sim::pixel(218, 118), BG);
    // x2 and y2 are exclusive: column 220 and row 120 lie outside the box and are not painted with
    // the fill.
    EXPECT_NE(sim::pixel(220, 85), BG);
    EXPECT_NE(sim::pixel(160, 120), BG);
}

TEST_F(DrawBox, DrawsNothingOutsideAMenuVisit) {
    // With no menu visit running, draw_box returns at once, with no rectangle and no pause.
    menu_running = 0;
    auto run = start_module_code([] { draw_box(100, 50, 380, 200, FG, BG, 8000); });
    ASSERT_TRUE(finish(run, 1'000'000));
    EXPECT_TRUE(sim::draw_log().empty());
    EXPECT_EQ(sim::call_count(sim::Call::DelayThread), 0u);
}

TEST_F(DrawBox, StaysPartlyDrawnWhenTheVisitEndsDuringTheGrowth) {
    const uint32_t before = sim::pixel(300, 150);
    auto run = start_module_code([] { draw_box(100, 50, 380, 200, FG, BG, 8000); });
    // Four steps are drawn at 0, 8, 16 and 24 ms; the visit ends before the fifth.
    sim::run_for(3 * 8000 + 500);
    // At 24500 us the fourth step has been drawn and the run is in its pause. Clearing the flag
    // there stops it before the fifth step, which would come at 32000.
    menu_running = 0;
    ASSERT_TRUE(finish(run, 1'000'000));
    const auto drawn = steps(FG, BG);
    ASSERT_EQ(drawn.size(), 4u);
    // The fourth step reaches 100 + 4 * 8 = 132 and 50 + 4 * 8 = 82.
    EXPECT_EQ(drawn.back().x2, 132);
    EXPECT_EQ(drawn.back().y2, 82);
    EXPECT_EQ(sim::pixel(120, 70), BG);
    // A point inside the full box but outside the drawn part keeps whatever it held before the
    // call.
    EXPECT_EQ(sim::pixel(300, 150), before);
}

class Header : public UiConsole {};

TEST_F(Header, ShowsTheLast42BytesOfThePath) {
    const std::string p42 = "ms0:/PSP/GAME/some_homebrew_folder/abcdefg";
    ASSERT_EQ(p42.size(), 42u);
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"ms0:/", "ms0:/"},
        {p42, p42},
        {"X" + p42, p42},
        {std::string(100, 'z') + p42, p42},
        // The shown text starts on a character: never on the second byte of
        // a pair, which the library would pair with the next byte.
        {"\x82\xA0" + std::string(41, 'k'), std::string(41, 'k')},
        {"\x82\xA0" + std::string(40, 'k'), "\x82\xA0" + std::string(40, 'k')},
        {"ab\x82\xA0" + std::string(41, 'k'), std::string(41, 'k')},
        {"a\x82\xA0" + std::string(40, 'k'), "\x82\xA0" + std::string(40, 'k')},
        // Pairs all the way: the cut falls inside one, and a second byte that
        // is also a lead byte's value (0x82 0x82) is still a second byte.
        {"k" + std::string(42, '\x82') + "z", std::string(40, '\x82') + "z"},
        {std::string(44, '\x82'), std::string(42, '\x82')},
        // Half-width katakana are single bytes.
        {"\xB1" + std::string(42, '\xB2'), std::string(42, '\xB2')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sim::clear_draw_log();
        draw_header(c.path.c_str());
        const auto prints = calls(sim::Call::MenuPrint);
        // The banner and the path are the two prints; the path is the second, at x 140 on row 2.
        ASSERT_EQ(prints.size(), 2u);
        EXPECT_EQ(prints[1].x1, 140);
        EXPECT_EQ(prints[1].y1, 2);
        // A path longer than 42 bytes shows its last 42, starting one byte later when the cut
        // falls on the second byte of a pair. A run of 44 0x82 bytes shows 42 of them, while a
        // leading "k" shifts the pairing by one, so 40 bytes plus "z" are shown.
        EXPECT_EQ(prints[1].text, c.shown);
    }
}

TEST_F(Header, DrawsAPercentSignInThePathAsText) {
    draw_header("ms0:/100%s/%d%%/%n");
    const auto prints = calls(sim::Call::MenuPrint);
    ASSERT_EQ(prints.size(), 2u);
    // The path goes to the screen as plain text, so its conversion signs appear unchanged and no
    // arguments are read for them.
    EXPECT_EQ(prints[1].text, "ms0:/100%s/%d%%/%n");
    EXPECT_TRUE(sim::screen_has_text("ms0:/100%s/%d%%/%n"));
}

TEST_F(Header, ExpertModeColoursOnlyTheBanner) {
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(mode));
        expert = mode;
        sim::clear_draw_log();
        draw_header("ms0:/PSP");
        const auto& log = sim::draw_log();
        // The header is five draw calls in this order: the banner, the clearing of the path slot,
        // the path, the short vertical bar at x 134 and the rule along row 12.
        ASSERT_EQ(log.size(), 5u);
        // Only the banner colour depends on the expert flag; the path, the bar and the rule stay
        // in FG.
        const uint32_t banner = mode ? SEL : FG;
        EXPECT_EQ(log[0].op, sim::Call::MenuPrint);
        EXPECT_EQ(log[0].x1, 4);
        EXPECT_EQ(log[0].y1, 2);
        EXPECT_EQ(log[0].text, "kelbo by tovanix");
        EXPECT_EQ(log[0].c1, banner);
        EXPECT_EQ(log[0].c2, BG);
        // The path slot is cleared before the path is drawn.
        EXPECT_EQ(log[1].op, sim::Call::MenuFillRect);
        EXPECT_EQ((std::vector<int32_t>{log[1].x1, log[1].y1, log[1].x2, log[1].y2}),
                  (std::vector<int32_t>{140, 0, 480, 12}));
        EXPECT_EQ(log[1].c1, BG);
        EXPECT_EQ(log[2].op, sim::Call::MenuPrint);
        EXPECT_EQ(log[2].c1, FG);
        EXPECT_EQ(log[2].c2, BG);
        EXPECT_EQ(log[3].op, sim::Call::MenuFillRect);
        EXPECT_EQ((std::vector<int32_t>{log[3].x1, log[3].y1, log[3].x2, log[3].y2}),
                  (std::vector<int32_t>{134, 0, 135, 12}));
        EXPECT_EQ(log[3].c1, FG);
        EXPECT_EQ(log[4].op, sim::Call::MenuFillRect);
        EXPECT_EQ((std::vector<int32_t>{log[4].x1, log[4].y1, log[4].x2, log[4].y2}),
                  (std::vector<int32_t>{0, 12, 480, 13}));
        EXPECT_EQ(log[4].c1, FG);
        // These pixel checks show that the bar and the rule land on the screen, not only in the
        // log.
        EXPECT_EQ(sim::pixel(134, 5), FG);
        EXPECT_EQ(sim::pixel(300, 12), FG);
    }
}

TEST_F(Header, AShorterPathLeavesNoTailOfThePreviousOne) {
    draw_header("ms0:/PSP/SAVEDATA/ULUS10041_slot_00");
    draw_header("ms0:/");
    // After the shorter path, the row holds only the banner run and the new path. The clearing
    // fill covered the tail of the earlier path.
    const auto line = runs_at(2);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].text, "kelbo by tovanix");
    EXPECT_EQ(line[1].x, 140);
    EXPECT_EQ(line[1].text, "ms0:/");
    EXPECT_FALSE(sim::screen_has_text("SAVEDATA"));
    draw_header("");
    // An empty path leaves only the banner run. The slot from 140 to the right edge is background,
    // sampled here every 5 pixels.
    EXPECT_EQ(runs_at(2).size(), 1u);
    for (int32_t x = 140; x < 480; x += 5) ASSERT_EQ(sim::pixel(x, 6), BG) << x;
    // The vertical bar to the left of the slot is drawn again each time and keeps its colour.
    EXPECT_EQ(sim::pixel(134, 6), FG);
}

class HelpBar : public UiConsole {};

TEST_F(HelpBar, NamesConfirmAndCancelLettersBySwapSetting) {
    const struct {
        int32_t variant;
        uint8_t swap;
        const char* text;
    } cases[] = {
        {0, 0, "X:menu O:exit R-TRI:up_folder L-TRI:down_folder START:reload"},
        {0, 1, "O:menu X:exit R-TRI:up_folder L-TRI:down_folder START:reload"},
        {1, 0, "X:select O:cancel"},
        {1, 1, "O:select X:cancel"},
        {2, 0, "X:close O:close"},
        {2, 1, "O:close X:close"},
        {3, 0, "X:_ LongPressO:cancel"},
        {3, 1, "O:_ LongPressX:cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // swap_xo changes only which letter names confirm and which names cancel; the wording of
        // each variant stays the same.
        swap_xo = c.swap;
        sim::clear_draw_log();
        draw_help_bar(c.variant);
        const auto line = runs_at(264);
        ASSERT_EQ(line.size(), 1u);
        EXPECT_EQ(line[0].x, 0);
        EXPECT_EQ(line[0].text, c.text);
        EXPECT_EQ(line[0].fg, FG);
        EXPECT_EQ(line[0].bg, BG);
        const auto fills = calls(sim::Call::MenuFillRect);
        ASSERT_EQ(fills.size(), 2u);
        // The rest of the line is cleared, then the rule above it is drawn.
        EXPECT_EQ(fills[0].x1, static_cast<int32_t>(8 * std::string(c.text).size()));
        EXPECT_EQ(fills[0].y1, 264);
        EXPECT_EQ(fills[0].x2, 480);
        EXPECT_EQ(fills[0].y2, 272);
        // The rule sits on row 261, just above the bar's line at rows 264..272.
        EXPECT_EQ((std::vector<int32_t>{fills[1].x1, fills[1].y1, fills[1].x2, fills[1].y2}),
                  (std::vector<int32_t>{0, 261, 480, 262}));
        EXPECT_EQ(fills[1].c1, FG);
    }
}

TEST_F(HelpBar, BrowserVariantFillsTheLineExactly) {
    draw_help_bar(0);
    const auto glyphs = calls(sim::Call::MenuPrint);
    // Variant 0's text is 60 characters, drawn as one print per character, the last at 59 * 8 =
    // 472.
    ASSERT_EQ(glyphs.size(), 60u);
    EXPECT_EQ(glyphs.back().x1, 472);
    const auto fills = calls(sim::Call::MenuFillRect);
    ASSERT_FALSE(fills.empty());
    // With the line full, the clearing fill runs from 480 to 480 and covers nothing.
    EXPECT_EQ(fills[0].x1, 480);
    EXPECT_EQ(fills[0].x2, 480);
    // The rule is still drawn through the last column.
    EXPECT_EQ(sim::pixel(479, 261), FG);
}

TEST_F(HelpBar, AShorterBarClearsTheLongerOne) {
    draw_help_bar(0);
    draw_help_bar(2);
    const auto line = runs_at(264);
    // Redrawing with the 15-character variant 2 clears what was left of the 60-character one.
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].text, "X:close O:close");
    EXPECT_FALSE(sim::screen_has_text("reload"));
}

}  // namespace
}  // namespace ui_test
