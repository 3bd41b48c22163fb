// Helpers shared by the benchmarks: a booted console with a memory card, the
// module's code run on a module thread, partitions trimmed to a chosen free
// size, host clocks, and directories of generated names.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>

#include "sim/sim.h"
#include "tests/support/harness.h"

namespace bench {

// A memory card in a temporary directory (below $TMPDIR when set, so that the
// card and the reference tools can share one host file system).
struct Card {
    testing_support::Card card;
    std::string root() const { return card.dir.path(); }
};

// Boots the console with the config and starts the module; the start-up
// pauses pass on the console's clock (wall-clock runs wait for them).
void boot_and_start(const sim::Config& config);

// Runs body as the module's own code on a module thread until it returns.
// False when it did not return within max_us of console time.
bool run_module(const std::function<void()>& body, uint64_t max_us = 600'000'000);

// Holds memory in partitions so that exactly the given bytes stay free in
// each, as a busier game would; release_fillers gives it back.
void leave_free(const std::map<int32_t, uint32_t>& free_bytes);
void release_fillers();

// Host clocks.
double host_seconds();       // monotonic
double process_cpu_seconds();  // user + system time of this process

// Writes `count` empty files with names of `name_len` bytes into dir/relative.
void make_names(const std::string& dir, int count, int name_len, unsigned seed = 1);

// Pad bits used by the benchmarks.
constexpr uint32_t kLtrigger = 0x100;
constexpr uint32_t kNote = 0x800000;
constexpr uint32_t kCircle = 0x2000;
constexpr uint32_t kCross = 0x4000;

// The menu on the virtual clock: waits for the resident thread's next pad
// read, lets `phase_us` pass, holds the hotkey and runs until the first
// complete browser frame (row 0 printed after the full-screen clear). Returns
// the console time from the hold to that frame, or UINT64_MAX.
uint64_t open_menu(uint64_t phase_us);
// Releases the hotkey, presses the cancel button and runs until the visit ends.
void leave_menu();

// The console time of the first call of `op` at (x, y) logged after draw-log
// entry `from`, or UINT64_MAX.
uint64_t first_draw_at(size_t from, sim::Call op, int32_t x, int32_t y);

}  // namespace bench
