// The setting table, its value parsers and the shared text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "settings/settings.h"

namespace {

// Differs from every value the cases below expect to parse, so a case that falls back to the
// default can be told apart from one that parsed.
constexpr uint32_t kDef = 0xDEADBEEFu;

// A text buffer with guard bytes on both sides, to catch a write past either end.
struct Guarded {
    static constexpr uint8_t kGuard = 0xA5;
    std::vector<char> bytes;
    uint32_t capacity;
    // Holds capacity plus 32 bytes, all set to the guard value, with the usable area starting 16
    // bytes in. That leaves exactly 16 guard bytes before it and 16 after it. For example, a
    // capacity of 8 gives 40 bytes: the area is bytes 16..23 and the guards are bytes 0..15 and
    // 24..39.
    explicit Guarded(uint32_t cap) : bytes(cap + 32, static_cast<char>(kGuard)), capacity(cap) {}
    char* data() { return bytes.data() + 16; }
    // Reads up to the first zero byte, so it depends on the parser having written a terminator
    // inside the area.
    std::string text() { return std::string(data()); }
    // Each step checks one byte from the front guard and one from the back guard. Sixteen steps
    // therefore cover every guard byte the constructor laid down.
    bool guards_intact() const {
        for (size_t i = 0; i < 16; ++i) {
            if (static_cast<uint8_t>(bytes[i]) != kGuard) return false;
            if (static_cast<uint8_t>(bytes[bytes.size() - 1 - i]) != kGuard) return false;
        }
        return true;
    }
};

// ---- compare_nocase ---------------------------------------------------------

struct CompareCase {
    const char* a;
    const char* b;
    int32_t expected;
};

// Per the cases, letters match in either case by being mapped to upper case, and the result is the
// difference of the first mapped bytes that differ, each read as a signed byte. A shorter string
// meets its terminator first, so "abc" against "ab" gives 'C' - 0. The byte 0x81 counts as -127,
// which places it before all ASCII.
TEST(CompareNocase, ReturnsDifferenceOfFirstMappedBytesAsSignedBytes) {
    const CompareCase cases[] = {
        {"start_key", "START_KEY", 0},
        {"Start_Key", "start_key", 0},
        {"", "", 0},
        {"a", "c", 'A' - 'C'},
        {"abc", "ab", 'C'},    // the longer one sorts after
        {"ab", "abc", -'C'},
        {"_", "z", '_' - 'Z'},  // 0x5B..0x60 sort after every letter
        {"[", "Z", '[' - 'Z'},
        {"\x81", "A", -127 - 'A'},  // a lead byte is negative: before ASCII
        {"\xE0", "\x81", static_cast<int8_t>(0xE0) - static_cast<int8_t>(0x81)},
        {"\xE0", "", static_cast<int8_t>(0xE0)},
        {"1", "a", '1' - 'A'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_nocase(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

// ---- button_names and flag_by_name ------------------------------------------

TEST(ButtonNames, TwentyRowsInTheConsolesOrderEndedByTheSeparator) {
    // Twenty rows: aliases such as L_TRI share their mask with the full name. The last row has
    // mask 0 and carries the separator "+" rather than a button.
    const std::pair<uint32_t, const char*> expected[20] = {
        {0x1, "SELECT"},       {0x8, "START"},        {0x10, "UP"},        {0x20, "RIGHT"},
        {0x40, "DOWN"},        {0x80, "LEFT"},        {0x100, "LTRIGGER"}, {0x100, "L_TRI"},
        {0x200, "RTRIGGER"},   {0x200, "R_TRI"},      {0x1000, "TRIANGLE"}, {0x2000, "CIRCLE"},
        {0x4000, "CROSS"},     {0x8000, "SQUARE"},    {0x10000, "HOME"},   {0x800000, "NOTE"},
        {0x400000, "SCREEN"},  {0x100000, "VOLUP"},   {0x200000, "VOLDOWN"}, {0, "+"},
    };
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(button_names[i].mask, expected[i].first) << i;
        EXPECT_STREQ(button_names[i].name, expected[i].second) << i;
    }
}

// Built the same way as button_names, a table whose final mask-0 row supplies the separator ", ".
// It lets the tests show that the parsers take their names and separator from whatever table they
// are given.
const FlagName kColours[] = {{0x1, "red"}, {0x2, "green"}, {0x4, "blue"}, {0, ", "}};

// The cases show that a null table selects button_names. Names must match whole and in any case,
// with no blanks trimmed, and the separator row never matches.
TEST(FlagByName, MatchesWholeNamesInAnyCaseAndNeverTheSeparator) {
    const struct {
        const char* name;
        const FlagName* names;
        uint32_t expected;
    } cases[] = {
        {"ltrigger", nullptr, 0x100}, {"L_TRI", nullptr, 0x100},   {"r_tri", nullptr, 0x200},
        {"NOTE", nullptr, 0x800000},  {"LTRIG", nullptr, 0},       {"LTRIGGERS", nullptr, 0},
        {"+", nullptr, 0},            {"", nullptr, 0},            {" NOTE", nullptr, 0},
        {"VolDown", button_names, 0x200000},
        {"GREEN", kColours, 0x2},     {"NOTE", kColours, 0},       {", ", kColours, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(flag_by_name(c.name, c.names), c.expected) << '"' << c.name << '"';
}

// ---- parse_hex ----------------------------------------------------------------

TEST(ParseHex, DigitsWithOrWithoutPrefixAndDefaultOnAnyOtherCharacter) {
    // The cases show that an optional lower-case "0x" prefix may come before the digits, and that
    // the digits may be in either case. Each digit shifts in, so only the last eight survive:
    // "0x123456789" gives 0x23456789. Any other character, a blank included, yields the default.
    // Nothing after the prefix yields 0.
    const struct {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"0xFF00FF80", 0xFF00FF80u},
        {"ff00ff80", 0xFF00FF80u},
        {"10", 0x10u},
        {"FF000000", 0xFF000000u},
        {"0x", 0u},                   // nothing after the prefix: 0, not the default
        {"", 0u},
        {"0", 0u},
        {"0x0", 0u},
        {"0x123456789", 0x23456789u},  // only the last eight digits count
        {"123456789ABCDEF0", 0x9ABCDEF0u},
        {"0XFF", kDef},                // an upper-case X is no prefix
        {"-1", kDef},
        {"12G4", kDef},
        {"0x12 ", kDef},
        {" 12", kDef},
        {"1.5", kDef},
        {"0x0x1", kDef},
        {"x12", kDef},
        {"#FFFFFF", kDef},
    };
    for (const auto& c : cases) {
        // Starts from a value that is neither the default nor any expected result, so a parser
        // that left the target untouched would fail.
        uint32_t target = 0x5555AAAAu;
        parse_hex(&target, c.text, kDef);
        EXPECT_EQ(target, c.expected) << '"' << c.text << '"';
    }
}

// ---- parse_flags --------------------------------------------------------------

TEST(ParseFlags, OrsNamedButtonsAndFallsBackWhenNoneIsNamed) {
    // Names are split at the table's separator and each recognised name is ORed in. Unknown names
    // are skipped, and a repeated name ORs the same bit again. Only when no name matches does the
    // target get the default. Blanks stay part of a name, so "LTRIGGER + NOTE" matches nothing,
    // while "LTRIGGER+ NOTE" keeps 0x100.
    const struct {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"LTRIGGER+NOTE", 0x00800100u},
        {"note+ltrigger", 0x00800100u},
        {"L_TRI+R_TRI+START", 0x308u},
        {"LTRIGGER+FOO", 0x100u},
        {"LTRIGGER+LTRIGGER+L_TRI", 0x100u},
        {"START++SELECT+", 0x9u},
        {"+START", 0x8u},
        {"FOO", kDef},
        {"+", kDef},
        {"++", kDef},
        {"", kDef},
        {"LTRIGGER + NOTE", kDef},  // blanks make names that name nothing
        {"LTRIGGER+ NOTE", 0x100u},
    };
    for (const auto& c : cases) {
        uint32_t target = 0x5555AAAAu;
        std::string text = c.text;
        parse_flags(&target, text.c_str(), kDef, nullptr);
        EXPECT_EQ(target, c.expected) << '"' << c.text << '"';
        // Splitting writes terminators, so parse_flags must split a copy and leave the caller's
        // text as it was.
        EXPECT_EQ(text, c.text) << "the caller's text must stay whole";
    }
}

TEST(ParseFlags, UsesTheGivenTablesNamesAndSeparator) {
    uint32_t target = 0;
    parse_flags(&target, "red, BLUE", kDef, kColours);
    EXPECT_EQ(target, 0x5u);
    parse_flags(&target, "red+blue", kDef, kColours);  // '+' is no separator of this table
    EXPECT_EQ(target, kDef);
    parse_flags(&target, "NOTE", kDef, kColours);
    EXPECT_EQ(target, kDef);
}

TEST(ParseFlags, ATextLongerThanTheWorkingBufferNamesNothing) {
    // The working buffer holds 259 characters and the terminator.
    for (size_t length : {258u, 259u, 260u, 1000u}) {
        // The text is exactly length characters long: "NOTE+" followed by length - 5 pluses.
        std::string text = "NOTE+" + std::string(length - 5, '+');
        uint32_t target = 0;
        parse_flags(&target, text.c_str(), kDef, nullptr);
        // A text that does not fit is refused whole rather than cut short, so even the leading
        // NOTE is lost once length reaches 260.
        EXPECT_EQ(target, length <= 259 ? 0x800000u : kDef) << length;
    }
}

// ---- parse_quoted -------------------------------------------------------------

TEST(ParseQuoted, TakesTheTextBetweenTheFirstTwoQuotesOrTheDefault) {
    // Leading blanks are skipped, and the first remaining character must then be a quote. The
    // value is whatever lies up to the next quote, and anything after that is ignored. A missing
    // opening or closing quote gives the default.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\"ms0:/PSP/GAME/\"", "ms0:/PSP/GAME/"},
        {" \t\r\n\"abc\"", "abc"},
        {"\"\"", ""},
        {"\"a\"b\"", "a"},
        {"\"a # b\" # remark", "a # b"},
        {"\"x = y\"", "x = y"},
        {"\"  spaced  \"", "  spaced  "},
        {"\"open", "DEF"},
        {"\"", "DEF"},
        {"", "DEF"},
        {"abc", "DEF"},
        {"abc\"x\"", "DEF"},
        {"'single'", "DEF"},
    };
    for (const auto& c : cases) {
        Guarded target(128);
        std::strcpy(target.data(), "previous");
        parse_quoted(target.data(), 128, c.text, "DEF");
        EXPECT_EQ(target.text(), c.expected) << c.text;
        EXPECT_TRUE(target.guards_intact());
    }
}

// A value fits only when it leaves room for the terminator. With kCap 8, seven characters are
// stored, while eight or more give "def".
TEST(ParseQuoted, AValueThatDoesNotFitFallsBackToTheDefaultAndNeverOverruns) {
    constexpr uint32_t kCap = 8;
    for (uint32_t length : {kCap - 2, kCap - 1, kCap, kCap + 1, 300u}) {
        Guarded target(kCap);
        std::string value(length, 'v');
        parse_quoted(target.data(), kCap, ("\"" + value + "\"").c_str(), "def");
        EXPECT_EQ(target.text(), length <= kCap - 1 ? value : "def") << length;
        EXPECT_TRUE(target.guards_intact()) << length;
    }
}

// The default must fit as well: "abcd" needs five bytes in a buffer of four, so the target becomes
// empty instead.
TEST(ParseQuoted, ADefaultThatDoesNotFitEitherBecomesEmpty) {
    Guarded target(4);
    parse_quoted(target.data(), 4, "no quote", "abcd");
    EXPECT_EQ(target.text(), "");
    parse_quoted(target.data(), 4, "no quote", "abc");
    EXPECT_EQ(target.text(), "abc");
    EXPECT_TRUE(target.guards_intact());
}

// ---- parse_bool ----------------------------------------------------------------

TEST(ParseBool, TrueOrFalseInAnyCaseElseTheDefault) {
    // Only "true" or "false", in any case and with nothing around them, change the target.
    // Anything else, "1" included, stores the default.
    const struct {
        const char* text;
        uint8_t def;
        uint8_t expected;
    } cases[] = {
        {"true", 0, 1}, {"TRUE", 0, 1}, {"True", 0, 1}, {"false", 1, 0}, {"FALSE", 1, 0},
        {"1", 0, 0},    {"1", 1, 1},    {"0", 1, 1},    {"yes", 0, 0},   {"", 1, 1},
        {"truex", 0, 0}, {" true", 0, 0}, {"fals", 1, 1},
    };
    for (const auto& c : cases) {
        uint8_t target = 0x77;
        parse_bool(&target, c.text, c.def);
        EXPECT_EQ(target, c.expected) << '"' << c.text << "\" default " << int(c.def);
    }
}

// ---- split_at, strip_blanks, is_blank_or_comment --------------------------------

TEST(SplitAt, CutsAtTheFirstOccurrenceOfTheSeparator) {
    // The cases show that split_at cuts the text at the separator's first byte and returns what
    // follows it. When the separator is absent or empty, it returns null and leaves the text as it
    // was.
    const struct {
        const char* text;
        const char* separator;
        const char* before;
        const char* after;  // null: no occurrence
    } cases[] = {
        {"key=value", "=", "key", "value"},
        {"a=b=c", "=", "a", "b=c"},
        {"=value", "=", "", "value"},
        {"key=", "=", "key", ""},
        {"no separator", "=", "no separator", nullptr},
        {"", "=", "", nullptr},
        {"a::b::c", "::", "a", "b::c"},
        {"a:b", "::", "a:b", nullptr},
        {"a:", "::", "a:", nullptr},
        {"abc", "", "abc", nullptr},
    };
    for (const auto& c : cases) {
        // split_at writes into the text, so each case works on a writable copy.
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        char* rest = split_at(text.data(), c.separator);
        EXPECT_STREQ(text.data(), c.before) << c.text;
        if (c.after == nullptr) {
            EXPECT_EQ(rest, nullptr) << c.text;
        } else {
            ASSERT_NE(rest, nullptr) << c.text;
            EXPECT_STREQ(rest, c.after) << c.text;
        }
    }
}

// Only space, tab, CR and LF are removed, wherever they stand, and the remaining characters close
// up. A vertical tab is kept.
TEST(StripBlanks, RemovesSpacesTabsCrsAndLfsWhereverTheyStand) {
    const std::pair<const char*, const char*> cases[] = {
        {" start_ key \r\n", "start_key"}, {"t r u e", "true"}, {"\t\r\n ", ""},
        {"", ""}, {"LTRIGGER + NOTE", "LTRIGGER+NOTE"}, {"a\vb", "a\vb"},
    };
    for (const auto& [in, out] : cases) {
        std::vector<char> text(in, in + std::strlen(in) + 1);
        strip_blanks(text.data());
        EXPECT_STREQ(text.data(), out) << '"' << in << '"';
    }
}

// The same four blanks are skipped, so "\v#" does not count as a comment.
TEST(IsBlankOrComment, BlankLinesAndLinesWhoseFirstCharacterIsHash) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},        {"\n", true},          {" \t\r\n", true}, {"# remark\n", true},
        {"   # a=b", true}, {"\t#", true},         {"a=b # c", false}, {"x", false},
        {"=#", false},     {"\v#", false},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(is_blank_or_comment(line), expected) << '"' << line << '"';
}

// ---- registration and defaults ---------------------------------------------------

TEST(SettingTable, RowsKeepRegistrationOrderAndDefaultsReachEveryTarget) {
    // The row count lives in the first row's count field.
    SettingDef table[4];
    ASSERT_EQ(setting_table_reset(table), 0);
    EXPECT_EQ(table[0].count, 0);

    uint32_t hex = 1, flags = 2;
    char text[16] = "old";
    uint8_t flag = 0x55;
    setting_add_hex(table, "colour", &hex, 0xFF00FF80u);
    setting_add_flags(table, "keys", &flags, 0x308u, kColours);
    setting_add_string(table, "name", text, sizeof(text), "dflt");
    // The row keeps only the low byte, so 0x101 is stored as 1.
    setting_add_bool(table, "on", &flag, 0x101);  // only the low byte counts
    ASSERT_EQ(table[0].count, 4);

    const char* keys[] = {"colour", "keys", "name", "on"};
    const SettingKind kinds[] = {KIND_HEX, KIND_FLAGS, KIND_STRING, KIND_BOOL};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(table[i].key, keys[i]);
        EXPECT_EQ(table[i].kind, kinds[i]);
    }
    EXPECT_EQ(table[0].target, &hex);
    EXPECT_EQ(table[1].extra, kColours);
    EXPECT_EQ(table[2].extra, nullptr);
    EXPECT_EQ(table[2].capacity, sizeof(text));
    EXPECT_EQ(table[3].default_value, 1u);

    settings_apply_defaults(table);
    EXPECT_EQ(hex, 0xFF00FF80u);
    EXPECT_EQ(flags, 0x308u);
    EXPECT_STREQ(text, "dflt");
    EXPECT_EQ(flag, 1);

    // A reset table serves no row: the targets keep what they hold.
    hex = 7;
    ASSERT_EQ(setting_table_reset(table), 0);
    settings_apply_defaults(table);
    EXPECT_EQ(hex, 7u);
}

TEST(SettingTable, AStringDefaultLongerThanItsBufferBecomesEmpty) {
    // With a buffer of 8, defaults of 6 and 7 characters fit alongside their terminator. A default
    // of 8 does not, and leaves the target empty.
    for (uint32_t length : {6u, 7u, 8u}) {
        Guarded target(8);
        std::string def(length, 'd');
        SettingDef table[1];
        setting_table_reset(table);
        setting_add_string(table, "s", target.data(), 8, def.c_str());
        settings_apply_defaults(table);
        EXPECT_EQ(target.text(), length < 8 ? def : "") << length;
        EXPECT_TRUE(target.guards_intact());
    }
}

}  // namespace
