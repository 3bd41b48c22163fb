// The drive selector, and the config screen that switches expert mode on.
//
// Expert mode only widens the drive list (and colours the banner); once on,
// it stays on until the module is loaded again.
#include <stddef.h>
#include <stdint.h>

#include "base/base.h"
#include "base/text.h"
#include "browser/browser.h"
#include "copy/copy.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

// Each list ends with "config" and the null that ends a choice list. Every
// drive is a root in the form current_dir keeps.
constinit const char* const drive_list_normal[] = {"ms0:/", "config", nullptr};
constinit const char* const drive_list_model4[] = {"ms0:/", "ef0:/", "config", nullptr};
constinit const char* const drive_list_expert[] = {"ms0:/",    "disk0:/",  "umd0:/",   "flash0:/",
                                                   "flash1:/", "flash2:/", "flash3:/", "config",
                                                   nullptr};
// The model with internal storage lists the disc before disk0.
constinit const char* const drive_list_expert_model4[] = {"ms0:/",    "ef0:/",    "umd0:/",   "disk0:/",
                                                          "flash0:/", "flash1:/", "flash2:/", "flash3:/",
                                                          "eh0:/",    "config",   nullptr};

namespace {

// The model with the internal "ef0:" storage.
constexpr int32_t kModelInternalStorage = 4;

// Both triggers, held in the pad reading right after the press that
// dismisses "not implemented".
constexpr uint32_t kExpertChord = PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER;

constexpr char kBanner[] = "kelbo ver.0.01   by tovanix";
constexpr uint32_t kNoticeStepUs = 10000;

int32_t count_items(const char* const* list) {
    int32_t n = 0;
    while (list[n] != nullptr) ++n;
    return n;
}

// With more_actions, each drive that answers the free-space control is
// listed with its free room; the list's own texts stay the drives' roots.
constexpr int32_t kMostItems = sizeof drive_list_expert_model4 / sizeof drive_list_expert_model4[0];
constexpr uint32_t kItemText = 32;
char item_texts[kMostItems][kItemText];
const char* shown_items[kMostItems];
char room_text[24];
DriveSpace drive_room;

// The texts offered for list; the length of the longest.
uint32_t items_with_room(const char* const* list, int32_t n) {
    uint32_t longest = 0;
    for (int32_t i = 0; i <= n; ++i) {
        shown_items[i] = list[i];
        if (list[i] == nullptr || i == n - 1) continue;  // "config" has no room
        if (drive_space(list[i], &drive_room) == 0) {
            format_size(room_text, sizeof room_text, drive_room.free_bytes);
            format_bounded(item_texts[i], kItemText, "%-9s%s free", list[i], room_text);
            shown_items[i] = item_texts[i];
        }
        uint32_t length = bounded_length(shown_items[i], kItemText);
        if (length > longest) longest = length;
    }
    return longest;
}

}  // namespace

const char* const* drive_list_for(int32_t model, uint8_t expert_on) {
    bool internal = model == kModelInternalStorage;
    if (expert_on != 0) return internal ? drive_list_expert_model4 : drive_list_expert;
    return internal ? drive_list_model4 : drive_list_normal;
}

BrowserAction drive_selector() {
    // Asked at every opening: nothing is cached from one visit to the next.
    const char* const* list = drive_list_for(sceKernelGetModel(), expert);
    int32_t n = count_items(list);
    int32_t x2 = 96;
    const char* const* shown = list;
    if (more_actions) {
        uint32_t longest = items_with_room(list, n);
        if (20 + 16 + 8 * static_cast<int32_t>(longest) > x2) x2 = 20 + 16 + 8 * static_cast<int32_t>(longest);
        shown = shown_items;
    }
    int32_t choice = choose_from_list(20, 30, x2, 46 + 8 * n, shown);
    if (choice < 0) return ACTION_RELIST;
    if (choice == n - 1) {
        config_notice();
        return ACTION_RELIST;
    }
    if (choice < n) set_current_dir(list[choice], 0);
    return ACTION_RELIST;
}

void config_notice() {
    menu_fill_rect(0, 0, SCREEN_WIDTH, 12, background_color, &menu_canvas);
    print_line(124, 2, expert != 0 ? select_color : foreground_color, background_color, "%s", kBanner);
    draw_help_bar(2);
    draw_box(24, 34, 160, 58, foreground_color, background_color, kNoticeStepUs);
    menu_print(32, 42, foreground_color, background_color, "not implemented", &menu_canvas);
    wait_release();
    wait_press();
    // A visit ended by the suspend query switches nothing.
    if (menu_running == 0) return;

    SceCtrlData pad;
    read_pad(&pad);
    if ((pad.Buttons & kExpertChord) != kExpertChord) return;

    expert = 1;
    draw_box(28, 38, 204, 70, background_color, foreground_color, kNoticeStepUs);
    menu_print(36, 46, background_color, foreground_color, "expert mode", &menu_canvas);
    menu_print(36, 54, background_color, foreground_color, "use at your own risk", &menu_canvas);
    wait_release();
    wait_press();
}
