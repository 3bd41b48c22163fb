// The file copy through the simulated console, in process: throughput per
// file size with the largest chunk, throughput against the chunk size, and
// the buffer search's kernel calls against the stepwise search it replaces.
//
//   bench_copy                      quick sizes (1 MiB files, a 4 MiB sweep)
//   bench_copy --kelbo_full         1, 64 and 512 MiB; the sweep on 64 MiB
//
// The storage speed model is off and the clock is virtual: the figures are
// the host's cost of moving the bytes, which is what the reference tools
// (dd, cp; bench/compare_copy.py) are measured against.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/base.h"
#include "bench/support.h"
#include "copy/copy.h"
#include "core/core.h"
#include "sim/sim.h"

namespace fs = std::filesystem;

namespace {

bench::Card* g_card = nullptr;
bool g_full = false;

constexpr uint32_t kMiB = 1024 * 1024;

std::string source_name(uint64_t bytes) { return "A/src-" + std::to_string(bytes) + ".bin"; }

void make_source(uint64_t bytes) {
    std::string path = g_card->root() + "/" + source_name(bytes);
    if (fs::exists(path) && fs::file_size(path) == bytes) return;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(kMiB);
    uint32_t x = 0x9E3779B9u;
    for (uint64_t done = 0; done < bytes;) {
        for (char& c : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        uint64_t n = std::min<uint64_t>(block.size(), bytes - done);
        out.write(block.data(), static_cast<std::streamsize>(n));
        done += n;
    }
}

// Partitions of the process: every one empty but partition 9, the first
// candidate for a game on a later model, which holds the largest chunk.
std::map<int32_t, uint32_t> only_partition_9(uint32_t bytes) {
    std::map<int32_t, uint32_t> m;
    for (auto& [id, b] : sim::default_partitions()) m[id] = 0;
    m[9] = bytes;
    return m;
}

struct CopyFigures {
    double host_s = 0;
    uint64_t calls = 0;
    uint64_t reads = 0;
    int32_t result = 99;
};

CopyFigures copy_once(uint64_t bytes) {
    std::string src = "ms0:/" + source_name(bytes);
    CopyFigures f;
    uint64_t calls = sim::module_call_count(), reads = sim::call_count(sim::Call::IoRead);
    double t0 = bench::host_seconds();
    bench::run_module([&] { f.result = copy_file(src.c_str(), "ms0:/B/target.bin"); });
    f.host_s = bench::host_seconds() - t0;
    f.calls = sim::module_call_count() - calls;
    f.reads = sim::call_count(sim::Call::IoRead) - reads;
    fs::remove(g_card->root() + "/B/target.bin");
    return f;
}

void report(benchmark::State& state, const CopyFigures& f, uint64_t bytes) {
    if (f.result != COPY_OK) state.SkipWithError("the copy failed");
    state.counters["kernel_calls"] = static_cast<double>(f.calls);
    state.counters["reads"] = static_cast<double>(f.reads);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_CopyFile(benchmark::State& state) {
    uint64_t bytes = static_cast<uint64_t>(state.range(0));
    make_source(bytes);
    bench::leave_free(only_partition_9(sim::block_room(COPY_CHUNK_MAX + 4)));
    CopyFigures f;
    for (auto _ : state) {
        f = copy_once(bytes);
        state.SetIterationTime(f.host_s);
    }
    report(state, f, bytes);
}

void BM_CopyChunk(benchmark::State& state) {
    uint64_t bytes = g_full ? 64ull * kMiB : 4ull * kMiB;
    uint32_t chunk = static_cast<uint32_t>(state.range(0));
    make_source(bytes);
    bench::leave_free(only_partition_9(sim::block_room(chunk + 4)));
    CopyFigures f;
    for (auto _ : state) {
        f = copy_once(bytes);
        state.SetIterationTime(f.host_s);
    }
    state.counters["chunk"] = chunk;
    report(state, f, bytes);
}

// Runs one buffer search per iteration and reports its kernel calls,
// allocation attempts and the chunk it found.
template <typename Search>
void measure_search(benchmark::State& state, Search search) {
    bench::leave_free(sim::default_partitions());
    uint64_t calls = 0, attempts = 0;
    uint32_t chunk = 0;
    for (auto _ : state) {
        uint64_t c0 = sim::module_call_count(), a0 = sim::alloc_attempts();
        bench::run_module([&] { partition_free(search(&chunk)); });
        calls = sim::module_call_count() - c0;
        attempts = sim::alloc_attempts() - a0;
    }
    state.counters["kernel_calls"] = static_cast<double>(calls);
    state.counters["alloc_attempts"] = static_cast<double>(attempts);
    state.counters["chunk"] = chunk;
}

// The buffer search with partitions of a few MiB (the simulator's defaults
// for a game on a 64 MiB console: 6 MiB in partition 9).
void BM_BufferSearch(benchmark::State& state) { measure_search(state, copy_buffer_find); }

// Reference: the stepwise search, 25 MiB down in 1 KiB steps, every
// candidate partition tried at each step.
void BM_BufferSearchStepwise(benchmark::State& state) {
    measure_search(state, [](uint32_t* chunk) {
        *chunk = COPY_CHUNK_MAX;
        void* b = nullptr;
        while (*chunk > 0 && (b = partition_alloc(*chunk)) == nullptr) *chunk -= COPY_CHUNK_STEP;
        return b;
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--kelbo_full") == 0)
            g_full = true;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());

    static bench::Card card;
    g_card = &card;
    card.card.dir.mkdir("A");
    card.card.dir.mkdir("B");
    sim::Config config = card.card.config;
    // Room for the largest chunk in partition 9 besides the defaults; each
    // benchmark trims the partitions it needs.
    config.partition_free = sim::default_partitions();
    config.partition_free[9] = sim::block_room(COPY_CHUNK_MAX + 4);
    bench::boot_and_start(config);
    menu_running = 1;  // as in a visit: the progress box is drawn

    auto* file = benchmark::RegisterBenchmark("BM_CopyFile", BM_CopyFile);
    file->Arg(1 * kMiB);
    if (g_full) file->Arg(64 * kMiB)->Arg(512 * kMiB);
    file->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(g_full ? 5 : 3);

    auto* sweep = benchmark::RegisterBenchmark("BM_CopyChunk", BM_CopyChunk);
    std::vector<uint32_t> chunks = {1024, 4096, 16384, 65536, 262144, 1 * kMiB, 4 * kMiB, 16 * kMiB, COPY_CHUNK_MAX};
    if (!g_full) chunks = {4096, 1 * kMiB};
    for (uint32_t c : chunks) sweep->Arg(c);
    sweep->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(g_full ? 5 : 1);

    benchmark::RegisterBenchmark("BM_BufferSearch", BM_BufferSearch)->Unit(benchmark::kMicrosecond)->Iterations(3);
    if (g_full)
        benchmark::RegisterBenchmark("BM_BufferSearchStepwise", BM_BufferSearchStepwise)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
