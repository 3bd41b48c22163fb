// The module's imports that the kernel binds by identifier, in the loader's
// layout: the drawing library (late-bound, attribute 0x4009: the module loads
// before the library exists, and the kernel patches the stubs when it starts)
// and the firmware bridge's model query. The stubs themselves are code, in
// stubs.S; the entries only point at them.
#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/module.h"

extern "C" {
// The first stub of each library's block (stubs.S), in identifier order.
extern void* kelbo_stubs_trevaMenu[];
extern void* kelbo_stubs_KUBridge[];
}

namespace {

__attribute__((section(".rodata.sceNid"))) const uint32_t treva_menu_nids[5] = {
    NID_MENU_SETUP, NID_MENU_ACQUIRE_DISPLAY, NID_MENU_PRINT, NID_MENU_FILL_RECT, NID_MENU_FRAME_RECT,
};

__attribute__((section(".rodata.sceNid"))) const uint32_t kubridge_nids[1] = {NID_KU_KERNEL_GET_MODEL};

}  // namespace

extern "C" __attribute__((section(".lib.stub"))) const ImportEntry module_imports[2] = {
    {"trevaMenu", 0x0011, IMPORT_ATTR_LATE_BIND, 5, 0, 5, treva_menu_nids, kelbo_stubs_trevaMenu},
    {"KUBridge", 0x0011, IMPORT_ATTR_DEFAULT, 5, 0, 1, kubridge_nids, kelbo_stubs_KUBridge},
};
