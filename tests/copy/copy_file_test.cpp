// The file copy on a booted console: chunking and progress, the notices and
// their waits, cancel, sources that change under the copy, no buffer, and the
// suspend query arriving during a copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "copy/copy.h"
#include "core/core.h"
#include "tests/copy/copy_console.h"
#include "tests/support/harness.h"

using copy_test::CopyConsole;
using copy_test::kChunk;
using copy_test::pattern;
using copy_test::progress;

namespace {

// Tests copy_file on a booted simulated console whose copy buffer holds one kChunk. Each test
// writes a source under A, boots a CopyConsole, runs copy_file inside a sweep::ModuleTask and
// advances console time, pressing buttons through sim::set_buttons where a notice waits. It then
// checks the return code, the target's bytes and counts of I/O calls taken after boot. The helpers
// read the draw log, which boot clears, by screen position: the progress line is printed at
// (32,54) and the notices at x 36 on rows 42 and 46. Most tests finish by checking that no
// descriptor stays open and no memory block stays live.
constexpr uint32_t kTriangle = 0x1000;
constexpr uint32_t kCircle = 0x2000;

// Counts every progress line drawn since boot, read from the draw log by its position alone.
size_t progress_lines() {
    size_t n = 0;
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == sim::Call::MenuPrint && d.x1 == 32 && d.y1 == 54) n++;
    return n;
}

// Returns the text of the latest progress line, or an empty string when none was drawn.
std::string last_progress() {
    std::string last;
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == sim::Call::MenuPrint && d.x1 == 32 && d.y1 == 54) last = d.text;
    return last;
}

// Row 42 holds "canceled" and "error: n" and row 46 holds "file exists" in these tests, so any
// print at x 36 on either row counts as a notice.
bool any_notice() {
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == sim::Call::MenuPrint && d.x1 == 36 && (d.y1 == 42 || d.y1 == 46)) return true;
    return false;
}

struct SizeCase {
    size_t size;
    // Expected reads, which is size rounded up to whole chunks: 3*kChunk+17 needs 4, and an empty
    // file needs none.
    uint64_t reads;
};

// Names the case in gtest's failure output by its size.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.size << " bytes"; }

class CopySizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CopySizes, CopiesWholeFileInChunksWithoutWaiting) {
    const SizeCase& c = GetParam();
    CopyConsole con;
    const std::string data = pattern(c.size);
    con.card.dir.write("A/f.bin", data);
    con.boot();
    // Counts are taken after boot because booting does I/O too, so only the copy's own calls are
    // compared.
    uint64_t reads = sim::call_count(sim::Call::IoRead), writes = sim::call_count(sim::Call::IoWrite);
    uint64_t removes = sim::call_count(sim::Call::IoRemove);
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    // The budget is console time; a copy that stopped on a notice would not finish within it.
    ASSERT_TRUE(task.run_until_done(5'000'000)) << "a successful copy waits for nothing";
    EXPECT_EQ(r, COPY_OK);
    EXPECT_EQ(con.read("B/f.bin"), data);
    EXPECT_EQ(con.read("A/f.bin"), data);
    EXPECT_EQ(sim::call_count(sim::Call::IoRead) - reads, c.reads);
    // Each chunk is one read followed by one write, so the two deltas are equal.
    EXPECT_EQ(sim::call_count(sim::Call::IoWrite) - writes, c.reads);
    EXPECT_EQ(sim::call_count(sim::Call::IoRemove), removes);
    // The line is drawn before every read and once at the end.
    EXPECT_EQ(progress_lines(), c.reads + 1);
    // The total is size/1024 truncated: 1000 bytes shows 0/0 and 3*kChunk shows 0/12.
    EXPECT_TRUE(sweep::printed_at(32, 54, progress(0, static_cast<int32_t>(c.size / 1024))));
    EXPECT_EQ(last_progress(), progress(static_cast<uint32_t>(c.size / 1024), static_cast<int32_t>(c.size / 1024)));
    EXPECT_TRUE(sweep::printed_at(32, 38, "copying..."));
    EXPECT_FALSE(any_notice());
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopySizes,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{1000, 1}, SizeCase{1024, 1},
                                           SizeCase{kChunk - 1, 1}, SizeCase{kChunk, 1}, SizeCase{kChunk + 1, 2},
                                           SizeCase{3 * kChunk, 3}, SizeCase{3 * kChunk + 17, 4}));

// 1500 bytes is one chunk; 1500/1024 truncates to 1, so the line goes from 0/1 to 1/1, each number
// right-aligned in nine places.
TEST(CopyFile, OneToTwoKibShowsZeroOfOneThenOneOfOne) {
    CopyConsole con;
    con.card.dir.write("A/f.bin", pattern(1500));
    con.boot();
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    ASSERT_TRUE(task.run_until_done());
    EXPECT_EQ(r, COPY_OK);
    EXPECT_TRUE(sweep::printed_at(32, 54, "        0/        1 [kB]"));
    EXPECT_EQ(last_progress(), "        1/        1 [kB]");
}

TEST(CopyFile, ExistingTargetIsLeftAloneAndOnlyAPressIsAwaited) {
    CopyConsole con;
    con.card.dir.write("A/f.bin", pattern(5000));
    con.card.dir.write("B/f.bin", "keep me");
    con.boot();
    // Unchanged open and remove counts show the target was only checked: neither file was opened
    // and nothing was removed.
    uint64_t opens = sim::call_count(sim::Call::IoOpen), removes = sim::call_count(sim::Call::IoRemove);
    int32_t r = 99;
    // Hold a button through the start: "file exists" waits for a press, not
    // for a release first, so the held button ends it.
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    // Within two million ticks the task is still waiting on the notice.
    EXPECT_FALSE(task.run_until_done(2'000'000)) << "the notice waits";
    EXPECT_TRUE(sweep::printed_at(36, 46, "file exists"));
    EXPECT_TRUE(sim::screen_has_text("file exists"));
    sim::set_buttons(kTriangle);
    ASSERT_TRUE(task.run_until_done(500'000));
    sim::set_buttons(0);
    EXPECT_EQ(r, COPY_EXISTS);
    EXPECT_EQ(con.read("B/f.bin"), "keep me");
    EXPECT_EQ(sim::call_count(sim::Call::IoOpen), opens);
    EXPECT_EQ(sim::call_count(sim::Call::IoRemove), removes);
    // No progress line is drawn, since the copy ends before any read.
    EXPECT_EQ(progress_lines(), 0u);
}

TEST(CopyFile, CancelHeldAtTheStartCancelsBeforeAnyRead) {
    CopyConsole con;
    con.card.dir.write("A/f.bin", pattern(3 * kChunk));
    con.boot();
    uint64_t reads = sim::call_count(sim::Call::IoRead);
    // CIRCLE is held before the copy starts, so the cancel check fires ahead of the first read.
    sim::set_buttons(kCircle);
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    EXPECT_FALSE(task.run_until_done(1'000'000)) << "the cancel notice waits for a release and a press";
    EXPECT_TRUE(sweep::printed_at(36, 42, "canceled"));
    sim::set_buttons(0);
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(r, COPY_CANCELED);
    EXPECT_EQ(sim::call_count(sim::Call::IoRead), reads);
    // The target has already been created when the cancel is seen, so it must be removed again.
    EXPECT_FALSE(con.exists("B/f.bin")) << "the new empty target is removed";
    EXPECT_EQ(con.read("A/f.bin"), pattern(3 * kChunk));
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

TEST(CopyFile, CancelBetweenChunksStopsAfterTheChunkUnderWay) {
    // With storage speed on, each read takes console time, which leaves room to press between
    // chunks.
    CopyConsole con(kChunk, /*speed=*/true);
    con.card.dir.write("A/f.bin", pattern(6 * kChunk));
    con.boot();
    uint64_t reads = sim::call_count(sim::Call::IoRead);
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    // The read takes console time: press while the second chunk is being read.
    ASSERT_TRUE(sim::run_until_true([&] { return sim::call_count(sim::Call::IoRead) - reads >= 2; }, 5'000'000));
    sim::set_buttons(kCircle);
    ASSERT_TRUE(sim::run_until_true([] { return sweep::printed("canceled"); }, 2'000'000));
    sim::set_buttons(0);
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(r, COPY_CANCELED);
    // The chunk under way finishes and no third read starts.
    EXPECT_EQ(sim::call_count(sim::Call::IoRead) - reads, 2u);
    // 6 chunks of 4096 bytes make 24 kB; after two chunks 8 kB are done, and that line is the last
    // one drawn before the cancel ends the copy.
    EXPECT_EQ(last_progress(), progress(8, 24));
    EXPECT_FALSE(con.exists("B/f.bin"));
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

struct ChangeCase {
    const char* what;
    size_t size;
    // Signed, so a negative value shrinks the source by that many bytes.
    long change;  // bytes added (or taken away) after the first chunk was read
    int32_t expected;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.what; }

class SourceChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SourceChanges, EndAsTheSizeTakenAtTheStartSays) {
    const ChangeCase& c = GetParam();
    CopyConsole con(kChunk, /*speed=*/true);
    const std::string data = pattern(c.size);
    con.card.dir.write("A/f.bin", data);
    con.boot();
    uint64_t reads = sim::call_count(sim::Call::IoRead);
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    // Waits for the first read so that the resize lands between the first chunk and the second.
    ASSERT_TRUE(sim::run_until_true([&] { return sim::call_count(sim::Call::IoRead) - reads >= 1; }, 5'000'000));
    // The application changes the file between two chunks.
    std::filesystem::resize_file(con.path("A/f.bin"), static_cast<uintmax_t>(static_cast<long>(c.size) + c.change));
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(r, c.expected);
    if (c.expected == COPY_OK) {
        // Only the bytes of the size taken at the start are expected, not the grown tail.
        EXPECT_EQ(con.read("B/f.bin"), data) << "the bytes the size at the start named";
    } else {
        EXPECT_FALSE(con.exists("B/f.bin"));
        EXPECT_TRUE(sweep::printed_at(36, 42, "error: " + std::to_string(c.expected)));
    }
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

// Shrinking 4 chunks by 2 chunks plus 100 leaves 8092 bytes, so the second chunk comes back short;
// a source of 2 whole chunks that grows still copies just those 8192 bytes, while one ending in a
// 300-byte part chunk ends with COPY_ERR_SHORT_READ.
INSTANTIATE_TEST_SUITE_P(
    Changes, SourceChanges,
    ::testing::Values(ChangeCase{"shrinks", 4 * kChunk, -static_cast<long>(2 * kChunk + 100), COPY_ERR_SHORT_READ},
                      ChangeCase{"shrinks to the chunk under way", 4 * kChunk, -static_cast<long>(3 * kChunk),
                                 COPY_ERR_SHORT_READ},
                      ChangeCase{"grows, size a whole number of chunks", 2 * kChunk, 500, COPY_OK},
                      ChangeCase{"grows, size ending in a part chunk", 2 * kChunk + 300, 2 * kChunk,
                                 COPY_ERR_SHORT_READ}),
    testing_support::NamedByWhat{});

// The kernel moves fewer bytes than asked, or the host changes the target's
// size after its last write: the copy ends with the code of the guard that
// sees it, and nothing of the target is left.
struct TransferCase {
    const char* what;
    sim::Call call;
    // Counted from the call count at the moment the case is set up, so 1 is the copy's first use.
    uint64_t use;    // the copy's n-th use of the call
    uint32_t fewer;  // a short transfer, or
    long resize;     // (fewer 0) the target's size changed by this just before the call
    int32_t expected;
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.what; }

class ShortTransfers : public ::testing::TestWithParam<TransferCase> {};

TEST_P(ShortTransfers, EndWithTheGuardsCodeAndLeaveNoTarget) {
    const TransferCase& c = GetParam();
    CopyConsole con;
    const std::string data = pattern(3 * kChunk + 100);
    con.card.dir.write("A/f.bin", data);
    con.boot();
    // Turns the relative use into the simulator's absolute call number.
    const uint64_t use = sim::call_count(c.call) + c.use;
    if (c.fewer != 0) {
        // That use of the call moves fewer bytes than asked; sweep::kNothing makes it move none.
        sim::short_call(c.call, use, c.fewer);
    } else {
        const std::string target = con.path("B/f.bin");
        const long by = c.resize;
        // The hook keeps its own copies of the path and the change and resizes the target just
        // before the chosen call runs.
        sim::before_call(c.call, use, [target, by] {
            std::filesystem::resize_file(target, static_cast<uintmax_t>(
                static_cast<long>(std::filesystem::file_size(target)) + by));
        });
    }
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(r, c.expected);
    EXPECT_TRUE(sweep::printed_at(36, 42, "error: " + std::to_string(c.expected)));
    EXPECT_FALSE(con.exists("B/f.bin"));
    EXPECT_EQ(con.read("A/f.bin"), data);
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

// Status queries: the target check, the source, then the verification.
INSTANTIATE_TEST_SUITE_P(
    Transfers, ShortTransfers,
    ::testing::Values(
        TransferCase{"a full chunk read a byte short", sim::Call::IoRead, 2, 1, 0, COPY_ERR_SHORT_READ},
        TransferCase{"the last part chunk read a byte short", sim::Call::IoRead, 4, 1, 0, COPY_ERR_SHORT_READ},
        TransferCase{"a read that moves nothing", sim::Call::IoRead, 1, sweep::kNothing, 0, COPY_ERR_SHORT_READ},
        TransferCase{"a write a byte short", sim::Call::IoWrite, 2, 1, 0, COPY_ERR_WRITE},
        TransferCase{"the last write a byte short", sim::Call::IoWrite, 4, 1, 0, COPY_ERR_WRITE},
        TransferCase{"a write that moves nothing", sim::Call::IoWrite, 1, sweep::kNothing, 0, COPY_ERR_WRITE},
        TransferCase{"the target a byte shorter at its close", sim::Call::IoClose, 2, 0, -1, COPY_ERR_VERIFY},
        TransferCase{"the target a byte longer at the verification", sim::Call::IoGetstat, 3, 0, 1,
                     COPY_ERR_VERIFY},
        TransferCase{"the target emptied at the verification", sim::Call::IoGetstat, 3, 0,
                     -static_cast<long>(3 * kChunk + 100), COPY_ERR_VERIFY}),
    testing_support::NamedByWhat{});

// Chunk 0 leaves every candidate partition without free room, so no buffer of any size can be
// found.
TEST(CopyFile, NoBufferAtAnySizeRemovesTheTargetItCreated) {
    CopyConsole con(/*chunk=*/0);
    con.card.dir.write("A/f.bin", pattern(5000));
    con.boot();
    uint64_t opens = sim::call_count(sim::Call::IoOpen), removes = sim::call_count(sim::Call::IoRemove);
    uint64_t attempts = sim::alloc_attempts();
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    // "error: -4" is the text COPY_ERR_NO_BUFFER produces in this test.
    ASSERT_TRUE(sim::run_until_true([] { return sweep::printed("error: -4"); }, 2'000'000));
    EXPECT_TRUE(sweep::printed_at(36, 42, "error: -4"));
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(r, COPY_ERR_NO_BUFFER);
    // Both files are opened before the buffer is sought, which is why the target exists and one
    // remove is expected.
    EXPECT_EQ(sim::call_count(sim::Call::IoOpen) - opens, 2u) << "both files were opened";
    EXPECT_EQ(sim::call_count(sim::Call::IoRemove) - removes, 1u);
    EXPECT_FALSE(con.exists("B/f.bin"));
    // Bisection over 25600 sizes, six partitions each: a few dozen probes.
    EXPECT_LE(sim::alloc_attempts() - attempts, 16u * 6);
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

TEST(CopyFile, MissingSourceFailsTheStatusQueryWithoutCreatingATarget) {
    CopyConsole con;
    con.boot();
    uint64_t opens = sim::call_count(sim::Call::IoOpen);
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/none.bin", "ms0:/B/none.bin"); });
    ASSERT_TRUE(task.finish());
    // The failed status query of the source prints "error: -1", and no file is opened at all.
    EXPECT_EQ(r, COPY_ERR_STAT);
    EXPECT_TRUE(sweep::printed_at(36, 42, "error: -1"));
    EXPECT_EQ(sim::call_count(sim::Call::IoOpen), opens);
    EXPECT_FALSE(con.exists("B/none.bin"));
}

TEST(CopyFile, TargetThatAppearsAfterTheCheckIsNeverTruncated) {
    // The status query of the target fails for another reason than "not
    // found" although the file is there: the exclusive open refuses it.
    CopyConsole con;
    con.card.dir.write("A/f.bin", pattern(5000));
    con.card.dir.write("B/f.bin", "precious");
    con.boot();
    // The next status query after boot, the target check, fails with SCE_ERROR_IO while the file
    // exists; only the exclusive open then stands between the copy and the file.
    sim::fail_call(sim::Call::IoGetstat, sim::call_count(sim::Call::IoGetstat) + 1, SCE_ERROR_IO);
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(r, COPY_ERR_OPEN_TARGET);
    EXPECT_EQ(con.read("B/f.bin"), "precious");
    EXPECT_EQ(sim::open_descriptors(), 0);
}

// A file whose descriptor is still open is not removed: a target whose close
// was refused is closed again, so a failed copy still leaves no partial file.
TEST(CopyFile, ATargetWhoseCloseWasRefusedIsStillRemovedAfterAFailure) {
    CopyConsole con;
    con.card.dir.write("A/f.bin", pattern(5 * kChunk));
    con.boot();
    uint64_t reads = sim::call_count(sim::Call::IoRead);
    uint64_t closes = sim::call_count(sim::Call::IoClose);
    // The third read after boot fails, leaving a partial target behind it.
    sim::fail_call(sim::Call::IoRead, reads + 3, SCE_ERROR_IO);
    // The second close after boot is the target's; refusing it tests that the target is closed
    // again before it is removed.
    sim::fail_call(sim::Call::IoClose, closes + 2, SCE_ERROR_IO);  // source first, then the target
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(r, COPY_ERR_READ);
    EXPECT_EQ(sim::refusals().size(), 1u) << "the target's close was refused";
    EXPECT_FALSE(con.exists("B/f.bin")) << "a partial target is left";
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST(CopyFile, CopyOntoItselfLeavesTheSourceWhole) {
    CopyConsole con;
    con.card.dir.write("A/f.bin", pattern(5000));
    con.boot();
    int32_t r = 99;
    // "ms0:/a/F.BIN" differs from the source only in letter case, and the card treats it as the
    // same file.
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/a/F.BIN"); });
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(r, COPY_EXISTS);
    EXPECT_EQ(con.read("A/f.bin"), pattern(5000));
}

TEST(CopyFile, SuspendQueryDuringTheCopyLetsItRunToItsEnd) {
    CopyConsole con(kChunk, /*speed=*/true);
    // 20 chunks plus 5 bytes make 21 reads.
    const std::string data = pattern(20 * kChunk + 5);
    con.card.dir.write("A/f.bin", data);
    con.boot();
    uint64_t reads = sim::call_count(sim::Call::IoRead);
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    ASSERT_TRUE(sim::run_until_true([&] { return sim::call_count(sim::Call::IoRead) - reads >= 3; }, 5'000'000));
    // 0x100 is delivered once three reads have run; the test expects it to return 1 and clear
    // menu_running, and the copy still finishes.
    EXPECT_EQ(sim::deliver_event(0x100), 1);
    EXPECT_EQ(menu_running, 0);
    ASSERT_TRUE(task.run_until_done(10'000'000));
    EXPECT_EQ(r, COPY_OK);
    EXPECT_EQ(con.read("B/f.bin"), data);
    EXPECT_EQ(sim::call_count(sim::Call::IoRead) - reads, 21u);
}

TEST(CopyFile, FailureAfterTheSuspendQueryShowsItsTextAndWaitsForNothing) {
    CopyConsole con(kChunk, /*speed=*/true);
    con.card.dir.write("A/f.bin", pattern(8 * kChunk));
    con.boot();
    uint64_t reads = sim::call_count(sim::Call::IoRead);
    // The fifth read fails, after the event below has closed the menu.
    sim::fail_call(sim::Call::IoRead, reads + 5, SCE_ERROR_IO);
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    ASSERT_TRUE(sim::run_until_true([&] { return sim::call_count(sim::Call::IoRead) - reads >= 3; }, 5'000'000));
    sim::deliver_event(0x100);
    // With menu_running cleared the error notice does not wait for a button.
    ASSERT_TRUE(task.run_until_done(2'000'000)) << "no wait once the menu is closing";
    EXPECT_EQ(r, COPY_ERR_READ);
    EXPECT_TRUE(sweep::printed_at(36, 42, "error: -5")) << "the text is drawn even when the box is not";
    EXPECT_FALSE(con.exists("B/f.bin"));
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

}  // namespace
