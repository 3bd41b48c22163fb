// Marking entries with SQUARE in the browser (more_actions), from the hotkey
// on: once per press, the bar left of a marked row's name on the screen, the
// limit of 64, a new listing clearing the marks and a closed menu keeping them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/browser/menu_scenario.h"

namespace {

using namespace menu_scenario;

std::string numbered(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "f%02d", i);
    return buf;
}

// Every pixel of the bar (x 0 to 3 of list row i) in one colour.
bool bar_is(int row, uint32_t colour) {
    for (int32_t y = 18 + 10 * row; y < 26 + 10 * row; ++y)
        for (int32_t x = 0; x < 4; ++x)
            if (sim::pixel(x, y) != colour) return false;
    return true;
}

class Marks : public MenuScenario {
protected:
    // ms0:/M/ holds f00 .. f(n-1) and is the home directory.
    void start_in(int n, bool more_actions) {
        for (int i = 0; i < n; ++i) card.dir.write("M/" + numbered(i), "");
        card.dir.mkdir("M/sub");
        settings(std::string("home_path = \"ms0:/M/\"\nmore_actions = ") + (more_actions ? "true" : "false") + "\n");
        start();
        open_menu();
        ASSERT_EQ(dir(), "ms0:/M/");
    }
};

TEST_F(Marks, SquareDoesNothingWithoutMoreActions) {
    start_in(5, false);
    hold(PSP_CTRL_SQUARE, 1'000'000);
    hold(0, 100'000);
    EXPECT_EQ(mark_count, 0);
    EXPECT_TRUE(bar_is(0, kBlack));
    EXPECT_EQ(list_row(0)->fg, kGreen) << "the browser goes on as before";
    tap(PSP_CTRL_DOWN);
    EXPECT_EQ(cursor_index, 1);
}

TEST_F(Marks, OncePerPressWithTheBarInTheForegroundColour) {
    start_in(30, true);
    hold(PSP_CTRL_SQUARE, 1'000'000);  // held a second: one mark, not a flicker
    hold(0, 100'000);
    EXPECT_EQ(mark_count, 1);
    EXPECT_TRUE(entry_marked(0));
    EXPECT_TRUE(bar_is(0, kWhite));
    EXPECT_TRUE(bar_is(1, kBlack));
    ASSERT_TRUE(list_row(0).has_value());
    EXPECT_EQ(list_row(0)->text, "f00") << "the name is where it was";

    tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_SQUARE);
    EXPECT_EQ(mark_count, 2);
    EXPECT_TRUE(bar_is(2, kWhite));

    // The bars follow their entries when the list scrolls: f00 leaves the
    // top row, f02 is two rows up.
    hold(PSP_CTRL_DOWN, 3'000'000);
    hold(0, 100'000);
    ASSERT_EQ(top_index, entry_count - 24);
    for (int row = 0; row < 24; ++row)
        EXPECT_TRUE(bar_is(row, entry_marked(top_index + row) ? kWhite : kBlack)) << "row " << row;
    hold(PSP_CTRL_UP, 4'000'000);
    hold(0, 100'000);
    ASSERT_EQ(top_index, 0);
    EXPECT_TRUE(bar_is(0, kWhite));
    EXPECT_TRUE(bar_is(1, kBlack));
    EXPECT_TRUE(bar_is(2, kWhite));

    tap(PSP_CTRL_SQUARE);  // unmarks f00
    EXPECT_EQ(mark_count, 1);
    EXPECT_TRUE(bar_is(0, kBlack));
}

TEST_F(Marks, SixtyFourAtMost) {
    start_in(70, true);
    for (int i = 0; i < 64; ++i) {
        tap(PSP_CTRL_SQUARE);
        tap(PSP_CTRL_DOWN);
    }
    ASSERT_EQ(mark_count, 64);
    tap(PSP_CTRL_SQUARE);
    EXPECT_TRUE(sim::run_until_true([] { return sim::screen_has_text("64 marked at most"); }, 2'000'000));
    EXPECT_EQ(mark_count, 64);
    EXPECT_FALSE(entry_marked(64));
    tap(PSP_CTRL_CROSS);  // dismissed; the press does nothing else
    EXPECT_FALSE(sim::screen_has_text("64 marked at most"));
    EXPECT_EQ(menu_running, 1);
    tap(PSP_CTRL_UP);
    tap(PSP_CTRL_SQUARE);  // one unmarked makes room for another
    tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_SQUARE);
    EXPECT_EQ(mark_count, 64);
    EXPECT_TRUE(entry_marked(64));
    EXPECT_FALSE(entry_marked(63));
}

TEST_F(Marks, AClosedMenuKeepsThemANewListingClearsThem) {
    start_in(5, true);
    tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_SQUARE);
    ASSERT_EQ(mark_count, 1);
    tap(PSP_CTRL_CIRCLE);  // leaves the menu
    ASSERT_TRUE(sim::run_until_true([] { return menu_running == 0; }, 2'000'000));
    sim::run_for(500'000);
    open_menu();
    EXPECT_EQ(mark_count, 1);
    EXPECT_TRUE(entry_marked(1));
    EXPECT_TRUE(bar_is(1, kWhite)) << "drawn again on the next visit";

    tap(PSP_CTRL_START);  // listed again
    EXPECT_EQ(mark_count, 0);
    EXPECT_TRUE(bar_is(1, kBlack));

    tap(PSP_CTRL_SQUARE);
    ASSERT_EQ(mark_count, 1);
    while (std::string(entry_table[cursor_index].name) != "sub") tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_RTRIGGER);  // into a folder
    ASSERT_EQ(dir(), "ms0:/M/sub/");
    EXPECT_EQ(mark_count, 0);
    tap(PSP_CTRL_LTRIGGER);  // and out of it
    ASSERT_EQ(dir(), "ms0:/M/");
    EXPECT_EQ(mark_count, 0);
}

TEST_F(Marks, ACutNameIsNeverMarked) {
    card.dir.write("M/" + std::string(80, 'n'), "");
    start_in(0, true);
    ASSERT_TRUE(entry_name_is_cut(&entry_table[0]));
    tap(PSP_CTRL_SQUARE);
    EXPECT_TRUE(sim::run_until_true([] { return sim::screen_has_text("name too long"); }, 2'000'000));
    EXPECT_EQ(mark_count, 0);
    tap(PSP_CTRL_CROSS);
}

}  // namespace
