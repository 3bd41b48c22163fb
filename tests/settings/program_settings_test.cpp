// The program's settings and theme files, read beside the plug-in's path, and
// the buttons derived from them.
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "tests/settings/settings_console.h"

namespace {

using settings_test::card;

struct Program {
    uint32_t start_key = 0x00800100u;
    std::string home_path = "ms0:/";
    uint8_t swap_xo = 0;
    uint8_t expert = 0;
    std::string work_with_only;
    uint8_t is_cef = 0;
    uint8_t folder_ops = 0;
    uint8_t more_actions = 0;
    uint8_t verify_copy = 0;
    uint32_t foreground = 0xFFFFFFFFu;
    uint32_t background = 0xFF000000u;
    uint32_t select = 0xFF00FF80u;
    uint32_t hotkey = 0x00800100u;
    uint32_t confirm = 0x4000u;  // CROSS
    uint32_t cancel = 0x2000u;   // CIRCLE
};

void expect_program(const Program& e) {
    EXPECT_EQ(start_key, e.start_key);
    EXPECT_STREQ(home_path, e.home_path.c_str());
    EXPECT_EQ(swap_xo, e.swap_xo);
    EXPECT_EQ(expert, e.expert);
    EXPECT_STREQ(work_with_only, e.work_with_only.c_str());
    EXPECT_EQ(is_cef, e.is_cef);
    EXPECT_EQ(folder_ops, e.folder_ops);
    EXPECT_EQ(more_actions, e.more_actions);
    EXPECT_EQ(verify_copy, e.verify_copy);
    EXPECT_EQ(foreground_color, e.foreground);
    EXPECT_EQ(background_color, e.background);
    EXPECT_EQ(select_color, e.select);
    EXPECT_EQ(hotkey_mask, e.hotkey);
    EXPECT_EQ(confirm_button, e.confirm);
    EXPECT_EQ(cancel_button, e.cancel);
}

// Puts the files (when given) in a folder of their own and loads the settings
// as the module does with its path there.
std::string load_from_folder(const std::string& folder, const std::optional<std::string>& ini,
                             const std::optional<std::string>& theme) {
    card().dir.mkdir(folder);
    if (ini) card().dir.write(folder + "/kelbo_ini.txt", *ini);
    if (theme) card().dir.write(folder + "/kelbo_theme.txt", *theme);
    const std::string plugin = "ms0:/" + folder + "/kelbo.prx";
    EXPECT_EQ(settings_load(plugin.c_str()), 0);
    EXPECT_EQ(sim::open_descriptors(), 0);
    return plugin;
}

// Must run before any load in its process: the values the module starts with.
TEST(ProgramSettings, BeforeLoadingOnlyTheDerivedButtonsHoldValues) {
    EXPECT_EQ(start_key, 0u);
    EXPECT_STREQ(home_path, "");
    EXPECT_EQ(swap_xo | expert | is_cef | folder_ops | more_actions | verify_copy, 0);
    EXPECT_STREQ(work_with_only, "");
    EXPECT_EQ(foreground_color | background_color | select_color, 0u);
    EXPECT_EQ(hotkey_mask, 0x00800100u);
    EXPECT_EQ(confirm_button, 0x4000u);
    EXPECT_EQ(cancel_button, 0x2000u);
}

const char kFullIni[] =
    "# kelbo settings\n"
    "start_key = SELECT + START\n"
    "home_path = \"ms0:/PSP/GAME\"\n"
    "swap_xo = true\n"
    "expert = TRUE\n"
    "work_with_only = \"Some Game # 2\"  # a title with a hash\n"
    "is_cef = true\n"
    "folder_ops = true\n"
    "more_actions = true\n"
    "verify_copy = TRUE\n";
const char kFullTheme[] =
    "foreground_color = 0xFF112233\n"
    "background_color = FF445566\n"
    "select_color = 0xFF0000FF\n";

Program full_ini() {
    Program p;
    p.start_key = p.hotkey = 0x9;
    p.home_path = "ms0:/PSP/GAME/";
    p.swap_xo = p.expert = p.is_cef = p.folder_ops = p.more_actions = p.verify_copy = 1;
    p.work_with_only = "Some Game # 2";
    p.confirm = 0x2000;
    p.cancel = 0x4000;
    return p;
}
Program with_full_theme(Program p) {
    p.foreground = 0xFF112233u;
    p.background = 0xFF445566u;
    p.select = 0xFF0000FFu;
    return p;
}

struct LoadCase {
    const char* what;
    std::optional<std::string> ini;
    std::optional<std::string> theme;
    Program expected;
};

Program swapped() {
    Program p;
    p.swap_xo = 1;
    p.confirm = 0x2000;
    p.cancel = 0x4000;
    return p;
}
Program home(const std::string& h) {
    Program p;
    p.home_path = h;
    return p;
}
Program only_select(uint32_t c) {
    Program p;
    p.select = c;
    return p;
}

const LoadCase kLoadCases[] = {
    {"neither file", std::nullopt, std::nullopt, Program{}},
    {"settings file only", kFullIni, std::nullopt, full_ini()},
    {"theme file only", std::nullopt, kFullTheme, with_full_theme(Program{})},
    {"both files", kFullIni, kFullTheme, with_full_theme(full_ini())},
    {"empty files", "", "", Program{}},
    {"swapped buttons", "swap_xo = true\n", std::nullopt, swapped()},
    {"swap written false", "swap_xo = false\n", std::nullopt, Program{}},
    {"home path without its slash", "home_path = \"ef0:/music\"\n", std::nullopt, home("ef0:/music/")},
    {"home path with its slash", "home_path = \"ms0:/ISO/\"\n", std::nullopt, home("ms0:/ISO/")},
    {"empty home path stays empty", "home_path = \"\"\n", std::nullopt, home("")},
    {"home path without quotes", "home_path = ms0:/ISO\n", std::nullopt, Program{}},
    // The browser shows and acts on the one spelling the driver reaches.
    {"home path with doubled slashes", "home_path = \"ms0://PSP//GAME\"\n", std::nullopt, home("ms0:/PSP/GAME/")},
    {"home path with dot segments", "home_path = \"ms0:/./PSP/.\"\n", std::nullopt, home("ms0:/PSP/")},
    {"home path through a folder and back", "home_path = \"ms0:/MISSING/../ISO/\"\n", std::nullopt,
     home("ms0:/ISO/")},
    {"home path with trailing dots and blanks", "home_path = \"ms0:/ISO. /GAME..\"\n", std::nullopt,
     home("ms0:/ISO/GAME/")},
    {"home path above the drive root", "home_path = \"ms0:/ISO/../../\"\n", std::nullopt, Program{}},
    {"start key naming no button", "start_key = FOO + BAR\n", std::nullopt, Program{}},
    {"start key naming one button", "start_key = home\n", std::nullopt,
     [] {
         Program p;
         p.start_key = p.hotkey = 0x10000;
         return p;
     }()},
    {"theme setting only the highlight", std::nullopt, "select_color = 0xFF00FFFF\n", only_select(0xFF00FFFFu)},
    {"theme keys in the settings file do nothing", "select_color = 0x1\n", std::nullopt, Program{}},
    {"settings keys in the theme file do nothing", std::nullopt, "swap_xo = true\n", Program{}},
};

TEST(ProgramSettings, NeitherOneOrBothFilesGiveTheirValuesAndTheDerivedButtons) {
    int serial = 0;
    for (const auto& c : kLoadCases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "prog/case" + std::to_string(++serial);
        load_from_folder(folder, c.ini, c.theme);
        EXPECT_STREQ(plugin_dir, ("ms0:/" + folder + "/").c_str());
        expect_program(c.expected);
    }
}

// home_path values at its limit, and the folder the browser starts in.
struct HomeCase {
    const char* what;
    std::string value;
    std::string expected;
};
const HomeCase kLongHomeCases[] = {
    {"126 characters get their slash", "ms0:/" + std::string(121, 'h'), "ms0:/" + std::string(121, 'h') + "/"},
    // The '/' would fill all 128 bytes: no room for the terminator.
    {"127 characters without a slash", "ms0:/" + std::string(122, 'h'), "ms0:/"},
    {"127 characters ending in a slash", "ms0:/" + std::string(121, 'h') + "/", "ms0:/" + std::string(121, 'h') + "/"},
    {"128 characters", "ms0:/" + std::string(122, 'h') + "/", "ms0:/"},
};

TEST(ProgramSettings, LongHomePathsKeepTheDefaultLongTitlesAreCut) {
    int serial = 0;
    for (const HomeCase& c : kLongHomeCases) {
        SCOPED_TRACE(c.what);
        load_from_folder("long/home" + std::to_string(++serial), "home_path = \"" + c.value + "\"\n", std::nullopt);
        EXPECT_EQ(std::string(home_path, strnlen(home_path, sizeof(home_path))), c.expected);
    }

    for (size_t length : {126u, 127u, 128u, 200u}) {
        SCOPED_TRACE(length);
        const std::string title(length, 't');
        load_from_folder("long/title" + std::to_string(length),
                         "work_with_only = \"" + title + "\"\nexpert = true\n", std::nullopt);
        EXPECT_EQ(std::string(work_with_only, strnlen(work_with_only, sizeof(work_with_only))),
                  title.substr(0, 127));
        EXPECT_EQ(expert, 1);  // the rest of the file is still read
    }
}

TEST(ProgramSettings, APluginPathWithoutSlashLooksForBareNames) {
    // Bare names resolve to no drive: the files at the card's root are not read.
    card().dir.write("kelbo_ini.txt", "swap_xo = true\n");
    card().dir.write("kelbo_theme.txt", "select_color = 1\n");
    EXPECT_EQ(settings_load("kelbo.prx"), 0);
    EXPECT_STREQ(plugin_dir, "");
    expect_program(Program{});
}

TEST(ProgramSettings, APluginFolderTooLongForItsBufferReadsNoFiles) {
    // plugin_dir holds 63 characters: "ms0:/", the folder name and the '/'.
    for (size_t name_length : {56u, 57u, 58u, 100u}) {
        SCOPED_TRACE(name_length);
        const std::string folder(name_length, 'd');
        load_from_folder(folder, "swap_xo = true\n", "select_color = 7\n");
        const bool fits = 5 + name_length + 1 <= 63;
        if (fits) {
            EXPECT_STREQ(plugin_dir, ("ms0:/" + folder + "/").c_str());
            Program p = swapped();
            p.select = 7;
            expect_program(p);
        } else {
            EXPECT_STREQ(plugin_dir, "");
            expect_program(Program{});
        }
    }
}

TEST(ProgramSettings, ALongFileNameInAShortFolderStillFindsTheFiles) {
    card().dir.write("short/kelbo_ini.txt", "expert = true\n");
    const std::string plugin = "ms0:/short/" + std::string(90, 'k') + ".prx";
    EXPECT_EQ(settings_load(plugin.c_str()), 0);
    EXPECT_STREQ(plugin_dir, "ms0:/short/");
    EXPECT_EQ(expert, 1);
}

TEST(DeriveSettings, ButtonsFollowTheSwapAndTheHotkeyFollowsTheStartKey) {
    const struct {
        uint8_t swap;
        uint32_t key;
        uint32_t confirm, cancel;
    } cases[] = {
        {0, 0x00800100u, 0x4000u, 0x2000u},
        {1, 0x00800100u, 0x2000u, 0x4000u},
        {1, 0x9u, 0x2000u, 0x4000u},
        {0, 0x10000u, 0x4000u, 0x2000u},
    };
    for (const auto& c : cases) {
        swap_xo = c.swap;
        start_key = c.key;
        std::strcpy(home_path, "ms0:/");
        derive_settings();
        EXPECT_EQ(confirm_button, c.confirm);
        EXPECT_EQ(cancel_button, c.cancel);
        EXPECT_EQ(hotkey_mask, c.key);
        EXPECT_STREQ(home_path, "ms0:/");
    }
    // Deriving twice adds no second slash.
    std::strcpy(home_path, "ms0:/a");
    derive_settings();
    derive_settings();
    EXPECT_STREQ(home_path, "ms0:/a/");
}

// Puts value in the byte just past home_path, whatever the linker placed
// there, and gives back what was there: a canary that sees a terminator
// written one byte too far, also where the byte is padding that the address
// sanitizer leaves unwatched or a variable that already holds 0. Not
// instrumented, since the test reaches past the array on purpose.
__attribute__((no_sanitize_address, noinline)) unsigned char swap_byte_after_home_path(unsigned char value) {
    // Through an address the compiler cannot follow back to the array.
    volatile uintptr_t address = reinterpret_cast<uintptr_t>(home_path) + sizeof(home_path);
    volatile unsigned char* after = reinterpret_cast<volatile unsigned char*>(address);
    unsigned char old = *after;
    *after = value;
    return old;
}

TEST(DeriveSettings, TheAddedSlashNeverPutsTheTerminatorPastHomePath) {
    for (const HomeCase& c : kLongHomeCases) {
        SCOPED_TRACE(c.what);
        if (c.value.size() >= sizeof(home_path)) continue;  // the reader refuses it before anything is derived
        std::memset(home_path, 'x', sizeof(home_path));
        std::memcpy(home_path, c.value.c_str(), c.value.size() + 1);
        const unsigned char neighbour = swap_byte_after_home_path(0xA5);
        derive_settings();
        EXPECT_EQ(swap_byte_after_home_path(neighbour), 0xA5) << "a byte past home_path was written";
        EXPECT_EQ(std::string(home_path, strnlen(home_path, sizeof(home_path))), c.expected);
    }
    derive_settings();  // the buttons again, from whatever neighbour the canary stood in for
}

}  // namespace

namespace {

// The module's own start-up, in a child process (the console boots once per
// process): it reads both files beside the plug-in's path and goes by them.
TEST(ProgramSettings, TheModuleReadsBothFilesBesideItsPathAtStartUp) {
    // The child runs this test alone in a new process, even when this process
    // has booted its console already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing_support::Card fresh;
            fresh.dir.mkdir("PSP/GAME");
            fresh.dir.write("seplugins/kelbo_ini.txt",
                            "start_key = SELECT + START\r\nhome_path = \"ms0:/PSP/GAME\"\r\nswap_xo = true\r\n"
                            "expert = true\r\n");
            fresh.dir.write("seplugins/kelbo_theme.txt", "select_color = 0xFF0000FF\r\n");
            fresh.config.plugin_path = "ms0:/seplugins/kelbo.prx";
            testing_support::boot_and_start(fresh.config);
            int wrong = 0;
            auto check = [&](bool ok, const char* what) {
                if (!ok) {
                    std::fprintf(stderr, "wrong: %s\n", what);
                    ++wrong;
                }
            };
            check(std::strcmp(plugin_dir, "ms0:/seplugins/") == 0, "plugin_dir");
            check(hotkey_mask == 0x9u, "hotkey_mask");
            check(confirm_button == 0x2000u && cancel_button == 0x4000u, "swapped buttons");
            check(std::strcmp(home_path, "ms0:/PSP/GAME/") == 0, "home_path");
            check(expert == 1, "expert");
            check(select_color == 0xFF0000FFu && foreground_color == 0xFFFFFFFFu && background_color == 0xFF000000u,
                  "colours");
            check(sim::open_descriptors() == 0, "files closed");
            std::exit(wrong == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
