// kelbo-check as users run it: what it says of each kind of line, its exit
// status, the values in effect, and the colours of its preview.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/tools/run_program.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>
#pragma GCC diagnostic pop

using kelbo_sim_test::Outcome;
using kelbo_sim_test::run_program;
using testing_support::TempDir;

namespace {

// Each test gets a fresh temporary folder, and kelbo-check runs with it as its current folder, so
// relative arguments and the written preview land inside it.
struct Check : testing::Test {
    TempDir work;
    Outcome run(const std::vector<std::string>& args) { return run_program(KELBO_CHECK_EXE, args, work.path()); }
    // The card's seplugins folder with the given files (null: no such file).
    Outcome check(const char* ini, const char* theme, std::vector<std::string> extra = {}) {
        work.mkdir("seplugins");
        if (ini) work.write("seplugins/kelbo_ini.txt", ini);
        if (theme) work.write("seplugins/kelbo_theme.txt", theme);
        // The folder goes first, so extra options such as --preview follow it on the command line.
        extra.insert(extra.begin(), "seplugins");
        return run(extra);
    }
};

// True when part occurs anywhere in text; the expected lines are fragments, not whole output.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

enum Which { INI, THEME };

// One file's content, the fragments that must be printed and the exit status expected: 0 for a
// clean file, 1 when a warning is given.
struct LineCase {
    const char* kind;
    Which file;
    std::string content;
    std::vector<std::string> said;  // each printed somewhere, file and line included where given
    int status;
};

const std::string kIni = "seplugins/kelbo_ini.txt";
const std::string kTheme = "seplugins/kelbo_theme.txt";

std::vector<LineCase> line_cases() {
    // A '#' and 299 'x' make 300 bytes: part 1 is the first 255 bytes, read as a comment, and part
    // 2 from byte 256 holds 45 'x' with no '='. Below, a '#' and 254 '-' fill part 1 exactly, so
    // part 2 is the setting. The NUL case gives its length, 23, so the NUL stays in the string;
    // "expert = true" is 13 bytes, putting the NUL at byte 14. The home paths count "ms0:/" (5),
    // the name and a '/': 5+130+1 is 136, and 5+122 is 127 with no room for the '/'.
    const std::string long_comment = "#" + std::string(299, 'x') + "\n";
    return {
        {"blank and comment lines", INI, "# remark\n\n   \t\r\n  # indented remark\n",
         {kIni + ":1: comment", kIni + ":2: blank", kIni + ":3: blank", kIni + ":4: comment"}, 0},
        {"a flags value loses its blanks", INI, "start_key = LTRIGGER + NOTE\n",
         {kIni + ":1: start_key = LTRIGGER+NOTE  ->  LTRIGGER+NOTE (0x00800100)"}, 0},
        {"a key in another case names its row", INI, "START_KEY=note+l_tri\n",
         {kIni + ":1: start_key = note+l_tri  ->  LTRIGGER+NOTE (0x00800100)"}, 0},
        {"a blank inside a key is removed", INI, "start_ key = START+SELECT\n",
         {kIni + ":1: start_key = START+SELECT  ->  SELECT+START (0x00000009)"}, 0},
        {"a remark after a value", INI, "swap_xo = true # circle confirms\n",
         {kIni + ":1: swap_xo = true  ->  true", "CIRCLE confirms, CROSS cancels"}, 0},
        {"a boolean that is neither true nor false", INI, "swap_xo = 1\n",
         {kIni + ":1: warning: swap_xo: \"1\" is neither true nor false: the default false is used"}, 1},
        {"a boolean cut off by a '#'", INI, "expert = #true\n",
         {kIni + ":1: warning: expert: the value is empty; the '#' on this line starts a comment"}, 1},
        {"a flags value that names no button", INI, "start_key = LTRIG\n",
         {kIni + ":1: warning: start_key: \"LTRIG\" names no button", "the default LTRIGGER+NOTE (0x00800100) is used"}, 1},
        {"an unknown button next to a known one", INI, "start_key = LTRIGGER+FOO\n",
         {kIni + ":1: start_key = LTRIGGER+FOO  ->  LTRIGGER (0x00000100)",
          kIni + ":1: warning: start_key: \"FOO\" names no button: ignored"},
         1},
        {"an empty button name", INI, "start_key = START++SELECT\n",
         {"SELECT+START (0x00000009)", kIni + ":1: warning: start_key: an empty name"}, 1},
        {"a text without its opening quote", INI, "home_path = ms0:/PSP/\n",
         {kIni + ":1: warning: home_path: no opening double quote", "the default \"ms0:/\" is used"}, 1},
        {"a text without its closing quote", INI, "home_path = \"ms0:/PSP/\n",
         {kIni + ":1: warning: home_path: no closing double quote: the default \"ms0:/\" is used"}, 1},
        {"a '#' between the quotes", INI, "work_with_only = \"Game #2\" # the sequel\n",
         {kIni + ":1: work_with_only = \"Game #2\" # the sequel  ->  \"Game #2\"",
          "the '#' between the quotes belongs to the text", "only the game titled \"Game #2\""},
         0},
        {"a '=' between the quotes", INI, "work_with_only = \"a=b\"\n", {kIni + ":1: work_with_only = \"a=b\"  ->  \"a=b\""}, 0},
        {"text after the closing quote", INI, "home_path = \"ms0:/ISO\" extra\n",
         {kIni + ":1: warning: home_path: \"extra\" after the closing quote is ignored", "\"ms0:/ISO/\""}, 1},
        {"a title too long for its buffer", INI, "work_with_only = \"" + std::string(130, 't') + "\"\n",
         {kIni + ":1: warning: work_with_only: the text is 130 bytes long: the module keeps its first 127",
          "only the game titled \"" + std::string(127, 't') + "\""},
         1},
        {"a home path too long for its buffer", INI, "home_path = \"ms0:/" + std::string(130, 'd') + "/\"\n",
         {kIni + ":1: warning: home_path: the text is 136 bytes long, the module has room for 127"}, 1},
        {"a home path spelt another way", INI, "home_path = \"ms0://PSP/./GAME\"\n",
         {kIni + ":1: home_path: the folder is reached and shown as \"ms0:/PSP/GAME/\"",
          "home directory    \"ms0:/PSP/GAME/\""},
         0},
        {"a home path above the drive root", INI, "home_path = \"ms0:/PSP/../../\"\n",
         {kIni + ":1: warning: home_path: a '..' climbs above the drive root: the browser starts in \"ms0:/\""}, 1},
        {"a home path with no room for its '/'", INI, "home_path = \"ms0:/" + std::string(122, 'd') + "\"\n",
         {kIni + ":1: warning: home_path: no room for the closing '/'", "the browser starts in \"ms0:/\""}, 1},
        {"a line with no '='", INI, "is_cef\n", {kIni + ":1: warning: ignored: no '=' in this line"}, 1},
        {"a '=' only after the '#'", INI, "is_cef # = true\n", {kIni + ":1: warning: ignored: no '=' before the '#'"}, 1},
        {"a key that names no setting", INI, "colour = 1\n",
         {kIni + ":1: warning: ignored: \"colour\" names no setting of this file (its keys: start_key"}, 1},
        {"a theme key in the settings file", INI, "select_color = 0xFF0000FF\n",
         {kIni + ":1: warning: ignored: \"select_color\" names no setting of this file (it belongs in kelbo_theme.txt)"},
         1},
        {"no key before the '='", INI, "= true\n", {kIni + ":1: warning: ignored: no key before the '='"}, 1},
        {"a later line overrides an earlier one", INI, "expert = true\n\nexpert = false\n",
         {kIni + ":3: expert = false  ->  false", kIni + ":3: warning: expert was set on line 1 too"}, 1},
        {"a line longer than 255 bytes", INI, long_comment + "expert = true\n",
         {kIni + ":1: comment", kIni + ":1 (part 2, from byte 256): warning: the line is longer than 255 bytes",
          kIni + ":1 (part 2, from byte 256): warning: ignored: no '='", kIni + ":2: expert = true  ->  true"},
         1},
        {"a long line whose second part is a setting", INI, "#" + std::string(254, '-') + "is_cef = true\n",
         {kIni + ":1 (part 2, from byte 256): is_cef = true  ->  true"}, 1},
        {"CR LF line ends", INI, "expert = true\r\nis_cef = true\r\n", {kIni + ":2: is_cef = true  ->  true"}, 0},
        {"a last line without LF", INI, "expert = true\nis_cef = true", {kIni + ":2: is_cef = true  ->  true"}, 0},
        {"a NUL byte in a line", INI, std::string("expert = true\0 garbage\n", 23),
         {kIni + ":1: warning: a NUL byte at byte 14", kIni + ":1: expert = true  ->  true"}, 1},
        {"a colour written with '#'", THEME, "foreground_color = #FFFFFF\n",
         {kTheme + ":1: foreground_color = (empty)  ->  0x00000000",
          kTheme + ":1: warning: foreground_color: no digits, so the value is 0", "a '#' starts a comment"},
         1},
        {"the prefix in capitals", THEME, "background_color = 0XFF000000\n",
         {kTheme + ":1: warning: background_color: 'X' (character 2 of \"0XFF000000\") is no hexadecimal digit "
                   "(the prefix is 0x, with a small x)"},
         1},
        {"a sign before a number", THEME, "select_color = -1\n",
         {kTheme + ":1: warning: select_color: '-' (character 1 of \"-1\") is no hexadecimal digit",
          "the default 0xFF00FF80"},
         1},
        {"a colour without prefix", THEME, "select_color = ff3366cc\n",
         {kTheme + ":1: select_color = ff3366cc  ->  0xFF3366CC (red 204, green 102, blue 51, alpha 255; RGB #CC6633)"},
         0},
        {"a blank inside a number", THEME, "select_color = 0xFF12 3456\n", {kTheme + ":1: select_color = 0xFF123456  ->  0xFF123456"}, 0},
        {"more than eight digits", THEME, "select_color = 0x1FF00FF80\n",
         {"->  0xFF00FF80", kTheme + ":1: warning: select_color: more than eight digits"}, 1},
        {"the prefix alone", THEME, "select_color = 0x\n", {kTheme + ":1: warning: select_color: no digits"}, 1},
        {"a settings key in the theme file", THEME, "swap_xo = true\n", {"(it belongs in kelbo_ini.txt)"}, 1},
    };
}

// Each case gets its own folder rather than the fixture's, so files from one case never meet the
// next.
TEST_F(Check, EveryKindOfLineIsExplainedWithItsFileAndLine) {
    for (const LineCase& c : line_cases()) {
        TempDir dir;
        dir.mkdir("seplugins");
        dir.write(c.file == INI ? kIni : kTheme, c.content);
        Outcome o = run_program(KELBO_CHECK_EXE, {"seplugins"}, dir.path());
        EXPECT_EQ(o.status, c.status) << c.kind << "\n" << o.out << o.err;
        for (const std::string& part : c.said) EXPECT_TRUE(has(o.out, part)) << c.kind << ": missing\n  " << part << "\nin\n" << o.out;
        // A clean file says so, and a file with problems never does.
        EXPECT_EQ(has(o.out, "Every setting line is read as written."), c.status == 0) << c.kind;
        // In these cases a nonzero status comes only from warnings, so "warning:" is printed
        // exactly when the status is not 0.
        EXPECT_EQ(has(o.out, "warning:"), c.status != 0) << c.kind;
    }
}

TEST_F(Check, MissingFilesAreNoErrorAndLeaveTheDefaults) {
    // No settings file and an empty theme file are told apart ("missing", "empty"), yet both leave
    // status 0 and every default in effect.
    Outcome o = check(nullptr, "");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    for (const char* part : {"seplugins/kelbo_ini.txt: missing", "seplugins/kelbo_theme.txt: empty",
                             "hotkey            LTRIGGER+NOTE (0x00800100)", "CROSS confirms, CIRCLE cancels",
                             "home directory    \"ms0:/\"", "expert mode       off",
                             "none: the module works with every game", "freeze wait       on",
                             "folders           files only (folder_ops = false)",
                             "foreground_color  0xFFFFFFFF (red 255, green 255, blue 255, alpha 255; RGB #FFFFFF)",
                             "background_color  0xFF000000 (red 0, green 0, blue 0, alpha 255; RGB #000000)",
                             "select_color      0xFF00FF80 (red 128, green 255, blue 0, alpha 255; RGB #80FF00)"})
        EXPECT_TRUE(has(o.out, part)) << part << "\nin\n" << o.out;
}

// Whole folders: the files in them (a name ending in '/' is a folder, "FIFO"
// as content makes a named pipe), the arguments, what must and must not be
// said, and the exit status.
struct FolderCase {
    const char* kind;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::vector<std::string> said, not_said;
    // A status of -1 marks the one case whose status depends on how the byte-order mark is read;
    // the test checks it separately.
    int status;
};

// A file whose content is exactly this marker is made as a named pipe, so no regular file can hold
// just these four bytes.
const char kFifo[] = "FIFO";

std::vector<FolderCase> folder_cases() {
    const std::string ini = "seplugins/kelbo_ini.txt", theme = "seplugins/kelbo_theme.txt";
    // The byte-order mark is the UTF-8 encoding of U+FEFF.
    const std::string bom = "\xEF\xBB\xBF";
    // The 200000-byte line is 200001 bytes with its '#': split every 255 bytes that is 785 parts,
    // and after parts 1 and 2 are spoken 783 remain, folded into one line.
    return {
        {"a card's root given instead of its seplugins folder",
         {{ini, "expert = true\n"}, {theme, "select_color = 0xFF0000FF\n"}},
         {"."},
         {".: neither kelbo_ini.txt nor kelbo_theme.txt is in this folder",
          "./seplugins/kelbo_ini.txt: a settings file one folder down: check ./seplugins instead",
          "./seplugins/kelbo_theme.txt: a settings file one folder down"},
         {"Every setting line is read as written"},
         1},
        {"near-miss names beside the files",
         {{"seplugins/kelbo_ini.txt.txt", "expert = true\n"}, {"seplugins/kelbo-theme.txt", "x\n"},
          {"seplugins/kelbo_ini", ""}, {"seplugins/other.txt", ""}},
         {"seplugins"},
         {"seplugins: neither kelbo_ini.txt nor kelbo_theme.txt is in this folder",
          "seplugins/kelbo_ini.txt.txt: warning: not read: kelbo reads only the name kelbo_ini.txt (a second extension",
          "seplugins/kelbo-theme.txt: warning: not read: kelbo reads only the name kelbo_theme.txt (the name is spelt",
          "seplugins/kelbo_ini: warning: not read: kelbo reads only the name kelbo_ini.txt (another extension"},
         {"other.txt"},
         1},
        {"a near miss of the one missing file", {{ini, "expert = true\n"}, {"seplugins/kelbo_theme.txt.bak", ""}},
         {"seplugins"}, {"seplugins/kelbo_theme.txt.bak: warning: not read"}, {"neither"}, 1},
        {"names in capitals are the same names on the card", {{"seplugins/KELBO_INI.TXT", "expert = true\n"}},
         {"seplugins"}, {"expert mode       on"}, {"neither", "not read"}, 0},
        {"a byte-order mark is named", {{ini, bom + "expert = true\n"}}, {"seplugins"},
         {ini + ":1: note: the file starts with a UTF-8 byte-order mark"}, {"names no setting"}, -1},
        {"text the colour of the background", {{theme, "foreground_color = 0xFF000000\n"}}, {"seplugins"},
         {theme + ":1: warning: foreground_color 0xFF000000 on background_color 0xFF000000: contrast 1.00:1, the "
                  "menu's text cannot be read"},
         {}, 1},
        {"text nearly the colour of the background",
         {{theme, "background_color = 0xFF303030\nforeground_color = 0xFF404848\n"}}, {"seplugins"},
         {theme + ":2: warning: foreground_color 0xFF404848 on background_color 0xFF303030"}, {}, 1},
        {"the highlight in the text colour",
         {{theme, "foreground_color = 0xFF20E0E0\nselect_color = 0xFF20E0E8\n"}}, {"seplugins"},
         {theme + ":2: warning: select_color 0xFF20E0E8 is (nearly) the text colour 0xFF20E0E0"}, {}, 1},
        {"the highlight unreadable on the background",
         {{theme, "background_color = 0xFFFFFFFF\nforeground_color = 0xFF000000\n"}}, {"seplugins"},
         {theme + ":1: warning: select_color 0xFF00FF80 on background_color 0xFFFFFFFF: contrast"}, {}, 1},
        {"dark text on a light background reads well",
         {{theme, "background_color = 0xFFF0F0F0\nforeground_color = 0xFF202020\nselect_color = 0xFF0000C0\n"}},
         {"seplugins"}, {"Every setting line is read as written"}, {"warning"}, 0},
        {"a FIFO in place of the settings file", {{ini, kFifo}, {theme, "select_color = 0xFF0000FF\n"}},
         {"seplugins"},
         {ini + ": error: not a regular file (a FIFO): not read", theme + ":1: select_color = 0xFF0000FF"}, {}, 2},
        {"a FIFO given by name", {{"pipe", kFifo}}, {"--ini", "pipe", "--theme", "pipe"},
         {"pipe: error: not a regular file (a FIFO)"}, {}, 2},
        {"a character device given by name", {}, {"--ini", "/dev/zero", "--theme", "/dev/null"},
         {"/dev/zero: error: not a regular file (a character device)", "/dev/null: error: not a regular file"}, {},
         2},
        {"a warning said again on one line is said once",
         {{ini, "#" + std::string(200000, 'x') + "\nexpert = true\n"}}, {"seplugins"},
         {ini + ":1 (part 2, from byte 256): warning: the line is longer than 255 bytes",
          ini + ":1 (part 2, from byte 256): warning: ignored: no '='",
          ini + ":1: (the same again for 783 more parts of this line)", ini + ":2: expert = true  ->  true"},
         {"part 3,"}, 1},
        {"the card's paths exist",
         {{ini, "home_path = \"ms0:/music\"\n"}, {"MUSIC/", ""}, {"PSP/GAME/", ""},
          {"MUSIC/games.kelbo.txt", "ms0:/PSP/GAME/\r\nanything"}, {"flash.KELBO.TXT", "flash0:/vsh/"}},
         {"--card", "."},
         {"home_path \"ms0:/music/\": opens ms0:/music/",
          "MUSIC/games.kelbo.txt: shortcut \"ms0:/PSP/GAME/\": opens ms0:/PSP/GAME/",
          "flash.KELBO.TXT: shortcut \"flash0:/vsh/\": opens flash0:/vsh/ (not on the memory card: not checked)",
          "Every setting line is read as written"},
         {"warning"}, 0},
        {"the card's paths are missing",
         {{ini, "home_path = \"ms0:/ISO\"\n"}, {"ISO", "a file, not a folder"}, {"old.kelbo.txt", "ms0:/GONE/\n"}},
         {"seplugins", "--card", "."},
         {"warning: home_path \"ms0:/ISO/\": folder does not exist: the browser shows ms0:/ISO/ empty",
          "old.kelbo.txt: warning: shortcut \"ms0:/GONE/\": folder does not exist"},
         {"Every setting line"}, 1},
    };
}

TEST_F(Check, FoldersAndFilesAsUsersLeaveThem) {
    for (const FolderCase& c : folder_cases()) {
        TempDir dir;
        for (const auto& [name, content] : c.files) {
            // A trailing '/' makes a folder and its content is unused.
            if (name.back() == '/')
                dir.mkdir(name);
            else if (content == kFifo) {
                // mkfifo makes no parent folder, so the folder up to the last '/' is made first.
                if (name.find('/') != std::string::npos) dir.mkdir(name.substr(0, name.rfind('/')));
                // ASSERT ends the whole test, not just this case, when the pipe cannot be made.
                ASSERT_EQ(mkfifo((dir.path() + "/" + name).c_str(), 0600), 0) << c.kind;
            } else
                dir.write(name, content);
        }
        Outcome o = run_program(KELBO_CHECK_EXE, c.args, dir.path());
        for (const std::string& part : c.said) EXPECT_TRUE(has(o.out, part)) << c.kind << ": missing\n  " << part << "\nin\n" << o.out;
        for (const std::string& part : c.not_said) EXPECT_FALSE(has(o.out, part)) << c.kind << ": said\n  " << part << "\nin\n" << o.out;
        // Only a non-negative status is compared directly.
        if (c.status >= 0) {
            EXPECT_EQ(o.status, c.status) << c.kind << "\n" << o.out << o.err;
        } else {
            // The byte-order mark: the module either skips it and reads the
            // line, or reads it as part of the key, which is then said plainly.
            bool read = has(o.out, "expert = true  ->  true");
            EXPECT_EQ(o.status, read ? 0 : 1) << o.out;
            if (!read) {
                EXPECT_TRUE(has(o.out, "the byte-order mark at the start of the file is read as part of the key \"expert\""))
                    << o.out;
            }
        }
        // Fewer than 60 output lines per case, which keeps the 785-part line from being spoken
        // part by part.
        EXPECT_LT(std::count(o.out.begin(), o.out.end(), '\n'), 60) << c.kind;
    }
}

struct HotkeyCase {
    const char* start_key;
    bool warned;
};

// One game button alone as the hotkey is warned of, each with status 1; NOTE or HOME alone, and
// any two buttons together, are not.
TEST_F(Check, AHotkeyOfOneButtonThatGamesUseIsWarnedOf) {
    const std::vector<HotkeyCase> cases = {
        {"CROSS", true},   {"circle", true}, {"SQUARE", true},       {"TRIANGLE", true},   {"UP", true},
        {"LEFT", true},    {"START", true},  {"SELECT", true},       {"LTRIGGER", true},   {"R_TRI", true},
        {"NOTE", false},   {"HOME", false},  {"LTRIGGER+CROSS", false}, {"SELECT+START", false},
    };
    for (const HotkeyCase& c : cases) {
        TempDir dir;
        dir.write("seplugins/kelbo_ini.txt", "\nstart_key = " + std::string(c.start_key) + "\n");
        Outcome o = run_program(KELBO_CHECK_EXE, {"seplugins"}, dir.path());
        EXPECT_EQ(has(o.out, kIni + ":2: warning: start_key: "), c.warned) << c.start_key << "\n" << o.out;
        EXPECT_EQ(has(o.out, "alone is a button that games use"), c.warned) << c.start_key;
        EXPECT_EQ(o.status, c.warned ? 1 : 0) << c.start_key << "\n" << o.out;
    }
}

TEST_F(Check, TheValuesInEffectFollowTheLastLineOfEachKey) {
    // start_key is set twice, so the second wins and is warned of, which gives status 1. R_TRI and
    // rtrigger name one button, so the hotkey is RTRIGGER+SQUARE, 0x00008200. The words read low
    // byte as red: 0xFF102030 is red 0x30 (48), green 0x20 (32), blue 0x10 (16).
    Outcome o = check(
        "start_key = HOME\nstart_key = R_TRI + rtrigger + SQUARE\nswap_xo = TRUE\nexpert = True\n"
        "work_with_only = \"Hello World\"\nis_cef = true\nhome_path = \"ms0:/PSP/GAME\"\nfolder_ops = true\n",
        "foreground_color = 0xFF102030\nselect_color = 0x80FFEEDD\n");
    EXPECT_EQ(o.status, 1) << o.out;  // start_key twice
    for (const char* part : {"hotkey            RTRIGGER+SQUARE (0x00008200)", "CIRCLE confirms, CROSS cancels",
                             "home directory    \"ms0:/PSP/GAME/\"", "expert mode       on",
                             "only the game titled \"Hello World\"", "freeze wait       off (is_cef = true)",
                             "folders           whole folders (folder_ops = true)",
                             "foreground_color  0xFF102030 (red 48, green 32, blue 16, alpha 255; RGB #302010)",
                             "background_color  0xFF000000",
                             "select_color      0x80FFEEDD (red 221, green 238, blue 255, alpha 128; RGB #DDEEFF)"})
        EXPECT_TRUE(has(o.out, part)) << part << "\nin\n" << o.out;
}

TEST_F(Check, AFileThatCannotBeReadGivesStatusTwo) {
    // A folder in place of the settings file gives status 2, yet the theme file beside it is still
    // read and reported.
    work.mkdir("seplugins/kelbo_ini.txt");  // a folder where the file should be
    Outcome o = check(nullptr, "select_color = 0xFF0000FF\n");
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_TRUE(has(o.out, "seplugins/kelbo_ini.txt: error: cannot be read (it is a directory)")) << o.out;
    EXPECT_TRUE(has(o.out, "seplugins/kelbo_theme.txt:1: select_color = 0xFF0000FF")) << o.out;
}

TEST_F(Check, NamedFilesAreReadWhereverTheyLie) {
    work.write("a/my settings.txt", "swap_xo = true\n");
    work.write("b/dark.txt", "background_color = 0xFF202020\nfoo = 1\n");
    // Named files may lie in any folder and have a blank in their name; each line is reported
    // under the name as given.
    Outcome o = run({"--ini", "a/my settings.txt", "--theme", "b/dark.txt"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(has(o.out, "a/my settings.txt:1: swap_xo = true  ->  true")) << o.out;
    EXPECT_TRUE(has(o.out, "b/dark.txt:2: warning: ignored: \"foo\" names no setting")) << o.out;
    EXPECT_TRUE(has(o.out, "background_color  0xFF202020")) << o.out;

    // A named file that is not there is said to be missing, as in the folder form.
    Outcome missing = run({"--ini", "a/none.txt", "--theme", "b/dark.txt"});
    EXPECT_TRUE(has(missing.out, "a/none.txt: missing")) << missing.out;
}

// A name that differs only in letter case is the same name on the card; the
// file named is the one read all the same.
TEST_F(Check, TheFileNamedIsReadBesideANameInAnotherCase) {
    // Both spellings lie side by side in the work folder; each run must report the content of
    // exactly the name it was given.
    work.write("my.ini", "swap_xo = true\n");
    work.write("MY.ini", "expert = true\n");
    work.write("dark.txt", "select_color = 0xFF0000FF\n");
    work.write("DARK.TXT", "select_color = 0xFF00FF00\n");
    Outcome o = run({"--ini", "my.ini", "--theme", "dark.txt"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(has(o.out, "my.ini:1: swap_xo = true  ->  true")) << o.out;
    EXPECT_FALSE(has(o.out, "expert = true")) << o.out;
    EXPECT_TRUE(has(o.out, "dark.txt:1: select_color = 0xFF0000FF")) << o.out;
    Outcome upper = run({"--ini", "MY.ini", "--theme", "DARK.TXT"});
    EXPECT_TRUE(has(upper.out, "MY.ini:1: expert = true  ->  true")) << upper.out;
    EXPECT_TRUE(has(upper.out, "DARK.TXT:1: select_color = 0xFF00FF00")) << upper.out;
}

// Each bad command line gives status 2, a message on stderr beginning "kelbo-check: " and nothing
// on stdout; --help alone gives status 0 and shows the preview option.
TEST_F(Check, BadCommandLinesAreRefused) {
    work.write("file.txt", "x\n");
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--frobnicate"}, {"--ini"}, {"a", "b"}, {"file.txt"}, {"nowhere"}, {".", "--ini", "file.txt"},
        {"--card", "nowhere"}, {".", "--card", "file.txt"}};
    for (const auto& args : cases) {
        Outcome o = run(args);
        // An empty argument list is named "(none)" in the failure message.
        EXPECT_EQ(o.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_TRUE(has(o.err, "kelbo-check: ")) << o.err;
        EXPECT_EQ(o.out, "");
    }
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "--preview FILE.png"));
}

// ---- Preview ----------------------------------------------------------------

struct Png {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0x00BBGGRR
    bool load(const std::string& file) {
        int n = 0;
        // Asking for 4 components makes stbi_load return 8-bit RGBA whatever the file holds; n
        // receives the file's own count. Null means the file could not be read or decoded.
        unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
        if (!data) return false;
        px.resize(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = data[4 * i] | (data[4 * i + 1] << 8) | (static_cast<uint32_t>(data[4 * i + 2]) << 16);
        stbi_image_free(data);
        return true;
    }
    // Pixels of colour (an ABGR word; alpha not compared) in rows y0 to y1-1.
    int count(uint32_t abgr, int y0 = 0, int y1 = -1) const {
        // A negative y1 means down to the last row.
        if (y1 < 0) y1 = h;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) n += px[static_cast<size_t>(y) * w + x] == (abgr & 0xFFFFFFu);
        return n;
    }
};

// The same three words that kTheme3 sets, so pixels can be matched against the theme.
constexpr uint32_t kFg = 0xFFE0D0C0, kBg = 0xFF402010, kSel = 0xFF30C0FF;
const char kTheme3[] = "foreground_color = 0xFFE0D0C0\nbackground_color = 0xFF402010\nselect_color = 0xFF30C0FF\n";

TEST_F(Check, PreviewDrawsTheBrowserInTheThemesColours) {
    // A hotkey of its own: the preview holds what the settings name.
    Outcome o = check("start_key = START + SELECT\n", kTheme3, {"--preview", "shot.png"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(has(o.out, "Preview written to shot.png"));
    Png png;
    ASSERT_TRUE(png.load(work.path() + "/shot.png"));
    ASSERT_EQ(png.w, 480);
    ASSERT_EQ(png.h, 272);
    // Over half of the 480 by 272 pixels, 65280, must be background.
    EXPECT_GT(png.count(kBg), png.w * png.h / 2) << "the background fills the screen";
    // The header line and the first entry are ordinary text; the cursor sits
    // on the second entry, drawn in the selection colour alone.
    EXPECT_GT(png.count(kFg, 0, 10), 0);
    EXPECT_EQ(png.count(kSel, 0, 10), 0);
    EXPECT_GT(png.count(kFg, 18, 26), 0);
    EXPECT_EQ(png.count(kSel, 18, 26), 0);
    EXPECT_GT(png.count(kSel, 28, 36), 0);
    EXPECT_EQ(png.count(kFg, 28, 36), 0);
    EXPECT_GT(png.count(kFg, 262, 272), 0) << "the help bar";
    // Neither the default foreground 0xFFFFFFFF nor the default selection 0xFF00FF80 may appear
    // anywhere.
    EXPECT_EQ(png.count(0xFFFFFFFF) + png.count(0xFF00FF80), 0) << "no default colour is left";
}

TEST_F(Check, PreviewShowsExpertModeAndOpensDespiteATitleFilter) {
    // The title filter names another game, yet the preview is still drawn; in expert mode the
    // header is in the selection colour.
    Outcome o = check("expert = true\nwork_with_only = \"Some Other Game\"\nhome_path = \"ms0:/MUSIC\"\n", kTheme3,
                      {"--preview", "expert.png"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    Png png;
    ASSERT_TRUE(png.load(work.path() + "/expert.png"));
    EXPECT_GT(png.count(kSel, 0, 10), 0) << "the header in the selection colour in expert mode";
    EXPECT_GT(png.count(kSel, 28, 36), 0) << "the cursor, in a home folder made for the preview";
    EXPECT_GT(png.count(kFg, 18, 26), 0);
}

TEST_F(Check, PreviewWithoutFilesUsesTheDefaultColours) {
    // No settings file and an empty theme leave the default colours, white text and the 0xFF00FF80
    // highlight, in the same row bands as above.
    Outcome o = check(nullptr, "", {"--preview", "plain.png"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    Png png;
    ASSERT_TRUE(png.load(work.path() + "/plain.png"));
    EXPECT_GT(png.count(0xFFFFFFFF, 18, 26), 0);
    EXPECT_GT(png.count(0xFF00FF80, 28, 36), 0);
}

}  // namespace
