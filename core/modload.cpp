// Loading the drawing library: the copy another module already loaded is
// used; otherwise it comes from the memory card or, failing that, from the
// internal storage of the model that has one.
#include "base/text.h"
#include "core/core.h"
#include "platform/kernel.h"

namespace {

const char kLibraryName[] = "trevaMenu";
const char kLibraryPath[] = "ms0:/seplugins/lib/trevamenu.prx";
constexpr uint32_t kArgBlockSize = 2048;
constexpr int32_t kKernelPartition = 1;

}  // namespace

int32_t load_start_module(const char* path, int32_t partition, int32_t count, const char* const* strings) {
    char block[kArgBlockSize];
    memset(block, 0, sizeof block);
    uint32_t used = format_bounded(block, kArgBlockSize, "%s", path) + 1;
    if (used > kArgBlockSize) used = kArgBlockSize;
    for (int32_t i = 0; i < count && used < kArgBlockSize; ++i) {
        if (strings[i] == nullptr) continue;
        uint32_t written = format_bounded(block + used, kArgBlockSize - used, "%s", strings[i]);
        // A cut text fills the rest of the block, its terminator included.
        used += (written >= kArgBlockSize - used) ? kArgBlockSize - used : written + 1;
    }

    SceKernelLMOption option;
    memset(&option, 0, sizeof option);
    option.size = sizeof option;
    option.mpidtext = partition;
    option.mpiddata = partition;
    option.flags = 0;
    option.position = 0;
    option.access = 1;

    int32_t id = sceKernelLoadModule(path, 0, &option);
    if (id < 0) return id;
    int32_t status = 0;
    int32_t r = sceKernelStartModule(id, used, block, &status, nullptr);
    if (r < 0) return r;
    return id;
}

int32_t load_start_module(const char* path, int32_t partition) {
    return load_start_module(path, partition, 0, nullptr);
}

int32_t load_menu_library() {
    char path[sizeof kLibraryPath];
    memcpy(path, kLibraryPath, sizeof kLibraryPath);
    if (sceKernelFindModuleByName(kLibraryName) != nullptr) return 0;
    int32_t r = load_start_module(path, kKernelPartition);
    if (r >= 0) return r;
    if (path[0] == 'm' && path[1] == 's') {
        path[0] = 'e';
        path[1] = 'f';
    } else {
        path[0] = 'm';
        path[1] = 's';
    }
    return load_start_module(path, kKernelPartition);
}
