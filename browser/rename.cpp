// Rename and new folder, from the entry menu with more_actions: the name is
// edited on the on-screen keyboard, checked, and then handed to the card,
// which alone can tell whether it exists (an 8.3 alias is a name too).
#include <stdint.h>

#include "base/base.h"
#include "base/path.h"
#include "base/text.h"
#include "browser/browser.h"
#include "copy/copy.h"
#include "copy/tree.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

namespace {

constexpr uint32_t kNameMax = sizeof(BrowserEntry::name) - 1;  // 66
constexpr char kNewFolderName[] = "NEW FOLDER";

// The name being edited: room for a few bytes past the longest name, so that
// a name typed too long is refused with its reason rather than cut.
char edited[kNameMax + 15];
// The entry being renamed, as listed, and its kind.
char old_name[kNameMax + 1];
bool old_is_folder;
// Paths of the step in progress and the clipboard's, static: off the stack.
char old_path[JOINED_PATH_CAPACITY];
char new_path[JOINED_PATH_CAPACITY];
char temp_path[JOINED_PATH_CAPACITY];
char held_path[JOINED_PATH_CAPACITY];
char canon_a[JOINED_PATH_CAPACITY];
char canon_b[JOINED_PATH_CAPACITY];
char reason_text[40];
TreeCount tree_counted;

bool fat_forbidden(uint8_t b) {
    if (b < 0x20 || b == 0x7F) return true;
    for (const char* p = "\\/:*?\"<>|"; *p != '\0'; ++p)
        if (b == static_cast<uint8_t>(*p)) return true;
    return false;
}

const char* error_reason(int32_t code) {
    if (code == SCE_ERROR_EXIST) return "file exists";
    format_bounded(reason_text, sizeof reason_text, "error: %d", code);
    return reason_text;
}

// The path the entry gets, and whether it still fits where it must: a
// folder's path with its '/' in the browser's directory (or it could never be
// opened), and every path of a renamed folder's tree in a joined path (or
// its tree could never be copied or deleted).
const char* path_refusal(const char* name, uint32_t length, bool folder) {
    const uint32_t joined = join_entry_path(new_path, sizeof new_path, current_dir, name);
    if (folder && joined + 1 >= PATH_CAPACITY) return "path too long";
    if (folder && old_path[0] != '\0' && length > bounded_length(old_name, sizeof old_name) &&
        tree_count(old_path, new_path, &tree_counted) == TREE_PATH_TOO_LONG)
        return "path too long";
    return nullptr;
}

// The clipboard never points at another file: a held entry that was renamed,
// or that lies in a renamed folder, is followed to its new path; a clipboard
// whose folder is spelt in a way no text comparison relates to the renamed
// path (an alias, say) is emptied, since that spelling may now name another
// entry or none. Both paths are spelt as listed here (the browser's folder
// is checked before any rename), so the text comparison is decisive.
void follow_clipboard() {
    if (clipboard_mode == CLIP_NONE) return;
    // A held set: the entry of it that was renamed (the first is also
    // clipboard_entry).
    for (int32_t i = 0; i < clipboard_set_count; ++i) {
        join_entry_path(held_path, sizeof held_path, clipboard_dir, clipboard_set[i].name);
        if (path_same_or_below(held_path, old_path) && path_same_or_below(old_path, held_path)) {
            copy_bounded(clipboard_set[i].name, edited, sizeof clipboard_set[i].name);
            clipboard_entry = clipboard_set[0];
            return;
        }
    }
    join_entry_path(held_path, sizeof held_path, clipboard_dir, clipboard_entry.name);
    if (path_same_or_below(held_path, old_path) && path_same_or_below(old_path, held_path)) {
        copy_bounded(clipboard_entry.name, edited, sizeof clipboard_entry.name);
        return;
    }
    if (path_same_or_below(clipboard_dir, old_path)) {
        // The held entry is inside the renamed folder: the folder's part of
        // the path is replaced, what follows it is kept.
        if (canonical_path(clipboard_dir, canon_a, sizeof canon_a) == PATH_OK &&
            canonical_path(old_path, canon_b, sizeof canon_b) == PATH_OK) {
            const uint32_t skip = bounded_length(canon_b, sizeof canon_b) + 1;
            const uint32_t rest = bounded_length(canon_a, sizeof canon_a);
            if (skip <= rest && format_bounded(held_path, sizeof held_path, "%s/%s", new_path,
                                               canon_a + skip) < PATH_CAPACITY) {
                copy_bounded(clipboard_dir, held_path, sizeof clipboard_dir);
                return;
            }
        }
        clipboard_mode = CLIP_NONE;
        return;
    }
    if (!dir_spelt_as_listed(clipboard_dir)) clipboard_mode = CLIP_NONE;
}

// A rename that only changes letter case: the console answers "exists" for
// the entry's own name, so the entry goes to a free temporary name first and
// from there to the new one. If the second step is refused the entry goes
// back to its old name; only a refusal of that too leaves it under the
// temporary name, in its folder.
int32_t rename_through_temp() {
    int32_t r = SCE_ERROR_EXIST;
    for (int32_t i = 0; i < 10 && r == SCE_ERROR_EXIST; ++i) {
        format_bounded(temp_path, sizeof temp_path, "%s%skelbo-rename-%d.tmp", current_dir,
                       dir_separator(current_dir), i);
        r = sceIoRename(old_path, temp_path);
    }
    if (r < 0) return r;
    r = sceIoRename(temp_path, new_path);
    if (r >= 0) return 0;
    sceIoRename(temp_path, old_path);
    return r;
}

const char* commit_rename(const char* name) {
    const uint32_t length = bounded_length(name, sizeof edited);
    if (length == bounded_length(old_name, sizeof old_name) && memcmp(name, old_name, length) == 0)
        return nullptr;
    const char* reason = name_refusal(name);
    if (reason == nullptr) reason = path_refusal(name, length, old_is_folder);
    if (reason != nullptr) return reason;
    const bool case_only = same_fat_name(name, length, old_name, sizeof old_name);
    const int32_t r = case_only ? rename_through_temp() : sceIoRename(old_path, new_path);
    if (r < 0) return error_reason(r);
    follow_clipboard();
    return nullptr;
}

const char* commit_new_folder(const char* name) {
    const char* reason = name_refusal(name);
    if (reason == nullptr) reason = path_refusal(name, bounded_length(name, sizeof edited), true);
    if (reason != nullptr) return reason;
    const int32_t r = sceIoMkdir(new_path, 0777);
    return r < 0 ? error_reason(r) : nullptr;
}

// A folder without a drive, or spelt otherwise than its listings (a shortcut
// line or home_path can bring such a spelling), is where nothing is renamed
// or made: the driver's idea of it and the clipboard's text could differ.
bool folder_refused() {
    if (path_has_drive(current_dir) && dir_spelt_as_listed(current_dir)) return false;
    show_refusal("bad path");
    return true;
}

}  // namespace

const char* name_refusal(const char* name) {
    const uint32_t length = bounded_length(name, sizeof edited);
    if (length == 0) return "empty name";
    if (length > kNameMax) return "name over 66 bytes";
    bool only_dots_or_blanks = true;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        if (is_lead_byte(b)) {
            // The second byte of a pair may be '\' or '|': it is part of a
            // character, not one of its own. A lone lead byte is none.
            if (i + 1 >= length) return "character not allowed";
            ++i;
            only_dots_or_blanks = false;
            continue;
        }
        if (fat_forbidden(b)) return b < 0x20 || b == 0x7F ? "control character" : "character not allowed";
        if (b != '.' && b != ' ') only_dots_or_blanks = false;
    }
    if (only_dots_or_blanks) return "only dots or blanks";
    if (name[length - 1] == '.' || name[length - 1] == ' ') return "ends in dot or blank";
    return nullptr;
}

const char* rename_highlighted_to(const char* name) {
    const BrowserEntry* entry = &entry_table[cursor_index];
    copy_bounded(old_name, entry->name, sizeof old_name);
    old_is_folder = entry->kind == ENTRY_DIRECTORY;
    join_entry_path(old_path, sizeof old_path, current_dir, old_name);
    copy_bounded(edited, name, sizeof edited);
    return commit_rename(edited);
}

const char* make_folder_named(const char* name) {
    old_path[0] = '\0';
    old_name[0] = '\0';
    copy_bounded(edited, name, sizeof edited);
    return commit_new_folder(edited);
}

BrowserAction rename_entry() {
    const BrowserEntry* entry = &entry_table[cursor_index];
    // The stored name is only the head of the real one: another entry may
    // have it as its whole name.
    if (entry_name_is_cut(entry)) {
        show_name_too_long();
        return ACTION_REDRAW;
    }
    if (folder_refused()) return ACTION_REDRAW;
    copy_bounded(old_name, entry->name, sizeof old_name);
    old_is_folder = entry->kind == ENTRY_DIRECTORY;
    join_entry_path(old_path, sizeof old_path, current_dir, old_name);
    copy_bounded(edited, old_name, sizeof edited);
    draw_header(current_dir);
    const int32_t done = keyboard_edit("rename", edited, sizeof edited, commit_rename);
    wait_release();
    return done ? ACTION_RELIST : ACTION_REDRAW;
}

BrowserAction new_folder() {
    if (folder_refused()) return ACTION_REDRAW;
    old_path[0] = '\0';
    old_name[0] = '\0';
    copy_bounded(edited, kNewFolderName, sizeof edited);
    draw_header(current_dir);
    const int32_t done = keyboard_edit("new folder", edited, sizeof edited, commit_new_folder);
    wait_release();
    return done ? ACTION_RELIST : ACTION_REDRAW;
}
