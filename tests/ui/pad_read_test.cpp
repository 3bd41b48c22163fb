// A pad read the kernel refuses reads as nothing held.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui/ui_console.h"

namespace ui_test {
namespace {

class PadRead : public UiConsole {};

TEST_F(PadRead, ARefusedReadReadsAsNothingHeld) {
    sim::set_buttons(PSP_CTRL_CROSS);
    sim::fail_call(sim::Call::CtrlPeekBufferPositive, 1, SCE_ERROR_ILLEGAL_ARGUMENT);
    SceCtrlData pad;
    std::memset(&pad, 0xFF, sizeof pad);  // what a stack slot may hold
    sim::call_as_module([&] { read_pad(&pad); });
    EXPECT_EQ(pad.Buttons, 0u);
    sim::call_as_module([&] { read_pad(&pad); });
    EXPECT_EQ(pad.Buttons, static_cast<uint32_t>(PSP_CTRL_CROSS));
}

}  // namespace
}  // namespace ui_test
