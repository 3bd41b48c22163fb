// Loading the drawing library at start-up.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "core/core.h"
#include "platform/kernel.h"
#include "sim/sim.h"
#include "tests/support/harness.h"

namespace {

using testing_support::TempDir;

// Each drive gets its own temporary directory, mapped to ms0 and ef0, and only the drives asked
// for hold the library file. Both devices are mapped even when empty, so a search of the empty
// drive finds no file.
struct Drives {
    TempDir ms, ef;
    sim::Config config;
    Drives(bool on_ms, bool on_ef) {
        if (on_ms) ms.write("seplugins/lib/trevamenu.prx", "lib");
        if (on_ef) ef.write("seplugins/lib/trevamenu.prx", "lib");
        config.devices["ms0"] = ms.path();
        config.devices["ef0"] = ef.path();
    }
};

// With the library marked as already loaded, load_menu_library returns 0 and makes no LoadModule
// call and no start.
TEST(ModuleLoading, AlreadyLoadedLibraryIsUsedAsItIs) {
    Drives d(true, false);
    d.config.trevamenu_preloaded = true;
    sim::boot(d.config);
    EXPECT_EQ(load_menu_library(), 0);
    EXPECT_TRUE(sim::module_starts().empty());
    EXPECT_EQ(sim::call_count(sim::Call::LoadModule), 0u);
}

// Each case runs in a forked child so that every boot starts from a fresh simulation. The child
// reports through its exit status, which the parent checks.
TEST(ModuleLoading, MemoryCardFirstThenInternalStorageThenTheSecondError) {
    struct Case {
        const char* name;
        bool ms, ef;
        const char* started;
    } cases[] = {
        {"memory_card", true, true, "ms0:/seplugins/lib/trevamenu.prx"},
        {"internal_only", false, true, "ef0:/seplugins/lib/trevamenu.prx"},
        {"nowhere", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = fork();
        if (pid == 0) {
            Drives d(c.ms, c.ef);
            sim::boot(d.config);
            int32_t r = -1;
            sim::create_module_thread("module", 30, [&] { r = load_menu_library(); });
            sim::run_for(1000);
            auto starts = sim::module_starts();
            bool ok;
            if (c.started) {
                // A successful load returns a positive value and starts exactly one module, from
                // the first drive that has the file: ms0 when both have it.
                ok = r > 0 && starts.size() == 1 && starts[0].path == c.started && sim::module_loaded("trevaMenu");
            } else {
                // With the file on neither drive, LoadModule is tried twice, once per drive, and
                // the result is SCE_ERROR_MODULE_NO_FILE.
                ok = r == SCE_ERROR_MODULE_NO_FILE && starts.empty() && sim::call_count(sim::Call::LoadModule) == 2;
            }
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(ModuleLoading, ArgumentBlockIsThePathAndItsTerminator) {
    Drives d(true, false);
    sim::boot(d.config);
    ASSERT_GT(load_menu_library(), 0);
    auto starts = sim::module_starts();
    ASSERT_EQ(starts.size(), 1u);
    // 33 is the 32 characters of "ms0:/seplugins/lib/trevamenu.prx" plus its terminating NUL.
    EXPECT_EQ(starts[0].arglen, 33u);
    EXPECT_EQ(std::string(starts[0].args.begin(), starts[0].args.end()),
              std::string("ms0:/seplugins/lib/trevamenu.prx") + '\0');
}

TEST(ModuleLoading, OptionRecordNamesTheKernelPartitionForCodeAndData) {
    Drives d(true, false);
    sim::boot(d.config);
    ASSERT_GT(load_menu_library(), 0);
    auto loads = sim::module_loads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].path, "ms0:/seplugins/lib/trevamenu.prx");
    EXPECT_EQ(loads[0].flags, 0);
    const std::vector<uint8_t> expected = {20, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(loads[0].option, expected);
}

// The first StartModule fails once a load has succeeded. The second load, from ef0, is then
// started, so two loads are recorded but only one start.
TEST(ModuleLoading, AModuleThatLoadsButFailsToStartIsRetriedFromTheInternalStorage) {
    Drives d(true, true);
    sim::boot(d.config);
    sim::fail_call(sim::Call::StartModule, 1, SCE_ERROR_UNKNOWN_MODULE_FILE);
    int32_t r = -1;
    sim::create_module_thread("module", 30, [&] { r = load_menu_library(); });
    sim::run_for(1000);
    auto loads = sim::module_loads();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1].path, "ef0:/seplugins/lib/trevamenu.prx");
    EXPECT_GT(r, 0);
    auto starts = sim::module_starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].path, "ef0:/seplugins/lib/trevamenu.prx");
}

TEST(ModuleLoading, ExtraStringsAreCutAtTheEndOfTheBlock) {
    Drives d(true, false);
    sim::boot(d.config);
    std::string big(1500, 'x'), more(1000, 'y');
    const char* strings[] = {"alpha", big.c_str(), more.c_str(), "never"};
    ASSERT_GT(load_start_module("ms0:/seplugins/lib/trevamenu.prx", 1, 4, strings), 0);
    auto starts = sim::module_starts();
    ASSERT_EQ(starts.size(), 1u);
    // The block is capped at 2048 bytes. The path and its NUL take 33, "alpha" and its NUL 6, and
    // big and its NUL 1501, making 1540. The remaining room fits 507 y's plus a NUL, which makes
    // 2048, and "never" is dropped entirely.
    EXPECT_EQ(starts[0].arglen, 2048u);
    std::string block(starts[0].args.begin(), starts[0].args.end());
    std::string expected = std::string("ms0:/seplugins/lib/trevamenu.prx") + '\0' + "alpha" + '\0' + big + '\0';
    expected += more.substr(0, 2048 - expected.size() - 1) + '\0';
    EXPECT_EQ(block, expected);
}

}  // namespace
