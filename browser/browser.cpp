// The browser screen: the loop of one menu visit, the key map and the rows.
//
// The browser acts on held buttons, once per display frame. Whatever leaves
// the current screen (a new listing, leaving) waits for every button to be
// let go first, so one press acts once.
#include <stddef.h>
#include <stdint.h>

#include "base/base.h"
#include "base/text.h"
#include "browser/browser.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

namespace {

constexpr int32_t kRows = 24;
constexpr int32_t kRowX = 4;
constexpr int32_t kFirstRowY = 18;
constexpr int32_t kRowPitch = 10;
constexpr int32_t kJump = 5;

constexpr char kShortcutSuffix[] = ".kelbo.txt";
constexpr uint32_t kShortcutSuffixLength = sizeof(kShortcutSuffix) - 1;

// Only the last two characters are looked at, and only when there are two.
bool at_drive_root() {
    uint32_t length = bounded_length(current_dir, sizeof(current_dir));
    return length >= 2 && current_dir[length - 2] == ':' && current_dir[length - 1] == '/';
}

bool names_shortcut(const char* name) {
    uint32_t length = bounded_length(name, sizeof(BrowserEntry::name));
    return length >= kShortcutSuffixLength &&
           compare_nocase(name + length - kShortcutSuffixLength, kShortcutSuffix) == 0;
}

bool cursor_fires(uint32_t button, uint32_t now, uint32_t previous) {
    return key_repeat(button, now, previous, REPEAT_FIRST_US, REPEAT_INTERVAL_US) != 0;
}

void full_redraw() {
    menu_fill_rect(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, background_color, &menu_canvas);
    forget_drawn_marks();
    draw_header(current_dir);
    draw_help_bar(0);
}

// The left trigger: up one directory, or the drive list at a drive root. A
// path that has no parent of the drive form (only a malformed home_path or
// shortcut target makes one) gets the drive list too, so the user always
// has a way out.
BrowserAction go_up() {
    if (at_drive_root()) return drive_selector();
    if (go_to_parent(current_dir) == 0) return ACTION_RELIST;
    return drive_selector();
}

// The right trigger on the highlighted entry.
BrowserAction open_entry(const BrowserEntry* entry) {
    bool directory = entry->kind == ENTRY_DIRECTORY;
    // A cut shortcut name has lost its suffix; its kind still tells.
    bool shortcut = entry->kind == ENTRY_SHORTCUT || names_shortcut(entry->name);
    if (!directory && !shortcut) return ACTION_NONE;
    // The stored name is only the head of the real one: following it could
    // reach another directory whose name happens to be that head.
    if (entry_name_is_cut(entry)) {
        show_name_too_long();
        return ACTION_REDRAW;
    }
    if (directory) {
        // A path that would not fit is refused and the browser stays put.
        return set_current_dir(entry->name, 1) == 0 ? ACTION_RELIST : ACTION_NONE;
    }
    if (!names_shortcut(entry->name)) return ACTION_NONE;
    return open_shortcut(entry->name);
}

}  // namespace

void show_name_too_long() { show_refusal("name too long"); }

void show_refusal(const char* text) {
    // Wide enough for 13 characters, wider for a longer text.
    int32_t width = 16 + 8 * static_cast<int32_t>(strlen(text));
    if (width < 120) width = 120;
    draw_box(24, 34, 24 + width, 58, foreground_color, background_color, 8000);
    menu_print(32, 42, foreground_color, background_color, text, &menu_canvas);
    wait_release();
    wait_press();
    // The dismissing press must not act on the screen underneath.
    wait_release();
}

void draw_entry_list() {
    if (entry_count <= 0) return;
    int32_t rows = entry_count < kRows ? entry_count : kRows;
    draw_marks(rows);
    for (int32_t i = rows - 1; i >= 0; --i) {
        int32_t index = top_index + i;
        if (index < 0 || index >= entry_count) continue;
        const BrowserEntry& e = entry_table[index];
        uint32_t fg = index == cursor_index ? select_color : foreground_color;
        int32_t y = kFirstRowY + kRowPitch * i;
        if (e.kind == ENTRY_DIRECTORY) {
            print_line(kRowX, y, fg, background_color, "%s/", e.name);
        } else {
            print_line(kRowX, y, fg, background_color, "%s", e.name);
        }
    }
}

BrowserAction browser_handle_input(uint32_t now, uint32_t previous) {
    if ((now & confirm_button) != 0) return entry_menu();
    if ((now & PSP_CTRL_LTRIGGER) != 0) return go_up();
    if ((now & PSP_CTRL_START) != 0) return ACTION_RELIST;
    if ((now & PSP_CTRL_SELECT) != 0) {
        set_current_dir(home_path, 0);
        return ACTION_RELIST;
    }
    if ((now & cancel_button) != 0) return ACTION_LEAVE;
    if (entry_count <= 0) return ACTION_NONE;
    if (more_actions && (now & PSP_CTRL_SQUARE) != 0) {
        BrowserAction action = toggle_mark();
        wait_release();
        return action;
    }

    if (cursor_fires(PSP_CTRL_DOWN, now, previous)) {
        if (cursor_index + 1 < entry_count) ++cursor_index;
        if (cursor_index - top_index >= kRows) ++top_index;
        return ACTION_NONE;
    }
    if (cursor_fires(PSP_CTRL_UP, now, previous)) {
        if (cursor_index > 0) --cursor_index;
        if (cursor_index < top_index) --top_index;
        return ACTION_NONE;
    }
    if (cursor_fires(PSP_CTRL_RIGHT, now, previous)) {
        cursor_index = cursor_index + kJump < entry_count ? cursor_index + kJump : entry_count - 1;
        if (cursor_index > top_index + kRows - 1) top_index = cursor_index - (kRows - 1);
        return ACTION_NONE;
    }
    if (cursor_fires(PSP_CTRL_LEFT, now, previous)) {
        cursor_index = cursor_index >= kJump ? cursor_index - kJump : 0;
        if (cursor_index < top_index) top_index = cursor_index;
        return ACTION_NONE;
    }

    if ((now & PSP_CTRL_RTRIGGER) != 0 && cursor_index >= 0 && cursor_index < entry_count) {
        return open_entry(&entry_table[cursor_index]);
    }
    return ACTION_NONE;
}

void browser_run() {
    // The library may still be busy with the game's frame; this wait does not
    // give up, not even for menu_running.
    while (menu_acquire_display(1, 1, &menu_canvas) == 0) sceKernelDelayThread(100);

    if (entry_count == 0) relist_directory();
    full_redraw();
    draw_entry_list();
    // The hotkey's buttons are still held: none of them may act here.
    wait_release();
    if (menu_running == 0) return;

    uint32_t previous = 0;
    for (;;) {
        sceKernelDelayThread(1);
        sceDisplayWaitVblankStart();
        draw_entry_list();

        SceCtrlData pad;
        read_pad(&pad);
        uint32_t now = pad.Buttons;

        switch (browser_handle_input(now, previous)) {
            case ACTION_NONE:
                break;
            case ACTION_REDRAW:
                full_redraw();
                break;
            case ACTION_RELIST:
                wait_release();
                relist_directory();
                full_redraw();
                break;
            case ACTION_LEAVE:
                wait_release();
                return;
        }

        previous = now;
        if (menu_running == 0) return;
    }
}
