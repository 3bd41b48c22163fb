// Following shortcut files.
#include "platform/kernel.h"  // first: the host's stat macros would rename its fields

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "browser/browser.h"
#include "tests/browser/browser_console.h"
#include "tests/copy/copy_console.h"

namespace {

using browser_test::card;
using browser_test::put_file;

constexpr const char* kHere = "ms0:/sc/here/";

void stand_in(const char* dir) {
    card();
    strcpy(current_dir, dir);
}

struct TargetCase {
    const char* label;
    std::string content;
    std::string expected_dir;  // the browser's new directory
};

class ShortcutTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ShortcutTarget, MovesToTheFirstLine) {
    const TargetCase& c = GetParam();
    std::string name = std::string(c.label) + ".kelbo.txt";
    put_file(std::string("sc/here/") + name, c.content);
    stand_in(kHere);
    EXPECT_EQ(open_shortcut(name.c_str()), ACTION_RELIST);
    EXPECT_EQ(std::string(current_dir), c.expected_dir);
    EXPECT_EQ(sim::open_descriptors(), 0);
}

const std::string kLine127 = "ms0:/" + std::string(122, 'D');
const std::string kBom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Lines, ShortcutTarget,
    ::testing::Values(TargetCase{"crlf", "ms0:/PSP/GAME/\r\nsecond line\r\n", "ms0:/PSP/GAME/"},
                      TargetCase{"lf", "ms0:/PSP/GAME/\nsecond line\n", "ms0:/PSP/GAME/"},
                      TargetCase{"none", "ms0:/PSP/GAME/", "ms0:/PSP/GAME/"},
                      // A line that fills current_dir exactly, ended by the file or a line end.
                      TargetCase{"exactly127", kLine127, kLine127},
                      TargetCase{"exactly127lf", kLine127 + "\n", kLine127},
                      // No '/' added, case kept, inner blanks kept.
                      TargetCase{"noslash", "ef0:/Music", "ef0:/Music"},
                      TargetCase{"blanks", " ms0:/My Dir/\n", " ms0:/My Dir/"},
                      // The carriage return is looked for first, then the line feed.
                      TargetCase{"lfbeforecr", "ms0:/A/\nB/\r", "ms0:/A/"},
                      // One spelling for every way of writing the same folder.
                      TargetCase{"doubleslash", "ms0://A//D/", "ms0:/A/D/"},
                      TargetCase{"dot", "ms0:/./A/./D/.", "ms0:/A/D/"},
                      TargetCase{"dotdot", "ms0:/B/../A/D/", "ms0:/A/D/"},
                      TargetCase{"dotdotmissing", "ms0:/MISSING/../A/", "ms0:/A/"},
                      TargetCase{"trailingdotsblanks", "ms0:/A. ./D  /E.\r\n", "ms0:/A/D/E"},
                      TargetCase{"onlyblanks", "ms0:/A/ \n", "ms0:/A/"},
                      TargetCase{"nocolonslash", "ms0:A/D/", "ms0:/A/D/"},
                      TargetCase{"drive", "ms0:", "ms0:/"},
                      // A byte-order mark before the line is skipped; after its start it is text.
                      TargetCase{"bom", kBom + "ms0:/PSP/\r\n", "ms0:/PSP/"},
                      TargetCase{"bom127", kBom + kLine127, kLine127}),
    [](const auto& info) { return std::string(info.param.label); });

// A first line that does not fit current_dir, or that climbs above its drive
// root, is refused with a box; the browser stays where it was.
struct RefusedCase {
    const char* label;
    std::string content;
    const char* box;
};

class ShortcutRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ShortcutRefused, ShowsWhyAndStays) {
    const RefusedCase& c = GetParam();
    copy_test::CopyConsole con;
    con.card.dir.write("A/go.kelbo.txt", c.content);
    // Folders named by the cut prefixes of the long lines: cutting would land there.
    con.card.dir.mkdir("A/" + std::string(120, 'D'));
    con.boot();
    go_to_path("ms0:/A/");
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task([&] { action = open_shortcut("go.kelbo.txt"); });
    sim::run_for(400'000);
    EXPECT_TRUE(sim::screen_has_text(c.box)) << sim::text_view();
    EXPECT_FALSE(task.done()) << "the box waits for a press";
    testing_support::press(PSP_CTRL_CIRCLE);
    ASSERT_TRUE(task.run_until_done(300'000));
    EXPECT_EQ(action, ACTION_REDRAW);
    EXPECT_STREQ(current_dir, "ms0:/A/");
    EXPECT_EQ(sim::open_descriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ShortcutRefused,
    ::testing::Values(
        RefusedCase{"long200", "ms0:/A/" + std::string(193, 'D'), "path too long"},
        RefusedCase{"long128", "ms0:/A/" + std::string(121, 'D'), "path too long"},
        // A line end after the bytes that fit does not make the line fit.
        RefusedCase{"lateend", "ms0:/A/" + std::string(123, 'D') + "\n", "path too long"},
        RefusedCase{"bomlong128", kBom + "ms0:/A/" + std::string(121, 'D'), "path too long"},
        // 128 bytes or more whose canonical form fits in 127: cut at 128 they
        // would name ms0:/A/DDD..., a folder that exists.
        RefusedCase{"slashes128", "ms0://A/" + std::string(120, 'D'), "path too long"},
        RefusedCase{"slashes200", "ms0://A/" + std::string(120, 'D') + "/" + std::string(71, 'E'), "path too long"},
        // 127 bytes that need the '/' after the drive's colon: 128 in canonical form.
        RefusedCase{"growsto128", "ms0:" + std::string(123, 'D'), "path too long"},
        RefusedCase{"aboveroot", "ms0:/../A/\n", "bad path"},
        RefusedCase{"aboverootlater", "ms0:/A/../../B/", "bad path"},
        // Without a drive, a name with ':' brought to the front would read as one.
        RefusedCase{"drivemade", "x/../ms0:/PSP/\n", "bad path"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OpenShortcut, SuffixInAnyCaseAndTheBareSuffix) {
    put_file("sc/names/HOME.KELBO.TXT", "ms0:/PSP/\r\n");
    put_file("sc/names/.kelbo.txt", "ms0:/ISO/\n");
    stand_in("ms0:/sc/names/");
    EXPECT_EQ(open_shortcut("HOME.KELBO.TXT"), ACTION_RELIST);
    EXPECT_STREQ(current_dir, "ms0:/PSP/");
    stand_in("ms0:/sc/names/");
    EXPECT_EQ(open_shortcut(".kelbo.txt"), ACTION_RELIST);
    EXPECT_STREQ(current_dir, "ms0:/ISO/");
}

TEST(OpenShortcut, StaysWhereItIsWhenNothingCanBeFollowed) {
    put_file("sc/bad/empty.kelbo.txt", "");
    put_file("sc/bad/blankline.kelbo.txt", "\r\nms0:/PSP/\r\n");
    card().dir.mkdir("sc/bad/folder.kelbo.txt");
    for (const char* name : {"missing.kelbo.txt", "empty.kelbo.txt", "blankline.kelbo.txt", "folder.kelbo.txt"}) {
        stand_in("ms0:/sc/bad/");
        EXPECT_EQ(open_shortcut(name), ACTION_NONE) << name;
        EXPECT_STREQ(current_dir, "ms0:/sc/bad/") << name;
    }
    EXPECT_EQ(sim::open_descriptors(), 0);
}

TEST(OpenShortcut, AFailedReadIsLikeAnUnopenableFile) {
    put_file("sc/fail/go.kelbo.txt", "ms0:/PSP/\n");
    stand_in("ms0:/sc/fail/");
    BrowserAction action = ACTION_REDRAW;
    uint64_t closes = sim::call_count(sim::Call::IoClose);
    sim::fail_call(sim::Call::IoRead, sim::call_count(sim::Call::IoRead) + 1, SCE_ERROR_BADF);
    sim::call_as_module([&] { action = open_shortcut("go.kelbo.txt"); });
    sim::clear_faults();
    EXPECT_EQ(action, ACTION_NONE);
    EXPECT_STREQ(current_dir, "ms0:/sc/fail/");
    EXPECT_EQ(sim::call_count(sim::Call::IoClose), closes + 1);  // the file is still closed
    EXPECT_EQ(sim::open_descriptors(), 0);

    // The same shortcut works once the card reads again.
    sim::call_as_module([&] { action = open_shortcut("go.kelbo.txt"); });
    EXPECT_EQ(action, ACTION_RELIST);
    EXPECT_STREQ(current_dir, "ms0:/PSP/");
}

// A shortcut file left open could not be removed or replaced for the rest of
// the visit: a refused close is asked again.
TEST(OpenShortcut, AFileWhoseCloseWasRefusedIsClosedAgain) {
    put_file("sc/busy/go.kelbo.txt", "ms0:/PSP/\n");
    stand_in("ms0:/sc/busy/");
    BrowserAction action = ACTION_NONE;
    size_t refused = sim::refusals().size();
    sim::fail_call(sim::Call::IoClose, sim::call_count(sim::Call::IoClose) + 1, SCE_ERROR_IO);
    sim::call_as_module([&] { action = open_shortcut("go.kelbo.txt"); });
    sim::clear_faults();
    EXPECT_EQ(action, ACTION_RELIST);
    EXPECT_EQ(sim::refusals().size(), refused + 1) << "the close was refused once";
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sceIoRemove("ms0:/sc/busy/go.kelbo.txt"), 0);
}

TEST(OpenShortcut, ACutNameIsNeverOpened) {
    // A file whose real name is exactly what a cut name shows must not be
    // reached through the cut entry.
    const std::string shown = std::string(50, 'S') + "~1234...";
    put_file("sc/cut/" + shown, "ms0:/PSP/\n");
    stand_in("ms0:/sc/cut/");
    BrowserAction action = ACTION_REDRAW;
    uint64_t opens = sim::call_count(sim::Call::IoOpen);
    sim::call_as_module([&] { action = open_shortcut(shown.c_str()); });
    EXPECT_EQ(action, ACTION_NONE);
    EXPECT_EQ(sim::call_count(sim::Call::IoOpen), opens);
    EXPECT_STREQ(current_dir, "ms0:/sc/cut/");
}

TEST(OpenShortcut, OpensOnceAndWritesNothing) {
    put_file("sc/ro/go.kelbo.txt", "ms0:/PSP/\n");
    stand_in("ms0:/sc/ro/");
    uint64_t opens = sim::call_count(sim::Call::IoOpen), writes = sim::call_count(sim::Call::IoWrite);
    sim::call_as_module([] { open_shortcut("go.kelbo.txt"); });
    EXPECT_EQ(sim::call_count(sim::Call::IoOpen), opens + 1);
    EXPECT_EQ(sim::call_count(sim::Call::IoWrite), writes);
    EXPECT_EQ(card().dir.read("sc/ro/go.kelbo.txt"), "ms0:/PSP/\n");
}

}  // namespace
