// Calling the module's functions from a test as if the module made the calls.
#include "sim/kernel_state.h"
#include "sim/sim.h"

namespace sim {

void call_as_module(const std::function<void()>& body) {
    detail::KernelState& k = detail::ks();
    k.loader_depth++;
    body();
    k.loader_depth--;
}

}  // namespace sim
