// The hardware status register that the freeze watches (read directly on the
// console, not through a kernel call): bit 0x2000 as the harness sets it, or a
// model of its value over console time.
#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim {

using namespace sim::detail;

void set_status_bit(bool on) {
    ks().status_bit = on;
    ks().status_model = nullptr;
}
void set_status_register(std::function<uint32_t(uint64_t)> model) { ks().status_model = std::move(model); }
uint64_t status_register_reads() { return ks().status_reads; }

}  // namespace sim

using namespace sim;
using namespace sim::detail;

extern "C" {

uint32_t hw_read_status_register(void) {
    KernelState& k = ks();
    k.status_reads++;
    if (k.status_model) return k.status_model(current_time());
    return k.status_bit ? 0x2000u : 0u;
}

}  // extern "C"
