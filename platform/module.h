// The module's identity and its import and export tables, as data of the
// module in the console's own layout (module information, export entries,
// import entries). The plug-in loader reads the module information and refuses
// a module without it; the kernel binds late imports (attribute 0x4009) by
// identifier when their library is loaded.
#pragma once

#include <stdint.h>

enum : uint16_t {
    MODULE_ATTR_KERNEL = 0x1000,
    IMPORT_ATTR_LATE_BIND = 0x4009,
    IMPORT_ATTR_DEFAULT = 0x4001,
    EXPORT_ATTR_SYSTEM = 0x8000,
};

enum : uint32_t {
    NID_MODULE_START = 0xD632ACDB,
    NID_MODULE_STOP = 0xCEE8593C,
    NID_MODULE_INFO = 0xF01D73A7,
    NID_KU_KERNEL_GET_MODEL = 0x24331850,
};

struct ExportEntry;
struct ImportEntry;

struct ModuleInfo {
    uint16_t attribute;
    uint8_t version[2];  // minor, major
    char name[28];
    const void* gp;
    const ExportEntry* ent_top;
    const ExportEntry* ent_end;
    const ImportEntry* stub_top;
    const ImportEntry* stub_end;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ModuleInfo) == 52);
#endif

struct ExportEntry {
    const char* lib_name;  // null for the system's own exports
    uint16_t version;
    uint16_t attribute;
    uint8_t entry_len;  // in words: 4
    uint8_t var_count;
    uint16_t func_count;
    const void* const* table;  // identifiers (as words), then the matching addresses
};

// On the console a stub is 8 bytes of code that the loader patches. On the host
// a stub is the bound address itself (null until bound).
struct ImportEntry {
    const char* lib_name;
    uint16_t version;
    uint16_t attribute;
    uint8_t entry_len;  // in words: 5
    uint8_t var_count;
    uint16_t func_count;
    const uint32_t* nids;
    void** stubs;
};

extern "C" const ModuleInfo module_info;
