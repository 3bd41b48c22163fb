// The simulator program as users run it: options, scripts, exit statuses,
// the demo memory card, and a scripted copy checked on the host's files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/tools/run_program.h"
#include "tools/kelbo-sim/demo_card.h"

namespace fs = std::filesystem;
using kelbo_sim_test::Outcome;
using kelbo_sim_test::run_sim;
using testing_support::TempDir;

namespace {

// Each test gets its own TempDir, and data() under it is handed to the program as XDG_DATA_HOME,
// so the default demo card is made inside the test's folder and not in the user's. run() passes
// the work folder to run_sim, and names DISPLAY and WAYLAND_DISPLAY in its last argument. The
// window-refusal test expects the program to see no display.
struct Program : testing::Test {
    TempDir work;
    std::string data() const { return work.path() + "/data"; }
    // The path the program uses for its default card under XDG_DATA_HOME.
    // FirstLineNamesTheDemoCardItMakesOnFirstUse checks it against the program's first line of
    // output.
    std::string demo_card() const { return data() + "/kelbo-sim/memstick"; }
    Outcome run(const std::vector<std::string>& args) {
        return run_sim(args, work.path(), {"XDG_DATA_HOME=" + data()}, {"DISPLAY", "WAYLAND_DISPLAY"});
    }
    // The script is written as script.txt in the work folder and named relatively, so this relies
    // on run_sim starting the program in work.path(). "--headless --script script.txt" goes in
    // front, and the caller's own args follow, e.g. {"--memstick", card}.
    Outcome script(const std::string& text, std::vector<std::string> args = {}) {
        work.write("script.txt", text);
        args.insert(args.begin(), {"--headless", "--script", "script.txt"});
        return run(args);
    }
};

// When there is no newline, find returns npos and substr keeps the whole string. "a\nb" gives "a"
// and "a" gives "a".
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// Help goes to stdout with status 0. Each listed option must appear somewhere in it, in any order.
TEST_F(Program, HelpListsTheOptions) {
    Outcome o = run({"--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* opt : {"--memstick", "--device", "--model", "--firmware", "--app", "--exec", "--plugin",
                            "--partition", "--storage-speed", "--headless", "--script", "--card-size",
                            "--card-cluster", "--internal-free-space"})
        EXPECT_NE(o.out.find(opt), std::string::npos) << opt;
}

// message_part is a substring looked for in stderr, not the whole message, so wording around it
// may change.
struct BadArgs {
    std::vector<std::string> args;
    const char* message_part;
};

// ok.txt is a valid script, so each case fails on its option and not on the script. dir serves
// both the "Is a directory" case and as a real folder for the --device cases.
TEST_F(Program, BadOptionsAreRefusedBeforeAnythingRuns) {
    work.write("ok.txt", "wait 1\n");
    work.mkdir("dir");
    const BadArgs cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--headless"}, "--headless needs --script"},
        {{"--script"}, "--script needs a value"},
        {{"--script", "missing.txt"}, "cannot read the script missing.txt: No such file or directory"},
        {{"--script", "dir"}, "cannot read the script dir: Is a directory"},
        {{"--script", "ok.txt", "--memstick", "nowhere"}, "not a directory"},
        {{"--script", "ok.txt", "--device", "ms0=dir"}, "use --memstick"},
        {{"--script", "ok.txt", "--device", "usb0=dir"}, "unknown drive 'usb0'"},
        {{"--script", "ok.txt", "--device", "ef0"}, "NAME=DIR"},
        {{"--script", "ok.txt", "--model", "x"}, "--model"},
        {{"--script", "ok.txt", "--firmware", "4"}, "5 or 6"},
        {{"--script", "ok.txt", "--app", "demo"}, "game, vsh or pops"},
        {{"--script", "ok.txt", "--partition", "13=100"}, "no memory partition 13"},
        {{"--script", "ok.txt", "--partition", "2:100"}, "ID=BYTES"},
        {{"--script", "ok.txt", "--storage-speed", "fast"}, "console or host"},
        {{"--script", "ok.txt", "--card-size", "big"}, "--card-size takes a number of bytes"},
        {{"--script", "ok.txt", "--card-cluster", "1000"}, "a multiple of 512"},
        {{"--script", "ok.txt", "--scale", "0"}, "--scale"},
        {{"--headless=yes", "--script", "ok.txt"}, "takes no value"},
        {{"--script", "ok.txt", "--record", "rec.txt"}, "--record records a run in the window"},
    };
    // Every refusal must give status 2, say why on stderr and print nothing on stdout. joined
    // turns the args into a label such as "--script ok.txt --firmware 4 " for failure messages.
    for (const BadArgs& c : cases) {
        Outcome o = run(c.args);
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(o.status, 2) << joined;
        EXPECT_NE(o.err.find(c.message_part), std::string::npos) << joined << "\nstderr: " << o.err;
        EXPECT_EQ(o.out, "") << joined;
    }
    // data() is only created when the demo card is made, so its absence shows that none of the
    // refused runs got that far.
    EXPECT_FALSE(fs::exists(data())) << "no demo card is made for a refused run";
}

// With no arguments the program wants its window. With no display it exits with status 2 and
// points to the headless form.
TEST_F(Program, WithoutADisplayTheWindowIsRefused) {
    Outcome o = run({});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("--headless --script FILE"), std::string::npos) << o.err;
}

TEST_F(Program, MalformedScriptIsRefusedWithItsLineNumber) {
    Outcome o = script("# a comment\n\nwait 1\nshot first.png\nhold LTRIGGER+NOPE\nshot second.png\n");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(first_line(o.err), "script.txt:5: unknown button 'NOPE'");
    EXPECT_FALSE(work.exists("first.png")) << "nothing runs before the whole script is checked";
    EXPECT_FALSE(fs::exists(data()));
}

// The first run must make the card and say "(made now)". The second run reuses it: no suffix, and
// a file added in between is still there.
TEST_F(Program, FirstLineNamesTheDemoCardItMakesOnFirstUse) {
    Outcome o = script("wait 0.1\n");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(first_line(o.out), "kelbo-sim: demo memory card (ms0:) in " + demo_card() + " (made now)");
    ASSERT_TRUE(fs::is_directory(demo_card()));
    // Made once; a later run uses it as it is.
    work.write("data/kelbo-sim/memstick/DOCS/mine.txt", "kept");
    o = script("wait 0.1\n");
    EXPECT_EQ(first_line(o.out), "kelbo-sim: demo memory card (ms0:) in " + demo_card());
    EXPECT_EQ(work.read("data/kelbo-sim/memstick/DOCS/mine.txt"), "kept");
}

// make_demo_card is called directly and returns false with err filled on failure. u8path makes the
// UTF-8 literals below, such as the Japanese names, map to host paths.
TEST_F(Program, DemoCardHoldsWhatTheMenuShouldBeTriedOn) {
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    auto has = [&](const std::string& rel) { return fs::exists(fs::u8path(card + "/" + rel)); };
    for (const char* f : {"seplugins/kelbo.prx", "seplugins/lib/trevamenu.prx", "seplugins/kelbo_ini.txt",
                          "seplugins/kelbo_theme.txt", "PSP/GAME/HELLOWORLD/EBOOT.PBP", "PSP/SAVEDATA/KELBO00001",
                          "MUSIC", "PICTURE", "日本語フォルダ/メモ.txt", "音楽.kelbo.txt", "games.kelbo.txt"})
        EXPECT_TRUE(has(f)) << f;
    // Searching with a leading newline makes sure start_key begins a line that is not the file's
    // first. The "# " check requires at least one comment in the file.
    std::string ini = testing_support::read_host_file(card + "/seplugins/kelbo_ini.txt");
    EXPECT_NE(ini.find("\nstart_key = LTRIGGER+NOTE\n"), std::string::npos) << "the default hotkey is kept";
    EXPECT_NE(ini.find("# "), std::string::npos);
    // Every setting the release's example lists is a row of the demo card's
    // file too, so that trying one in the window is an edit.
    std::istringstream example(testing_support::read_host_file(KELBO_SOURCE_DIR "/tools/release/kelbo_ini.example.txt"));
    // A line of the example counts as a setting when it is not empty, does not start with '#' and
    // contains " = ". The key is the text before the first " = ", e.g. "verify_copy = false" gives
    // "verify_copy". That key must begin a line of the demo ini.
    size_t keys = 0;
    for (std::string line; std::getline(example, line);) {
        if (line.empty() || line[0] == '#' || line.find(" = ") == std::string::npos) continue;
        ++keys;
        const std::string key = line.substr(0, line.find(" = "));
        EXPECT_NE(ini.find("\n" + key + " = "), std::string::npos) << key;
    }
    // At least nine keys must be found, so the loop above cannot pass vacuously on an empty or
    // reformatted example file.
    EXPECT_GE(keys, 9u);
    // The card's EBOOT must match the sample file byte for byte. games.kelbo.txt must hold exactly
    // one CRLF-terminated path.
    EXPECT_EQ(testing_support::read_host_file(card + "/PSP/GAME/HELLOWORLD/EBOOT.PBP"),
              testing_support::read_host_file(KELBO_REAL_WORLD_DIR "/hello-world.EBOOT.PBP"));
    EXPECT_EQ(testing_support::read_host_file(card + "/games.kelbo.txt"), "ms0:/PSP/GAME/\r\n");
    // 300_FILES must hold exactly 300 regular files. Some name anywhere on the card must exceed 66
    // bytes. The big file must be at least 32 MiB, since 32 << 20 is 33,554,432 bytes.
    size_t many = 0, longest = 0;
    for (auto& e : fs::directory_iterator(card + "/300_FILES")) many += e.is_regular_file();
    EXPECT_EQ(many, 300u);
    for (auto& e : fs::recursive_directory_iterator(card)) longest = std::max(longest, e.path().filename().string().size());
    EXPECT_GT(longest, 66u) << "a name longer than the browser keeps";
    EXPECT_GE(fs::file_size(card + "/" + kelbo_sim::kDemoBigFile), 32ull << 20);
}

TEST_F(Program, FailedCheckStopsAtOnceWithTheLineAndTheScreen) {
    Outcome o = script(
        "wait 2\n"
        "press LTRIGGER+NOTE 0.4\n"
        "expect-text ms0:/\n"
        "expect-no-text DOCS/\n"
        "shot never.png\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("script.txt:4: expect-no-text failed"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("4 58 ffffffff ff000000 DOCS/"), std::string::npos) << "the text view follows:\n" << o.err;
    EXPECT_FALSE(work.exists("never.png"));

    o = script("wait 2\nexpect-text kelbo\n");
    EXPECT_EQ(o.status, 1) << "the menu is not open: no text on the game's picture";
    EXPECT_NE(o.err.find("script.txt:2: expect-text failed"), std::string::npos) << o.err;
}

// The script uses L_TRI here and LTRIGGER elsewhere, so both spellings must be accepted.
TEST_F(Program, ScreenAndTextViewFilesAreWritten) {
    Outcome o = script(
        "wait 2\n"
        "press L_TRI+NOTE 0.4\n"
        "shot out.png\n"
        "text out.txt\n");
    ASSERT_EQ(o.status, 0) << o.err;
    std::string png = work.read("out.png");
    // More than 24 bytes keeps substr in range and needs more than the bare signature. Bytes 1 to
    // 3 of every PNG signature are "PNG".
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::string view = work.read("out.txt");
    // The menu's title row and a row ending " 日本語フォルダ/" must be in the text view, the second
    // proving that card names are written out as UTF-8.
    EXPECT_NE(view.find("140 2 ffffffff ff000000 ms0:/\n"), std::string::npos) << view;
    EXPECT_NE(view.find(" 日本語フォルダ/\n"), std::string::npos) << "Shift-JIS names come out as UTF-8:\n" << view;
}

// The walk users make most: open the menu, go into a folder, copy a file,
// paste it in another folder, leave; the game then covers the menu again.
TEST_F(Program, ScriptedCopyAndPasteOnTheDemoCard) {
    // The card is passed with --memstick, so the first line says "memory card" without "demo" and
    // the default card is not made.
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    // Entries and menu choices are reached by counted DOWN presses. Any change to the order of the
    // root listing, the folder listing or the action menu shifts every later step.
    Outcome o = script(
        "wait 2\n"
        "press LTRIGGER+NOTE 0.4\n"
        "expect-text ms0:/\n"
        "# the root lists Japanese names first: DOCS is the fifth entry\n"
        "press DOWN\npress DOWN\npress DOWN\npress DOWN\n"
        "press RTRIGGER\n"
        "expect-text ms0:/DOCS/\n"
        "expect-text readme.txt\n"
        "press DOWN\n"
        "press CROSS\n"
        "expect-text copy\n"
        "expect-text paste\n"
        "press CROSS\n"
        "expect-no-text delete\n"
        "press LTRIGGER\n"
        "expect-text COPY_HERE/\n"
        "press DOWN\npress DOWN\npress DOWN\n"
        "press RTRIGGER\n"
        "expect-text ms0:/COPY_HERE/\n"
        "expect-no-text readme.txt\n"
        "press CROSS\n"
        "expect-text ms0:/DOCS/readme.txt\n"
        "press DOWN\npress DOWN\npress DOWN\n"
        "press CROSS\n"
        "wait 0.5\n"
        "expect-text readme.txt\n"
        "expect-text ms0:/COPY_HERE/\n"
        "press CIRCLE\n"
        "wait 0.5\n"
        "expect-no-text readme.txt\n"
        "expect-no-text kelbo\n"
        "text after.txt\n",
        {"--memstick", card});
    ASSERT_EQ(o.status, 0) << o.err;
    // Then the copy must equal its source, the source must remain, and COPY_HERE must hold that
    // one file only.
    EXPECT_EQ(first_line(o.out), "kelbo-sim: memory card (ms0:) in " + card);
    EXPECT_EQ(testing_support::read_host_file(card + "/COPY_HERE/readme.txt"),
              testing_support::read_host_file(card + "/DOCS/readme.txt"));
    EXPECT_TRUE(fs::exists(card + "/DOCS/readme.txt")) << "a copy leaves the source";
    size_t in_target = 0;
    // The comma expression counts each entry, and (void)e silences the unused variable.
    for (auto& e : fs::directory_iterator(card + "/COPY_HERE")) in_target += 1, (void)e;
    EXPECT_EQ(in_target, 1u);
    // An empty text view after CIRCLE shows that the menu drew nothing more over the game.
    EXPECT_EQ(work.read("after.txt"), "") << "no menu text remains over the game";
}

// With verify_copy on in the card's settings, a write the card stores wrongly
// (the script's corrupt fault) is found by the read-back: "verify error", no
// copy left, the source as it was.
TEST_F(Program, ACorruptWriteIsFoundByTheReadBack) {
    // verify_copy is appended after a newline, so it starts its own line even if the ini lacks a
    // final newline.
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    const std::string ini = card + "/seplugins/kelbo_ini.txt";
    testing_support::write_host_file(ini, testing_support::read_host_file(ini) + "\nverify_copy = true\n");
    const std::string source = testing_support::read_host_file(card + "/DOCS/readme.txt");
    // The fault line is placed just before the paste, so it applies to that paste's write. The run
    // still exits 0 because the script expects the verify error. CROSS then dismisses the error
    // and CIRCLE leaves the menu.
    Outcome o = script(
        "wait 2\npress LTRIGGER+NOTE 0.4\n"
        "press DOWN\npress DOWN\npress DOWN\npress DOWN\npress RTRIGGER\nexpect-text ms0:/DOCS/\n"
        "press DOWN\npress CROSS\npress CROSS\npress LTRIGGER\n"
        "press DOWN\npress DOWN\npress DOWN\npress RTRIGGER\nexpect-text ms0:/COPY_HERE/\n"
        "press CROSS\npress DOWN\npress DOWN\npress DOWN\n"
        "fault sceIoWrite next 1 corrupt 0\n"
        "press CROSS\nwait 0.5\n"
        "expect-text verify error\n"
        "press CROSS\nwait 0.5\npress CIRCLE\nwait 0.5\n",
        {"--memstick", card});
    ASSERT_EQ(o.status, 0) << o.err;
    // After the failed read-back no file may remain in COPY_HERE, and the source must be byte for
    // byte as it was.
    EXPECT_FALSE(fs::exists(card + "/COPY_HERE/readme.txt")) << "the bad copy was left";
    EXPECT_EQ(testing_support::read_host_file(card + "/DOCS/readme.txt"), source);
}

// The demo card's big file copied and pasted into COPY_HERE.
const std::string kPasteBig =
    "wait 2\npress LTRIGGER+NOTE 0.4\n"
    "press RIGHT\npress RIGHT\npress DOWN\npress DOWN\npress RTRIGGER\nexpect-text ms0:/VIDEO/\n"
    "press CROSS\npress CROSS\npress LTRIGGER\n"
    "press DOWN\npress DOWN\npress DOWN\npress RTRIGGER\nexpect-text ms0:/COPY_HERE/\n"
    "press CROSS\npress DOWN\npress DOWN\npress DOWN\npress CROSS\n";

// Pastes the demo card's big file into COPY_HERE and looks 1.5 s later.
TEST_F(Program, CopyProgressShowsAtTheMemoryCardsSpeedOnly) {
    // At console speed the paste is still running 1.5 s in, and its progress shows the total "/
    // 49152 [kB]". Without --storage-speed the same paste has finished by then, and the listing
    // shows the new file.
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    const std::string paste_big = kPasteBig + "wait 1.5\n";
    Outcome o = script(paste_big + "expect-text copying...\nexpect-text /    49152 [kB]\n",
                       {"--memstick", card, "--storage-speed", "console"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The first copy is removed so the second paste does not meet a file of the same name.
    fs::remove(card + "/COPY_HERE/big_video.mp4");
    o = script(paste_big + "expect-no-text copying...\nexpect-text big_video.mp4\n", {"--memstick", card});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(fs::file_size(card + "/COPY_HERE/big_video.mp4"), kelbo_sim::kDemoBigFileBytes);
}

// With more_actions on and the card's size set, the big file's paste into
// COPY_HERE is refused before anything is written; the card's room decides.
TEST_F(Program, ACardOfASetSizeRefusesAPasteThatDoesNotFit) {
    // more_actions is appended to the card's ini for both runs.
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    work.write("card/seplugins/kelbo_ini.txt", work.read("card/seplugins/kelbo_ini.txt") + "more_actions = true\n");
    const std::string paste_big = kPasteBig + "wait 1\n";
    // The card already holds the big file, at least 32 MiB. A 60,000,000-byte card cannot hold a
    // second copy, so the paste is refused and nothing is written; a 120,000,000-byte card takes
    // it.
    Outcome o = script(paste_big + "expect-text not enough space\nexpect-text need 49152 kB\n",
                       {"--memstick", card, "--card-size", "60000000"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(fs::exists(card + "/COPY_HERE/big_video.mp4"));
    o = script(paste_big + "expect-no-text not enough space\nexpect-text big_video.mp4\n",
               {"--memstick", card, "--card-size", "120000000"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(fs::file_size(card + "/COPY_HERE/big_video.mp4"), kelbo_sim::kDemoBigFileBytes);
}

// The script ends while the big file is being pasted: the copy is cancelled,
// its partial file removed and the menu left before the program exits.
TEST_F(Program, TheEndOfAScriptDuringACopyLeavesTheCardAsItWas) {
    // fresh is a second, untouched demo card, used only as the reference for the snapshot
    // comparison at the end.
    std::string card = work.path() + "/card", fresh = work.path() + "/fresh", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(fresh, err)) << err;
    // At console speed the copy is still running at the last line. The run must still exit 0, with
    // COPY_HERE empty and the card's snapshot equal to the fresh card's.
    Outcome o = script(
        "wait 2\npress LTRIGGER+NOTE 0.4\n"
        "press RIGHT\npress RIGHT\npress DOWN\npress DOWN\npress RTRIGGER\nexpect-text ms0:/VIDEO/\n"
        "press CROSS\npress CROSS\npress LTRIGGER\n"
        "press DOWN\npress DOWN\npress DOWN\npress RTRIGGER\nexpect-text ms0:/COPY_HERE/\n"
        "press CROSS\npress DOWN\npress DOWN\npress DOWN\npress CROSS\nwait 1.5\n"
        "# the copy runs when the script ends\nexpect-text copying...\n",
        {"--memstick", card, "--storage-speed", "console"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_empty(card + "/COPY_HERE")) << "no partial file";
    EXPECT_EQ(kelbo_sim_test::card_snapshot(card), kelbo_sim_test::card_snapshot(fresh));
}

// ini replaces the card's whole kelbo_ini.txt, so "" leaves it empty. said holds substrings of
// stderr, and an empty said means the plug-in is expected to run.
struct DormantCase {
    const char* kind;
    std::vector<std::string> args;
    const char* ini;  // the card's kelbo_ini.txt
    bool library;     // seplugins/lib/trevamenu.prx on the card
    std::vector<std::string> said;  // on stderr, the card's folder written as CARD
};

// Each case builds its own card in its own TempDir, so a removed library or rewritten ini never
// carries over to the next case.
TEST_F(Program, ADormantPluginSaysWhyOnce) {
    work.mkdir("internal");
    const std::string internal = work.path() + "/internal";
    const std::vector<DormantCase> cases = {
        {"no drawing library", {}, "", false,
         {"kelbo-sim: the plug-in is dormant: no drawing library: the library trevaMenu could not be loaded from "
          "ms0:/seplugins/lib/trevamenu.prx (CARD/seplugins/lib/trevamenu.prx), nor "
          "ef0:/seplugins/lib/trevamenu.prx (no ef0: drive here)"}},
        {"no drawing library on either drive", {"--model", "4", "--device", "ef0=" + internal}, "", false,
         {"ef0:/seplugins/lib/trevamenu.prx (" + internal + "/seplugins/lib/trevamenu.prx)"}},
        {"another game's title",
         {"--exec", "ms0:/PSP/GAME/HELLOWORLD/EBOOT.PBP"}, "work_with_only = \"Other Game\"\n", true,
         {"kelbo-sim: the plug-in is dormant: the running game's title \"PSP Hello World\" "
          "(ms0:/PSP/GAME/HELLOWORLD/EBOOT.PBP) is not work_with_only \"Other Game\""}},
        {"a game whose title cannot be read", {}, "work_with_only = \"Other Game\"\n", true,
         {"work_with_only is \"Other Game\", but the running game's title cannot be read from "
          "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN"}},
        {"the plug-in runs", {}, "", true, {}},
    };
    // Every case must exit 0 whether the plug-in runs or not: dormancy is reported, not a failure.
    for (const DormantCase& c : cases) {
        TempDir dir;
        std::string card = dir.path() + "/card", err;
        ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
        testing_support::write_host_file(card + "/seplugins/kelbo_ini.txt", c.ini);
        if (!c.library) fs::remove(card + "/seplugins/lib/trevamenu.prx");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--memstick", card});
        Outcome o = script("wait 2\npress LTRIGGER+NOTE 0.4\nwait 1\n", args);
        EXPECT_EQ(o.status, 0) << c.kind << "\n" << o.err;
        for (std::string part : c.said) {
            for (size_t at; (at = part.find("CARD")) != std::string::npos;) part.replace(at, 4, card);
            EXPECT_NE(o.err.find(part), std::string::npos) << c.kind << ": missing\n  " << part << "\nin\n" << o.err;
        }
        size_t told = 0;
        // Each match of "dormant" is counted, and at is advanced one past it so the search moves
        // on. The word must appear exactly once when dormant and never when the plug-in runs.
        for (size_t at = 0; (at = o.err.find("dormant", at)) != std::string::npos; ++at) ++told;
        EXPECT_EQ(told, c.said.empty() ? 0u : 1u) << c.kind << ": said once, and only when dormant\n" << o.err;
    }
}

// Ctrl+C in the middle of a long wait stops the run at once, with the menu
// left first, and the status of an interrupted program.
TEST_F(Program, CtrlCStopsAHeadlessRun) {
    // fork and exec are used instead of run_sim because the test has to signal the program while
    // it runs. In the child, stdout goes to /dev/null and stderr to a file. A failed chdir or
    // redirect exits 127, and so does a failed execl, since it only returns on failure.
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    work.write("long.script", "wait 2\npress LTRIGGER+NOTE 0.4\nwait 100000\nshot never.png\n");
    std::string err_file = work.path() + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.path().c_str()) != 0 || !freopen("/dev/null", "w", stdout) ||
            !freopen(err_file.c_str(), "w", stderr))
            _exit(127);
        execl(KELBO_SIM_EXE, "kelbo-sim", "--headless", "--memstick", card.c_str(), "--script", "long.script",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // SIGINT is sent after 1.5 s of real time, long before the script's wait 100000 could end.
    usleep(1'500'000);
    kill(pid, SIGINT);
    int ws = 0, status = -1;
    // The program is polled every 100 ms up to 300 times, about 30 s. A death by signal records -2
    // rather than an exit code.
    for (int i = 0; i < 300 && status == -1; ++i) {
        if (waitpid(pid, &ws, WNOHANG) == pid) status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -2;
        usleep(100'000);
    }
    // If it never exited, it is killed and reaped so no zombie remains, and status stays -1 so the
    // check below fails.
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
    }
    std::string said = testing_support::read_host_file(err_file);
    // 130 is 128 plus SIGINT's number 2, the usual exit status of a program stopped by Ctrl+C.
    EXPECT_EQ(status, 130) << said;
    EXPECT_NE(said.find("the menu is open, cancelling and leaving it first"), std::string::npos) << said;
    EXPECT_FALSE(work.exists("never.png"));
}

// The script comes from the source tree. The checks then confirm what its steps did on the card:
// notes.txt deleted, readme.txt untouched, no partial copy, the big file whole, and no menu text
// at the end.
TEST_F(Program, ScriptDrivesEveryScreenOfTheMenu) {
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    const std::string readme = testing_support::read_host_file(card + "/DOCS/readme.txt");
    Outcome o = run({"--headless", "--script", KELBO_SOURCE_DIR "/tests/tools/every_screen.script", "--memstick", card,
                     "--storage-speed", "console"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(fs::exists(card + "/DOCS/notes.txt")) << "deleted after \"yes\"";
    EXPECT_EQ(testing_support::read_host_file(card + "/DOCS/readme.txt"), readme) << "\"file exists\" leaves it alone";
    EXPECT_TRUE(fs::is_empty(card + "/COPY_HERE")) << "a cancelled copy leaves no partial file";
    EXPECT_EQ(fs::file_size(card + "/" + kelbo_sim::kDemoBigFile), kelbo_sim::kDemoBigFileBytes);
    EXPECT_EQ(work.read("end.txt"), "");
}

// The card holds only an ini naming the hotkey, so the library is missing and the menu must not
// open.
TEST_F(Program, WithoutTheDrawingLibraryThePluginStaysDormant) {
    work.write("bare/seplugins/kelbo_ini.txt", "start_key = LTRIGGER+NOTE\n");
    Outcome o = script("wait 2\npress LTRIGGER+NOTE 0.5\nexpect-no-text ms0:/\n", {"--memstick", work.path() + "/bare"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The same card with the library in its place: the same presses open the menu.
    work.write("bare/seplugins/lib/trevamenu.prx", "library");
    o = script("wait 2\npress LTRIGGER+NOTE 0.5\nexpect-text ms0:/\n", {"--memstick", work.path() + "/bare"});
    EXPECT_EQ(o.status, 0) << o.err;
}

// The shared steps open the menu and press LTRIGGER, where "config" shows. ef0:/ must be listed
// there with model 4 and an ef0 device, and not with the card alone.
TEST_F(Program, ModelAndDeviceOptionsReachTheDriveSelector) {
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    work.mkdir("internal");
    const char* drives = "wait 2\npress LTRIGGER+NOTE 0.4\npress LTRIGGER\nexpect-text config\n";
    Outcome o = script(std::string(drives) + "expect-text ef0:/\n",
                       {"--memstick", card, "--model", "4", "--device", "ef0=" + work.path() + "/internal"});
    EXPECT_EQ(o.status, 0) << o.err;
    o = script(std::string(drives) + "expect-no-text ef0:/\n", {"--memstick", card});
    EXPECT_EQ(o.status, 0) << o.err;
}

}  // namespace
