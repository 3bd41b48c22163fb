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
#define KELBO_MENU_IMPORT(library, identifier, origin, name, service, id, result, parameters) #name,
#include "platform/calls.def"
    };
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(Call::Count));
    int i = static_cast<int>(c);
    return (i >= 0 && i < static_cast<int>(Call::Count)) ? names[i] : "?";
}

void deliver_event_at_call(uint64_t k, int32_t id) { ks().events_at_call[k] = id; }

void fail_call(Call c, uint64_t k, int32_t err) {
    if (err == 0) report_fault("fail_call needs a non-zero error");
    ks().faults[c][k].error = err;
}
void short_call(Call c, uint64_t k, uint32_t fewer) {
    if (c != Call::IoRead && c != Call::IoWrite) report_fault("only a read or a write can be short");
    auto& f = ks().faults[c][k];
    f.short_transfer = true;
    f.fewer = fewer;
}
void corrupt_call(Call c, uint64_t k, uint32_t at) {
    if (c != Call::IoWrite) report_fault("only a write can store a changed byte");
    auto& f = ks().faults[c][k];
    f.corrupt = true;
    f.corrupt_at = at;
}
void before_call(Call c, uint64_t k, std::function<void()> host_change) {
    ks().faults[c][k].host_change = std::move(host_change);
}
void clear_faults() {
    ks().faults.clear();
    ks().short_pending = false;
    ks().corrupt_pending = false;
    ks().events_at_call.clear();
}
const std::vector<Refusal>& refusals() { return ks().refusals; }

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

namespace {

// Calls that only the drawing library makes, for its own ends: the plug-in
// did not make them, so they are not its calls to count, log or fault.
bool library_own(Call c) {
    static const bool own[] = {
#define KELBO_KERNEL(library, identifier, origin, name, service, id, result, parameters) false,
#define KELBO_BOUND(library, identifier, origin, name, service, id, result, parameters) false,
#define KELBO_MENU_IMPORT(library, identifier, origin, name, service, id, result, parameters) true,
#include "platform/calls.def"
    };
    static_assert(sizeof(own) / sizeof(own[0]) == static_cast<size_t>(Call::Count));
    return own[static_cast<size_t>(c)];
}

}  // namespace

int32_t enter(Call c, const void* site) {
    KernelState& k = ks();
    k.short_pending = false;
    k.corrupt_pending = false;
    if (!k.booted) report_fault(std::string(call_name(c)) + " called before the console booted");
    if (library_own(c) || !in_module_context()) return 0;
    uint64_t nth_of_call = ++k.counts[c];
    uint64_t nth = ++k.module_calls;
    k.log.push_back({c, site, nth_of_call, nth, {}});
    auto ev = k.events_at_call.find(nth);
    if (ev != k.events_at_call.end()) sim::deliver_event(ev->second);
    auto f = k.faults.find(c);
    if (f != k.faults.end()) {
        auto g = f->second.find(nth_of_call);
        if (g != f->second.end()) {
            if (g->second.host_change) g->second.host_change();
            k.short_pending = g->second.short_transfer;
            k.short_by = g->second.fewer;
            k.corrupt_pending = g->second.corrupt;
            k.corrupt_at = g->second.corrupt_at;
            return g->second.error;
        }
    }
    return 0;
}

void note_current_call(const std::string& note) {
    KernelState& k = ks();
    if (!in_module_context() || k.log.empty()) return;
    k.log.back().note = note;
}

uint32_t delivered(uint32_t full) {
    KernelState& k = ks();
    if (!k.short_pending) return full;
    k.short_pending = false;
    return full > k.short_by ? full - k.short_by : 0;
}

bool corrupted(uint32_t size, uint32_t* at) {
    KernelState& k = ks();
    if (!k.corrupt_pending) return false;
    k.corrupt_pending = false;
    if (size == 0) return false;
    *at = k.corrupt_at < size ? k.corrupt_at : size - 1;
    return true;
}

void refused(Call c, int32_t id) { ks().refusals.push_back({c, id}); }

}  // namespace sim::detail
