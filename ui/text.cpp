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

// The texts of the rows are literal bytes and strings ("%s", "%s/"). Such a
// line is drawn straight from its pieces, without copying it into a line
// first: the glyphs are the bytes the formatter writes, cut at the same
// length, without its call per byte. Any other conversion (and a missing
// string, which the formatter spells out) goes through the formatter.
constexpr int32_t PIECE_LIMIT = 8;

struct Pieces {
    const char* piece[PIECE_LIMIT + 1];  // each up to its terminator; a null one ends the line
    // The literal runs, each with a terminator. A literal byte lies at least
    // as far into the line as into this buffer, so the runs are cut where
    // the line would be.
    char literals[LINE_LIMIT + PIECE_LIMIT];
};

// The pieces of the line in order. False when the formatter must write it.
bool split_line(Pieces& out, const char* format, va_list args) {
    if (format == nullptr) return false;
    va_list plain;
    va_copy(plain, args);
    int32_t count = 0, used = 0;
    bool ok = true;
    for (const char* f = format; *f != '\0' && ok;) {
        if (count == PIECE_LIMIT) {
            ok = false;
        } else if (*f != '%') {
            out.piece[count++] = &out.literals[used];
            for (; *f != '\0' && *f != '%'; ++f)
                if (used < static_cast<int32_t>(LINE_LIMIT) - 1) out.literals[used++] = *f;
            out.literals[used++] = '\0';
        } else if (f[1] == 's') {
            const char* s = va_arg(plain, const char*);
            ok = s != nullptr;
            out.piece[count++] = s;
            f += 2;
        } else {
            ok = false;
        }
    }
    va_end(plain);
    out.piece[count] = nullptr;
    return ok;
}

// One call per glyph of the line made of `piece`, from x on, cut at
// LINE_LIMIT - 1 bytes; its length in bytes. Drawn one glyph at a time so
// that a double-byte character keeps its 16-pixel cell and everything after
// it stays on the 8-pixel grid. A lead byte pairs with the byte after it in
// the line, wherever that lies (in a later piece, or the terminator at the
// end or at the cut, and it is then drawn by itself). Apart from print_line,
// so that its loop keeps everything in registers.
__attribute__((noinline)) int32_t print_pieces(const char* const* piece, int32_t at, int32_t y, uint32_t fg,
                                               uint32_t bg) {
    char glyph[3] = {0, 0, 0};
    int32_t n = 0;
    // Bytes read unsigned: one load a byte.
    const uint8_t* s = reinterpret_cast<const uint8_t*>(*piece++);
    if (s == nullptr) return 0;
    for (;;) {
        const uint8_t* const from = s;
        const uint8_t* const stop = s + (LINE_LIMIT - 1 - n);  // the cut, should it fall in this piece
        uint32_t b;
        // The bytes 1 to 128 of a piece: single-byte glyphs.
        while ((b = *s) - 1u < 0x80u && s != stop) {
            glyph[0] = static_cast<char>(b);
            menu_print(at, y, fg, bg, glyph, &menu_canvas);
            ++s, at += TEXT_CELL;
        }
        n += static_cast<int32_t>(s - from);
        if (s == stop) return n;
        if (b == 0) {
            s = reinterpret_cast<const uint8_t*>(*piece++);
            if (s == nullptr) return n;
            continue;
        }
        ++s, ++n;
        glyph[0] = static_cast<char>(b);
        if (!is_lead_byte(static_cast<uint8_t>(b))) {
            menu_print(at, y, fg, bg, glyph, &menu_canvas);
            at += TEXT_CELL;
            continue;
        }
        char partner = 0;  // the terminator at the cut
        if (n < static_cast<int32_t>(LINE_LIMIT) - 1) {
            while (*s == 0 && *piece != nullptr) s = reinterpret_cast<const uint8_t*>(*piece++);
            partner = static_cast<char>(*s);  // the terminator at the line's end
        }
        glyph[1] = partner;
        menu_print(at, y, fg, bg, glyph, &menu_canvas);
        glyph[1] = 0;
        at += 2 * TEXT_CELL;
        if (partner == 0) return n;
        ++s, ++n;
    }
}

// One call per glyph of [p, end) from x on, as print_pieces draws them.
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
    union {
        Pieces pieces;
        char text[LINE_LIMIT];
    } line;
    va_list args;
    va_start(args, format);
    int32_t length;
    if (split_line(line.pieces, format, args)) {
        length = print_pieces(line.pieces.piece, x, y, fg, bg);
    } else {
        format_bounded_list(line.text, LINE_LIMIT, format, args);
        length = static_cast<int32_t>(strlen(line.text));
        print_glyphs(line.text, line.text + length, x, y, fg, bg);
    }
    va_end(args);
    // The rest of the line up to the right edge. Past the edge the rectangle
    // is empty or inverted and the library draws nothing.
    menu_fill_rect(x + TEXT_CELL * length, y, SCREEN_WIDTH, y + TEXT_CELL, bg, &menu_canvas);
}
