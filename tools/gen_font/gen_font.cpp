// Builds the drawing library's glyph table (draw/font_table.inc) from
// an 8 x 8 Japanese pixel font in TrueType form (Debian's fonts-misaki).
//
// Every byte the console's names can hold gets a glyph where the font has one:
// printable ASCII and the half-width katakana as single-byte cells, and every
// double-byte Shift-JIS code (CP932: JIS X 0208 plus the vendor rows) that
// converts to a character the font draws. ASCII and half-width katakana take
// the font's full-width shapes, which fill the 8 x 8 cell; the font's own
// half-width shapes are only 4 pixels wide.
//
// Usage: gen_font [font.ttf] > draw/font_table.inc
#include <ft2build.h>
#include FT_FREETYPE_H

#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const char* kDefaultFont = "/usr/share/fonts/truetype/misaki/misaki_gothic.ttf";

// Half-width katakana 0xA1..0xDF and the full-width character whose shape
// stands in for each (compatibility mapping; the two sound marks take their
// spacing forms).
const uint32_t kHalfWidthKana[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

struct Glyph {
    uint16_t code;
    uint64_t rows;  // row r in bits 63-8r..56-8r, leftmost pixel in the high bit
};

FT_Face g_face;
int g_ascender = 7;

// Renders one character into an 8 x 8 cell; false when the font lacks it.
bool render(uint32_t cp, uint64_t& rows) {
    FT_UInt index = FT_Get_Char_Index(g_face, cp);
    if (index == 0) return false;
    if (FT_Load_Glyph(g_face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return false;
    const FT_GlyphSlot slot = g_face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    rows = 0;
    for (unsigned r = 0; r < bm.rows; ++r) {
        const int y = g_ascender - slot->bitmap_top + (int)r;
        if (y < 0 || y > 7) continue;
        const unsigned char* line = bm.buffer + (ptrdiff_t)r * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) {
            const int x = slot->bitmap_left + (int)c;
            if (x < 0 || x > 7) continue;
            const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (line[c >> 3] >> (7 - (c & 7))) & 1
                                                                 : line[c] >= 128;
            if (on) rows |= uint64_t{1} << (63 - 8 * y - x);
        }
    }
    return true;
}

// CP932 double-byte code to a Unicode code point, 0 when it has none.
uint32_t cp932_to_unicode(iconv_t cd, uint8_t lead, uint8_t trail) {
    char in[2] = {(char)lead, (char)trail};
    uint32_t out[4] = {};
    char* ip = in;
    size_t il = 2;
    char* op = reinterpret_cast<char*>(out);
    size_t ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0) return 0;
    if (sizeof out - ol != 4) return 0;  // one character exactly
    return out[0];
}

}  // namespace

int main(int argc, char** argv) {
    const char* font = argc > 1 ? argv[1] : kDefaultFont;
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, font, 0, &g_face) != 0) {
        fprintf(stderr, "gen_font: cannot open %s\n", font);
        return 1;
    }
    if (FT_Set_Pixel_Sizes(g_face, 8, 8) != 0) {
        fprintf(stderr, "gen_font: the font has no 8-pixel size\n");
        return 1;
    }
    // The font's em is 8 pixels: 7 above the base line, 1 below.
    g_ascender = (int)((g_face->size->metrics.ascender + 32) >> 6);
    if (g_ascender < 1 || g_ascender > 8) g_ascender = 7;

    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == (iconv_t)-1) {
        fprintf(stderr, "gen_font: no CP932 converter\n");
        return 1;
    }

    std::vector<Glyph> glyphs;
    uint64_t rows;
    glyphs.push_back({0x20, 0});
    for (unsigned b = 0x21; b <= 0x7E; ++b)  // full-width forms of ASCII
        if (render(0xFF01 + (b - 0x21), rows)) glyphs.push_back({(uint16_t)b, rows});
    for (unsigned b = 0xA1; b <= 0xDF; ++b)
        if (render(kHalfWidthKana[b - 0xA1], rows)) glyphs.push_back({(uint16_t)b, rows});
    size_t pairs = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const uint32_t cp = cp932_to_unicode(cd, (uint8_t)lead, (uint8_t)trail);
            if (cp == 0) continue;
            if (cp == 0x3000) {  // the ideographic space is blank by design
                glyphs.push_back({(uint16_t)(lead << 8 | trail), 0});
                ++pairs;
                continue;
            }
            if (!render(cp, rows) || rows == 0) continue;
            glyphs.push_back({(uint16_t)(lead << 8 | trail), rows});
            ++pairs;
        }
    }
    iconv_close(cd);

    printf("// Glyph table of the drawing library: 8 x 8 cells, one\n");
    printf("// {code, rows} entry per drawable code, sorted by code. A single byte is\n");
    printf("// its own code; a Shift-JIS pair is lead << 8 | trail. Row r of a glyph\n");
    printf("// is byte 7 - r of rows, the leftmost pixel in its high bit.\n");
    printf("// Generated by tools/gen_font from the misaki gothic font; do not edit.\n");
    printf("// %zu single-byte glyphs, %zu double-byte glyphs.\n", glyphs.size() - pairs, pairs);
    printf("static constexpr FontGlyph kFontGlyphs[] = {\n");
    for (size_t i = 0; i < glyphs.size(); ++i) {
        printf("{0x%04X,0x%016llXull},", glyphs[i].code, (unsigned long long)glyphs[i].rows);
        if (i % 3 == 2 || i + 1 == glyphs.size()) printf("\n");
    }
    printf("};\n");
    FT_Done_Face(g_face);
    FT_Done_FreeType(lib);
    return 0;
}
