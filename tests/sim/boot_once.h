// The drawing-library and formatter tests need a booted console only for its
// configuration and clock; one boot serves every such test of a process.
#pragma once

#include "sim/sim.h"

inline void boot_once_for_library_tests() {
    static const bool booted = [] {
        sim::boot(sim::Config{});
        return true;
    }();
    (void)booted;
}
