// Moving the browser: the path of the directory it shows.
//
// current_dir keeps the form "drive:/dir/dir/". A move whose result would not
// fit is refused and the browser stays where it was: cutting the text could
// land on another directory that happens to have the shorter name.
#include <stddef.h>
#include <stdint.h>

#include "base/text.h"
#include "browser/browser.h"
#include "platform/kernel.h"
#include "ui/ui.h"

namespace {

constexpr uint32_t kDirCapacity = sizeof(current_dir);  // 127 characters and the NUL

bool ends_with_cut_mark(const char* text, uint32_t length) {
    return length >= 3 && text[length - 1] == '.' && text[length - 2] == '.' && text[length - 3] == '.';
}

}  // namespace

int32_t set_current_dir(const char* text, int32_t append) {
    if (append == 0) {
        uint32_t length = bounded_length(text, kDirCapacity);
        if (length >= kDirCapacity) return -1;
        memmove(current_dir, text, length);
        current_dir[length] = '\0';
        return 0;
    }

    uint32_t have = bounded_length(current_dir, kDirCapacity);
    uint32_t add = bounded_length(text, kDirCapacity);
    // A name stored cut is not the directory's real name; entering it could
    // reach a different directory.
    if (ends_with_cut_mark(text, add)) return -1;
    uint32_t lead = (add > 0 && dir_separator(current_dir)[0] == '/') ? 1 : 0;
    char last = add > 0 ? text[add - 1] : (have > 0 ? current_dir[have - 1] : '\0');
    uint32_t slash = last == '/' ? 0 : 1;
    if (have >= kDirCapacity || add >= kDirCapacity || have + lead + add + slash >= kDirCapacity) return -1;
    if (lead != 0) current_dir[have++] = '/';
    memmove(current_dir + have, text, add);
    if (slash != 0) current_dir[have + add] = '/';
    current_dir[have + add + slash] = '\0';
    return 0;
}

// A shortcut or home_path may name a directory without its closing '/'. It
// is listed all the same, so a name from that listing must be joined with a
// '/' in between: otherwise "ms0:/A" and "x.bin" would act on ms0:/Ax.bin, a
// file the user never saw.
const char* dir_separator(const char* dir) {
    uint32_t length = bounded_length(dir, kDirCapacity);
    return (length == 0 || dir[length - 1] == '/') ? "" : "/";
}

uint32_t join_entry_path(char* out, uint32_t size, const char* dir, const char* name) {
    return format_bounded(out, size, "%s%s%s", dir, dir_separator(dir), name);
}

int32_t go_to_parent(char* path) {
    uint32_t length = bounded_length(path, JOINED_PATH_CAPACITY);
    // A path this short has no parent to cut to (and no room before a '/').
    if (length < 2) return -1;
    uint32_t i = length - 2;
    for (;;) {
        if (path[i] == '/') break;
        if (i == 0) return -1;  // no '/' before the last component
        --i;
    }
    // A '/' this close to the start has no drive name before it: leave such
    // a path alone rather than reading before it.
    if (i < 2 || path[i - 2] == ':') return -1;
    path[i + 1] = '\0';
    return 0;
}

void go_to_path(const char* path) {
    if (set_current_dir(path, 0) == 0) entry_count = 0;
}
