// Browser frames for callgrind: the menu open on a directory of 30 entries
// with 60-byte names (24 rows shown); only the frames are collected.
//
//   bench_frame_calls FRAMES      (run with --collect-atstart=no)
#include <stdio.h>
#include <stdlib.h>
#include <valgrind/callgrind.h>

#include "bench/frame_setup.h"

int main(int argc, char** argv) {
    uint64_t frames = argc > 1 ? strtoull(argv[1], nullptr, 10) : 60;
    bench::Card card;
    bench::FrameFigures f = bench::open_browser_on_rows(card);
    if (!f.ok) {
        fprintf(stderr, "the browser did not open\n");
        return 1;
    }
    CALLGRIND_TOGGLE_COLLECT;
    f = bench::run_frames(frames);
    CALLGRIND_TOGGLE_COLLECT;
    printf("frames=%llu draw_calls=%llu prints=%llu kernel_calls=%llu\n", static_cast<unsigned long long>(f.frames),
           static_cast<unsigned long long>(f.draw_calls), static_cast<unsigned long long>(f.prints),
           static_cast<unsigned long long>(f.kernel_calls));
    return 0;
}
