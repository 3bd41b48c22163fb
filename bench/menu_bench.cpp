// Opening the menu and listing a directory, on the virtual clock with the
// memory card's speed model on.
//
// BM_MenuOpen/<wait>/<phase>: console time from the hotkey being held to the
// first complete browser frame (counter console_ms), with the status-register
// wait on (1) or off (0), the hotkey pressed <phase> µs after a pad read.
// BM_ListAndOrder256: read_directory of 256 entries; host time, console time.
// BM_SortComparisons/<order>: sort_records against std::sort on the same
// table of 256 entries, comparisons counted (for information).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string.h>

#include "bench/support.h"
#include "browser/browser.h"
#include "core/core.h"
#include "platform/kernel.h"
#include "sim/sim.h"

namespace {

constexpr int kListEntries = 256;
BrowserEntry g_table[256];

void BM_MenuOpen(benchmark::State& state) {
    status_wait = static_cast<uint8_t>(state.range(0));
    uint64_t phase = static_cast<uint64_t>(state.range(1));
    uint64_t total = 0, n = 0, status_reads = 0;
    for (auto _ : state) {
        go_to_path("ms0:/ROWS/");  // the visit lists the directory again
        uint64_t s0 = sim::status_register_reads();
        uint64_t us = bench::open_menu(phase);
        status_reads = sim::status_register_reads() - s0;
        bench::leave_menu();
        if (us == UINT64_MAX) {
            state.SkipWithError("the menu did not open");
            break;
        }
        state.SetIterationTime(static_cast<double>(us) * 1e-6);
        total += us;
        n++;
    }
    status_wait = 1;
    state.counters["console_ms"] = n ? static_cast<double>(total) / static_cast<double>(n) / 1000.0 : 0;
    state.counters["status_reads"] = static_cast<double>(status_reads);
}

void BM_ListAndOrder256(benchmark::State& state) {
    int32_t count = 0;
    uint64_t console_us = 0;
    for (auto _ : state) {
        uint64_t t0 = 0, t1 = 0;
        double h0 = bench::host_seconds();
        bench::run_module([&] {
            t0 = sim::now();
            count = read_directory(g_table, kListEntries, "ms0:/LIST256/");
            t1 = sim::now();
        });
        state.SetIterationTime(bench::host_seconds() - h0);
        console_us = t1 - t0;
    }
    if (count != kListEntries) state.SkipWithError("short listing");
    state.counters["entries"] = count;
    state.counters["console_ms"] = static_cast<double>(console_us) / 1000.0;
}

uint64_t g_compares = 0;
int32_t counting_compare(const void* a, const void* b) {
    g_compares++;
    return compare_entries(a, b);
}

// The table in four orders: as the directory delivers it, shuffled, already
// ordered, and reversed.
void table_in_order(int order, BrowserEntry* out) {
    static BrowserEntry delivered[256];
    static bool have = false;
    if (!have) {
        // The delivery order: the listing without its sort, read as the module reads.
        int32_t n = 0;
        bench::run_module([&] {
            int32_t d = sceIoDopen("ms0:/LIST256/");
            SceIoDirent e;
            memset(&e, 0, sizeof e);
            while (n < kListEntries && sceIoDread(d, &e) > 0) {
                if (strcmp(e.d_name, ".") != 0 && strcmp(e.d_name, "..") != 0) {
                    BrowserEntry& r = delivered[n++];
                    memset(&r, 0, sizeof r);
                    r.sort_key = 'b';
                    memcpy(r.name, e.d_name, std::min(strlen(e.d_name), sizeof r.name - 1));
                }
                memset(&e, 0, sizeof e);
            }
            sceIoDclose(d);
        });
        have = true;
    }
    memcpy(out, delivered, sizeof delivered);
    if (order == 1) std::shuffle(out, out + kListEntries, std::mt19937(7));
    if (order >= 2) std::sort(out, out + kListEntries, [](const BrowserEntry& a, const BrowserEntry& b) {
        return compare_entries(&a, &b) < 0;
    });
    if (order == 3) std::reverse(out, out + kListEntries);
}

void BM_SortComparisons(benchmark::State& state) {
    int order = static_cast<int>(state.range(0));
    BrowserEntry work[256];
    uint64_t ours = 0, reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        table_in_order(order, work);
        state.ResumeTiming();
        g_compares = 0;
        sort_records(work, kListEntries, sizeof(BrowserEntry), counting_compare);
        ours = g_compares;
        benchmark::DoNotOptimize(work);
    }
    table_in_order(order, work);
    g_compares = 0;
    std::sort(work, work + kListEntries,
              [](const BrowserEntry& a, const BrowserEntry& b) { return counting_compare(&a, &b) < 0; });
    reference = g_compares;
    state.counters["compares"] = static_cast<double>(ours);
    state.counters["std_sort_compares"] = static_cast<double>(reference);
    static const char* const names[] = {"delivered", "shuffled", "ordered", "reversed"};
    state.SetLabel(names[order]);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static bench::Card card;
    bench::make_names(card.root() + "/ROWS", 30, 60);
    bench::make_names(card.root() + "/LIST256", kListEntries, 24, 3);
    sim::Config config = card.card.config;
    config.storage_speed = true;
    bench::boot_and_start(config);

    for (int wait : {1, 0})
        for (int phase : {0, 100'000, 199'000})
            benchmark::RegisterBenchmark("BM_MenuOpen", BM_MenuOpen)
                ->Args({wait, phase})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
    benchmark::RegisterBenchmark("BM_ListAndOrder256", BM_ListAndOrder256)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SortComparisons", BM_SortComparisons)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
