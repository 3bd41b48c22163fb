// One copy_file through the simulated console, for whole-process comparisons
// with dd and cp (bench/compare_copy.py).
//
//   kelbo-copy-once CARD_DIR SOURCE TARGET [--speed]
//   kelbo-copy-once CARD_DIR --search-only
//
// CARD_DIR is mapped to ms0:; SOURCE and TARGET are paths below it. The
// partitions hold exactly the largest chunk (25 MiB) in partition 9; with
// --speed, the memory card's speed model is on and the partitions are the
// simulator's defaults (6 MiB in partition 9). Prints
// one line of figures: the host time of copy_file alone, the module's kernel
// calls, reads, and the console time before the first read. --search-only
// times the buffer search alone in the fresh process (its first use of the
// host memory behind the 25 MiB buffer).
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "base/base.h"
#include "bench/support.h"
#include "copy/copy.h"
#include "core/core.h"
#include "sim/sim.h"

int main(int argc, char** argv) {
    bool search_only = argc == 3 && strcmp(argv[2], "--search-only") == 0;
    if (argc < 4 && !search_only) {
        fprintf(stderr, "usage: kelbo-copy-once CARD_DIR SOURCE TARGET [--speed] | CARD_DIR --search-only\n");
        return 2;
    }
    std::string card = argv[1];
    std::string source = search_only ? "" : std::string("ms0:/") + argv[2];
    std::string target = search_only ? "" : std::string("ms0:/") + argv[3];
    bool speed = argc > 4 && strcmp(argv[4], "--speed") == 0;

    // The drawing library the module loads at start-up.
    std::filesystem::create_directories(card + "/seplugins/lib");
    testing_support::write_host_file(card + "/seplugins/lib/trevamenu.prx", "stand-in\n");

    sim::Config config;
    config.devices["ms0"] = card;
    if (speed) {
        // The console's case: the memory card's speeds and partitions of a
        // few MiB (the simulator's defaults for a game on a 64 MiB console).
        config.partition_free = sim::default_partitions();
        config.storage_speed = true;
    } else {
        for (auto& [id, b] : sim::default_partitions()) config.partition_free[id] = 0;
        config.partition_free[9] = sim::block_room(COPY_CHUNK_MAX + 4);
    }
    bench::boot_and_start(config);
    menu_running = 1;
    sim::clear_draw_log();

    if (search_only) {
        uint32_t chunk = 0;
        uint64_t calls = sim::module_call_count();
        double t0 = bench::host_seconds();
        bench::run_module([&] { partition_free(copy_buffer_find(&chunk)); });
        printf("search_s=%.6f chunk=%u kernel_calls=%llu\n", bench::host_seconds() - t0, chunk,
               static_cast<unsigned long long>(sim::module_call_count() - calls));
        return 0;
    }

    uint64_t calls = sim::module_call_count();
    int32_t result = 99;
    uint64_t start = sim::now();
    double t0 = bench::host_seconds();
    bench::run_module([&] {
        start = sim::now();
        result = copy_file(source.c_str(), target.c_str());
    });
    double host_s = bench::host_seconds() - t0;
    // The progress line is drawn right before each read: its first drawing
    // ends the time before the first read.
    uint64_t first = bench::first_draw_at(0, sim::Call::MenuPrint, 32, 54);
    printf("result=%d copy_s=%.6f kernel_calls=%llu reads=%llu before_first_read_us=%llu\n", result, host_s,
           static_cast<unsigned long long>(sim::module_call_count() - calls),
           static_cast<unsigned long long>(sim::call_count(sim::Call::IoRead)),
           static_cast<unsigned long long>(first == UINT64_MAX ? 0 : first - start));
    return result == COPY_OK ? 0 : 1;
}
