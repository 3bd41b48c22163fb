// The console's drawing library, run on the host against a frame buffer of
// the test's own: it paints the same pixels as the simulated library for the
// same calls (glyphs, pairs, clipping are shared), and converts colours to
// the display's 16-bit formats.
#include <gtest/gtest.h>

#include <vector>

#include "lib/trevamenu/menu.cpp"  // the library's code, with the display below
#include "sim/internal.h"
#include "sim/sim.h"
#include "tests/sim/boot_once.h"

namespace {

struct FakeDisplay {
    std::vector<uint32_t> words;
    std::vector<uint16_t> halves;
    int32_t stride = 512;
    int32_t format = DISPLAY_PIXEL_8888;
    bool present = true;
} display;

}  // namespace

extern "C" int32_t sceDisplayGetFrameBuf(void** top, int32_t* width, int32_t* format, int32_t) {
    if (!display.present) {
        *top = nullptr;
        return 0;
    }
    *top = display.format == DISPLAY_PIXEL_8888 ? static_cast<void*>(display.words.data())
                                                : static_cast<void*>(display.halves.data());
    *width = display.stride;
    *format = display.format;
    return 0;
}

namespace {

uint8_t scratch[36];
MenuCanvas canvas{scratch, {0, 0, 0, 0}};

class TrevaMenu : public ::testing::Test {
protected:
    void SetUp() override {
        boot_once_for_library_tests();
        sim::detail::reset_screen();
        display = FakeDisplay{};
        display.words.assign((size_t)display.stride * 272, 0xFF000000u);  // the simulator's screen starts black
        display.halves.assign((size_t)display.stride * 272, 0);
    }
};

TEST_F(TrevaMenu, PaintsTheSamePixelsAsTheSimulatedLibrary) {
    const struct {
        int op;  // 0 print, 1 fill, 2 frame
        int32_t x1, y1, x2, y2;
        uint32_t c1, c2;
        const char* text;
    } calls[] = {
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
    };
    for (const auto& c : calls) {
        switch (c.op) {
        case 0:
            trevamenu_print(c.x1, c.y1, c.c1, c.c2, c.text, &canvas);
            sim_menu_print(c.x1, c.y1, c.c1, c.c2, c.text, &canvas);
            break;
        case 1:
            trevamenu_fill_rect(c.x1, c.y1, c.x2, c.y2, c.c1, &canvas);
            sim_menu_fill_rect(c.x1, c.y1, c.x2, c.y2, c.c1, &canvas);
            break;
        default:
            trevamenu_frame_rect(c.x1, c.y1, c.x2, c.y2, c.c1, &canvas);
            sim_menu_frame_rect(c.x1, c.y1, c.x2, c.y2, c.c1, &canvas);
        }
    }
    int differ = 0;
    for (int32_t y = 0; y < 272; ++y)
        for (int32_t x = 0; x < 480; ++x)
            if (display.words[(size_t)y * 512 + (size_t)x] != sim::pixel(x, y) && differ++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
    EXPECT_EQ(differ, 0);
    // Nothing beyond the visible 480 columns of the 512-pixel lines.
    for (int32_t y = 0; y < 272; ++y)
        for (int32_t x = 480; x < 512; ++x) ASSERT_EQ(display.words[(size_t)y * 512 + (size_t)x], 0xFF000000u);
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
        display.format = c.format;
        std::fill(display.halves.begin(), display.halves.end(), 0);
        trevamenu_fill_rect(2, 3, 4, 5, c.color, &canvas);
        EXPECT_EQ(display.halves[3 * 512 + 2], c.pixel) << std::hex << c.color;
        EXPECT_EQ(display.halves[4 * 512 + 3], c.pixel) << std::hex << c.color;
        EXPECT_EQ(display.halves[4 * 512 + 4], 0) << "past the second corner";
        EXPECT_EQ(display.halves[3 * 512 + 1], 0) << "before the first corner";
    }
}

TEST_F(TrevaMenu, DrawsOnlyWithADisplayAndACanvas) {
    EXPECT_EQ(trevamenu_acquire_display(1, 1, &canvas), 1);
    EXPECT_EQ(trevamenu_acquire_display(1, 1, nullptr), 0);
    trevamenu_fill_rect(0, 0, 10, 10, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(display.words[0], 0xFF000000u);
    display.stride = 256;  // narrower than the screen: not a picture the menu can use
    EXPECT_EQ(trevamenu_acquire_display(1, 1, &canvas), 0);
    display.stride = 512;
    display.format = 7;
    EXPECT_EQ(trevamenu_acquire_display(1, 1, &canvas), 0);
    display.format = DISPLAY_PIXEL_8888;
    display.present = false;
    EXPECT_EQ(trevamenu_acquire_display(1, 1, &canvas), 0);
    trevamenu_print(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, "x", &canvas);  // no frame buffer: nothing drawn, no crash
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
