// The scheduler and the clocks: the console has one CPU, so one simulated thread runs at a
// time. Each thread is a ucontext on a single host thread; a thread gives way
// at kernel calls that wait (delay, vertical blank, exit) and when it starts
// or resumes a thread of a better priority, and the harness (the
// "controller") decides what runs next. Time is a virtual clock
// that moves only when every runnable thread waits, or the wall clock.
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELBO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELBO_ASAN 1
#endif
#endif

#if defined(KELBO_ASAN)
extern "C" void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
extern "C" void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, size_t* size_old);
#endif

namespace sim::detail {

namespace {

constexpr size_t kHostStackBytes = 512 * 1024;
constexpr uint64_t kForever = ~0ull;

ucontext_t controller_ctx;
const void* controller_stack_bottom = nullptr;
size_t controller_stack_size = 0;

uint64_t wall_origin_us = 0;

uint64_t wall_now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000ull;
}

void switch_to(ucontext_t* from, ucontext_t* to, const void* to_bottom, size_t to_size) {
#if defined(KELBO_ASAN)
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, to_bottom, to_size);
    swapcontext(from, to);
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
    (void)to_bottom;
    (void)to_size;
    swapcontext(from, to);
#endif
}

void thread_trampoline(int hi, int lo) {
    uintptr_t p = (static_cast<uintptr_t>(static_cast<uint32_t>(hi)) << 16 << 16) | static_cast<uint32_t>(lo);
    SimThread* t = reinterpret_cast<SimThread*>(p);
#if defined(KELBO_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &controller_stack_bottom, &controller_stack_size);
#endif
    int32_t status = 0;
    if (t->entry) {
        status = t->entry(t->arglen, t->args.empty() ? nullptr : t->args.data());
    } else if (t->body) {
        t->body();
    }
    // Returning from the entry leaves the thread dormant, as on the console.
    t->exit_status = status;
    t->state = ThreadState::Dormant;
    give_way();
    report_fault("a dormant simulated thread was scheduled");
}

}  // namespace


uint64_t current_time() {
    KernelState& k = ks();
    if (k.clock_mode == ClockMode::Wall) {
        uint64_t t = wall_now_us() - wall_origin_us;
        if (t > k.now) k.now = t;
    }
    return k.now;
}

void start_clock(ClockMode mode) {
    ks().clock_mode = mode;
    wall_origin_us = wall_now_us();
    ks().now = 0;
}


void start_thread(SimThread* t) {
    // An ended thread started again begins afresh on the stack it had.
    if (!t->host_stack) {
        void* mem = mmap(nullptr, kHostStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) report_fault("cannot map a simulated thread's stack");
        mprotect(mem, 4096, PROT_NONE);  // a guard page below the stack
        t->host_stack = mem;
    }
    getcontext(&t->ctx);
    t->ctx.uc_stack.ss_sp = t->host_stack;
    t->ctx.uc_stack.ss_size = kHostStackBytes;
    t->ctx.uc_link = nullptr;
    uintptr_t p = reinterpret_cast<uintptr_t>(t);
    makecontext(&t->ctx, reinterpret_cast<void (*)()>(thread_trampoline), 2,
                static_cast<int>(static_cast<uint32_t>(p >> 16 >> 16)), static_cast<int>(static_cast<uint32_t>(p)));
    t->state = ThreadState::Ready;
    t->ready_seq = ++ks().seq;
    t->exit_status = SCE_ERROR_THREAD_NOT_DORMANT;  // what the record shows while it runs
}

SimThread* current_thread() { return ks().current; }

void give_way() {
    KernelState& k = ks();
    SimThread* t = k.current;
    if (!t) report_fault("give_way outside a simulated thread");
    switch_to(&t->ctx, &controller_ctx, controller_stack_bottom, controller_stack_size);
}

void wait_until(uint64_t wake) {
    SimThread* t = ks().current;
    if (!t) {
        // The harness waits by running the console.
        sim::run_until(wake);
        return;
    }
    t->state = ThreadState::Waiting;
    t->wake_time = wake;
    give_way();
}

void consume_time(uint64_t us) {
    if (!ks().current || us == 0) return;
    wait_until(current_time() + us);
}

namespace {

bool runnable(const SimThread& t, uint64_t now) {
    if (t.suspended) return false;
    if (t.state == ThreadState::Ready) return true;
    return t.state == ThreadState::Waiting && t.wake_time <= now;
}

SimThread* pick(uint64_t now) {
    SimThread* best = nullptr;
    for (auto& up : ks().threads) {
        SimThread* t = up.get();
        if (!runnable(*t, now)) continue;
        if (!best || t->priority < best->priority) {
            best = t;
            continue;
        }
        if (t->priority != best->priority || best->preempted) continue;
        if (t->preempted || t->ready_seq < best->ready_seq) best = t;
    }
    return best;
}

uint64_t next_wake() {
    uint64_t w = kForever;
    for (auto& up : ks().threads) {
        const SimThread& t = *up;
        if (!t.suspended && t.state == ThreadState::Waiting) w = std::min(w, t.wake_time);
    }
    return w;
}

void run_thread(SimThread* t) {
    KernelState& k = ks();
    if (t->state == ThreadState::Waiting) t->ready_seq = ++k.seq;  // woken: joins the back of its queue
    t->state = ThreadState::Ready;
    t->preempted = false;
    k.current = t;
    switch_to(&controller_ctx, &t->ctx, t->host_stack, kHostStackBytes);
    k.current = nullptr;
    if (t->state == ThreadState::Ready && !t->preempted) t->ready_seq = ++k.seq;
}

}  // namespace

// On the console (recorded), starting or resuming a thread of a better
// priority than the caller's runs it before the call returns; the caller goes
// on once every better thread waits. One of equal or worse priority waits
// until the caller waits. A thread that gave way so runs again before the
// others of its priority (assumed: the record shows only that it waits).
void run_if_better(SimThread* t) {
    KernelState& k = ks();
    if (!runnable(*t, current_time())) return;
    if (SimThread* caller = k.current) {
        if (t->priority >= caller->priority) return;
        caller->preempted = true;
        give_way();
        return;
    }
    // module_start and module_stop run in the loader's context, which has a
    // priority of its own; the harness itself is no console thread and never
    // gives way (it runs the console only in run_until and the like).
    if (k.loader_depth == 0 || k.event_depth > 0) return;
    for (;;) {
        SimThread* best = pick(current_time());
        if (!best || best->priority >= k.config.loader_priority) return;
        run_thread(best);
    }
}

// One scheduling step at the current time; false when nothing could run.
bool step_once() {
    SimThread* t = pick(current_time());
    if (!t) return false;
    run_thread(t);
    return true;
}

namespace {

// Nothing runs while every thread waits, so the host sleeps until the next
// wake-up in one go: an idle console (the module's 0.2 s pad poll) then costs
// the host five wake-ups a second rather than fifty. usleep takes less than
// a second at a time.
void sleep_wall(uint64_t us) { usleep(static_cast<useconds_t>(std::min<uint64_t>(us, 999'999))); }

}  // namespace

void run_until_impl(uint64_t target, const std::function<bool()>* pred) {
    KernelState& k = ks();
    if (k.current) report_fault("the harness ran the console from inside a simulated thread");
    for (;;) {
        if (pred && (*pred)()) return;
        if (step_once()) continue;
        uint64_t w = next_wake();
        uint64_t now = current_time();
        if (w > target) {
            if (k.clock_mode == ClockMode::Wall) {
                if (now < target) sleep_wall(target - now);
                if (current_time() < target) continue;
            }
            if (k.now < target) k.now = target;
            return;
        }
        if (k.clock_mode == ClockMode::Wall) {
            if (w > now) sleep_wall(w - now);
        } else if (w > k.now) {
            k.now = w;
        }
    }
}

}  // namespace sim::detail

namespace sim {

using namespace sim::detail;

uint64_t now() { return current_time(); }

void run_until(uint64_t t) { run_until_impl(t, nullptr); }

void run_for(uint64_t us) { run_until_impl(current_time() + us, nullptr); }

bool run_until_true(const std::function<bool()>& pred, uint64_t max_us) {
    uint64_t end = current_time() + max_us;
    run_until_impl(end, &pred);
    return pred();
}

}  // namespace sim
