// The plug-in loader: reads the module's information record, binds the
// imports whose libraries are present and starts the module with its path.
#include <cstring>

#include "platform/kernel.h"
#include "platform/module.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim::detail {
// The information record whose import stubs bind_imports fills; load_module_image sets it only
// after the record passes validate.
extern const ModuleInfo* plugin_info;
}

namespace sim {

using namespace sim::detail;

namespace {

// The module reaches this through its KUBridge import, and it answers with the model set in the
// configuration.
int32_t sim_ku_get_model() {
    SIM_ENTER(Call::KuGetModel);
    return ks().config.ku_model;
}

// KUBridge's exports keyed by NID, built on the first call. bind_imports gives a null stub to any
// NID missing here.
const std::map<uint32_t, void*>& kubridge_exports() {
    static const std::map<uint32_t, void*> exports = {
        {NID_KU_KERNEL_GET_MODEL, reinterpret_cast<void*>(&sim_ku_get_model)}};
    return exports;
}

bool lib_loaded(const char* name) {
    for (auto& m : ks().modules)
        if (m.name == name) return true;
    return false;
}

// The plug-in loader refuses a module whose information record is missing or
// not a kernel module's, or that exports no module_start.
int32_t validate(const ModuleInfo* info, SceKernelThreadEntry* start) {
    if (!info) return SCE_ERROR_UNKNOWN_MODULE_FILE;
    if (!(info->attribute & MODULE_ATTR_KERNEL)) return SCE_ERROR_UNKNOWN_MODULE_FILE;
    // The name must be non-empty and must end inside its field, because it is later read as a C
    // string.
    if (memchr(info->name, 0, sizeof info->name) == nullptr || info->name[0] == 0) return SCE_ERROR_UNKNOWN_MODULE_FILE;
    // Only the entry with no library name is searched. Its table holds func_count+var_count NIDs
    // and then the addresses, so function i's address is at n+i. With 2 functions and 1 variable,
    // n=3, so the NID at table[1] pairs with table[4].
    for (const ExportEntry* e = info->ent_top; e && e < info->ent_end; ++e) {
        if (e->lib_name != nullptr) continue;
        int n = e->func_count + e->var_count;
        for (int i = 0; i < e->func_count; ++i) {
            if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->table[i])) == NID_MODULE_START)
                *start = reinterpret_cast<SceKernelThreadEntry>(const_cast<void*>(e->table[n + i]));
        }
    }
    // A later match overwrites an earlier one.
    return *start ? 0 : SCE_ERROR_UNKNOWN_MODULE_FILE;
}

}  // namespace

// The module is recorded before binding so that lib_loaded sees it. trevaMenu is bound only when a
// module of that name is loaded.
int32_t load_module_image(const ModuleInfo* info) {
    KernelState& k = ks();
    SceKernelThreadEntry start = nullptr;
    int32_t err = validate(info, &start);
    if (err) return err;
    plugin_info = info;
    k.modules.push_back({k.next_module++, info->name, k.config.plugin_path, true});
    bind_imports("KUBridge", kubridge_exports());
    if (lib_loaded("trevaMenu")) bind_imports("trevaMenu", menu_library_exports());
    k.plugin_block.assign(k.config.plugin_path);
    k.plugin_block.push_back('\0');
    k.loader_depth++;
    // The argument is the path with its terminating NUL, so a 10-character path gives an argsize
    // of 11.
    int32_t r = start(static_cast<uint32_t>(k.plugin_block.size()), k.plugin_block.data());
    k.loader_depth--;
    return r;
}

int32_t load_plugin() { return load_module_image(&module_info); }

// Binds both libraries whether or not they are loaded, without validating the record or calling
// module_start.
void bind_plugin_imports_for_tests() {
    plugin_info = &module_info;
    bind_imports("KUBridge", kubridge_exports());
    bind_imports("trevaMenu", menu_library_exports());
}

}  // namespace sim
