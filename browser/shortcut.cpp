// Shortcut files: a text file whose first line names a directory on any
// drive; opening it moves the browser there.
#include <stddef.h>
#include <stdint.h>

#include "base/text.h"
#include "browser/browser.h"
#include "copy/copy.h"
#include "platform/kernel.h"

namespace {

// A target fits current_dir in 127 bytes. One byte more is read to tell a
// first line that ends there from one that goes on: a longer line is refused,
// never cut (a cut path can name another, existing folder). Text editors may
// put a UTF-8 byte-order mark before the line; it is read too and skipped.
constexpr uint32_t kTargetMax = sizeof(current_dir) - 1;
constexpr uint32_t kByteOrderMark = 3;
constexpr uint32_t kTargetRead = kByteOrderMark + kTargetMax + 1;

// Static rather than on the thread's 4 KiB stack; only the module's own
// thread comes here.
char shortcut_path[JOINED_PATH_CAPACITY];
char shortcut_text[JOINED_PATH_CAPACITY];
char shortcut_target[PATH_CAPACITY];

bool starts_with_byte_order_mark(const char* text, uint32_t length) {
    return length >= kByteOrderMark && static_cast<uint8_t>(text[0]) == 0xEF &&
           static_cast<uint8_t>(text[1]) == 0xBB && static_cast<uint8_t>(text[2]) == 0xBF;
}

BrowserAction refuse(const char* text) {
    show_refusal(text);
    return ACTION_REDRAW;
}

}  // namespace

int32_t read_shortcut(const char* path, char* target) {
    int32_t file = sceIoOpen(path, PSP_O_RDONLY, 0x1FF);
    if (file < 0) return SHORTCUT_NOTHING;
    int32_t got = sceIoRead(file, shortcut_text, kTargetRead);
    close_file(file);
    // A failed read is treated like a shortcut that cannot be opened.
    if (got < 0) return SHORTCUT_NOTHING;
    uint32_t count = static_cast<uint32_t>(got) > kTargetRead ? kTargetRead : static_cast<uint32_t>(got);

    const char* line = shortcut_text;
    if (starts_with_byte_order_mark(line, count)) {
        line += kByteOrderMark;
        count -= kByteOrderMark;
    }
    if (count > kTargetMax + 1) count = kTargetMax + 1;
    // The first line ends at the first CR or LF, or where the file ends.
    uint32_t end = 0;
    while (end < count && line[end] != '\r' && line[end] != '\n') ++end;
    // No line end among the bytes read and more bytes than fit: the line goes
    // on past what current_dir could hold.
    if (end > kTargetMax) return SHORTCUT_TOO_LONG;
    memmove(shortcut_text, line, end);
    shortcut_text[end] = '\0';

    // An empty first line names no directory at all: stay where we are.
    if (shortcut_text[0] == '\0') return SHORTCUT_NOTHING;
    // The browser shows and acts on the path the driver would reach, spelt
    // one way only, so the paste guard sees the folder for what it is.
    int32_t canonical = canonical_path(shortcut_text, target, PATH_CAPACITY);
    if (canonical == PATH_ABOVE_ROOT || canonical == PATH_DRIVE_MADE) return SHORTCUT_BAD_PATH;
    if (canonical != PATH_OK) return SHORTCUT_TOO_LONG;
    return SHORTCUT_OPENS;
}

BrowserAction open_shortcut(const char* name) {
    uint32_t have = bounded_length(current_dir, sizeof(current_dir));
    uint32_t add = bounded_length(name, sizeof(BrowserEntry::name));
    if (have >= sizeof(current_dir) || add >= sizeof(BrowserEntry::name)) return ACTION_NONE;
    // A name stored cut may be the head of another file's name.
    if (add >= 3 && name[add - 1] == '.' && name[add - 2] == '.' && name[add - 3] == '.') return ACTION_NONE;
    memcpy(shortcut_path, current_dir, have);
    if (dir_separator(current_dir)[0] == '/') shortcut_path[have++] = '/';
    memcpy(shortcut_path + have, name, add);
    shortcut_path[have + add] = '\0';

    switch (read_shortcut(shortcut_path, shortcut_target)) {
        case SHORTCUT_OPENS:
            // The target fits current_dir: the canonical form was made in as many bytes.
            set_current_dir(shortcut_target, 0);
            return ACTION_RELIST;
        case SHORTCUT_TOO_LONG: return refuse("path too long");
        case SHORTCUT_BAD_PATH: return refuse("bad path");
        default: return ACTION_NONE;
    }
}
