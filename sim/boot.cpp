// Boot: the simulated kernel's state, one boot per process, the system's own
// threads that exist before any plug-in, and the harness's fault report (a
// binding error or a misuse of the simulator that must fail the test).
#include <cstdio>
#include <cstdlib>

#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim::detail {

KernelState& ks() {
    static KernelState* state = new KernelState();  // never destroyed: threads may still wait on exit
    return *state;
}

}  // namespace sim::detail

namespace sim {

using namespace sim::detail;

void boot(const Config& config) {
    KernelState& k = ks();
    if (k.booted) report_fault("the simulated console boots once per process (run each test in its own process)");
    k.booted = true;
    k.config = config;
    k.status_bit = config.status_bit;
    k.display_ready = config.display_ready;
    set_up_partitions(config);
    start_clock(config.clock);
    reset_storage();
    reset_screen();
    // Threads of the system that exist before any plug-in is loaded. They
    // wait for work that never comes in the simulation.
    for (const char* name : {"kernel_idle", "kernel_worker", "power_driver", "audio_driver"}) {
        SimThread* t = new_thread(name, 32, 0, 0x1000, false);
        t->state = ThreadState::Waiting;
        t->wake_time = ~0ull;
    }
    if (config.trevamenu_preloaded) k.modules.push_back({k.next_module++, "trevaMenu", "", true, nullptr});
}

const Config& config() { return ks().config; }

void report_fault(const std::string& message) {
    KernelState& k = ks();
    if (k.fault_handler) {
        k.fault_handler(message);
        return;
    }
    std::fprintf(stderr, "simulated console fault: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

void set_fault_handler(std::function<void(const std::string&)> handler) { ks().fault_handler = std::move(handler); }

}  // namespace sim
