// Pad input: the release and press waits, and the held-key repeat on the
// virtual clock, across a wrap of the 32-bit microsecond clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_console.h"

namespace ui_test {
namespace {

using testing_support::finish;
using testing_support::start_module_code;

// ---- Waits --------------------------------------------------------------

struct WaitCase {
    const char* held_name;
    uint32_t held;
    bool returns;  // returns at once with these buttons held
};

class PadWait : public UiConsole {
protected:
    // Runs wait with the buttons held; checks whether it returned at once,
    // and when not, that it ends within one 100 us pause after `settle`
    // puts the pad in the state it waits for.
    void check(void (*wait)(), const WaitCase& c, uint32_t settle) {
        SCOPED_TRACE(c.held_name);
        sim::set_buttons(c.held);
        const uint64_t reads_before = sim::call_count(sim::Call::CtrlPeekBufferPositive);
        auto run = start_module_code(wait);
        sim::run_for(5000);
        ASSERT_EQ(run->done, c.returns);
        const uint64_t reads = sim::call_count(sim::Call::CtrlPeekBufferPositive) - reads_before;
        if (c.returns) {
            EXPECT_EQ(reads, 1u);
            return;
        }
        // Polling every 100 us.
        EXPECT_GE(reads, 49u);
        EXPECT_LE(reads, 51u);
        sim::run_for(37);
        const uint64_t changed_at = sim::now();
        sim::set_buttons(settle);
        ASSERT_TRUE(finish(run, 10'000));
        EXPECT_LE(run->finished_at - changed_at, 100u);
    }
};

TEST_F(PadWait, ReleaseWaitsForEveryButtonOfTheTableIncludingVolumeAndScreen) {
    const std::vector<WaitCase> cases = {
        {"nothing", 0, true},
        {"HOLD switch", PSP_CTRL_HOLD, true},
        {"WLAN switch", 0x40000, true},
        {"VOLUP", PSP_CTRL_VOLUP, false},
        {"VOLDOWN", PSP_CTRL_VOLDOWN, false},
        {"SCREEN", PSP_CTRL_SCREEN, false},
        {"CROSS", PSP_CTRL_CROSS, false},
        {"NOTE", PSP_CTRL_NOTE, false},
        {"HOME", PSP_CTRL_HOME, false},
        {"SELECT with HOLD", PSP_CTRL_SELECT | PSP_CTRL_HOLD, false},
    };
    for (const auto& c : cases) check(wait_release, c, c.held & ~RELEASE_MASK);
}

// A button added to the setting names is waited for on release too; the press
// wait leaves out exactly the three keys that adjust the console.
TEST(PadMasks, ReleaseIsEveryButtonASettingCanNamePressLeavesOutVolumeAndScreen) {
    uint32_t named = 0;
    for (const FlagName* row = button_names; row->mask != 0; ++row) named |= row->mask;
    EXPECT_EQ(RELEASE_MASK, named);
    EXPECT_EQ(RELEASE_MASK & ~PRESS_MASK, PSP_CTRL_VOLUP | PSP_CTRL_VOLDOWN | PSP_CTRL_SCREEN);
    EXPECT_EQ(PRESS_MASK & ~RELEASE_MASK, 0u);
}

TEST_F(PadWait, PressIgnoresVolumeScreenAndSwitches) {
    const std::vector<WaitCase> cases = {
        {"nothing", 0, false},
        {"VOLUP", PSP_CTRL_VOLUP, false},
        {"VOLDOWN", PSP_CTRL_VOLDOWN, false},
        {"SCREEN", PSP_CTRL_SCREEN, false},
        {"volume and screen together", PSP_CTRL_VOLUP | PSP_CTRL_VOLDOWN | PSP_CTRL_SCREEN, false},
        {"HOLD switch", PSP_CTRL_HOLD, false},
        {"CROSS", PSP_CTRL_CROSS, true},
        {"NOTE", PSP_CTRL_NOTE, true},
        {"SELECT", PSP_CTRL_SELECT, true},
        {"HOME", PSP_CTRL_HOME, true},
        {"LTRIGGER with VOLUP", PSP_CTRL_LTRIGGER | PSP_CTRL_VOLUP, true},
    };
    for (const auto& c : cases) check(wait_press, c, c.held | PSP_CTRL_START);
}

TEST_F(PadWait, BothReturnWithoutReadingThePadOutsideAVisit) {
    menu_running = 0;
    for (void (*wait)() : {wait_release, wait_press}) {
        sim::set_buttons(wait == wait_release ? static_cast<uint32_t>(PSP_CTRL_CROSS) : 0u);
        auto run = start_module_code(wait);
        ASSERT_TRUE(finish(run, 1000));
    }
    EXPECT_EQ(sim::call_count(sim::Call::CtrlPeekBufferPositive), 0u);
    EXPECT_EQ(sim::call_count(sim::Call::DelayThread), 0u);
}

TEST_F(PadWait, BothEndWithinOnePauseWhenTheVisitEnds) {
    for (void (*wait)() : {wait_release, wait_press}) {
        menu_running = 1;
        sim::set_buttons(wait == wait_release ? PSP_CTRL_CROSS : PSP_CTRL_VOLUP);
        auto run = start_module_code(wait);
        sim::run_for(5000 + 37);
        ASSERT_FALSE(run->done);
        const uint64_t reads_before = sim::call_count(sim::Call::CtrlPeekBufferPositive);
        const uint64_t cleared_at = sim::now();
        menu_running = 0;
        ASSERT_TRUE(finish(run, 10'000));
        EXPECT_LE(run->finished_at - cleared_at, 100u);
        EXPECT_EQ(sim::call_count(sim::Call::CtrlPeekBufferPositive), reads_before);
    }
}

// ---- Key repeat -------------------------------------------------------------

struct Frame {
    uint64_t at;        // console time from the first press
    uint32_t now, previous;
    int32_t fires;
    uint8_t pending;    // the shared flag afterwards
    int64_t last_at;    // console time of the last firing afterwards
};

constexpr uint32_t D = PSP_CTRL_DOWN;

// A key pressed, held, released, pressed again.
const std::vector<Frame> kHeldDown = {
    {0, D, 0, 1, 1, 0},  // a key already held in the caller's first frame is a fresh press
    {16'000, D, D, 0, 1, 0},
    {299'999, D, D, 0, 1, 0},
    {300'000, D, D, 1, 0, 300'000},
    {399'999, D, D, 0, 0, 300'000},
    {400'000, D, D, 1, 0, 400'000},
    {450'000, D, D, 0, 0, 400'000},
    {500'000, D, D, 1, 0, 500'000},
    {510'000, 0, D, 0, 0, 500'000},  // released: nothing, state untouched
    {520'000, D, 0, 1, 1, 520'000},  // pressed again: fires at once
    {530'000, D, D, 0, 1, 520'000},
    {819'999, D, D, 0, 1, 520'000},
    {820'000, D, D, 1, 0, 820'000},
    {920'000, D, D, 1, 0, 920'000},
};

// Where the first press falls relative to the wrap of the 32-bit clock.
struct ClockCase {
    const char* name;
    uint32_t offset;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class KeyRepeat : public UiConsole, public ::testing::WithParamInterface<ClockCase> {
protected:
    sim::Config console_config() override {
        sim::Config c;
        c.clock_offset = GetParam().offset;
        return c;
    }
    uint32_t clock_at(uint64_t t) const { return static_cast<uint32_t>(t) + GetParam().offset; }
};

TEST_P(KeyRepeat, FiresOnPressAfterTheFirstDelayThenEveryInterval) {
    const uint64_t start = sim::now();
    for (const auto& f : kHeldDown) {
        SCOPED_TRACE(f.at);
        sim::run_until(start + f.at);
        EXPECT_EQ(key_repeat(PSP_CTRL_DOWN, f.now, f.previous, 300000, 100000), f.fires);
        EXPECT_EQ(repeat_first_pending, f.pending);
        EXPECT_EQ(repeat_last_time, clock_at(start + static_cast<uint64_t>(f.last_at)));
    }
}

TEST_P(KeyRepeat, AFreshPressOfAnotherKeyRestartsTheFirstDelay) {
    const uint32_t U = PSP_CTRL_UP;
    const uint64_t start = sim::now();
    struct Step {
        uint64_t at;
        uint32_t now, previous;
        int32_t down, up;  // results of DOWN, then UP (UP is asked only when DOWN did not fire)
    };
    const std::vector<Step> steps = {
        {0, D, 0, 1, -1},
        {300'000, D, D, 1, -1},
        {400'000, D, D, 1, -1},
        {450'000, D | U, D, 0, 1},      // UP pressed while DOWN repeats
        {500'000, D | U, D | U, 0, 0},  // DOWN would have repeated here
        {749'999, D | U, D | U, 0, 0},
        {750'000, D | U, D | U, 1, -1},  // first delay, measured from the UP press
        {850'000, D | U, D | U, 1, -1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        sim::run_until(start + s.at);
        EXPECT_EQ(key_repeat(D, s.now, s.previous, 300000, 100000), s.down);
        if (s.down == 0) {
            EXPECT_EQ(key_repeat(U, s.now, s.previous, 300000, 100000), s.up);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clock, KeyRepeat,
                         ::testing::Values(ClockCase{"far_from_wrap", 0},
                                           ClockCase{"wrap_right_after_press", 0xFFFFFFFFu},
                                           ClockCase{"wrap_in_first_delay", 0xFFFFFFFFu - 150'000u},
                                           ClockCase{"wrap_in_interval", 0xFFFFFFFFu - 350'000u}),
                         [](const ::testing::TestParamInfo<ClockCase>& i) { return std::string(i.param.name); });

class KeyRepeatStep : public UiConsole {};

TEST_F(KeyRepeatStep, AMaskOfSeveralButtonsFiresOnlyWhileAllAreHeld) {
    const uint32_t mask = PSP_CTRL_DOWN | PSP_CTRL_RIGHT;
    uint8_t pending = 0;
    uint32_t last = 0;
    const uint64_t start = sim::now();
    const struct {
        uint64_t at;
        uint32_t now, previous;
        int32_t fires;
    } steps[] = {
        {0, PSP_CTRL_DOWN, 0, 0},
        {10'000, PSP_CTRL_DOWN | PSP_CTRL_RIGHT, PSP_CTRL_DOWN, 1},  // completed: a fresh press
        {20'000, PSP_CTRL_DOWN | PSP_CTRL_RIGHT | PSP_CTRL_CROSS, PSP_CTRL_DOWN | PSP_CTRL_RIGHT, 0},
        {310'000, PSP_CTRL_DOWN | PSP_CTRL_RIGHT, PSP_CTRL_DOWN | PSP_CTRL_RIGHT, 1},
        {500'000, PSP_CTRL_RIGHT, PSP_CTRL_DOWN | PSP_CTRL_RIGHT, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        sim::run_until(start + s.at);
        EXPECT_EQ(key_repeat_step(mask, s.now, s.previous, 300000, 100000, pending, last), s.fires);
    }
}

TEST_F(KeyRepeatStep, WorksOnTheStateItIsGivenAndLeavesTheSharedOneAlone) {
    uint8_t pending = 0;
    uint32_t last = 0;
    sim::run_for(1000);
    EXPECT_EQ(key_repeat_step(PSP_CTRL_LEFT, PSP_CTRL_LEFT, 0, 300000, 100000, pending, last), 1);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(last, static_cast<uint32_t>(sim::now()));
    EXPECT_EQ(repeat_first_pending, 0);
    EXPECT_EQ(repeat_last_time, 0u);
}

}  // namespace
}  // namespace ui_test
