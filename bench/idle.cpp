// The module watching the pad while the game runs.
//
//   bench_idle --wall SECONDS   on the wall clock: host CPU time of the whole
//                               process (simulator included) and pad reads
//   bench_idle --polls N        on the virtual clock, for callgrind: only the
//                               N polls are collected (run it with
//                               --collect-atstart=no; bench/idle_callgrind.sh)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <valgrind/callgrind.h>

#include "bench/support.h"
#include "sim/sim.h"

namespace {

constexpr uint64_t kPollUs = 200'000;

uint64_t pad_reads() { return sim::call_count(sim::Call::CtrlPeekBufferPositive); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_idle --wall SECONDS | --polls N\n");
        return 2;
    }
    bool wall = strcmp(argv[1], "--wall") == 0;
    double amount = atof(argv[2]);
    bench::Card card;
    sim::Config config = card.card.config;
    config.clock = wall ? sim::ClockMode::Wall : sim::ClockMode::Virtual;
    bench::boot_and_start(config);

    if (wall) {
        uint64_t us = static_cast<uint64_t>(amount * 1e6);
        uint64_t reads0 = pad_reads(), calls0 = sim::module_call_count();
        double cpu0 = bench::process_cpu_seconds(), t0 = bench::host_seconds();
        sim::run_for(us);
        double cpu = bench::process_cpu_seconds() - cpu0, host = bench::host_seconds() - t0;
        uint64_t reads = pad_reads() - reads0, calls = sim::module_call_count() - calls0;
        printf("wall_s=%.3f cpu_s=%.6f core_percent=%.4f pad_reads=%llu reads_per_0.2s=%.3f kernel_calls_per_poll=%.2f\n",
               host, cpu, 100.0 * cpu / host, static_cast<unsigned long long>(reads),
               static_cast<double>(reads) / (host / 0.2), reads ? static_cast<double>(calls) / static_cast<double>(reads) : 0.0);
        return 0;
    }

    uint64_t polls = static_cast<uint64_t>(amount);
    // Line up on a poll, then collect exactly `polls` of them.
    uint64_t r = pad_reads();
    sim::run_until_true([&] { return pad_reads() != r; }, 1'000'000);
    uint64_t reads0 = pad_reads(), calls0 = sim::module_call_count();
    CALLGRIND_TOGGLE_COLLECT;
    sim::run_for(polls * kPollUs - 1);
    CALLGRIND_TOGGLE_COLLECT;
    printf("polls=%llu kernel_calls=%llu\n", static_cast<unsigned long long>(pad_reads() - reads0),
           static_cast<unsigned long long>(sim::module_call_count() - calls0));
    return 0;
}
