// The settings file reader: key = value lines, '#' comments, any line ends.
#include "base/text.h"
#include "platform/kernel.h"
#include "settings/settings.h"

SettingsTraceHook settings_trace = nullptr;

namespace {

constexpr uint32_t LINE_SIZE = 256;
// One line of the file, and the value of a row that loses its blanks (kept
// apart so that a string row of the same key still sees the value as written).
char line_buffer[LINE_SIZE];
char value_buffer[LINE_SIZE];

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value as a hex, flags or bool row takes it: no blanks anywhere.
const char* stripped_value(const char* value) {
    uint32_t length = static_cast<uint32_t>(strlen(value));
    if (length >= LINE_SIZE) length = LINE_SIZE - 1;
    memcpy(value_buffer, value, length);
    value_buffer[length] = '\0';
    strip_blanks(value_buffer);
    return value_buffer;
}

void serve_row(const SettingDef& row, char* value, char* comment) {
    const char* text = nullptr;
    switch (row.kind) {
        case KIND_HEX:
            text = stripped_value(value);
            settings_note(TRACE_SERVE, REASON_NONE, text, 0, 0, &row);
            parse_hex(static_cast<uint32_t*>(row.target), text, static_cast<uint32_t>(row.default_value));
            break;
        case KIND_FLAGS:
            text = stripped_value(value);
            settings_note(TRACE_SERVE, REASON_NONE, text, 0, 0, &row);
            parse_flags(static_cast<uint32_t*>(row.target), text, static_cast<uint32_t>(row.default_value),
                        static_cast<const FlagName*>(row.extra));
            break;
        case KIND_STRING:
            // A '#' between the quotes belongs to the text; the quotes end the
            // value, so a remark after them is still ignored.
            if (comment != nullptr) *comment = '#';
            settings_note(TRACE_SERVE, REASON_NONE, value, 0, 0, &row);
            parse_quoted(static_cast<char*>(row.target), row.capacity, value,
                         reinterpret_cast<const char*>(row.default_value), row.too_long);
            if (comment != nullptr) *comment = '\0';
            break;
        case KIND_BOOL:
            text = stripped_value(value);
            settings_note(TRACE_SERVE, REASON_NONE, text, 0, 0, &row);
            parse_bool(static_cast<uint8_t*>(row.target), text, static_cast<uint8_t>(row.default_value & 0xFFu));
            break;
    }
    settings_note(TRACE_RESULT, REASON_NONE, nullptr, 0, 0, &row);
}

}  // namespace

bool is_blank_or_comment(const char* line) {
    while (is_blank(*line)) ++line;
    return *line == '\0' || *line == '#';
}

void strip_blanks(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (!is_blank(*in)) *out++ = *in;
    }
    *out = '\0';
}

int32_t read_line(int32_t file, char* buffer, uint32_t size) {
    if (size < 2) return 0;
    int32_t got = sceIoRead(file, buffer, size - 1);
    // A failed read ends the file: the buffer holds nothing to trust.
    if (got < 0) settings_note(TRACE_READ_FAILED, REASON_NONE, nullptr, got);
    if (got <= 0) return 0;
    uint32_t count = static_cast<uint32_t>(got);
    if (count > size - 1) count = size - 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (buffer[i] == '\n') {
            buffer[i + 1] = '\0';
            // The next line starts right after this LF.
            sceIoLseek(file, static_cast<int64_t>(i + 1) - static_cast<int64_t>(count), PSP_SEEK_CUR);
            settings_note(TRACE_LINE, REASON_NONE, buffer, static_cast<int32_t>(i + 1), 0);
            return static_cast<int32_t>(i + 1);
        }
    }
    buffer[count] = '\0';
    settings_note(TRACE_LINE, REASON_NONE, buffer, static_cast<int32_t>(count), 1);
    return static_cast<int32_t>(count);
}

int32_t settings_read(SettingDef* table, const char* path) {
    int32_t count = table[0].count;
    settings_apply_defaults(table);
    if (path == nullptr) return -1;
    int32_t file = sceIoOpen(path, PSP_O_RDONLY, 0x1FF);
    settings_note(TRACE_OPEN, REASON_NONE, path, file, static_cast<uint32_t>(count), table);
    if (file < 0) return -1;

    bool first_line = true;
    while (read_line(file, line_buffer, LINE_SIZE) > 0) {
        // Many text editors start a UTF-8 file with a byte-order mark; it is
        // no part of the first key. Anywhere else it is text like any other.
        if (first_line && static_cast<uint8_t>(line_buffer[0]) == 0xEF &&
            static_cast<uint8_t>(line_buffer[1]) == 0xBB && static_cast<uint8_t>(line_buffer[2]) == 0xBF) {
            memmove(line_buffer, line_buffer + 3, strlen(line_buffer + 3) + 1);
        }
        first_line = false;
        if (is_blank_or_comment(line_buffer)) {
            settings_note(TRACE_SKIPPED, REASON_NONE, line_buffer);
            continue;
        }
        char* comment = strchr(line_buffer, '#');
        if (comment != nullptr) {
            settings_note(TRACE_COMMENT_CUT, REASON_NONE, comment);
            *comment = '\0';
        }
        char* value = split_at(line_buffer, "=");
        if (value == nullptr) {
            settings_note(TRACE_NO_EQUALS, REASON_NONE, line_buffer);
            continue;
        }
        char* key = line_buffer;
        strip_blanks(key);
        bool served = false;
        for (int32_t i = 0; i < count; ++i) {
            if (table[i].key != nullptr && compare_nocase(table[i].key, key) == 0) {
                serve_row(table[i], value, comment);
                served = true;
            }
        }
        if (!served) settings_note(TRACE_NO_ROW, REASON_NONE, key);
    }
    sceIoClose(file);
    return 0;
}
