// Several entries at once (more_actions): the marked entries held as a set,
// deleted after one question, and a held set pasted entry by entry under one
// progress box. Each entry goes as one entry held alone would (the same
// copy, move, folder paste and their rollbacks); the set stops at the first
// entry that fails, so what is left is what the box says.
#include <stdint.h>

#include "base/base.h"
#include "base/path.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/folder_ops.h"
#include "copy/copy.h"
#include "copy/tree.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

constinit BrowserEntry clipboard_set[MARK_CAPACITY] = {};
constinit int32_t clipboard_set_count = 0;

namespace {

constexpr uint32_t kBoxDelay = 8000;
constexpr uint32_t kPathSize = JOINED_PATH_CAPACITY;
constexpr int32_t kBoxLeft = 24;
constexpr int32_t kBoxRightMost = SCREEN_WIDTH - 8;

// Static, off the 4 KiB stack: the paths of the entry at hand.
char source_path[kPathSize];
char target_path[kPathSize];
// Which held entries a paste moved.
uint8_t moved[MARK_CAPACITY];
DriveSpace set_space;

int32_t text_width(const char* text) { return 16 + 8 * static_cast<int32_t>(strlen(text)); }

// Between entries and between chunks: the cancel button, or the end of the
// visit (the console is about to suspend).
bool set_stop(uint32_t) {
    if (menu_running == 0) return true;
    SceCtrlData pad;
    read_pad(&pad);
    return (pad.Buttons & cancel_button) != 0;
}

// One file of the set, as paste_clipboard pastes one file held alone: a
// move is a rename where the console allows one, else a copy and then the
// source's removal. A removal refused after the copy leaves both whole and
// gives the removal's code, and *copy_left is then true: the copy is on the
// card in the folder shown.
int32_t paste_file(const char* source, const char* target, bool move, bool* copy_left) {
    if (move && !path_same_or_below(target, source) && sceIoRename(source, target) >= 0) return COPY_OK;
    int32_t r = copy_file_quiet(source, target, set_stop);
    if (r != COPY_OK || !move) return r;
    r = remove_file(source);
    *copy_left = r != 0;
    return r;
}

// The progress box's line for the set: "file k/N" where a single copy says
// "copying...", the rest of that line inside the box cleared; the line below
// (a folder's count of files) cleared for the next entry.
// The read-back puts the label back after each file it checked.
void progress_line(int32_t k, int32_t total) {
    static char label[16];
    uint32_t length = format_bounded(label, sizeof label, "file %d/%d", k, total);
    menu_print(32, 38, foreground_color, background_color, label, &menu_canvas);
    menu_fill_rect(32 + 8 * static_cast<int32_t>(length), 38, 224, 46, background_color, &menu_canvas);
    menu_fill_rect(32, 46, 224, 54, background_color, &menu_canvas);
    while (length < 12) label[length++] = ' ';
    label[length] = '\0';
    copy_box_label = label;
}

void failure_text(char* out, uint32_t size, int32_t code) {
    switch (code) {
    case COPY_CANCELED: format_bounded(out, size, "canceled"); break;
    case COPY_ERR_READ_BACK: format_bounded(out, size, "verify error"); break;
    case FOLDER_INTO_ITSELF: format_bounded(out, size, "folder into itself"); break;
    case FOLDER_MOVE_NOT_FINISHED: format_bounded(out, size, "move not finished"); break;
    case TREE_NAME_TOO_LONG: format_bounded(out, size, "name too long"); break;
    case TREE_TOO_DEEP: format_bounded(out, size, "over %d folders deep", TREE_DEPTH_MAX); break;
    case TREE_PATH_TOO_LONG: format_bounded(out, size, "path over %d bytes", TREE_PATH_MAX); break;
    default: format_bounded(out, size, "error: %d", code); break;
    }
}

// The box after a paste that stopped: why, the entry it stopped at, and how
// many were done; dismissed by a press. A name wider than the widest box
// goes on two lines, split between characters, so it is shown whole.
void stopped_box(int32_t code, const char* name, int32_t done, int32_t total) {
    constexpr uint32_t kNameCells = static_cast<uint32_t>(kBoxRightMost - kBoxLeft - 16) / 8;
    static char name_head[kNameCells + 1];
    char why[32];
    char count[32];
    failure_text(why, sizeof why, code);
    format_bounded(count, sizeof count, "%d of %d done", done, total);
    const uint32_t length = static_cast<uint32_t>(strlen(name));
    uint32_t split = 0;
    while (split < length) {
        uint32_t step = is_lead_byte(static_cast<uint8_t>(name[split])) && split + 1 < length ? 2 : 1;
        if (split + step > kNameCells) break;
        split += step;
    }
    memcpy(name_head, name, split);
    name_head[split] = '\0';
    const int32_t extra = split < length ? 12 : 0;
    int32_t width = text_width(why);
    if (text_width(name_head) > width) width = text_width(name_head);
    if (text_width(count) > width) width = text_width(count);
    int32_t right = kBoxLeft + width < kBoxRightMost ? kBoxLeft + width : kBoxRightMost;
    draw_box(kBoxLeft, 34, right, 78 + extra, foreground_color, background_color, kBoxDelay);
    menu_print(32, 42, foreground_color, background_color, why, &menu_canvas);
    menu_print(32, 54, foreground_color, background_color, name_head, &menu_canvas);
    if (extra != 0) menu_print(32, 66, foreground_color, background_color, name + split, &menu_canvas);
    menu_print(32, 66 + extra, foreground_color, background_color, count, &menu_canvas);
    wait_release();
    wait_press();
    wait_release();
}

// After a cut, the clipboard keeps exactly the entries not moved; one left is
// held as one entry, as if it had been cut alone.
void keep_unmoved(int32_t total) {
    int32_t kept = 0;
    for (int32_t i = 0; i < total; ++i)
        if (moved[i] == 0) clipboard_set[kept++] = clipboard_set[i];
    if (kept == 0) {
        clipboard_mode = CLIP_NONE;
        clipboard_set_count = 0;
        return;
    }
    clipboard_entry = clipboard_set[0];
    clipboard_set_count = kept > 1 ? kept : 0;
}

// The room check of a set (more_actions), before anything is written: what
// every entry the paste would write needs, against the target drive's free
// room. An entry whose name is taken there is skipped by the paste and needs
// nothing, and so is a folder without folder_ops; an entry whose need cannot
// be measured is left to its own paste, which meets the same refusal. A move
// counts as a copy: the console never moves an entry to another folder by
// renaming it. True when the paste may go on.
bool set_has_room() {
    if (!more_actions) return true;
    if (drive_space(current_dir, &set_space) != 0) return true;
    uint64_t need = 0;
    for (int32_t i = 0; i < clipboard_set_count; ++i) {
        const BrowserEntry& entry = clipboard_set[i];
        if (entry.kind == ENTRY_DIRECTORY && folder_ops == 0) continue;
        join_entry_path(target_path, kPathSize, current_dir, entry.name);
        if (path_status(target_path) == 0) continue;
        join_entry_path(source_path, kPathSize, clipboard_dir, entry.name);
        paste_need_add(source_path, set_space.cluster_bytes, &need);
    }
    return paste_room_box(need, &set_space);
}

}  // namespace

void held_set_text(char* out, uint32_t size) {
    format_bounded(out, size, "%s %d entries", clipboard_dir, clipboard_set_count);
}

BrowserAction hold_marked(ClipboardMode mode) {
    int32_t n = 0;
    for (int32_t i = 0; i < entry_count && n < MARK_CAPACITY; ++i)
        if (entry_marked(i)) clipboard_set[n++] = entry_table[i];
    if (n == 0) return ACTION_REDRAW;
    copy_bounded(clipboard_dir, current_dir, sizeof clipboard_dir);
    clipboard_entry = clipboard_set[0];
    // One mark is the one-entry clipboard.
    clipboard_set_count = n > 1 ? n : 0;
    clipboard_mode = mode;
    wait_release();
    return ACTION_REDRAW;
}

void confirm_delete_marked(int32_t y) {
    char text[32];
    format_bounded(text, sizeof text, "delete %d entries?", mark_count);
    draw_box(14, y + 4, 14 + text_width(text), y + 32, foreground_color, background_color, kBoxDelay);
    menu_print(22, y + 8, foreground_color, background_color, text, &menu_canvas);
    if (!ask_no_yes(22, y + 20)) {
        wait_release();
        return;
    }
    wait_release();
    int32_t deleted = 0;
    int32_t left = 0;
    for (int32_t i = 0; i < entry_count; ++i) {
        if (!entry_marked(i)) continue;
        // The console is about to suspend: what is not removed yet stays.
        if (menu_running == 0) return;
        const BrowserEntry& entry = entry_table[i];
        join_entry_path(source_path, kPathSize, current_dir, entry.name);
        int32_t r = 0;
        if (entry.kind == ENTRY_DIRECTORY) {
            // Without folder_ops a folder is never removed: it is left and counted.
            if (folder_ops == 0) {
                ++left;
                continue;
            }
            TreeCount count;
            r = tree_count(source_path, nullptr, &count);
            if (r == 0) r = tree_remove(source_path, nullptr);
        } else {
            // As for one entry: a folder that took a listed file's name is
            // never handed to the file removal.
            r = remove_file(source_path);
        }
        if (r == 0)
            ++deleted;
        else
            ++left;
    }
    if (left > 0 && menu_running != 0) {
        format_bounded(text, sizeof text, "%d deleted, %d not deleted", deleted, left);
        show_refusal(text);
    }
}

BrowserAction paste_set() {
    const int32_t total = clipboard_set_count;
    const bool move = clipboard_mode == CLIP_CUT;
    int32_t done = 0;
    int32_t exists = 0;
    int32_t skipped = 0;
    int32_t result = COPY_OK;
    int32_t at = 0;
    // The entry the paste stopped at left its whole copy in the folder shown
    // (a move whose source could not all be removed): listed as pasted ones.
    bool copy_left = false;
    memset(moved, 0, sizeof moved);
    if (!set_has_room()) return ACTION_REDRAW;
    copy_progress_box();
    for (; at < total; ++at) {
        const BrowserEntry& entry = clipboard_set[at];
        progress_line(at + 1, total);
        if (set_stop(0)) {
            result = COPY_CANCELED;
            break;
        }
        join_entry_path(source_path, kPathSize, clipboard_dir, entry.name);
        join_entry_path(target_path, kPathSize, current_dir, entry.name);
        int32_t r;
        if (entry.kind == ENTRY_DIRECTORY) {
            // Without folder_ops no folder is copied or moved; it stays held.
            if (folder_ops == 0) {
                ++skipped;
                continue;
            }
            r = paste_folder_quiet(source_path, target_path, move, false);
            copy_left = r == FOLDER_MOVE_NOT_FINISHED;
        } else {
            r = paste_file(source_path, target_path, move, &copy_left);
        }
        if (r == COPY_EXISTS) {
            ++exists;
            continue;
        }
        if (r != COPY_OK) {
            result = r;
            break;
        }
        ++done;
        moved[at] = move ? 1 : 0;
    }
    char name[sizeof(BrowserEntry::name)];
    if (at < total) copy_bounded(name, clipboard_set[at].name, sizeof name);
    if (move) keep_unmoved(total);

    if (menu_running != 0) {
        if (result != COPY_OK) {
            stopped_box(result, name, done, total);
        } else if (exists > 0 || skipped > 0) {
            char text[48];
            uint32_t n = format_bounded(text, sizeof text, "%d pasted", done);
            if (exists > 0) n += format_bounded(text + n, sizeof text - n, ", %d exists", exists);
            if (skipped > 0) format_bounded(text + n, sizeof text - n, ", %d skipped", skipped);
            show_refusal(text);
        }
    }
    wait_release();
    return done > 0 || copy_left ? ACTION_RELIST : ACTION_REDRAW;
}
