// A folder reached through another spelling of its path ("ms0://A/D/",
// "ms0:/./A/D/", "ms0:/B/../A/D/") is still inside the folder on the
// clipboard: cutting ms0:/A and pasting there must never move A into itself.
// On FAT such a move loses the folder; the simulated card loses it too and
// reports it, so every case asserts that no loss was reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/browser/menu_scenario.h"
#include "tests/support/sweep.h"

namespace {

using menu_scenario::MenuScenario;

enum class Via { Shortcut, HomePath };

struct SpellingCase {
    const char* label;
    const char* spelling;
    Via via;
};

class Browsing : public MenuScenario {
protected:
    void cursor_to(const char* name) {
        for (int i = 0; i < 40 && std::strcmp(entry_table[cursor_index].name, name) != 0; ++i) tap(PSP_CTRL_DOWN);
        ASSERT_STREQ(entry_table[cursor_index].name, name);
    }
    // The entry menu on the highlighted entry, then its item'th choice.
    void menu_choice(int item) {
        tap(PSP_CTRL_CROSS);
        for (int i = 0; i < item; ++i) tap(PSP_CTRL_DOWN);
        tap(PSP_CTRL_CROSS);
    }
};

class OtherSpelling : public Browsing, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(OtherSpelling, CutFolderIsNeverPastedIntoItself) {
    const SpellingCase& c = GetParam();
    card.dir.write("A/a.bin", "outer");
    card.dir.write("A/D/inner.bin", "inner");
    card.dir.mkdir("B");
    card.dir.write("go.kelbo.txt", std::string(c.spelling) + "\r\n");
    home(c.via == Via::HomePath ? c.spelling : "ms0:/");
    start();
    open_menu();
    if (c.via == Via::HomePath) {
        ASSERT_EQ(dir(), "ms0:/A/D/") << "home_path is taken in canonical form";
        tap(PSP_CTRL_LTRIGGER);
        tap(PSP_CTRL_LTRIGGER);
    }
    ASSERT_EQ(dir(), "ms0:/");
    cursor_to("A");
    menu_choice(1);  // "cut"
    ASSERT_EQ(clipboard_mode, CLIP_CUT);

    if (c.via == Via::Shortcut) {
        cursor_to("go.kelbo.txt");
        tap(PSP_CTRL_RTRIGGER);
    } else {
        tap(PSP_CTRL_SELECT);
    }
    EXPECT_EQ(dir(), "ms0:/A/D/");
    EXPECT_TRUE(sim::screen_has_text("ms0:/A/D/")) << "the header shows the folder's one spelling";

    menu_choice(3);  // "paste"
    for (int i = 0; i < 4; ++i) tap(PSP_CTRL_TRIANGLE);  // the copy's notice and the paste's error box

    EXPECT_EQ(sim::lost_folders(), std::vector<std::string>{});
    EXPECT_EQ(card.dir.read("A/a.bin"), "outer");
    EXPECT_EQ(card.dir.read("A/D/inner.bin"), "inner");
    EXPECT_FALSE(card.dir.exists("A/D/A"));
    EXPECT_EQ(clipboard_mode, CLIP_CUT) << "a refused move keeps the folder on the clipboard";
    EXPECT_EQ(menu_running, 1);
    // The card still lists A, and A still holds D.
    tap(PSP_CTRL_START);
    EXPECT_EQ(entry_names(), std::vector<std::string>{"inner.bin"});
    tap(PSP_CTRL_LTRIGGER);
    tap(PSP_CTRL_LTRIGGER);
    ASSERT_EQ(dir(), "ms0:/");
    bool listed = false;
    for (const std::string& name : entry_names()) listed = listed || name == "A";
    EXPECT_TRUE(listed);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, OtherSpelling,
    ::testing::Values(SpellingCase{"DoubleSlashShortcut", "ms0://A/D/", Via::Shortcut},
                      SpellingCase{"DotShortcut", "ms0:/./A/D/", Via::Shortcut},
                      SpellingCase{"DotDotShortcut", "ms0:/B/../A/D/", Via::Shortcut},
                      SpellingCase{"DoubleSlashHome", "ms0://A/D/", Via::HomePath},
                      SpellingCase{"DotHome", "ms0:/./A/D/", Via::HomePath},
                      SpellingCase{"DotDotHome", "ms0:/B/../A/D/", Via::HomePath}),
    [](const auto& info) { return std::string(info.param.label); });

// A folder written without a drive (a shortcut line, an empty or drive-less
// home_path) is shown as written; a rename would take such a target to
// whatever drive and folder the driver picks ("A/sub/A" on the source's drive
// is A inside itself). Paste refuses it with "bad path": nothing moves.
struct NoDriveCase {
    const char* label;
    const char* target;  // the shortcut's line, or "" for SELECT with an empty home_path
    const char* held;    // cut at ms0:/
};

class NoDrive : public Browsing, public ::testing::WithParamInterface<NoDriveCase> {};

TEST_P(NoDrive, NothingIsPastedIntoAFolderWithoutADrive) {
    const NoDriveCase& c = GetParam();
    card.dir.write("A/sub/x.txt", "x");
    card.dir.write("PSP/y.txt", "y");
    card.dir.write("a.bin", "held");
    card.dir.write("go.kelbo.txt", std::string(c.target) + "\n");
    start();
    open_menu();
    ASSERT_EQ(dir(), "ms0:/");
    cursor_to(c.held);
    menu_choice(1);  // "cut"
    ASSERT_EQ(clipboard_mode, CLIP_CUT);
    if (c.target[0] != '\0') {
        cursor_to("go.kelbo.txt");
        tap(PSP_CTRL_RTRIGGER);
    } else {
        home_path[0] = '\0';
        tap(PSP_CTRL_SELECT);
    }
    ASSERT_EQ(dir(), c.target);

    menu_choice(3);  // "paste"
    EXPECT_TRUE(sim::run_until_true([] { return sim::screen_has_text("bad path"); }, 2'000'000))
        << sim::text_view();
    tap(PSP_CTRL_TRIANGLE);

    EXPECT_EQ(sim::lost_folders(), std::vector<std::string>{});
    EXPECT_EQ(card.dir.read("A/sub/x.txt"), "x");
    EXPECT_EQ(card.dir.read("a.bin"), "held");
    EXPECT_FALSE(card.dir.exists("A/sub/A"));
    EXPECT_FALSE(card.dir.exists("A/sub/a.bin"));
    EXPECT_FALSE(card.dir.exists("PSP/a.bin"));
    EXPECT_FALSE(card.dir.exists("PSP/A"));
    EXPECT_EQ(clipboard_mode, CLIP_CUT);
    EXPECT_EQ(menu_running, 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, NoDrive,
                         ::testing::Values(NoDriveCase{"FolderIntoItself", "A/sub/", "A"},
                                           NoDriveCase{"FileToAnotherFolder", "PSP/", "a.bin"},
                                           NoDriveCase{"FileUnderEmptyHome", "", "a.bin"}),
                         [](const auto& info) { return std::string(info.param.label); });


// With whole folders, a folder pasted into itself would be copied level by
// level until a limit stops it. The guard compares text, and a driver resolves
// spellings no text comparison relates: FAT's short aliases ("LONGFO~1"), and
// drive names the card cannot tell from the memory card's. However the folder
// shown is spelt, a copy or a move of the held folder into it writes nothing.
struct GuardCase {
    const char* label;
    const char* target;  // the shortcut's line: a spelling of ms0:/LONG FOLDER/inner folder/
    const char* box;     // what the paste says
};

class GuardSpelling : public Browsing, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardSpelling, NoSpellingLetsAFolderBePastedIntoItself) {
    const GuardCase& c = GetParam();
    for (ClipboardMode mode : {CLIP_COPY, CLIP_CUT}) {
        SCOPED_TRACE(mode == CLIP_COPY ? "copy" : "cut");
        std::vector<std::string> problems = sweep::in_child(
            [&]() -> std::vector<std::string> {
                std::vector<std::string> out;
                card.dir.write("LONG FOLDER/a.bin", "outer");
                card.dir.write("LONG FOLDER/inner folder/in.bin", "inner");
                card.dir.write("go.kelbo.txt", std::string(c.target) + "\n");
                settings("folder_ops = true\nhome_path = \"ms0:/\"\n");
                start();
                open_menu();
                cursor_to("LONG FOLDER");
                menu_choice(mode == CLIP_COPY ? 0 : 1);
                if (clipboard_mode != mode) out.push_back("not held");
                for (int i = 0; i < 3; ++i) tap(PSP_CTRL_UP);
                cursor_to("go.kelbo.txt");
                tap(PSP_CTRL_RTRIGGER);
                // Followed, in the spelling the shortcut's canonical form gives.
                if (dir() == "ms0:/") out.push_back("the shortcut was not followed");
                menu_choice(3);  // "paste"
                if (!sim::run_until_true([&] { return sim::screen_has_text(c.box); }, 3'000'000))
                    out.push_back(std::string("no \"") + c.box + "\" box: " + sim::text_view());
                for (int i = 0; i < 3; ++i) tap(PSP_CTRL_TRIANGLE);
                if (!sim::lost_folders().empty()) out.push_back("a folder was lost");
                if (card.dir.exists("LONG FOLDER/inner folder/LONG FOLDER")) out.push_back("pasted into itself");
                if (card.dir.read("LONG FOLDER/inner folder/in.bin") != "inner") out.push_back("inner changed");
                if (card.dir.read("LONG FOLDER/a.bin") != "outer") out.push_back("outer changed");
                if (clipboard_mode != mode) out.push_back("the clipboard changed");
                return out;
            },
            120);
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, GuardSpelling,
    ::testing::Values(GuardCase{"Plain", "ms0:/LONG FOLDER/inner folder/", "folder into itself"},
                      GuardCase{"UpperDrive", "MS0:/long folder/INNER FOLDER/", "folder into itself"},
                      GuardCase{"DotsAndBlanks", "ms0:/LONG FOLDER. /inner folder./", "folder into itself"},
                      GuardCase{"DotDot", "ms0://LONG FOLDER/../LONG FOLDER/inner folder/", "folder into itself"},
                      GuardCase{"Alias", "ms0:/LONGFO~1/inner folder/", "bad path"},
                      GuardCase{"AliasLowerCase", "ms0:/longfo~1/", "bad path"},
                      GuardCase{"InnerAlias", "ms0:/LONG FOLDER/INNERF~1/", "bad path"},
                      GuardCase{"BlankBeforeDrive", " ms0:/LONG FOLDER/inner folder/", "bad path"},
                      GuardCase{"BlankAfterDrive", "ms0 :/LONG FOLDER/inner folder/", "bad path"},
                      GuardCase{"EmptyDrive", ":/LONG FOLDER/inner folder/", "bad path"},
                      GuardCase{"UnitZeroZero", "ms00:/LONG FOLDER/inner folder/", "bad path"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
