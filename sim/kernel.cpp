// Boot, accounting, faults and events, and the kernel services other than
// storage and drawing: threads, pad, display, clock, memory partitions, init
// information, the module manager and system events.
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/module.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim {

using namespace sim::detail;

// Looks the name up by the enum's value in a table that must list names in the same order as Call.
// The static_assert ties the table's length to Call::Count, so adding a call without its name
// fails to compile. A value outside the enum's range yields "?".
const char* call_name(Call c) {
    static const char* const names[] = {
        "sceIoOpen", "sceIoRead", "sceIoWrite", "sceIoLseek", "sceIoClose", "sceIoDopen", "sceIoDread",
        "sceIoDclose", "sceIoGetstat", "sceIoRemove", "sceIoRename", "sceKernelCreateThread",
        "sceKernelStartThread", "sceKernelExitDeleteThread", "sceKernelDelayThread", "sceKernelGetThreadId",
        "sceKernelGetThreadmanIdList", "sceKernelReferThreadStatus", "sceKernelSuspendThread",
        "sceKernelResumeThread", "sceCtrlPeekBufferPositive", "sceDisplayWaitVblankStart", "sceKernelLibcClock",
        "sceKernelAllocPartitionMemory", "sceKernelGetBlockHeadAddr", "sceKernelFreePartitionMemory",
        "sceKernelDevkitVersion", "sceKernelGetModel", "kuKernelGetModel", "sceKernelInitFileName",
        "sceKernelApplicationType", "sceKernelFindModuleByName", "sceKernelLoadModule", "sceKernelStartModule",
        "sceKernelRegisterSysEventHandler", "prnt", "status register", "menu_setup", "menu_acquire_display",
        "menu_print", "menu_fill_rect", "menu_frame_rect", "sceIoMkdir", "sceIoRmdir"};
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(Call::Count));
    int i = static_cast<int>(c);
    return (i >= 0 && i < static_cast<int>(Call::Count)) ? names[i] : "?";
}

// Partition ids 1 to 12; another id is out of range.
constexpr int32_t kLastPartition = 12;

// Free bytes for each of partitions 1 to 12. For example, partition 9 starts with 6 * 1024 * 1024
// = 6291456 bytes. boot lays config.partition_free over this table, so a test changes only the
// entries it names.
std::map<int32_t, uint32_t> default_partitions() {
    // No published figures exist for free memory while a game runs; these are
    // plausible for a game on a 64 MiB console, with the extended partitions
    // (8 and 9) holding most of what is left.
    return {{1, 1536 * 1024}, {2, 2 * 1024 * 1024}, {3, 0}, {4, 256 * 1024}, {5, 0}, {6, 0},
            {7, 0}, {8, 3 * 1024 * 1024}, {9, 6 * 1024 * 1024}, {10, 0}, {11, 0}, {12, 0}};
}

// Runs first: enter reports a fault for any call made before it. The steps run in order: copy the
// config, reset the partitions to the defaults and then apply the config's overrides (an override
// of {2, 0} empties partition 2), start the clock, reset storage and screen, and create the idle
// system threads. If a fault handler is set and returns, a second boot still goes on and
// overwrites the state.
void boot(const Config& config) {
    KernelState& k = ks();
    if (k.booted) report_fault("the simulated console boots once per process (run each test in its own process)");
    k.booted = true;
    k.config = config;
    k.status_bit = config.status_bit;
    k.display_ready = config.display_ready;
    k.partition_free = default_partitions();
    for (auto& [id, bytes] : config.partition_free) k.partition_free[id] = bytes;
    start_clock(config.clock);
    reset_storage();
    reset_screen();
    // Threads of the system that exist before any plug-in is loaded. They
    // wait for work that never comes in the simulation.
    for (const char* name : {"kernel_idle", "kernel_worker", "power_driver", "audio_driver"}) {
        // These threads are created as non-module threads, so they appear in thread lists but
        // never count as the module's. A wake time of all ones is never reached.
        SimThread* t = new_thread(name, 32, 0, 0x1000, false);
        t->state = ThreadState::Waiting;
        t->wake_time = ~0ull;
    }
    // The preloaded module is marked started and has an empty path, so sceKernelStartModule on its
    // id returns SCE_ERROR_MODULE_ALREADY_STARTED.
    if (config.trevamenu_preloaded) k.modules.push_back({k.next_module++, "trevaMenu", "", true});
}

const Config& config() { return ks().config; }

// With a handler set, the handler gets the message and control returns to the caller, which then
// carries on past the fault. Without a handler, the message goes to stderr and the process aborts.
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

void set_buttons(uint32_t held) { ks().buttons = held; }
uint32_t buttons() { return ks().buttons; }
// Clears any status model, so the fixed bit takes effect again. A model set by set_status_register
// wins until the next call here.
void set_status_bit(bool on) {
    ks().status_bit = on;
    ks().status_model = nullptr;
}
void set_status_register(std::function<uint32_t(uint64_t)> model) { ks().status_model = std::move(model); }
uint64_t status_register_reads() { return ks().status_reads; }
void set_display_ready(bool ready) { ks().display_ready = ready; }

// Calls each registered handler whose type_mask shares a bit with id. For example, id 0x4000
// reaches a handler with mask 0xFF00 and skips one with mask 0x00FF. event_depth makes
// in_module_context false while handlers run, so kernel calls made from a handler are neither
// counted nor logged. The handler's result is discarded, and the return value is the number of
// handlers called.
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

// k is the module's overall call ordinal across every call kind, not a per-call count. A second id
// for the same k replaces the first. Entries stay until clear_faults.
void deliver_event_at_call(uint64_t k, int32_t id) { ks().events_at_call[k] = id; }

// k counts only the module's uses of c, starting at 1. Zero is refused because enter hands the
// stored error back as the call's result, and zero means success.
void fail_call(Call c, uint64_t k, int32_t err) {
    if (err == 0) report_fault("fail_call needs a non-zero error");
    ks().faults[c][k].error = err;
}
// fail_call, short_call and before_call share one Injected entry per (call, k), so they combine.
// For example, a short read can also run a host change.
void short_call(Call c, uint64_t k, uint32_t fewer) {
    if (c != Call::IoRead && c != Call::IoWrite) report_fault("only a read or a write can be short");
    auto& f = ks().faults[c][k];
    f.short_transfer = true;
    f.fewer = fewer;
}
void before_call(Call c, uint64_t k, std::function<void()> host_change) {
    ks().faults[c][k].host_change = std::move(host_change);
}
// Also drops a pending short transfer, so it cannot apply to a later read. Call counts are not
// reset, so the k of a later injection continues from the current totals.
void clear_faults() {
    ks().faults.clear();
    ks().short_pending = false;
    ks().events_at_call.clear();
}

const std::vector<CallRecord>& call_log() { return ks().log; }
uint64_t call_count(Call c) {
    auto it = ks().counts.find(c);
    return it == ks().counts.end() ? 0 : it->second;
}
uint64_t module_call_count() { return ks().module_calls; }

int live_blocks() { return static_cast<int>(ks().blocks.size()); }
std::vector<int32_t> live_block_ids() {
    std::vector<int32_t> ids;
    for (const auto& [id, block] : ks().blocks) ids.push_back(id);
    return ids;
}
const std::vector<Refusal>& refusals() { return ks().refusals; }
uint64_t alloc_attempts() { return ks().alloc_attempts; }
// Returns 0 both for an empty partition and for an id that is not in the table.
uint32_t partition_free_bytes(int32_t id) {
    auto it = ks().partition_free.find(id);
    return it == ks().partition_free.end() ? 0 : it->second;
}

bool module_loaded(const std::string& name) {
    for (auto& m : ks().modules)
        if (m.name == name) return true;
    return false;
}

std::vector<StartRecord> module_starts() { return ks().starts; }
std::vector<LoadRecord> module_loads() { return ks().loads; }

}  // namespace sim

namespace sim::detail {

// The order matters. A running event handler is never the module, whatever thread it runs on.
// Otherwise the current thread's module flag decides. With no current thread, only module_start or
// module_stop running in the loader counts.
bool in_module_context() {
    KernelState& k = ks();
    if (k.event_depth > 0) return false;
    if (k.current) return k.current->module;
    return k.loader_depth > 0;
}

// The common gate for kernel calls. The pending short is cleared first, so one from an earlier
// call never carries over. Calls outside the module's context return 0 without being counted or
// logged. Both counters are pre-incremented, so the first use is 1. For example, after
// fail_call(IoRead, 2, e), the first module read proceeds and the second returns e. A scheduled
// event is delivered before the fault lookup.
int32_t enter(Call c, const void* site) {
    KernelState& k = ks();
    k.short_pending = false;
    if (!k.booted) report_fault(std::string(call_name(c)) + " called before the console booted");
    if (!in_module_context()) return 0;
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
            return g->second.error;
        }
    }
    return 0;
}

// Only in the module's context, so a call from the host or a handler cannot label the module's
// last record.
void note_current_call(const std::string& note) {
    KernelState& k = ks();
    if (!in_module_context() || k.log.empty()) return;
    k.log.back().note = note;
}

// Consumes the pending short exactly once and clamps the result at zero. For example, a full
// transfer of 4096 bytes short by 100 delivers 3996; short by 5000, it delivers 0.
uint32_t delivered(uint32_t full) {
    KernelState& k = ks();
    if (!k.short_pending) return full;
    k.short_pending = false;
    return full > k.short_by ? full - k.short_by : 0;
}

// Records a refusal only for a non-zero fault and returns the fault unchanged, so a caller can
// write return refuse(...).
int32_t refuse(Call c, int32_t fault, int32_t id) {
    if (fault != 0) ks().refusals.push_back({c, id});
    return fault;
}

// The module info whose import stubs bind_imports fills. While it is null, binding does nothing.
const ModuleInfo* plugin_info = nullptr;

// Walks the import entries from stub_top up to stub_end and takes only those naming lib_name. Each
// stub gets the export for its NID, or null when the library does not export that NID.
void bind_imports(const char* lib_name, const std::map<uint32_t, void*>& exports) {
    const ModuleInfo* info = plugin_info;
    if (!info) return;
    for (const ImportEntry* e = info->stub_top; e && e < info->stub_end; ++e) {
        if (!e->lib_name || std::strcmp(e->lib_name, lib_name) != 0) continue;
        for (int i = 0; i < e->func_count; ++i) {
            auto it = exports.find(e->nids[i]);
            e->stubs[i] = (it == exports.end()) ? nullptr : it->second;
        }
    }
}

}  // namespace sim::detail

// snprintf truncates a long library name to fit the 160-byte buffer before the fault is reported.
extern "C" void sim_unbound_import(const char* lib, uint32_t nid) {
    char text[160];
    std::snprintf(text, sizeof text, "the module called %s import 0x%08X before the kernel bound it", lib, nid);
    sim::report_fault(text);
}

// ---------------------------------------------------------------------------
// Kernel calls
// ---------------------------------------------------------------------------
using namespace sim;
using namespace sim::detail;

extern "C" {

// The checks run in this order: entry, name, priority. So a null entry with a bad priority returns
// SCE_ERROR_ILLEGAL_ENTRY. The thread counts as the module's only when created in the module's
// context. It stays Dormant until sceKernelStartThread.
int32_t sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int32_t prio, int32_t stack,
                              uint32_t attr, void* option) {
    SIM_ENTER(Call::CreateThread);
    (void)option;
    if (!entry) return SCE_ERROR_ILLEGAL_ENTRY;
    if (!name) return SCE_ERROR_ILLEGAL_ARGUMENT;
    if (prio < 1 || prio > 126) return SCE_ERROR_ILLEGAL_PRIORITY;  // the kernel's range
    SimThread* t = new_thread(name, prio, attr, stack, in_module_context());
    t->entry = entry;
    return t->id;
}

// A thread that already has a host stack is refused even when Dormant. The argument bytes are
// copied, so the caller may reuse its buffer at once. arglen is kept even when argp is null.
int32_t sceKernelStartThread(int32_t id, uint32_t arglen, void* argp) {
    SIM_ENTER(Call::StartThread);
    SimThread* t = find_thread(id);
    if (!t) return SCE_ERROR_UNKNOWN_THID;
    if (t->state != ThreadState::Dormant || t->host_stack) return SCE_ERROR_THREAD_NOT_DORMANT;
    // The kernel hands the thread its own copy of the argument block.
    if (argp && arglen) t->args.assign(static_cast<uint8_t*>(argp), static_cast<uint8_t*>(argp) + arglen);
    t->arglen = arglen;
    start_thread(t);
    return 0;
}

// give_way is not expected to return for a deleted thread, which is why a return reports a fault.
// In the loader's context there is no thread to end, so an error is returned instead.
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

// The delay is added to current_time, which counts microseconds, as sceDisplayWaitVblankStart's
// arithmetic shows.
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

// Deleted threads are skipped. At most size ids are written, but all live threads are counted. For
// example, with 6 live threads and size 4, buf gets 4 ids and count is 6 or 4, depending on
// config.thread_list_counts_all.
int32_t sceKernelGetThreadmanIdList(int32_t type, int32_t* buf, int32_t size, int32_t* count) {
    SIM_ENTER(Call::GetThreadmanIdList);
    if (type != SCE_KERNEL_TMID_Thread) return SCE_ERROR_ILLEGAL_ARGUMENT;  // only threads are listed here
    int32_t n = 0, written = 0;
    for (auto& up : ks().threads) {
        if (up->state == ThreadState::Deleted) continue;
        if (written < size && buf) buf[written++] = up->id;
        n++;
    }
    if (count) *count = ks().config.thread_list_counts_all ? n : written;
    return 0;
}

// Id 0 names the caller. The thread lookup runs before the size check, so an unknown id wins over
// a bad info. The memset spares the first 4 bytes, which hold the caller's size field, and it
// leaves name zeroed beyond what strncpy copies, so the name is always terminated.
int32_t sceKernelReferThreadStatus(int32_t id, SceKernelThreadInfo* info) {
    SIM_ENTER(Call::ReferThreadStatus);
    if (id == 0) id = current_thread() ? current_thread()->id : 0;
    SimThread* t = find_thread(id);
    if (!t) return SCE_ERROR_UNKNOWN_THID;
    if (!info || info->size != sizeof(SceKernelThreadInfo)) return SCE_ERROR_ILLEGAL_ARGUMENT;
    std::memset(reinterpret_cast<uint8_t*>(info) + 4, 0, sizeof(*info) - 4);
    std::strncpy(info->name, t->name.c_str(), sizeof info->name - 1);
    info->attr = t->attr;
    info->status = thread_status_word(*t);
    info->stackSize = t->stack_size;
    info->initPriority = info->currentPriority = t->priority;
    info->exitStatus = t->exit_status;
    return 0;
}

// Only sets the suspended flag and logs the id. A thread cannot suspend itself, and a Dormant
// thread cannot be suspended.
int32_t sceKernelSuspendThread(int32_t id) {
    SIM_ENTER(Call::SuspendThread);
    SimThread* t = find_thread(id);
    if (!t) return SCE_ERROR_UNKNOWN_THID;
    if (t == current_thread()) return SCE_ERROR_ILLEGAL_THREAD;
    if (t->state == ThreadState::Dormant) return SCE_ERROR_THREAD_DORMANT;
    if (t->suspended) return SCE_ERROR_THREAD_ALREADY_SUSPENDED;
    t->suspended = true;
    ks().suspend_log.push_back(id);
    return 0;
}

// Mirrors suspension: only a suspended thread other than the caller can be resumed. Its id is
// logged.
int32_t sceKernelResumeThread(int32_t id) {
    SIM_ENTER_RELEASE(Call::ResumeThread, id);
    SimThread* t = find_thread(id);
    if (!t) return SCE_ERROR_UNKNOWN_THID;
    if (t == current_thread()) return SCE_ERROR_ILLEGAL_THREAD;
    if (!t->suspended) return SCE_ERROR_THREAD_NOT_SUSPENDED;
    t->suspended = false;
    ks().resume_log.push_back(id);
    return 0;
}

// Zeroes all count records but fills only the first. It always returns 1, the analog stick sits at
// 128 on both axes, and the timestamp keeps the low 32 bits of the clock.
int32_t sceCtrlPeekBufferPositive(SceCtrlData* pad, int32_t count) {
    SIM_ENTER(Call::CtrlPeekBufferPositive);
    if (!pad || count < 1) return 0;
    std::memset(pad, 0, sizeof *pad * static_cast<size_t>(count));
    pad->TimeStamp = static_cast<uint32_t>(current_time());
    pad->Buttons = ks().buttons;
    pad->Lx = pad->Ly = 128;
    return 1;
}

// n is the index of the next blank, and next is the time it starts, rounded up to whole
// microseconds. For example, at now = 20000, n = 1 + 1 = 2 and next = (2000000 + 59) / 60 = 33334.
// At now = 0, next = 16667.
int32_t sceDisplayWaitVblankStart(void) {
    SIM_ENTER(Call::DisplayWaitVblankStart);
    // 60 vertical blanks a second; wait for the start of the next one.
    uint64_t now = current_time();
    uint64_t n = now * 60 / 1000000 + 1;
    uint64_t next = (n * 1000000 + 59) / 60;
    if (next <= now) next = now + 1;
    wait_until(next);
    return 0;
}

uint32_t sceKernelLibcClock(void) {
    // An injected error is returned as if it were the clock value.
    if (int32_t f = enter(Call::LibcClock, __builtin_return_address(0))) return static_cast<uint32_t>(f);
    // The offset is added in 32 bits, so the sum wraps as the clock would.
    return static_cast<uint32_t>(current_time()) + ks().config.clock_offset;
}

// Every read is counted, including reads made outside the module's context. A model gets the
// current time and takes precedence over the fixed bit.
uint32_t hw_read_status_register(void) {
    KernelState& k = ks();
    k.status_reads++;
    if (k.status_model) return k.status_model(current_time());
    return k.status_bit ? 0x2000u : 0u;
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Reuse is off under AddressSanitizer, which is detected either by GCC's macro or by Clang's
// __has_feature.
constexpr bool kReuseHostMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kReuseHostMemory = false;
#else
constexpr bool kReuseHostMemory = true;
#endif
#else
constexpr bool kReuseHostMemory = true;
#endif

// Host memory of freed blocks, kept for the next blocks. The copy's buffer
// search probes sizes of up to 25 MiB some fifteen times; fresh host memory
// for every probe (page faults and the fill) cost several times the copy of
// a 64 MiB file. A new block is given host memory for the whole free room of
// its partition (untouched pages cost nothing), so the next, larger probe
// fits in it; reused memory keeps what its last owner wrote, as on the
// console. Sanitizer builds take fresh memory every time, so that a use after
// free is still caught.
std::vector<Block> g_spare_memory;
// When the pool grows past this count, its smallest block is released, so the largest four are
// kept.
constexpr size_t kSpareBlocks = 4;

// A block's head lies 4 bytes before a cache line. Callers keep a 4-byte
// word at the head and use the memory after it (the copy's buffer does), and
// the host copies into and out of a buffer that is not aligned at half the
// speed: a 64 MiB copy measured 0.061 s against 0.030 s aligned.
constexpr size_t kHeadOffset = 60;

// Large blocks on huge pages where the host allows it: a 25 MiB buffer
// otherwise takes thousands of page faults on its first fill.
uint8_t* host_memory(uint32_t capacity) {
    // Below 2 MiB, the size is rounded up to a multiple of 64, as aligned_alloc needs a multiple
    // of the alignment. Above it, the size is rounded to whole 2 MiB pages and the hugepage hint
    // is given. For example, 25 MiB plus 60 bytes becomes 26 MiB.
    constexpr size_t kHuge = 2u << 20;
    size_t bytes = static_cast<size_t>(capacity) + kHeadOffset;
    if (bytes < kHuge) return static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
    size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
}

// Takes the best fit from the pool: the smallest spare block whose capacity is at least size.
// Otherwise new memory is made with room for the partition's whole free space. Only bytes never
// yet filled get the pattern. For example, a reused block filled to 1 MiB asked for 512 KiB keeps
// its old contents, and asked for 2 MiB it fills only the second MiB.
Block take_host_memory(uint32_t size, uint32_t room) {
    Block b{};
    size_t best = g_spare_memory.size();
    for (size_t i = 0; i < g_spare_memory.size(); ++i)
        if (g_spare_memory[i].capacity >= size &&
            (best == g_spare_memory.size() || g_spare_memory[i].capacity < g_spare_memory[best].capacity))
            best = i;
    if (best < g_spare_memory.size()) {
        b = std::move(g_spare_memory[best]);
        g_spare_memory.erase(g_spare_memory.begin() + static_cast<std::ptrdiff_t>(best));
    } else {
        uint32_t capacity = kReuseHostMemory ? std::max(size, room) : size;
        b.memory.reset(host_memory(capacity));  // left uninitialised: filled below as it is handed out
        b.capacity = capacity;
        b.filled = 0;
    }
    // Freshly allocated memory is not zero on the console.
    if (b.filled < size) {
        std::memset(b.memory.get() + kHeadOffset + b.filled, 0xA5, size - b.filled);
        b.filled = size;
    }
    return b;
}

// In sanitizer builds the block is dropped here, so its unique_ptr frees the host memory at once.
void keep_host_memory(Block&& b) {
    if (!kReuseHostMemory) return;
    g_spare_memory.push_back(std::move(b));
    if (g_spare_memory.size() > kSpareBlocks) {
        auto smallest = std::min_element(g_spare_memory.begin(), g_spare_memory.end(),
                                         [](const Block& x, const Block& y) { return x.capacity < y.capacity; });
        g_spare_memory.erase(smallest);
    }
}

}  // namespace

// Attempts are counted before any check, so refused calls count too. room is the partition's free
// space before this block; for example, 1.5 MiB taken from 2 MiB free leaves 512 KiB. name and
// addr are ignored, and type is only range-checked. Block ids rise from next_block and are never
// reused.
int32_t sceKernelAllocPartitionMemory(int32_t partition, const char* name, int32_t type, uint32_t size,
                                      void* addr) {
    SIM_ENTER(Call::AllocPartitionMemory);
    (void)name;
    (void)addr;
    KernelState& k = ks();
    k.alloc_attempts++;
    if (partition < 1 || partition > kLastPartition) return SCE_ERROR_ILLEGAL_ARGUMENT;
    auto it = k.partition_free.find(partition);
    if (it == k.partition_free.end()) return SCE_ERROR_PARTITION;
    if (type < 0 || type > 2) return SCE_ERROR_ALLOC_TYPE;
    if (size == 0 || size > it->second) return SCE_ERROR_BLOCK_ALLOC_FAILED;
    uint32_t room = it->second;
    it->second -= size;
    int32_t id = k.next_block++;
    Block b = take_host_memory(size, room);
    b.partition = partition;
    b.size = size;
    k.blocks.emplace(id, std::move(b));
    return id;
}

// Returns the block's memory past the head offset. It returns null for an unknown id or an
// injected fault.
void* sceKernelGetBlockHeadAddr(int32_t blockid) {
    if (enter(Call::GetBlockHeadAddr, __builtin_return_address(0))) return nullptr;
    auto it = ks().blocks.find(blockid);
    return it == ks().blocks.end() ? nullptr : it->second.memory.get() + kHeadOffset;
}

// The size is returned to the partition and the host memory is moved to the pool before the map
// entry is erased, because erasing first would free the memory.
int32_t sceKernelFreePartitionMemory(int32_t blockid) {
    SIM_ENTER_RELEASE(Call::FreePartitionMemory, blockid);
    KernelState& k = ks();
    auto it = k.blocks.find(blockid);
    if (it == k.blocks.end()) return SCE_ERROR_ILLEGAL_BLOCK;
    k.partition_free[it->second.partition] += it->second.size;
    keep_host_memory(std::move(it->second));
    k.blocks.erase(it);
    return 0;
}

uint32_t sceKernelDevkitVersion(void) {
    // An injected error is returned as if it were the version.
    if (int32_t f = enter(Call::DevkitVersion, __builtin_return_address(0))) return static_cast<uint32_t>(f);
    return ks().config.devkit;
}

int32_t sceKernelGetModel(void) {
    SIM_ENTER(Call::GetModel);
    return ks().config.model;
}

// The pointer points into the config's string. Null comes back for an injected fault or when
// config.exec_path_null is set.
const char* sceKernelInitFileName(void) {
    if (enter(Call::InitFileName, __builtin_return_address(0))) return nullptr;
    const Config& c = ks().config;
    return c.exec_path_null ? nullptr : c.exec_path.c_str();
}

int32_t sceKernelApplicationType(void) {
    SIM_ENTER(Call::ApplicationType);
    return ks().config.app_type;
}

// "sceKernelLibrary" is found only once the clock reaches config.kernel_library_at_us. The kernel
// state's address serves as a non-null handle. Modules loaded but not yet started have empty
// names, so they cannot be found by name.
void* sceKernelFindModuleByName(const char* name) {
    if (enter(Call::FindModuleByName, __builtin_return_address(0))) return nullptr;
    KernelState& k = ks();
    if (!name) return nullptr;
    if (std::strcmp(name, "sceKernelLibrary") == 0)
        return current_time() >= k.config.kernel_library_at_us ? static_cast<void*>(&k) : nullptr;
    for (auto& m : k.modules)
        if (m.name == name) return &m;
    return nullptr;
}

// Every request with a path is recorded, including its option bytes, before the option, file and
// path checks. That way a refused load still shows what was asked. The file must exist on the
// host. The part from the device colon on is then compared case-insensitively, so
// "ms0:/SEPLUGINS/lib/TrevaMenu.prx" is accepted.
int32_t sceKernelLoadModule(const char* path, int32_t flags, SceKernelLMOption* option) {
    SIM_ENTER(Call::LoadModule);
    KernelState& k = ks();
    if (!path) return SCE_ERROR_ILLEGAL_ARGUMENT;
    LoadRecord rec{path, flags, {}};
    if (option) rec.option.assign(reinterpret_cast<uint8_t*>(option), reinterpret_cast<uint8_t*>(option) + sizeof *option);
    k.loads.push_back(rec);
    if (option && option->size != sizeof(SceKernelLMOption)) return SCE_ERROR_ILLEGAL_ARGUMENT;
    std::string host = sim::host_path(path);
    if (host.empty()) return SCE_ERROR_MODULE_NO_FILE;
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return SCE_ERROR_MODULE_NO_FILE;
    std::fclose(f);
    // The only module file the simulated console can load is the drawing
    // library at its place in seplugins/lib; anything else is not a module.
    std::string p(path);
    for (auto& ch : p) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t colon = p.find(':');
    if (colon == std::string::npos || p.substr(colon) != ":/seplugins/lib/trevamenu.prx")
        return SCE_ERROR_UNKNOWN_MODULE_FILE;
    int32_t id = k.next_module++;
    k.modules.push_back({id, "", path, false});
    return id;
}

// Starts the first module with this id. Starting names the module and binds the plug-in's imports
// of the drawing library. Argument bytes are copied into the start record, and status is set to 0
// when given.
int32_t sceKernelStartModule(int32_t modid, uint32_t argsize, void* argp, int32_t* status, void* option) {
    SIM_ENTER(Call::StartModule);
    (void)option;
    KernelState& k = ks();
    for (auto& m : k.modules) {
        if (m.id != modid) continue;
        if (m.started) return SCE_ERROR_MODULE_ALREADY_STARTED;
        StartRecord rec;
        rec.path = m.path;
        rec.arglen = argsize;
        if (argp && argsize) rec.args.assign(static_cast<uint8_t*>(argp), static_cast<uint8_t*>(argp) + argsize);
        k.starts.push_back(rec);
        m.started = true;
        m.name = "trevaMenu";
        bind_imports("trevaMenu", menu_library_exports());
        if (status) *status = 0;
        return modid;
    }
    return SCE_ERROR_UNKNOWN_MODULE;
}

// Keeps the caller's pointer, not a copy, so the structure must outlive its registration. The same
// pointer registered twice is refused.
int32_t sceKernelRegisterSysEventHandler(SceSysEventHandler* handler) {
    SIM_ENTER(Call::RegisterSysEventHandler);
    if (!handler) return SCE_ERROR_ILLEGAL_ARGUMENT;
    for (SceSysEventHandler* h : ks().handlers)
        if (h == handler) return SCE_ERROR_SYSEVENT_DUP;
    ks().handlers.push_back(handler);
    return 0;
}

}  // extern "C"
