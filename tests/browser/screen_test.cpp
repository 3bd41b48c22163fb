// The browser screen as the user meets it: the module started from a memory
// card, the menu opened with the hotkey, the pad held on the virtual clock,
// and the rows read back off the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/browser/menu_scenario.h"

namespace {

using namespace menu_scenario;

std::string two_digit(const char* prefix, int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02d", prefix, i);
    return buf;
}

class BrowserScreen : public MenuScenario {
protected:
    // ms0:/list30/ holds f00 .. f29 and is the home directory.
    void start_in_list30() {
        for (int i = 0; i < 30; ++i) card.dir.write("list30/" + two_digit("f", i), "");
        home("ms0:/list30/");
        start();
        open_menu();
        ASSERT_EQ(dir(), "ms0:/list30/");
        ASSERT_EQ(entry_count, 30);
    }

    // The highlighted row shows entry `cursor` in the selection colour, and
    // row 0 shows the entry at the window's top in the ordinary colour.
    void expect_window(int cursor, int top) {
        EXPECT_EQ(cursor_index, cursor);
        EXPECT_EQ(top_index, top);
        auto lit = list_row(cursor - top);
        ASSERT_TRUE(lit.has_value());
        EXPECT_EQ(lit->text, two_digit("f", cursor));
        EXPECT_EQ(lit->fg, kGreen);
        if (cursor != top) {
            auto first = list_row(0);
            ASSERT_TRUE(first.has_value());
            EXPECT_EQ(first->text, two_digit("f", top));
            EXPECT_EQ(first->fg, kWhite);
        }
    }
};

TEST_F(BrowserScreen, HeldDownWalksToTheLastRowThenScrollsAndStopsAtTheLastEntry) {
    start_in_list30();
    expect_window(0, 0);
    EXPECT_FALSE(list_row(24).has_value()) << "at most 24 rows";

    // Once on the press, again after 0.3 s held, then every 0.1 s.
    hold(PSP_CTRL_DOWN, 250'000);
    EXPECT_EQ(cursor_index, 1);
    hold(PSP_CTRL_DOWN, 100'000);
    EXPECT_EQ(cursor_index, 2);

    ASSERT_TRUE(hold_until(PSP_CTRL_DOWN, [] { return cursor_index == 23; }));
    sim::run_for(20'000);  // the next frame draws the rows
    expect_window(23, 0);

    ASSERT_TRUE(hold_until(PSP_CTRL_DOWN, [] { return cursor_index == 24; }));
    sim::run_for(20'000);
    expect_window(24, 1);

    hold(PSP_CTRL_DOWN, 3'000'000);
    sim::set_buttons(0);
    sim::run_for(50'000);
    expect_window(29, 6);
    EXPECT_EQ(list_row(23)->text, "f29");
}

TEST_F(BrowserScreen, CursorKeysMoveByOneOrFiveAndKeepTheWindowOverTheCursor) {
    start_in_list30();
    struct Case {
        const char* what;
        int cursor, top;
        uint32_t key;
        int want_cursor, want_top;
    } cases[] = {
        {"right near the end stops at the last", 27, 6, PSP_CTRL_RIGHT, 29, 6},
        {"left near the start stops at the first", 3, 0, PSP_CTRL_LEFT, 0, 0},
        {"up at the window's top moves the window", 10, 10, PSP_CTRL_UP, 9, 9},
        {"right past the last row scrolls by what it needs", 20, 0, PSP_CTRL_RIGHT, 25, 2},
        {"left above the window puts the cursor on top", 7, 6, PSP_CTRL_LEFT, 2, 2},
        {"left inside the window keeps it", 12, 5, PSP_CTRL_LEFT, 7, 5},
        {"up at the first entry does not wrap", 0, 0, PSP_CTRL_UP, 0, 0},
        {"down at the last entry does not wrap", 29, 6, PSP_CTRL_DOWN, 29, 6},
        {"down inside the window keeps it", 5, 0, PSP_CTRL_DOWN, 6, 0},
        {"down onto the last entry", 28, 6, PSP_CTRL_DOWN, 29, 6},
        {"up onto the first entry", 1, 0, PSP_CTRL_UP, 0, 0},
        {"right landing exactly on the last", 24, 6, PSP_CTRL_RIGHT, 29, 6},
        {"right one short of a whole jump stops at the last", 25, 6, PSP_CTRL_RIGHT, 29, 6},
        {"left landing exactly on the first", 5, 0, PSP_CTRL_LEFT, 0, 0},
        {"left one short of a whole jump stops at the first", 4, 0, PSP_CTRL_LEFT, 0, 0},
        {"right landing exactly on the window's last row keeps it", 18, 0, PSP_CTRL_RIGHT, 23, 0},
        {"right landing one past the window's last row scrolls by one", 19, 0, PSP_CTRL_RIGHT, 24, 1},
        {"left landing exactly on the window's top keeps it", 15, 10, PSP_CTRL_LEFT, 10, 10},
        {"down from the window's last row scrolls by one", 23, 0, PSP_CTRL_DOWN, 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cursor_index = c.cursor;
        top_index = c.top;
        tap(c.key);
        expect_window(c.want_cursor, c.want_top);
    }
}

TEST_F(BrowserScreen, TriggersEnterADirectoryAndGoBackUp) {
    card.dir.write("Music/b.mp3", "");
    card.dir.write("Music/a.mp3", "");
    card.dir.write("Music/Live/x.mp3", "");
    card.dir.write("plain.bin", "");
    start();
    open_menu();
    ASSERT_EQ(dir(), "ms0:/");
    // Music, plain.bin, seplugins: directories are not grouped first.
    ASSERT_EQ(entry_names(), (std::vector<std::string>{"Music", "plain.bin", "seplugins"}));
    EXPECT_EQ(list_row(0)->text, "Music/");
    EXPECT_EQ(list_row(1)->text, "plain.bin");

    // The right trigger on a plain file does nothing, however long it is held.
    tap(PSP_CTRL_DOWN);
    hold(PSP_CTRL_RTRIGGER, 500'000);
    sim::set_buttons(0);
    sim::run_for(50'000);
    EXPECT_EQ(dir(), "ms0:/");
    EXPECT_EQ(cursor_index, 1);

    tap(PSP_CTRL_UP);
    tap(PSP_CTRL_RTRIGGER);
    EXPECT_EQ(dir(), "ms0:/Music/");
    EXPECT_EQ(entry_names(), (std::vector<std::string>{"a.mp3", "b.mp3", "Live"}));
    EXPECT_TRUE(sim::screen_has_text("ms0:/Music/")) << sim::text_view();
    EXPECT_EQ(list_row(0)->fg, kGreen);

    tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_RTRIGGER);
    EXPECT_EQ(dir(), "ms0:/Music/Live/");
    EXPECT_EQ(cursor_index, 0);
    EXPECT_FALSE(list_row(1).has_value()) << "the full redraw cleared the rows below the last entry";

    // One press goes up one level only.
    tap(PSP_CTRL_LTRIGGER);
    EXPECT_EQ(dir(), "ms0:/Music/");
    EXPECT_EQ(cursor_index, 0) << "a new listing starts on the first entry";
    tap(PSP_CTRL_LTRIGGER);
    EXPECT_EQ(dir(), "ms0:/");
    EXPECT_EQ(menu_running, 1);
}

TEST_F(BrowserScreen, StartReloadsAndSelectGoesHome) {
    card.dir.write("PSP/GAME/one/EBOOT.PBP", "");
    card.dir.write("PSP/GAME/two/EBOOT.PBP", "");
    card.dir.write("Music/a.mp3", "");
    home("ms0:/PSP/GAME");  // the settings add the final '/'
    start();
    open_menu();
    ASSERT_EQ(dir(), "ms0:/PSP/GAME/");
    ASSERT_EQ(entry_count, 2);

    // A file that appears while the menu is up shows only after a reload.
    tap(PSP_CTRL_DOWN);
    card.dir.write("PSP/GAME/new.txt", "");
    tap(PSP_CTRL_DOWN);
    EXPECT_EQ(entry_count, 2);
    tap(PSP_CTRL_START);
    EXPECT_EQ(entry_names(), (std::vector<std::string>{"new.txt", "one", "two"}));
    EXPECT_EQ(cursor_index, 0);
    EXPECT_EQ(dir(), "ms0:/PSP/GAME/");

    tap(PSP_CTRL_LTRIGGER);
    tap(PSP_CTRL_LTRIGGER);
    ASSERT_EQ(dir(), "ms0:/");
    tap(PSP_CTRL_RTRIGGER);  // Music
    ASSERT_EQ(dir(), "ms0:/Music/");
    tap(PSP_CTRL_SELECT);
    EXPECT_EQ(dir(), "ms0:/PSP/GAME/");
    EXPECT_EQ(entry_count, 3);
    EXPECT_TRUE(sim::screen_has_text("ms0:/PSP/GAME/"));
}

TEST_F(BrowserScreen, CancelLeavesAndTheGameGoesOn) {
    start();
    int progress = 0;
    sim::create_app_thread("game_main", 40, [&progress] {
        for (;;) {
            ++progress;
            sceKernelDelayThread(1000);
        }
    });
    sim::run_for(100'000);
    open_menu();
    int frozen_at = progress;
    sim::run_for(500'000);
    EXPECT_EQ(progress, frozen_at) << "the game stands still while the browser is up";

    tap(PSP_CTRL_CIRCLE);
    EXPECT_EQ(menu_running, 0);
    EXPECT_EQ(frozen_count, -1);
    sim::run_for(500'000);
    EXPECT_GT(progress, frozen_at + 100);
    EXPECT_EQ(menu_running, 0) << "no button is held: the menu stays closed";
}

TEST_F(BrowserScreen, TheNextVisitOpensWhereThePreviousOneEnded) {
    for (int i = 0; i < 30; ++i) card.dir.write("Music/" + two_digit("t", i), "");
    start();
    open_menu();
    tap(PSP_CTRL_RTRIGGER);  // Music
    ASSERT_EQ(dir(), "ms0:/Music/");
    cursor_index = 26;
    top_index = 4;
    tap(PSP_CTRL_DOWN);
    ASSERT_EQ(cursor_index, 27);
    ASSERT_EQ(top_index, 4);
    tap(PSP_CTRL_CIRCLE);
    ASSERT_EQ(menu_running, 0);

    // Changed while the menu is closed: seen only after a new listing.
    card.dir.write("Music/t99", "");
    uint64_t listings = sim::call_count(sim::Call::IoDopen);
    sim::run_for(1'000'000);
    open_menu();
    EXPECT_EQ(sim::call_count(sim::Call::IoDopen), listings) << "the browser reopens without listing again";
    EXPECT_EQ(dir(), "ms0:/Music/");
    EXPECT_EQ(entry_count, 30);
    EXPECT_EQ(cursor_index, 27);
    EXPECT_EQ(top_index, 4);
    auto lit = list_row(23);
    ASSERT_TRUE(lit.has_value());
    EXPECT_EQ(lit->text, "t27");
    EXPECT_EQ(lit->fg, kGreen);
    EXPECT_EQ(list_row(0)->text, "t04");
}

TEST_F(BrowserScreen, HotkeyStillHeldAtOpeningActsOnlyAfterItsRelease) {
    card.dir.write("Music/a.mp3", "");
    home("ms0:/Music/");
    start();
    sim::set_buttons(kHotkey);
    ASSERT_TRUE(sim::run_until_true([] { return menu_running == 1; }, 1'000'000));
    sim::run_for(1'000'000);  // the left trigger of the hotkey stays held
    EXPECT_EQ(dir(), "ms0:/Music/");
    EXPECT_TRUE(sim::screen_has_text("a.mp3")) << "the browser is drawn before the release";
    sim::set_buttons(0);
    sim::run_for(200'000);
    EXPECT_EQ(dir(), "ms0:/Music/") << "the release itself does nothing";
    EXPECT_EQ(menu_running, 1);
    tap(PSP_CTRL_LTRIGGER);
    EXPECT_EQ(dir(), "ms0:/") << "a fresh press acts";
}

TEST_F(BrowserScreen, EmptyDirectoryLetsOnlyTheGeneralKeysAct) {
    card.dir.mkdir("empty");
    home("ms0:/empty/");
    start();
    open_menu();
    ASSERT_EQ(entry_count, 0);
    for (uint32_t key : {PSP_CTRL_DOWN, PSP_CTRL_UP, PSP_CTRL_RIGHT, PSP_CTRL_LEFT, PSP_CTRL_RTRIGGER}) {
        tap(key);
        EXPECT_EQ(cursor_index, 0);
        EXPECT_EQ(top_index, 0);
        EXPECT_EQ(dir(), "ms0:/empty/");
    }
    EXPECT_FALSE(list_row(0).has_value());

    // The confirm button still opens the entry menu (where only paste acts).
    tap(PSP_CTRL_CROSS);
    sim::run_for(300'000);
    EXPECT_TRUE(sim::screen_has_text("paste")) << sim::text_view();
    tap(PSP_CTRL_CIRCLE);
    EXPECT_EQ(menu_running, 1) << "the cancel closed the entry menu only";
    EXPECT_FALSE(sim::screen_has_text("paste"));

    tap(PSP_CTRL_LTRIGGER);
    EXPECT_EQ(dir(), "ms0:/");
}

TEST_F(BrowserScreen, UnreadableDirectoryShowsItsPathAndAnEmptyList) {
    home("ms0:/gone/");
    start();
    open_menu();
    EXPECT_EQ(entry_count, 0);
    EXPECT_TRUE(sim::screen_has_text("ms0:/gone/"));
    tap(PSP_CTRL_LTRIGGER);
    EXPECT_EQ(dir(), "ms0:/");
    EXPECT_GT(entry_count, 0);
}

// Two directories whose names share their first 66 bytes, and a shortcut
// whose name is cut: each is shown, told apart, and refused.
TEST_F(BrowserScreen, EntriesWithCutNamesAreShownButRefused) {
    const std::string head(66, 'A');
    card.dir.write(head + "_one/inside_one", "");
    card.dir.write(head + "_two/inside_two", "");
    card.dir.write(head + "B.kelbo.txt", "ms0:/seplugins/\n");
    card.dir.write(head, "");  // the 66-byte head itself, a real file
    home("ms0:/");
    start();
    open_menu();
    ASSERT_EQ(entry_count, 5);

    int cut = 0;
    std::vector<std::string> shown;
    for (int i = 0; i < entry_count; ++i) {
        shown.emplace_back(entry_table[i].name);
        if (entry_name_is_cut(&entry_table[i])) ++cut;
    }
    EXPECT_EQ(cut, 3);
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(shown[i], shown[j]) << "every long name stays told apart";

    for (int i = 0; i < entry_count; ++i) {
        if (!entry_name_is_cut(&entry_table[i]) || entry_table[i].kind == ENTRY_FILE) continue;
        SCOPED_TRACE(entry_table[i].name);
        cursor_index = i;
        top_index = 0;
        sim::clear_draw_log();
        hold(PSP_CTRL_RTRIGGER, 300'000);
        EXPECT_TRUE(sim::screen_has_text("name too long")) << sim::text_view();
        EXPECT_TRUE(drew_frame(24, 34, 144, 58));
        sim::set_buttons(0);
        sim::run_for(300'000);
        EXPECT_TRUE(sim::screen_has_text("name too long")) << "the box waits for a press";
        // Dismissed with the cancel button: that press must not also leave.
        tap(PSP_CTRL_CIRCLE);
        EXPECT_FALSE(sim::screen_has_text("name too long")) << "dismissed and the screen redrawn";
        EXPECT_EQ(dir(), "ms0:/");
        EXPECT_EQ(cursor_index, i);
        EXPECT_EQ(menu_running, 1);
    }
    // The real file named just the head is an ordinary file.
    for (int i = 0; i < entry_count; ++i) {
        if (std::string(entry_table[i].name) == head) {
            EXPECT_FALSE(entry_name_is_cut(&entry_table[i]));
        }
    }
}

// Rows start at x = 4: only 59 cells of a row lie wholly on the screen. A
// cut name's whole mark, and a folder's '/', must lie within them, or two
// long names would look the same on screen.
TEST_F(BrowserScreen, CutNamesShowTheirWholeMarkOnScreen) {
    const std::string head(66, 'N');
    std::string katakana_utf8 = "x";  // 'x' and 40 double-byte characters: a pair straddles the cut
    for (int i = 0; i < 40; ++i) katakana_utf8 += "\u30a2";
    for (const char* tail : {"_one", "_two"}) {
        card.dir.write("long/" + head + tail + ".bin", "");
        card.dir.mkdir("long/" + head + tail + "_dir");
    }
    card.dir.write("long/" + katakana_utf8, "");
    card.dir.write("long/" + std::string(66, 'e'), "");  // 66 bytes: stored and shown whole
    home("ms0:/long/");
    start();
    open_menu();
    ASSERT_EQ(entry_count, 6);

    std::vector<std::string> long_rows;
    for (int i = 0; i < entry_count; ++i) {
        std::optional<Row> row = list_row(i);
        ASSERT_TRUE(row.has_value()) << i;
        const std::string shown = sim::sjis_to_utf8(row->text);
        SCOPED_TRACE(shown);
        if (row->text[0] == 'e') {  // the screen clips it; the entry is the real name
            EXPECT_EQ(std::string(entry_table[i].name), std::string(66, 'e'));
            EXPECT_EQ(std::string(66, 'e').compare(0, row->text.size(), row->text), 0);
            continue;
        }
        const bool folder = entry_table[i].kind == ENTRY_DIRECTORY;
        // One cell per byte; every cell wholly on the screen.
        EXPECT_LE(4 + 8 * static_cast<int>(row->text.size()), 480);
        EXPECT_EQ(row->text.substr(row->text.size() - (folder ? 4 : 3)), folder ? ".../" : "...");
        EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos) << "no double-byte character split";
        if (row->text[0] == 'N') long_rows.push_back(row->text);
    }
    ASSERT_EQ(long_rows.size(), 4u);
    for (size_t i = 0; i < long_rows.size(); ++i)
        for (size_t j = i + 1; j < long_rows.size(); ++j) EXPECT_NE(long_rows[i], long_rows[j]);
}

TEST_F(BrowserScreen, ShortcutOnTheRightTriggerMovesTheBrowser) {
    card.dir.write("links/Game.KELBO.TXT", "ms0:/PSP/GAME/\r\n");
    card.dir.write("links/broken.kelbo.txt", "");
    card.dir.write("PSP/GAME/one/EBOOT.PBP", "");
    home("ms0:/links/");
    start();
    open_menu();
    ASSERT_EQ(entry_names(), (std::vector<std::string>{"broken.kelbo.txt", "Game.KELBO.TXT"}));
    // An empty target is refused: the browser stays.
    tap(PSP_CTRL_RTRIGGER);
    EXPECT_EQ(dir(), "ms0:/links/");
    tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_RTRIGGER);
    EXPECT_EQ(dir(), "ms0:/PSP/GAME/");
    EXPECT_EQ(entry_names(), (std::vector<std::string>{"one"}));
}

TEST_F(BrowserScreen, EnteringADirectoryWhosePathWouldNotFitIsRefused) {
    // 5 + 12 * 10 = 125 characters: one more level of 9 would pass 127.
    std::string deep = "";
    for (int i = 0; i < 10; ++i) deep += "abcdefghijk/";
    card.dir.write(deep + "123456789/x", "");
    home("ms0:/" + deep);
    start();
    open_menu();
    ASSERT_EQ(dir(), "ms0:/" + deep);
    ASSERT_EQ(entry_names(), (std::vector<std::string>{"123456789"}));
    hold(PSP_CTRL_RTRIGGER, 300'000);
    sim::set_buttons(0);
    sim::run_for(50'000);
    EXPECT_EQ(dir(), "ms0:/" + deep);
    EXPECT_EQ(entry_count, 1);
}

// A home path that is not of the drive form: the left trigger offers the
// drive list, so the user is never stuck.
class MalformedHome : public MenuScenario, public ::testing::WithParamInterface<const char*> {};

TEST_P(MalformedHome, LeftTriggerOpensTheDriveList) {
    settings(std::string("home_path = \"") + GetParam() + "\"\n");
    start();
    open_menu();
    std::string before = dir();
    sim::clear_draw_log();
    hold(PSP_CTRL_LTRIGGER, 300'000);
    sim::set_buttons(0);
    sim::run_for(100'000);
    EXPECT_TRUE(drew_frame(20, 30, 96, 62)) << "the drive list's box";
    EXPECT_EQ(text_at(28, 38).value_or(Row{}).text, "ms0:/");
    tap(PSP_CTRL_CROSS);
    EXPECT_EQ(dir(), "ms0:/");
    EXPECT_GT(entry_count, 0);
}

INSTANTIATE_TEST_SUITE_P(Homes, MalformedHome, ::testing::Values("", "x", "nodrive"));

}  // namespace
