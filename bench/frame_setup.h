// The browser open over a directory that fills its 24 rows, for the frame
// benchmarks.
#pragma once

#include <stdint.h>

#include "bench/support.h"

namespace bench {

constexpr int kFrameEntries = 30;
constexpr int kFrameNameBytes = 60;

struct FrameFigures {
    bool ok = false;
    uint64_t frames = 0;
    uint64_t draw_calls = 0;
    uint64_t prints = 0;
    uint64_t kernel_calls = 0;
    double host_s = 0;
};

// Boots on the virtual clock, points the browser at the directory and opens the menu.
FrameFigures open_browser_on_rows(Card& card);
// Runs the open browser for this many display frames.
FrameFigures run_frames(uint64_t frames);

}  // namespace bench
