// The drawing library's own code on the simulated display: the pixels it
// paints for a sequence of calls, in 32-bit and each 16-bit format, against a
// plain painter that works pixel by pixel from the same glyphs and redraws
// everything it is asked to. The library skips cells and fills it remembers
// as already on the screen; the sequences below try to make it skip one that
// is not.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "draw/glyphs.h"
#include "draw/pixels.h"
#include "lib/trevamenu/display.h"
#include "lib/trevamenu/menu.h"
#include "sim/frame_buffer.h"
#include "sim/internal.h"
#include "sim/sim.h"
#include "tests/sim/boot_once.h"

namespace {

uint8_t scratch[36];
MenuCanvas canvas{scratch, {0, 0, 0, 0}};

constexpr uint32_t kBlack = 0xFF000000u;

struct Call {
    // 0 print, 1 fill, 2 frame; outside the library: 3 the game paints the
    // rectangle, 4 the module acquires the display (a visit starts), 5 the
    // game switches the display to format x1 (the picture turns black), 6 the
    // game shows its other buffer
    int op;
    int32_t x1, y1, x2, y2;
    uint32_t c1, c2;
    const char* text;
};

void run(const Call& c) {
    switch (c.op) {
    case 0: trevamenu_print(c.x1, c.y1, c.c1, c.c2, c.text, &canvas); break;
    case 1: trevamenu_fill_rect(c.x1, c.y1, c.x2, c.y2, c.c1, &canvas); break;
    case 2: trevamenu_frame_rect(c.x1, c.y1, c.x2, c.y2, c.c1, &canvas); break;
    case 3: sim::detail::frame_buffer_fill(c.x1, c.y1, c.x2, c.y2, c.c1); break;
    case 4: trevamenu_acquire_display(1, 1, &canvas); break;
    case 5: sim::detail::frame_buffer_set_mode(c.x1, 512); break;
    default: sim::detail::frame_buffer_flip();
    }
}

// What the screen must show: colour words, one per pixel, painted the plain way.
struct Reference {
    std::vector<uint32_t> words = std::vector<uint32_t>(480 * 272, kBlack);
    std::vector<uint32_t> other = std::vector<uint32_t>(480 * 272, kBlack);  // the display's other buffer

    void fill(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t c) {
        if (!draw::clip(x1, y1, x2, y2)) return;
        for (int64_t y = y1; y < y2; ++y)
            for (int64_t x = x1; x < x2; ++x) words[(size_t)(y * 480 + x)] = c;
    }
    void apply(const Call& c) {
        if (c.op == 1 || c.op == 3) return fill(c.x1, c.y1, c.x2, c.y2, c.c1);
        if (c.op == 4) return;
        if (c.op == 5) {
            words.assign(words.size(), kBlack);
            other.assign(other.size(), kBlack);
            return;
        }
        if (c.op == 6) return words.swap(other);
        if (c.op == 2) {
            if (c.x1 >= c.x2 || c.y1 >= c.y2) return;
            fill(c.x1, c.y1, c.x2, c.y1 + 1, c.c1);
            fill(c.x1, c.y2 - 1, c.x2, c.y2, c.c1);
            fill(c.x1, c.y1, c.x1 + 1, c.y2, c.c1);
            fill(c.x2 - 1, c.y1, c.x2, c.y2, c.c1);
            return;
        }
        for (int32_t i = 0; c.text[i] != '\0';) {
            const int32_t n = draw::cell_bytes(&c.text[i]);
            const int64_t cx = (int64_t)c.x1 + 8 * i;
            const uint64_t rows = draw::cell_glyph(&c.text[i], n);
            for (int32_t r = 0; r < 8; ++r)
                for (int32_t col = 0; col < 8 * n; ++col) {
                    const int64_t x = cx + col, y = (int64_t)c.y1 + r;
                    if (x < 0 || y < 0 || x >= 480 || y >= 272) continue;
                    words[(size_t)(y * 480 + x)] = draw::glyph_pixel(rows, 8 * n, col, r) ? c.c1 : c.c2;
                }
            i += n;
        }
    }
    // Compared as the display stores them in `format`.
    int differences(int32_t format) const {
        const std::vector<uint32_t> shown = sim::detail::frame_buffer_pixels();
        int differ = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != draw::pixel_value(words[i], format) && differ++ < 5)
                ADD_FAILURE() << "pixel " << i % 480 << "," << i / 480 << " format " << format;
        return differ;
    }
};

class TrevaMenu : public ::testing::Test {
protected:
    void SetUp() override {
        boot_once_for_library_tests();
        sim::detail::reset_screen();
    }
};

const Call kScene[] = {
    {1, 0, 0, 480, 272, 0xFF402010u, 0, nullptr},
    {2, 10, 10, 470, 262, 0xFFE0E0E0u, 0, nullptr},
    {0, 16, 16, 0, 0, 0xFFFFFFFFu, 0xFF800000u, "kelbo 0.0 ms0:/PSP/GAME/"},
    {0, 16, 32, 0, 0, 0xFF00FF80u, 0xFF000000u, "\x83\x51\x81\x5B\x83\x80 a"},  // a Shift-JIS name
    {0, 16, 48, 0, 0, 0xFFFFFFFFu, 0xFF0000FFu, "cut \x83"},                    // lone lead byte at the end
    {0, -12, 64, 0, 0, 0xFFFFFFFFu, 0xFF0000FFu, "left edge"},
    {0, 440, 80, 0, 0, 0xFFFFFFFFu, 0xFF0000FFu, "runs past the right edge"},
    {0, 100, 268, 0, 0, 0xFFFFFFFFu, 0xFF0000FFu, "bottom"},
    {0, 100, -5, 0, 0, 0xFFFFFFFFu, 0xFF0000FFu, "top \x88\x9F"},
    {1, 200, 100, 190, 120, 0xFF00FFFFu, 0, nullptr},  // inverted: nothing
    {1, -50, 200, 30, 300, 0xFF00FFFFu, 0, nullptr},
    {2, 300, 150, 301, 151, 0xFFFF00FFu, 0, nullptr},
    {2, 400, 200, 600, 400, 0xFFFF00FFu, 0, nullptr},
    {0, 0, 12, 0, 0, 0xFFFFFFFFu, 0xFF000000u, "\x7F\x01~"},
    {0, 3, 101, 0, 0, 0xFF123456u, 0xFF654321u, "off the grid \x82\xA0"},
};

TEST_F(TrevaMenu, PaintsWhatThePlainPainterPaintsInEveryFormat) {
    for (int32_t format : {DISPLAY_PIXEL_8888, DISPLAY_PIXEL_565, DISPLAY_PIXEL_5551, DISPLAY_PIXEL_4444}) {
        sim::detail::reset_screen();
        sim::detail::frame_buffer_set_mode(format, 512);
        Reference ref;
        for (const Call& c : kScene) {
            run(c);
            ref.apply(c);
        }
        EXPECT_EQ(ref.differences(format), 0) << "format " << format;
    }
}

constexpr uint32_t W = 0xFFFFFFFFu, B = 0xFF800000u, G = 0xFF00FF80u, R = 0xFF0000FFu;

// Each sequence ends with a call the library may skip only if the screen
// already shows what it would draw.
const struct Sequence {
    const char* name;
    std::vector<Call> calls;
} kSequences[] = {
    {"a fill over text, then the same text",
     {{0, 8, 8, 0, 0, W, B, "ab"}, {1, 8, 8, 24, 16, R, 0, nullptr}, {0, 8, 8, 0, 0, W, B, "ab"}}},
    {"one pixel of a cell filled, then the same text",
     {{0, 4, 18, 0, 0, W, B, "row"}, {1, 13, 21, 14, 22, R, 0, nullptr}, {0, 4, 18, 0, 0, W, B, "row"}}},
    {"a frame through text, then the same text",
     {{0, 20, 40, 0, 0, W, B, "framed"}, {2, 10, 44, 100, 70, G, 0, nullptr}, {0, 20, 40, 0, 0, W, B, "framed"}}},
    {"text over a fill, then the same fill",
     {{1, 0, 0, 480, 272, B, 0, nullptr}, {0, 100, 100, 0, 0, W, R, "x"}, {1, 0, 0, 480, 272, B, 0, nullptr}}},
    {"the same text in other colours",
     {{0, 8, 8, 0, 0, W, B, "ab"}, {0, 8, 8, 0, 0, G, B, "ab"}, {0, 8, 8, 0, 0, G, R, "ab"}}},
    {"other text at the same place",
     {{0, 8, 8, 0, 0, W, B, "ab"}, {0, 8, 8, 0, 0, W, B, "ac"}, {0, 8, 8, 0, 0, W, B, "ab"}}},
    {"a pair's right half overwritten, then the pair",
     {{0, 16, 8, 0, 0, W, B, "\x88\x9F"}, {0, 24, 8, 0, 0, W, B, "z"}, {0, 16, 8, 0, 0, W, B, "\x88\x9F"}}},
    {"text off the grid over text on it, then the first text",
     {{0, 8, 8, 0, 0, W, B, "abc"}, {0, 12, 10, 0, 0, G, R, "q"}, {0, 8, 8, 0, 0, W, B, "abc"}}},
    {"text partly off the screen, then text beside it",
     {{0, 476, 264, 0, 0, W, B, "ab"}, {0, 472, 264, 0, 0, G, B, "a"}, {0, 476, 264, 0, 0, W, B, "ab"}}},
    {"a game frame between two visits",
     {{0, 8, 8, 0, 0, W, B, "ab"}, {3, 0, 0, 480, 272, G, 0, nullptr}, {4, 0, 0, 0, 0, 0, 0, nullptr},
      {0, 8, 8, 0, 0, W, B, "ab"}}},
    {"a game frame that covers part of a fill, between visits",
     {{1, 0, 12, 480, 13, W, 0, nullptr}, {3, 100, 0, 120, 20, G, 0, nullptr}, {4, 0, 0, 0, 0, 0, 0, nullptr},
      {1, 0, 12, 480, 13, W, 0, nullptr}}},
    {"the game's other buffer shown, found at the next fill",
     {{0, 8, 8, 0, 0, W, B, "ab"}, {1, 0, 100, 10, 110, R, 0, nullptr}, {6, 0, 0, 0, 0, 0, 0, nullptr},
      {1, 0, 200, 10, 210, R, 0, nullptr}, {0, 8, 8, 0, 0, W, B, "ab"}, {1, 0, 100, 10, 110, R, 0, nullptr}}},
    {"the pixel format switched between visits",
     {{0, 8, 8, 0, 0, W, B, "ab"}, {5, DISPLAY_PIXEL_5551, 0, 0, 0, 0, 0, nullptr},
      {4, 0, 0, 0, 0, 0, 0, nullptr}, {0, 8, 8, 0, 0, W, B, "ab"}}},
    // The library marks the 4-pixel blocks (in strips of 2 lines) where it
    // remembers something, and searches only where a new glyph meets a mark.
    // Forgetting a fill unmarks the blocks wholly inside it; these two share
    // a block with the first text, which must keep its mark.
    {"a fill beside text, painted over, then text over both",
     {{0, 6, 8, 0, 0, W, B, "a"}, {1, 14, 8, 40, 16, G, 0, nullptr}, {0, 32, 8, 0, 0, W, B, "z"},
      {0, 12, 8, 0, 0, G, R, "q"}, {0, 6, 8, 0, 0, W, B, "a"}}},
    {"a fill below text, painted over, then text over both",
     {{0, 8, 7, 0, 0, W, B, "a"}, {1, 8, 15, 16, 40, G, 0, nullptr}, {0, 8, 32, 0, 0, W, B, "z"},
      {0, 8, 14, 0, 0, G, R, "q"}, {0, 8, 7, 0, 0, W, B, "a"}}},
    // Blocks 31 and 32 (pixels 124 to 131) lie in two words of marks.
    {"text over the word boundary of the marks, over text right of it",
     {{0, 128, 8, 0, 0, W, B, "a"}, {0, 124, 8, 0, 0, W, B, "q"}, {0, 128, 8, 0, 0, W, B, "a"}}},
    {"text on an odd line in the colours just drawn, then text over its last line",
     {{0, 100, 100, 0, 0, W, B, "x"}, {0, 8, 7, 0, 0, W, B, "a"}, {0, 8, 14, 0, 0, G, R, "q"},
      {0, 8, 7, 0, 0, W, B, "a"}}},
    // Where the whole screen was filled and nothing painted since, a glyph on
    // the screen's colour paints only its ink, and a fill in that colour
    // nothing; anything painted there before must be covered all the same.
    {"on the cleared screen: a glyph cut by the left edge, then text on the screen's colour over it",
     {{1, 0, 0, 480, 272, B, 0, nullptr}, {0, -4, 8, 0, 0, W, R, "ab"}, {0, 0, 8, 0, 0, G, B, "q"}}},
    {"on the cleared screen: a fill in another colour, then text on the screen's colour over it",
     {{1, 0, 0, 480, 272, B, 0, nullptr}, {1, 6, 6, 20, 12, R, 0, nullptr}, {0, 8, 8, 0, 0, W, B, "ab"}}},
    {"on the cleared screen: a glyph, another in its place, the first in another colour",
     {{1, 0, 0, 480, 272, B, 0, nullptr}, {0, 8, 8, 0, 0, W, B, "a"}, {0, 8, 8, 0, 0, W, B, "b"},
      {0, 8, 8, 0, 0, G, B, "a"}, {0, 16, 8, 0, 0, G, B, "\x88\x9F"}, {0, 16, 8, 0, 0, W, B, "\x88\xA0"}}},
    {"on the cleared screen: text on another colour, then a fill in the screen's colour over it",
     {{1, 0, 0, 480, 272, B, 0, nullptr}, {0, 8, 8, 0, 0, W, R, "a"}, {1, 0, 0, 40, 40, B, 0, nullptr}}},
    {"on the cleared screen: text, a pair over half of it, then text on the screen's colour",
     {{1, 0, 0, 480, 272, B, 0, nullptr}, {0, 8, 8, 0, 0, W, R, "ab"}, {0, 12, 8, 0, 0, W, R, "\x88\x9F"},
      {0, 24, 8, 0, 0, G, B, "c"}}},
    {"the pixel format switched, found at the next fill",
     {{0, 8, 8, 0, 0, W, B, "ab"}, {5, DISPLAY_PIXEL_4444, 0, 0, 0, 0, 0, nullptr},
      {1, 0, 200, 8, 208, R, 0, nullptr}, {0, 8, 8, 0, 0, W, B, "ab"}}},
};

TEST_F(TrevaMenu, RemembersNothingThatIsNoLongerOnTheScreen) {
    for (const Sequence& seq : kSequences) {
        for (int32_t format : {DISPLAY_PIXEL_8888, DISPLAY_PIXEL_565, DISPLAY_PIXEL_5551, DISPLAY_PIXEL_4444}) {
            sim::detail::reset_screen();
            sim::detail::frame_buffer_set_mode(format, 512);
            trevamenu_acquire_display(1, 1, &canvas);
            Reference ref;
            int32_t shown_format = format;
            for (Call c : seq.calls) {
                // A switch to another format than the one the sequence runs in.
                if (c.op == 5 && c.x1 == format) c.x1 = (format + 1) % 4;
                run(c);
                ref.apply(c);
                if (c.op == 5) shown_format = c.x1;
            }
            EXPECT_EQ(ref.differences(shown_format), 0) << seq.name << ", format " << format;
        }
    }
}

// The browser's screen as the module draws it: the full redraw (the whole
// screen cleared, header, help bar) and a frame of its 24 rows, bottom row
// first, one call per character and a fill to the right edge per line.
void add_line(std::vector<Call>& calls, int32_t x, int32_t y, uint32_t fg, uint32_t bg, const std::string& text) {
    static std::deque<std::string> glyphs;  // the calls' texts, kept where they are
    for (size_t i = 0; i < text.size();) {
        const size_t n = draw::cell_bytes(&text[i]) == 2 ? 2 : 1;
        glyphs.push_back(text.substr(i, n));
        calls.push_back({0, x + 8 * (int32_t)i, y, 0, 0, fg, bg, glyphs.back().c_str()});
        i += n;
    }
    calls.push_back({1, x + 8 * (int32_t)text.size(), y, 480, y + 8, bg, 0, nullptr});
}

constexpr uint32_t kFg = 0xFFFFFFFFu, kBg = 0xFF402010u, kSelect = 0xFF00FF80u;

std::vector<Call> full_redraw() {
    std::vector<Call> calls = {{1, 0, 0, 480, 272, kBg, 0, nullptr},
                               {0, 4, 2, 0, 0, kFg, kBg, "kelbo by tovanix"},
                               {0, 140, 2, 0, 0, kFg, kBg, "ms0:/MUSIC/"},
                               {1, 134, 0, 135, 12, kFg, 0, nullptr},
                               {1, 0, 12, 480, 13, kFg, 0, nullptr}};
    add_line(calls, 0, 264, kFg, kBg, "X:menu O:exit R-TRI:up_folder L-TRI:down_folder START:reload");
    calls.push_back({1, 0, 261, 480, 262, kFg, 0, nullptr});
    return calls;
}

std::vector<Call> rows(int32_t cursor) {
    std::vector<Call> calls;
    for (int32_t i = 23; i >= 0; --i) {
        std::string name = i % 3 == 0   ? "Track " + std::to_string(i) + " - Some Artist and Friends - A Rather Long Song Title.mp3"
                           : i % 3 == 1 ? "\x83\x51\x81\x5B\x83\x80 " + std::to_string(i) + ".jpg"
                                        : "Album " + std::to_string(i) + "/";
        add_line(calls, 4, 18 + 10 * i, i == cursor ? kSelect : kFg, kBg, name);
    }
    return calls;
}

// Between two frames of the browser the display switches buffers, line
// width or pixel format; the module then redraws only its rows, and the
// frame must still show the whole menu: what a full redraw shows.
TEST_F(TrevaMenu, AFrameAfterTheDisplaySwitchesShowsTheWholeMenu) {
    enum Change { kFlip, kFormat, kWidth, kFlipAfterALongLog };
    const char* names[] = {"the other buffer shown", "another pixel format", "another line width",
                           "the other buffer shown after more than the log holds"};
    for (Change change : {kFlip, kFormat, kWidth, kFlipAfterALongLog}) {
        for (int32_t format : {DISPLAY_PIXEL_8888, DISPLAY_PIXEL_565, DISPLAY_PIXEL_5551, DISPLAY_PIXEL_4444}) {
            sim::detail::reset_screen();
            sim::detail::frame_buffer_set_mode(format, 512);
            // The game's pictures in both buffers.
            sim::detail::frame_buffer_fill(0, 0, 480, 272, 0xFF3366CCu);
            sim::detail::frame_buffer_flip();
            sim::detail::frame_buffer_fill(0, 0, 480, 272, 0xFFCC6633u);
            sim::detail::frame_buffer_flip();
            trevamenu_acquire_display(1, 1, &canvas);
            for (const Call& c : full_redraw()) run(c);
            if (change == kFlipAfterALongLog)  // glyphs cut by the top edge, each painting over the last in part
                for (int32_t x = 0; x < 400; ++x) run({0, x, -4, 0, 0, kSelect, kBg, "#"});
            for (const Call& c : rows(0)) run(c);
            for (const Call& c : rows(0)) run(c);
            int32_t shown_format = format;
            switch (change) {
            case kFormat: shown_format = (format + 1) % 4, sim::detail::frame_buffer_set_mode(shown_format, 512); break;
            case kWidth: sim::detail::frame_buffer_set_mode(format, 768); break;
            default: sim::detail::frame_buffer_flip();
            }
            for (const Call& c : rows(1)) run(c);
            Reference ref;
            for (const Call& c : full_redraw()) ref.apply(c);
            if (change == kFlipAfterALongLog)
                for (int32_t x = 0; x < 400; ++x) ref.apply({0, x, -4, 0, 0, kSelect, kBg, "#"});
            for (const Call& c : rows(1)) ref.apply(c);
            EXPECT_EQ(ref.differences(shown_format), 0) << names[change] << ", format " << format;
        }
    }
}

TEST_F(TrevaMenu, NothingBeyondTheVisibleColumnsOfTheLine) {
    for (const Call& c : kScene) run(c);
    void* top = nullptr;
    int32_t stride = 0, format = 0;
    sceDisplayGetFrameBuf(&top, &stride, &format, 0);
    ASSERT_EQ(stride, 512);
    const uint32_t* words = static_cast<const uint32_t*>(top);
    for (int32_t y = 0; y < 272; ++y)
        for (int32_t x = 480; x < 512; ++x) ASSERT_EQ(words[(size_t)y * 512 + (size_t)x], kBlack) << x << "," << y;
}

TEST_F(TrevaMenu, SixteenBitFormatsKeepTheTopBitsOfEachField) {
    const struct {
        int32_t format;
        uint32_t color;
        uint16_t pixel;
    } cases[] = {
        {DISPLAY_PIXEL_565, 0xFF00FF80u, 0x07F0},   // r 0x80 -> 16, g 0xFF -> 63, b 0
        {DISPLAY_PIXEL_565, 0xFFFFFFFFu, 0xFFFF},
        {DISPLAY_PIXEL_5551, 0xFF800000u, 0xC000},  // b 0x80 -> 16 << 10, alpha bit
        {DISPLAY_PIXEL_5551, 0x7F0000FFu, 0x001F},  // alpha below half: bit clear
        {DISPLAY_PIXEL_4444, 0xFF402010u, 0xF421},
    };
    for (const auto& c : cases) {
        sim::detail::frame_buffer_set_mode(c.format, 512);
        sim::detail::frame_buffer_fill(0, 0, 480, 272, 0);
        trevamenu_fill_rect(2, 3, 4, 5, c.color, &canvas);
        EXPECT_EQ(sim::pixel(2, 3), c.pixel) << std::hex << c.color;
        EXPECT_EQ(sim::pixel(3, 4), c.pixel) << std::hex << c.color;
        EXPECT_EQ(sim::pixel(4, 4), 0u) << "past the second corner";
        EXPECT_EQ(sim::pixel(1, 3), 0u) << "before the first corner";
    }
}

TEST_F(TrevaMenu, DrawsOnlyWithADisplayAndACanvas) {
    EXPECT_EQ(trevamenu_acquire_display(1, 1, &canvas), 1);
    EXPECT_EQ(trevamenu_acquire_display(1, 1, nullptr), 0);
    trevamenu_fill_rect(0, 0, 10, 10, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(sim::pixel(0, 0), kBlack);
    sim::detail::frame_buffer_set_mode(DISPLAY_PIXEL_8888, 256);  // narrower than the screen: unusable
    EXPECT_EQ(trevamenu_acquire_display(1, 1, &canvas), 0);
    sim::detail::frame_buffer_set_mode(7, 512);
    EXPECT_EQ(trevamenu_acquire_display(1, 1, &canvas), 0);
    sim::detail::frame_buffer_set_mode(DISPLAY_PIXEL_8888, 512);
    sim::detail::frame_buffer_set_up(false);
    EXPECT_EQ(trevamenu_acquire_display(1, 1, &canvas), 0);
    trevamenu_print(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, "x", &canvas);  // no frame buffer: nothing drawn, no crash
    sim::detail::frame_buffer_set_up(true);
    EXPECT_EQ(sim::pixel(0, 0), kBlack);
}

TEST(DrawGlyphs, RowsAndPairsAsTheFontTableSays) {
    const uint64_t rows = 0x0123456789ABCDEFull;
    for (int32_t r = 0; r < 8; ++r) EXPECT_EQ(draw::glyph_row(rows, r), (rows >> (56 - 8 * r)) & 0xFF) << r;
    EXPECT_EQ(draw::glyph_rows(0x0041), 0x102828447C828200ull);  // 'A'
    EXPECT_EQ(draw::glyph_rows(0x0080), draw::kBoxGlyph);       // not in the font
    EXPECT_EQ(draw::cell_bytes("\x83\x51"), 2);
    EXPECT_EQ(draw::cell_bytes("\x83"), 1);
    EXPECT_EQ(draw::cell_bytes("\xA1\x41"), 1);  // half-width katakana is a single byte
    EXPECT_EQ(draw::cell_glyph("\x83", 1), draw::kBoxGlyph);
    EXPECT_TRUE(draw::glyph_pixel(0x8000000000000000ull, 16, 1, 0));  // doubled: columns 0 and 1
    EXPECT_FALSE(draw::glyph_pixel(0x8000000000000000ull, 16, 2, 0));
}

}  // namespace
