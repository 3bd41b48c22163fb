// The read-back of a copy (verify_copy): a byte the card stores wrongly is
// found by reading the copy back, the paste's target goes and the source
// stays; cancel during the read-back is a cancelled copy; a good copy ends
// the same with it on as off, and with it off the target is never read.
#include <gtest/gtest.h>

#include <string>

#include "browser/browser.h"
#include "copy/copy.h"
#include "core/core.h"
#include "settings/settings.h"
#include "tests/copy/copy_console.h"
#include "tests/copy/folder_tree.h"
#include "tests/support/browser_steps.h"
#include "tests/support/harness.h"

using copy_test::CopyConsole;
using copy_test::kChunk;
using copy_test::pattern;
using folder_test::make_save;
using folder_test::snapshot;
using folder_test::Tree;
using sim::Call;

namespace {

constexpr uint32_t kCircle = 0x2000;

struct PasteCase {
    const char* what;
    ClipboardMode mode;
    bool folder;
};
void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.what; }

// A card with A/a.bin (a few chunks) and the folder A/SAVE; folder_ops on,
// verify_copy as asked; what is held is the case's file or folder.
struct ReadBackConsole {
    CopyConsole con;
    const std::string data = pattern(3 * kChunk + 100);
    const char* name;
    explicit ReadBackConsole(const PasteCase& c, bool verify) : name(c.folder ? "SAVE" : "a.bin") {
        con.card.dir.write("A/a.bin", data);
        make_save(con.card.dir, "A/SAVE");
        con.boot();
        folder_ops = 1;
        verify_copy = verify ? 1 : 0;
        browser_steps::hold("ms0:/A/", name, c.mode, c.folder ? ENTRY_DIRECTORY : ENTRY_FILE);
        browser_steps::list("ms0:/B/");
        sim::clear_draw_log();
    }
    Tree source() const { return snapshot(con.path("A")); }
    // Pastes into ms0:/B/ on a module thread, dismissing every notice.
    BrowserAction paste() {
        BrowserAction action = ACTION_NONE;
        const std::string held = std::string("ms0:/A/") + name;
        sweep::ModuleTask task([&] { action = paste_clipboard(held.c_str()); });
        EXPECT_TRUE(task.finish()) << "the paste never ended";
        return action;
    }
};

void expect_released() {
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

class ReadBackCorrupt : public ::testing::TestWithParam<PasteCase> {};

// The card stores one byte of the paste's second write changed and says
// nothing: the read-back finds it, "verify error", the target goes (a
// folder's whole copy with it), the source stays whole, a move stays held.
TEST_P(ReadBackCorrupt, ShowsVerifyErrorRemovesTheTargetAndKeepsTheSource) {
    const PasteCase& c = GetParam();
    ReadBackConsole f(c, true);
    const Tree before = f.source();
    sim::corrupt_call(Call::IoWrite, sim::call_count(Call::IoWrite) + 2, 5);

    EXPECT_EQ(f.paste(), ACTION_REDRAW);
    EXPECT_TRUE(sweep::printed_at(36, 42, "verify error"));
    EXPECT_FALSE(sweep::printed("error: -9"));
    EXPECT_EQ(snapshot(f.con.path("B")), Tree{}) << "the target was left";
    EXPECT_EQ(f.source(), before) << "the source changed";
    EXPECT_EQ(clipboard_mode, c.mode);
    EXPECT_FALSE(sweep::printed("move not finished"));
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(Pastes, ReadBackCorrupt,
                         ::testing::Values(PasteCase{"file copy", CLIP_COPY, false},
                                           PasteCase{"file move", CLIP_CUT, false},
                                           PasteCase{"folder copy", CLIP_COPY, true},
                                           PasteCase{"folder move", CLIP_CUT, true}),
                         testing_support::NamedByWhat{});

class ReadBackCancel : public ::testing::TestWithParam<PasteCase> {};

// CIRCLE held from the read-back's first open on: the copy is cancelled as
// it would be between its own chunks.
TEST_P(ReadBackCancel, IsACancelledCopy) {
    const PasteCase& c = GetParam();
    ReadBackConsole f(c, true);
    const Tree before = f.source();
    // Opens: the copy's source and target, then the read-back's source.
    sim::before_call(Call::IoOpen, sim::call_count(Call::IoOpen) + 3, [] { sim::set_buttons(kCircle); });
    BrowserAction action = ACTION_NONE;
    const std::string held = std::string("ms0:/A/") + f.name;
    sweep::ModuleTask task([&] { action = paste_clipboard(held.c_str()); });
    ASSERT_TRUE(sim::run_until_true([&] { return sweep::printed("canceled") || task.done(); }, 10'000'000));
    sim::set_buttons(0);
    ASSERT_TRUE(task.finish());

    EXPECT_TRUE(sweep::printed_at(32, 38, "verifying...")) << "cancelled before the read-back";
    EXPECT_TRUE(sweep::printed_at(36, 42, "canceled"));
    EXPECT_EQ(action, ACTION_REDRAW);
    EXPECT_EQ(snapshot(f.con.path("B")), Tree{}) << "the target was left";
    EXPECT_EQ(f.source(), before) << "the source changed";
    EXPECT_EQ(clipboard_mode, c.mode);
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(Pastes, ReadBackCancel,
                         ::testing::Values(PasteCase{"file copy", CLIP_COPY, false},
                                           PasteCase{"file move", CLIP_CUT, false}),
                         testing_support::NamedByWhat{});

struct OnOffCase {
    const char* what;
    PasteCase paste;
    bool verify;
};
void PrintTo(const OnOffCase& c, std::ostream* os) { *os << c.what; }

class ReadBackOnOff : public ::testing::TestWithParam<OnOffCase> {};

// A good copy ends the same either way; on, every file with data is opened
// twice more (source and target read back); off, the calls are the copy's
// alone: two opens a file and one read a chunk, the target never read.
TEST_P(ReadBackOnOff, AGoodCopyEndsTheSameAndOnlyOnReadsTheTarget) {
    const OnOffCase& c = GetParam();
    ReadBackConsole f(c.paste, c.verify);
    const Tree held = snapshot(f.con.path("A/") + f.name);
    const Tree before = f.source();
    const uint64_t opens = sim::call_count(Call::IoOpen), reads = sim::call_count(Call::IoRead);

    EXPECT_EQ(f.paste(), ACTION_RELIST);
    const std::string b = f.con.path("B/") + f.name;
    if (c.paste.folder)
        EXPECT_EQ(snapshot(b), held);
    else
        EXPECT_EQ(testing_support::read_host_file(b), f.data);
    EXPECT_EQ(f.source(), before);
    EXPECT_EQ(clipboard_mode, CLIP_COPY);
    EXPECT_FALSE(sweep::printed_at(36, 42, "verify error"));
    EXPECT_EQ(sweep::printed_at(32, 38, "verifying..."), c.verify);

    // SAVE holds four files, one of them empty; chunks of 4 KiB, halves of 2 KiB.
    const uint64_t files = c.paste.folder ? 4 : 1;
    const uint64_t chunks = c.paste.folder ? 4 + 1 + 1 + 0 : 4;
    const uint64_t halves = c.paste.folder ? 7 + 1 + 1 + 0 : 7;
    EXPECT_EQ(sim::call_count(Call::IoOpen) - opens, c.verify ? 4 * files : 2 * files);
    EXPECT_EQ(sim::call_count(Call::IoRead) - reads, c.verify ? chunks + 2 * halves : chunks);
    expect_released();
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, ReadBackOnOff,
    ::testing::Values(OnOffCase{"file off", {"", CLIP_COPY, false}, false},
                      OnOffCase{"file on", {"", CLIP_COPY, false}, true},
                      OnOffCase{"folder off", {"", CLIP_COPY, true}, false},
                      OnOffCase{"folder on", {"", CLIP_COPY, true}, true}),
    testing_support::NamedByWhat{});

}  // namespace
