// The drawing library's identity: a kernel module named "trevaMenu" that
// exports the five operations under the identifiers the plug-in imports, and
// the system exports every module carries.
#include <stdint.h>

#include "lib/trevamenu/menu.h"
#include "platform/menu.h"
#include "platform/module.h"

extern "C" {
int32_t module_start(uint32_t args, void* argp);
int32_t module_stop(uint32_t args, void* argp);
// Marks of the import table (platform/console/import_table.S).
extern const ImportEntry kelbo_import_table_top[];
extern const ImportEntry kelbo_import_table_end[];
}

extern "C" int32_t module_start(uint32_t, void*) {
    trevamenu_reset();
    return 0;
}
extern "C" int32_t module_stop(uint32_t, void*) { return 0; }

namespace {

#define KELBO_WORD(v) reinterpret_cast<const void*>(uintptr_t{v})

__attribute__((section(".rodata.sceResident"))) const void* const system_table[6] = {
    KELBO_WORD(NID_MODULE_START), KELBO_WORD(NID_MODULE_STOP), KELBO_WORD(NID_MODULE_INFO),
    reinterpret_cast<const void*>(&module_start), reinterpret_cast<const void*>(&module_stop), &module_info,
};

const void* const library_table[10] = {
    KELBO_WORD(NID_MENU_SETUP), KELBO_WORD(NID_MENU_ACQUIRE_DISPLAY), KELBO_WORD(NID_MENU_PRINT), KELBO_WORD(NID_MENU_FILL_RECT),
    KELBO_WORD(NID_MENU_FRAME_RECT),
    reinterpret_cast<const void*>(&trevamenu_setup), reinterpret_cast<const void*>(&trevamenu_acquire_display),
    reinterpret_cast<const void*>(&trevamenu_print), reinterpret_cast<const void*>(&trevamenu_fill_rect),
    reinterpret_cast<const void*>(&trevamenu_frame_rect),
};

// Attribute 0x4001 on the library's exports: callable from kernel modules by
// a direct jump, and from user modules through the system-call table.
__attribute__((section(".lib.ent"))) const ExportEntry exports[2] = {
    {nullptr, 0x0000, EXPORT_ATTR_SYSTEM, 4, 1, 2, system_table},
    {"trevaMenu", 0x0011, 0x4001, 4, 0, 5, library_table},
};

}  // namespace

// The release's major and minor version (the project's version, handed over by
// the console build), so that a console user can tell which library is loaded.
#if !defined(KELBO_VERSION_MAJOR) || !defined(KELBO_VERSION_MINOR)
#error "KELBO_VERSION_MAJOR and KELBO_VERSION_MINOR come from the console build (tools/console-target/cross)"
#endif
extern "C" __attribute__((section(".rodata.sceModuleInfo"))) const ModuleInfo module_info = {
    MODULE_ATTR_KERNEL, {KELBO_VERSION_MINOR, KELBO_VERSION_MAJOR}, "trevaMenu", nullptr, exports, exports + 2, kelbo_import_table_top,
    kelbo_import_table_end,
};
