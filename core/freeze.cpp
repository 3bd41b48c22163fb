// A menu visit: the application's threads stand still while the menu is up,
// and exactly the threads the visit suspended are resumed afterwards.
#include "base/base.h"
#include "browser/browser.h"
#include "core/core.h"
#include "platform/kernel.h"

namespace {

constexpr uint32_t kStatusBit = 0x2000;
constexpr int32_t kStableReads = 1000;
// The bit normally settles within milliseconds; a bit that has not stayed set
// for a whole second will not, and freezing the game without it is what the
// wait exists to avoid.
constexpr uint32_t kStatusWaitLimitUs = 1000000;

// True once the status bit has read set on enough consecutive passes, false
// when the time limit ran out first.
bool wait_status_register() {
    uint32_t start = sceKernelLibcClock();
    int32_t counter = 0;
    for (;;) {
        if ((hw_read_status_register() & kStatusBit) == 0) counter = 0;
        sceKernelDelayThread(1);
        counter++;
        if (counter >= kStableReads) return true;
        if (sceKernelLibcClock() - start >= kStatusWaitLimitUs) return false;
    }
}

int32_t bounded(int32_t count) { return count > THREAD_LIST_CAPACITY ? THREAD_LIST_CAPACITY : count; }

}  // namespace

int32_t startup_threads[THREAD_LIST_CAPACITY];
int32_t startup_thread_count = 0;
int32_t frozen_threads[THREAD_LIST_CAPACITY];
int32_t frozen_count = -1;
uint8_t status_wait = 1;

void run_menu_visit() {
    menu_running = 1;
    if (freeze_threads() == FREEZE_ABANDONED) {
        menu_running = 0;
        return;
    }
    browser_run();
    resume_threads();
    menu_running = 0;
}

int32_t on_sys_event(int32_t ev_id, char*, void*, int32_t*) {
    // The suspend query: the menu must not be up when the console sleeps.
    if (ev_id == 0x100) menu_running = 0;
    return 0;
}

void snapshot_threads() {
    sceKernelGetThreadmanIdList(SCE_KERNEL_TMID_Thread, startup_threads, THREAD_LIST_CAPACITY, &startup_thread_count);
}

int32_t freeze_threads() {
    if (frozen_count >= 0) return FREEZE_ALREADY;
    int32_t self = sceKernelGetThreadId();
    sceKernelGetThreadmanIdList(SCE_KERNEL_TMID_Thread, frozen_threads, THREAD_LIST_CAPACITY, &frozen_count);

    // Every status is taken before anything is suspended, while all threads still run.
    int32_t count = bounded(frozen_count);
    int32_t known = bounded(startup_thread_count);
    for (int32_t i = 0; i < count; ++i) {
        SceKernelThreadInfo info;
        memset(&info, 0, sizeof info);
        info.size = sizeof info;
        sceKernelReferThreadStatus(frozen_threads[i], &info);
        bool leave = (info.status & PSP_THREAD_SUSPEND) != 0 || frozen_threads[i] == self;
        for (int32_t j = 0; !leave && j < known; ++j) leave = frozen_threads[i] == startup_threads[j];
        if (leave) frozen_threads[i] = -1;
    }

    // The visit is abandoned when the bit never settles, and when the suspend
    // query came while the visit was getting ready (during the wait, or with
    // no wait, while the threads were looked at): freezing a game the console
    // is about to suspend, only to draw a menu nobody will see, helps no one.
    if ((status_wait == 1 && !wait_status_register()) || menu_running == 0) {
        frozen_count = -1;
        return FREEZE_ABANDONED;
    }
    if (frozen_count <= 0) return FREEZE_DONE;
    for (int32_t i = 0; i < count; ++i)
        if (frozen_threads[i] >= 0) sceKernelSuspendThread(frozen_threads[i]);
    return FREEZE_DONE;
}

int32_t resume_threads() {
    if (frozen_count < 0) return 1;
    int32_t count = bounded(frozen_count);
    for (int32_t i = 0; i < count; ++i)
        if (frozen_threads[i] >= 0) sceKernelResumeThread(frozen_threads[i]);
    frozen_count = -1;
    return 0;
}

void set_cef_mode(int32_t on) { status_wait = (on == 0) ? 1 : 0; }
