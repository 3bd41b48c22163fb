// Settings: a small typed key = value library, the settings file reader, and
// the program's two settings files with their derived values.
#pragma once

#include <stdint.h>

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
};

using SettingTable = SettingDef*;

extern const FlagName button_names[20];

int32_t compare_nocase(const char* a, const char* b);

int32_t setting_table_reset(SettingDef* table);
void setting_add_hex(SettingDef* table, const char* key, uint32_t* target, uint32_t def);
void setting_add_flags(SettingDef* table, const char* key, uint32_t* target, uint32_t def, const FlagName* names);
void setting_add_string(SettingDef* table, const char* key, char* target, uint32_t capacity, const char* def);
void setting_add_bool(SettingDef* table, const char* key, uint8_t* target, uint32_t def);
void settings_apply_defaults(SettingDef* table);

void parse_hex(uint32_t* target, const char* text, uint32_t def);
void parse_flags(uint32_t* target, const char* text, uint32_t def, const FlagName* names);
uint32_t flag_by_name(const char* name, const FlagName* names);
void parse_quoted(char* target, uint32_t capacity, const char* text, const char* def);
void parse_bool(uint8_t* target, const char* text, uint8_t def);
char* split_at(char* text, const char* separator);

int32_t settings_read(SettingDef* table, const char* path);
int32_t read_line(int32_t file, char* buffer, uint32_t size);
bool is_blank_or_comment(const char* line);
void strip_blanks(char* text);

// The program's settings.
extern uint32_t start_key;
extern char home_path[128];
extern uint8_t swap_xo;
extern uint8_t expert;
extern char work_with_only[128];
extern uint8_t is_cef;
extern uint32_t foreground_color;
extern uint32_t background_color;
extern uint32_t select_color;
extern uint32_t hotkey_mask;
extern uint32_t confirm_button;
extern uint32_t cancel_button;
extern char plugin_dir[64];

int32_t settings_load(const char* path);
int32_t load_main_settings(const char* file_path);
int32_t load_theme(const char* file_path);
void derive_settings();
