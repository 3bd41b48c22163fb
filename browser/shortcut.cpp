// Shortcut files: a text file whose first line names a directory on any
// drive; opening it moves the browser there.
#include <stddef.h>
#include <stdint.h>

#include "browser/browser.h"
#include "platform/kernel.h"

namespace {

// Only this much of a shortcut is ever read: a target longer than
// current_dir holds could not be followed anyway.
constexpr uint32_t kTargetRead = 127;

// Static rather than on the thread's 4 KiB stack; only the module's own
// thread comes here.
char shortcut_path[256];
char shortcut_text[256];

}  // namespace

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

    int32_t file = sceIoOpen(shortcut_path, PSP_O_RDONLY, 0x1FF);
    if (file < 0) return ACTION_NONE;
    int32_t got = sceIoRead(file, shortcut_text, kTargetRead);
    sceIoClose(file);
    // A failed read is treated like a shortcut that cannot be opened.
    if (got < 0) return ACTION_NONE;
    if (static_cast<uint32_t>(got) > kTargetRead) got = static_cast<int32_t>(kTargetRead);
    shortcut_text[got] = '\0';

    char* end = strchr(shortcut_text, '\r');
    if (end != nullptr) *end = '\0';
    end = strchr(shortcut_text, '\n');
    if (end != nullptr) *end = '\0';

    // An empty first line names no directory at all: stay where we are.
    if (shortcut_text[0] == '\0') return ACTION_NONE;
    if (set_current_dir(shortcut_text, 0) != 0) return ACTION_NONE;
    return ACTION_RELIST;
}
