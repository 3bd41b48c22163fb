// File browser: listing and ordering, the browser loop and key map, the entry
// menu and clipboard, the drive selector and shortcut files.
#pragma once

#include <stdint.h>

#include "base/base.h"
#include "base/path.h"

enum EntryKind : int32_t {
    ENTRY_FILE = 0,
    ENTRY_SHORTCUT = 1,
    ENTRY_DIRECTORY = 2,
    ENTRY_TEXT = 3,
};

struct BrowserEntry {
    char sort_key;
    char name[67];
    EntryKind kind;
};
static_assert(sizeof(BrowserEntry) == 72);
static_assert(__builtin_offsetof(BrowserEntry, name) == 1);
static_assert(__builtin_offsetof(BrowserEntry, kind) == 68);

enum BrowserAction : int32_t {
    ACTION_NONE = 0,
    ACTION_REDRAW = 1,
    ACTION_RELIST = 2,
    ACTION_LEAVE = 3,
};

enum ClipboardMode : int32_t {
    CLIP_NONE = -1,
    CLIP_COPY = 0,
    CLIP_CUT = 1,
};

extern const char kind_sort_keys[5];
// The listing's rows; a directory with more entries shows its first ones.
constexpr int32_t ENTRY_CAPACITY = 256;
extern BrowserEntry entry_table[ENTRY_CAPACITY];
extern int32_t entry_count;
extern int32_t cursor_index;
extern int32_t top_index;
extern char current_dir[PATH_CAPACITY];

extern char clipboard_dir[PATH_CAPACITY];
extern BrowserEntry clipboard_entry;
extern ClipboardMode clipboard_mode;

// Marked entries (more_actions): at most MARK_CAPACITY of the listing's rows,
// by their place in entry_table; any new listing clears them.
constexpr int32_t MARK_CAPACITY = 64;
extern int32_t mark_count;
// A set of several entries of clipboard_dir held at once; 0 when the
// clipboard holds clipboard_entry alone (or nothing). While a set is held,
// clipboard_entry is its first entry.
extern BrowserEntry clipboard_set[MARK_CAPACITY];
extern int32_t clipboard_set_count;

// Listing and ordering.
void relist_directory();
int32_t read_directory(BrowserEntry* table, int32_t capacity, const char* path);
typedef int32_t (*RecordCompare)(const void* a, const void* b);
void sort_records(void* base, uint32_t count, uint32_t width, RecordCompare compare);
int32_t compare_entries(const void* a, const void* b);
// A name longer than the record holds is stored cut, ending in "..." (a FAT
// name never ends with '.'); nothing may act on such an entry: the caller
// shows "name too long" instead.
bool entry_name_is_cut(const BrowserEntry* entry);
// The cut form of a name of length bytes (over 66) into a name field: what
// the listing stores for it.
void store_cut_name(char* field, const char* name, uint32_t length);

// Marks.
bool entry_marked(int32_t index);
void clear_marks();
// SQUARE on the highlighted entry: marks or unmarks it. A cut name or a 65th
// mark is refused with a box (ACTION_REDRAW); otherwise ACTION_NONE.
BrowserAction toggle_mark();
// The marks of the rows on screen (rows of them, from top_index), drawn only
// where they differ from what is shown; forget_drawn_marks after the screen
// was cleared.
void draw_marks(int32_t rows);
void forget_drawn_marks();

// Browser screen and navigation.
void browser_run();
BrowserAction browser_handle_input(uint32_t now, uint32_t previous);
void draw_entry_list();
// The refusal of any action on an entry whose name is stored cut: a box
// "name too long" that waits for a press (and its release).
void show_name_too_long();
// The same box with another text of at most 13 characters ("path too long",
// "bad path"): something the user asked for is refused.
void show_refusal(const char* text);
// 0 when current_dir changed; -1 when the result would not fit (or would
// enter a cut name), and current_dir is left as it was.
int32_t set_current_dir(const char* text, int32_t append);
int32_t go_to_parent(char* path);
void go_to_path(const char* path);
// "/" when a directory path lacks its closing '/', "" otherwise: what goes
// between a directory and an entry's name when a path is joined.
const char* dir_separator(const char* dir);
// The full path of the entry `name` shown in the directory `dir`, into out
// (size bytes, always terminated): dir, the separator it lacks, the name.
// Returns its length; the browser's texts (127 and 66 characters at most)
// always fit the 256 bytes its joins use.
uint32_t join_entry_path(char* out, uint32_t size, const char* dir, const char* name);

// Entry menu and clipboard.
BrowserAction entry_menu();
// Where the entry menu's box goes for the highlighted row (0 to 23 on the
// screen) holding count entries whose longest text has `longest` characters:
// its top y, its right x (the left is 10) and its height.
void entry_menu_box(int32_t row, int32_t count, uint32_t longest, int32_t* y, int32_t* x2, int32_t* height);
// "no" and "yes" at (x, y), starting on "no"; LEFT or RIGHT switch, confirm
// takes the answer, cancel or the end of the visit is "no".
bool ask_no_yes(int32_t x, int32_t y);
void confirm_delete(int32_t y);
BrowserAction paste_clipboard(const char* source);
// True when every folder of dir is reached by a name its parent's listing
// shows and its drive is written plainly (see the paste's guard).
bool dir_spelt_as_listed(const char* dir);

// Rename and new folder (with more_actions): the on-screen keyboard, started
// from the highlighted entry's name or from "NEW FOLDER". ACTION_RELIST when
// the card changed, ACTION_REDRAW otherwise.
BrowserAction rename_entry();
BrowserAction new_folder();
// Why a name cannot be given, or nullptr: empty, over 66 bytes, a byte FAT
// names cannot hold (\ / : * ? " < > |, control bytes, a lone lead byte),
// only dots and blanks, a trailing dot or blank.
const char* name_refusal(const char* name);
// What "done" on the keyboard does with a name: the highlighted entry
// renamed to it, or a folder of that name made in current_dir. nullptr when
// done, else the reason shown (nothing written then).
const char* rename_highlighted_to(const char* name);
const char* make_folder_named(const char* name);

// The entry menu's actions on the marked entries: copy or cut holds them as
// a set, delete asks once for all of them; paste_set brings a held set into
// current_dir.
BrowserAction hold_marked(ClipboardMode mode);
void confirm_delete_marked(int32_t y);
BrowserAction paste_set();
// A shown text for the header while a set is held: its folder and count.
void held_set_text(char* out, uint32_t size);
// More actions. "info": a box about the highlighted entry (its whole name,
// kind, size, date, read-only flag; a folder's contents, counted until the
// cancel button; the drive's room), closed by any key.
void show_entry_info();
// Free room before a paste, with more_actions on. A paste of several entries
// asks drive_space once for the target folder, adds each entry's need with
// paste_need_add, and asks paste_room_box, which shows "not enough space"
// with both figures in kB and answers false when the need exceeds the room.
struct DriveSpace;
bool paste_room_box(uint64_t need, const DriveSpace* space);
// The same for the one entry at source pasted into the folder dir: true
// when the paste may go on (more_actions off, a drive that does not answer,
// a need that could not be measured, or enough room); false after the box.
bool paste_has_room(const char* source, const char* dir);
// A size as text, "4768.3 MB" (tenths cut off) from 1 MiB on, else whole kB
// rounded up ("1 kB" for one byte, "0 kB" for none).
void format_size(char* buffer, uint32_t capacity, uint64_t bytes);

// Drive selector and expert mode.
extern const char* const drive_list_normal[3];
extern const char* const drive_list_model4[4];
extern const char* const drive_list_expert[9];
extern const char* const drive_list_expert_model4[11];
// The list the selector offers for a hardware model and expert state; each
// ends with "config" and a null.
const char* const* drive_list_for(int32_t model, uint8_t expert_on);
BrowserAction drive_selector();
void config_notice();

// Shortcut files. ACTION_RELIST when the browser moved; ACTION_REDRAW after
// a refusal box ("path too long", "bad path"); ACTION_NONE when the file
// cannot be read or its first line is empty.
BrowserAction open_shortcut(const char* name);

// What a shortcut file leads to; read_shortcut is open_shortcut without the
// screen, so that a checking tool on the host tells what the plug-in does.
enum : int32_t {
    SHORTCUT_OPENS = 0,      // target holds the folder the browser goes to, in canonical form
    SHORTCUT_NOTHING = 1,    // the file cannot be opened or read, or its first line is empty
    SHORTCUT_TOO_LONG = -1,  // "path too long": the line, or its canonical form, exceeds 127 bytes
    SHORTCUT_BAD_PATH = -2,  // "bad path": a ".." above the drive root, or a drive made of a name
};
// Reads the shortcut file at path (a full console path); target has
// PATH_CAPACITY bytes and is written only for SHORTCUT_OPENS.
int32_t read_shortcut(const char* path, char* target);
