// The simulated kernel: a fault here would mislead every scenario test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/module.h"
#include "sim/sim.h"
#include "tests/support/harness.h"
#include "tests/support/sweep.h"

namespace {

// Default configuration for sim::boot; tests that need special devices, partitions or clock
// offsets copy it and set those fields before booting.
sim::Config plain() {
    sim::Config c;
    return c;
}

// The sleeper's three waits of 250000 each end at 250000, 500000 and 750000; after that no thread
// is runnable, yet run_for still brings the clock to exactly its target of 1'000'000.
TEST(SimKernel, VirtualClockMovesOnlyWhenEveryThreadWaits) {
    sim::boot(plain());
    std::vector<uint64_t> wakes;
    sim::create_app_thread("sleeper", 40, [&] {
        for (int i = 0; i < 3; ++i) {
            sceKernelDelayThread(250000);
            wakes.push_back(sim::now());
        }
    });
    // Each delay can end only once the clock has been moved, so the wake times pushed below are
    // exact multiples of 250000.
    sim::run_for(1'000'000);
    EXPECT_EQ(wakes, (std::vector<uint64_t>{250000, 500000, 750000}));
    EXPECT_EQ(sim::now(), 1'000'000u);
}

// The loop never ends, so the count is whatever run_for allows: one simulated second of 1'000'000
// clock units must end exactly 60 vertical-blank waits, neither 59 nor 61.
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

// The thread counts once per 1000-unit wait, so 10'000 units give roughly ten increments; a
// suspended thread must not count even though its waits keep running out.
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
    // A loose lower bound: it only shows the thread ran several times, not the exact count.
    EXPECT_GT(before, 5);
    ASSERT_EQ(sceKernelSuspendThread(id), 0);
    sim::run_for(50'000);
    // Fifty thousand units pass while suspended; with a 1000-unit delay, fifty increments would be
    // due if suspension were ignored.
    EXPECT_EQ(counter, before);
    EXPECT_EQ(sceKernelSuspendThread(id), SCE_ERROR_THREAD_ALREADY_SUSPENDED);
    ASSERT_EQ(sceKernelResumeThread(id), 0);
    // A second resume is refused because the first one already cleared the suspension.
    EXPECT_EQ(sceKernelResumeThread(id), SCE_ERROR_THREAD_NOT_SUSPENDED);
    sim::run_for(10'000);
    EXPECT_GT(counter, before);
    // Ten thousand more units allow about ten wakes; the margin of 12 also covers a wait that ran
    // out while suspended and is served as soon as the thread is resumed.
    EXPECT_LE(counter, before + 12);
}

TEST(SimKernel, ThreadStatusWordShowsWaitingAndSuspended) {
    sim::boot(plain());
    int32_t id = sim::create_app_thread("waiter", 40, [] {
        for (;;) sceKernelDelayThread(1000000);
    });
    // Ten units are enough for the thread to start and enter its long delay, so it is reported as
    // waiting.
    sim::run_for(10);
    SceKernelThreadInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(sceKernelReferThreadStatus(id, &info), 0);
    EXPECT_EQ(info.status, PSP_THREAD_WAITING);
    EXPECT_EQ(info.attr & PSP_THREAD_ATTR_USER, PSP_THREAD_ATTR_USER);
    sceKernelSuspendThread(id);
    ASSERT_EQ(sceKernelReferThreadStatus(id, &info), 0);
    // Suspension is added to the status as a separate bit; the thread stays waiting on its delay
    // underneath.
    EXPECT_EQ(info.status, PSP_THREAD_WAITING | PSP_THREAD_SUSPEND);
    // An id never handed out by this boot must be reported as unknown, not as a bad argument.
    EXPECT_EQ(sceKernelReferThreadStatus(0x7fff0000, &info), SCE_ERROR_UNKNOWN_THID);
}

// A lower priority number runs first: a and b at 30 run before low at 60.
TEST(SimKernel, HigherPriorityRunsFirstAndEqualPrioritiesTakeTurns) {
    sim::boot(plain());
    std::string order;
    // body builds one thread function per letter; the inner lambda keeps the letter by value and
    // the order string by reference, which outlives the run.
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
    // Trace: a pushes and waits, b pushes and waits, then low; at time 100 a and b wake in the
    // order they went to sleep and both run before low, so each round reads "abl".
    EXPECT_EQ(order, "ablabl");
}

TEST(SimKernel, IdListCountsEveryThreadAndWritesNoMoreThanTheCapacity) {
    sim::boot(plain());
    for (int i = 0; i < 70; ++i)
        sim::create_app_thread("t" + std::to_string(i), 40, [] {
            for (;;) sceKernelDelayThread(1000000);
        });
    // Eighty slots but a capacity of 64 is passed, so the slots from 64 on show any write past the
    // capacity.
    int32_t ids[80];
    // A sentinel that no thread id is expected to equal, so an overwritten slot is detectable.
    for (auto& id : ids) id = 0x5A5A5A5A;
    int32_t count = -1;
    ASSERT_EQ(sceKernelGetThreadmanIdList(SCE_KERNEL_TMID_Thread, ids, 64, &count), 0);
    EXPECT_EQ(count, 74) << "four system threads and seventy of the application's";
    // Slot 64 is the first one past the given capacity and must keep the sentinel while count
    // still reports all 74.
    EXPECT_EQ(ids[64], 0x5A5A5A5A);
    count = -1;
    ASSERT_EQ(sceKernelGetThreadmanIdList(SCE_KERNEL_TMID_Thread, nullptr, 0, &count), 0);
    EXPECT_EQ(count, 74) << "size 0 asks how many there are";

    // The thread-state lists: suspended (0x42) and dormant (0x43) threads.
    int32_t dormant = sceKernelCreateThread("dormant", [](uint32_t, void*) -> int32_t { return 0; }, 40, 0x1000, 0,
                                            nullptr);
    // ids[10] holds the eleventh listed id from the call above; it is suspended so the 0x42 list
    // has exactly one entry.
    ASSERT_EQ(sceKernelSuspendThread(ids[10]), 0);
    ASSERT_EQ(sceKernelGetThreadmanIdList(0x42, ids, 64, &count), 0);
    EXPECT_EQ(count, 1);
    // The 0x42 call wrote only ids[0], so ids[10] still holds the id that was suspended.
    EXPECT_EQ(ids[0], ids[10]);
    ASSERT_EQ(sceKernelGetThreadmanIdList(0x43, ids, 64, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ids[0], dormant);
}

// Recorded: a smaller record is accepted and written as far as it reaches,
// its size word then reads 104; the exit-status field reads "dormant" before
// the first start, "not dormant" while the thread runs, and its result once
// it has returned; a thread that returned can be started again.
TEST(SimKernel, StatusRecordSizesExitStatusAndARestartAfterTheEnd) {
    // The thread entry is a captureless lambda turned into a plain function pointer, so everything
    // it reports goes through statics.
    sim::boot(plain());
    static int runs = 0;
    static int32_t status_while_running = 0;
    int32_t id = sceKernelCreateThread(
        "once",
        [](uint32_t, void*) -> int32_t {
            SceKernelThreadInfo own{};
            own.size = sizeof own;
            // Id 0 is taken as the calling thread, so the thread reads its own record while it
            // runs.
            sceKernelReferThreadStatus(0, &own);
            status_while_running = own.exitStatus;
            // The pre-increment makes the first run return 101 and the second 102, which the loop
            // below checks against its round number.
            return 100 + ++runs;
        },
        40, 0x1000, 0, nullptr);
    ASSERT_GT(id, 0);
    SceKernelThreadInfo info;
    // Filling the record with 0x77 shows which fields the call writes and which it leaves alone.
    std::memset(&info, 0x77, sizeof info);
    // 48 bytes reach name, attr and status but not stackSize.
    info.size = 48;
    ASSERT_EQ(sceKernelReferThreadStatus(id, &info), 0);
    // The size word is written back as 104 even though 48 was asked for.
    EXPECT_EQ(info.size, 104u);
    EXPECT_STREQ(info.name, "once");
    EXPECT_EQ(info.attr, 0u);
    EXPECT_EQ(info.status, PSP_THREAD_STOPPED);
    EXPECT_EQ(info.stackSize, 0x77777777) << "nothing past the 48 bytes asked for";
    // 108 is accepted here, while the refusal table below expects 109 to be refused.
    info.size = 108;
    ASSERT_EQ(sceKernelReferThreadStatus(id, &info), 0);
    EXPECT_EQ(info.exitStatus, SCE_ERROR_THREAD_DORMANT);

    // Two rounds show that a thread whose function returned is dormant again and can be started
    // with the same id.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(sceKernelStartThread(id, 0, nullptr), 0) << "round " << round;
        // One hundred units are enough for the thread to run to its return, since it never waits.
        sim::run_for(100);
        EXPECT_EQ(runs, round);
        EXPECT_EQ(status_while_running, SCE_ERROR_THREAD_NOT_DORMANT);
        info.size = sizeof info;
        ASSERT_EQ(sceKernelReferThreadStatus(id, &info), 0);
        EXPECT_EQ(info.status, PSP_THREAD_STOPPED);
        EXPECT_EQ(info.exitStatus, 100 + round);
    }
}

// Recorded: starting or resuming a thread of a better priority runs it before
// the call returns; one of equal or worse priority waits until the caller
// waits. The caller, set aside, goes on before others of its own priority.
TEST(SimKernel, StartOrResumeOfABetterThreadRunsItBeforeTheCallReturns) {
    // One row per start or resume variant; order is the expected sequence of marks from the caller
    // ('<', '>'), the target ('T') and the equal thread ('e').
    struct Case {
        const char* what;
        bool resume;
        int32_t target_priority;
        const char* order;
    };
    const Case cases[] = {
        {"start, better", false, 20, "<T>e"},
        {"start, equal", false, 30, "<>eT"},
        {"start, worse", false, 40, "<>eT"},
        {"resume, better", true, 20, "<T>e"},
        {"resume, equal", true, 30, "<>eT"},
        {"resume, worse", true, 40, "<>eT"},
    };
    for (const Case& c : cases) {
        // Each case runs inside sweep::in_child and boots its own simulation there; the lambda
        // returns a list of problems, empty when the order matched.
        std::vector<std::string> problems = sweep::in_child(
            [&] {
                sim::boot(plain());
                // Statics because the target's entry for the start cases is a captureless function
                // pointer.
                static std::string order;
                order.clear();
                static int32_t target = -1;
                if (c.resume) {
                    // Suspended while it waits; its wait is over by the time it is resumed.
                    target = sim::create_app_thread("target", c.target_priority, [] {
                        sceKernelDelayThread(10);
                        order.push_back('T');
                        for (;;) sceKernelDelayThread(1'000'000);
                    });
                    // One unit lets the target start and enter its 10-unit delay; it is then
                    // suspended, and 100 more units let that delay run out while it stays
                    // suspended, so resuming makes it ready at once.
                    sim::run_for(1);
                    sceKernelSuspendThread(target);
                    // No 'T' has been pushed yet: the delay ended under suspension, so the push is
                    // still pending.
                    sim::run_for(100);
                } else {
                    target = sceKernelCreateThread(
                        "target",
                        [](uint32_t, void*) -> int32_t {
                            order.push_back('T');
                            return 0;
                        },
                        c.target_priority, 0x1000, 0, nullptr);
                }
                // An equal of the caller, ready as long as the caller: it runs
                // only once the caller waits.
                sim::create_app_thread("caller", 30, [&c] {
                    order.push_back('<');
                    if (c.resume)
                        sceKernelResumeThread(target);
                    else
                        sceKernelStartThread(target, 0, nullptr);
                    order.push_back('>');
                    for (;;) sceKernelDelayThread(1'000'000);
                });
                sim::create_app_thread("equal", 30, [] {
                    order.push_back('e');
                    for (;;) sceKernelDelayThread(1'000'000);
                });
                // Trace for a better target: caller pushes '<', the start or resume runs the
                // target at once ('T'), the caller pushes '>' and waits, then the equal thread
                // ('e'). For equal or worse targets the caller goes on to '>', and the equal
                // thread, queued before the target became ready, runs first.
                sim::run_for(1000);
                std::vector<std::string> out;
                if (order != c.order) out.push_back("order " + order);
                return out;
            },
            60);
        // problems comes back as a list of strings, printed with the case name and the wanted
        // order.
        EXPECT_TRUE(problems.empty()) << c.what << ": " << ::testing::PrintToString(problems) << " want " << c.order;
    }
}

// A better thread started by a better thread runs too, and the first caller
// goes on only once both wait; threads of the caller's priority made ready
// meanwhile run after it.
TEST(SimKernel, BetterThreadsStartedInTurnAllRunBeforeTheFirstCallerGoesOn) {
    // Expected trace: '<', then middle (20) preempts the caller and pushes 'm'; starting equal
    // (30) does not preempt middle, starting best (10) does, so 'B'; middle finishes with 'M'; the
    // caller, set aside, goes on with '>' before woken; woken's 'W' comes before 'E' because woken
    // was ready first.
    sim::boot(plain());
    // Statics because the thread entries are captureless function pointers that must reach each
    // other's ids.
    static std::string order;
    static int32_t best = -1, middle = -1, equal = -1;
    best = sceKernelCreateThread(
        "best",
        [](uint32_t, void*) -> int32_t {
            order += "B";
            return 0;
        },
        10, 0x1000, 0, nullptr);
    equal = sceKernelCreateThread(
        "equal",
        [](uint32_t, void*) -> int32_t {
            order += "E";
            return 0;
        },
        30, 0x1000, 0, nullptr);
    middle = sceKernelCreateThread(
        "middle",
        [](uint32_t, void*) -> int32_t {
            order += "m";
            sceKernelStartThread(equal, 0, nullptr);
            sceKernelStartThread(best, 0, nullptr);
            order += "M";
            return 0;
        },
        20, 0x1000, 0, nullptr);
    sim::create_app_thread("caller", 30, [] {
        // Both app threads sleep the same 100 units, so they wake together in creation order,
        // caller first.
        sceKernelDelayThread(100);
        order += "<";
        sceKernelStartThread(middle, 0, nullptr);
        order += ">";
    });
    // Woken at the same time as the caller, but after it: it runs only once
    // the caller waits or ends, although the caller was set aside meanwhile.
    sim::create_app_thread("woken", 30, [] {
        sceKernelDelayThread(100);
        order += "W";
    });
    sim::run_for(1000);
    EXPECT_EQ(order, "<mBM>WE");
}

// Recorded: blocks are whole units of 0x100 bytes with 0x100-aligned heads,
// and the largest free piece, not the total, is what one block can take.
TEST(SimKernel, PartitionsHandOutWholeAlignedUnitsFromTheirPieces) {
    sim::Config c = plain();
    // 0xFF bytes past 64 KiB make less than one unit of 0x100, so the partition reports exactly 64
    // KiB free.
    c.partition_free = {{2, (64 << 10) + 0xFF}};  // a part of a unit is no room
    c.partition_pieces = {{4, {0x1000, 0x3000, 0x800}}};
    sim::boot(c);
    EXPECT_EQ(sim::partition_free_bytes(2), 64u << 10);
    // 0x1000 + 0x3000 + 0x800 = 0x4800 in all, with 0x3000 the largest single piece.
    EXPECT_EQ(sim::partition_free_bytes(4), 0x4800u);
    EXPECT_EQ(sim::partition_largest_piece(4), 0x3000u);

    std::vector<int32_t> blocks;
    // Rounding up to whole units: 1 and 0x100 take 0x100 each, 0x101 takes 0x200, and 4100
    // (0x1004) takes 0x1100.
    for (uint32_t size : {1u, 0x100u, 0x101u, 4100u}) {
        int32_t b = sceKernelAllocPartitionMemory(2, "m", 0, size, nullptr);
        ASSERT_GT(b, 0) << size;
        auto head = reinterpret_cast<uintptr_t>(sceKernelGetBlockHeadAddr(b));
        EXPECT_EQ(head % 0x100, 0u) << size;
        blocks.push_back(b);
    }
    // 0x100 + 0x100 + 0x200 + 0x1100 = 0x1500 bytes taken from the 64 KiB.
    EXPECT_EQ(sim::partition_free_bytes(2), (64u << 10) - (0x100 + 0x100 + 0x200 + 0x1100));
    // Given back in another order, the pieces join up again.
    for (int32_t b : {blocks[1], blocks[3], blocks[0], blocks[2]}) EXPECT_EQ(sceKernelFreePartitionMemory(b), 0);
    // After all four come back, in a scrambled order, one piece of the full 64 KiB exists again,
    // so freed neighbours are merged.
    EXPECT_EQ(sim::partition_largest_piece(2), 64u << 10);

    // 0x4800 equals the total free but no single piece holds it.
    EXPECT_EQ(sceKernelAllocPartitionMemory(4, "m", 0, 0x4800, nullptr), SCE_ERROR_BLOCK_ALLOC_FAILED);
    // One byte over the largest piece is refused even though the total is larger.
    EXPECT_EQ(sceKernelAllocPartitionMemory(4, "m", 0, 0x3001, nullptr), SCE_ERROR_BLOCK_ALLOC_FAILED);
    int32_t low = sceKernelAllocPartitionMemory(4, "m", 0, 0x800, nullptr);  // the first piece that holds it
    ASSERT_GT(low, 0);
    // The low block came out of the 0x1000 piece, leaving 0x800 there, so the 0x3000 piece is
    // untouched.
    EXPECT_EQ(sim::partition_largest_piece(4), 0x3000u);
    // Block type 1 takes from the high end, so it uses the last piece of 0x800 and again leaves
    // the 0x3000 piece whole.
    int32_t high = sceKernelAllocPartitionMemory(4, "m", 1, 0x800, nullptr);  // from the high end: the last piece
    ASSERT_GT(high, 0);
    EXPECT_EQ(sim::partition_largest_piece(4), 0x3000u);
    int32_t largest = sceKernelAllocPartitionMemory(4, "m", 0, 0x3000, nullptr);
    ASSERT_GT(largest, 0);
    // Only the 0x800 left over in the first piece is free after the largest piece has been taken.
    EXPECT_EQ(sim::partition_free_bytes(4), 0x800u);
    for (int32_t b : {low, high, largest}) EXPECT_EQ(sceKernelFreePartitionMemory(b), 0);
    EXPECT_EQ(sim::partition_free_bytes(4), 0x4800u);
    // All given back, the pieces return to their starting sizes; they do not merge into one, so
    // the largest stays 0x3000.
    EXPECT_EQ(sim::partition_largest_piece(4), 0x3000u);
}

TEST(SimKernel, FaultInjectionHitsTheKthUseOfTheModulesCallOnly) {
    sim::boot(plain());
    // The second counted DelayThread call is made to return SCE_ERROR_NOSPC instead of waiting.
    sim::fail_call(sim::Call::DelayThread, 2, SCE_ERROR_NOSPC);
    std::vector<int32_t> results;
    // The app thread is created first at the same priority, so its result is pushed first.
    sim::create_app_thread("app", 40, [&] { results.push_back(sceKernelDelayThread(1)); });
    sim::create_module_thread("module", 40, [&] {
        for (int i = 0; i < 3; ++i) results.push_back(sceKernelDelayThread(1));
    });
    sim::run_for(1000);
    // The application's call is not the module's and is not counted.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, SCE_ERROR_NOSPC, 0}));
    // The count is 3, the module's calls only; the application's call would have made it 4.
    EXPECT_EQ(sim::call_count(sim::Call::DelayThread), 3u);
    ASSERT_EQ(sim::call_log().size(), 3u);
    // Log entries are in call order and nth_of_call counts from 1, so the third entry reads 3.
    EXPECT_EQ(sim::call_log()[2].nth_of_call, 3u);
    EXPECT_NE(sim::call_log()[0].site, nullptr);
}

TEST(SimKernel, EventAtAChosenCallRunsBeforeThatCall) {
    sim::boot(plain());
    // The handler is a function pointer, so what it sees is kept in statics, and the record itself
    // is static as well.
    static int32_t seen_at = -1;
    static uint64_t calls_when_seen = 0;
    static SceSysEventHandler handler{};
    handler.size = 64;
    handler.name = "test";
    // Only event ids with a bit in 0xFF00 reach this handler.
    handler.type_mask = 0xFF00;
    handler.handler = [](int32_t id, char*, void*, int32_t*) -> int32_t {
        seen_at = id;
        calls_when_seen = sim::module_call_count();
        return 0;
    };
    ASSERT_EQ(sceKernelRegisterSysEventHandler(&handler), 0);
    // Registering the same record a second time is refused as a duplicate.
    EXPECT_EQ(sceKernelRegisterSysEventHandler(&handler), SCE_ERROR_SYSEVENT_DUP);
    // The event is delivered with the module's third counted call; the handler must see 3 in
    // module_call_count at that point.
    sim::deliver_event_at_call(3, 0x100);
    sim::create_module_thread("module", 40, [] {
        for (int i = 0; i < 5; ++i) sceKernelDelayThread(1);
    });
    sim::run_for(1000);
    EXPECT_EQ(seen_at, 0x100);
    EXPECT_EQ(calls_when_seen, 3u);
    // 0x10000 & 0xFF00 is 0, so no handler is chosen and delivery returns 0.
    EXPECT_EQ(sim::deliver_event(0x10000), 0);  // a resume event is outside the mask
}

TEST(SimKernel, ClockIsA32BitCountThatWraps) {
    sim::Config c = plain();
    // The offset puts the 32-bit clock 500 below its largest value, so a run of 1000 crosses the
    // wrap.
    c.clock_offset = 0xFFFFFFFFu - 500;
    sim::boot(c);
    uint32_t before = sceKernelLibcClock();
    sim::run_for(1000);
    uint32_t after = sceKernelLibcClock();
    EXPECT_LT(after, before);
    // Unsigned 32-bit subtraction undoes the wrap: if before is 0xFFFFFFFF - 500, after is 499,
    // and 499 - before mod 2^32 is 1000.
    EXPECT_EQ(after - before, 1000u);
}

TEST(SimLoader, RefusesAModuleWithoutKernelInformation) {
    sim::boot(plain());
    // Each refusal only has to be negative; the exact code is not pinned here.
    EXPECT_LT(sim::load_module_image(nullptr), 0);
    ModuleInfo user = module_info;
    // The built-in module's attribute is 0x1000 (checked in the next test); clearing it leaves the
    // image without the kernel attribute.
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
    // Walks every import stub between stub_top and stub_end; both libraries must be found, and
    // each found one must list exactly these NIDs in this order.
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
    // The first export entry carries no library name.
    EXPECT_EQ(sys.lib_name, nullptr);
    ASSERT_EQ(sys.func_count, 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sys.table[0]), 0xD632ACDBu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sys.table[1]), 0xCEE8593Cu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sys.table[2]), 0xF01D73A7u);
}

TEST(SimLoaderDeathTest, CallingTheDrawingLibraryBeforeItIsBoundIsAFault) {
    // EXPECT_DEATH runs the block in a separate process and expects it to die with a message
    // matching the text given.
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
    // A temporary directory stands in for ms0: one file that is not a module and one module that
    // loads and starts.
    testing_support::TempDir card;
    card.write("ms/notamodule.prx", "not a module");
    card.write("ms/seplugins/lib/trevamenu.prx", "library");
    sim::Config c = plain();
    c.devices["ms0"] = card.path() + "/ms";
    c.partition_free = {{2, 1 << 20}};
    // The user partition in two pieces: 48 KiB free in all, 32 KiB at most in one block.
    c.partition_pieces = {{5, {16 << 10, 32 << 10}}};
    sim::boot(c);

    // Created and never started, so it stays dormant for the suspend and resume cases.
    int32_t dormant = sceKernelCreateThread("dormant", [](uint32_t, void*) -> int32_t { return 0; }, 40, 0x1000, 0,
                                            nullptr);
    ASSERT_GE(dormant, 0);
    // Suspended below, after it has entered its wait, so a second suspend hits the
    // already-suspended case.
    int32_t running = sim::create_app_thread("running", 40, [] {
        for (;;) sceKernelDelayThread(1'000'000);
    });
    int32_t self_suspend = 0, self_resume = 0, self_start = 0;
    // A thread's calls on its own id must be made from inside it; the results are kept and the
    // table reads them later.
    sim::create_app_thread("self", 40, [&] {
        self_suspend = sceKernelSuspendThread(sceKernelGetThreadId());
        self_resume = sceKernelResumeThread(sceKernelGetThreadId());
        self_start = sceKernelStartThread(sceKernelGetThreadId(), 0, nullptr);
        for (;;) sceKernelDelayThread(1'000'000);
    });
    int32_t ended = sceKernelCreateThread("ended", [](uint32_t, void*) -> int32_t { return 0; }, 40, 0x1000, 0,
                                          nullptr);
    // The thread returns at once during the run below, so by the time the table runs it has ended
    // and counts as dormant.
    ASSERT_EQ(sceKernelStartThread(ended, 0, nullptr), 0);
    // A null entry is accepted (recorded); only starting it would be wrong.
    EXPECT_GT(sceKernelCreateThread("no entry", nullptr, 40, 0x1000, 0, nullptr), 0);
    // Ten units let the started threads run: running enters its wait, self records its three
    // results and ended returns.
    sim::run_for(10);
    ASSERT_EQ(sceKernelSuspendThread(running), 0);
    SceKernelThreadInfo short_info{};
    short_info.size = 104;
    int32_t ids[4], count = 0;
    // Loaded and started here so that the table's second start of the same module is refused.
    int32_t module = sceKernelLoadModule("ms0:/seplugins/lib/trevamenu.prx", 0, nullptr);
    ASSERT_GE(module, 0);
    int32_t status = 0;
    ASSERT_GE(sceKernelStartModule(module, 0, nullptr, &status, nullptr), 0);
    SceKernelLMOption bad_option{};
    // A size other than the option record's own makes LoadModule refuse it.
    bad_option.size = 16;
    static SceSysEventHandler handler{};
    handler.size = 64;
    handler.name = "twice";
    // Registered once here so that the table's second registration is refused.
    ASSERT_EQ(sceKernelRegisterSysEventHandler(&handler), 0);
    constexpr int32_t kUnknownId = 0x7fff0000;
    // Allocated and freed at once, so its id is stale when the table frees it again.
    int32_t freed = sceKernelAllocPartitionMemory(2, "m", 0, 16, nullptr);
    ASSERT_GT(freed, 0);
    ASSERT_EQ(sceKernelFreePartitionMemory(freed), 0);
    SceKernelThreadInfo long_info{};
    // 109 is one more than the 108 accepted by the status-record test above.
    long_info.size = 109;
    auto entry = [](uint32_t, void*) -> int32_t { return 0; };

    // std::function lets the rows mix plain calls with lambdas that read the threads, module and
    // handler set up above; the calls run only in the loop at the end, in table order.
    const struct {
        const char* service;
        const char* what;
        std::function<int32_t()> call;
        int32_t err;
    } cases[] = {
        {"CreateThread", "no name", [&] { return sceKernelCreateThread(nullptr, entry, 40, 0x1000, 0, nullptr); },
         SCE_ERROR_ERROR},
        {"CreateThread", "stack of 0x1FF bytes",
         [&] { return sceKernelCreateThread("t", entry, 40, 0x1FF, 0, nullptr); }, SCE_ERROR_ILLEGAL_STACK_SIZE},
        {"CreateThread", "stack larger than the largest partition",
         [&] { return sceKernelCreateThread("t", entry, 40, (24 << 20) + 0x100, 0, nullptr); },
         SCE_ERROR_NO_KERNEL_MEMORY},
        {"CreateThread", "an unknown attribute bit",
         [&] { return sceKernelCreateThread("t", entry, 40, 0x1000, 0x00010000, nullptr); }, SCE_ERROR_ILLEGAL_ATTR},
        {"CreateThread", "priority 0", [&] { return sceKernelCreateThread("t", entry, 0, 0x1000, 0, nullptr); },
         SCE_ERROR_ILLEGAL_PRIORITY},
        {"CreateThread", "priority 127", [&] { return sceKernelCreateThread("t", entry, 127, 0x1000, 0, nullptr); },
         SCE_ERROR_ILLEGAL_PRIORITY},
        {"StartThread", "id 0", [] { return sceKernelStartThread(0, 0, nullptr); }, SCE_ERROR_ILLEGAL_THREAD},
        {"StartThread", "unknown id", [] { return sceKernelStartThread(kUnknownId, 0, nullptr); },
         SCE_ERROR_UNKNOWN_THID},
        {"StartThread", "started twice", [&] { return sceKernelStartThread(running, 0, nullptr); },
         SCE_ERROR_THREAD_NOT_DORMANT},
        {"StartThread", "itself", [&] { return self_start; }, SCE_ERROR_THREAD_NOT_DORMANT},
        {"ExitDeleteThread", "outside any thread", [] { return sceKernelExitDeleteThread(0); },
         SCE_ERROR_ILLEGAL_THREAD},
        {"GetThreadmanIdList", "type 0", [&] { return sceKernelGetThreadmanIdList(0, ids, 4, &count); },
         SCE_ERROR_ILLEGAL_TYPE},
        {"GetThreadmanIdList", "type -1", [&] { return sceKernelGetThreadmanIdList(-1, ids, 4, &count); },
         SCE_ERROR_ILLEGAL_TYPE},
        {"GetThreadmanIdList", "type 0xF", [&] { return sceKernelGetThreadmanIdList(0xF, ids, 4, &count); },
         SCE_ERROR_ILLEGAL_TYPE},
        {"GetThreadmanIdList", "type 0x18", [&] { return sceKernelGetThreadmanIdList(0x18, ids, 4, &count); },
         SCE_ERROR_ILLEGAL_TYPE},
        {"GetThreadmanIdList", "type 0x44", [&] { return sceKernelGetThreadmanIdList(0x44, ids, 4, &count); },
         SCE_ERROR_ILLEGAL_TYPE},
        {"GetThreadmanIdList", "negative size", [&] { return sceKernelGetThreadmanIdList(1, ids, -1, &count); },
         SCE_ERROR_ILLEGAL_ADDR},
        {"ReferThreadStatus", "unknown id", [&] { return sceKernelReferThreadStatus(kUnknownId, &short_info); },
         SCE_ERROR_UNKNOWN_THID},
        {"ReferThreadStatus", "record size 109", [&] { return sceKernelReferThreadStatus(running, &long_info); },
         SCE_ERROR_ILLEGAL_SIZE},
        {"SuspendThread", "id 0", [] { return sceKernelSuspendThread(0); }, SCE_ERROR_ILLEGAL_THREAD},
        {"SuspendThread", "unknown id", [] { return sceKernelSuspendThread(kUnknownId); }, SCE_ERROR_UNKNOWN_THID},
        {"SuspendThread", "not started", [&] { return sceKernelSuspendThread(dormant); }, SCE_ERROR_THREAD_DORMANT},
        {"SuspendThread", "ended", [&] { return sceKernelSuspendThread(ended); }, SCE_ERROR_THREAD_DORMANT},
        {"SuspendThread", "twice", [&] { return sceKernelSuspendThread(running); },
         SCE_ERROR_THREAD_ALREADY_SUSPENDED},
        {"SuspendThread", "itself", [&] { return self_suspend; }, SCE_ERROR_ILLEGAL_THREAD},
        {"ResumeThread", "id 0", [] { return sceKernelResumeThread(0); }, SCE_ERROR_ILLEGAL_THREAD},
        {"ResumeThread", "unknown id", [] { return sceKernelResumeThread(kUnknownId); }, SCE_ERROR_UNKNOWN_THID},
        {"ResumeThread", "created, not started", [&] { return sceKernelResumeThread(dormant); },
         SCE_ERROR_THREAD_NOT_SUSPENDED},
        {"ResumeThread", "ended", [&] { return sceKernelResumeThread(ended); }, SCE_ERROR_THREAD_NOT_SUSPENDED},
        {"ResumeThread", "itself", [&] { return self_resume; }, SCE_ERROR_ILLEGAL_THREAD},
        {"AllocPartitionMemory", "partition 0", [] { return sceKernelAllocPartitionMemory(0, "m", 0, 16, nullptr); },
         SCE_ERROR_ILLEGAL_ARGUMENT},
        {"AllocPartitionMemory", "partition -1", [] { return sceKernelAllocPartitionMemory(-1, "m", 0, 16, nullptr); },
         SCE_ERROR_ILLEGAL_ARGUMENT},
        {"AllocPartitionMemory", "partition 13", [] { return sceKernelAllocPartitionMemory(13, "m", 0, 16, nullptr); },
         SCE_ERROR_ILLEGAL_ARGUMENT},
        {"AllocPartitionMemory", "block type -1", [] { return sceKernelAllocPartitionMemory(2, "m", -1, 16, nullptr); },
         SCE_ERROR_ALLOC_TYPE},
        {"AllocPartitionMemory", "block type 5", [] { return sceKernelAllocPartitionMemory(2, "m", 5, 16, nullptr); },
         SCE_ERROR_ALLOC_TYPE},
        {"AllocPartitionMemory", "size 0", [] { return sceKernelAllocPartitionMemory(2, "m", 0, 0, nullptr); },
         SCE_ERROR_BLOCK_ALLOC_FAILED},
        {"AllocPartitionMemory", "more than is free",
         [] { return sceKernelAllocPartitionMemory(2, "m", 0, (1 << 20) + 1, nullptr); }, SCE_ERROR_BLOCK_ALLOC_FAILED},
        {"AllocPartitionMemory", "more than the largest piece, less than is free",
         [] { return sceKernelAllocPartitionMemory(5, "m", 0, (32 << 10) + 1, nullptr); },
         SCE_ERROR_BLOCK_ALLOC_FAILED},
        {"FreePartitionMemory", "unknown block", [] { return sceKernelFreePartitionMemory(kUnknownId); },
         SCE_ERROR_UNKNOWN_UID},
        {"FreePartitionMemory", "block freed before", [&] { return sceKernelFreePartitionMemory(freed); },
         SCE_ERROR_UNKNOWN_UID},
        {"FreePartitionMemory", "block 0", [] { return sceKernelFreePartitionMemory(0); }, SCE_ERROR_UNKNOWN_UID},
        {"FreePartitionMemory", "a thread's id", [&] { return sceKernelFreePartitionMemory(running); },
         SCE_ERROR_UID_WRONG_TYPE},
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
    // Each row's call runs here and is compared with its expected code; the service and case name
    // are printed when one differs.
    for (const auto& k : cases) EXPECT_EQ(k.call(), k.err) << k.service << ": " << k.what;
    // Every allocation in the table was refused and the one block made above was freed, so none
    // stays live.
    EXPECT_EQ(sim::live_blocks(), 0);
}

}  // namespace
