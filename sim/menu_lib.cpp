// The menu-drawing library "trevaMenu" as the simulated console serves it:
// the library's own code (lib/trevamenu) draws into the simulated display's
// frame buffer (sim/frame_buffer.cpp); this layer around it only records what
// tests and scripts read: the draw log and the text view.
//
// The text view: every glyph cell drawn by menu_print is remembered with its
// place, colours and bytes until any later drawing (library or application)
// paints one of its pixels. An owner map (one slot id per pixel) finds the
// cells a drawing covers without scanning them all.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw/glyphs.h"
#include "lib/trevamenu/menu.h"
#include "platform/menu.h"
#include "sim/frame_buffer.h"
#include "sim/internal.h"
#include "sim/kernel_state.h"
#include "sim/sim.h"

namespace {

// Glyphs, pairs and clipping are the console library's own (draw/glyphs.h).
using draw::clip;
constexpr int32_t kWidth = draw::kScreenWidth;
constexpr int32_t kHeight = draw::kScreenHeight;
// The draw log keeps the most recent calls only: a browser screen is about
// 1500 calls, redrawn many times in a long scenario.
constexpr size_t kDrawLogCap = 1u << 18;

struct Cell {
    int32_t x, y, w;
    uint32_t fg, bg;
    char bytes[2];
    uint8_t nbytes;
    bool alive;
};

struct Run {
    sim::TextRun run;
    std::string utf8;
};

struct Screen {
    std::vector<int32_t> owner;  // slot of the glyph cell that painted the pixel last, or -1
    std::vector<Cell> cells;
    std::vector<int32_t> free_slots;
    std::vector<sim::DrawCall> log;
    uint64_t version = 0;  // changes whenever the set of cells changes
    uint64_t runs_version = ~0ull;
    std::vector<Run> runs;
};

Screen& S() {
    static Screen s;
    if (s.owner.empty()) s.owner.assign((size_t)kWidth * kHeight, -1);
    return s;
}

void kill_cell(Screen& s, int32_t id) {
    Cell& c = s.cells[(size_t)id];
    int64_t x1 = c.x, y1 = c.y, x2 = (int64_t)c.x + c.w, y2 = (int64_t)c.y + 8;
    if (clip(x1, y1, x2, y2)) {
        for (int64_t y = y1; y < y2; ++y)
            for (int64_t x = x1; x < x2; ++x) {
                int32_t& o = s.owner[(size_t)(y * kWidth + x)];
                if (o == id) o = -1;
            }
    }
    c.alive = false;
    s.free_slots.push_back(id);
    ++s.version;
}

// Every cell with a pixel in the (clipped) rectangle leaves the text view.
void uncover(Screen& s, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    for (int64_t y = y1; y < y2; ++y) {
        const int32_t* row = &s.owner[(size_t)(y * kWidth)];
        for (int64_t x = x1; x < x2; ++x)
            if (row[x] >= 0) kill_cell(s, row[x]);
    }
}

// Text under a painted rectangle leaves the view.
void painted(Screen& s, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    if (clip(x1, y1, x2, y2)) uncover(s, x1, y1, x2, y2);
}

// One glyph cell the library drew, 8 or 16 pixels wide.
void record_cell(Screen& s, int64_t x, int64_t y, int32_t w, uint32_t fg, uint32_t bg, const char* bytes, int n) {
    int64_t x1 = x, y1 = y, x2 = x + w, y2 = y + 8;
    if (!clip(x1, y1, x2, y2)) return;
    uncover(s, x1, y1, x2, y2);

    int32_t id;
    if (!s.free_slots.empty()) {
        id = s.free_slots.back();
        s.free_slots.pop_back();
    } else {
        id = (int32_t)s.cells.size();
        s.cells.emplace_back();
    }
    Cell& c = s.cells[(size_t)id];
    c = Cell{(int32_t)x, (int32_t)y, w, fg, bg, {bytes[0], n == 2 ? bytes[1] : '\0'}, (uint8_t)n, true};
    ++s.version;

    for (int64_t py = y1; py < y2; ++py) std::fill(&s.owner[(size_t)(py * kWidth + x1)], &s.owner[(size_t)(py * kWidth + x2)], id);
}

void log_call(sim::Call op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c1, uint32_t c2,
              const char* text) {
    Screen& s = S();
    if (s.log.size() >= kDrawLogCap) s.log.erase(s.log.begin(), s.log.begin() + (ptrdiff_t)(kDrawLogCap / 2));
    s.log.push_back(sim::DrawCall{op, x1, y1, x2, y2, c1, c2, text != nullptr ? std::string(text) : std::string(),
                                  sim::now()});
}

bool check_canvas(const MenuCanvas* canvas, const char* op) {
    if (canvas != nullptr) return true;
    // The library keeps its state behind the canvas: without one the console crashes.
    sim::report_fault(std::string(op) + " called without a canvas");
    return false;
}

const std::string kReplacement = "\xEF\xBF\xBD";

std::string cell_utf8(const Cell& c) {
    if (c.nbytes == 1 && is_lead_byte((uint8_t)c.bytes[0])) return kReplacement;
    const std::string out = sim::sjis_to_utf8(std::string(c.bytes, c.nbytes));
    if (out.empty() || (c.nbytes == 2 && out.find(kReplacement) != std::string::npos)) return kReplacement;
    return out;
}

const std::vector<Run>& runs() {
    Screen& s = S();
    if (s.runs_version == s.version) return s.runs;
    std::vector<const Cell*> live;
    for (const Cell& c : s.cells)
        if (c.alive) live.push_back(&c);
    std::sort(live.begin(), live.end(),
              [](const Cell* a, const Cell* b) { return a->y != b->y ? a->y < b->y : a->x < b->x; });
    s.runs.clear();
    const Cell* prev = nullptr;
    for (const Cell* c : live) {
        const bool joins = prev != nullptr && prev->y == c->y && (int64_t)prev->x + prev->w == c->x &&
                           prev->fg == c->fg && prev->bg == c->bg;
        if (!joins) s.runs.push_back(Run{sim::TextRun{c->x, c->y, c->fg, c->bg, std::string()}, std::string()});
        s.runs.back().run.text.append(c->bytes, c->nbytes);
        s.runs.back().utf8 += cell_utf8(*c);
        prev = c;
    }
    s.runs_version = s.version;
    return s.runs;
}

}  // namespace

// ---- The library's five operations ------------------------------------------

extern "C" int32_t sim_menu_setup(int32_t mode) {
    SIM_ENTER(sim::Call::MenuSetup);
    log_call(sim::Call::MenuSetup, mode, 0, 0, 0, 0, 0, nullptr);
    return trevamenu_setup(mode);
}

extern "C" int32_t sim_menu_acquire_display(int32_t a, int32_t b, MenuCanvas* canvas) {
    SIM_ENTER(sim::Call::MenuAcquireDisplay);
    if (!check_canvas(canvas, "menu_acquire_display")) return 0;
    // Set from the configuration at boot; sim::set_display_ready changes it.
    // The library is asked either way: it prepares itself on each call.
    const bool ready = trevamenu_acquire_display(a, b, canvas) != 0 && sim::detail::ks().display_ready;
    log_call(sim::Call::MenuAcquireDisplay, a, b, ready ? 1 : 0, 0, 0, 0, nullptr);
    return ready ? 1 : 0;
}

// A lead byte whose second byte is the terminator is drawn alone as an
// 8-pixel box: the console shows a cut double-byte character that way.
extern "C" int32_t sim_menu_print(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* text,
                                  MenuCanvas* canvas) {
    SIM_ENTER(sim::Call::MenuPrint);
    if (!check_canvas(canvas, "menu_print")) return 0;
    log_call(sim::Call::MenuPrint, x, y, 0, 0, fg, bg, text);
    if (text == nullptr) return 0;
    trevamenu_print(x, y, fg, bg, text, canvas);
    Screen& s = S();
    for (int64_t i = 0; text[i] != '\0';) {
        const int64_t cx = (int64_t)x + 8 * i;
        if (cx >= kWidth) break;  // nothing further is on the screen
        const int32_t n = draw::cell_bytes(&text[i]);
        record_cell(s, cx, y, 8 * n, fg, bg, &text[i], n);
        i += n;
    }
    return 0;
}

extern "C" int32_t sim_menu_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                                      MenuCanvas* canvas) {
    SIM_ENTER(sim::Call::MenuFillRect);
    if (!check_canvas(canvas, "menu_fill_rect")) return 0;
    log_call(sim::Call::MenuFillRect, x1, y1, x2, y2, color, 0, nullptr);
    painted(S(), x1, y1, x2, y2);
    return trevamenu_fill_rect(x1, y1, x2, y2, color, canvas);
}

extern "C" int32_t sim_menu_frame_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                                       MenuCanvas* canvas) {
    SIM_ENTER(sim::Call::MenuFrameRect);
    if (!check_canvas(canvas, "menu_frame_rect")) return 0;
    log_call(sim::Call::MenuFrameRect, x1, y1, x2, y2, color, 0, nullptr);
    if (x1 >= x2 || y1 >= y2) return 0;
    Screen& s = S();
    const int64_t l = x1, t = y1, r = x2, b = y2;
    painted(s, l, t, r, t + 1);      // top
    painted(s, l, b - 1, r, b);      // bottom
    painted(s, l, t, l + 1, b);      // left
    painted(s, r - 1, t, r, b);      // right
    return trevamenu_frame_rect(x1, y1, x2, y2, color, canvas);
}

namespace sim {

std::vector<TextRun> text_runs() {
    std::vector<TextRun> out;
    for (const Run& r : runs())
        if (!r.run.text.empty()) out.push_back(r.run);
    return out;
}

std::string text_view() {
    std::string out;
    char head[64];
    for (const Run& r : runs()) {
        if (r.utf8.empty()) continue;
        snprintf(head, sizeof head, "%d %d %08x %08x ", (int)r.run.x, (int)r.run.y, (unsigned)r.run.fg,
                 (unsigned)r.run.bg);
        out += head;
        out += r.utf8;
        out += '\n';
    }
    return out;
}

bool screen_has_text(const std::string& utf8) {
    for (const Run& r : runs())
        if (r.utf8.find(utf8) != std::string::npos) return true;
    return false;
}

const std::vector<DrawCall>& draw_log() { return S().log; }

void clear_draw_log() { S().log.clear(); }

}  // namespace sim

namespace sim::detail {

void paint_app_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
    painted(S(), x1, y1, x2, y2);
    frame_buffer_fill(x1, y1, x2, y2, color);
}

// A fresh console: a black display and a freshly loaded library.
void reset_screen() {
    Screen& s = S();
    frame_buffer_reset();
    trevamenu_reset();
    std::fill(s.owner.begin(), s.owner.end(), -1);
    s.cells.clear();
    s.free_slots.clear();
    s.log.clear();
    ++s.version;
}

}  // namespace sim::detail
