// One booted console per test process, with a memory card for settings files.
// Every test works in a folder of its own on the card, so the tests of this
// program can run in one process or each in its own.
#pragma once

#include <string>

#include "sim/sim.h"
#include "tests/support/harness.h"

namespace settings_test {

inline testing_support::Card& card() { return testing_support::booted_card(); }

// Writes a file on the card and returns its console path ("ms0:/...").
inline std::string put_file(const std::string& relative, const std::string& bytes) {
    card().dir.write(relative, bytes);
    return "ms0:/" + relative;
}

}  // namespace settings_test
