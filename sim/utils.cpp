// Utilities: the kernel's microsecond clock (UtilsForKernel), the firmware
// version and hardware model (SysMemForKernel), and the firmware bridge's
// model query (KUBridge, bound by identifier at the plug-in's load).
//
// Left out: the clock's resolution on the console (it answers console time
// exactly) (see docs/simulated-console.md).
#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

using namespace sim;
using namespace sim::detail;

extern "C" {

uint32_t sceKernelLibcClock(void) {
    SIM_ENTER(Call::LibcClock);
    return static_cast<uint32_t>(current_time()) + ks().config.clock_offset;
}

uint32_t sceKernelDevkitVersion(void) {
    SIM_ENTER(Call::DevkitVersion);
    return ks().config.devkit;
}

int32_t sceKernelGetModel(void) {
    SIM_ENTER(Call::GetModel);
    return ks().config.model;
}

// KUBridge, bound by identifier at the plug-in's load.
int32_t sim_kuKernelGetModel(void) {
    SIM_ENTER(Call::KuGetModel);
    return ks().config.ku_model;
}

}  // extern "C"
