// Init information (InitForKernel): the running executable's path and the
// application type, as the configuration gives them.
//
// Left out: the boot parameters beyond these two (see
// docs/simulated-console.md).
#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

using namespace sim;
using namespace sim::detail;

extern "C" {

const char* sceKernelInitFileName(void) {
    SIM_ENTER(Call::InitFileName);
    const Config& c = ks().config;
    return c.exec_path_null ? nullptr : c.exec_path.c_str();
}

int32_t sceKernelApplicationType(void) {
    SIM_ENTER(Call::ApplicationType);
    return ks().config.app_type;
}

}  // extern "C"
