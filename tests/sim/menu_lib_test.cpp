// The simulated drawing library: glyph cells, clipping, rectangles, the text
// view the scenario tests read, PNG output and the draw log.
#include <limits.h>
#include <stdint.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/menu.h"
#include "sim/internal.h"
#include "sim/sim.h"
#include "tests/sim/boot_once.h"
#include "tests/support/harness.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

// Colours are laid out as 0xAABBGGRR: the PNG test below reads kGreen back as red 0x80, green
// 0xFF, blue 0x00 and alpha 0xFF, so the low byte is red.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kGreen = 0xFF00FF80u;  // light green
constexpr uint32_t kBlue = 0xFF800000u;
constexpr uint32_t kRed = 0xFF0000FFu;

// Storage behind g_canvas; the helpers below always pass &g_canvas, and only
// DrawingWithoutACanvasIsAFault passes a null canvas.
uint8_t g_scratch[36];
MenuCanvas g_canvas{g_scratch, {0, 0, 0, 0}};

class MenuLib : public ::testing::Test {
protected:
    // Boots the simulator once for the whole binary, then clears screen, text view and draw log
    // before every test, so the screen starts all black and count(kBlack) starts at 480 * 272.
    void SetUp() override {
        boot_once_for_library_tests();
        sim::detail::reset_screen();
    }
    // The default colours, white on blue, are the ffffffff ff800000 pair that the text-view
    // expectations spell out.
    static void print(int32_t x, int32_t y, const char* text, uint32_t fg = kWhite, uint32_t bg = kBlue) {
        sim_menu_print(x, y, fg, bg, text, &g_canvas);
    }
    static void fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
        sim_menu_fill_rect(x1, y1, x2, y2, c, &g_canvas);
    }
    static void frame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
        sim_menu_frame_rect(x1, y1, x2, y2, c, &g_canvas);
    }
    // The pixels of a w x h block, row by row.
    static std::vector<uint32_t> block(int32_t x, int32_t y, int32_t w, int32_t h) {
        // Pixels are read one at a time through sim::pixel, so two equal vectors mean the two
        // blocks look identical pixel for pixel.
        std::vector<uint32_t> v;
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) v.push_back(sim::pixel(x + i, y + j));
        return v;
    }
    // Scans all 480 x 272 pixels; after a reset, count(kBlack) equals 480 * 272 minus the pixels
    // painted, which is how tests check nothing landed outside a region.
    static int count(uint32_t colour) {
        int n = 0;
        for (int32_t y = 0; y < 272; ++y)
            for (int32_t x = 0; x < 480; ++x) n += sim::pixel(x, y) == colour;
        return n;
    }
    // The same count over a block captured with block().
    static int count(const std::vector<uint32_t>& v, uint32_t colour) {
        int n = 0;
        for (uint32_t p : v) n += p == colour;
        return n;
    }
};

// ---- Glyph cells --------------------------------------------------------------

TEST_F(MenuLib, SingleBytesAreWholeEightPixelCells) {
    // Two cells: A covers x 16..23 and B covers x 24..31, rows 24..31.
    print(16, 24, "AB");
    for (int cell = 0; cell < 2; ++cell) {
        const auto px = block(16 + 8 * cell, 24, 8, 8);
        // A glyph paints its background as well as its strokes, so each 8 x 8 cell holds exactly
        // 64 pixels of the two colours.
        EXPECT_EQ(count(px, kWhite) + count(px, kBlue), 64) << "cell " << cell << " is painted whole";
        // The low thresholds only require both colours to appear, not any particular glyph shape.
        EXPECT_GT(count(px, kWhite), 4) << "cell " << cell << " shows a glyph";
        EXPECT_GT(count(px, kBlue), 4) << "cell " << cell;
    }
    EXPECT_NE(block(16, 24, 8, 8), block(24, 24, 8, 8)) << "A and B look different";
    // Nothing outside the two cells.
    EXPECT_EQ(count(kBlack), 480 * 272 - 128);

    // The same glyph looks the same wherever it is drawn.
    print(200, 100, "BA");
    // BA at x 200 puts B at 200 and A at 208, so A's cell at 16,24 must match 208,100 and B's cell
    // at 24,24 must match 200,100.
    EXPECT_EQ(block(16, 24, 8, 8), block(208, 100, 8, 8));
    EXPECT_EQ(block(24, 24, 8, 8), block(200, 100, 8, 8));
}

TEST_F(MenuLib, SpaceIsAllBackground) {
    // The red fill first makes sure the 64 green pixels come from the space cell itself and not
    // from anything left beneath it.
    fill(0, 0, 480, 272, kRed);
    print(100, 100, " ", kWhite, kGreen);
    EXPECT_EQ(count(block(100, 100, 8, 8), kGreen), 64);
}

TEST_F(MenuLib, RedrawnCellKeepsNothingOfWhatWasUnder) {
    fill(0, 0, 480, 272, kRed);
    // After the print no red remains inside the cell while column 39, column 48 and row 48 stay
    // red, so the cell is exactly x 40..47, y 40..47.
    print(40, 40, "W");
    const auto px = block(40, 40, 8, 8);
    EXPECT_EQ(count(px, kRed), 0);
    EXPECT_EQ(sim::pixel(39, 40), kRed);
    EXPECT_EQ(sim::pixel(48, 40), kRed);
    EXPECT_EQ(sim::pixel(40, 48), kRed);
}

TEST_F(MenuLib, ShiftJisPairIsOneGlyphSixteenWideAndTheNextStartsSixteenOn) {
    print(0, 0, "\x82\xa0X");  // HIRAGANA A, then X
    print(0, 16, "X");
    // The pair fills a 16 x 8 block, 128 pixels of foreground or background.
    const auto pair = block(0, 0, 16, 8);
    EXPECT_EQ(count(pair, kWhite) + count(pair, kBlue), 128);
    EXPECT_GT(count(pair, kWhite), 8);
    // Doubled in width: every pixel column pair is the same.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; x += 2) EXPECT_EQ(sim::pixel(x, y), sim::pixel(x + 1, y)) << x << "," << y;
    // X after the pair starts at x 16 and matches an X drawn alone; black at x 24 shows the text
    // ends after 24 columns.
    EXPECT_EQ(block(16, 0, 8, 8), block(0, 16, 8, 8)) << "X follows 16 pixels on";
    EXPECT_EQ(sim::pixel(24, 0), kBlack);

    const auto runs = sim::text_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "\x82\xa0X");
}

TEST_F(MenuLib, HalfWidthKatakanaIsOneEightPixelCell) {
    print(0, 0, "\xb1\xb2");  // two half-width katakana
    EXPECT_GT(count(block(0, 0, 8, 8), kWhite), 4);
    EXPECT_GT(count(block(8, 0, 8, 8), kWhite), 4);
    EXPECT_NE(block(0, 0, 8, 8), block(8, 0, 8, 8));
    EXPECT_EQ(sim::pixel(16, 0), kBlack);
}

TEST_F(MenuLib, GlyphsTheFontLacksAreVisibleBoxes) {
    print(0, 0, "\x01");          // a control byte
    print(0, 8, "A\x82");         // a lead byte cut from its second byte: drawn alone, 8 wide
    print(0, 16, "\xfd\x40");     // a pair no character set defines
    // More than eight white pixels shows a missing glyph is drawn as a box, not left blank.
    EXPECT_GT(count(block(0, 0, 8, 8), kWhite), 8);
    // The cut lead byte at x 8 looks the same as the control byte's box, and the black pixel at x
    // 16 shows it took one 8-wide cell.
    EXPECT_EQ(block(8, 8, 8, 8), block(0, 0, 8, 8));
    EXPECT_EQ(sim::pixel(16, 8), kBlack);
    // The undefined pair gets a 16-wide box, with white spread over both halves.
    EXPECT_GT(count(block(0, 16, 16, 8), kWhite), 16);
}

// ---- Clipping ----------------------------------------------------------------------

TEST_F(MenuLib, TextPastTheRightEdgeIsClipped) {
    // A lands at 464 and B at 472; C at 480 and D at 488 lie past the edge, so only 16 columns
    // show, matched against AB drawn at 0,100.
    print(464, 0, "ABCD");
    print(0, 100, "AB");
    EXPECT_EQ(block(464, 0, 16, 8), block(0, 100, 16, 8));
    EXPECT_EQ(sim::pixel(0, 8), kBlack) << "nothing wraps to the next line";
    // Two visible cells here plus two at 0,100: 4 * 64 = 256 pixels painted.
    EXPECT_EQ(count(kBlack), 480 * 272 - 256);

    // A pair straddling the edge shows its left half.
    sim::detail::reset_screen();
    // The pair would cover x 472..487; only its left eight columns, 472..479, reach the screen.
    print(472, 0, "\x82\xa0");
    print(0, 100, "\x82\xa0");
    EXPECT_EQ(block(472, 0, 8, 8), block(0, 100, 8, 8));
}

TEST_F(MenuLib, TextStartingOffScreenShowsItsVisiblePart) {
    print(100, 100, "ABC");
    // Drawn at -4,-4, the visible part is columns 0..19 and rows 0..3, which must match columns
    // 104..123 and rows 104..107 of the copy at 100,100.
    print(-4, -4, "ABC");
    EXPECT_EQ(block(0, 0, 20, 4), block(104, 104, 20, 4));
    // At y 268 only rows 268..271, the top four rows of the glyphs, are on screen.
    print(100, 268, "ABC");  // the bottom edge
    EXPECT_EQ(block(100, 268, 24, 4), block(100, 100, 24, 4));

    // Every print below lies wholly off screen, some at coordinates where adding cell widths would
    // pass the int32 range, so not one pixel may change.
    const auto before = block(0, 0, 480, 272);
    print(INT_MAX - 4, 0, "ABC");
    print(INT_MIN, 0, "ABC");
    print(0, INT_MAX, "ABC");
    print(0, INT_MIN, "ABC");
    // Three cells from x -24 end exactly at x 0, and a line at y -8 ends exactly at row 0, so
    // neither touches the screen.
    print(-8 * 3, 50, "ABC");
    print(0, -8, "ABC");
    EXPECT_EQ(block(0, 0, 480, 272), before);
}

// ---- Rectangles ---------------------------------------------------------------

struct RectCase {
    // Corners are half-open: x2 and y2 are excluded, so 10,10,20,20 covers 10 x 10 = 100 pixels.
    int32_t x1, y1, x2, y2;
    // Green pixels expected after the fill.
    int fill_pixels;
    // Green pixels expected after the frame.
    int frame_pixels;
};

TEST_F(MenuLib, RectanglesAreClippedAndEmptyOrInvertedOnesDrawNothing) {
    // A frame is the outline of the same clipped rectangle: 10 x 10 gives 4 * 10 - 4 = 36, the
    // full screen 2 * 480 + 2 * 270. For -5,-5,5,5 the fill keeps 0..4 square (25) and the frame
    // keeps its right column x 4 and bottom row y 4 (5 + 5 - 1 = 9). A one-row rectangle is its
    // own frame. The whole int32 range fills the screen but has all its sides off screen, so the
    // frame draws nothing. Zero or negative width or height draws nothing.
    const RectCase cases[] = {
        {10, 10, 20, 20, 100, 36},
        {0, 12, 480, 13, 480, 480},          // a one-pixel rule across the screen
        {10, 10, 11, 20, 10, 10},            // one pixel wide
        {0, 0, 480, 272, 480 * 272, 2 * 480 + 2 * 270},
        {10, 10, 10, 20, 0, 0},              // empty
        {10, 10, 20, 10, 0, 0},
        {20, 10, 10, 20, 0, 0},              // inverted
        {10, 20, 20, 10, 0, 0},
        {-5, -5, 5, 5, 25, 9},               // only the right and bottom sides show
        {470, 0, 1000, 1, 10, 10},
        {480, 0, 500, 10, 0, 0},             // wholly right of the screen
        {8 * 60, 100, 480, 108, 0, 0},       // a line's fill after a text reaching the edge
        {8 * 70, 100, 480, 108, 0, 0},       // ...after a text running past it
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 480 * 272, 0},
    };
    // Each case resets before the fill and again before the frame, so the two counts never mix.
    for (const RectCase& c : cases) {
        sim::detail::reset_screen();
        fill(c.x1, c.y1, c.x2, c.y2, kGreen);
        EXPECT_EQ(count(kGreen), c.fill_pixels) << "fill " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        sim::detail::reset_screen();
        frame(c.x1, c.y1, c.x2, c.y2, kGreen);
        EXPECT_EQ(count(kGreen), c.frame_pixels) << "frame " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    }
}

TEST_F(MenuLib, FrameIsTheOutlineOfTheSameRectangle) {
    // The sides fall on x 10 and 29 and on y 20 and 39, the last columns and rows inside the
    // half-open rectangle; x 30 and y 40 stay black.
    frame(10, 20, 30, 40, kGreen);
    for (int32_t x = 10; x < 30; ++x) {
        EXPECT_EQ(sim::pixel(x, 20), kGreen) << x;
        EXPECT_EQ(sim::pixel(x, 39), kGreen) << x;
        EXPECT_EQ(sim::pixel(x, 40), kBlack) << x;
    }
    for (int32_t y = 20; y < 40; ++y) {
        EXPECT_EQ(sim::pixel(10, y), kGreen) << y;
        EXPECT_EQ(sim::pixel(29, y), kGreen) << y;
        EXPECT_EQ(sim::pixel(30, y), kBlack) << y;
        EXPECT_EQ(sim::pixel(9, y), kBlack) << y;
    }
    // The inside, x 11..28 by y 21..38, is 18 x 18 pixels.
    EXPECT_EQ(count(block(11, 21, 18, 18), kBlack), 18 * 18) << "the inside is untouched";
}

// ---- Text view ----------------------------------------------------------------------

TEST_F(MenuLib, CellsDrawnSideBySideJoinIntoOneRun) {
    const char* word = "Hello";
    for (int i = 0; word[i] != '\0'; ++i) {
        const char glyph[2] = {word[i], '\0'};
        // Each cell starts where the previous one ended, on the same line with the same colours,
        // so they join into one run.
        print(8 * i, 40, glyph);  // one glyph a call, as a line is drawn
    }
    // The pair covers x 40..55, so the ! at 56 still joins.
    print(40, 40, "\x82\xa0");
    print(56, 40, "!");
    const auto runs = sim::text_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].x, 0);
    EXPECT_EQ(runs[0].y, 40);
    EXPECT_EQ(runs[0].fg, kWhite);
    EXPECT_EQ(runs[0].bg, kBlue);
    // Runs keep the raw Shift-JIS bytes; only text_view converts to UTF-8.
    EXPECT_EQ(runs[0].text, "Hello\x82\xa0!");
}

TEST_F(MenuLib, RunsBreakAtGapsColourChangesAndLines) {
    print(0, 0, "ab");
    print(24, 0, "cd");                // a gap of one cell
    print(40, 0, "ef", kGreen);        // adjacent but another text colour
    print(56, 0, "gh", kGreen, kRed);  // adjacent but another background
    print(72, 8, "ij");                // the next line, where the last ended
    // Each view line is x, y, foreground and background as eight lowercase hex digits, then the
    // text; ij starts at 72 where gh ended (56 + 16) but is on another line, so it is a separate
    // run.
    EXPECT_EQ(sim::text_view(),
              "0 0 ffffffff ff800000 ab\n"
              "24 0 ffffffff ff800000 cd\n"
              "40 0 ff00ff80 ff800000 ef\n"
              "56 0 ff00ff80 ff0000ff gh\n"
              "72 8 ffffffff ff800000 ij\n");
}

TEST_F(MenuLib, TextViewIsSortedNumericallyByLineThenColumn) {
    // Lines sort numerically, y first, then x: 16 comes before 100, which a string sort would
    // reverse, and a negative x keeps its sign.
    print(100, 100, "c");
    print(16, 100, "b");
    print(200, 9, "a");
    print(-4, 264, "d");
    EXPECT_EQ(sim::text_view(),
              "200 9 ffffffff ff800000 a\n"
              "16 100 ffffffff ff800000 b\n"
              "100 100 ffffffff ff800000 c\n"
              "-4 264 ffffffff ff800000 d\n");
}

TEST_F(MenuLib, TextViewConvertsShiftJisToUtf8) {
    print(0, 0, "\x82\xa0\x82\xa2 \x8a\xbf");  // "あい 漢"
    // The lone lead byte becomes one fixed three-byte UTF-8 sequence instead of being dropped.
    print(0, 8, "A\x82");                       // a lone lead byte
    print(0, 16, "\xb1");                       // half-width katakana
    EXPECT_EQ(sim::text_view(),
              "0 0 ffffffff ff800000 \xe3\x81\x82\xe3\x81\x84 \xe6\xbc\xa2\n"
              "0 8 ffffffff ff800000 A\xef\xbf\xbd\n"
              "0 16 ffffffff ff800000 \xef\xbd\xb1\n");
    // The search takes UTF-8 and matches across the space inside one run.
    EXPECT_TRUE(sim::screen_has_text("\xe3\x81\x84 \xe6\xbc\xa2"));
}

TEST_F(MenuLib, FillOverTheMiddleOfARunSplitsIt) {
    print(0, 8, "Hello world");
    // The second l is cell 3, x 24..31; the run splits into Hel at 0 and the rest at 32.
    fill(24, 8, 32, 16, kBlue);  // exactly the second 'l'
    EXPECT_EQ(sim::text_view(),
              "0 8 ffffffff ff800000 Hel\n"
              "32 8 ffffffff ff800000 o world\n");
    // One pixel at 41,15 lies inside the space cell (x 40..47, rows 8..15), so the whole space
    // cell leaves and world starts a run at 48.
    fill(41, 15, 42, 16, kBlue);  // one pixel of the space cell at 40
    EXPECT_EQ(sim::text_view(),
              "0 8 ffffffff ff800000 Hel\n"
              "32 8 ffffffff ff800000 o\n"
              "48 8 ffffffff ff800000 world\n");
}

TEST_F(MenuLib, AnyPaintedPixelRemovesTheWholeCell) {
    print(0, 0, "ABC");
    // X covers x 4..11, touching A (0..7) and B (8..15); both cells leave the view, C stays and X
    // is a run of its own.
    print(4, 0, "X");  // overlaps A and B
    EXPECT_EQ(sim::text_view(),
              "4 0 ffffffff ff800000 X\n"
              "16 0 ffffffff ff800000 C\n");

    sim::detail::reset_screen();
    print(8, 8, "inside");
    // Sides at y 0 and 23, x 0 and 99; the text fills x 8..55, rows 8..15, so nothing touches it.
    frame(0, 0, 100, 24, kGreen);  // around the text, not on it
    EXPECT_TRUE(sim::screen_has_text("inside"));
    // The bottom side now lies on y 8, the text's first row, removing every cell.
    frame(0, 0, 100, 9, kGreen);   // its bottom side runs through the text's first row
    EXPECT_FALSE(sim::screen_has_text("i"));
}

TEST_F(MenuLib, RedrawingTheSameTextKeepsOneRun) {
    // Redrawing the same text in the same place replaces its cells rather than adding runs.
    for (int i = 0; i < 3; ++i) print(0, 0, "same");
    EXPECT_EQ(sim::text_view(), "0 0 ffffffff ff800000 same\n");
}

TEST_F(MenuLib, ApplicationPaintRemovesText) {
    print(0, 0, "menu line");
    print(0, 200, "kept");
    // The application's paint changes pixels and removes covered runs, but the draw log holds only
    // the two prints.
    sim::detail::paint_app_rect(0, 0, 480, 100, kRed);
    EXPECT_EQ(sim::text_view(), "0 200 ffffffff ff800000 kept\n");
    EXPECT_EQ(sim::pixel(0, 0), kRed);
    EXPECT_TRUE(sim::draw_log().size() == 2u) << "the application's paint is not a library call";
}

TEST_F(MenuLib, CellsAtOrPastTheRightEdgeAreNotInTheView) {
    // Only A at 472 starts left of x 480; E at 480 is left out, while the pair starting at 472
    // stays in the view though half of it is clipped.
    print(472, 0, "ABCD");
    print(480, 8, "E");
    print(472, 16, "\x82\xa0");  // half on the screen
    EXPECT_EQ(sim::text_view(),
              "472 0 ffffffff ff800000 A\n"
              "472 16 ffffffff ff800000 \xe3\x81\x82\n");
}

TEST_F(MenuLib, ScreenHasTextLooksInsideOneRunOnly) {
    // Nine cells from x 0, so the run ends at x 72.
    print(0, 0, "Copy done");
    print(0, 8, "Paste");
    EXPECT_TRUE(sim::screen_has_text("py do"));
    EXPECT_FALSE(sim::screen_has_text("copy")) << "case matters";
    EXPECT_FALSE(sim::screen_has_text("donePaste")) << "two runs are not one text";
    print(80, 0, "!");  // a gap after "Copy done" (ends at 72)
    // The gap leaves ! in its own run, so done! is not found.
    EXPECT_FALSE(sim::screen_has_text("done!"));
}

// ---- PNG ------------------------------------------------------------------------

TEST_F(MenuLib, PngIsDeterministicAndOpaqueRgba) {
    testing_support::TempDir dir;
    fill(0, 0, 480, 272, kGreen);
    // The zero alpha byte still reaches the PNG as alpha 0xFF, with red 0x11, green 0x22 and blue
    // 0x33 taken from the low bytes upward.
    fill(10, 20, 11, 21, 0x00332211u);  // no alpha: the display shows it anyway
    print(100, 100, "\x82\xa0 png");
    const std::string a = dir.path() + "/a.png", b = dir.path() + "/b.png", c = dir.path() + "/c.png";
    ASSERT_TRUE(sim::write_png(a));
    ASSERT_TRUE(sim::write_png(b));
    // Writing the same screen twice gives identical bytes.
    EXPECT_EQ(testing_support::read_host_file(a), testing_support::read_host_file(b));
    print(0, 0, "x");
    ASSERT_TRUE(sim::write_png(c));
    EXPECT_NE(testing_support::read_host_file(a), testing_support::read_host_file(c));

    int w = 0, h = 0, n = 0;
    // Asking for four channels makes stb_image return RGBA; it returns null if the file cannot be
    // decoded.
    unsigned char* rgba = stbi_load(a.c_str(), &w, &h, &n, 4);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 272);
    // The offset is 4 * (y * 480 + x), here pixel 5,5; the dark pixel below is at x 10, y 20.
    const unsigned char* green = rgba + 4 * (5 * 480 + 5);
    EXPECT_EQ((std::vector<int>{green[0], green[1], green[2], green[3]}), (std::vector<int>{0x80, 0xFF, 0x00, 0xFF}));
    const unsigned char* dark = rgba + 4 * (20 * 480 + 10);
    EXPECT_EQ((std::vector<int>{dark[0], dark[1], dark[2], dark[3]}), (std::vector<int>{0x11, 0x22, 0x33, 0xFF}));
    stbi_image_free(rgba);

    // The write reports failure when the file cannot be created.
    EXPECT_FALSE(sim::write_png(dir.path() + "/no/such/dir/x.png"));
}

// ---- Library entry points, draw log and reset ----------------------------------------

TEST_F(MenuLib, DrawLogRecordsEveryOperation) {
    // Seven entries follow: two setups, a failed and a successful acquire, then print, fill and
    // frame; setup's argument is logged in x1.
    sim_menu_setup(3);
    sim_menu_setup(1);
    sim::set_display_ready(false);
    // Acquire returns 0 while the display is not ready, yet both attempts are logged, as entries 2
    // and 3.
    EXPECT_EQ(sim_menu_acquire_display(1, 1, &g_canvas), 0);
    sim::set_display_ready(true);
    EXPECT_NE(sim_menu_acquire_display(1, 1, &g_canvas), 0);
    print(8, 16, "Hi", kGreen, kBlue);
    fill(1, 2, 3, 4, kRed);
    frame(5, 6, 7, 8, kWhite);

    const auto& log = sim::draw_log();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].op, sim::Call::MenuSetup);
    EXPECT_EQ(log[0].x1, 3);
    EXPECT_EQ(log[1].x1, 1);
    EXPECT_EQ(log[2].op, sim::Call::MenuAcquireDisplay);
    EXPECT_EQ(log[4].op, sim::Call::MenuPrint);
    EXPECT_EQ(log[4].x1, 8);
    EXPECT_EQ(log[4].y1, 16);
    EXPECT_EQ(log[4].c1, kGreen);
    EXPECT_EQ(log[4].c2, kBlue);
    EXPECT_EQ(log[4].text, "Hi");
    EXPECT_EQ(log[5].op, sim::Call::MenuFillRect);
    EXPECT_EQ((std::vector<int32_t>{log[5].x1, log[5].y1, log[5].x2, log[5].y2}), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(log[5].c1, kRed);
    EXPECT_EQ(log[6].op, sim::Call::MenuFrameRect);
    EXPECT_EQ(log[6].c1, kWhite);

    // run_for advances simulated time, and each log entry carries the time of its call, so later
    // is stamped 1000 after the frame.
    sim::run_for(1000);
    print(0, 0, "later");
    EXPECT_EQ(sim::draw_log().back().time - log[6].time, 1000u);
    sim::clear_draw_log();
    EXPECT_TRUE(sim::draw_log().empty());
}

TEST_F(MenuLib, ResetGivesABlackScreenAndEmptyViewAndLog) {
    fill(0, 0, 480, 272, kGreen);
    print(0, 0, "text");
    sim::detail::reset_screen();
    EXPECT_EQ(count(kBlack), 480 * 272);
    EXPECT_TRUE(sim::text_runs().empty());
    EXPECT_EQ(sim::text_view(), "");
    EXPECT_TRUE(sim::draw_log().empty());
}

TEST_F(MenuLib, ExportTableMapsTheFiveIdentifiers) {
    // Looks up the export table by library name: identifier to entry point address, exactly five
    // entries.
    const auto& ex = sim::detail::library_exports("trevaMenu");
    EXPECT_EQ(ex.size(), 5u);
    EXPECT_EQ(ex.at(NID_MENU_SETUP), reinterpret_cast<void*>(&sim_menu_setup));
    EXPECT_EQ(ex.at(NID_MENU_ACQUIRE_DISPLAY), reinterpret_cast<void*>(&sim_menu_acquire_display));
    EXPECT_EQ(ex.at(NID_MENU_PRINT), reinterpret_cast<void*>(&sim_menu_print));
    EXPECT_EQ(ex.at(NID_MENU_FILL_RECT), reinterpret_cast<void*>(&sim_menu_fill_rect));
    EXPECT_EQ(ex.at(NID_MENU_FRAME_RECT), reinterpret_cast<void*>(&sim_menu_frame_rect));
}

TEST_F(MenuLib, DrawingWithoutACanvasIsAFault) {
    std::vector<std::string> faults;
    // The handler collects one message for each faulting call; the null-canvas calls must draw
    // nothing.
    sim::set_fault_handler([&](const std::string& m) { faults.push_back(m); });
    sim_menu_print(0, 0, kWhite, kBlue, "x", nullptr);
    sim_menu_fill_rect(0, 0, 10, 10, kWhite, nullptr);
    // The lambda refers to the local vector, so the handler is cleared before the test returns.
    sim::set_fault_handler(nullptr);
    EXPECT_EQ(faults.size(), 2u);
    EXPECT_EQ(count(kBlack), 480 * 272);
}

// A browser frame: 24 lines of 60 glyphs drawn one glyph a call, many times
// over; the view must stay exact and the bookkeeping bounded.
TEST_F(MenuLib, ManyFramesOfFullLines) {
    // 60 glyphs plus the terminating null.
    char line[61];
    for (int frame_no = 0; frame_no < 50; ++frame_no) {
        for (int row = 0; row < 24; ++row) {
            // Frame and row number in two digits each, then 56 zeros: 60 characters, the last
            // frame's row 3 starting 4903.
            snprintf(line, sizeof line, "%02d%02d%056d", frame_no, row, 0);
            for (int i = 0; i < 60; ++i) {
                const char glyph[2] = {line[i], '\0'};
                print(8 * i, 16 + 8 * row, glyph);
            }
        }
    }
    // Each redraw replaces its line's cells, so 50 frames still leave exactly 24 runs of 60 bytes.
    const auto runs = sim::text_runs();
    ASSERT_EQ(runs.size(), 24u);
    EXPECT_EQ(runs[3].text.substr(0, 4), "4903");
    EXPECT_EQ(runs[3].text.size(), 60u);
}

}  // namespace
