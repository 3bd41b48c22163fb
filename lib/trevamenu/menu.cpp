// The drawing library "trevaMenu": the five operations draw straight into the
// frame buffer the display shows, in whatever pixel format the running
// application chose. The console runs this code, and so does the simulated
// console on its own frame buffer (sim/menu_lib.cpp records around it).
// Glyphs, Shift-JIS pairs and clipping are draw/glyphs.h, colour words and
// pixel formats draw/pixels.h.
//
// The menu redraws its rows every frame while the game is frozen, and every
// store goes through the uncached window, so the library draws only what
// changes. It remembers what it last drew: each glyph cell (place, glyph,
// colours), found by the 8 x 8 square of the screen its top-left corner lies
// in, and the last rectangles it filled. A cell or fill that would come out
// the same as what is remembered there is skipped. Whatever the library
// paints makes it forget every remembered cell and fill it touches, found
// without a search where marks of the 4-pixel blocks it remembers something
// in show nothing there (a new glyph of the browser mostly); the module's
// acquiring the display (each visit, after the game has drawn) and a new
// buffer address, line width or pixel format make it forget all.
#include <stdint.h>

#include "draw/glyphs.h"
#include "draw/pixels.h"
#include "lib/trevamenu/display.h"
#include "lib/trevamenu/menu.h"

namespace {

using draw::kScreenHeight;
using draw::kScreenWidth;

struct Target {
    uint8_t* base;
    int32_t stride;  // pixels per line
    int32_t format;
};

// ---- Every store into the frame buffer goes through these two --------------
__attribute__((always_inline)) inline void store32(uint32_t* p, uint32_t v) { *reinterpret_cast<volatile uint32_t*>(p) = v; }
__attribute__((always_inline)) inline void store16(uint16_t* p, uint32_t v) { *reinterpret_cast<volatile uint16_t*>(p) = (uint16_t)v; }

// ---- What the library remembers ---------------------------------------------

constexpr int32_t kColumns = kScreenWidth / 8;  // squares of 8 x 8
constexpr int32_t kColumnSlots = 64;             // a power of two: a square's entry by shifts
constexpr int32_t kBands = kScreenHeight / 8;
constexpr uint32_t kNowhere = 0xFFFFFFFFu;
constexpr int32_t kFillSlots = 32;
constexpr int32_t kBlockWords = 4;  // 120 blocks of 4 pixels across
constexpr int32_t kStrips = kScreenHeight / 2;  // of 2 lines

// A glyph cell with its top-left corner on the screen and its whole height on
// it. Two live cells never overlap, and two cells whose corners lie in one
// square would: so one entry per square.
struct Cell {
    uint32_t where;  // x | y << 16, or kNowhere
    uint32_t what;   // the cell's bytes: the byte, or lead << 8 | trail (over 0xFF: a lead byte is)
    uint32_t fg, bg;
};

// A pair's glyph is 16 pixels wide, a single byte's 8.
inline int32_t cell_width(uint32_t what) { return what > 0xFFu ? 16 : 8; }

// The print's look-up finds a square's entry by shifts: (y / 8) * 64 * 16 +
// (x / 8) * 16 bytes.
static_assert(sizeof(Cell) == 16 && kColumnSlots == 64, "a square's entry is found by shifts");

struct Fill {
    int32_t x1, y1, x2, y2;  // clipped, not empty
    uint32_t color;
};

// Something painted that is no longer wholly remembered (painted over in
// part, pushed out of the fill slots, or cut by the left, top or bottom
// edge): a fill (what 0) in c1, or a glyph cell `what` at (x1, y1) in c1 on
// c2, reaching to (x2, y2).
struct Op {
    int16_t x1, y1, x2, y2;
    uint32_t what;
    uint32_t c1, c2;
};
constexpr int32_t kLogSlots = 256;

// The display's usual line width, for which the glyphs' ink offsets are made
// by the compiler.
constexpr int32_t kInkStride = 512;

struct Memory {
    Cell cells[kBands][kColumnSlots];
    uint32_t band_cells[kBands][2];    // bit c % 32 of word c / 32: cells[band][c] holds a cell
    uint32_t band_spill[kBands][2];    // the same bit: and that cell reaches out of its square
    // Per strip of 2 lines, bit j % 32 of word j / 32: the library may have
    // painted a pixel of the strip's block of 4 pixels j since it last forgot
    // everything (a fill of the whole screen, the acquire). The marks are a
    // superset, never cleared on their own: a glyph whose blocks are all
    // unmarked covers nothing remembered (no search needed), and where the
    // whole screen was filled it lies on that fill's colour alone, so that
    // over its own background colour only its ink needs painting. Strips of
    // 2 lines keep the browser's rows, 10 lines apart, apart.
    uint32_t marks[kStrips][kBlockWords];
    Fill fills[kFillSlots];
    uint32_t live_fills;               // bit i: fills[i] is on the screen as filled
    uint32_t band_fills[kBands];       // bit i: fills[i] reaches into the band
    uint32_t next_fill;                // the slot a new fill takes when none is free
};

// What the screen shows since the last fill of the whole screen (the ground)
// or since the display was acquired, painted in this order: the ground, the
// log (oldest first), then the remembered fills and cells. Remembered cells
// and fills share no pixel with anything painted after them, so a cell or
// fill enters the log only when it stops being remembered, behind everything
// logged before. The library repaints it all into a buffer the display
// switches to during a visit. (Apart from Memory, whose far end the compiler
// would otherwise reach from an address past it, which the package check
// refuses; so is Memory's mark of holding nothing.)
struct Scene {
    bool blank;                        // Memory holds nothing: nothing to forget
    bool ground_valid;
    uint32_t ground;
    int32_t log_count;
    bool log_lost;                     // the log ran full: it no longer holds everything
    Op log[kLogSlots];
};

int32_t setup_mode;
bool have_target;
bool target_ink;  // have_target, 32-bit pixels, lines of kInkStride pixels: the glyphs' fast paths
Target target;
Memory memory;
Scene scene;

void forget_all() {
    scene.ground_valid = false;
    scene.log_count = 0;
    scene.log_lost = false;
    if (scene.blank) return;
    for (int32_t b = 0; b < kBands; ++b) {
        for (int32_t c = 0; c < kColumns; ++c) memory.cells[b][c].where = kNowhere;
        memory.band_cells[b][0] = memory.band_cells[b][1] = 0;
        memory.band_spill[b][0] = memory.band_spill[b][1] = 0;
        memory.band_fills[b] = 0;
    }
    for (int32_t y = 0; y < kStrips; ++y)
        for (int32_t i = 0; i < kBlockWords; ++i) memory.marks[y][i] = 0;
    memory.live_fills = 0;
    scene.blank = true;
}

void log_op(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t what, uint32_t c1, uint32_t c2) {
    scene.blank = false;
    if (scene.log_count == kLogSlots) {
        scene.log_lost = true;
        return;
    }
    scene.log[scene.log_count++] = Op{(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, what, c1, c2};
}

// Drops from the log what lies wholly inside [x1, x2) x [y1, y2), which is
// about to be painted over.
void prune_log(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t kept = 0;
    for (int32_t i = 0; i < scene.log_count; ++i) {
        const Op& op = scene.log[i];
        const int32_t l = op.x1 < 0 ? 0 : op.x1, t = op.y1 < 0 ? 0 : op.y1;
        const int32_t r = op.x2 > kScreenWidth ? kScreenWidth : op.x2, b = op.y2 > kScreenHeight ? kScreenHeight : op.y2;
        if (l >= x1 && r <= x2 && t >= y1 && b <= y2) continue;
        scene.log[kept++] = op;
    }
    scene.log_count = kept;
}

// The bits of squares [c1, c2] that fall in word `word` of a band's masks
// (or of blocks [c1, c2] in a strip's).
inline uint32_t columns(int32_t word, int32_t c1, int32_t c2) {
    const int32_t lo = c1 - 32 * word, hi = c2 - 32 * word;
    if (hi < 0 || lo > 31) return 0;
    const uint32_t from = lo <= 0 ? ~0u : ~0u << lo;
    const uint32_t to = hi >= 31 ? ~0u : (2u << hi) - 1u;
    return from & to;
}

// Marks the blocks with a pixel in [x1, x2) x [y1, y2) (on the screen); true
// when one was marked already: something remembered may lie there.
bool mark(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    scene.blank = false;
    const int32_t j1 = x1 >> 2, j2 = (x2 - 1) >> 2, i = j1 >> 5;
    uint32_t* strip = memory.marks[y1 >> 1];
    uint32_t* const end = memory.marks[((y2 - 1) >> 1) + 1];
    uint32_t seen = 0;
    if (j2 >> 5 == i) {  // a glyph, mostly
        const uint32_t m = columns(0, j1 & 31, j2 & 31);
        for (; strip != end; strip += kBlockWords) {
            const uint32_t v = strip[i];
            seen |= v & m;
            strip[i] = v | m;
        }
    } else {
        uint32_t m[kBlockWords];
        for (int32_t k = 0; k < kBlockWords; ++k) m[k] = columns(k, j1, j2);
        for (; strip != end; strip += kBlockWords)
            for (int32_t k = 0; k < kBlockWords; ++k) {
                const uint32_t v = strip[k];
                seen |= v & m[k];
                strip[k] = v | m[k];
            }
    }
    return seen != 0;
}

void forget_fill(int32_t i) {
    const uint32_t bit = 1u << i;
    const Fill& f = memory.fills[i];
    log_op(f.x1, f.y1, f.x2, f.y2, 0, f.color, 0);
    memory.live_fills &= ~bit;
    for (int32_t b = f.y1 >> 3; b <= (f.y2 - 1) >> 3; ++b) memory.band_fills[b] &= ~bit;
}

void drop_cells(int32_t b, int32_t word, uint32_t bits) {
    memory.band_cells[b][word] &= ~bits;
    memory.band_spill[b][word] &= ~bits;
    int32_t c = 32 * word;
    // From the lowest bit: a single cell is one step, not up to 32.
    while ((bits & 0xFFu) == 0) bits >>= 8, c += 8;
    for (; bits != 0; ++c, bits >>= 1) {
        if ((bits & 1u) == 0) continue;
        Cell& cell = memory.cells[b][c];
        const int32_t x = (int32_t)(cell.where & 0xFFFFu), y = (int32_t)(cell.where >> 16);
        log_op(x, y, x + cell_width(cell.what), y + 8, cell.what, cell.fg, cell.bg);
        cell.where = kNowhere;
    }
}

// Forgets the fills among `fills` with a pixel in the rectangle.
void forget_fills(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fills) {
    fills &= memory.live_fills;
    for (int32_t i = 0; fills != 0; ++i, fills >>= 1) {
        if ((fills & 1u) == 0) continue;
        const Fill& f = memory.fills[i];
        if (f.x1 < x2 && f.x2 > x1 && f.y1 < y2 && f.y2 > y1) forget_fill(i);
    }
}

// Forgets every remembered cell and fill with a pixel in the (clipped,
// non-empty) rectangle: it is about to be painted over. A cell that fills its
// square exactly (the browser's) meets the rectangle when its square does, so
// those go by masks; only a cell reaching out of its square (off the grid, or
// 16 pixels wide) is tested, and it can lie up to 15 pixels left of the
// rectangle and 7 above.
void forget(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t c1 = x1 >> 3, c2 = (x2 - 1) >> 3, b1 = y1 >> 3, b2 = (y2 - 1) >> 3;
    const int32_t s1 = x1 >= 15 ? (x1 - 15) >> 3 : 0, t1 = y1 >= 7 ? (y1 - 7) >> 3 : 0;
    uint32_t fills = 0;
    for (int32_t b = b1; b <= b2; ++b) fills |= memory.band_fills[b];
    for (int32_t b = t1; b <= b2; ++b) {
        for (int32_t word = 0; word < 2; ++word) {
            const uint32_t held = memory.band_cells[b][word];
            if (held == 0) continue;
            const uint32_t spill = memory.band_spill[b][word];
            if (b >= b1) {
                const uint32_t square = held & ~spill & columns(word, c1, c2);
                if (square != 0) drop_cells(b, word, square);
            }
            uint32_t reach = spill & columns(word, s1, c2);
            for (int32_t c = 32 * word; reach != 0; ++c, reach >>= 1) {
                if ((reach & 1u) == 0) continue;
                const Cell& cell = memory.cells[b][c];
                const int32_t x = (int32_t)(cell.where & 0xFFFFu), y = (int32_t)(cell.where >> 16);
                const int32_t w = cell_width(cell.what);
                if (x < x2 && x + w > x1 && y < y2 && y + 8 > y1) drop_cells(b, word, 1u << (c & 31));
            }
        }
    }
    forget_fills(x1, y1, x2, y2, fills);
    prune_log(x1, y1, x2, y2);
}

// ---- The frame buffer -------------------------------------------------------

void replay(const Target& old);

// Asks the display for the buffer it shows. The application's threads are
// frozen while the menu draws, so the answer only changes across visits (the
// module then acquires the display again, which forgets everything) or when
// the display switches buffers, line width or pixel format during a visit
// (a flip the game asked for just before it froze takes effect at the next
// vertical blank): the library then repaints all it has drawn since the
// acquire into the new buffer, so that the menu stays whole on the screen
// although the module redraws only its rows. The library asks again at every
// rectangle, never per glyph: a glyph skipped as unchanged before the
// rectangle is found is repainted with the rest.
bool refresh_target() {
    void* top = nullptr;
    int32_t width = 0, format = 0;
    if (sceDisplayGetFrameBuf(&top, &width, &format, 0) < 0 || top == nullptr || width < kScreenWidth ||
        format < DISPLAY_PIXEL_565 || format > DISPLAY_PIXEL_8888) {
        have_target = false;
        target_ink = false;
        return false;
    }
#if defined(KELBO_CONSOLE)
    // Through the uncached window of the same memory: the display reads
    // memory, not the CPU's cache, so pixels must not wait in the cache.
    const uintptr_t physical = reinterpret_cast<uintptr_t>(top) & 0x1FFFFFFFu;
    uint8_t* base = reinterpret_cast<uint8_t*>(physical | 0xA0000000u);
#else
    // The simulated console's buffer.
    uint8_t* base = static_cast<uint8_t*>(top);
#endif
    have_target = true;
    target_ink = format == DISPLAY_PIXEL_8888 && width == kInkStride;
    if (base == target.base && width == target.stride && format == target.format) return true;
    const Target old = target;
    target = Target{base, width, format};
    replay(old);
    return true;
}

// ---- Painting ---------------------------------------------------------------

using draw::pixel_value;

// Pixels [x1, x2) of line y in one value.
void paint_span(int32_t x1, int32_t x2, int32_t y, uint32_t v) {
    if (target.format == DISPLAY_PIXEL_8888) {
        uint32_t* p = reinterpret_cast<uint32_t*>(target.base) + (uint32_t)y * (uint32_t)target.stride + x1;
        int32_t n = x2 - x1;
        for (; n >= 32; n -= 32, p += 32) {
#pragma GCC unroll 32
            for (int32_t k = 0; k < 32; ++k) store32(p + k, v);
        }
        for (; n > 0; --n, ++p) store32(p, v);
        return;
    }
    uint16_t* p = reinterpret_cast<uint16_t*>(target.base) + (uint32_t)y * (uint32_t)target.stride + x1;
    uint16_t* const end = p + (x2 - x1);
    if ((reinterpret_cast<uintptr_t>(p) & 2u) != 0 && p < end) store16(p++, v);
    // Two pixels a word where the line is word-aligned.
    const uint32_t pair = v | v << 16;
    for (; end - p >= 2; p += 2) store32(reinterpret_cast<uint32_t*>(p), pair);
    if (p < end) store16(p, v);
}

void paint_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
    const uint32_t v = pixel_value(color, target.format);
    if (target.format != DISPLAY_PIXEL_8888) {
        for (int32_t y = y1; y < y2; ++y) paint_span(x1, x2, y, v);
        return;
    }
    uint32_t* line = reinterpret_cast<uint32_t*>(target.base) + (uint32_t)y1 * (uint32_t)target.stride + x1;
    const int32_t n = x2 - x1;
    for (int32_t y = y1; y < y2; ++y, line += target.stride) {
        uint32_t* p = line;
        int32_t k = n;
        for (; k >= 32; k -= 32, p += 32) {
#pragma GCC unroll 32
            for (int32_t i = 0; i < 32; ++i) store32(p + i, v);
        }
        for (; k > 0; --k, ++p) store32(p, v);
    }
}

// A fill, skipped when the same rectangle was last filled in the same colour
// and nothing has painted over it since.
void fill(int64_t l, int64_t t, int64_t r, int64_t b, uint32_t color) {
    if (!draw::clip(l, t, r, b)) return;
    const int32_t x1 = (int32_t)l, y1 = (int32_t)t, x2 = (int32_t)r, y2 = (int32_t)b;
    if (x1 == 0 && y1 == 0 && x2 == kScreenWidth && y2 == kScreenHeight) {
        // The whole screen: nothing drawn before it shows any more.
        forget_all();
        paint_rect(x1, y1, x2, y2, color);
        scene.ground_valid = true;
        scene.ground = color;
        return;
    }
    uint32_t candidates = memory.band_fills[y1 >> 3] & memory.live_fills;
    int32_t i = 0;
    // From the first byte with a candidate: a row's fill is one of the last slots taken.
    if (candidates != 0)
        while ((candidates & 0xFFu) == 0) candidates >>= 8, i += 8;
    for (; candidates != 0; ++i, candidates >>= 1) {
        const Fill& f = memory.fills[i];
        if ((candidates & 1u) != 0 && f.x1 == x1 && f.y1 == y1 && f.x2 == x2 && f.y2 == y2 && f.color == color)
            return;
    }
    // Over blocks unmarked since the whole screen was filled in this colour
    // there is nothing to paint.
    const bool covered = mark(x1, y1, x2, y2);
    if (covered) forget(x1, y1, x2, y2);
    if (covered || !scene.ground_valid || color != scene.ground) paint_rect(x1, y1, x2, y2, color);
    // Remember it in a free slot, or in the next one round.
    int32_t slot = -1;
    for (int32_t i = 0; i < kFillSlots && slot < 0; ++i)
        if ((memory.live_fills & (1u << i)) == 0) slot = i;
    if (slot < 0) {
        slot = (int32_t)(memory.next_fill++ % kFillSlots);
        forget_fill(slot);
    }
    memory.fills[slot] = Fill{x1, y1, x2, y2, color};
    memory.live_fills |= 1u << slot;
    for (int32_t band = y1 >> 3; band <= (y2 - 1) >> 3; ++band) memory.band_fills[band] |= 1u << slot;
}

// The pixels of every 4-pixel piece of a glyph row in the last two colours
// drawn (a screen mostly has one or two pairs): a row is then two look-ups.
struct Palette {
    uint32_t on, off;
    bool valid;
    uint32_t words[16][4];
};
Palette palette;

__attribute__((noinline)) void build_palette(uint32_t on, uint32_t off) {
    for (uint32_t n = 0; n < 16; ++n)
        for (uint32_t k = 0; k < 4; ++k) palette.words[n][k] = (n >> (3 - k) & 1u) != 0 ? on : off;
    palette.on = on, palette.off = off, palette.valid = true;
}

inline const Palette& palette_for(uint32_t on, uint32_t off) {
    if (palette.on != on || palette.off != off || !palette.valid) build_palette(on, off);
    return palette;
}

__attribute__((always_inline)) inline void store4(uint32_t* p, const uint32_t* v) {
    store32(p, v[0]), store32(p + 1, v[1]), store32(p + 2, v[2]), store32(p + 3, v[3]);
}

// Two bits of a glyph row doubled into the 4-bit piece of a 16-pixel cell.
constexpr uint8_t kDoubled[4] = {0x0, 0x3, 0xC, 0xF};

// The glyph rows of a whole cell at (x, y), w = 8 or 16 (a 16-pixel cell
// shows the glyph doubled in width), one row at a time: no test per pixel.
void paint_glyph(int32_t x, int32_t y, int32_t w, uint64_t rows, uint32_t on, uint32_t off) {
    const int32_t stride = target.stride;
    if (target.format == DISPLAY_PIXEL_8888) {
        const uint32_t* pal = &palette_for(on, off).words[0][0];
        uint32_t* line = reinterpret_cast<uint32_t*>(target.base) + (uint32_t)y * (uint32_t)stride + x;
        // Rows 0 to 3 in the high word, the top row in its top byte.
        uint32_t half = (uint32_t)(rows >> 32);
        for (int32_t h = 0; h < 2; ++h, half = (uint32_t)rows) {
            for (int32_t r = 0; r < 4; ++r, half <<= 8, line += stride) {
                if (w == 8) {
                    store4(line, pal + (half >> 28) * 4);
                    store4(line + 4, pal + (half >> 22 & 0x3Cu));
                } else {
                    store4(line, pal + kDoubled[half >> 30] * 4);
                    store4(line + 4, pal + kDoubled[half >> 28 & 3u] * 4);
                    store4(line + 8, pal + kDoubled[half >> 26 & 3u] * 4);
                    store4(line + 12, pal + kDoubled[half >> 24 & 3u] * 4);
                }
            }
        }
        return;
    }
    uint16_t* line = reinterpret_cast<uint16_t*>(target.base) + (uint32_t)y * (uint32_t)stride + x;
    const bool pairs = ((reinterpret_cast<uintptr_t>(line) | (uint32_t)stride * 2u) & 3u) == 0;
    // The four pixel pairs a word can hold, the left pixel in the low half.
    const uint32_t pair[4] = {off | off << 16, on | off << 16, off | on << 16, on | on << 16};
    for (int32_t r = 0; r < 8; ++r, line += stride) {
        const uint32_t bits = draw::glyph_row(rows, r);
        uint32_t* words = reinterpret_cast<uint32_t*>(line);
        if (pairs && w == 8) {
            store32(words, pair[(bits >> 7 & 1u) | (bits >> 5 & 2u)]);
            store32(words + 1, pair[(bits >> 5 & 1u) | (bits >> 3 & 2u)]);
            store32(words + 2, pair[(bits >> 3 & 1u) | (bits >> 1 & 2u)]);
            store32(words + 3, pair[(bits >> 1 & 1u) | (bits << 1 & 2u)]);
        } else if (pairs) {
            for (int32_t i = 0; i < 8; ++i) store32(words + i, pair[(bits >> (7 - i) & 1u) * 3u]);
        } else {
            for (int32_t i = 0; i < w; ++i) store16(line + i, (bits >> (7 - (w == 16 ? i >> 1 : i)) & 1u) != 0 ? on : off);
        }
    }
}

// Any glyph cell `what` at (x, y), clipped to the screen.
void paint_any_cell(int32_t x, int32_t y, uint32_t what, uint32_t fg, uint32_t bg) {
    const int32_t w = cell_width(what);
    const uint64_t rows = w == 16 ? draw::glyph_rows((uint16_t)what) : draw::kByteGlyphs.rows[what & 0xFFu];
    const uint32_t on = target.format == DISPLAY_PIXEL_8888 ? fg : pixel_value(fg, target.format);
    const uint32_t off = target.format == DISPLAY_PIXEL_8888 ? bg : pixel_value(bg, target.format);
    if (x >= 0 && y >= 0 && x + w <= kScreenWidth && y + 8 <= kScreenHeight) return paint_glyph(x, y, w, rows, on, off);
    int64_t x1 = x, y1 = y, x2 = x + w, y2 = y + 8;
    if (!draw::clip(x1, y1, x2, y2)) return;
    for (int32_t py = (int32_t)y1; py < (int32_t)y2; ++py)
        for (int32_t px = (int32_t)x1; px < (int32_t)x2; ++px) {
            const uint32_t v = draw::glyph_pixel(rows, w, px - x, py - y) ? on : off;
            const uint32_t index = (uint32_t)py * (uint32_t)target.stride + (uint32_t)px;
            if (target.format == DISPLAY_PIXEL_8888) store32(reinterpret_cast<uint32_t*>(target.base) + index, v);
            else store16(reinterpret_cast<uint16_t*>(target.base) + index, v);
        }
}

inline uint32_t cell_what(const char* bytes, int32_t n) {
    return n == 2 ? (uint32_t)(uint8_t)bytes[0] << 8 | (uint8_t)bytes[1] : (uint8_t)bytes[0];
}

// Remembers a cell drawn whole at (x, y), its top-left corner on the screen
// and its whole height on it.
inline void remember(Cell& cell, uint32_t x, uint32_t y, uint32_t what, uint32_t fg, uint32_t bg) {
    cell = Cell{x | y << 16, what, fg, bg};
    const uint32_t bit = 1u << ((x >> 3) & 31u);
    memory.band_cells[y >> 3][x >> 8] |= bit;
    if (((x | y) & 7u) != 0 || what > 0xFFu) memory.band_spill[y >> 3][x >> 8] |= bit;
}

inline uint32_t colour(uint32_t color) {
    return target.format == DISPLAY_PIXEL_8888 ? color : pixel_value(color, target.format);
}

// The 8 rows of an 8-pixel glyph in 32-bit pixels: per row two 4-pixel
// pieces from the palette (offsets in bytes: a piece is 16).
__attribute__((noinline)) void paint_8888_narrow(uint32_t* line, int32_t stride, const uint32_t* pal, uint64_t rows) {
    const uint8_t* const base = reinterpret_cast<const uint8_t*>(pal);
    uint32_t half = (uint32_t)(rows >> 32);
    for (int32_t h = 0; h < 2; ++h, half = (uint32_t)rows) {
        for (int32_t r = 0; r < 4; ++r, half <<= 8, line += stride) {
            store4(line, reinterpret_cast<const uint32_t*>(base + (half >> 24 & 0xF0u)));
            store4(line + 4, reinterpret_cast<const uint32_t*>(base + (half >> 20 & 0xF0u)));
        }
    }
}

// mark() for an 8 x 8 cell at (x, y) on the screen, in one word of marks or
// across two.
inline bool mark_narrow(int32_t x, int32_t y) {
    const int32_t j1 = x >> 2, i = j1 >> 5;
    const uint32_t cells = (x & 3) != 0 ? 7u : 3u;
    const uint32_t m = cells << (j1 & 31);
    uint32_t* strip = &memory.marks[y >> 1][i];
    scene.blank = false;
    const int32_t n = 4 + (y & 1);  // a fifth strip for an odd line
    uint32_t seen = 0;
    if (__builtin_expect(x >> 7 == (x + 7) >> 7, 1)) {
        for (int32_t k = 0; k < n; ++k, strip += kBlockWords) {
            const uint32_t v = strip[0];
            seen |= v & m;
            strip[0] = v | m;
        }
    } else {  // blocks 31 and on: the rest in the next word's low bits
        const uint32_t m1 = cells >> (32 - (j1 & 31));
        for (int32_t k = 0; k < n; ++k, strip += kBlockWords) {
            const uint32_t v = strip[0], u = strip[1];
            seen |= (v & m) | (u & m1);
            strip[0] = v | m, strip[1] = u | m1;
        }
    }
    return seen != 0;
}

// The set pixels of each glyph row byte, leftmost first: their columns times
// 4 (their offsets in 32-bit pixels), 3 bits each from bit 2 on, and a bit
// above the last. One shift of 3 a pixel takes the next column to bits 2 to
// 4 (what is left below them is masked off); a row is done when the value is
// under kInkLeft.
constexpr uint32_t kInkLeft = 8;
struct InkTable {
    uint32_t e[256];
};
constexpr InkTable make_ink_table() {
    InkTable t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t v = 0, at = 2;
        for (uint32_t k = 0; k < 8; ++k)
            if ((b >> (7 - k) & 1u) != 0) v |= k << at, at += 3;
        t.e[b] = v | 1u << at;
    }
    return t;
}
constexpr InkTable kInk = make_ink_table();

// Of a cell w pixels wide at (x, y), wholly on the screen: the pixels set in
// `on_rows` in `on`, those set in `off_rows` in `off`, no other (the rest
// already shows what the cell needs). A 16-pixel cell doubles each column.
template <typename Pixel>
void paint_bits(Pixel* line, int32_t stride, int32_t w, uint64_t on_rows, uint64_t off_rows, uint32_t on,
                uint32_t off) {
    for (int32_t r = 0; r < 8; ++r, line += stride) {
        const uint32_t shift = 56 - 8 * (uint32_t)r;
        for (int32_t pass = 0; pass < 2; ++pass) {
            const uint32_t bits = (uint32_t)((pass == 0 ? on_rows : off_rows) >> shift) & 0xFFu;
            if (bits == 0) continue;
            const uint32_t v = pass == 0 ? on : off;
            if (w == 8) {
                for (uint32_t e = kInk.e[bits]; e >= kInkLeft; e >>= 3) line[e >> 2 & 7u] = (Pixel)v;
            } else {
                for (uint32_t e = kInk.e[bits]; e >= kInkLeft; e >>= 3) {
                    line[2 * (e >> 2 & 7u)] = (Pixel)v;
                    line[2 * (e >> 2 & 7u) + 1] = (Pixel)v;
                }
            }
        }
    }
}

// The ink of every single-byte glyph in 32-bit pixels on lines of kInkStride
// pixels: the byte offsets of its set pixels from its top-left corner, glyph
// after glyph (those of byte b from first[b] to first[b + 1]).
constexpr uint32_t ink_pixels() {
    uint32_t n = 0;
    for (uint32_t b = 0; b < 256; ++b)
        for (uint64_t rows = draw::kByteGlyphs.rows[b]; rows != 0; rows &= rows - 1) ++n;
    return n;
}
struct InkOffsets {
    uint16_t first[257];
    uint16_t at[ink_pixels()];
};
constexpr InkOffsets make_ink_offsets() {
    InkOffsets t{};
    uint32_t n = 0;
    for (uint32_t b = 0; b < 256; ++b) {
        t.first[b] = (uint16_t)n;
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t c = 0; c < 8; ++c)
                if ((draw::glyph_row(draw::kByteGlyphs.rows[b], (int32_t)r) >> (7 - c) & 1u) != 0)
                    t.at[n++] = (uint16_t)(4 * (r * (uint32_t)kInkStride + c));
    }
    t.first[256] = (uint16_t)n;
    return t;
}
constexpr InkOffsets kInkAt = make_ink_offsets();
static_assert(4 * (7 * kInkStride + 7) <= 0xFFFF, "an ink offset fits 16 bits");

// The ink of single-byte glyph b in v at `line` (32-bit pixels, lines of
// kInkStride): the browser's new glyphs over the cleared screen, and its
// glyphs that only change colour. One store a pixel and nothing per row. A
// function of its own without a frame, so that its callers need none either.
__attribute__((noinline)) int32_t paint_ink_glyph(uint32_t* line, uint32_t b, uint32_t v) {
    uint8_t* const base = reinterpret_cast<uint8_t*>(line);
    const uint16_t* const end = &kInkAt.at[0] + kInkAt.first[b + 1];
    for (const uint16_t* p = &kInkAt.at[0] + kInkAt.first[b]; p != end; ++p)
        store32(reinterpret_cast<uint32_t*>(base + *p), v);
    return 0;
}

__attribute__((noinline)) void paint_ink(int32_t x, int32_t y, int32_t w, uint64_t on_rows, uint64_t off_rows,
                                         uint32_t fg, uint32_t bg) {
    const uint32_t index = (uint32_t)y * (uint32_t)target.stride + (uint32_t)x;
    if (target.format == DISPLAY_PIXEL_8888)
        paint_bits(reinterpret_cast<volatile uint32_t*>(target.base) + index, target.stride, w, on_rows, off_rows, fg, bg);
    else
        paint_bits(reinterpret_cast<volatile uint16_t*>(target.base) + index, target.stride, w, on_rows, off_rows,
                   pixel_value(fg, target.format), pixel_value(bg, target.format));
}

// A glyph cell of w pixels at (x, y) whose corner is on the screen and whose
// whole height is; it is remembered in `cell`. It is new or changed. In
// place of a remembered cell as wide nothing else lies under it (remembered
// cells and fills share no pixel with anything painted later): on the same
// background only the pixels that differ are painted. Over blocks unmarked
// since the whole screen was filled in its background colour only its ink is.
void paint_cell(Cell& cell, int32_t x, int32_t y, uint32_t what, uint64_t rows, uint32_t fg, uint32_t bg) {
    const int32_t w = cell_width(what);
    const bool whole = x + w <= kScreenWidth;
    const int32_t x2 = whole ? x + w : kScreenWidth;
    if (cell.where == ((uint32_t)x | (uint32_t)y << 16) && cell_width(cell.what) == w) {
        if (whole && cell.bg == bg) {
            const uint64_t old = w == 16 ? draw::glyph_rows((uint16_t)cell.what) : draw::kByteGlyphs.rows[cell.what];
            paint_ink(x, y, w, cell.fg == fg ? rows & ~old : rows, old & ~rows, fg, bg);
            remember(cell, (uint32_t)x, (uint32_t)y, what, fg, bg);
            return;
        }
    } else if (w == 8 && whole ? mark_narrow(x, y) : mark(x, y, x2, y + 8)) {
        forget(x, y, x2, y + 8);
    } else if (whole && scene.ground_valid && bg == scene.ground) {
        paint_ink(x, y, w, rows, 0, fg, bg);
        remember(cell, (uint32_t)x, (uint32_t)y, what, fg, bg);
        return;
    }
    if (target.format == DISPLAY_PIXEL_8888 && w == 8 && whole) {
        paint_8888_narrow(reinterpret_cast<uint32_t*>(target.base) + (uint32_t)y * (uint32_t)target.stride + x,
                          target.stride, &palette_for(fg, bg).words[0][0], rows);
    } else if (whole) {
        paint_glyph(x, y, w, rows, colour(fg), colour(bg));
    } else {  // the last glyph of a full row, cut by the right edge
        paint_any_cell(x, y, what, fg, bg);
    }
    // A cut cell is remembered too: the same call cuts it the same way.
    remember(cell, (uint32_t)x, (uint32_t)y, what, fg, bg);
}

// One cell of n (1 or 2) bytes at (x, y) anywhere: off the screen in part (or
// whole), it is painted pixel by pixel and not remembered.
void draw_cell(int64_t x, int64_t y, uint32_t fg, uint32_t bg, const char* bytes, int32_t n) {
    const uint32_t what = cell_what(bytes, n);
    if (x >= 0 && x < kScreenWidth && y >= 0 && y + 8 <= kScreenHeight) {
        Cell& cell = memory.cells[y >> 3][x >> 3];
        if (cell.where == ((uint32_t)x | (uint32_t)y << 16) && cell.what == what && cell.fg == fg && cell.bg == bg)
            return;
        paint_cell(cell, (int32_t)x, (int32_t)y, what, draw::cell_glyph(bytes, n), fg, bg);
        return;
    }
    const int32_t w = 8 * n;
    int64_t x1 = x, y1 = y, x2 = x + w, y2 = y + 8;
    if (!draw::clip(x1, y1, x2, y2)) return;
    if (mark((int32_t)x1, (int32_t)y1, (int32_t)x2, (int32_t)y2)) forget((int32_t)x1, (int32_t)y1, (int32_t)x2, (int32_t)y2);
    paint_any_cell((int32_t)x, (int32_t)y, what, fg, bg);
    log_op((int32_t)x, (int32_t)y, (int32_t)x + w, (int32_t)y + 8, what, fg, bg);
}

// The display switched from `old` to the current target during a visit:
// paints there everything drawn since the acquire, in the order it lies.
// Should the log have run full, what is missing from it is still in the old
// buffer, copied when the two have the same layout.
void replay(const Target& old) {
    if (scene.blank && !scene.ground_valid) return;  // nothing drawn since the acquire
    if (scene.log_lost && old.base != nullptr && old.stride == target.stride && old.format == target.format) {
        const int32_t bytes = kScreenWidth * draw::bytes_per_pixel(target.format);
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            const uint32_t offset = (uint32_t)y * (uint32_t)target.stride * (uint32_t)draw::bytes_per_pixel(target.format);
            const uint32_t* from = reinterpret_cast<const uint32_t*>(old.base + offset);
            uint32_t* to = reinterpret_cast<uint32_t*>(target.base + offset);
            for (int32_t i = 0; i < bytes / 4; ++i) store32(to + i, *reinterpret_cast<const volatile uint32_t*>(from + i));
        }
        return;
    }
    if (scene.ground_valid) paint_rect(0, 0, kScreenWidth, kScreenHeight, scene.ground);
    for (int32_t i = 0; i < scene.log_count; ++i) {
        const Op& op = scene.log[i];
        if (op.what == 0) paint_rect(op.x1, op.y1, op.x2, op.y2, op.c1);
        else paint_any_cell(op.x1, op.y1, op.what, op.c1, op.c2);
    }
    const uint32_t live = memory.live_fills;
    for (int32_t i = 0; i < kFillSlots; ++i) {
        const Fill& f = memory.fills[i];
        if ((live & (1u << i)) != 0) paint_rect(f.x1, f.y1, f.x2, f.y2, f.color);
    }
    for (int32_t b = 0; b < kBands; ++b)
        for (int32_t c = 0; c < kColumns; ++c) {
            const Cell& cell = memory.cells[b][c];
            if (cell.where != kNowhere)
                paint_any_cell((int32_t)(cell.where & 0xFFFFu), (int32_t)(cell.where >> 16), cell.what, cell.fg, cell.bg);
        }
}

// Any text, cell by cell.
__attribute__((noinline)) void print_cells(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* text) {
    for (int32_t i = 0; text[i] != '\0';) {
        const int64_t cx = (int64_t)x + 8 * (int64_t)i;
        if (cx >= kScreenWidth) break;  // nothing further is on the screen
        const int32_t n = draw::cell_bytes(&text[i]);
        draw_cell(cx, y, fg, bg, &text[i], n);
        i += n;
    }
}

}  // namespace

extern "C" void trevamenu_reset(void) {
    setup_mode = 0;
    have_target = target_ink = false;
    forget_all();
}

// The library keeps nothing behind the canvas; it only refuses to draw
// without one, as the module always passes it.
extern "C" int32_t trevamenu_setup(int32_t mode) {
    setup_mode = mode;
    have_target = target_ink = false;
    forget_all();
    return 0;
}

// Called at the start of every visit: the game has drawn since the last one,
// so nothing remembered can be trusted.
extern "C" int32_t trevamenu_acquire_display(int32_t, int32_t, MenuCanvas* canvas) {
    if (canvas == nullptr) return 0;
    forget_all();
    target = Target{nullptr, 0, 0};
    return refresh_target() ? 1 : 0;
}

namespace {

// Everything print_changed leaves.
__attribute__((noinline)) int32_t print_other(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* text) {
    if (!have_target && !refresh_target()) return 0;
    print_cells(x, y, fg, bg, text);
    return 0;
}

// paint_cell for a single-byte glyph, wholly on the screen.
__attribute__((noinline)) int32_t paint_byte_cell(int32_t x, int32_t y, uint32_t fg, uint32_t bg, uint32_t b0) {
    paint_cell(memory.cells[(uint32_t)y >> 3][(uint32_t)x >> 3], x, y, b0, draw::kByteGlyphs.rows[b0], fg, bg);
    return 0;
}

inline uint32_t* ink_line(int32_t x, int32_t y) {
    return reinterpret_cast<uint32_t*>(target.base) + ((uint32_t)y * (uint32_t)kInkStride + (uint32_t)x);
}

// A new single-byte glyph (target_ink) on the colour of the last fill of the
// whole screen: over unmarked blocks only its ink is painted; anything else is
// paint_cell's. Without a frame: it ends in a jump to either.
__attribute__((noinline)) int32_t new_ink_cell_any(int32_t x, int32_t y, uint32_t fg, uint32_t bg, uint32_t b0) {
    if (mark_narrow(x, y)) return paint_byte_cell(x, y, fg, bg, b0);
    remember(memory.cells[(uint32_t)y >> 3][(uint32_t)x >> 3], (uint32_t)x, (uint32_t)y, b0, fg, bg);
    return paint_ink_glyph(ink_line(x, y), b0, fg);
}

// new_ink_cell_any with mark_narrow unrolled, for a cell on an even line
// whose two blocks of marks lie in one word (the browser's rows but three
// cells). Apart from it, so that neither needs a frame. `cell` is the
// square's entry. GCC's scheduling before register allocation keeps the
// marks' words in saved registers (a frame of four); without it, one.
__attribute__((noinline, optimize("no-schedule-insns"))) int32_t new_ink_cell(int32_t x, int32_t y, uint32_t fg, uint32_t bg, uint32_t b0, Cell& cell) {
    if (__builtin_expect((((uint32_t)x & 3u) | ((uint32_t)y & 1u)) != 0 || ((uint32_t)x & 0x7Fu) == 0x7Cu, 0))
        return new_ink_cell_any(x, y, fg, bg, b0);
    uint32_t* const strip = &memory.marks[(uint32_t)y >> 1][(uint32_t)x >> 7];
    const uint32_t m = 3u << ((uint32_t)x >> 2 & 31u);
    // Marked whatever was there (as mark_narrow does), so that no mark is
    // held in a register.
    uint32_t seen = 0;
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
        const uint32_t v = strip[k * kBlockWords];
        seen |= v;
        strip[k * kBlockWords] = v | m;
    }
    scene.blank = false;
    if (__builtin_expect((seen & m) != 0, 0)) return paint_byte_cell(x, y, fg, bg, b0);
    remember(cell, (uint32_t)x, (uint32_t)y, b0, fg, bg);
    return paint_ink_glyph(ink_line(x, y), b0, fg);
}

// Everything but an unchanged glyph. A changed single-byte glyph wholly on
// the screen goes straight to paint_cell (the browser's in 32-bit pixels
// through the steps above); anything else on to print_other. `square` is the
// entry of (x, y)'s square that trevamenu_print found, wherever y lies on the
// screen and text is not null.
__attribute__((noinline)) int32_t print_changed(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* text,
                                                MenuCanvas* canvas, Cell* square) {
    if ((uint32_t)x <= (uint32_t)(kScreenWidth - 8) && (uint32_t)y <= (uint32_t)(kScreenHeight - 8) && text != nullptr &&
        canvas != nullptr) {
        const uint32_t b0 = (uint8_t)text[0];
        if (b0 != 0 && text[1] == '\0') {
            // The browser's glyphs in 32-bit pixels: new ones over the
            // cleared screen, and the same glyph in another colour (the
            // cursor moved), paint their ink alone (paint_cell's rules,
            // without a frame).
            if (target_ink) {
                Cell& cell = *square;
                if (cell.where == ((uint32_t)x | (uint32_t)y << 16)) {
                    if (cell.what == b0 && cell.bg == bg) {
                        cell.fg = fg;
                        return paint_ink_glyph(ink_line(x, y), b0, fg);
                    }
                } else if (scene.ground_valid && bg == scene.ground) {
                    return new_ink_cell(x, y, fg, bg, b0, cell);
                }
            }
            if (have_target) return paint_byte_cell(x, y, fg, bg, b0);
        }
    }
    // A text starting right of the screen or below it draws nothing: the
    // end of a long row costs a compare a glyph.
    if (x >= kScreenWidth || y >= kScreenHeight || text == nullptr || canvas == nullptr) return 0;
    return print_other(x, y, fg, bg, text);
}

}  // namespace

extern "C" int32_t trevamenu_print(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* text,
                                   MenuCanvas* canvas) {
    // The browser's rows come one glyph a call, redrawn every frame: an
    // unchanged glyph (a byte, or a double-byte pair) is found before
    // anything else, with no frame of its own. Its square is found from x by a mask whatever x is:
    // a remembered cell's place matches only an x that is its own or lies a
    // multiple of 65,536 pixels off (a text wholly off the screen, which
    // draws nothing either way). No cell remembers byte 0, so an empty text
    // never matches and its second byte is never read. Without a canvas the
    // library draws nothing, and a match draws nothing.
    Cell* square = nullptr;
    if ((uint32_t)y <= (uint32_t)(kScreenHeight - 8) && text != nullptr) {
        square = reinterpret_cast<Cell*>(reinterpret_cast<uint8_t*>(memory.cells) + (((uint32_t)y & 0x1F8u) << 7) +
                                         (((uint32_t)x & 0x1F8u) << 1));
        const Cell& cell = *square;
        // Loaded before the place is compared: the loads fill the branches'
        // delay slots.
        const uint32_t what = cell.what, b0 = (uint8_t)text[0];
        if (cell.where == ((uint32_t)x | (uint32_t)y << 16)) {
            if (what == b0) {
                if (((uint8_t)text[1] | (cell.fg ^ fg) | (cell.bg ^ bg)) == 0) return 0;
            } else if (what >> 8 == b0 && what > 0xFFu && (uint8_t)text[1] == (what & 0xFFu)) {
                // A pair (Shift-JIS names): its lead and partner, nothing after.
                if (((uint8_t)text[2] | (cell.fg ^ fg) | (cell.bg ^ bg)) == 0) return 0;
            }
        }
    }
    return print_changed(x, y, fg, bg, text, canvas, square);
}

extern "C" int32_t trevamenu_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                                       MenuCanvas* canvas) {
    if (canvas == nullptr || !refresh_target()) return 0;
    fill(x1, y1, x2, y2, color);
    return 0;
}

extern "C" int32_t trevamenu_frame_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                                        MenuCanvas* canvas) {
    if (canvas == nullptr || x1 >= x2 || y1 >= y2 || !refresh_target()) return 0;
    const int64_t l = x1, top = y1, r = x2, b = y2;
    fill(l, top, r, top + 1, color);  // top
    fill(l, b - 1, r, b, color);      // bottom
    fill(l, top, l + 1, b, color);    // left
    fill(r - 1, top, r, b, color);    // right
    return 0;
}
