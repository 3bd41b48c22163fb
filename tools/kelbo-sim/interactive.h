// The simulator program's window (built when SDL2 is found).
#pragma once

#include "tools/kelbo-sim/options.h"

namespace kelbo_sim {

// Runs the booted console in a window on the wall clock until the window is
// closed. Returns the program's exit status.
int run_interactive(const Options& options);

}  // namespace kelbo_sim
