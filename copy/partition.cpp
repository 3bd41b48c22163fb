// The copy buffer: blocks from the kernel's memory partitions.
//
// Which partitions are worth asking depends on the firmware, on what is running
// (the system shell keeps the user partition busy, a game leaves the extended
// kernel partitions of the 64 MiB models mostly free) and on the model. Every
// candidate is only tried: a partition that refuses costs one kernel call.
#include <stdint.h>

#include "copy/copy.h"
#include "platform/kernel.h"

namespace {

#define SHELL_ROW {2, 5, 4, 1, 0, 0, 0}
#define GAME_FIRST_MODEL_ROW {1, 2, 0, 0, 0, 0, 0}
#define EMU_FIRST_MODEL_ROW {4, 1, 2, 0, 0, 0, 0}
#define FW5_LATER_MODEL_ROW {8, 10, 4, 1, 2, 0, 0}
#define FW6_LATER_MODEL_ROW {9, 11, 8, 4, 1, 2, 0}

#define SHELL_ROWS \
    {SHELL_ROW, SHELL_ROW, SHELL_ROW, SHELL_ROW, SHELL_ROW, SHELL_ROW, SHELL_ROW, SHELL_ROW, SHELL_ROW}
#define APP_ROWS(first, later) {first, later, later, later, later, later, later, later, later}

constexpr int32_t kFirstVersion = 5;
constexpr int32_t kLastVersion = 6;
constexpr int32_t kShell = 1;
constexpr int32_t kGame = 2;
constexpr int32_t kEmulator = 3;
constexpr int32_t kLastModel = 8;
constexpr int32_t kRowLength = 7;

// The identifier of the block lives in the word before the address handed out.
constexpr uint32_t kHiddenWord = 4;

}  // namespace

const int32_t partition_table[2][3][9][7] = {
    // firmware 5
    {SHELL_ROWS, APP_ROWS(GAME_FIRST_MODEL_ROW, FW5_LATER_MODEL_ROW),
     APP_ROWS(EMU_FIRST_MODEL_ROW, FW5_LATER_MODEL_ROW)},
    // firmware 6
    {SHELL_ROWS, APP_ROWS(GAME_FIRST_MODEL_ROW, FW6_LATER_MODEL_ROW),
     APP_ROWS(EMU_FIRST_MODEL_ROW, FW6_LATER_MODEL_ROW)},
};
static_assert(sizeof(partition_table) == 1512);

int32_t partition_candidate(int32_t n) {
    SceKernelThreadInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    // A failed query leaves the attribute 0: kernel mode, the resident thread's case.
    sceKernelReferThreadStatus(sceKernelGetThreadId(), &info);
    if (info.attr & PSP_THREAD_ATTR_USER) return n == 0 ? 2 : 0;

    // Outside the table the nearest row is used: every candidate is only
    // tried, while no candidate at all would make every copy fail.
    int32_t version = static_cast<int32_t>(sceKernelDevkitVersion() >> 24);
    if (version < kFirstVersion) version = kFirstVersion;
    if (version > kLastVersion) version = kLastVersion;
    int32_t app = sceKernelApplicationType() / 256;
    if (app != kShell && app != kEmulator) app = kGame;
    int32_t model = kuKernelGetModel();
    // Models after the last one in the table (the last budget model is 10)
    // have the extended partitions of the 64 MiB models.
    if (model < 0 || model > kLastModel) model = 1;

    if (n < 0 || n >= kRowLength) return 0;
    return partition_table[version - kFirstVersion][app - 1][model][n];
}

void* partition_alloc(uint32_t size) {
    if (size == 0 || size > UINT32_MAX - kHiddenWord) return nullptr;
    for (int32_t n = 0;; ++n) {
        int32_t partition = partition_candidate(n);
        if (partition == 0) return nullptr;
        int32_t block = sceKernelAllocPartitionMemory(partition, "mem_alloc", 0, size + kHiddenWord, nullptr);
        if (block <= 0) continue;
        void* head = sceKernelGetBlockHeadAddr(block);
        if (head == nullptr) {
            // A block whose start cannot be learnt cannot be used or freed
            // later: give it back now and ask the next partition.
            sceKernelFreePartitionMemory(block);
            continue;
        }
        memcpy(head, &block, sizeof block);
        return static_cast<uint8_t*>(head) + kHiddenWord;
    }
}

int32_t partition_free(void* address) {
    if (address == nullptr) return 0;
    int32_t block;
    memcpy(&block, static_cast<uint8_t*>(address) - kHiddenWord, sizeof block);
    return sceKernelFreePartitionMemory(block);
}
