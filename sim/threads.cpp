// The thread manager (ThreadManForKernel): creation, start, exit, delay,
// the thread id list and status records, suspend and resume. The scheduling
// itself is in scheduler.cpp.
//
// Left out: priority changes, wake-up counts, callbacks, the thread-state
// lists of sleeping threads and every wait other than a delay (see
// docs/simulated-console.md).
#include <cstring>
#include <memory>

#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim::detail {

namespace {

// The attribute bits the kernel knows (as the emulators have them): user
// mode, VFPU, scratchpad and the kernel's option bits; another is refused.
constexpr uint32_t kKnownAttributes = 0xF8F060FFu;
constexpr int32_t kLargestStack = 24 << 20;

}  // namespace

SimThread* find_thread(int32_t id) {
    for (auto& t : ks().threads)
        if (t->id == id && t->state != ThreadState::Deleted) return t.get();
    return nullptr;
}

SimThread* new_thread(const std::string& name, int32_t priority, uint32_t attr, int32_t stack_size, bool module) {
    KernelState& k = ks();
    auto t = std::make_unique<SimThread>();
    t->id = 0x04A10000 + 0x10 * static_cast<int32_t>(k.threads.size() + 1) + 5;
    t->name = name.substr(0, 31);
    t->priority = priority;
    t->attr = attr;
    t->stack_size = stack_size;
    t->module = module;
    t->state = ThreadState::Dormant;
    t->exit_status = SCE_ERROR_THREAD_DORMANT;  // recorded: before its first start
    SimThread* raw = t.get();
    k.threads.push_back(std::move(t));
    return raw;
}

uint32_t thread_status_word(const SimThread& t) {
    uint32_t s = 0;
    switch (t.state) {
        case ThreadState::Ready: s = (ks().current == &t) ? PSP_THREAD_RUNNING : PSP_THREAD_READY; break;
        case ThreadState::Waiting: s = PSP_THREAD_WAITING; break;
        case ThreadState::Dormant: s = PSP_THREAD_STOPPED; break;
        case ThreadState::Deleted: s = PSP_THREAD_KILLED; break;
    }
    if (t.suspended) {
        // A suspended thread that was merely ready shows only the suspended bit.
        s = (t.state == ThreadState::Waiting) ? (PSP_THREAD_WAITING | PSP_THREAD_SUSPEND) : PSP_THREAD_SUSPEND;
    }
    return s;
}

}  // namespace sim::detail

namespace sim {

using namespace sim::detail;

int32_t create_app_thread(const std::string& name, int32_t priority, std::function<void()> body) {
    SimThread* t = new_thread(name, priority, PSP_THREAD_ATTR_USER, 0x40000, false);
    t->body = std::move(body);
    start_thread(t);
    return t->id;
}

int32_t create_module_thread(const std::string& name, int32_t priority, std::function<void()> body) {
    SimThread* t = new_thread(name, priority, 0, 0x1000, true);
    t->body = std::move(body);
    start_thread(t);
    return t->id;
}

std::vector<ThreadView> threads() {
    std::vector<ThreadView> out;
    for (auto& up : ks().threads) {
        if (up->state == ThreadState::Deleted) continue;
        out.push_back({up->id, up->name, thread_status_word(*up), up->priority, up->module});
    }
    return out;
}

int32_t module_thread_id() {
    for (auto& up : ks().threads)
        if (up->module && up->state != ThreadState::Deleted) return up->id;
    return -1;
}

std::vector<int32_t> suspend_log() { return ks().suspend_log; }
std::vector<int32_t> resume_log() { return ks().resume_log; }

}  // namespace sim

using namespace sim;
using namespace sim::detail;

extern "C" {

int32_t sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int32_t prio, int32_t stack,
                              uint32_t attr, void* option) {
    SIM_ENTER(Call::CreateThread);
    (void)option;
    // Recorded: a null name, a stack under 0x200 bytes, attribute bits the
    // kernel does not know, a priority out of range are refused; a null entry
    // is accepted (starting such a thread would jump to address 0).
    if (!name) return SCE_ERROR_ERROR;
    if (stack < 0x200) return SCE_ERROR_ILLEGAL_STACK_SIZE;
    if (attr & ~kKnownAttributes) return SCE_ERROR_ILLEGAL_ATTR;
    if (prio < 1 || prio > 126) return SCE_ERROR_ILLEGAL_PRIORITY;  // the kernel's range (emulators)
    // Recorded: a stack too large is refused. Where "too large" begins is
    // not; more than the 24 MiB of the largest partition, the user one, is
    // taken (assumed). Stacks are not taken from the partitions' room.
    if (stack > kLargestStack) return SCE_ERROR_NO_KERNEL_MEMORY;
    SimThread* t = new_thread(name, prio, attr, stack, in_module_context());
    t->entry = entry;
    return t->id;
}

int32_t sceKernelStartThread(int32_t id, uint32_t arglen, void* argp) {
    SIM_ENTER(Call::StartThread);
    if (id == 0) return SCE_ERROR_ILLEGAL_THREAD;
    SimThread* t = find_thread(id);
    if (!t) return SCE_ERROR_UNKNOWN_THID;
    // A thread that ended by returning is dormant again and can be started
    // again (recorded).
    if (t->state != ThreadState::Dormant) return SCE_ERROR_THREAD_NOT_DORMANT;
    if (!t->entry && !t->body) report_fault("a thread created with a null entry was started: the console jumps to address 0");
    // The kernel hands the thread its own copy of the argument block.
    t->args.clear();
    if (argp && arglen) t->args.assign(static_cast<uint8_t*>(argp), static_cast<uint8_t*>(argp) + arglen);
    t->arglen = arglen;
    start_thread(t);
    run_if_better(t);
    return 0;
}

int32_t sceKernelExitDeleteThread(int32_t status) {
    SIM_ENTER(Call::ExitDeleteThread);
    SimThread* t = current_thread();
    if (!t) return SCE_ERROR_ILLEGAL_THREAD;  // no thread to end: the loader's context
    t->exit_status = status;
    t->state = ThreadState::Deleted;
    give_way();
    report_fault("a deleted simulated thread was scheduled");
    return 0;
}

int32_t sceKernelDelayThread(uint32_t delay) {
    SIM_ENTER(Call::DelayThread);
    wait_until(current_time() + delay);
    return 0;
}

int32_t sceKernelGetThreadId(void) {
    SIM_ENTER(Call::GetThreadId);
    SimThread* t = current_thread();
    return t ? t->id : 0x04A00015;  // the loader's own thread
}

int32_t sceKernelGetThreadmanIdList(int32_t type, int32_t* buf, int32_t size, int32_t* count) {
    SIM_ENTER(Call::GetThreadmanIdList);
    // Recorded: types 1 to 0xE (the kernel's object kinds) and 0x40 to 0x43
    // (sleeping, delayed, suspended and dormant threads) are lists.
    if (type < SCE_KERNEL_TMID_Thread || (type > 0xE && type < 0x40) || type > 0x43) return SCE_ERROR_ILLEGAL_TYPE;
    if (size < 0) return SCE_ERROR_ILLEGAL_ADDR;
    // Threads are the only objects the simulated kernel keeps; no simulated
    // thread sleeps (it has no sleep call), so those lists are empty.
    auto listed = [type](const SimThread& t) {
        switch (type) {
            case SCE_KERNEL_TMID_Thread: return true;
            case 0x41: return t.state == ThreadState::Waiting;
            case 0x42: return t.suspended;
            case 0x43: return t.state == ThreadState::Dormant;
            default: return false;
        }
    };
    int32_t n = 0, written = 0;
    for (auto& up : ks().threads) {
        if (up->state == ThreadState::Deleted || !listed(*up)) continue;
        if (written < size && buf) buf[written++] = up->id;
        n++;
    }
    // Recorded: the count is of every id there is, also when fewer fit.
    if (count) *count = n;
    return 0;
}

int32_t sceKernelReferThreadStatus(int32_t id, SceKernelThreadInfo* info) {
    SIM_ENTER(Call::ReferThreadStatus);
    if (id == 0) id = current_thread() ? current_thread()->id : 0;
    SimThread* t = find_thread(id);
    if (!t) return SCE_ERROR_UNKNOWN_THID;
    if (!info) return SCE_ERROR_ILLEGAL_ADDR;
    // Recorded: a size over 108 is refused; a smaller one is accepted, as
    // many bytes as it says (up to the 104 of the record) are written, and
    // the size word reads 104 afterwards.
    uint32_t wanted = info->size;
    if (wanted > 108) return SCE_ERROR_ILLEGAL_SIZE;
    SceKernelThreadInfo r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    std::strncpy(r.name, t->name.c_str(), sizeof r.name - 1);
    r.attr = t->attr;
    r.status = thread_status_word(*t);
    r.stackSize = t->stack_size;
    r.initPriority = r.currentPriority = t->priority;
    r.exitStatus = t->exit_status;
    std::memcpy(info, &r, wanted < sizeof r ? wanted : sizeof r);
    if (wanted < sizeof info->size) std::memcpy(info, &r.size, sizeof r.size);
    return 0;
}

int32_t sceKernelSuspendThread(int32_t id) {
    SIM_ENTER(Call::SuspendThread);
    if (id == 0) return SCE_ERROR_ILLEGAL_THREAD;
    SimThread* t = find_thread(id);
    if (!t) return SCE_ERROR_UNKNOWN_THID;
    if (t == current_thread()) return SCE_ERROR_ILLEGAL_THREAD;
    if (t->state == ThreadState::Dormant) return SCE_ERROR_THREAD_DORMANT;
    if (t->suspended) return SCE_ERROR_THREAD_ALREADY_SUSPENDED;
    t->suspended = true;
    ks().suspend_log.push_back(id);
    return 0;
}

int32_t sceKernelResumeThread(int32_t id) {
    SIM_ENTER(Call::ResumeThread, id);
    if (id == 0) return SCE_ERROR_ILLEGAL_THREAD;
    SimThread* t = find_thread(id);
    if (!t) return SCE_ERROR_UNKNOWN_THID;
    if (t == current_thread()) return SCE_ERROR_ILLEGAL_THREAD;
    if (!t->suspended) return SCE_ERROR_THREAD_NOT_SUSPENDED;
    t->suspended = false;
    t->ready_seq = ++ks().seq;  // ready from now: behind the threads of its priority that were ready before
    ks().resume_log.push_back(id);
    run_if_better(t);
    return 0;
}

}  // extern "C"
