// Whole folders in the entry menu: a held folder pasted by copying its tree
// or moving it, and a folder deleted with everything in it. Every limit of
// the tree is checked by counting it before anything is written, so a tree
// over a limit is refused with nothing done.
#include <stdint.h>

#include "base/base.h"
#include "base/text.h"
#include "browser/browser.h"
#include "browser/folder_ops.h"
#include "copy/copy.h"
#include "copy/tree.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

static_assert(TREE_NAME_MAX == sizeof(BrowserEntry::name) - 1, "a tree holds only names the browser stores exactly");

namespace {

constexpr uint32_t kBoxDelay = 8000;
constexpr uint32_t kPathSize = JOINED_PATH_CAPACITY;

// A one-line notice sized to its text, dismissed as "name too long" is
// (release, press, release).
void notice(const char* text) {
    int32_t width = 16 + 8 * static_cast<int32_t>(strlen(text));
    draw_box(24, 34, 24 + width, 58, foreground_color, background_color, kBoxDelay);
    menu_print(32, 42, foreground_color, background_color, text, &menu_canvas);
    wait_release();
    wait_press();
    wait_release();
}

// The refusal of a tree over a limit, naming the limit. Returns false when
// the code is no refusal.
bool refuse_tree(int32_t code) {
    char text[32];
    switch (code) {
    case TREE_NAME_TOO_LONG: show_name_too_long(); return true;
    case TREE_TOO_DEEP: format_bounded(text, sizeof text, "over %d folders deep", TREE_DEPTH_MAX); break;
    case TREE_PATH_TOO_LONG: format_bounded(text, sizeof text, "path over %d bytes", TREE_PATH_MAX); break;
    default: return false;
    }
    notice(text);
    return true;
}

// The copy's closing box, as a failed file copy shows it. Nothing is drawn
// once the visit is ending.
void copy_closing_box(int32_t code) {
    if (menu_running == 0) return;
    draw_box(28, 34, 116, 66, foreground_color, background_color, kBoxDelay);
    if (code == COPY_CANCELED)
        menu_print(36, 42, foreground_color, background_color, "canceled", &menu_canvas);
    else
        print_copy_error(36, 42, code);
    wait_release();
    wait_press();
    wait_release();
}

void delete_error_box(int32_t y) {
    draw_box(18, y + 8, 130, y + 32, foreground_color, background_color, kBoxDelay);
    menu_print(26, y + 16, foreground_color, background_color, "delete error", &menu_canvas);
    wait_release();
    wait_press();
}

}  // namespace

int32_t paste_folder_quiet(const char* source, const char* destination, bool move, bool box) {
    // The move's guard, on the paths as the driver reads them, for copies too:
    // a tree copied into itself would never end.
    bool into_itself = path_same_or_below(destination, source);
    // On one drive a move is a rename, as for a file.
    if (move && !into_itself && sceIoRename(source, destination) >= 0) return COPY_OK;
    // Folders are never merged.
    if (path_status(destination) == 0) return COPY_EXISTS;
    if (into_itself) return FOLDER_INTO_ITSELF;

    TreeCount count;
    int32_t r = tree_count(source, destination, &count);
    // A paste of several asks for the room of the whole set before any entry.
    if (r == COPY_OK && box && !paste_has_room(source, current_dir)) return FOLDER_NO_ROOM;
    if (r == COPY_OK) r = tree_copy(source, destination, &count, box);
    if (r != COPY_OK || !move) return r;
    // Every file was checked by its size as it was copied; only now does the
    // source go, file by file, so that an interruption leaves each whole.
    if (tree_remove(source, nullptr) != 0) return FOLDER_MOVE_NOT_FINISHED;
    return COPY_OK;
}

BrowserAction paste_folder(const char* source, const char* destination) {
    int32_t r = paste_folder_quiet(source, destination, clipboard_mode == CLIP_CUT, true);
    switch (r) {
    case COPY_OK:
        if (clipboard_mode == CLIP_CUT) clipboard_mode = CLIP_NONE;
        wait_release();
        return ACTION_RELIST;
    case COPY_EXISTS:
        draw_box(28, 38, 236, 62, foreground_color, background_color, kBoxDelay);
        menu_print(36, 46, foreground_color, background_color, "file exists", &menu_canvas);
        wait_press();
        wait_release();
        return ACTION_REDRAW;
    case FOLDER_INTO_ITSELF:
        notice("folder into itself");
        return ACTION_REDRAW;
    case FOLDER_NO_ROOM:
        return ACTION_REDRAW;
    case FOLDER_MOVE_NOT_FINISHED:
        if (menu_running) notice("move not finished");
        return ACTION_RELIST;
    default:
        if (!refuse_tree(r)) copy_closing_box(r);
        return ACTION_REDRAW;
    }
}

void confirm_delete_folder(int32_t y) {
    char path[kPathSize];
    join_entry_path(path, kPathSize, current_dir, entry_table[cursor_index].name);

    TreeCount count;
    int32_t r = tree_count(path, nullptr, &count);
    if (refuse_tree(r)) return;
    if (r != 0) {
        delete_error_box(y);
        wait_release();
        return;
    }

    draw_box(14, y + 4, 238, y + 40, foreground_color, background_color, kBoxDelay);
    menu_print(22, y + 8, foreground_color, background_color, "delete folder?", &menu_canvas);
    print_at(22, y + 18, foreground_color, background_color, "%d files, %d folders", count.files, count.folders);
    if (ask_no_yes(22, y + 28)) {
        r = tree_remove(path, nullptr);
        if (r < 0) delete_error_box(y);
    }
    wait_release();
}
