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
    format_bounded_list(text, LINE_LIMIT, format, args);
    va_end(args);

    const int32_t length = static_cast<int32_t>(strlen(text));
    // Drawn one glyph at a time so that a double-byte character keeps its
    // 16-pixel cell and everything after it stays on the 8-pixel grid. A text
    // cut between the two bytes of a pair ends in a lone lead byte, which is
    // drawn by itself (its partner is then the terminator).
    int32_t i = 0;
    while (i < length) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        char glyph[3] = {text[i], 0, 0};
        int32_t step = 1;
        if (is_lead_byte(b)) {
            glyph[1] = text[i + 1];  // i + 1 <= length: at worst the terminator
            step = 2;
        }
        menu_print(x + TEXT_CELL * i, y, fg, bg, glyph, &menu_canvas);
        i += step;
    }
    // The rest of the line up to the right edge. Past the edge the rectangle
    // is empty or inverted and the library draws nothing.
    menu_fill_rect(x + TEXT_CELL * length, y, SCREEN_WIDTH, y + TEXT_CELL, bg, &menu_canvas);
}
