// Following shortcut files.
#include "platform/kernel.h"  // first: the host's stat macros would rename its fields

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "browser/browser.h"
#include "tests/browser/browser_console.h"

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

const std::string kLong200 = "ms0:/" + std::string(195, 'D');

INSTANTIATE_TEST_SUITE_P(
    Lines, ShortcutTarget,
    ::testing::Values(TargetCase{"crlf", "ms0:/PSP/GAME/\r\nsecond line\r\n", "ms0:/PSP/GAME/"},
                      TargetCase{"lf", "ms0:/PSP/GAME/\nsecond line\n", "ms0:/PSP/GAME/"},
                      TargetCase{"none", "ms0:/PSP/GAME/", "ms0:/PSP/GAME/"},
                      // Only the first 127 bytes are read.
                      TargetCase{"long200", kLong200, kLong200.substr(0, 127)},
                      // Taken byte for byte: no '/' added, blanks kept, case kept.
                      TargetCase{"noslash", "ef0:/Music", "ef0:/Music"},
                      TargetCase{"blanks", " ms0:/My Dir/ \n", " ms0:/My Dir/ "},
                      // The carriage return is looked for first, then the line feed.
                      TargetCase{"lfbeforecr", "ms0:/A/\nB/\r", "ms0:/A/"},
                      // A line end beyond the bytes read does not count.
                      TargetCase{"lateend", std::string(130, 'z') + "\n", std::string(127, 'z')}),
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

TEST(OpenShortcut, ACutNameIsNeverOpened) {
    // A file whose real name is exactly what a cut name shows must not be
    // reached through the cut entry.
    const std::string shown = std::string(58, 'S') + "~1234...";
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
