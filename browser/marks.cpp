// Marked entries of the listing (more_actions): SQUARE marks or unmarks the
// highlighted entry, and a marked row shows a bar left of its name. The marks
// belong to the listing: they are places in entry_table, cleared with it.
#include <stdint.h>

#include "base/base.h"
#include "base/text.h"
#include "browser/browser.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

constinit int32_t mark_count = 0;

namespace {

constexpr int32_t kRows = 24;
constexpr int32_t kFirstRowY = 18;
constexpr int32_t kRowPitch = 10;
// The bar fills the four columns left of the name (the rows' text starts at
// x 4), as tall as a glyph cell.
constexpr int32_t kBarX2 = 4;

// One bit per row of entry_table.
constinit uint8_t marks[ENTRY_CAPACITY / 8] = {};
// One bit per row of the screen: the bar is drawn there now. A frame with
// nothing changed asks nothing of the library for the marks.
constinit uint32_t bars_shown = 0;
// The window the bars were last drawn for, and whether a mark or the screen
// changed since: a frame with neither looks at no row at all.
constinit int32_t drawn_top = -1;
constinit int32_t drawn_rows = -1;
constinit bool marks_changed = false;

}  // namespace

bool entry_marked(int32_t index) {
    if (index < 0 || index >= ENTRY_CAPACITY) return false;
    return (marks[index >> 3] >> (index & 7) & 1u) != 0;
}

void clear_marks() {
    memset(marks, 0, sizeof marks);
    mark_count = 0;
    marks_changed = true;
}

BrowserAction toggle_mark() {
    if (cursor_index < 0 || cursor_index >= entry_count) return ACTION_NONE;
    uint8_t bit = static_cast<uint8_t>(1u << (cursor_index & 7));
    uint8_t& byte = marks[cursor_index >> 3];
    if ((byte & bit) != 0) {
        byte = static_cast<uint8_t>(byte & ~bit);
        --mark_count;
        marks_changed = true;
        return ACTION_NONE;
    }
    // Nothing may act on a name stored cut; marking it would only defer the
    // refusal to the action.
    if (entry_name_is_cut(&entry_table[cursor_index])) {
        show_name_too_long();
        return ACTION_REDRAW;
    }
    if (mark_count >= MARK_CAPACITY) {
        show_refusal("64 marked at most");
        return ACTION_REDRAW;
    }
    byte = static_cast<uint8_t>(byte | bit);
    ++mark_count;
    marks_changed = true;
    return ACTION_NONE;
}

void draw_marks(int32_t rows) {
    if (!marks_changed && top_index == drawn_top && rows == drawn_rows) return;
    marks_changed = false;
    drawn_top = top_index;
    drawn_rows = rows;
    if (mark_count == 0 && bars_shown == 0) return;
    for (int32_t i = 0; i < kRows; ++i) {
        uint32_t want = i < rows && entry_marked(top_index + i) ? 1u : 0u;
        if (want == (bars_shown >> i & 1u)) continue;
        int32_t y = kFirstRowY + kRowPitch * i;
        menu_fill_rect(0, y, kBarX2, y + TEXT_CELL, want != 0 ? foreground_color : background_color, &menu_canvas);
        bars_shown ^= 1u << i;
    }
}

void forget_drawn_marks() {
    bars_shown = 0;
    marks_changed = true;
}
