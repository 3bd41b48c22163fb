// The script parser of the simulator program: what it accepts, what it
// refuses and on which line.
#include <gtest/gtest.h>

#include "sim/sim.h"

#include "tools/kelbo-sim/script.h"

using kelbo_sim::Command;
using kelbo_sim::Op;
using kelbo_sim::ScriptError;

namespace {

// Parses text that must be accepted. On a refusal it reports the parser's line and message through
// gtest, and it still returns what was filled in, so the caller's size check then fails with a
// plain count.
std::vector<Command> parse_ok(const std::string& text) {
    std::vector<Command> out;
    ScriptError err;
    EXPECT_TRUE(kelbo_sim::parse_script(text, out, err)) << "line " << err.line << ": " << err.message;
    return out;
}

// There is one command per line, so index i of the result comes from line i+1. The loop at the end
// checks that each command records that 1-based line.
TEST(ScriptParser, EveryCommandWithItsArguments) {
    auto c = parse_ok(
        "wait 1.5\n"
        "hold LTRIGGER+NOTE\n"
        "release\n"
        "press cross\n"
        "press l_tri+RTRIGGER 0.25\n"
        "event suspend\n"
        "status-bit off\n"
        "status-bit on\n"
        "shot out/menu screen.png\n"
        "text view.txt\n"
        "expect-text ms0:/PSP/\n"
        "expect-no-text copying...\n");
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c[0].op, Op::Wait);
    // Seconds become microseconds, so 1.5 gives 1'500'000.
    EXPECT_EQ(c[0].us, 1'500'000u);
    EXPECT_EQ(c[1].op, Op::Hold);
    // The mask is the OR of the named bits. The table below gives LTRIGGER as 0x100 and NOTE as
    // 0x800000, so LTRIGGER+NOTE is 0x800100.
    EXPECT_EQ(c[1].buttons, 0x00800100u);
    EXPECT_EQ(c[2].op, Op::Release);
    EXPECT_EQ(c[3].op, Op::Press);
    EXPECT_EQ(c[3].buttons, 0x4000u);
    EXPECT_EQ(c[3].us, 100'000u) << "a press lasts 0.1 s unless told";
    // l_tri (0x100) and RTRIGGER (0x200) give 0x300, and the optional second argument 0.25 gives
    // 250'000 µs.
    EXPECT_EQ(c[4].buttons, 0x300u);
    EXPECT_EQ(c[4].us, 250'000u);
    EXPECT_EQ(c[5].op, Op::EventSuspend);
    EXPECT_EQ(c[6].op, Op::StatusBit);
    EXPECT_FALSE(c[6].on);
    EXPECT_TRUE(c[7].on);
    EXPECT_EQ(c[8].op, Op::Shot);
    // shot and text keep the rest of the line as the file name, blank included.
    EXPECT_EQ(c[8].arg, "out/menu screen.png");
    EXPECT_EQ(c[9].op, Op::Text);
    EXPECT_EQ(c[9].arg, "view.txt");
    EXPECT_EQ(c[10].op, Op::ExpectText);
    EXPECT_EQ(c[10].arg, "ms0:/PSP/");
    EXPECT_EQ(c[11].op, Op::ExpectNoText);
    EXPECT_EQ(c[11].arg, "copying...");
    for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i].line, static_cast<int>(i + 1));
}

// The commands a random user's run is replayed with: host changes between
// visits and faults at the k-th coming call.
TEST(ScriptParser, HostChangesAndFaults) {
    auto c = parse_ok(
        "host create ms0:/A/n.bin 300\n"
        "host file-to-folder ms0:/A/x.bin with-file\n"
        "host remove ms0:/A/\n"
        "fault sceIoWrite next 3 error 0x80010005\n"
        "fault sceIoRead next 1 short all\n"
        "fault sceIoRead next 2 short 1\n"
        "event suspend at-call 12\n"
        "fault sceIoWrite next 2 corrupt 0\n");
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0].op, Op::Host);
    EXPECT_EQ(c[0].arg, "create");
    EXPECT_EQ(c[0].path, "ms0:/A/n.bin");
    // The host argument after the path is kept as text, not read as a number.
    EXPECT_EQ(c[0].arg2, "300");
    EXPECT_EQ(c[1].arg2, "with-file");
    EXPECT_EQ(c[2].arg, "remove");
    EXPECT_EQ(c[3].op, Op::Fault);
    EXPECT_EQ(c[3].call, static_cast<int>(sim::Call::IoWrite));
    EXPECT_EQ(c[3].k, 3u);
    // The code is stored as int32_t, so the expected value is cast to the same signed type before
    // comparing.
    EXPECT_EQ(c[3].error, static_cast<int32_t>(0x80010005u));
    // A short fault has no error code, so error stays 0. "all" is stored as fewer = UINT32_MAX,
    // and a number is stored as given.
    EXPECT_EQ(c[4].error, 0);
    EXPECT_EQ(c[4].fewer, UINT32_MAX);
    EXPECT_EQ(c[5].fewer, 1u);
    // "event suspend at-call K" gets an op of its own, not EventSuspend, with K in k.
    EXPECT_EQ(c[6].op, Op::SuspendAtCall);
    EXPECT_EQ(c[6].k, 12u);
    // A corrupt fault keeps its count in k and its byte offset in corrupt_at, and sets no error
    // code.
    EXPECT_TRUE(c[7].corrupt);
    EXPECT_EQ(c[7].k, 2u);
    EXPECT_EQ(c[7].corrupt_at, 0u);
    EXPECT_EQ(c[7].error, 0);
}

TEST(ScriptParser, CommentsAndBlankLinesKeepTheLineNumbersOfTheRest) {
    std::vector<Command> out;
    ScriptError err;
    ASSERT_TRUE(kelbo_sim::parse_script("# a\n\n  # b\n  wait 2\r\nrelease\n", out, err));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].line, 4);
    EXPECT_EQ(out[0].us, 2'000'000u);
    EXPECT_EQ(out[1].line, 5);
}

// A '#' starts a comment only after a blank or tab. Inside a word, as in take#2.png, it is part of
// the argument. Blanks before a comment are not kept in shot's file name.
TEST(ScriptParser, AHashAfterACommandStartsAComment) {
    struct Case {
        const char* line;
        Op op;
        uint64_t us;
        uint32_t buttons;
        const char* arg;
    } cases[] = {
        {"wait 2 # the plug-in gets ready", Op::Wait, 2'000'000, 0, ""},
        {"wait 2\t#tab before", Op::Wait, 2'000'000, 0, ""},
        {"press CROSS 0.3 # confirm", Op::Press, 300'000, 0x4000, ""},
        {"hold LTRIGGER+NOTE #", Op::Hold, 0, 0x800100, ""},
        {"release # let go", Op::Release, 0, 0, ""},
        {"shot out/menu.png   # the browser", Op::Shot, 0, 0, "out/menu.png"},
        {"shot take#2.png", Op::Shot, 0, 0, "take#2.png"},
    };
    // Fields an op does not use must stay 0 or empty, so each case also checks us, buttons and
    // arg.
    for (const Case& k : cases) {
        auto c = parse_ok(std::string(k.line) + "\n");
        ASSERT_EQ(c.size(), 1u) << k.line;
        EXPECT_EQ(c[0].op, k.op) << k.line;
        EXPECT_EQ(c[0].us, k.us) << k.line;
        EXPECT_EQ(c[0].buttons, k.buttons) << k.line;
        EXPECT_EQ(c[0].arg, k.arg) << k.line;
    }
}

TEST(ScriptParser, AByteOrderMarkAtTheStartIsSkipped) {
    auto c = parse_ok("\xEF\xBB\xBFwait 1\nrelease\n");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].op, Op::Wait);
    EXPECT_EQ(c[0].line, 1);
    // Only at the start: elsewhere it is part of a command's name.
    std::vector<Command> out;
    ScriptError err;
    EXPECT_FALSE(kelbo_sim::parse_script("wait 1\n\xEF\xBB\xBFrelease\n", out, err));
    EXPECT_EQ(err.line, 2);
}

// This differs from shot. After the first blank or tab, everything is kept: further blanks,
// trailing blanks and '#'. Only a final \r is dropped.
TEST(ScriptParser, ExpectTextKeepsEverythingAfterTheFirstBlankVerbatim) {
    struct Case {
        const char* line;
        const char* text;
    } cases[] = {
        {"expect-text delete OK?", "delete OK?"},
        {"expect-text   two  blanks inside ", "  two  blanks inside "},
        {"expect-text # not a comment", "# not a comment"},
        {"expect-no-text\tcopy", "copy"},
        {"expect-text 日本語フォルダ/", "日本語フォルダ/"},
        {"expect-text error: -4\r", "error: -4"},
    };
    for (const Case& k : cases) {
        auto c = parse_ok(std::string(k.line) + "\n");
        ASSERT_EQ(c.size(), 1u) << k.line;
        EXPECT_EQ(c[0].arg, k.text) << k.line;
    }
}

// Names match in any case and are joined by '+'. A name given twice, as in NOTE+note, sets its bit
// once.
TEST(ScriptParser, ButtonNamesAsInTheSettingsFilesInAnyCase) {
    struct Case {
        const char* text;
        uint32_t mask;
    } cases[] = {
        {"CROSS", 0x4000},          {"circle", 0x2000},         {"Square+Triangle", 0x9000},
        {"LTRIGGER+NOTE", 0x800100}, {"l_tri+r_tri", 0x300},    {"rtrigger", 0x200},
        {"START+SELECT", 0x9},       {"up+down+left+right", 0xF0}, {"HOME+SCREEN", 0x410000},
        {"VOLUP+VOLDOWN", 0x300000}, {"NOTE+note", 0x800000},
    };
    for (const Case& k : cases) {
        uint32_t mask = 0;
        std::string err;
        EXPECT_TRUE(kelbo_sim::parse_buttons(k.text, mask, err)) << k.text << ": " << err;
        EXPECT_EQ(mask, k.mask) << k.text;
    }
}

// One microsecond (0.000001) is the finest step. 1.2345674 gives 1'234'567, so digits past the
// sixth decimal are dropped, not rounded. Signs, exponents, hex, units, a lone "." and 99999999
// are refused, and each refusal must come with a message.
TEST(ScriptParser, SecondsWithDecimals) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t us;
    } cases[] = {
        {"0", true, 0},           {"2", true, 2'000'000},   {"0.1", true, 100'000}, {".5", true, 500'000},
        {"3.", true, 3'000'000},  {"0.000001", true, 1},    {"1.2345674", true, 1'234'567},
        {"-1", false, 0},         {"1e3", false, 0},        {"", false, 0},         {".", false, 0},
        {"1.2.3", false, 0},      {"0x10", false, 0},       {"2s", false, 0},       {"99999999", false, 0},
    };
    for (const Case& k : cases) {
        uint64_t us = 0;
        std::string err;
        EXPECT_EQ(kelbo_sim::parse_seconds(k.text, us, err), k.ok) << "'" << k.text << "'";
        if (k.ok) {
            EXPECT_EQ(us, k.us) << k.text;
        } else {
            EXPECT_FALSE(err.empty()) << k.text;
        }
    }
}

// Describes one refused script: its text, the 1-based line the error must name, and a part its
// message must contain. The name doubles as the test's name.
struct BadScript {
    const char* name;
    const char* text;
    int line;
    const char* message_part;
};

// Lets gtest show a failing parameter by its name instead of dumping its bytes.
void PrintTo(const BadScript& b, std::ostream* os) { *os << b.name; }

class ScriptParserRefuses : public testing::TestWithParam<BadScript> {};

TEST_P(ScriptParserRefuses, NamingTheLine) {
    const BadScript& b = GetParam();
    std::vector<Command> out;
    ScriptError err;
    // Only a part of the message is checked, so its wording may change around that part.
    EXPECT_FALSE(kelbo_sim::parse_script(b.text, out, err));
    EXPECT_EQ(err.line, b.line);
    EXPECT_NE(err.message.find(b.message_part), std::string::npos) << "message: " << err.message;
}

const BadScript kBadScripts[] = {
    {"UnknownCommand", "wait 1\njump 2\n", 2, "unknown command 'jump'"},
    {"CommandsAreLowerCase", "WAIT 1\n", 1, "unknown command 'WAIT'"},
    {"WaitWithoutSeconds", "# c\n\nwait\n", 3, "wait SECONDS"},
    {"WaitNegative", "wait -1\n", 1, "-1"},
    {"WaitTwoArguments", "wait 1 2\n", 1, "wait SECONDS"},
    {"HoldUnknownButton", "hold LTRIGGER+FOO\n", 1, "unknown button 'FOO'"},
    {"HoldShortTriggerName", "hold LTRIG\n", 1, "unknown button 'LTRIG'"},
    {"HoldEmptyPiece", "hold START++SELECT\n", 1, "empty button name"},
    {"HoldTrailingPlus", "hold START+\n", 1, "empty button name"},
    {"HoldBlanksAroundPlus", "hold LTRIGGER + NOTE\n", 1, "hold BUTTONS"},
    {"HoldNothing", "hold\n", 1, "hold BUTTONS"},
    {"ReleaseWithArgument", "release CROSS\n", 1, "usage: release"},
    {"PressBadSeconds", "press CROSS long\n", 1, "long"},
    {"PressTooManyArguments", "press CROSS 1 2\n", 1, "press BUTTONS [SECONDS]"},
    {"UnknownEvent", "event resume\n", 1, "unknown event 'resume'"},
    {"EventWithoutName", "event\n", 1, "event suspend"},
    {"StatusBitYes", "status-bit yes\n", 1, "on or off"},
    {"ShotWithoutFile", "shot\n", 1, "shot FILE"},
    {"TextWithoutFile", "text   \n", 1, "text FILE"},
    {"ExpectWithoutText", "expect-text\n", 1, "text is missing"},
    {"ExpectNoTextWithBlankOnly", "expect-no-text \n", 1, "text is missing"},
    {"HostUnknownChange", "host move ms0:/a ms0:/b\n", 1, "unknown host change 'move'"},
    {"HostCreateWithoutSize", "host create ms0:/a\n", 1, "takes PATH and one argument"},
    {"HostRemoveWithArgument", "host remove ms0:/a 3\n", 1, "takes PATH only"},
    {"FaultUnknownCall", "fault sceIoFoo next 1 error 0x80010005\n", 1, "unknown call 'sceIoFoo'"},
    {"FaultAtCallZero", "fault sceIoRead next 0 short 1\n", 1, "not a count"},
    {"FaultNeitherErrorNorShort", "fault sceIoRead next 1 slow 1\n", 1, "error CODE or short"},
    {"FaultErrorZero", "fault sceIoRead next 1 error 0\n", 1, "bad error code"},
    {"FaultCorruptRead", "fault sceIoRead next 1 corrupt 0\n", 1, "only sceIoWrite"},
    {"FaultCorruptNoOffset", "fault sceIoWrite next 1 corrupt x\n", 1, "not a byte offset"},
    {"SuspendAtNothing", "event suspend at-call\n", 1, "event suspend at-call K"},
    {"FirstBadLineWins", "wait 1\nwait x\nfoo\n", 2, "'x'"},
    {"LineCountWithCrLf", "wait 1\r\n\r\n# x\r\nhold X\r\n", 4, "unknown button 'X'"},
};

// The lambda names each instance after its name field, so every name must be unique and made only
// of characters gtest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Table, ScriptParserRefuses, testing::ValuesIn(kBadScripts),
                         [](const testing::TestParamInfo<BadScript>& i) { return std::string(i.param.name); });

// Empty text and text with only comments both parse without error to no commands.
TEST(ScriptParser, EmptyScriptIsValid) {
    EXPECT_TRUE(parse_ok("").empty());
    EXPECT_TRUE(parse_ok("# only comments\n\n").empty());
}

}  // namespace
