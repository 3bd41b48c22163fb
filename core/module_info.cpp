// The module's identity as the plug-in loader reads it: the information record
// ("kelbo", kernel mode, version 0.0) and the system exports.
#include "core/core.h"
#include "platform/module.h"

extern "C" const ImportEntry module_imports[2];

#if defined(KELBO_CONSOLE)
// The console's loader finds these records by section. Its import table also
// holds every kernel library's entry beside the two above: it runs between the
// marks of platform/console/import_table.S.
#define KELBO_SECTION(name) __attribute__((section(name)))
extern "C" const ImportEntry kelbo_import_table_top[];
extern "C" const ImportEntry kelbo_import_table_end[];
#define KELBO_IMPORTS_TOP kelbo_import_table_top
#define KELBO_IMPORTS_END kelbo_import_table_end
#else
#define KELBO_SECTION(name)
#define KELBO_IMPORTS_TOP module_imports
#define KELBO_IMPORTS_END (module_imports + 2)
#endif

namespace {

KELBO_SECTION(".rodata.sceResident") const void* const system_export_table[6] = {
    reinterpret_cast<const void*>(uintptr_t{NID_MODULE_START}),
    reinterpret_cast<const void*>(uintptr_t{NID_MODULE_STOP}),
    reinterpret_cast<const void*>(uintptr_t{NID_MODULE_INFO}),
    reinterpret_cast<const void*>(&module_start),
    reinterpret_cast<const void*>(&module_stop),
    &module_info,
};

KELBO_SECTION(".lib.ent") const ExportEntry module_exports[1] = {
    {nullptr, 0x0000, EXPORT_ATTR_SYSTEM, 4, 1, 2, system_export_table},
};

}  // namespace

extern "C" KELBO_SECTION(".rodata.sceModuleInfo") const ModuleInfo module_info = {
    MODULE_ATTR_KERNEL, {0, 0}, "kelbo", nullptr, module_exports, module_exports + 1, KELBO_IMPORTS_TOP, KELBO_IMPORTS_END,
};
