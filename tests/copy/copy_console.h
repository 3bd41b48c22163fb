// A booted console for copy tests: a memory card with folders A and B, the
// resident module started, and memory partitions so small that the copy
// buffer is a few KiB, so that a file of a few chunks is quick to copy.
#pragma once

#include <stdint.h>

#include <string>

#include "base/base.h"
#include "copy/copy.h"
#include "core/core.h"
#include "sim/sim.h"
#include "tests/support/harness.h"
#include "tests/support/sweep.h"

namespace copy_test {

// On firmware 6 with a game on model 1, partition 9 is the first candidate.
constexpr uint32_t kChunk = 4096;

inline std::string pattern(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) & 0xFF);
    return s;
}

struct CopyConsole {
    testing_support::Card card;

    explicit CopyConsole(uint32_t chunk = kChunk, bool speed = false) {
        for (int32_t id : {1, 2, 4, 8, 9, 10, 11}) card.config.partition_free[id] = 0;
        if (chunk) card.config.partition_free[9] = sim::block_room(chunk + 4);
        card.config.storage_speed = speed;
        card.dir.mkdir("A");
        card.dir.mkdir("B");
    }

    // Boots and starts the module, then acts as if a menu visit were live, so
    // that boxes are drawn and notices wait for the user.
    void boot() {
        testing_support::boot_and_start(card.config);
        menu_running = 1;
        sim::clear_draw_log();
    }

    std::string path(const std::string& relative) const { return card.dir.path() + "/" + relative; }
    bool exists(const std::string& relative) const { return card.dir.exists(relative); }
    std::string read(const std::string& relative) const { return card.dir.read(relative); }
};

inline std::string progress(uint32_t done_kb, int32_t total_kb) {
    char line[40];
    std::snprintf(line, sizeof line, "%9d/%9d [kB]", static_cast<int>(done_kb), static_cast<int>(total_kb));
    return line;
}

}  // namespace copy_test
