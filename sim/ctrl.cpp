// The control pad (sceCtrl_driver): the buttons the harness holds, with a time
// stamp and centred sticks.
//
// Left out: the analogue sticks' movement, the pad's sampling cycle and its
// buffered reads (see docs/simulated-console.md).
#include <cstring>

#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim {

using namespace sim::detail;

void set_buttons(uint32_t held) { ks().buttons = held; }
uint32_t buttons() { return ks().buttons; }

}  // namespace sim

using namespace sim;
using namespace sim::detail;

extern "C" {

int32_t sceCtrlPeekBufferPositive(SceCtrlData* pad, int32_t count) {
    SIM_ENTER(Call::CtrlPeekBufferPositive);
    if (!pad || count < 1) return 0;
    std::memset(pad, 0, sizeof *pad * static_cast<size_t>(count));
    pad->TimeStamp = static_cast<uint32_t>(current_time());
    pad->Buttons = ks().buttons;
    pad->Lx = pad->Ly = 128;
    return 1;
}

}  // extern "C"
