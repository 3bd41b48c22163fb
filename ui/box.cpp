// The drawn elements every screen of the menu shares: the growing box, the
// header line and the help bar.
#include "base/base.h"
#include "base/text.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

namespace {

constexpr int32_t BOX_STEP = 8;
constexpr uint32_t HEADER_PATH_BYTES = 42;

int32_t min_signed(int64_t a, int32_t b) { return a < b ? static_cast<int32_t>(a) : b; }

}  // namespace

void draw_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t frame, uint32_t fill, uint32_t step_delay) {
    if (menu_running == 0) return;
    int32_t cx = x1;
    int32_t cy = y1;
    for (;;) {
        // Each side stops at its full length on its own, so a box that is
        // wider than high finishes its height first and goes on growing
        // sideways (and the other way round).
        cx = min_signed(static_cast<int64_t>(cx) + BOX_STEP, x2);
        cy = min_signed(static_cast<int64_t>(cy) + BOX_STEP, y2);
        menu_fill_rect(x1, y1, cx, cy, fill, &menu_canvas);
        menu_frame_rect(x1, y1, cx, cy, frame, &menu_canvas);
        if (cx == x2 && cy == y2) return;
        sceKernelDelayThread(step_delay);
        // Cut short (the console is about to suspend): the box stays as far
        // as it has grown, and the caller's own loop unwinds next.
        if (menu_running == 0) return;
    }
}

void draw_header(const char* path) {
    if (path == nullptr) path = "";
    const uint32_t length = static_cast<uint32_t>(strlen(path));
    // A long path keeps its end: the folder the user is in matters more than
    // the drive it started from. It starts on a character: the second byte of
    // a Shift-JIS pair shown first would be paired with the next byte and
    // drawn as some other character, so the text is then one byte shorter.
    // Only a scan from the start tells a second byte from a lead byte.
    const char* shown = path;
    if (length > HEADER_PATH_BYTES) {
        const uint32_t cut = length - HEADER_PATH_BYTES;
        uint32_t at = 0;
        while (at < cut) at += (is_lead_byte(static_cast<uint8_t>(path[at])) && path[at + 1] != '\0') ? 2 : 1;
        shown = path + at;
    }

    const uint32_t banner = expert != 0 ? select_color : foreground_color;
    menu_print(4, 2, banner, background_color, "kelbo by tovanix", &menu_canvas);
    // The path slot is cleared first: a shorter path (or none) must not leave
    // the tail of the previous one on screen, where it would read as a path.
    menu_fill_rect(140, 0, SCREEN_WIDTH, 12, background_color, &menu_canvas);
    // Drawn as it is, never as a format: a '%' in a name is just a character.
    menu_print(140, 2, foreground_color, background_color, shown, &menu_canvas);
    menu_fill_rect(134, 0, 135, 12, foreground_color, &menu_canvas);
    menu_fill_rect(0, 12, SCREEN_WIDTH, 13, foreground_color, &menu_canvas);
}

void draw_help_bar(int32_t variant) {
    // The first letter names the confirm button, the second the cancel button.
    const char* first = swap_xo != 0 ? "O" : "X";
    const char* second = swap_xo != 0 ? "X" : "O";
    const uint32_t fg = foreground_color;
    const uint32_t bg = background_color;
    switch (variant) {
        case 0:
            print_line(0, 264, fg, bg, "%s:menu %s:exit R-TRI:up_folder L-TRI:down_folder START:reload", first,
                       second);
            break;
        case 1:
            print_line(0, 264, fg, bg, "%s:select %s:cancel", first, second);
            break;
        case 2:
            print_line(0, 264, fg, bg, "%s:close %s:close", first, second);
            break;
        case 3:
            print_line(0, 264, fg, bg, "%s:_ LongPress%s:cancel", first, second);
            break;
        case 4:
            print_line(0, 264, fg, bg, "%s:type %s:cancel L-TRI/R-TRI:move in name", first, second);
            break;
        default:
            // No screen asks for another bar; leave the bottom line as it is.
            return;
    }
    menu_fill_rect(0, 261, SCREEN_WIDTH, 262, fg, &menu_canvas);
}
