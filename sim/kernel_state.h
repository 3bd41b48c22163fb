// The simulated kernel's state, shared by the files that implement it.
#pragma once

#include <ucontext.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/sim.h"

namespace sim::detail {

enum class ThreadState { Dormant, Ready, Waiting, Deleted };

struct SimThread {
    int32_t id = 0;
    std::string name;
    int32_t priority = 0;
    uint32_t attr = 0;
    int32_t stack_size = 0;
    bool module = false;  // created by the module's code
    ThreadState state = ThreadState::Dormant;
    bool suspended = false;
    uint64_t wake_time = 0;
    uint64_t ready_seq = 0;
    bool preempted = false;  // gave way to a better thread: first of its priority to run again
    int32_t exit_status = 0;
    SceKernelThreadEntry entry = nullptr;
    std::function<void()> body;
    uint32_t arglen = 0;
    std::vector<uint8_t> args;  // the kernel's copy of the argument block
    ucontext_t ctx{};
    void* host_stack = nullptr;
};

struct HostFree {
    void operator()(uint8_t* p) const { std::free(p); }
};

struct Block {
    int32_t partition;
    uint32_t offset;  // where in its partition it lies
    uint32_t size;    // whole units of 0x100 bytes
    std::unique_ptr<uint8_t, HostFree> memory;
    uint32_t capacity = 0;  // bytes of host memory behind it (at least size)
    uint32_t filled = 0;    // bytes of it that have been written since it was taken from the host
};

struct LoadedModule {
    int32_t id;
    std::string name;
    std::string path;
    bool started = false;
    const LoadableImage* image = nullptr;  // the library its file holds (null: the plug-in)
};

struct KernelState {
    Config config;
    bool booted = false;
    ClockMode clock_mode = ClockMode::Virtual;
    uint64_t now = 0;
    uint64_t seq = 0;

    std::vector<std::unique_ptr<SimThread>> threads;
    SimThread* current = nullptr;
    std::vector<int32_t> suspend_log, resume_log;

    int loader_depth = 0;      // module_start/module_stop running in the loader's context
    int event_depth = 0;       // a system-event handler is running
    uint32_t buttons = 0;
    bool status_bit = true;
    std::function<uint32_t(uint64_t)> status_model;
    uint64_t status_reads = 0;
    bool display_ready = true;

    // Each partition's free pieces: offset in the partition -> bytes, in
    // whole units of 0x100 bytes; neighbours are always merged.
    std::map<int32_t, std::map<uint32_t, uint32_t>> partition_pieces;
    std::map<int32_t, Block> blocks;
    int32_t next_block = 0x1000;
    uint64_t alloc_attempts = 0;

    std::vector<LoadedModule> modules;
    int32_t next_module = 0x3000;
    std::vector<StartRecord> starts;
    std::vector<LoadRecord> loads;
    std::vector<SceSysEventHandler*> handlers;

    std::vector<CallRecord> log;
    std::map<Call, uint64_t> counts;
    uint64_t module_calls = 0;
    // What happens at the module's k-th use of a call: an error, a transfer
    // short by some bytes, a write that stores one byte changed, or a change
    // the host makes just before it runs.
    struct Injected {
        int32_t error = 0;
        bool short_transfer = false;
        uint32_t fewer = 0;
        bool corrupt = false;
        uint32_t corrupt_at = 0;
        std::function<void()> host_change;
    };
    std::map<Call, std::map<uint64_t, Injected>> faults;
    bool short_pending = false;  // for the read or write now being served
    uint32_t short_by = 0;
    bool corrupt_pending = false;  // for the write now being served
    uint32_t corrupt_at = 0;
    std::vector<Refusal> refusals;
    std::map<uint64_t, int32_t> events_at_call;
    std::function<void(const std::string&)> fault_handler;
    std::string plugin_block;
};

KernelState& ks();
uint64_t current_time();
void start_clock(ClockMode mode);
SimThread* find_thread(int32_t id);
SimThread* new_thread(const std::string& name, int32_t priority, uint32_t attr, int32_t stack_size, bool module);
void start_thread(SimThread* t);
SimThread* current_thread();
void give_way();
// A thread was just started or resumed: when it can run and its priority is
// better than the caller's, it runs now, before the caller's call returns.
void run_if_better(SimThread* t);
void wait_until(uint64_t wake);
uint32_t thread_status_word(const SimThread& t);
bool step_once();
void run_until_impl(uint64_t target, const std::function<bool()>* pred);

}  // namespace sim::detail
