// The module manager and the loaders (LoadCoreForKernel, ModuleMgrForKernel):
// the plug-in loader that starts the module with its path and binds its
// imports, module lookup by name, and loading and starting of the module files
// the simulated console knows.
//
// Left out: the file's contents (a loadable file is known by its place, not
// read), stopping and unloading, and the option record's placement fields
// (see docs/simulated-console.md).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/kernel.h"
#include "platform/module.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim::detail {

// Null until load_module_image accepts a record; bind_imports does nothing while it is null.
const ModuleInfo* plugin_info = nullptr;

// Built once from calls.def, where each KELBO_BOUND entry maps its identifier to sim_<name> under
// its library. A library not in the list gets the empty table, so binding it nulls every stub.
const std::map<uint32_t, void*>& library_exports(const std::string& library) {
    static const std::map<std::string, std::map<uint32_t, void*>> tables = [] {
        std::map<std::string, std::map<uint32_t, void*>> t;
#define KELBO_BOUND(library, identifier, origin, name, service, id, result, parameters) \
    t[#library][identifier] = reinterpret_cast<void*>(&sim_##name);
#include "platform/calls.def"
        return t;
    }();
    static const std::map<uint32_t, void*> none;
    auto it = tables.find(library);
    return it == tables.end() ? none : it->second;
}

// Fills the stubs of each import entry naming lib_name, one per function NID. A NID the table
// lacks gets a null stub, which overwrites any earlier binding, so calling this again rebinds the
// library. Entries without a library name are skipped.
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

// The message is cut short if it would pass 160 bytes.
extern "C" void sim_unbound_import(const char* lib, uint32_t nid) {
    char text[160];
    std::snprintf(text, sizeof text, "the module called %s import 0x%08X before the kernel bound it", lib, nid);
    sim::report_fault(text);
}

namespace sim {

using namespace sim::detail;

bool module_loaded(const std::string& name) {
    for (auto& m : ks().modules)
        if (m.name == name) return true;
    return false;
}

// Returned by value, so the caller's copy does not change with later loads or starts.
std::vector<StartRecord> module_starts() { return ks().starts; }
std::vector<LoadRecord> module_loads() { return ks().loads; }

namespace {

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
    // The name must be non-empty and end within its field.
    if (memchr(info->name, 0, sizeof info->name) == nullptr || info->name[0] == 0) return SCE_ERROR_UNKNOWN_MODULE_FILE;
    // Only the module's own entry, the one with no library name, is searched. Function i's NID is
    // table[i] and its address is table[func_count+var_count+i].
    for (const ExportEntry* e = info->ent_top; e && e < info->ent_end; ++e) {
        if (e->lib_name != nullptr) continue;
        int n = e->func_count + e->var_count;
        for (int i = 0; i < e->func_count; ++i) {
            if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->table[i])) == NID_MODULE_START)
                *start = reinterpret_cast<SceKernelThreadEntry>(const_cast<void*>(e->table[n + i]));
        }
    }
    return *start ? 0 : SCE_ERROR_UNKNOWN_MODULE_FILE;
}

}  // namespace

// An image with no place is always bound. One with a place is bound only if a module of its
// library is loaded already; otherwise sceKernelStartModule binds it when that module starts.
int32_t load_module_image(const ModuleInfo* info) {
    KernelState& k = ks();
    SceKernelThreadEntry start = nullptr;
    int32_t err = validate(info, &start);
    if (err) return err;
    plugin_info = info;
    // The record goes in before binding so lib_loaded sees it. It is marked started, so
    // sceKernelStartModule refuses this id.
    k.modules.push_back({k.next_module++, info->name, k.config.plugin_path, true, nullptr});
    // The firmware's libraries, and those whose modules are loaded already.
    for (const LoadableImage& image : loadable_images())
        if (!image.place || lib_loaded(image.library)) bind_imports(image.library, library_exports(image.library));
    k.plugin_block.assign(k.config.plugin_path);
    k.plugin_block.push_back('\0');
    k.loader_depth++;
    // argsize counts the terminating NUL, so a 10-character path gives 11.
    int32_t r = start(static_cast<uint32_t>(k.plugin_block.size()), k.plugin_block.data());
    k.loader_depth--;
    return r;
}

int32_t load_plugin() { return load_module_image(&module_info); }

// Binds every registry library, loaded or not, without validating the record or calling
// module_start.
void bind_plugin_imports_for_tests() {
    plugin_info = &module_info;
    for (const LoadableImage& image : loadable_images()) bind_imports(image.library, library_exports(image.library));
}

}  // namespace sim

using namespace sim;
using namespace sim::detail;

extern "C" {

void* sceKernelFindModuleByName(const char* name) {
    SIM_ENTER(Call::FindModuleByName);
    KernelState& k = ks();
    if (!name) return nullptr;
    // The kernel state's address serves as this module's handle, and it is returned only once the
    // clock reaches the configured time; before that the lookup gives null.
    if (std::strcmp(name, "sceKernelLibrary") == 0)
        return current_time() >= k.config.kernel_library_at_us ? static_cast<void*>(&k) : nullptr;
    // The first record with an exactly matching name wins. A module loaded by sceKernelLoadModule
    // has an empty name until it starts, so it is not found before then.
    for (auto& m : k.modules)
        if (m.name == name) return &m;
    return nullptr;
}

int32_t sceKernelLoadModule(const char* path, int32_t flags, SceKernelLMOption* option) {
    SIM_ENTER(Call::LoadModule);
    KernelState& k = ks();
    if (!path) return SCE_ERROR_ILLEGAL_ARGUMENT;
    // The call is recorded with the raw option bytes before any check, so refused loads also
    // appear in module_loads.
    LoadRecord rec{path, flags, {}};
    if (option) rec.option.assign(reinterpret_cast<uint8_t*>(option), reinterpret_cast<uint8_t*>(option) + sizeof *option);
    k.loads.push_back(rec);
    if (option && option->size != sizeof(SceKernelLMOption)) return SCE_ERROR_ILLEGAL_ARGUMENT;
    std::string host = sim::host_path(path);
    if (host.empty()) return SCE_ERROR_MODULE_NO_FILE;
    // The file only has to open for reading; its contents are not read.
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return SCE_ERROR_MODULE_NO_FILE;
    std::fclose(f);
    // A file the registry does not know is not a module.
    const LoadableImage* image = image_at(path);
    // The file must also be in the registry of loadable images.
    if (!image) return SCE_ERROR_UNKNOWN_MODULE_FILE;
    int32_t id = k.next_module++;
    // Recorded unnamed and unstarted; sceKernelStartModule gives it the name of its image's
    // library.
    k.modules.push_back({id, "", path, false, image});
    return id;
}

int32_t sceKernelStartModule(int32_t modid, uint32_t argsize, void* argp, int32_t* status, void* option) {
    SIM_ENTER(Call::StartModule);
    (void)option;
    KernelState& k = ks();
    for (auto& m : k.modules) {
        if (m.id != modid) continue;
        // A second start fails and is not recorded.
        if (m.started) return SCE_ERROR_MODULE_ALREADY_STARTED;
        StartRecord rec;
        rec.path = m.path;
        rec.arglen = argsize;
        // The arguments are copied only when both the pointer and the size are non-zero; arglen
        // keeps the given size either way.
        if (argp && argsize) rec.args.assign(static_cast<uint8_t*>(argp), static_cast<uint8_t*>(argp) + argsize);
        k.starts.push_back(rec);
        m.started = true;
        // Starting names the module after its library and binds the plug-in's imports of that
        // library.
        if (m.image) {
            m.name = m.image->library;
            bind_imports(m.image->library, library_exports(m.image->library));
        }
        // A successful start always reports status 0 and returns the module id.
        if (status) *status = 0;
        return modid;
    }
    // No module record has this id.
    return SCE_ERROR_UNKNOWN_MODULE;
}

}  // extern "C"
