// The path every simulated call enters first: it counts the call (for the
// module's contexts), logs its call site, delivers a system event due at this
// call, and answers with the error of a fault due at this call. Also the
// harness's side of it: the call names, the call log, and the faults and
// events that tests schedule.
#include <string>

#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim {

using namespace sim::detail;

const char* call_name(Call c) {
    static const char* const names[] = {
#define KELBO_KERNEL(library, identifier, origin, name, service, id, result, parameters) #name,
#define KELBO_BOUND(library, identifier, origin, name, service, id, result, parameters) #name,
#include "platform/calls.def"
    };
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(Call::Count));
    int i = static_cast<int>(c);
    return (i >= 0 && i < static_cast<int>(Call::Count)) ? names[i] : "?";
}

void deliver_event_at_call(uint64_t k, int32_t id) { ks().events_at_call[k] = id; }

void fail_call(Call c, uint64_t k, int32_t err) { ks().faults[c][k] = err; }
void clear_faults() {
    ks().faults.clear();
    ks().events_at_call.clear();
}

const std::vector<CallRecord>& call_log() { return ks().log; }
uint64_t call_count(Call c) {
    auto it = ks().counts.find(c);
    return it == ks().counts.end() ? 0 : it->second;
}
uint64_t module_call_count() { return ks().module_calls; }

void call_as_module(const std::function<void()>& body) {
    KernelState& k = ks();
    k.loader_depth++;
    body();
    k.loader_depth--;
}

}  // namespace sim

namespace sim::detail {

bool in_module_context() {
    KernelState& k = ks();
    if (k.event_depth > 0) return false;
    if (k.current) return k.current->module;
    return k.loader_depth > 0;
}

int32_t enter(Call c, const void* site) {
    KernelState& k = ks();
    if (!k.booted) report_fault(std::string(call_name(c)) + " called before the console booted");
    if (!in_module_context()) return 0;
    uint64_t nth_of_call = ++k.counts[c];
    uint64_t nth = ++k.module_calls;
    k.log.push_back({c, site, nth_of_call, nth});
    auto ev = k.events_at_call.find(nth);
    if (ev != k.events_at_call.end()) sim::deliver_event(ev->second);
    auto f = k.faults.find(c);
    if (f != k.faults.end()) {
        auto g = f->second.find(nth_of_call);
        if (g != f->second.end()) return g->second;
    }
    return 0;
}

}  // namespace sim::detail
