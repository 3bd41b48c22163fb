// The simulated kernel: a fault here would mislead every scenario test.
#include <gtest/gtest.h>

#include <functional>

#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/module.h"
#include "sim/sim.h"
#include "tests/support/harness.h"

namespace {

sim::Config plain() {
    sim::Config c;
    return c;
}

TEST(SimKernel, VirtualClockMovesOnlyWhenEveryThreadWaits) {
    sim::boot(plain());
    std::vector<uint64_t> wakes;
    sim::create_app_thread("sleeper", 40, [&] {
        for (int i = 0; i < 3; ++i) {
            sceKernelDelayThread(250000);
            wakes.push_back(sim::now());
        }
    });
    sim::run_for(1'000'000);
    EXPECT_EQ(wakes, (std::vector<uint64_t>{250000, 500000, 750000}));
    EXPECT_EQ(sim::now(), 1'000'000u);
}

TEST(SimKernel, VerticalBlankComesSixtyTimesASecond) {
    sim::boot(plain());
    int frames = 0;
    sim::create_app_thread("frames", 40, [&] {
        for (;;) {
            sceDisplayWaitVblankStart();
            frames++;
        }
    });
    sim::run_for(1'000'000);
    EXPECT_EQ(frames, 60);
}

TEST(SimKernel, SuspendedThreadMakesNoProgressAndGoesOnWhereItStopped) {
    sim::boot(plain());
    int counter = 0;
    int32_t id = sim::create_app_thread("counter", 40, [&] {
        for (;;) {
            counter++;
            sceKernelDelayThread(1000);
        }
    });
    sim::run_for(10'000);
    int before = counter;
    EXPECT_GT(before, 5);
    ASSERT_EQ(sceKernelSuspendThread(id), 0);
    sim::run_for(50'000);
    EXPECT_EQ(counter, before);
    EXPECT_EQ(sceKernelSuspendThread(id), SCE_ERROR_THREAD_ALREADY_SUSPENDED);
    ASSERT_EQ(sceKernelResumeThread(id), 0);
    EXPECT_EQ(sceKernelResumeThread(id), SCE_ERROR_THREAD_NOT_SUSPENDED);
    sim::run_for(10'000);
    EXPECT_GT(counter, before);
    EXPECT_LE(counter, before + 12);
}

TEST(SimKernel, ThreadStatusWordShowsWaitingAndSuspended) {
    sim::boot(plain());
    int32_t id = sim::create_app_thread("waiter", 40, [] {
        for (;;) sceKernelDelayThread(1000000);
    });
    sim::run_for(10);
    SceKernelThreadInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(sceKernelReferThreadStatus(id, &info), 0);
    EXPECT_EQ(info.status, PSP_THREAD_WAITING);
    EXPECT_EQ(info.attr & PSP_THREAD_ATTR_USER, PSP_THREAD_ATTR_USER);
    sceKernelSuspendThread(id);
    ASSERT_EQ(sceKernelReferThreadStatus(id, &info), 0);
    EXPECT_EQ(info.status, PSP_THREAD_WAITING | PSP_THREAD_SUSPEND);
    EXPECT_EQ(sceKernelReferThreadStatus(0x7fff0000, &info), SCE_ERROR_UNKNOWN_THID);
}

TEST(SimKernel, HigherPriorityRunsFirstAndEqualPrioritiesTakeTurns) {
    sim::boot(plain());
    std::string order;
    auto body = [&](char c) {
        return [&order, c] {
            for (int i = 0; i < 2; ++i) {
                order.push_back(c);
                sceKernelDelayThread(100);
            }
        };
    };
    sim::create_app_thread("low", 60, body('l'));
    sim::create_app_thread("a", 30, body('a'));
    sim::create_app_thread("b", 30, body('b'));
    sim::run_for(1000);
    EXPECT_EQ(order, "ablabl");
}

TEST(SimKernel, IdListCountsWhatItWroteAndNeverMoreThanTheCapacity) {
    sim::boot(plain());
    for (int i = 0; i < 70; ++i)
        sim::create_app_thread("t" + std::to_string(i), 40, [] {
            for (;;) sceKernelDelayThread(1000000);
        });
    int32_t ids[80];
    for (auto& id : ids) id = 0x5A5A5A5A;
    int32_t count = -1;
    ASSERT_EQ(sceKernelGetThreadmanIdList(SCE_KERNEL_TMID_Thread, ids, 64, &count), 0);
    EXPECT_EQ(count, 64);
    EXPECT_EQ(ids[64], 0x5A5A5A5A);
}

TEST(SimKernel, PartitionsAccountForEveryBlock) {
    sim::Config c = plain();
    c.partition_free = {{2, 1 << 20}};
    sim::boot(c);
    int32_t a = sceKernelAllocPartitionMemory(2, "mem_alloc", 0, 600 * 1024, nullptr);
    ASSERT_GT(a, 0);
    EXPECT_NE(sceKernelGetBlockHeadAddr(a), nullptr);
    EXPECT_LT(sceKernelAllocPartitionMemory(2, "mem_alloc", 0, 600 * 1024, nullptr), 0);
    EXPECT_EQ(sim::live_blocks(), 1);
    EXPECT_EQ(sceKernelAllocPartitionMemory(99, "mem_alloc", 0, 16, nullptr), SCE_ERROR_ILLEGAL_ARGUMENT);  // out of range
    EXPECT_EQ(sceKernelAllocPartitionMemory(2, "mem_alloc", 7, 16, nullptr), SCE_ERROR_ALLOC_TYPE);
    EXPECT_EQ(sceKernelFreePartitionMemory(a), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
    EXPECT_NE(sceKernelFreePartitionMemory(a), 0);
    EXPECT_GT(sceKernelAllocPartitionMemory(2, "mem_alloc", 0, 1 << 20, nullptr), 0);
}

TEST(SimKernel, FaultInjectionHitsTheKthUseOfTheModulesCallOnly) {
    sim::boot(plain());
    sim::fail_call(sim::Call::DelayThread, 2, SCE_ERROR_NOSPC);
    std::vector<int32_t> results;
    sim::create_app_thread("app", 40, [&] { results.push_back(sceKernelDelayThread(1)); });
    sim::create_module_thread("module", 40, [&] {
        for (int i = 0; i < 3; ++i) results.push_back(sceKernelDelayThread(1));
    });
    sim::run_for(1000);
    // The application's call is not the module's and is not counted.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, SCE_ERROR_NOSPC, 0}));
    EXPECT_EQ(sim::call_count(sim::Call::DelayThread), 3u);
    ASSERT_EQ(sim::call_log().size(), 3u);
    EXPECT_EQ(sim::call_log()[2].nth_of_call, 3u);
    EXPECT_NE(sim::call_log()[0].site, nullptr);
}

TEST(SimKernel, EventAtAChosenCallRunsBeforeThatCall) {
    sim::boot(plain());
    static int32_t seen_at = -1;
    static uint64_t calls_when_seen = 0;
    static SceSysEventHandler handler{};
    handler.size = 64;
    handler.name = "test";
    handler.type_mask = 0xFF00;
    handler.handler = [](int32_t id, char*, void*, int32_t*) -> int32_t {
        seen_at = id;
        calls_when_seen = sim::module_call_count();
        return 0;
    };
    ASSERT_EQ(sceKernelRegisterSysEventHandler(&handler), 0);
    EXPECT_EQ(sceKernelRegisterSysEventHandler(&handler), SCE_ERROR_SYSEVENT_DUP);
    sim::deliver_event_at_call(3, 0x100);
    sim::create_module_thread("module", 40, [] {
        for (int i = 0; i < 5; ++i) sceKernelDelayThread(1);
    });
    sim::run_for(1000);
    EXPECT_EQ(seen_at, 0x100);
    EXPECT_EQ(calls_when_seen, 3u);
    EXPECT_EQ(sim::deliver_event(0x10000), 0);  // a resume event is outside the mask
}

TEST(SimKernel, ClockIsA32BitCountThatWraps) {
    sim::Config c = plain();
    c.clock_offset = 0xFFFFFFFFu - 500;
    sim::boot(c);
    uint32_t before = sceKernelLibcClock();
    sim::run_for(1000);
    uint32_t after = sceKernelLibcClock();
    EXPECT_LT(after, before);
    EXPECT_EQ(after - before, 1000u);
}

TEST(SimLoader, RefusesAModuleWithoutKernelInformation) {
    sim::boot(plain());
    EXPECT_LT(sim::load_module_image(nullptr), 0);
    ModuleInfo user = module_info;
    user.attribute = 0;
    EXPECT_LT(sim::load_module_image(&user), 0);
    ModuleInfo no_exports = module_info;
    no_exports.ent_top = no_exports.ent_end = nullptr;
    EXPECT_LT(sim::load_module_image(&no_exports), 0);
}

TEST(SimLoader, ModuleInformationAndImportsCarryTheConsolesValues) {
    EXPECT_STREQ(module_info.name, "kelbo");
    EXPECT_EQ(module_info.attribute, 0x1000);
    EXPECT_EQ(module_info.version[0], 0);
    EXPECT_EQ(module_info.version[1], 0);
    bool menu = false, bridge = false;
    for (const ImportEntry* e = module_info.stub_top; e < module_info.stub_end; ++e) {
        std::vector<uint32_t> nids(e->nids, e->nids + e->func_count);
        if (std::string(e->lib_name) == "trevaMenu") {
            menu = true;
            EXPECT_EQ(e->attribute, 0x4009);
            EXPECT_EQ(nids, (std::vector<uint32_t>{0x483DAE95, 0x7AD3AB39, 0xE78FBB5D, 0x6F97BC8F, 0x76352024}));
        }
        if (std::string(e->lib_name) == "KUBridge") {
            bridge = true;
            EXPECT_EQ(nids, (std::vector<uint32_t>{0x24331850}));
        }
    }
    EXPECT_TRUE(menu);
    EXPECT_TRUE(bridge);
    const ExportEntry& sys = module_info.ent_top[0];
    EXPECT_EQ(sys.lib_name, nullptr);
    ASSERT_EQ(sys.func_count, 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sys.table[0]), 0xD632ACDBu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sys.table[1]), 0xCEE8593Cu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sys.table[2]), 0xF01D73A7u);
}

TEST(SimLoaderDeathTest, CallingTheDrawingLibraryBeforeItIsBoundIsAFault) {
    EXPECT_DEATH(
        {
            sim::boot(plain());
            MenuCanvas canvas{};
            menu_print(0, 0, 0, 0, "x", &canvas);
        },
        "before the kernel bound it");
}

// Every refusal of the kernel's thread, memory, module and event services, by
// the console's code. One row per case; the service is named first.
TEST(SimKernel, EveryRefusalIsTheConsolesCode) {
    testing_support::TempDir card;
    card.write("ms/notamodule.prx", "not a module");
    card.write("ms/seplugins/lib/trevamenu.prx", "library");
    sim::Config c = plain();
    c.devices["ms0"] = card.path() + "/ms";
    c.partition_free = {{2, 1 << 20}};
    sim::boot(c);

    int32_t dormant = sceKernelCreateThread("dormant", [](uint32_t, void*) -> int32_t { return 0; }, 40, 0x1000, 0,
                                            nullptr);
    ASSERT_GE(dormant, 0);
    int32_t running = sim::create_app_thread("running", 40, [] {
        for (;;) sceKernelDelayThread(1'000'000);
    });
    int32_t self_suspend = 0, self_resume = 0;
    sim::create_app_thread("self", 40, [&] {
        self_suspend = sceKernelSuspendThread(sceKernelGetThreadId());
        self_resume = sceKernelResumeThread(sceKernelGetThreadId());
        for (;;) sceKernelDelayThread(1'000'000);
    });
    sim::run_for(10);
    ASSERT_EQ(sceKernelSuspendThread(running), 0);
    SceKernelThreadInfo short_info{};
    short_info.size = 100;
    int32_t ids[4], count = 0;
    int32_t module = sceKernelLoadModule("ms0:/seplugins/lib/trevamenu.prx", 0, nullptr);
    ASSERT_GE(module, 0);
    int32_t status = 0;
    ASSERT_GE(sceKernelStartModule(module, 0, nullptr, &status, nullptr), 0);
    SceKernelLMOption bad_option{};
    bad_option.size = 16;
    static SceSysEventHandler handler{};
    handler.size = 64;
    handler.name = "twice";
    ASSERT_EQ(sceKernelRegisterSysEventHandler(&handler), 0);
    constexpr int32_t kUnknownId = 0x7fff0000;

    const struct {
        const char* service;
        const char* what;
        std::function<int32_t()> call;
        int32_t err;
    } cases[] = {
        {"CreateThread", "no entry", [] { return sceKernelCreateThread("t", nullptr, 40, 0x1000, 0, nullptr); },
         SCE_ERROR_ILLEGAL_ENTRY},
        {"CreateThread", "priority 0",
         [] { return sceKernelCreateThread("t", [](uint32_t, void*) -> int32_t { return 0; }, 0, 0x1000, 0, nullptr); },
         SCE_ERROR_ILLEGAL_PRIORITY},
        {"CreateThread", "priority 127",
         [] { return sceKernelCreateThread("t", [](uint32_t, void*) -> int32_t { return 0; }, 127, 0x1000, 0, nullptr); },
         SCE_ERROR_ILLEGAL_PRIORITY},
        {"StartThread", "unknown id", [] { return sceKernelStartThread(kUnknownId, 0, nullptr); },
         SCE_ERROR_UNKNOWN_THID},
        {"StartThread", "started twice", [&] { return sceKernelStartThread(running, 0, nullptr); },
         SCE_ERROR_THREAD_NOT_DORMANT},
        {"ExitDeleteThread", "outside any thread", [] { return sceKernelExitDeleteThread(0); },
         SCE_ERROR_ILLEGAL_THREAD},
        {"GetThreadmanIdList", "a kind other than threads",
         [&] { return sceKernelGetThreadmanIdList(2, ids, 4, &count); }, SCE_ERROR_ILLEGAL_ARGUMENT},
        {"ReferThreadStatus", "unknown id", [&] { return sceKernelReferThreadStatus(kUnknownId, &short_info); },
         SCE_ERROR_UNKNOWN_THID},
        {"ReferThreadStatus", "record size not 104", [&] { return sceKernelReferThreadStatus(running, &short_info); },
         SCE_ERROR_ILLEGAL_ARGUMENT},
        {"SuspendThread", "unknown id", [] { return sceKernelSuspendThread(kUnknownId); }, SCE_ERROR_UNKNOWN_THID},
        {"SuspendThread", "not started", [&] { return sceKernelSuspendThread(dormant); }, SCE_ERROR_THREAD_DORMANT},
        {"SuspendThread", "twice", [&] { return sceKernelSuspendThread(running); },
         SCE_ERROR_THREAD_ALREADY_SUSPENDED},
        {"SuspendThread", "itself", [&] { return self_suspend; }, SCE_ERROR_ILLEGAL_THREAD},
        {"ResumeThread", "unknown id", [] { return sceKernelResumeThread(kUnknownId); }, SCE_ERROR_UNKNOWN_THID},
        {"ResumeThread", "not suspended", [&] { return sceKernelResumeThread(dormant); },
         SCE_ERROR_THREAD_NOT_SUSPENDED},
        {"ResumeThread", "itself", [&] { return self_resume; }, SCE_ERROR_ILLEGAL_THREAD},
        {"AllocPartitionMemory", "partition 0", [] { return sceKernelAllocPartitionMemory(0, "m", 0, 16, nullptr); },
         SCE_ERROR_ILLEGAL_ARGUMENT},
        {"AllocPartitionMemory", "partition 13", [] { return sceKernelAllocPartitionMemory(13, "m", 0, 16, nullptr); },
         SCE_ERROR_ILLEGAL_ARGUMENT},
        {"AllocPartitionMemory", "block type 3", [] { return sceKernelAllocPartitionMemory(2, "m", 3, 16, nullptr); },
         SCE_ERROR_ALLOC_TYPE},
        {"AllocPartitionMemory", "size 0", [] { return sceKernelAllocPartitionMemory(2, "m", 0, 0, nullptr); },
         SCE_ERROR_BLOCK_ALLOC_FAILED},
        {"AllocPartitionMemory", "more than is free",
         [] { return sceKernelAllocPartitionMemory(2, "m", 0, (1 << 20) + 1, nullptr); }, SCE_ERROR_BLOCK_ALLOC_FAILED},
        {"FreePartitionMemory", "unknown block", [] { return sceKernelFreePartitionMemory(kUnknownId); },
         SCE_ERROR_ILLEGAL_BLOCK},
        {"LoadModule", "no such file", [] { return sceKernelLoadModule("ms0:/nope.prx", 0, nullptr); },
         SCE_ERROR_MODULE_NO_FILE},
        {"LoadModule", "not a module", [] { return sceKernelLoadModule("ms0:/notamodule.prx", 0, nullptr); },
         SCE_ERROR_UNKNOWN_MODULE_FILE},
        {"LoadModule", "option record of another size",
         [&] { return sceKernelLoadModule("ms0:/seplugins/lib/trevamenu.prx", 0, &bad_option); },
         SCE_ERROR_ILLEGAL_ARGUMENT},
        {"StartModule", "unknown id", [&] { return sceKernelStartModule(kUnknownId, 0, nullptr, &status, nullptr); },
         SCE_ERROR_UNKNOWN_MODULE},
        {"StartModule", "started twice", [&] { return sceKernelStartModule(module, 0, nullptr, &status, nullptr); },
         SCE_ERROR_MODULE_ALREADY_STARTED},
        {"RegisterSysEventHandler", "twice", [] { return sceKernelRegisterSysEventHandler(&handler); },
         SCE_ERROR_SYSEVENT_DUP},
        {"RegisterSysEventHandler", "no record", [] { return sceKernelRegisterSysEventHandler(nullptr); },
         SCE_ERROR_ILLEGAL_ARGUMENT},
    };
    for (const auto& k : cases) EXPECT_EQ(k.call(), k.err) << k.service << ": " << k.what;
    EXPECT_EQ(sim::live_blocks(), 0);
}

}  // namespace
