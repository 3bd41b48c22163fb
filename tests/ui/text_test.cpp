// Formatted text on the screen: glyph placement on the 8-pixel grid with
// double-byte characters, the line limit, and the clearing of the line's rest.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ui/ui_console.h"

namespace ui_test {
namespace {

// One drawn glyph: its left edge and the one or two bytes printed there.
struct Glyph {
    int32_t x;
    std::string bytes;
};

// A print_line call and what it should draw. fill_from is where the clearing rectangle starts,
// right after the last glyph.
struct PlacementCase {
    const char* name;
    std::string text;
    int32_t x, y;
    std::vector<Glyph> glyphs;
    int32_t fill_from;
};

class PrintLine : public UiConsole {};

// A pair takes two 8-pixel cells. In "pairs between singles", A is at 16, the first pair at 24, B
// at 40, the second pair at 48, C at 64 and the fill at 72.
TEST_F(PrintLine, PlacesOneGlyphPerByteOrDoubleBytePairAndClearsToTheRightEdge) {
    const std::vector<PlacementCase> cases = {
        {"ascii", "abc", 0, 0, {{0, "a"}, {8, "b"}, {16, "c"}}, 24},
        {"pairs between singles", "A\x82\xA0" "B\x88\x9F" "C", 16, 40,
         {{16, "A"}, {24, "\x82\xA0"}, {40, "B"}, {48, "\x88\x9F"}, {64, "C"}}, 72},
        // 161..223 are single-byte (half-width) characters; 128 is not a lead byte.
        {"half-width bytes", "\xB1\xDF\x80", 0, 8, {{0, "\xB1"}, {8, "\xDF"}, {16, "\x80"}}, 24},
        // 160 and 224 are the edges of the lead-byte ranges.
        {"lead-byte range edges", "\xA0" "A\xE0" "B", 0, 16, {{0, "\xA0" "A"}, {16, "\xE0" "B"}}, 32},
        {"lead byte as the last byte", "AB\x82", 0, 24, {{0, "A"}, {8, "B"}, {16, "\x82"}}, 24},
        {"only a lead byte", "\xFF", 100, 24, {{100, "\xFF"}}, 108},
        {"empty text", "", 40, 32, {}, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::clear_draw_log();
        // The text goes through "%s", so its bytes are drawn as given and no conversion signs are
        // read from it.
        print_line(c.x, c.y, FG, BG, "%s", c.text.c_str());
        const auto& log = sim::draw_log();
        // There is one print per glyph, then exactly one fill.
        ASSERT_EQ(log.size(), c.glyphs.size() + 1);
        for (size_t i = 0; i < c.glyphs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(log[i].op, sim::Call::MenuPrint);
            EXPECT_EQ(log[i].x1, c.glyphs[i].x);
            EXPECT_EQ(log[i].y1, c.y);
            EXPECT_EQ(log[i].c1, FG);
            EXPECT_EQ(log[i].c2, BG);
            EXPECT_EQ(log[i].text, c.glyphs[i].bytes);
        }
        const auto& fill = log.back();
        EXPECT_EQ(fill.op, sim::Call::MenuFillRect);
        EXPECT_EQ(fill.x1, c.fill_from);
        EXPECT_EQ(fill.y1, c.y);
        // The fill spans from the end of the text to 480 and covers the line's 8 rows.
        EXPECT_EQ(fill.x2, 480);
        EXPECT_EQ(fill.y2, c.y + 8);
        EXPECT_EQ(fill.c1, BG);
    }
}

TEST_F(PrintLine, DoubleByteTextReadsBackOnScreen) {
    // Two pairs and four single bytes read back from the screen as one run starting at x 16.
    print_line(16, 40, FG, BG, "%s/%s", "\x82\xA0\x82\xA2", "abc");  // "あい/abc"
    const auto line = runs_at(40);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].x, 16);
    EXPECT_EQ(line[0].text, "\x82\xA0\x82\xA2/abc");
    EXPECT_TRUE(sim::screen_has_text("あい/abc"));
}

struct LengthCase {
    size_t length;        // characters the format produces
    size_t drawn;         // glyphs drawn
    int32_t fill_from;    // left edge of the clearing rectangle (x = 0)
};

// print_line draws at most 118 bytes of the formatted text. The fill starts at 8 times the number
// of bytes drawn, even when that lies past 480.
TEST_F(PrintLine, DrawsAtMost118CharactersAndClearsFromRightAfterThem) {
    const std::vector<LengthCase> cases = {
        {1, 1, 8},
        {59, 59, 472},
        {60, 60, 480},   // the browser's help text: fills the line exactly, the rectangle is empty
        {61, 61, 488},   // past the edge: an inverted rectangle the library ignores
        {117, 117, 936},
        {118, 118, 944},
        {119, 118, 944},
        {200, 118, 944},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        sim::clear_draw_log();
        std::string text;
        for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
        print_line(0, 100, FG, BG, "%s", text.c_str());
        const auto glyphs = calls(sim::Call::MenuPrint);
        // 119 and 200 characters are cut to 118 glyphs; any shorter text is drawn whole.
        ASSERT_EQ(glyphs.size(), c.drawn);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            ASSERT_EQ(glyphs[i].x1, static_cast<int32_t>(8 * i));
            ASSERT_EQ(glyphs[i].text, text.substr(i, 1));
        }
        const auto fills = calls(sim::Call::MenuFillRect);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].x1, c.fill_from);
        EXPECT_EQ(fills[0].x2, 480);
        // Only the on-screen part is visible: 60 cells at most.
        const auto line = runs_at(100);
        ASSERT_EQ(line.size(), 1u);
        // The screen is 480 pixels, or 60 cells, wide, so only the first 60 characters can be read
        // back.
        EXPECT_EQ(line[0].text, text.substr(0, c.length < 60 ? c.length : 60));
    }
}

TEST_F(PrintLine, CutBetweenThePairsBytesDrawsTheLeadByteAlone) {
    // 117 single bytes, then a pair that the 118-byte limit splits.
    const std::string text = std::string(117, 'x') + "\x82\xA0" + "tail";
    // The 117 bytes leave room for one more, so the 118-byte limit splits the pair at bytes 117
    // and 118.
    print_line(0, 0, FG, BG, "%s", text.c_str());
    const auto glyphs = calls(sim::Call::MenuPrint);
    ASSERT_EQ(glyphs.size(), 118u);
    EXPECT_EQ(glyphs.back().x1, 117 * 8);
    // The lead byte is drawn alone in the last cell, at 936, and nothing of "tail" is drawn.
    EXPECT_EQ(glyphs.back().text, "\x82");
    const auto fills = calls(sim::Call::MenuFillRect);
    ASSERT_EQ(fills.size(), 1u);
    // The fill starts at 944, after 118 cells.
    EXPECT_EQ(fills[0].x1, 118 * 8);
}

TEST_F(PrintLine, ClearsWhatAnEarlierLongerLineLeft) {
    print_line(0, 120, FG, BG, "%s", "a rather long line of text on this row");
    // The second, shorter line replaces the first in full, colour included.
    print_line(0, 120, SEL, BG, "%s", "short");
    const auto line = runs_at(120);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].text, "short");
    EXPECT_EQ(line[0].fg, SEL);
    // Every sampled point to the right of "short" (5 cells, 40 pixels) is background in all 8
    // rows.
    for (int32_t x = 40; x < 480; x += 7)
        for (int32_t y = 120; y < 128; ++y) ASSERT_EQ(sim::pixel(x, y), BG) << x << "," << y;
}

TEST_F(PrintLine, NullStringArgumentIsFormattedWithinBounds) {
    const char* volatile missing = nullptr;
    print_line(0, 0, FG, BG, "[%s]", missing);
    char expected[119];
    // The expected text is whatever format_bounded makes from the same null argument in a 119-byte
    // buffer, that is, at most 118 characters and the terminator. print_line must draw exactly
    // that.
    format_bounded(expected, sizeof expected, "[%s]", missing);
    std::string drawn;
    for (const auto& g : calls(sim::Call::MenuPrint)) drawn += g.text;
    EXPECT_EQ(drawn, expected);
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.front(), '[');
    // Whatever stands in for the null string, the brackets around it come out whole.
    EXPECT_EQ(drawn.back(), ']');
}

// Texts made of literal bytes and strings are put together without the
// formatter: the glyphs drawn must still be the formatter's text, cut at 118
// bytes, paired across the join of a string and what follows it.
TEST_F(PrintLine, LiteralsAndStringsComeOutAsTheFormatterWritesThem) {
    // A 117-byte name leaves room for its slash within 118 bytes, but a 118-byte name does not.
    // The 130-byte literal is cut to 118.
    const std::string name117(117, 'n'), name118(118, 'm'), literal130(130, 'L');
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::function<uint32_t(char*)> expect;
    };
    const std::vector<Case> cases = {
        {"a name and a slash", [] { print_line(0, 0, FG, BG, "%s/", "dir"); },
         [](char* t) { return format_bounded(t, 119, "%s/", "dir"); }},
        {"a lead byte ending the name pairs with the slash",
         [] { print_line(0, 0, FG, BG, "%s/", "ab\x82"); },
         [](char* t) { return format_bounded(t, 119, "%s/", "ab\x82"); }},
        {"a 117-byte name keeps its slash", [&] { print_line(0, 0, FG, BG, "%s/", name117.c_str()); },
         [&](char* t) { return format_bounded(t, 119, "%s/", name117.c_str()); }},
        {"a 118-byte name loses it", [&] { print_line(0, 0, FG, BG, "%s/", name118.c_str()); },
         [&](char* t) { return format_bounded(t, 119, "%s/", name118.c_str()); }},
        {"literals around two strings", [] { print_line(0, 0, FG, BG, "<%s|%s>", "\x82\xA0x", ""); },
         [](char* t) { return format_bounded(t, 119, "<%s|%s>", "\x82\xA0x", ""); }},
        {"a lead byte ending one string pairs across an empty one",
         [] { print_line(0, 0, FG, BG, "%s%s/", "ab\x82", ""); },
         [](char* t) { return format_bounded(t, 119, "%s%s/", "ab\x82", ""); }},
        {"the cut leaves a lead byte alone at a join",
         [&] { print_line(0, 0, FG, BG, "%s%s", (name117 + "\x82").c_str(), "B"); },
         [&](char* t) { return format_bounded(t, 119, "%s%s", (name117 + "\x82").c_str(), "B"); }},
        {"a pair across a join just before the cut",
         [&] { print_line(0, 0, FG, BG, "%s%s", (name117.substr(1) + "\x82").c_str(), "Bc"); },
         [&](char* t) { return format_bounded(t, 119, "%s%s", (name117.substr(1) + "\x82").c_str(), "Bc"); }},
        {"nothing but empty strings", [] { print_line(0, 0, FG, BG, "%s%s", "", ""); },
         [](char* t) { return format_bounded(t, 119, "%s%s", "", ""); }},
        {"more pieces than are put together", [] { print_line(0, 0, FG, BG, "%s%s%s%s%s%s%s%s%s", "a", "b", "\x82", "c", "d", "e", "f", "g", "h"); },
         [](char* t) { return format_bounded(t, 119, "%s%s%s%s%s%s%s%s%s", "a", "b", "\x82", "c", "d", "e", "f", "g", "h"); }},
        {"a long literal", [&] { print_line(0, 0, FG, BG, "%s", literal130.c_str()); },
         [&](char* t) { return format_bounded(t, 119, "%s", literal130.c_str()); }},
        {"a percent sign and a number", [] { print_line(0, 0, FG, BG, "%s %d%%", "x", 42); },
         [](char* t) { return format_bounded(t, 119, "%s %d%%", "x", 42); }},
        {"a string cut by its precision", [] { print_line(0, 0, FG, BG, "%.2s/", "abcdef"); },
         [](char* t) { return format_bounded(t, 119, "%.2s/", "abcdef"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::clear_draw_log();
        c.draw();
        // 119 bytes hold the 118-byte limit plus the terminator, so want is the formatter's text
        // already cut.
        char text[119];
        c.expect(text);
        const std::string want = text;
        std::vector<Glyph> expected;
        for (size_t i = 0; i < want.size();) {
            // A lead byte takes the next byte with it when there is one; a lead byte in the last
            // place is drawn alone. For "ab\x82" followed by "/", the glyphs are "a" at 0, "b" at
            // 8 and the pair "\x82/" at 16.
            const size_t n = is_lead_byte(static_cast<uint8_t>(want[i])) && i + 1 < want.size() ? 2 : 1;
            expected.push_back({static_cast<int32_t>(8 * i), want.substr(i, n)});
            // The step is 2 after any lead byte; at the last byte that moves past the end and ends
            // the loop.
            i += is_lead_byte(static_cast<uint8_t>(want[i])) ? 2 : 1;
        }
        const auto glyphs = calls(sim::Call::MenuPrint);
        ASSERT_EQ(glyphs.size(), expected.size());
        for (size_t i = 0; i < glyphs.size(); ++i) {
            // A glyph's x is 8 times its byte offset, so a pair takes 16 pixels.
            EXPECT_EQ(glyphs[i].x1, expected[i].x) << i;
            EXPECT_EQ(glyphs[i].text, expected[i].bytes) << i;
        }
        const auto fills = calls(sim::Call::MenuFillRect);
        ASSERT_EQ(fills.size(), 1u);
        // The fill starts after the whole cut text, at 8 times its length in bytes.
        EXPECT_EQ(fills[0].x1, static_cast<int32_t>(8 * want.size()));
    }
}

TEST_F(PrintLine, NumbersWithFieldWidth) {
    // %9d pads 42 to nine places with seven spaces, and the minus sign of -7 is drawn.
    print_line(0, 0, FG, BG, "%9d|%d", 42, -7);
    std::string drawn;
    for (const auto& g : calls(sim::Call::MenuPrint)) drawn += g.text;
    EXPECT_EQ(drawn, "       42|-7");
}

class PrintAt : public UiConsole {};

// print_at sends the formatted text as a single print call, pairs included, and adds no fill.
TEST_F(PrintAt, DrawsTheWholeTextInOneCallAndTouchesNothingElse) {
    print_line(0, 50, FG, BG, "%s", "0123456789");
    // The log is cleared after the first line, so only print_at's calls are checked.
    sim::clear_draw_log();
    print_at(16, 50, SEL, BG, "%s:%d", "\x82\xA0", 5);
    const auto& log = sim::draw_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].op, sim::Call::MenuPrint);
    EXPECT_EQ(log[0].x1, 16);
    EXPECT_EQ(log[0].y1, 50);
    EXPECT_EQ(log[0].c1, SEL);
    EXPECT_EQ(log[0].c2, BG);
    EXPECT_EQ(log[0].text, "\x82\xA0:5");
    // The rest of the line keeps what was there.
    EXPECT_TRUE(sim::screen_has_text("6789"));
    // The new text covers cells 2..5 only, so "01" before it and "6789" after it remain from the
    // first line.
    EXPECT_TRUE(sim::screen_has_text("01"));
}

TEST_F(PrintAt, CutsAt118Bytes) {
    const std::string text(200, 'q');
    print_at(0, 0, FG, BG, "%s", text.c_str());
    const auto prints = calls(sim::Call::MenuPrint);
    ASSERT_EQ(prints.size(), 1u);
    // The text is cut to its first 118 bytes, the same limit as print_line.
    EXPECT_EQ(prints[0].text, std::string(118, 'q'));
}

TEST(LeadByte, RangesOfTheDoubleByteCode) {
    for (int b = 0; b < 256; ++b) {
        // Lead bytes are 129..160 and 224..255; 128 and 161..223 are single bytes.
        const bool lead = (b >= 129 && b <= 160) || b >= 224;
        EXPECT_EQ(is_lead_byte(static_cast<uint8_t>(b)), lead) << b;
    }
}

}  // namespace
}  // namespace ui_test
