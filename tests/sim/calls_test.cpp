// The table of console calls as the simulated console serves it: every call it
// lists enters the one counting, logging and fault path, answers a fault in the
// way its result allows, and lives in the service file the table names; the
// module manager loads the library files its registry knows and nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>

#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/module.h"
#include "lib/trevamenu/display.h"
#include "sim/internal.h"
#include "sim/sim.h"
#include "tests/support/harness.h"

namespace {

constexpr int32_t kFault = static_cast<int32_t>(0x80010005);

// Calls fn once from the module's context with every argument zero or null,
// while a fault is due at exactly this use of the call. Whatever the call does
// with such arguments, it must answer the fault before touching them.
template <sim::Call C, typename R, typename... A>
void expect_enters_the_path(const char* name, R (*fn)(A...)) {
    SCOPED_TRACE(name);
    const uint64_t before = sim::call_count(C);
    const size_t logged = sim::call_log().size();
    sim::fail_call(C, before + 1, kFault);
    if constexpr (std::is_void_v<R>) {
        sim::call_as_module([&] { fn(A{}...); });
    } else {
        R answer{};
        sim::call_as_module([&] { answer = fn(A{}...); });
        if constexpr (std::is_pointer_v<R>)
            EXPECT_EQ(answer, nullptr);
        else  // a 64-bit answer carries the code sign-extended, an unsigned one its bits
            EXPECT_EQ(answer, static_cast<R>(kFault));
    }
    sim::clear_faults();
    EXPECT_EQ(sim::call_count(C), before + 1);
    ASSERT_EQ(sim::call_log().size(), logged + 1);
    EXPECT_EQ(sim::call_log().back().call, C);
    EXPECT_EQ(sim::call_log().back().nth_of_call, before + 1);
    EXPECT_NE(sim::call_log().back().site, nullptr);
    EXPECT_EQ(std::string(sim::call_name(C)), name);
}

TEST(CallTable, EveryCallIsCountedLoggedAndFaultedThroughTheSamePath) {
    sim::boot(sim::Config{});
    sim::bind_plugin_imports_for_tests();  // the bound libraries' calls go through the module's imports
    int rows = 0;
#define KELBO_KERNEL(library, identifier, origin, name, service, id, result, parameters) \
    expect_enters_the_path<sim::Call::id>(#name, &name);                                \
    ++rows;
#define KELBO_BOUND(library, identifier, origin, name, service, id, result, parameters) \
    expect_enters_the_path<sim::Call::id>(#name, &name);                               \
    ++rows;
#define KELBO_MENU_IMPORT(library, identifier, origin, name, service, id, result, parameters) ++rows;
#include "platform/calls.def"
    EXPECT_EQ(rows, static_cast<int>(sim::Call::Count));
}

// A release names what it releases as it enters the path, so a fault there
// is noted with that object; a fault on any other call notes nothing.
TEST(CallTable, AFaultedReleaseIsNotedWithTheObjectItNamed) {
    sim::boot(sim::Config{});
    struct Case {
        sim::Call call;
        int32_t (*release)(int32_t);
        bool noted;
    } cases[] = {
        {sim::Call::IoClose, &sceIoClose, true},
        {sim::Call::IoDclose, &sceIoDclose, true},
        {sim::Call::FreePartitionMemory, &sceKernelFreePartitionMemory, true},
        {sim::Call::ResumeThread, &sceKernelResumeThread, true},
        {sim::Call::SuspendThread, &sceKernelSuspendThread, false},
        {sim::Call::GetBlockHeadAddr, nullptr, false},
    };
    int32_t id = 0x4321;
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::call_name(c.call));
        const size_t before = sim::refusals().size();
        sim::fail_call(c.call, sim::call_count(c.call) + 1, kFault);
        sim::call_as_module([&] {
            if (c.release) EXPECT_EQ(c.release(id), kFault);
            else EXPECT_EQ(sceKernelGetBlockHeadAddr(id), nullptr);
        });
        sim::clear_faults();
        ASSERT_EQ(sim::refusals().size(), before + (c.noted ? 1u : 0u));
        if (c.noted) {
            EXPECT_EQ(sim::refusals().back().call, c.call);
            EXPECT_EQ(sim::refusals().back().id, id);
        }
        ++id;
    }
}

// The drawing library's own kernel call is made on the plug-in's thread but is
// not the plug-in's: it is neither counted nor logged, and a fault scheduled
// for it never reaches the library.
TEST(CallTable, TheDrawingLibrarysOwnCallStaysOutOfThePluginsLogAndFaults) {
    sim::boot(sim::Config{});
    sim::fail_call(sim::Call::DisplayGetFrameBuf, 1, kFault);
    const uint64_t calls = sim::module_call_count();
    const size_t logged = sim::call_log().size();
    void* top = nullptr;
    int32_t width = 0, format = -1;
    int32_t answer = kFault;
    sim::call_as_module([&] { answer = sceDisplayGetFrameBuf(&top, &width, &format, 0); });
    sim::clear_faults();
    EXPECT_EQ(answer, 0);
    EXPECT_NE(top, nullptr);
    EXPECT_GE(width, 480);
    EXPECT_EQ(sim::call_count(sim::Call::DisplayGetFrameBuf), 0u);
    EXPECT_EQ(sim::module_call_count(), calls);
    EXPECT_EQ(sim::call_log().size(), logged);
    EXPECT_STREQ(sim::call_name(sim::Call::DisplayGetFrameBuf), "sceDisplayGetFrameBuf");
}

std::string source(const std::string& relative) {
    std::ifstream in(std::string(KELBO_SOURCE_DIR) + "/" + relative);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The table's service column says where a call is implemented: that file
// defines it and enters the common path with its own identity.
TEST(CallTable, EachCallLivesInTheServiceFileTheTableNames) {
    struct Row {
        std::string name, service, id, defined;
    };
    std::vector<Row> rows;
#define KELBO_KERNEL(library, identifier, origin, name, service, id, result, parameters) \
    rows.push_back({#name, #service, #id, #name});
#define KELBO_BOUND(library, identifier, origin, name, service, id, result, parameters) \
    rows.push_back({#name, #service, #id, "sim_" #name});
#define KELBO_MENU_IMPORT(library, identifier, origin, name, service, id, result, parameters) \
    rows.push_back({#name, #service, #id, #name});
#include "platform/calls.def"
    ASSERT_FALSE(rows.empty());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string text = source("sim/" + r.service + ".cpp");
        ASSERT_FALSE(text.empty()) << "no file sim/" << r.service << ".cpp";
        const std::regex definition("\\b" + r.defined + "\\([^;{]*\\)\\s*\\{\\s*SIM_ENTER\\((::)?(sim::)?Call::" +
                                    r.id + "(, *\\w+)?\\);");
        EXPECT_TRUE(std::regex_search(text, definition))
            << "sim/" << r.service << ".cpp does not define " << r.defined << " opening with SIM_ENTER(Call::" << r.id
            << ")";
    }
}

TEST(SimModuleManager, LoadsOnlyTheFilesItsRegistryKnowsAndNamesThemWhenStarted) {
    testing_support::TempDir ms, ef;
    ms.write("seplugins/lib/trevamenu.prx", "lib");
    ms.write("seplugins/trevamenu.prx", "lib");
    ms.write("seplugins/lib/other.prx", "lib");
    ef.write("SEPLUGINS/LIB/TREVAMENU.PRX", "lib");
    sim::Config config;
    config.devices["ms0"] = ms.path();
    config.devices["ef0"] = ef.path();
    sim::boot(config);
    const struct {
        const char* path;
        bool loads;
    } cases[] = {
        {"ms0:/seplugins/lib/other.prx", false},     // a file, but no module the console knows
        {"ms0:/seplugins/trevamenu.prx", false},     // the library's file away from its place
        {"ef0:/SEPLUGINS/LIB/TREVAMENU.PRX", true},  // its place on another drive, in capitals
        {"ms0:/seplugins/lib/trevamenu.prx", true},
    };
    for (const auto& c : cases) {
        int32_t id = sceKernelLoadModule(c.path, 0, nullptr);
        if (c.loads)
            EXPECT_GE(id, 0) << c.path;
        else
            EXPECT_EQ(id, SCE_ERROR_UNKNOWN_MODULE_FILE) << c.path;
    }
    EXPECT_EQ(sceKernelLoadModule("ms0:/seplugins/lib/missing.prx", 0, nullptr), SCE_ERROR_MODULE_NO_FILE);
    // Loaded is not started: the library is not there until its module starts,
    // and then under the name of the library its file holds.
    EXPECT_FALSE(sim::module_loaded("trevaMenu"));
    EXPECT_EQ(sceKernelFindModuleByName("trevaMenu"), nullptr);
    int32_t id = sceKernelLoadModule("ms0:/seplugins/lib/trevamenu.prx", 0, nullptr);
    ASSERT_GE(id, 0);
    int32_t status = -1;
    ASSERT_EQ(sceKernelStartModule(id, 0, nullptr, &status, nullptr), id);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sim::module_loaded("trevaMenu"));
    EXPECT_NE(sceKernelFindModuleByName("trevaMenu"), nullptr);
}

TEST(SimModuleManager, ExportTablesHoldEachBoundLibrarysRowsAndNothingElse) {
    const auto& bridge = sim::detail::library_exports("KUBridge");
    ASSERT_EQ(bridge.size(), 1u);
    EXPECT_EQ(bridge.begin()->first, static_cast<uint32_t>(NID_KU_KERNEL_GET_MODEL));
    EXPECT_EQ(bridge.begin()->second, reinterpret_cast<void*>(&sim_kuKernelGetModel));
    // A library linked by name has no export table to bind.
    EXPECT_TRUE(sim::detail::library_exports("IoFileMgrForKernel").empty());
    // Every library the registry knows has functions in the table.
    for (const auto& image : sim::detail::loadable_images())
        EXPECT_FALSE(sim::detail::library_exports(image.library).empty()) << image.library;
}

}  // namespace
