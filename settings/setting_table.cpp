// The typed setting table, its value parsers and the pad button names.
#include "base/text.h"
#include "platform/kernel.h"
#include "settings/settings.h"

// Looked up whenever a flags row gives no table of its own. Each trigger has two spellings that
// give the same mask. The end row's mask is 0, which stops flag_by_name before it, so its "+" is
// never taken as a button name; parse_flags reads it as the separator between names.
const FlagName button_names[BUTTON_NAME_ROWS] = {
    {PSP_CTRL_SELECT, "SELECT"},     {PSP_CTRL_START, "START"},       {PSP_CTRL_UP, "UP"},
    {PSP_CTRL_RIGHT, "RIGHT"},       {PSP_CTRL_DOWN, "DOWN"},         {PSP_CTRL_LEFT, "LEFT"},
    {PSP_CTRL_LTRIGGER, "LTRIGGER"}, {PSP_CTRL_LTRIGGER, "L_TRI"},    {PSP_CTRL_RTRIGGER, "RTRIGGER"},
    {PSP_CTRL_RTRIGGER, "R_TRI"},    {PSP_CTRL_TRIANGLE, "TRIANGLE"}, {PSP_CTRL_CIRCLE, "CIRCLE"},
    {PSP_CTRL_CROSS, "CROSS"},       {PSP_CTRL_SQUARE, "SQUARE"},     {PSP_CTRL_HOME, "HOME"},
    {PSP_CTRL_NOTE, "NOTE"},         {PSP_CTRL_SCREEN, "SCREEN"},     {PSP_CTRL_VOLUP, "VOLUP"},
    {PSP_CTRL_VOLDOWN, "VOLDOWN"},   {0u, "+"},
};

namespace {

// parse_flags cuts its value up in place; the caller's text stays whole.
constexpr uint32_t FLAGS_WORK_SIZE = 260;
// Holds 259 bytes and a terminator. Every parse_flags call overwrites the pieces that the previous
// call cut up here.
char flags_work[FLAGS_WORK_SIZE];

// A default that does not fit its buffer either becomes the empty text: a
// path or a title cut short would name something else.
void copy_default(char* target, uint32_t capacity, const char* def) {
    // With no room there is nothing to write. A null default, or one that copy_if_fits refuses
    // (capacity 4 and "ms0:/", five bytes), leaves the empty text.
    if (target == nullptr || capacity == 0) return;
    if (def == nullptr || !copy_if_fits(target, capacity, def, static_cast<uint32_t>(strlen(def)))) target[0] = '\0';
}

// The running row count lives in table[0].count, so the next free row is table[count]. A later
// row's count is zeroed because the caller's array starts out unset. The array must have room for
// every row added; nothing here checks its size.
SettingDef* next_row(SettingDef* table) {
    SettingDef* row = &table[table[0].count];
    if (row != &table[0]) row->count = 0;
    return row;
}

void fill_row(SettingDef* table, const char* key, void* target, uintptr_t def, SettingKind kind, const void* extra,
              uint32_t capacity, uint32_t too_long = STRING_DEFAULT_WHEN_LONG) {
    SettingDef* row = next_row(table);
    row->key = key;
    row->target = target;
    row->default_value = def;
    row->kind = kind;
    row->extra = extra;
    row->capacity = capacity;
    row->too_long = too_long;
    // Row 0's count is raised only after the row is filled. When the table is empty, the row just
    // filled is table[0] itself.
    table[0].count += 1;
}

// Reports a digit's value from 0 to 15 through value: 'c' and 'C' both give 12.
bool is_hex_digit(char c, uint32_t& value) {
    if (c >= '0' && c <= '9') {
        value = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<uint32_t>(c - 'a' + 10);
    } else {
        return false;
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Stops at the text's terminator, so it never reads past a short text.
bool starts_with(const char* text, const char* prefix) {
    // A text shorter than the prefix meets its '\0' against a non-zero prefix byte, so the loop
    // returns false there.
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (*text != *prefix) return false;
    }
    return true;
}

}  // namespace

int32_t setting_table_reset(SettingDef* table) {
    table[0].count = 0;
    return 0;
}

void setting_add_hex(SettingDef* table, const char* key, uint32_t* target, uint32_t def) {
    fill_row(table, key, target, def, KIND_HEX, nullptr, 0);
}

void setting_add_flags(SettingDef* table, const char* key, uint32_t* target, uint32_t def, const FlagName* names) {
    fill_row(table, key, target, def, KIND_FLAGS, names, 0);
}

void setting_add_string(SettingDef* table, const char* key, char* target, uint32_t capacity, const char* def,
                        uint32_t too_long) {
    fill_row(table, key, target, reinterpret_cast<uintptr_t>(def), KIND_STRING, nullptr, capacity, too_long);
}

void setting_add_bool(SettingDef* table, const char* key, uint8_t* target, uint32_t def) {
    // Only the low byte is kept, so a default of 256 stores 0.
    fill_row(table, key, target, def & 0xFFu, KIND_BOOL, nullptr, 0);
}

// settings_read calls this before opening the file, so every key that the file lacks, or that
// fails to parse, keeps its default.
void settings_apply_defaults(SettingDef* table) {
    int32_t count = table[0].count;
    for (int32_t i = 0; i < count; ++i) {
        const SettingDef& row = table[i];
        switch (row.kind) {
            case KIND_HEX:
            case KIND_FLAGS:
                *static_cast<uint32_t*>(row.target) = static_cast<uint32_t>(row.default_value);
                break;
            case KIND_STRING:
                copy_default(static_cast<char*>(row.target), row.capacity,
                             reinterpret_cast<const char*>(row.default_value));
                break;
            case KIND_BOOL:
                *static_cast<uint8_t*>(row.target) = static_cast<uint8_t>(row.default_value & 0xFFu);
                break;
        }
    }
}

// A null text leaves 0, not the default. "0xFF00FF80" gives 0xFF00FF80, and "0x" alone gives 0
// with a note. "0X1F" stops at 'X' and takes the default. The value wraps modulo 2^32, so
// "123456789" keeps 0x23456789.
void parse_hex(uint32_t* target, const char* text, uint32_t def) {
    *target = 0;
    if (text == nullptr) return;
    const char* start = text;
    if (text[0] == '0' && text[1] == 'x') text += 2;
    if (*text == '\0') settings_note(TRACE_NOTE, REASON_NO_DIGITS, start);
    uint32_t value = 0;
    for (; *text != '\0'; ++text) {
        uint32_t digit = 0;
        if (!is_hex_digit(*text, digit)) {
            *target = def;
            settings_note(TRACE_DEFAULT, REASON_NOT_HEX_DIGIT, text, static_cast<uint8_t>(*text),
                          static_cast<uint32_t>(text - start));
            return;
        }
        value = value * 16u + digit;
    }
    *target = value;
}

// The first row whose name matches, ignoring case, wins, so "l_tri" gives PSP_CTRL_LTRIGGER. A
// return of 0 means the name is unknown.
uint32_t flag_by_name(const char* name, const FlagName* names) {
    if (names == nullptr) names = button_names;
    for (const FlagName* row = names; row->mask != 0; ++row) {
        if (compare_nocase(row->name, name) == 0) return row->mask;
    }
    return 0;
}

void parse_flags(uint32_t* target, const char* text, uint32_t def, const FlagName* names) {
    *target = 0;
    if (names == nullptr) names = button_names;
    if (text == nullptr) {
        *target = def;
        return;
    }
    uint32_t length = static_cast<uint32_t>(strlen(text));
    // split_at writes terminators into what it cuts, so the pieces are cut from a copy.
    if (!copy_if_fits(flags_work, FLAGS_WORK_SIZE, text, length)) {
        // Longer than any line of a settings file: taken as naming no button.
        *target = def;
        settings_note(TRACE_DEFAULT, REASON_TOO_LONG, text, static_cast<int32_t>(length), FLAGS_WORK_SIZE - 1);
        return;
    }
    // The separator comes from the end row of whichever table is in use.
    const FlagName* end = names;
    while (end->mask != 0) ++end;
    const char* separator = end->name;

    uint32_t mask = 0;
    char* piece = flags_work;
    // "LTRIGGER+NOTE" yields the pieces "LTRIGGER" and "NOTE", whose masks are ORed. An empty
    // piece, as in "L_TRI++NOTE", adds nothing and is only noted. If no piece names a flag, the
    // default is used.
    for (;;) {
        char* rest = split_at(piece, separator);
        uint32_t flag = flag_by_name(piece, names);
        if (flag == 0) settings_note(TRACE_NOTE, REASON_UNKNOWN_NAME, piece);
        mask |= flag;
        if (rest == nullptr) break;
        piece = rest;
    }
    *target = mask != 0 ? mask : def;
    if (mask == 0) settings_note(TRACE_DEFAULT, REASON_NO_FLAG_NAME, text);
}

// Leading blanks are skipped. The value runs from the first quote to the next one; there is no
// escape, so a value cannot hold a quote.
void parse_quoted(char* target, uint32_t capacity, const char* text, const char* def, uint32_t too_long) {
    if (target == nullptr || capacity == 0) return;
    const char* p = text;
    if (p != nullptr) {
        while (is_blank(*p)) ++p;
    }
    if (p == nullptr || *p != '"') {
        copy_default(target, capacity, def);
        settings_note(TRACE_DEFAULT, REASON_NO_OPENING_QUOTE, p);
        return;
    }
    const char* start = p + 1;
    const char* close = strchr(start, '"');
    if (close == nullptr) {
        copy_default(target, capacity, def);
        settings_note(TRACE_DEFAULT, REASON_NO_CLOSING_QUOTE, start);
        return;
    }
    uint32_t length = static_cast<uint32_t>(close - start);
    // With capacity 128, a 200-byte value under STRING_CUT_WHEN_LONG keeps its first 127 bytes.
    // Under the default rule, the row's default replaces the value.
    if (length >= capacity && too_long == STRING_CUT_WHEN_LONG) {
        memcpy(target, start, capacity - 1);
        target[capacity - 1] = '\0';
        settings_note(TRACE_NOTE, REASON_TOO_LONG, start, static_cast<int32_t>(length), capacity - 1);
        if (close[1] != '\0') settings_note(TRACE_NOTE, REASON_AFTER_QUOTE, close + 1);
        return;
    }
    if (!copy_if_fits(target, capacity, start, length)) {
        copy_default(target, capacity, def);
        settings_note(TRACE_DEFAULT, REASON_TOO_LONG, start, static_cast<int32_t>(length), capacity - 1);
        return;
    }
    // Text after the closing quote is only noted; it does not change the value.
    if (close[1] != '\0') settings_note(TRACE_NOTE, REASON_AFTER_QUOTE, close + 1);
}

// The default is written first, so a null or unrecognised text keeps it. "TRUE" is accepted, but
// "1" is not.
void parse_bool(uint8_t* target, const char* text, uint8_t def) {
    *target = def;
    if (text == nullptr) return;
    if (compare_nocase(text, "true") == 0) {
        *target = 1;
    } else if (compare_nocase(text, "false") == 0) {
        *target = 0;
    } else {
        settings_note(TRACE_DEFAULT, REASON_NOT_BOOL, text);
    }
}

// Only the first byte of the first occurrence is overwritten, and the return skips the whole
// separator. "a=b=c" cut at "=" leaves "a" and returns "b=c", so a settings value may itself
// contain '='. When nothing is found, the text is left untouched.
char* split_at(char* text, const char* separator) {
    // An empty separator occurs nowhere: cutting at it would never move on.
    if (text == nullptr || separator == nullptr || separator[0] == '\0') return nullptr;
    uint32_t sep_length = static_cast<uint32_t>(strlen(separator));
    for (char* p = text; *p != '\0'; ++p) {
        if (starts_with(p, separator)) {
            *p = '\0';
            return p + sep_length;
        }
    }
    return nullptr;
}
