// The entry menu and its one-entry clipboard: copy, cut, delete and paste.
#include <stdint.h>

#include "base/base.h"
#include "base/path.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/folder_ops.h"
#include "copy/copy.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

char clipboard_dir[PATH_CAPACITY] = {};
BrowserEntry clipboard_entry = {};
ClipboardMode clipboard_mode = CLIP_NONE;

namespace {

constexpr uint32_t kBoxDelay = 8000;
constexpr uint32_t kPathSize = JOINED_PATH_CAPACITY;

// The entry menu's actions in the order listed. The last ones are offered
// only with more_actions; without it the menu is the first four alone.
enum EntryAction : int32_t {
    DO_COPY,
    DO_CUT,
    DO_DELETE,
    DO_PASTE,
    DO_MORE_FIRST,
    DO_RENAME = DO_MORE_FIRST,
    DO_NEW_FOLDER,
    DO_INFO,
};
const char* const action_texts[] = {"copy", "cut", "delete", "paste", "rename", "new folder", "info"};
constexpr int32_t kActionCount = sizeof action_texts / sizeof action_texts[0];
constexpr int32_t kBaseCount = DO_MORE_FIRST;
static_assert(kActionCount >= kBaseCount);

// The list handed to choose_from_list: the texts offered, then a null.
const char* menu_items[kActionCount + 1];

int32_t offered_actions() {
    int32_t count = more_actions ? kActionCount : kBaseCount;
    for (int32_t i = 0; i < count; ++i) menu_items[i] = action_texts[i];
    menu_items[count] = nullptr;
    return count;
}

void paste_error_box(int32_t code) {
    draw_box(28, 34, 116, 66, foreground_color, background_color, kBoxDelay);
    print_copy_error(36, 42, code);
    wait_release();
    wait_press();
    wait_release();
}

// A folder path as the card's listings spell it, built up one folder at a
// time; static, off the 4 KiB stack.
char listed_path[JOINED_PATH_CAPACITY];
SceIoDirent listed_entry;

// True when every folder of dir is reached by a name its parent's listing
// shows, and its drive is written plainly. The paste guard compares text, and
// text cannot relate two spellings of one folder that a driver resolves alike:
// a FAT alias ("LONGFO~1" for "LONGFOLDER"), or a drive written with blanks,
// without a name or with its unit as "00". A shortcut line or home_path can
// bring such a spelling into the folder shown; a paste from or into it is
// refused, so that no folder is ever copied or moved into itself.
bool spelt_as_listed(const char* dir) {
    if (!path_drive_plain(dir)) return false;
    if (canonical_path(dir, listed_path, sizeof listed_path) != PATH_OK) return false;
    uint32_t length = bounded_length(listed_path, sizeof listed_path);
    uint32_t start = 0;
    while (start < length && listed_path[start] != '/') ++start;
    ++start;  // past the ":/" of the canonical form
    while (start < length) {
        uint32_t end = start;
        while (end < length && listed_path[end] != '/') ++end;
        char kept = listed_path[start];
        listed_path[start] = '\0';
        int32_t fd = sceIoDopen(listed_path);
        listed_path[start] = kept;
        if (fd < 0) return false;
        bool found = false;
        for (;;) {
            // Cleared each time: the private word must stay zero so the
            // driver writes no short name, and no earlier name stays.
            memset(&listed_entry, 0, sizeof listed_entry);
            if (sceIoDread(fd, &listed_entry) <= 0) break;
            if ((listed_entry.d_stat.st_mode & FIO_S_IFMT) == FIO_S_IFDIR &&
                same_fat_name(listed_path + start, end - start, listed_entry.d_name, sizeof listed_entry.d_name)) {
                found = true;
                break;
            }
        }
        if (sceIoDclose(fd) < 0) sceIoDclose(fd);
        if (!found) return false;
        start = end + 1;
    }
    return true;
}

// The room check of a file's paste, after "file exists": a target that is
// there is left to the copy, which shows that box and writes nothing.
bool file_fits(const char* source, const char* destination) {
    if (!more_actions || path_status(destination) == 0) return true;
    return paste_has_room(source, current_dir);
}

BrowserAction hold_entry(ClipboardMode mode) {
    const BrowserEntry* entry = &entry_table[cursor_index];
    // A name stored cut is not the entry's real name: acting on it could
    // reach another file.
    if (entry_name_is_cut(entry)) {
        show_name_too_long();
        wait_release();
        return ACTION_REDRAW;
    }
    copy_bounded(clipboard_dir, current_dir, sizeof clipboard_dir);
    clipboard_entry = *entry;
    clipboard_set_count = 0;
    clipboard_mode = mode;
    wait_release();
    return ACTION_REDRAW;
}

}  // namespace

void entry_menu_box(int32_t row, int32_t count, uint32_t longest, int32_t* y, int32_t* x2, int32_t* height) {
    // Four entries of at most six letters keep the box the menu has always
    // had (76 by 48); more entries make it taller, a longer text wider.
    *height = 8 * count + 16;
    int32_t width = 8 * static_cast<int32_t>(longest) + 16;
    if (width < 76) width = 76;
    *x2 = 10 + width;
    // Below the highlighted row in the upper list; for the last eight rows
    // above it, its bottom 6 pixels above the row's text (a row's text starts
    // at 10 x row + 18), so the row stays in sight. Either way the box stays
    // on the 272-line screen for up to nine entries.
    *y = row <= 15 ? 10 * row + 30 : 10 * row + 30 - *height - 18;
}

bool dir_spelt_as_listed(const char* dir) { return spelt_as_listed(dir); }

BrowserAction entry_menu() {
    int32_t row = cursor_index - top_index;
    int32_t count = offered_actions();
    uint32_t longest = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t length = static_cast<uint32_t>(strlen(menu_items[i]));
        if (length > longest) longest = length;
    }
    int32_t y = 0, x2 = 0, height = 0;
    entry_menu_box(row, count, longest, &y, &x2, &height);
    wait_release();

    char held[kPathSize];
    held[0] = '\0';
    if (clipboard_mode != CLIP_NONE) join_entry_path(held, kPathSize, clipboard_dir, clipboard_entry.name);
    // With marks the actions are theirs, and the header says so.
    static char header[kPathSize];
    if (mark_count > 0)
        format_bounded(header, kPathSize, "%d marked", mark_count);
    else if (clipboard_mode != CLIP_NONE && clipboard_set_count > 0)
        held_set_text(header, kPathSize);
    else
        copy_bounded(header, held, kPathSize);
    draw_header(header);
    draw_help_bar(1);

    while (menu_running) {
        int32_t choice = choose_from_list(10, y, x2, y + height, menu_items);
        wait_release();
        switch (choice) {
        case DO_COPY:
        case DO_CUT:
            if (entry_count == 0) continue;
            if (mark_count > 0) return hold_marked(choice == DO_COPY ? CLIP_COPY : CLIP_CUT);
            return hold_entry(choice == DO_COPY ? CLIP_COPY : CLIP_CUT);
        case DO_DELETE:
            if (entry_count == 0) continue;
            if (mark_count > 0) {
                confirm_delete_marked(y);
                return ACTION_RELIST;
            }
            if (entry_name_is_cut(&entry_table[cursor_index])) {
                show_name_too_long();
                wait_release();
                return ACTION_REDRAW;
            }
            if (folder_ops && entry_table[cursor_index].kind == ENTRY_DIRECTORY)
                confirm_delete_folder(y);
            else
                confirm_delete(y);
            return ACTION_RELIST;
        case DO_PASTE:
            if (clipboard_mode == CLIP_NONE) continue;
            return paste_clipboard(held);
        case DO_RENAME:
            if (entry_count == 0) continue;
            return rename_entry();
        case DO_NEW_FOLDER:
            return new_folder();
        case DO_INFO:
            if (entry_count == 0) continue;
            show_entry_info();
            return ACTION_REDRAW;
        default:
            wait_release();
            return ACTION_REDRAW;
        }
    }
    wait_release();
    return ACTION_REDRAW;
}

bool ask_no_yes(int32_t x, int32_t y) {
    bool yes = false;
    while (menu_running) {
        sceKernelDelayThread(1);
        sceDisplayWaitVblankStart();
        menu_print(x, y, yes ? foreground_color : select_color, background_color, "no", &menu_canvas);
        menu_print(x + 24, y, yes ? select_color : foreground_color, background_color, "yes", &menu_canvas);
        SceCtrlData pad;
        read_pad(&pad);
        if (pad.Buttons & (PSP_CTRL_LEFT | PSP_CTRL_RIGHT)) {
            wait_release();
            yes = !yes;
        } else if (pad.Buttons & confirm_button) {
            return yes;
        } else if (pad.Buttons & cancel_button) {
            return false;
        }
    }
    return false;
}

void confirm_delete(int32_t y) {
    char path[kPathSize];
    join_entry_path(path, kPathSize, current_dir, entry_table[cursor_index].name);

    draw_box(14, y + 4, 110, y + 28, foreground_color, background_color, kBoxDelay);
    menu_print(22, y + 4, foreground_color, background_color, "delete OK?", &menu_canvas);

    // A folder is never handed to the file removal: what a driver does with
    // one is not known, and one that took away the folder's entry would lose
    // everything in it. The listing may be older than the card (it is kept
    // between visits), so the card is asked what the entry is now. The box is
    // the one a refused removal shows.
    bool folder = entry_table[cursor_index].kind == ENTRY_DIRECTORY;
    if (ask_no_yes(22, y + 16) && (folder || remove_file(path) != 0)) {
        draw_box(18, y + 8, 130, y + 32, foreground_color, background_color, kBoxDelay);
        menu_print(26, y + 16, foreground_color, background_color, "delete error", &menu_canvas);
        wait_release();
        wait_press();
    }
    wait_release();
}

BrowserAction paste_clipboard(const char* source) {
    if (clipboard_mode == CLIP_NONE) return ACTION_REDRAW;
    if (entry_name_is_cut(&clipboard_entry)) {
        show_name_too_long();
        wait_release();
        return ACTION_REDRAW;
    }
    // A folder without a drive (a shortcut line or home_path written without
    // one) is shown as written, but the driver would put the entry wherever
    // it takes such a path to be: nothing is pasted there.
    if (!path_has_drive(current_dir) || !spelt_as_listed(current_dir) || !spelt_as_listed(clipboard_dir)) {
        show_refusal("bad path");
        return ACTION_REDRAW;
    }
    if (clipboard_set_count > 0) return paste_set();
    char destination[kPathSize];
    join_entry_path(destination, kPathSize, current_dir, clipboard_entry.name);
    if (folder_ops && clipboard_entry.kind == ENTRY_DIRECTORY) return paste_folder(source, destination);

    // A folder held as one entry is never opened as a file nor removed (see
    // copy_refuse_folder): it is only moved by a rename.
    bool folder = clipboard_entry.kind == ENTRY_DIRECTORY;
    if (clipboard_mode == CLIP_COPY) {
        if (!folder && !file_fits(source, destination)) return ACTION_REDRAW;
        int32_t r = folder ? copy_refuse_folder(source, destination) : copy_file(source, destination);
        wait_release();
        return r == COPY_OK ? ACTION_RELIST : ACTION_REDRAW;
    }

    // A move onto the entry itself, or of a directory into itself or below
    // itself, is never handed to the rename: on FAT such a rename cuts the
    // directory off from the tree. The paths are compared as the driver reads
    // them, so no other spelling of the same folder slips through. The copy
    // then refuses the move ("file exists", or a folder, which is not copied)
    // and the source stays.
    if (!path_same_or_below(destination, source) && sceIoRename(source, destination) >= 0) {
        clipboard_mode = CLIP_NONE;
        wait_release();
        return ACTION_RELIST;
    }
    if (!folder && !file_fits(source, destination)) return ACTION_REDRAW;
    int32_t r = folder ? copy_refuse_folder(source, destination) : copy_file(source, destination);
    if (r != COPY_OK) {
        paste_error_box(r);
        return ACTION_REDRAW;
    }
    int32_t removed = remove_file(source);
    if (removed == 0) {
        clipboard_mode = CLIP_NONE;
        wait_release();
        return ACTION_RELIST;
    }
    paste_error_box(removed);
    return ACTION_REDRAW;
}
