// The small modal list of the entry menu and the drive selector.
#include "base/base.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

namespace {

constexpr uint32_t BOX_STEP_DELAY_US = 8000;

}  // namespace

int32_t choose_from_list(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* const* items) {
    int32_t count = 0;
    if (items != nullptr)
        while (items[count] != nullptr) count++;
    // Nothing to choose from: nothing to draw and no index to give.
    if (count == 0) return -1;

    draw_box(x1, y1, x2, y2, foreground_color, background_color, BOX_STEP_DELAY_US);

    int32_t cursor = 0;
    uint32_t previous = 0;
    SceCtrlData pad;
    for (;;) {
        if (menu_running == 0) return -1;
        read_pad(&pad);
        const uint32_t now = pad.Buttons;
        // One thing per frame: a cursor move hides confirm and cancel until
        // the next frame in which it does not fire.
        if (key_repeat(PSP_CTRL_DOWN, now, previous, REPEAT_FIRST_US, REPEAT_INTERVAL_US) != 0) {
            cursor++;
            if (cursor >= count) cursor = 0;
        } else if (key_repeat(PSP_CTRL_UP, now, previous, REPEAT_FIRST_US, REPEAT_INTERVAL_US) != 0) {
            cursor = cursor <= 0 ? count - 1 : cursor - 1;
        } else if ((now & confirm_button) != 0) {
            return cursor;
        } else if ((now & cancel_button) != 0) {
            return -1;
        }
        previous = now;
        sceKernelDelayThread(1);
        sceDisplayWaitVblankStart();
        for (int32_t i = 0; i < count; i++) {
            const uint32_t fg = i == cursor ? select_color : foreground_color;
            menu_print(x1 + 8, y1 + 8 + 8 * i, fg, background_color, items[i], &menu_canvas);
        }
    }
}
