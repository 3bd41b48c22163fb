// The display (sceDisplay_driver): vertical blanks 60 times a second of
// console time, and whether the drawing library may take the display.
//
// Left out: the frame buffer's modes and the display's own timing beyond the
// blank's start (see docs/simulated-console.md).
#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim {

using namespace sim::detail;

void set_display_ready(bool ready) { ks().display_ready = ready; }

}  // namespace sim

using namespace sim;
using namespace sim::detail;

extern "C" {

int32_t sceDisplayWaitVblankStart(void) {
    SIM_ENTER(Call::DisplayWaitVblankStart);
    // 60 vertical blanks a second; wait for the start of the next one.
    uint64_t now = current_time();
    uint64_t n = now * 60 / 1000000 + 1;
    uint64_t next = (n * 1000000 + 59) / 60;
    if (next <= now) next = now + 1;
    wait_until(next);
    return 0;
}

}  // extern "C"
