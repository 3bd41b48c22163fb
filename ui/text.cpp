// Formatted text on the screen: in one piece, or glyph by glyph on the 8-pixel
// grid with the rest of the line cleared.
#include "base/text.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "ui/ui.h"

namespace {

// One screen line of text: 118 characters and the terminator. A line of the
// screen is 60 cells, so this is roomy even for a text that runs off the edge.
constexpr uint32_t LINE_LIMIT = 119;

// The texts of the rows are literal bytes and strings ("%s", "%s/"): copied
// straight into the line they are the same bytes the formatter writes, cut at
// the same length, without its call per byte. Any other conversion (and a
// missing string, which the formatter spells out) goes through the
// formatter. The length of the line.
uint32_t format_line(char* text, const char* format, va_list args) {
    va_list plain;
    va_copy(plain, args);
    uint32_t n = 0;
    const char* f = format != nullptr ? format : "%";
    for (; *f != '\0'; ++f) {
        if (*f != '%') {
            if (n < LINE_LIMIT - 1) text[n++] = *f;
            continue;
        }
        if (f[1] != 's') break;
        const char* s = va_arg(plain, const char*);
        if (s == nullptr) break;
        for (char c; n < LINE_LIMIT - 1 && (c = *s) != '\0'; ++s) text[n++] = c;
        ++f;
    }
    va_end(plain);
    if (*f == '\0') {
        text[n] = '\0';
        return n;
    }
    format_bounded_list(text, LINE_LIMIT, format, args);
    return static_cast<uint32_t>(strlen(text));
}

// One call per glyph of [p, end) from x on. Drawn one glyph at a time so that
// a double-byte character keeps its 16-pixel cell and everything after it
// stays on the 8-pixel grid. A text cut between the two bytes of a pair ends
// in a lone lead byte, which is drawn by itself (its partner is then the
// terminator). Apart from print_line, so that its loop keeps everything in
// registers.
__attribute__((noinline)) void print_glyphs(const char* p, const char* end, int32_t at, int32_t y, uint32_t fg,
                                            uint32_t bg) {
    char glyph[3] = {0, 0, 0};
    while (p < end) {
        const uint8_t b = static_cast<uint8_t>(*p);
        glyph[0] = static_cast<char>(b);
        int32_t step = 1;
        if (__builtin_expect(b >= 0x81, 0) && is_lead_byte(b)) {
            glyph[1] = p[1];  // at worst the terminator
            step = 2;
        }
        menu_print(at, y, fg, bg, glyph, &menu_canvas);
        glyph[1] = 0;
        p += step, at += TEXT_CELL * step;
    }
}

}  // namespace

void print_at(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* format, ...) {
    char text[LINE_LIMIT];
    va_list args;
    va_start(args, format);
    format_bounded_list(text, LINE_LIMIT, format, args);
    va_end(args);
    menu_print(x, y, fg, bg, text, &menu_canvas);
}

void print_line(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* format, ...) {
    char text[LINE_LIMIT];
    va_list args;
    va_start(args, format);
    const int32_t length = static_cast<int32_t>(format_line(text, format, args));
    va_end(args);

    print_glyphs(text, text + length, x, y, fg, bg);
    // The rest of the line up to the right edge. Past the edge the rectangle
    // is empty or inverted and the library draws nothing.
    menu_fill_rect(x + TEXT_CELL * length, y, SCREEN_WIDTH, y + TEXT_CELL, bg, &menu_canvas);
}
