// The drawing library "trevaMenu": the five operations draw straight into the
// frame buffer the display shows, in whatever pixel format the running
// application chose. The console runs this code, and so does the simulated
// console on its own frame buffer (sim/menu_lib.cpp records around it).
// Glyphs, Shift-JIS pairs and clipping are draw/glyphs.h, colour words and
// pixel formats draw/pixels.h.
#include <stdint.h>

#include "draw/glyphs.h"
#include "draw/pixels.h"
#include "lib/trevamenu/display.h"
#include "lib/trevamenu/menu.h"

namespace {

int32_t setup_mode;

struct Target {
    uint8_t* base;
    int32_t stride;  // pixels per line
    int32_t format;
};

// The frame buffer the display shows now. The application's threads are
// frozen while the menu draws, so it stays the same between calls; asking
// again each time costs little and never draws into a buffer the game has
// since dropped.
bool current_target(Target& t) {
    void* top = nullptr;
    int32_t width = 0, format = 0;
    if (sceDisplayGetFrameBuf(&top, &width, &format, 0) < 0 || top == nullptr) return false;
    if (width < draw::kScreenWidth || format < DISPLAY_PIXEL_565 || format > DISPLAY_PIXEL_8888) return false;
#if defined(KELBO_CONSOLE) && !defined(KELBO_PLAIN_FRAME_BUFFER)
    // Through the uncached window of the same memory: the display reads
    // memory, not the CPU's cache, so pixels must not wait in the cache.
    const uintptr_t physical = reinterpret_cast<uintptr_t>(top) & 0x1FFFFFFFu;
    t.base = reinterpret_cast<uint8_t*>(physical | 0xA0000000u);
#else
    // The simulated console's buffer, or a measurement's plain memory.
    t.base = static_cast<uint8_t*>(top);
#endif
    t.stride = width;
    t.format = format;
    return true;
}

using draw::pixel_value;

// Every store into the frame buffer goes through these two. The console's
// measurement build lists the address of each such store instruction in a
// section of its own, so that a trace of the executed instructions counts
// pixel stores exactly; the code is otherwise the same.
#if defined(KELBO_COUNT_PIXEL_STORES)
#define KELBO_PIXEL_STORE(insn, p, v)                                                                  \
    asm volatile("1: " insn " %1, %0\n\t.pushsection .pixel_stores, \"a\"\n\t.word 1b\n\t.popsection" \
                 : "=m"(*(p))                                                                          \
                 : "r"(v))
inline void store32(uint32_t* p, uint32_t v) { KELBO_PIXEL_STORE("sw", p, v); }
inline void store16(uint16_t* p, uint32_t v) { KELBO_PIXEL_STORE("sh", p, v); }
#else
inline void store32(uint32_t* p, uint32_t v) { *reinterpret_cast<volatile uint32_t*>(p) = v; }
inline void store16(uint16_t* p, uint32_t v) { *reinterpret_cast<volatile uint16_t*>(p) = (uint16_t)v; }
#endif

inline void put(const Target& t, int32_t x, int32_t y, uint32_t value) {
    const uint32_t index = (uint32_t)y * (uint32_t)t.stride + (uint32_t)x;
    if (t.format == DISPLAY_PIXEL_8888) store32(reinterpret_cast<uint32_t*>(t.base) + index, value);
    else store16(reinterpret_cast<uint16_t*>(t.base) + index, value);
}

void fill(const Target& t, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t color) {
    if (!draw::clip(x1, y1, x2, y2)) return;
    const uint32_t v = pixel_value(color, t.format);
    for (int32_t y = (int32_t)y1; y < (int32_t)y2; ++y)
        for (int32_t x = (int32_t)x1; x < (int32_t)x2; ++x) put(t, x, y, v);
}

void draw_cell(const Target& t, int64_t x, int64_t y, int32_t w, uint32_t fg, uint32_t bg, const char* bytes,
               int32_t n) {
    int64_t x1 = x, y1 = y, x2 = x + w, y2 = y + draw::kCellHeight;
    if (!draw::clip(x1, y1, x2, y2)) return;
    const uint64_t rows = draw::cell_glyph(bytes, n);
    const uint32_t on = pixel_value(fg, t.format), off = pixel_value(bg, t.format);
    for (int32_t py = (int32_t)y1; py < (int32_t)y2; ++py)
        for (int32_t px = (int32_t)x1; px < (int32_t)x2; ++px)
            put(t, px, py, draw::glyph_pixel(rows, w, (int32_t)(px - x), (int32_t)(py - y)) ? on : off);
}

}  // namespace

extern "C" void trevamenu_reset(void) { setup_mode = 0; }

// The library keeps nothing behind the canvas; it only refuses to draw
// without one, as the module always passes it.
extern "C" int32_t trevamenu_setup(int32_t mode) {
    setup_mode = mode;
    return 0;
}

extern "C" int32_t trevamenu_acquire_display(int32_t, int32_t, MenuCanvas* canvas) {
    Target t;
    return canvas != nullptr && current_target(t) ? 1 : 0;
}

extern "C" int32_t trevamenu_print(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* text,
                                   MenuCanvas* canvas) {
    Target t;
    if (canvas == nullptr || text == nullptr || !current_target(t)) return 0;
    for (int32_t i = 0; text[i] != '\0';) {
        const int64_t cx = (int64_t)x + 8 * (int64_t)i;
        if (cx >= draw::kScreenWidth) break;  // nothing further is on the screen
        const int32_t n = draw::cell_bytes(&text[i]);
        draw_cell(t, cx, y, 8 * n, fg, bg, &text[i], n);
        i += n;
    }
    return 0;
}

extern "C" int32_t trevamenu_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                                       MenuCanvas* canvas) {
    Target t;
    if (canvas == nullptr || !current_target(t)) return 0;
    fill(t, x1, y1, x2, y2, color);
    return 0;
}

extern "C" int32_t trevamenu_frame_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                                        MenuCanvas* canvas) {
    Target t;
    if (canvas == nullptr || x1 >= x2 || y1 >= y2 || !current_target(t)) return 0;
    const int64_t l = x1, top = y1, r = x2, b = y2;
    fill(t, l, top, r, top + 1, color);  // top
    fill(t, l, b - 1, r, b, color);      // bottom
    fill(t, l, top, l + 1, b, color);    // left
    fill(t, r - 1, top, r, b, color);    // right
    return 0;
}
