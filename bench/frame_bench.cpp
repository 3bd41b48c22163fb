// One browser frame with 24 rows of 60-byte names: host time per frame on
// the simulated console (virtual clock), draw calls and kernel calls per
// frame. The instructions per frame come from bench/frame_callgrind.sh.
#include <benchmark/benchmark.h>

#include "bench/frame_setup.h"

namespace {

void BM_BrowserFrame(benchmark::State& state) {
    bench::FrameFigures total;
    for (auto _ : state) {
        bench::FrameFigures f = bench::run_frames(1);
        if (!f.ok) state.SkipWithError("no frame");
        state.SetIterationTime(f.host_s);
        total.frames += f.frames;
        total.draw_calls += f.draw_calls;
        total.prints += f.prints;
        total.kernel_calls += f.kernel_calls;
    }
    double n = static_cast<double>(total.frames ? total.frames : 1);
    state.counters["draw_calls_per_frame"] = static_cast<double>(total.draw_calls) / n;
    state.counters["prints_per_frame"] = static_cast<double>(total.prints) / n;
    state.counters["kernel_calls_per_frame"] = static_cast<double>(total.kernel_calls) / n;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static bench::Card card;
    if (!bench::open_browser_on_rows(card).ok) return 1;
    benchmark::RegisterBenchmark("BM_BrowserFrame", BM_BrowserFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
