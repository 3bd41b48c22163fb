// The module's entry points and its one resident thread: start-up, then the
// hotkey watch for as long as the application runs.
#include "browser/browser.h"
#include "core/core.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

namespace {

constexpr int32_t kThreadPriority = 30;
constexpr int32_t kThreadStack = 4096;
constexpr uint32_t kThreadAttr = 0x100000;  // no user-mode bit: a kernel thread
constexpr uint32_t kSystemPollUs = 100;
constexpr uint32_t kSetupPauseUs = 500000;
constexpr uint32_t kHotkeyPollUs = 200000;

}  // namespace

const char* init_file_name = nullptr;
uint8_t menu_scratch[MENU_SCRATCH_SIZE];
MenuCanvas menu_canvas;

SceSysEventHandler sys_event_record = {
    64, "SysEventHandler", 0xFF00, &on_sys_event, 0, 0, nullptr, {0, 0, 0, 0, 0, 0, 0, 0, 0},
};

extern "C" int32_t module_start(uint32_t args, void* argp) {
    int32_t thid = sceKernelCreateThread("kelbo_main_thread", &main_thread_entry, kThreadPriority, kThreadStack,
                                         kThreadAttr, nullptr);
    if (thid < 0) return thid;
    init_file_name = sceKernelInitFileName();
    snapshot_threads();
    sceKernelStartThread(thid, args, argp);
    return 0;
}

// The module stays resident for the application's whole life: the loader
// only stops it when the application ends, so there is nothing to undo here.
extern "C" int32_t module_stop(uint32_t, void*) { return 0; }

int32_t main_thread_entry(uint32_t, void* argp) {
    while (sceKernelFindModuleByName("sceKernelLibrary") == nullptr) sceKernelDelayThread(kSystemPollUs);

    if (settings_load(static_cast<const char*>(argp)) != 0) return sceKernelExitDeleteThread(0);
    if (is_cef) set_cef_mode(1);
    if (work_with_only[0] != 0 && check_game_title(work_with_only) != 0) return sceKernelExitDeleteThread(0);
    if (load_menu_library() < 0) return sceKernelExitDeleteThread(0);

    sceKernelDelayThread(kSetupPauseUs);
    menu_setup(3);
    sceKernelDelayThread(kSetupPauseUs);
    menu_setup(1);
    sceKernelDelayThread(kSetupPauseUs);
    menu_canvas.scratch = menu_scratch;

    go_to_path(home_path);
    sceKernelRegisterSysEventHandler(&sys_event_record);

    for (;;) {
        SceCtrlData pad;
        read_pad(&pad);
        if ((pad.Buttons & hotkey_mask) == hotkey_mask) run_menu_visit();
        sceKernelDelayThread(kHotkeyPollUs);
    }
}
