// System events (sceSysEventForKernel): handler registration, and the kernel's
// dispatch of an event to every handler whose type mask matches, called from
// outside the module's thread.
//
// Left out: the events' own arguments and the answers a handler gives to
// refuse a suspend (see docs/simulated-console.md).
#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim {

using namespace sim::detail;

int deliver_event(int32_t id) {
    KernelState& k = ks();
    int called = 0;
    static char name[] = "event";
    k.event_depth++;
    for (SceSysEventHandler* h : k.handlers) {
        if (!h->handler || (static_cast<uint32_t>(id) & h->type_mask) == 0) continue;
        int32_t result = 0;
        h->busy = 1;
        h->handler(id, name, nullptr, &result);
        h->busy = 0;
        called++;
    }
    k.event_depth--;
    return called;
}

}  // namespace sim

using namespace sim;
using namespace sim::detail;

extern "C" {

int32_t sceKernelRegisterSysEventHandler(SceSysEventHandler* handler) {
    SIM_ENTER(Call::RegisterSysEventHandler);
    if (!handler) return SCE_ERROR_ILLEGAL_ARGUMENT;
    for (SceSysEventHandler* h : ks().handlers)
        if (h == handler) return SCE_ERROR_SYSEVENT_DUP;
    ks().handlers.push_back(handler);
    return 0;
}

}  // extern "C"
