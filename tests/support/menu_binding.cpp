/*
 * Binds the drawing library to the module's imports on a booted console and runs pieces of module
 * code on simulated threads until they report completion.
 */
#include "tests/support/menu_binding.h"

namespace testing_support {

void boot_with_menu_library(const sim::Config& config) {
    sim::boot(config);
    sim::bind_plugin_imports_for_tests();
}

// The shared pointer keeps the run alive for both the thread's lambda and the caller, whichever
// lets go first.
std::shared_ptr<ModuleRun> start_module_code(std::function<void()> body, int32_t priority) {
    auto run = std::make_shared<ModuleRun>();
    sim::create_module_thread("ui_piece", priority, [run, body = std::move(body)] {
        body();
        run->done = true;
        run->finished_at = sim::now();
    });
    return run;
}

bool finish(const std::shared_ptr<ModuleRun>& run, uint64_t max_us) {
    return sim::run_until_true([&] { return run->done; }, max_us);
}

}  // namespace testing_support
