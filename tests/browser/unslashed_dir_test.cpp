// A directory reached without its closing '/' (a shortcut reading "ms0:/A")
// is listed as itself: every action must reach the entry the user sees.
#include <gtest/gtest.h>

#include <cstring>

#include "browser/browser.h"
#include "settings/settings.h"
#include "core/core.h"
#include "tests/copy/copy_console.h"

using copy_test::CopyConsole;

namespace {

TEST(UnslashedDir, DeleteReachesTheFileShown) {
    CopyConsole con;
    con.card.dir.write("A/x.bin", "shown");
    con.card.dir.write("Ax.bin", "bystander");
    con.card.dir.write("go.kelbo.txt", "ms0:/A");
    con.boot();
    go_to_path("ms0:/");
    BrowserAction a = ACTION_NONE;
    sweep::ModuleTask follow([&] { a = open_shortcut("go.kelbo.txt"); });
    ASSERT_TRUE(follow.run_until_done());
    ASSERT_EQ(a, ACTION_RELIST);
    sweep::ModuleTask list([] { relist_directory(); });
    ASSERT_TRUE(list.run_until_done());
    ASSERT_EQ(entry_count, 1);
    ASSERT_STREQ(entry_table[0].name, "x.bin");   // the user sees A's x.bin
    cursor_index = 0;
    sweep::ModuleTask task([] { confirm_delete(30); });
    sim::run_for(300'000);
    testing_support::press(0x20);    // RIGHT: "yes"
    testing_support::press(0x4000);  // CROSS
    ASSERT_TRUE(task.finish());
    EXPECT_FALSE(con.exists("A/x.bin")) << "the file shown is not the one removed";
    EXPECT_EQ(con.read("Ax.bin"), "bystander") << "another file was removed";
}

TEST(UnslashedDir, PasteIntoADirWithoutFinalSlashLandsInsideIt) {
    CopyConsole con;
    con.card.dir.write("B/b.bin", "data");
    con.card.dir.mkdir("A");
    con.boot();
    std::strcpy(clipboard_dir, "ms0:/B/");
    clipboard_entry = BrowserEntry{};
    std::strcpy(clipboard_entry.name, "b.bin");
    clipboard_mode = CLIP_COPY;
    go_to_path("ms0:/A");
    sweep::ModuleTask task([] { paste_clipboard("ms0:/B/b.bin"); });
    ASSERT_TRUE(task.finish());
    EXPECT_FALSE(con.exists("Ab.bin")) << "pasted outside the directory shown";
    EXPECT_EQ(con.read("A/b.bin"), "data");
}

TEST(UnslashedDir, EnteringADirectoryKeepsTheSeparator) {
    strcpy(current_dir, "ms0:/A");
    ASSERT_EQ(set_current_dir("GAME", 1), 0);
    EXPECT_STREQ(current_dir, "ms0:/A/GAME/");
    EXPECT_STREQ(dir_separator("ms0:/A/"), "");
    EXPECT_STREQ(dir_separator(""), "");
}

TEST(CopyNotice, FileExistsEndsOnAButtonAlreadyHeld) {
    CopyConsole con;
    con.card.dir.write("A/f.bin", "new");
    con.card.dir.write("B/f.bin", "keep me");
    con.boot();
    sim::set_buttons(0x1000);  // TRIANGLE held from the start
    int32_t r = 99;
    sweep::ModuleTask task([&] { r = copy_file("ms0:/A/f.bin", "ms0:/B/f.bin"); });
    EXPECT_TRUE(task.run_until_done(1'000'000)) << "\"file exists\" waits for a press only, not a release first";
    sim::set_buttons(0);
    EXPECT_EQ(r, COPY_EXISTS);
    EXPECT_EQ(con.read("B/f.bin"), "keep me");
}
}  // namespace

namespace {

// "ア" is 0x83 0x41 and "ヂ" 0x83 0x61 in Shift-JIS: folding the second byte's
// case would take the second folder for the first one and refuse the move.
TEST(JapaneseNames, AFolderMovesIntoAFolderWhoseNameDiffersOnlyInTheSecondByte) {
    CopyConsole con;
    con.card.dir.write("\xe3\x82\xa2/song.bin", "tune");
    con.card.dir.mkdir("\xe3\x83\x82");
    con.boot();
    folder_ops = 1;  // a folder is moved only as a whole tree
    std::strcpy(clipboard_dir, "ms0:/");
    clipboard_entry = BrowserEntry{};
    std::strcpy(clipboard_entry.name, "\x83\x41");
    clipboard_entry.kind = ENTRY_DIRECTORY;
    clipboard_mode = CLIP_CUT;
    go_to_path("ms0:/\x83\x61/");
    BrowserAction a = ACTION_NONE;
    sweep::ModuleTask task([&] { a = paste_clipboard("ms0:/\x83\x41"); });
    ASSERT_TRUE(task.finish());
    EXPECT_EQ(a, ACTION_RELIST);
    EXPECT_EQ(con.read("\xe3\x83\x82/\xe3\x82\xa2/song.bin"), "tune");
    EXPECT_FALSE(con.exists("\xe3\x82\xa2"));
    EXPECT_EQ(clipboard_mode, CLIP_NONE);
}

}  // namespace
