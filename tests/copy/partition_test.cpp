// The copy buffer: the partition table, the candidates for each console, the
// hidden block word, and the bisection search against the stepwise one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "copy/copy.h"
#include "platform/kernel.h"
#include "sim/sim.h"
#include "tests/support/harness.h"
#include "tests/support/sweep.h"

namespace {

// Boots a bare console (no module thread) with its imports bound, so that the
// module's functions can be called as the module.
void boot_bare(sim::Config config) {
    // The imports are bound only after the boot, so the module functions called later through
    // sim::call_as_module run against this console.
    sim::boot(config);
    sim::bind_plugin_imports_for_tests();
}

// Asks partition_candidate for indices 0 to 8 as the module, so the result always has nine
// entries, the same length row() pads an expected row to.
std::vector<int32_t> candidates() {
    std::vector<int32_t> out;
    sim::call_as_module([&] {
        for (int32_t n = 0; n < 9; ++n) out.push_back(partition_candidate(n));
    });
    return out;
}

// Sets ku_model and model to the same value, so both readings of the model agree for the code
// under test.
sim::Config console(uint32_t devkit, int32_t app_type, int32_t model) {
    sim::Config c;
    c.devkit = devkit;
    c.app_type = app_type;
    c.ku_model = model;
    c.model = model;
    return c;
}

// Pads to nine with zeros: row({1, 2}) gives {1, 2, 0, 0, 0, 0, 0, 0, 0}, comparable entry for
// entry with candidates().
std::vector<int32_t> row(std::initializer_list<int32_t> parts) {
    std::vector<int32_t> r(parts);
    r.resize(9, 0);
    return r;
}

// Walks every cell of partition_table, indexed [v][a][m][k]: application index 0 takes the shell
// row whatever the model, model 0 takes the game or emulator row, and every other model takes the
// row of v. Only the first seven entries of each row are checked.
TEST(PartitionTable, FiveKindsOfRowEachEndingInZeros) {
    const std::vector<int32_t> shell = {2, 5, 4, 1}, game0 = {1, 2}, emu0 = {4, 1, 2}, fw5 = {8, 10, 4, 1, 2},
                               fw6 = {9, 11, 8, 4, 1, 2};
    for (int v = 0; v < 2; ++v)
        for (int a = 0; a < 3; ++a)
            for (int m = 0; m < 9; ++m) {
                // For example v = 1, a = 2, m = 0 skips the shell branch, finds model 0 and picks
                // emu0, {4, 1, 2}.
                const std::vector<int32_t>* want;
                if (a == 0)
                    want = &shell;
                else if (m == 0)
                    want = a == 1 ? &game0 : &emu0;
                else
                    want = v == 0 ? &fw5 : &fw6;
                for (int k = 0; k < 7; ++k) {
                    // Entries past the expected row must be zero: shell has four, so k = 4, 5 and
                    // 6 expect 0.
                    int32_t expected = k < static_cast<int>(want->size()) ? (*want)[static_cast<size_t>(k)] : 0;
                    EXPECT_EQ(partition_table[v][a][m][k], expected) << "V=" << v + 5 << " A=" << a + 1 << " M=" << m
                                                                     << " k=" << k;
                }
            }
}

// what is the case's name; PrintTo prints it and NamedByWhat uses it for the test name.
struct CandidateCase {
    const char* what;
    uint32_t devkit;
    int32_t app_type;
    int32_t model;
    std::vector<int32_t> expected;
};

void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.what; }

class PartitionCandidates : public ::testing::TestWithParam<CandidateCase> {};

// Each case boots its own console before reading the candidates, so no case depends on the one
// before it.
TEST_P(PartitionCandidates, FollowTheRowOfTheConsole) {
    const CandidateCase& c = GetParam();
    boot_bare(console(c.devkit, c.app_type, c.model));
    EXPECT_EQ(candidates(), c.expected) << c.what;
}

// The last five cases lie outside the table and must map to the nearest row. The final case,
// application type 0 on model 1, expects the later-model game row, not the first-model one.
INSTANTIATE_TEST_SUITE_P(
    Consoles, PartitionCandidates,
    ::testing::Values(
        CandidateCase{"shell", 0x06060010, 0x100, 3, row({2, 5, 4, 1})},
        CandidateCase{"game, first model", 0x06060010, 0x200, 0, row({1, 2})},
        CandidateCase{"emulator, first model", 0x05000010, 0x300, 0, row({4, 1, 2})},
        CandidateCase{"game, firmware 5, model 4", 0x05050010, 0x200, 4, row({8, 10, 4, 1, 2})},
        CandidateCase{"emulator, firmware 6, model 8", 0x06600010, 0x300, 8, row({9, 11, 8, 4, 1, 2})},
        // Outside the table: the nearest row.
        CandidateCase{"firmware 4 as 5", 0x04010010, 0x200, 2, row({8, 10, 4, 1, 2})},
        CandidateCase{"firmware 7 as 6", 0x07000010, 0x200, 2, row({9, 11, 8, 4, 1, 2})},
        CandidateCase{"model 10 as the later models", 0x06600010, 0x200, 10, row({9, 11, 8, 4, 1, 2})},
        CandidateCase{"unknown application type as a game", 0x06600010, 0x400, 0, row({1, 2})},
        CandidateCase{"application type 0 as a game", 0x06600010, 0, 1, row({9, 11, 8, 4, 1, 2})}),
    testing_support::NamedByWhat{});

// On a thread with PSP_THREAD_ATTR_USER only the first candidate is non-zero, and it is 2; the
// task must finish before seen is read.
TEST(PartitionCandidate, UserModeThreadOnlyGetsTheUserPartition) {
    boot_bare(console(0x06060010, 0x200, 1));
    std::vector<int32_t> seen;
    sweep::ModuleTask task(
        [&] {
            for (int32_t n = 0; n < 3; ++n) seen.push_back(partition_candidate(n));
        },
        0x20, PSP_THREAD_ATTR_USER);
    ASSERT_TRUE(task.run_until_done());
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 0, 0}));
}

// Zero size gives null and freeing null gives 0, both without any kernel call, since the module
// call count does not move.
TEST(PartitionAlloc, ZeroSizeAndNullFreeCallNothing) {
    boot_bare(sim::Config{});
    uint64_t before = sim::module_call_count();
    sim::call_as_module([] {
        EXPECT_EQ(partition_alloc(0), nullptr);
        EXPECT_EQ(partition_free(nullptr), 0);
    });
    EXPECT_EQ(sim::module_call_count(), before);
}

// 1000 bytes plus the 4-byte hidden word is 1004, four units of 0x100, so partition 1 drops by
// 0x400. The block identifier sits in the four bytes just before the returned address.
TEST(PartitionAlloc, BlockCarriesItsIdentifierAndIsFreedFromTheAddress) {
    sim::Config c = console(0x06060010, 0x200, 0);
    c.partition_free = {{1, 1 << 20}, {2, 1 << 20}};
    boot_bare(c);
    sim::call_as_module([] {
        uint8_t* p = static_cast<uint8_t*>(partition_alloc(1000));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(sim::live_blocks(), 1);
        EXPECT_EQ(sim::partition_free_bytes(1), (1u << 20) - 0x400)
            << "size plus the hidden word in whole units of 0x100 bytes, from partition 1";
        int32_t id;
        std::memcpy(&id, p - 4, 4);
        EXPECT_GT(id, 0);
        std::memset(p, 0x5A, 1000);  // the whole block is usable
        EXPECT_EQ(partition_free(p), 0);
        EXPECT_EQ(sim::live_blocks(), 0);
        EXPECT_EQ(sim::partition_free_bytes(1), 1u << 20);
    });
}

// Partition 1 holds only 100 bytes, so the first attempt fails and partition 2 takes the block:
// two attempts. The expected 0x1300 is 5000 bytes counted in whole units (19 of 0x100), less 0x800
// for 2004 bytes.
TEST(PartitionAlloc, FirstModelGameTriesPartitionOneThenTwo) {
    sim::Config c = console(0x06060010, 0x200, 0);
    c.partition_free = {{1, 100}, {2, 5000}, {4, 1 << 20}};
    boot_bare(c);
    sim::call_as_module([] {
        uint64_t attempts = sim::alloc_attempts();
        void* p = partition_alloc(2000);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(sim::alloc_attempts() - attempts, 2u);
        EXPECT_EQ(sim::partition_free_bytes(2), 0x1300u - 0x800) << "2004 bytes in whole units, from 0x1300";
        EXPECT_EQ(sim::partition_free_bytes(4), 1u << 20) << "partition 4 is not in the row";
        partition_free(p);

        attempts = sim::alloc_attempts();
        // 6004 bytes fit neither candidate; both are tried once and nothing is left allocated.
        EXPECT_EQ(partition_alloc(6000), nullptr);
        EXPECT_EQ(sim::alloc_attempts() - attempts, 2u);
        EXPECT_EQ(sim::live_blocks(), 0);
    });
}

// The first GetBlockHeadAddr fails, so the block from partition 1 must be freed and partition 2
// tried. 4096 plus the word is 4100 bytes, seventeen units, so partition 2 drops by 0x1100.
TEST(PartitionAlloc, BlockWithoutHeadAddressIsGivenBackAndTheNextPartitionTried) {
    sim::Config c = console(0x06060010, 0x200, 0);
    c.partition_free = {{1, 1 << 20}, {2, 1 << 20}};
    boot_bare(c);
    sim::fail_call(sim::Call::GetBlockHeadAddr, 1, SCE_ERROR_BLOCK_ALLOC_FAILED);
    sim::call_as_module([] {
        void* p = partition_alloc(4096);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(sim::live_blocks(), 1);
        EXPECT_EQ(sim::partition_free_bytes(1), 1u << 20) << "the first block went back";
        EXPECT_EQ(sim::partition_free_bytes(2), (1u << 20) - 0x1100);
        partition_free(p);
    });
    // Checked again outside the module call, after the block was freed inside it.
    EXPECT_EQ(sim::live_blocks(), 0);
}

// ---- The buffer search ------------------------------------------------------

// The search as the copy would make it without the bisection: from the top,
// 1 KiB lower after every refusal.
void* stepwise(uint32_t* chunk) {
    // The first size that allocates is kept, so the result is the largest step that fits in the
    // first candidate able to take any; with none, chunk is 0 and the result null.
    for (uint32_t size = COPY_CHUNK_MAX; size > 0; size -= COPY_CHUNK_STEP) {
        if (void* p = partition_alloc(size)) {
            *chunk = size;
            return p;
        }
    }
    *chunk = 0;
    return nullptr;
}

// Which partition a block just taken came from: the one whose free bytes dropped.
int32_t taken_from(const std::map<int32_t, uint32_t>& before) {
    // Returns the first partition, in id order, whose free bytes dropped, and 0 when none did, as
    // after a search that found nothing.
    for (auto [id, bytes] : before)
        if (sim::partition_free_bytes(id) < bytes) return id;
    return 0;
}

// blocks_after_free stays -1 unless the search ran to its free.
struct SearchOutcome {
    uint32_t chunk = 0;
    int32_t partition = 0;
    uint64_t attempts = 0;
    int blocks_after_free = -1;
};

// The free bytes and attempt count are read before the search, so attempts covers only its probes.
// The partition is found before the block is freed, while the drop still shows; freeing null is
// harmless, since it makes no call.
SearchOutcome search(void* (*find)(uint32_t*)) {
    SearchOutcome o;
    std::map<int32_t, uint32_t> before;
    for (int32_t id = 1; id <= 12; ++id) before[id] = sim::partition_free_bytes(id);
    uint64_t attempts = sim::alloc_attempts();
    sim::call_as_module([&] {
        void* p = find(&o.chunk);
        o.attempts = sim::alloc_attempts() - attempts;
        o.partition = taken_from(before);
        if (p) {
            EXPECT_EQ(sim::live_blocks(), 1);
        }
        partition_free(p);
        o.blocks_after_free = sim::live_blocks();
    });
    return o;
}

// The fixed seed makes every configuration repeat from run to run. Rounds cycle the devkit every
// round, the application every two and the model every six: round 7 gives devkit index 1,
// application 0x100 and model 1.
TEST(CopyBufferSearch, BisectionFindsWhatTheStepwiseSearchFinds) {
    std::mt19937 rng(20240611);
    const uint32_t devkits[] = {0x05050010, 0x06600010};
    const int32_t apps[] = {0x100, 0x200, 0x300};
    const int32_t models[] = {0, 1, 4};
    std::uniform_int_distribution<int> pick(0, 99);
    int configurations = 0, with_buffer = 0;
    for (int round = 0; round < 24; ++round) {
        sim::Config c = console(devkits[round % 2], apps[(round / 2) % 3], models[(round / 6) % 3]);
        std::ostringstream shown;
        for (int32_t id = 1; id <= 12; ++id) {
            // Per partition: 15 in 100 empty, 10 around the smallest chunk, 15 on a step, 40
            // between 3 and 26 MiB, 10 in pieces, and 10 above the largest chunk.
            int r = pick(rng);
            uint32_t bytes;
            if (r < 15)
                bytes = 0;
            else if (r < 25)  // around the smallest chunk
                bytes = static_cast<uint32_t>(1024 + 3 + pick(rng) % 3);
            else if (r < 40)  // on a step, or one byte short of the hidden word
                bytes = static_cast<uint32_t>((4 + pick(rng) * 37) * 1024 + 4 - (pick(rng) % 2));
            else if (r < 80)
                bytes = std::uniform_int_distribution<uint32_t>(3u << 20, 26u << 20)(rng);
            else if (r < 90) {  // in pieces, the largest of them smaller than the total
                std::vector<uint32_t> pieces;
                shown << id << ":[";
                // Two to four pieces go to partition_pieces instead of partition_free; shown
                // records them for the failure message.
                for (int n = 2 + pick(rng) % 3; n > 0; --n) {
                    pieces.push_back(std::uniform_int_distribution<uint32_t>(1u << 10, 12u << 20)(rng));
                    shown << pieces.back() << ' ';
                }
                shown << "] ";
                c.partition_pieces[id] = pieces;
                continue;
            } else
                bytes = 40u << 20;  // more than the largest chunk
            c.partition_free[id] = bytes;
            shown << id << ':' << bytes << ' ';
        }
        // Every partition at 1027 bytes and no pieces leaves no buffer anywhere, which the final
        // EXPECT_LT relies on.
        if (round == 5) {  // no buffer anywhere
            for (auto& [id, bytes] : c.partition_free) bytes = 1027;
            c.partition_pieces.clear();
        }
        configurations++;
        // Both searches run in one child on one boot; the stepwise block is freed before the
        // bisection runs, so both start from the same free bytes.
        std::vector<std::string> problems = sweep::in_child(
            [&] {
                boot_bare(c);
                SearchOutcome step = search(&stepwise);
                SearchOutcome bisect = search(&copy_buffer_find);
                std::vector<std::string> out;
                if (step.chunk != bisect.chunk || step.partition != bisect.partition)
                    out.push_back("stepwise " + std::to_string(step.chunk) + " in " + std::to_string(step.partition) +
                                  ", bisection " + std::to_string(bisect.chunk) + " in " +
                                  std::to_string(bisect.partition));
                if (bisect.attempts > 200)
                    out.push_back("bisection made " + std::to_string(bisect.attempts) + " attempts");
                if (bisect.blocks_after_free != 0 || step.blocks_after_free != 0) out.push_back("a block was left");
                // found is a marker, not a problem: it is appended last and stripped below to
                // count configurations with a buffer.
                if (bisect.chunk != 0) out.push_back("found");
                return out;
            },
            120);
        bool found = !problems.empty() && problems.back() == "found";
        if (found) {
            problems.pop_back();
            with_buffer++;
        }
        EXPECT_TRUE(problems.empty()) << "partitions " << shown.str() << ": " << ::testing::PrintToString(problems);
    }
    // At least half the configurations must yield a buffer, and at least one, round 5, none.
    EXPECT_GE(with_buffer, configurations / 2);
    EXPECT_LT(with_buffer, configurations) << "the configurations include one without any buffer";
}

// Partition 1 falls one byte short of 0x1500, so there 5 KiB does not fit with its word; partition
// 2 holds it exactly. The search must take the larger step from the second candidate, not a
// smaller one from the first.
TEST(CopyBufferSearch, ChunkIsTheLargestStepThatFitsWithItsHiddenWord) {
    sim::Config c = console(0x06060010, 0x200, 0);
    // 5 KiB and the hidden word take 0x1500 bytes in whole units.
    c.partition_free = {{1, 5 * 1024 + 0xFF}, {2, 5 * 1024 + 0x100}};
    boot_bare(c);
    SearchOutcome o = search(&copy_buffer_find);
    EXPECT_EQ(o.chunk, 5u * 1024) << "partition 1 holds 4 steps only once the hidden word is counted";
    EXPECT_EQ(o.partition, 2);
    EXPECT_LE(o.attempts, 2u * 17);
}

// A partition's largest free piece, not its total, is what one block can
// take: the search finds the largest step that a piece of some candidate
// holds with its hidden word, and gives back every probe (the pieces are
// whole again afterwards).
TEST(CopyBufferSearch, TakesTheLargestUsablePieceOfFragmentedPartitionsAndGivesBackEveryProbe) {
    // In the first case the piece of 3 MiB plus 0x100 holds 3 MiB and its word though the
    // partition totals 10 MiB. A 64 KiB + 0xFF piece cannot hold 64 KiB with its word, so 63 KiB;
    // KiB + 0xFF holds no step at all.
    constexpr uint32_t MiB = 1u << 20, KiB = 1u << 10;
    const struct {
        const char* what;
        std::vector<uint32_t> first, second;  // free pieces of partitions 1 and 2 (a game on the first model)
        uint32_t chunk;
        int32_t partition;
    } cases[] = {
        {"ten MiB in all, three and a unit in one piece", {MiB, 3 * MiB + 0x100, 2 * MiB, 3 * MiB, MiB}, {2 * MiB},
         3 * MiB, 1},
        {"more in all in the first, a larger piece in the second", {2 * MiB, 2 * MiB, 2 * MiB}, {4 * MiB + 0x100},
         4 * MiB, 2},
        {"the largest piece a unit short of a step and its word", {64 * KiB + 0xFF, 64 * KiB}, {}, 63 * KiB, 1},
        {"no piece holds the smallest step", {KiB, KiB, KiB}, {KiB + 0xFF}, 0, 0},
    };
    for (const auto& k : cases) {
        std::vector<std::string> problems = sweep::in_child(
            [&] {
                sim::Config c = console(0x06060010, 0x200, 0);
                c.partition_pieces = {{1, k.first}, {2, k.second}};
                boot_bare(c);
                std::map<int32_t, std::pair<uint32_t, uint32_t>> before;
                // The free bytes and largest piece are kept so that, after every probe is freed,
                // each partition can be checked whole again.
                for (int32_t id : {1, 2}) before[id] = {sim::partition_free_bytes(id), sim::partition_largest_piece(id)};
                SearchOutcome o = search(&copy_buffer_find);
                std::vector<std::string> out;
                if (o.chunk != k.chunk || o.partition != k.partition)
                    out.push_back("found " + std::to_string(o.chunk) + " in " + std::to_string(o.partition));
                if (o.blocks_after_free != 0) out.push_back("a block was left");
                for (int32_t id : {1, 2})
                    if (before[id] != std::make_pair(sim::partition_free_bytes(id), sim::partition_largest_piece(id)))
                        out.push_back("partition " + std::to_string(id) + " is not whole again");
                // The limit is 17 probes for each of two candidates plus two.
                if (o.attempts > 2 * 17 + 2) out.push_back("made " + std::to_string(o.attempts) + " attempts");
                return out;
            },
            60);
        EXPECT_TRUE(problems.empty()) << k.what << ": " << ::testing::PrintToString(problems);
    }
}

// Partition 9 holds 64 MiB, more than any chunk, so the chunk is COPY_CHUNK_MAX and it comes from
// partition 9.
TEST(CopyBufferSearch, CapsAtTwentyFiveMebibytes) {
    sim::Config c = console(0x06060010, 0x200, 1);
    c.partition_free[9] = 64u << 20;
    boot_bare(c);
    SearchOutcome o = search(&copy_buffer_find);
    EXPECT_EQ(o.chunk, static_cast<uint32_t>(COPY_CHUNK_MAX));
    EXPECT_EQ(o.partition, 9);
}

}  // namespace
