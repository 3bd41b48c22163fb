// Compiled (never linked) in the freestanding build: the console's record
// layouts, stated once more where pointers, long and size_t are 32 bits wide.
// The headers' own assertions are compiled in the same build; this file makes
// sure the records the kernel and the loader read are all covered here, even
// those whose assertions the headers keep to 32-bit builds.
#include <stddef.h>
#include <stdint.h>

#include "browser/browser.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/module.h"

static_assert(sizeof(void*) == 4 && sizeof(long) == 4 && sizeof(size_t) == 4 && UINTPTR_MAX == 0xFFFFFFFFu,
              "the console build is not a 32-bit build");

#define KELBO_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " is not " #size " bytes on the console")

KELBO_LAYOUT(SceIoStat, 88);
KELBO_LAYOUT(SceIoDirent, 352);
KELBO_LAYOUT(SceKernelThreadInfo, 104);
KELBO_LAYOUT(SceSysEventHandler, 64);
KELBO_LAYOUT(SceKernelLMOption, 20);
KELBO_LAYOUT(MenuCanvas, 20);
KELBO_LAYOUT(SceCtrlData, 16);
KELBO_LAYOUT(BrowserEntry, 72);
KELBO_LAYOUT(ModuleInfo, 52);
KELBO_LAYOUT(ExportEntry, 16);
KELBO_LAYOUT(ImportEntry, 20);

static_assert(offsetof(SceSysEventHandler, handler) == 12 && offsetof(SceSysEventHandler, next) == 24);
static_assert(offsetof(ModuleInfo, name) == 4 && offsetof(ModuleInfo, gp) == 32 && offsetof(ModuleInfo, stub_end) == 48);
static_assert(offsetof(ExportEntry, entry_len) == 8 && offsetof(ExportEntry, table) == 12);
static_assert(offsetof(ImportEntry, entry_len) == 8 && offsetof(ImportEntry, nids) == 12 && offsetof(ImportEntry, stubs) == 16);
