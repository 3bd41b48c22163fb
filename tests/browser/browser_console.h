// One booted console per test process, with a memory card. Every test works
// in a folder of its own on the card, so the tests also run in one process.
#pragma once

#include <string>

#include "browser/browser.h"
#include "sim/sim.h"
#include "tests/support/harness.h"

namespace browser_test {

inline testing_support::Card& card() { return testing_support::booted_card(); }

inline void put_file(const std::string& relative, const std::string& bytes = "") { card().dir.write(relative, bytes); }
inline void put_dir(const std::string& relative) { card().dir.mkdir(relative); }

}  // namespace browser_test
