// Utilities: the kernel's microsecond clock (UtilsForKernel), the firmware
// version and hardware model (SysMemForKernel), and the firmware bridge's
// model query (KUBridge, bound by identifier at the plug-in's load).
//
// Left out: the clock's resolution on the console (it answers console time
// exactly) (see docs/simulated-console.md).
#include "platform/kernel.h"
#include "platform/module.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

using namespace sim;
using namespace sim::detail;

extern "C" {

uint32_t sceKernelLibcClock(void) {
    if (int32_t f = enter(Call::LibcClock, __builtin_return_address(0))) return static_cast<uint32_t>(f);
    return static_cast<uint32_t>(current_time()) + ks().config.clock_offset;
}

uint32_t sceKernelDevkitVersion(void) {
    if (int32_t f = enter(Call::DevkitVersion, __builtin_return_address(0))) return static_cast<uint32_t>(f);
    return ks().config.devkit;
}

int32_t sceKernelGetModel(void) {
    SIM_ENTER(Call::GetModel);
    return ks().config.model;
}

}  // extern "C"

namespace sim::detail {

namespace {

int32_t sim_ku_get_model() {
    SIM_ENTER(Call::KuGetModel);
    return ks().config.ku_model;
}

}  // namespace

const std::map<uint32_t, void*>& kubridge_exports() {
    static const std::map<uint32_t, void*> exports = {
        {NID_KU_KERNEL_GET_MODEL, reinterpret_cast<void*>(&sim_ku_get_model)}};
    return exports;
}

}  // namespace sim::detail
