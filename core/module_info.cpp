// The module's identity as the plug-in loader reads it: the information record
// ("kelbo", kernel mode, version 0.0) and the system exports.
#include "core/core.h"
#include "platform/module.h"

extern "C" const ImportEntry module_imports[2];

namespace {

const void* const system_export_table[6] = {
    reinterpret_cast<const void*>(uintptr_t{NID_MODULE_START}),
    reinterpret_cast<const void*>(uintptr_t{NID_MODULE_STOP}),
    reinterpret_cast<const void*>(uintptr_t{NID_MODULE_INFO}),
    reinterpret_cast<const void*>(&module_start),
    reinterpret_cast<const void*>(&module_stop),
    &module_info,
};

const ExportEntry module_exports[1] = {
    {nullptr, 0x0000, EXPORT_ATTR_SYSTEM, 4, 1, 2, system_export_table},
};

}  // namespace

extern "C" const ModuleInfo module_info = {
    MODULE_ATTR_KERNEL, {0, 0}, "kelbo", nullptr, module_exports, module_exports + 1, module_imports, module_imports + 2,
};
