// Memory partitions (SysMemForKernel): blocks taken from a partition's free
// pieces and returned to them, with the block's head address. Fresh memory
// holds a fill pattern, never zeros.
//
// Recorded on the console: blocks are whole units of 0x100 bytes with heads
// at least 0x100-aligned, and a partition's largest free piece can be smaller
// than its total free room.
//
// Left out: placement at a given address or alignment (types 2 to 4 take the
// low end like type 0, type 1 and 4 the high end) and the block name (see
// docs/simulated-console.md).
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"

namespace sim {

using namespace sim::detail;

// Partition ids 1 to 12; another id is out of range.
constexpr int32_t kLastPartition = 12;
constexpr uint32_t kUnit = 0x100;

std::map<int32_t, uint32_t> default_partitions() {
    // No published figures exist for free memory while a game runs; these are
    // plausible for a game on a 64 MiB console, with the extended partitions
    // (8 and 9) holding most of what is left.
    return {{1, 1536 * 1024}, {2, 2 * 1024 * 1024}, {3, 0}, {4, 256 * 1024}, {5, 0}, {6, 0},
            {7, 0}, {8, 3 * 1024 * 1024}, {9, 6 * 1024 * 1024}, {10, 0}, {11, 0}, {12, 0}};
}

namespace detail {

void set_up_partitions(const Config& config) {
    KernelState& k = ks();
    std::map<int32_t, uint32_t> free = default_partitions();
    for (auto& [id, bytes] : config.partition_free) free[id] = bytes;
    for (auto& [id, bytes] : free) {
        auto& pieces = k.partition_pieces[id];
        auto laid = config.partition_pieces.find(id);
        if (laid == config.partition_pieces.end()) {
            if (bytes / kUnit > 0) pieces[0] = bytes / kUnit * kUnit;
            continue;
        }
        // A used unit before each piece keeps the pieces apart.
        uint32_t at = 0;
        for (uint32_t piece : laid->second) {
            at += kUnit;
            uint32_t whole = piece / kUnit * kUnit;
            if (whole > 0) pieces[at] = whole;
            at += whole;
        }
    }
}

}  // namespace detail

int live_blocks() { return static_cast<int>(ks().blocks.size()); }
std::vector<int32_t> live_block_ids() {
    std::vector<int32_t> ids;
    for (const auto& [id, block] : ks().blocks) ids.push_back(id);
    return ids;
}
uint64_t alloc_attempts() { return ks().alloc_attempts; }
uint32_t partition_free_bytes(int32_t id) {
    uint32_t sum = 0;
    auto it = ks().partition_pieces.find(id);
    if (it != ks().partition_pieces.end())
        for (auto [at, bytes] : it->second) sum += bytes;
    return sum;
}
uint32_t partition_largest_piece(int32_t id) {
    uint32_t largest = 0;
    auto it = ks().partition_pieces.find(id);
    if (it != ks().partition_pieces.end())
        for (auto [at, bytes] : it->second) largest = std::max(largest, bytes);
    return largest;
}

}  // namespace sim

using namespace sim;
using namespace sim::detail;

extern "C" {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseHostMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kReuseHostMemory = false;
#else
constexpr bool kReuseHostMemory = true;
#endif
#else
constexpr bool kReuseHostMemory = true;
#endif

// Host memory of freed blocks, kept for the next blocks. The copy's buffer
// search probes sizes of up to 25 MiB some fifteen times; fresh host memory
// for every probe (page faults and the fill) cost several times the copy of
// a 64 MiB file. A new block is given host memory for the whole free room of
// its partition (untouched pages cost nothing), so the next, larger probe
// fits in it; reused memory keeps what its last owner wrote, as on the
// console. Sanitizer builds take fresh memory every time, so that a use after
// free is still caught.
std::vector<Block> g_spare_memory;
constexpr size_t kSpareBlocks = 4;

// A block's head is 0x100-aligned, as on the console.
constexpr size_t kHeadAlign = 0x100;

// Large blocks on huge pages where the host allows it: a 25 MiB buffer
// otherwise takes thousands of page faults on its first fill.
uint8_t* host_memory(uint32_t capacity) {
    constexpr size_t kHuge = 2u << 20;
    size_t bytes = capacity;
    if (bytes < kHuge) return static_cast<uint8_t*>(std::aligned_alloc(kHeadAlign, (bytes + kHeadAlign - 1) / kHeadAlign * kHeadAlign));
    size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
}

Block take_host_memory(uint32_t size, uint32_t room) {
    Block b{};
    size_t best = g_spare_memory.size();
    for (size_t i = 0; i < g_spare_memory.size(); ++i)
        if (g_spare_memory[i].capacity >= size &&
            (best == g_spare_memory.size() || g_spare_memory[i].capacity < g_spare_memory[best].capacity))
            best = i;
    if (best < g_spare_memory.size()) {
        b = std::move(g_spare_memory[best]);
        g_spare_memory.erase(g_spare_memory.begin() + static_cast<std::ptrdiff_t>(best));
    } else {
        uint32_t capacity = kReuseHostMemory ? std::max(size, room) : size;
        b.memory.reset(host_memory(capacity));  // left uninitialised: filled below as it is handed out
        b.capacity = capacity;
        b.filled = 0;
    }
    // Freshly allocated memory is not zero on the console.
    if (b.filled < size) {
        std::memset(b.memory.get() + b.filled, 0xA5, size - b.filled);
        b.filled = size;
    }
    return b;
}

void keep_host_memory(Block&& b) {
    if (!kReuseHostMemory) return;
    g_spare_memory.push_back(std::move(b));
    if (g_spare_memory.size() > kSpareBlocks) {
        auto smallest = std::min_element(g_spare_memory.begin(), g_spare_memory.end(),
                                         [](const Block& x, const Block& y) { return x.capacity < y.capacity; });
        g_spare_memory.erase(smallest);
    }
}

// The piece a block of `need` bytes is taken from: the lowest that holds it,
// or for the high end the highest; the end when none does.
std::map<uint32_t, uint32_t>::iterator piece_for(std::map<uint32_t, uint32_t>& pieces, uint32_t need, bool high) {
    auto found = pieces.end();
    for (auto it = pieces.begin(); it != pieces.end(); ++it) {
        if (it->second < need) continue;
        found = it;
        if (!high) break;
    }
    return found;
}

// Gives a block's room back to its partition, merged with the free pieces
// on either side.
void give_back(std::map<uint32_t, uint32_t>& pieces, uint32_t at, uint32_t bytes) {
    auto next = pieces.find(at + bytes);
    if (next != pieces.end()) {
        bytes += next->second;
        pieces.erase(next);
    }
    auto after = pieces.upper_bound(at);
    if (after != pieces.begin()) {
        auto before = std::prev(after);
        if (before->first + before->second == at) {
            before->second += bytes;
            return;
        }
    }
    pieces[at] = bytes;
}

}  // namespace

int32_t sceKernelAllocPartitionMemory(int32_t partition, const char* name, int32_t type, uint32_t size,
                                      void* addr) {
    SIM_ENTER(Call::AllocPartitionMemory);
    (void)name;
    (void)addr;
    KernelState& k = ks();
    k.alloc_attempts++;
    if (partition < 1 || partition > kLastPartition) return SCE_ERROR_ILLEGAL_ARGUMENT;
    auto it = k.partition_pieces.find(partition);
    if (it == k.partition_pieces.end()) return SCE_ERROR_ILLEGAL_ARGUMENT;
    if (type < 0 || type > 4) return SCE_ERROR_ALLOC_TYPE;
    if (size == 0 || size > UINT32_MAX - (kUnit - 1)) return SCE_ERROR_BLOCK_ALLOC_FAILED;
    uint32_t need = (size + kUnit - 1) / kUnit * kUnit;
    bool high = type == 1 || type == 4;
    auto& pieces = it->second;
    auto piece = piece_for(pieces, need, high);
    if (piece == pieces.end()) return SCE_ERROR_BLOCK_ALLOC_FAILED;
    uint32_t room = piece->second;
    uint32_t at = high ? piece->first + piece->second - need : piece->first;
    uint32_t left = piece->second - need;
    uint32_t left_at = high ? piece->first : piece->first + need;
    pieces.erase(piece);
    if (left > 0) pieces[left_at] = left;
    int32_t id = k.next_block++;
    Block b = take_host_memory(need, room);
    b.partition = partition;
    b.offset = at;
    b.size = need;
    k.blocks.emplace(id, std::move(b));
    return id;
}

void* sceKernelGetBlockHeadAddr(int32_t blockid) {
    SIM_ENTER(Call::GetBlockHeadAddr);
    auto it = ks().blocks.find(blockid);
    return it == ks().blocks.end() ? nullptr : it->second.memory.get();
}

int32_t sceKernelFreePartitionMemory(int32_t blockid) {
    SIM_ENTER(Call::FreePartitionMemory, blockid);
    KernelState& k = ks();
    auto it = k.blocks.find(blockid);
    if (it == k.blocks.end()) return find_thread(blockid) ? SCE_ERROR_UID_WRONG_TYPE : SCE_ERROR_UNKNOWN_UID;
    give_back(k.partition_pieces[it->second.partition], it->second.offset, it->second.size);
    keep_host_memory(std::move(it->second));
    k.blocks.erase(it);
    return 0;
}

}  // extern "C"
