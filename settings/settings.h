// Settings: a small typed key = value library, the settings file reader, and
// the program's two settings files with their derived values.
#pragma once

#include <stdint.h>

#include "base/base.h"

enum SettingKind : int32_t {
    KIND_HEX = 0,
    KIND_FLAGS = 1,
    KIND_STRING = 2,
    KIND_BOOL = 3,
};

struct FlagName {
    uint32_t mask;
    const char* name;  // the end row (mask 0) holds the separator
};

struct SettingDef {
    const char* key;
    void* target;
    uintptr_t default_value;  // a word, or a pointer to the default text
    SettingKind kind;
    const void* extra;  // KIND_FLAGS: the flag-name table (null: button_names)
    int32_t count;      // first row only: the table's row count
    uint32_t capacity;  // KIND_STRING: size of the target buffer, terminator included
    // KIND_STRING: what a value longer than the buffer becomes.
    uint32_t too_long;  // STRING_DEFAULT_WHEN_LONG or STRING_CUT_WHEN_LONG
};

enum : uint32_t {
    // A path cut short names another folder: the row's default instead.
    STRING_DEFAULT_WHEN_LONG = 0,
    // Cut to the buffer's room, byte by byte, as the title of a game is cut
    // when it is read, so that the two still meet.
    STRING_CUT_WHEN_LONG = 1,
};

using SettingTable = SettingDef*;

// Nineteen names of seventeen buttons, then the end row.
constexpr int32_t BUTTON_NAME_ROWS = 20;
extern const FlagName button_names[BUTTON_NAME_ROWS];

int32_t setting_table_reset(SettingDef* table);
void setting_add_hex(SettingDef* table, const char* key, uint32_t* target, uint32_t def);
void setting_add_flags(SettingDef* table, const char* key, uint32_t* target, uint32_t def, const FlagName* names);
void setting_add_string(SettingDef* table, const char* key, char* target, uint32_t capacity, const char* def,
                        uint32_t too_long = STRING_DEFAULT_WHEN_LONG);
void setting_add_bool(SettingDef* table, const char* key, uint8_t* target, uint32_t def);
void settings_apply_defaults(SettingDef* table);

void parse_hex(uint32_t* target, const char* text, uint32_t def);
void parse_flags(uint32_t* target, const char* text, uint32_t def, const FlagName* names);
uint32_t flag_by_name(const char* name, const FlagName* names);
void parse_quoted(char* target, uint32_t capacity, const char* text, const char* def,
                  uint32_t too_long = STRING_DEFAULT_WHEN_LONG);
void parse_bool(uint8_t* target, const char* text, uint8_t def);
char* split_at(char* text, const char* separator);

// ---- What the reader made of a file ----------------------------------------
// On the console nothing sets settings_trace: it stays null and each step
// costs one test of it. Host tools that explain a settings file to its author
// set it before settings_read and get one event per step of the reader.
enum SettingsTraceStep : int32_t {
    TRACE_OPEN = 0,         // number: the descriptor (negative: not opened); row: the table
    TRACE_LINE = 1,         // text: the line as read; number: its bytes; extra: 1 when it has no LF
    TRACE_READ_FAILED = 2,  // number: the error the read gave; the file ends there
    TRACE_SKIPPED = 3,      // a blank or comment line
    TRACE_COMMENT_CUT = 4,  // text: the line from its first '#' on
    TRACE_NO_EQUALS = 5,    // text: the line before any '#'
    TRACE_NO_ROW = 6,       // text: the key, blanks removed
    TRACE_SERVE = 7,        // row: the row served; text: the value as its parser gets it
    TRACE_DEFAULT = 8,      // the parser fell back to the default; reason says why
    TRACE_NOTE = 9,         // the parser passed over part of a value, or read no digits; reason says which
    TRACE_RESULT = 10,      // row: the row served; its target holds the result
};

enum SettingsTraceReason : int32_t {
    REASON_NONE = 0,
    REASON_NOT_HEX_DIGIT = 1,      // number: the character; extra: its position in the value
    REASON_NO_DIGITS = 2,          // an empty value or "0x" alone: the value is 0
    REASON_NO_FLAG_NAME = 3,       // no piece named a flag
    REASON_UNKNOWN_NAME = 4,       // text: one piece that names no flag (possibly empty)
    REASON_NO_OPENING_QUOTE = 5,   // text: the value from its first non-blank on
    REASON_NO_CLOSING_QUOTE = 6,
    REASON_AFTER_QUOTE = 7,        // text: what follows the closing quote
    REASON_NOT_BOOL = 8,
    REASON_TOO_LONG = 9,           // number: the text's length; extra: the room for it (a note: the text was cut)
};

struct SettingsTraceEvent {
    SettingsTraceStep step;
    SettingsTraceReason reason;
    const char* text;
    int32_t number;
    uint32_t extra;
    const SettingDef* row;
};

using SettingsTraceHook = void (*)(const SettingsTraceEvent& event);
extern SettingsTraceHook settings_trace;

inline void settings_note(SettingsTraceStep step, SettingsTraceReason reason, const char* text, int32_t number = 0,
                          uint32_t extra = 0, const SettingDef* row = nullptr) {
    if (settings_trace == nullptr) return;
    const SettingsTraceEvent event{step, reason, text, number, extra, row};
    settings_trace(event);
}

int32_t settings_read(SettingDef* table, const char* path);
int32_t read_line(int32_t file, char* buffer, uint32_t size);
bool is_blank_or_comment(const char* line);
void strip_blanks(char* text);

// The program's settings.
extern uint32_t start_key;
extern char home_path[PATH_CAPACITY];
extern uint8_t swap_xo;
extern uint8_t expert;
extern char work_with_only[PATH_CAPACITY];
extern uint8_t is_cef;
extern uint8_t folder_ops;
// Entry-menu actions beyond copy, cut, delete and paste, and marking with
// SQUARE; off, the menu is the four actions alone.
extern uint8_t more_actions;
// Every copied file is read back and compared before the paste counts as done.
extern uint8_t verify_copy;
extern uint32_t foreground_color;
extern uint32_t background_color;
extern uint32_t select_color;
extern uint32_t hotkey_mask;
extern uint32_t confirm_button;
extern uint32_t cancel_button;
constexpr uint32_t PLUGIN_DIR_CAPACITY = 64;
extern char plugin_dir[PLUGIN_DIR_CAPACITY];

int32_t settings_load(const char* path);
int32_t load_main_settings(const char* file_path);
int32_t load_theme(const char* file_path);
void derive_settings();
