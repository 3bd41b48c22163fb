// Glyphs, Shift-JIS pairs and clipping of the menu-drawing library, shared by
// the console's library (lib/trevamenu) and the simulated one (sim/menu_lib.cpp)
// so that both draw the same pixels. Freestanding: no library calls, no
// variable 64-bit shifts (which would need the compiler's run-time helpers on
// the console's 32-bit CPU).
#pragma once

#include <stdint.h>

#include "base/text.h"
#include "platform/menu.h"

namespace draw {

constexpr int32_t kScreenWidth = SCREEN_WIDTH;
constexpr int32_t kScreenHeight = SCREEN_HEIGHT;
constexpr int32_t kCellHeight = TEXT_CELL;

// A glyph the font lacks (or a lead byte without its second byte) is drawn
// as an open box, so a missing character is visible rather than blank.
constexpr uint64_t kBoxGlyph = 0xFE8282828282FE00ull;

struct FontGlyph {
    uint16_t code;
    uint64_t rows;
};
// The table tools/gen_font writes: {code, rows} sorted by code; a single byte
// is its own code, a pair is lead << 8 | trail.
#include "draw/font_table.inc"

constexpr uint64_t glyph_rows(uint16_t code) {
    uint32_t lo = 0, hi = sizeof kFontGlyphs / sizeof kFontGlyphs[0];
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (kFontGlyphs[mid].code < code) lo = mid + 1;
        else hi = mid;
    }
    return lo < sizeof kFontGlyphs / sizeof kFontGlyphs[0] && kFontGlyphs[lo].code == code ? kFontGlyphs[lo].rows
                                                                                            : kBoxGlyph;
}

// The glyph of every single-byte cell, looked up once when compiling: the
// rows of a menu are single bytes, and a search per glyph would cost more
// than drawing it.
struct ByteGlyphs {
    uint64_t rows[256];
};
constexpr ByteGlyphs make_byte_glyphs() {
    ByteGlyphs t{};
    for (uint32_t b = 0; b < 256; ++b) t.rows[b] = is_lead_byte((uint8_t)b) ? kBoxGlyph : glyph_rows((uint16_t)b);
    return t;
}
inline constexpr ByteGlyphs kByteGlyphs = make_byte_glyphs();

// How many bytes of `text` the next cell takes: 2 for a lead byte with its
// second byte (one glyph 16 pixels wide), else 1. A lead byte whose second
// byte is the terminator is a cell of its own.
inline int32_t cell_bytes(const char* text) { return is_lead_byte((uint8_t)text[0]) && text[1] != '\0' ? 2 : 1; }

// The glyph of a cell of n (1 or 2) bytes; a lone lead byte has none.
inline uint64_t cell_glyph(const char* bytes, int32_t n) {
    if (n == 2) return glyph_rows((uint16_t)((uint8_t)bytes[0] << 8 | (uint8_t)bytes[1]));
    return kByteGlyphs.rows[(uint8_t)bytes[0]];
}

// Row r (0 at the top) of a glyph; the leftmost pixel in the high bit.
constexpr uint32_t glyph_row(uint64_t rows, int32_t r) {
    const uint32_t half = r < 4 ? (uint32_t)(rows >> 32) : (uint32_t)rows;
    return (half >> (24 - 8 * (r & 3))) & 0xFFu;
}

// Whether pixel (col, r) of a cell `width` pixels wide is lit: a 16-pixel cell
// shows the glyph doubled in width.
inline bool glyph_pixel(uint64_t rows, int32_t width, int32_t col, int32_t r) {
    const int32_t c = width == 16 ? col >> 1 : col;
    return (glyph_row(rows, r) >> (7 - c)) & 1u;
}

// The on-screen part of [x1, x2) x [y1, y2); false when nothing is left (an
// empty or inverted rectangle, or one off the screen).
inline bool clip(int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2) {
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > kScreenWidth) x2 = kScreenWidth;
    if (y2 > kScreenHeight) y2 = kScreenHeight;
    return x1 < x2 && y1 < y2;
}

}  // namespace draw
