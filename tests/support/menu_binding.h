// A booted console whose drawing library is bound to the module's imports,
// for unit tests that call the module's drawing code without starting it.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>

#include "sim/sim.h"

namespace testing_support {

// Boots the console (once per process) and binds the plug-in's imports, the
// drawing library's five operations among them.
void boot_with_menu_library(const sim::Config& config = sim::Config());

// A piece of the module's code running on a simulated thread of the module.
struct ModuleRun {
    bool done = false;
    uint64_t finished_at = 0;  // console time when the body returned
};
// Starts body on a new module thread; it runs as the console is driven.
std::shared_ptr<ModuleRun> start_module_code(std::function<void()> body, int32_t priority = 30);
// Drives the console until the run is over or max_us have passed; true when over.
bool finish(const std::shared_ptr<ModuleRun>& run, uint64_t max_us);

}  // namespace testing_support
