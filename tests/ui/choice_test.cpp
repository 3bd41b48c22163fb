// The choice list: its box, the items drawn from the frame after the box is
// complete, movement with wrap and repeat, and the ways out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_console.h"

namespace ui_test {
namespace {

using testing_support::finish;
using testing_support::ModuleRun;
using testing_support::start_module_code;

// The list's box corners, and one display frame in microseconds, which is the slack allowed for
// every redraw time below. The box is 200 wide and 100 high, so it grows in 25 steps.
constexpr int32_t X1 = 100, Y1 = 50, X2 = 300, Y2 = 150;
constexpr uint64_t FRAME = 16'667;
// 25 steps of the box with 24 pauses of 8 ms between them.
constexpr uint64_t BOX_TIME = 24 * 8000;

// One redraw of the item list as seen in the draw log.
struct DrawnFrame {
    uint64_t time;
    int selected;  // -1 when no item or several are highlighted
};

class ChoiceList : public UiConsole {
protected:
    // The items with a null at the end, passed to choose_from_list by pointer. The running module
    // code reads them, so they live in the fixture.
    std::vector<const char*> items_;
    // -2 marks "not returned yet". The list returns -1 when it is left without a choice and the
    // item's index otherwise.
    int32_t result_ = -2;
    std::shared_ptr<ModuleRun> run_;

    void open(std::vector<const char*> items) {
        items_ = std::move(items);
        // The null entry ends the list for choose_from_list; count() leaves it out.
        items_.push_back(nullptr);
        // The lambda captures this, so result_ is written into the fixture when the list returns.
        run_ = start_module_code([this] { result_ = choose_from_list(X1, Y1, X2, Y2, items_.data()); });
    }
    int count() const { return static_cast<int>(items_.size()) - 1; }

    // Lets the box complete and the list settle with nothing held.
    void settle() {
        sim::set_buttons(0);
        // Three frames after the box give at least two redraws of the items to compare.
        sim::run_for(BOX_TIME + 3 * FRAME);
    }

    // One press: held for one frame, then released for one.
    void tap(uint32_t button) {
        sim::set_buttons(button);
        // 20000 us is longer than a frame, so at least one frame sees the button held and one sees
        // it released. The next tap therefore counts as a new press.
        sim::run_for(20'000);
        sim::set_buttons(0);
        sim::run_for(20'000);
    }

    // The item lists drawn so far, one per frame, each checked for places and
    // colours.
    std::vector<DrawnFrame> frames() const {
        std::vector<DrawnFrame> out;
        const auto prints = calls(sim::Call::MenuPrint);
        // Every redraw prints each item once, in order, so the prints group into runs of count().
        EXPECT_EQ(prints.size() % count(), 0u);
        for (size_t f = 0; f + count() <= prints.size(); f += count()) {
            DrawnFrame frame{prints[f].time, -1};
            int highlighted = 0;
            for (int i = 0; i < count(); ++i) {
                const auto& p = prints[f + i];
                EXPECT_EQ(p.x1, X1 + 8);
                EXPECT_EQ(p.y1, Y1 + 8 + 8 * i);
                EXPECT_EQ(p.text, items_[i]);
                EXPECT_EQ(p.c2, BG);
                // An item is drawn either highlighted in SEL or plain in FG, always on BG.
                EXPECT_TRUE(p.c1 == SEL || p.c1 == FG);
                if (p.c1 == SEL) {
                    highlighted++;
                    frame.selected = i;
                }
            }
            // Only a redraw with exactly one highlighted item counts as a selection; none or
            // several are recorded as -1.
            if (highlighted != 1) frame.selected = -1;
            out.push_back(frame);
        }
        return out;
    }
    int selected() const {
        const auto f = frames();
        // Returns -2 when no item has been drawn yet, so that case is told apart from -1.
        return f.empty() ? -2 : f.back().selected;
    }
};

TEST_F(ChoiceList, ItemsAppearOneFrameAfterTheBoxIsComplete) {
    open({"copy", "cut", "delete"});
    settle();
    ASSERT_FALSE(run_->done);
    uint64_t box_done = 0;
    // The last frame rectangle marks the moment the box is complete; no rectangle may pass the
    // right corner.
    for (const auto& c : sim::draw_log())
        if (c.op == sim::Call::MenuFrameRect) {
            EXPECT_LE(c.x2, X2);
            box_done = c.time;
        }
    const auto f = frames();
    ASSERT_GE(f.size(), 2u);
    EXPECT_GT(f[0].time, box_done);
    // The first item redraw comes within the first frame after the box, with the first item
    // selected.
    EXPECT_LE(f[0].time, box_done + FRAME + 1);
    EXPECT_EQ(f[0].selected, 0);
    // Redrawn once a frame.
    EXPECT_GE(f[1].time - f[0].time, FRAME - 1);
    EXPECT_LE(f[1].time - f[0].time, FRAME + 1);
    EXPECT_TRUE(sim::screen_has_text("copy"));
    EXPECT_TRUE(sim::screen_has_text("delete"));
    // Under the fixture's default buttons circle cancels, so the list returns -1.
    tap(PSP_CTRL_CIRCLE);
    ASSERT_TRUE(run_->done);
    EXPECT_EQ(result_, -1);
}

TEST_F(ChoiceList, WrapsAtBothEnds) {
    open({"one", "two", "three"});
    settle();
    ASSERT_EQ(selected(), 0);
    const struct {
        uint32_t button;
        int expected;
    } steps[] = {
        {PSP_CTRL_UP, 2}, {PSP_CTRL_DOWN, 0}, {PSP_CTRL_DOWN, 1}, {PSP_CTRL_DOWN, 2},
        {PSP_CTRL_DOWN, 0}, {PSP_CTRL_UP, 2}, {PSP_CTRL_UP, 1}, {PSP_CTRL_UP, 0}, {PSP_CTRL_DOWN, 1},
    };
    // From the first item, up wraps to the last and down from the last wraps to the first. Each
    // tap moves exactly one place.
    for (const auto& s : steps) {
        tap(s.button);
        ASSERT_FALSE(run_->done);
        EXPECT_EQ(selected(), s.expected);
    }
    tap(PSP_CTRL_CROSS);
    ASSERT_TRUE(run_->done);
    // Cross confirms the item the taps left selected, index 1.
    EXPECT_EQ(result_, 1);
}

TEST_F(ChoiceList, SingleItemStaysOnItself) {
    open({"only"});
    settle();
    // With one item, moving in either direction lands on that same item.
    tap(PSP_CTRL_DOWN);
    EXPECT_EQ(selected(), 0);
    tap(PSP_CTRL_UP);
    EXPECT_EQ(selected(), 0);
    tap(PSP_CTRL_CROSS);
    ASSERT_TRUE(run_->done);
    EXPECT_EQ(result_, 0);
}

TEST_F(ChoiceList, ConfirmHeldAtTheCallChoosesTheFirstItemBeforeAnyIsDrawn) {
    sim::set_buttons(PSP_CTRL_CROSS);
    open({"copy", "cut", "delete"});
    // The box is still drawn in full. With confirm already held, the list then returns 0 without
    // drawing any item or waiting for a vertical blank.
    ASSERT_TRUE(finish(run_, 1'000'000));
    EXPECT_EQ(result_, 0);
    EXPECT_TRUE(calls(sim::Call::MenuPrint).empty());
    EXPECT_EQ(sim::call_count(sim::Call::DisplayWaitVblankStart), 0u);
    EXPECT_EQ(calls(sim::Call::MenuFrameRect).size(), 25u);
}

TEST_F(ChoiceList, DownWithConfirmMovesFirstAndChoosesInALaterFrame) {
    open({"copy", "cut", "delete"});
    settle();
    // Down and confirm arrive in the same frame. The move is handled first and the choice comes in
    // a later frame, so the result is item 1.
    sim::set_buttons(PSP_CTRL_DOWN | PSP_CTRL_CROSS);
    ASSERT_TRUE(finish(run_, 100'000));
    EXPECT_EQ(result_, 1);
    // The moved cursor was on screen for a frame before the choice.
    EXPECT_EQ(selected(), 1);
}

TEST_F(ChoiceList, HeldDownMovesAtOnceAfterThreeTenthsThenEveryTenth) {
    open({"a", "b", "c", "d", "e", "f"});
    settle();
    sim::set_buttons(PSP_CTRL_DOWN);
    // Down is held for 470 ms. It moves at the press, again at 300 ms and again at 400 ms, taking
    // the selection from item 0 to item 3; the next move would come at 500 ms.
    sim::run_for(470'000);
    sim::set_buttons(0);
    sim::run_for(2 * FRAME);
    ASSERT_FALSE(run_->done);
    const auto f = frames();
    std::vector<uint64_t> moves;
    for (size_t i = 1; i < f.size(); ++i)
        if (f[i].selected != f[i - 1].selected) {
            EXPECT_EQ(f[i].selected, f[i - 1].selected + 1);
            moves.push_back(f[i].time);
        }
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(selected(), 3);
    // The gaps are checked with one frame of slack, because moves are seen only when a frame is
    // drawn.
    EXPECT_GE(moves[1] - moves[0], 300'000u);
    EXPECT_LE(moves[1] - moves[0], 300'000u + FRAME + 1);
    EXPECT_GE(moves[2] - moves[1], 100'000u);
    EXPECT_LE(moves[2] - moves[1], 100'000u + FRAME + 1);
}

TEST_F(ChoiceList, TheCancelButtonLeavesWithoutAChoice) {
    const struct {
        const char* name;
        uint32_t confirm, cancel, pressed;
        int32_t expected;
    } cases[] = {
        {"cancel", PSP_CTRL_CROSS, PSP_CTRL_CIRCLE, PSP_CTRL_CIRCLE, -1},
        {"swapped cancel", PSP_CTRL_CIRCLE, PSP_CTRL_CROSS, PSP_CTRL_CROSS, -1},
        {"swapped confirm", PSP_CTRL_CIRCLE, PSP_CTRL_CROSS, PSP_CTRL_CIRCLE, 1},
        // Both held: confirm is looked at first.
        {"both", PSP_CTRL_CROSS, PSP_CTRL_CIRCLE, PSP_CTRL_CROSS | PSP_CTRL_CIRCLE, 1},
        {"other buttons do nothing", PSP_CTRL_CROSS, PSP_CTRL_CIRCLE, PSP_CTRL_SQUARE | PSP_CTRL_START, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These two settings decide which physical button confirms and which cancels.
        confirm_button = c.confirm;
        cancel_button = c.cancel;
        result_ = -2;
        open({"x", "y"});
        settle();
        // Moving to item 1 first lets a confirm be told apart from a result of the first item.
        tap(PSP_CTRL_DOWN);
        sim::set_buttons(c.pressed);
        // The buttons are held for three frames; unrelated buttons leave the list waiting with
        // result_ still -2.
        sim::run_for(3 * FRAME);
        EXPECT_EQ(run_->done, c.expected != -2);
        EXPECT_EQ(result_, c.expected);
        // A list that is still waiting is ended with its cancel button, so the next case opens a
        // fresh one.
        if (!run_->done) {
            sim::set_buttons(c.cancel);
            ASSERT_TRUE(finish(run_, 100'000));
        }
        sim::set_buttons(0);
        // The log is cleared so that frames() in the next case sees only its own list.
        sim::clear_draw_log();
    }
}

TEST_F(ChoiceList, EndOfTheVisitDuringTheBoxReturnsBeforeAnyItem) {
    open({"copy", "cut"});
    // 40100 us covers the box steps at 0, 8000, ..., 40000, which is six frame rectangles, before
    // the visit ends.
    sim::run_for(5 * 8000 + 100);
    menu_running = 0;
    ASSERT_TRUE(finish(run_, 100'000));
    EXPECT_EQ(result_, -1);
    EXPECT_TRUE(calls(sim::Call::MenuPrint).empty());
    EXPECT_EQ(calls(sim::Call::MenuFrameRect).size(), 6u);
    // The pad is never read, because the list stops before its first frame.
    EXPECT_EQ(sim::call_count(sim::Call::CtrlPeekBufferPositive), 0u);
}

TEST_F(ChoiceList, EndOfTheVisitWhileWaitingReturnsWithinAFrame) {
    open({"copy", "cut"});
    settle();
    sim::set_buttons(PSP_CTRL_DOWN);  // held and repeating: still no decision
    sim::run_for(100'000);
    const uint64_t cleared_at = sim::now();
    menu_running = 0;
    ASSERT_TRUE(finish(run_, 100'000));
    EXPECT_EQ(result_, -1);
    // The return follows the cleared flag within a frame, even while a held button keeps the list
    // repeating.
    EXPECT_LE(run_->finished_at - cleared_at, FRAME + 2);
}

}  // namespace
}  // namespace ui_test
