// Shift-JIS (CP932) <-> UTF-8 conversion of the simulated console.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace {

struct Pair {
    const char* what;
    std::string sjis;
    std::string utf8;
};

const Pair kPairs[] = {
    {"ascii", "readme.TXT", "readme.TXT"},
    {"kanji", "\x93\xfa\x96\x7b\x8c\xea", "日本語"},
    {"trail byte 0x5C", "\x95\x5c", "表"},
    {"half-width katakana", "\xb1\xdd", "ｱﾝ"},
    {"wave dash", "\x81\x60", "～"},
    {"long vowel mark", "\x81\x5b", "ー"},
    {"NEC circled digit", "\x87\x40", "①"},
    {"mixed", "a\x83\x65\x83\x58\x83\x67_1.txt", "aテスト_1.txt"},
    {"empty", "", ""},
};

TEST(SjisTest, ConvertsKnownCharactersBothWays) {
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(sim::sjis_to_utf8(p.sjis), p.utf8);
        std::string back;
        ASSERT_TRUE(sim::utf8_to_sjis(p.utf8, back));
        EXPECT_EQ(back, p.sjis);
    }
}

// Every double-byte code that decodes encodes back to a code that decodes to
// the same character (the NEC and IBM duplicates settle on one code).
TEST(SjisTest, EveryDecodableCodeRoundTrips) {
    int decodable = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            std::string code{(char)lead, (char)trail};
            std::string utf8 = sim::sjis_to_utf8(code);
            if (utf8.find("\xEF\xBF\xBD") != std::string::npos) continue;
            ++decodable;
            std::string back;
            ASSERT_TRUE(sim::utf8_to_sjis(utf8, back)) << std::hex << lead << " " << trail;
            EXPECT_EQ(sim::sjis_to_utf8(back), utf8) << std::hex << lead << " " << trail;
        }
    }
    // JIS X 0208 alone has 6879 characters; CP932 adds the NEC and IBM rows.
    EXPECT_GT(decodable, 7000);
}

TEST(SjisTest, BadBytesBecomeReplacementCharacters) {
    const struct {
        std::string sjis;
        std::string utf8;
    } cases[] = {
        {"\x81", "\xEF\xBF\xBD"},              // lead byte at the end
        {"\x81\x20x", "\xEF\xBF\xBD x"},       // lead byte before a byte that cannot trail
        {"a\x80z", "a\xEF\xBF\xBDz"},          // unassigned single byte
        {"\x85\x40", "\xEF\xBF\xBD@"},         // unassigned pair: one replacement per byte tried
    };
    for (const auto& c : cases) EXPECT_EQ(sim::sjis_to_utf8(c.sjis), c.utf8);
}

TEST(SjisTest, RefusesWhatCp932CannotHold) {
    const std::string cases[] = {
        "caf\xC3\xA9",           // e with acute accent
        "\xF0\x9F\x98\x80",      // emoji outside the basic plane
        "\xC3",                  // truncated sequence
        "\xC0\xAF",              // overlong slash
        "\xED\xA0\x80",          // surrogate
        "ok\xFF",                // not UTF-8 at all
    };
    for (const std::string& c : cases) {
        std::string out = "untouched";
        EXPECT_FALSE(sim::utf8_to_sjis(c, out)) << c;
        EXPECT_EQ(out, "untouched");
    }
}

// Every host name has a console name of its own, and that name leads back to
// it: names strung together from the pieces that make the escaping hard (a
// '%' before hex digits or not, a character Shift-JIS lacks, its UTF-8 bytes
// read as half-width katakana, kanji, bytes that are no UTF-8).
TEST(HostNames, CrossToTheConsoleAndBackOneToOne) {
    const std::vector<std::string> pieces = {"a",  "%",  "C3", "25", "41", "e9", "F", ".", " ",    "\xC3\xA9",
                                             "\xEF\xBE\x83", "\xEF\xBD\xA9", "\xE6\x97\xA5", "\xFF", "\x81", "\xE9"};
    std::mt19937 random(26);
    std::set<std::string> hosts, consoles;
    for (int n = 0; n < 20000; ++n) {
        std::string host;
        for (int k = 1 + static_cast<int>(random() % 6); k > 0; --k) host += pieces[random() % pieces.size()];
        if (!hosts.insert(host).second) continue;
        std::string console = sim::console_name_of_host(host), back;
        ASSERT_TRUE(sim::host_name_of_console(console, back)) << host;
        ASSERT_EQ(back, host) << console;
        EXPECT_TRUE(consoles.insert(console).second) << "two host names give " << console;
    }
    EXPECT_GT(hosts.size(), 5000u);
}

}  // namespace
