// Paths as the FAT driver reads them: one spelling for every way of writing a
// path, and the test that keeps a folder from being moved into itself.
#include <stdint.h>

#include "base/base.h"
#include "base/path.h"
#include "base/text.h"
#include "platform/kernel.h"

namespace {

// Joined paths are at most 255 characters; nothing longer is looked at.
constexpr uint32_t kLongestPath = JOINED_PATH_CAPACITY;

// FAT drops these from the end of a name when it looks the name up.
bool dropped_at_name_end(char c) { return c == '.' || c == ' '; }

// The two sides of a comparison; static rather than on the 4 KiB stack.
char canonical_a[kLongestPath];
char canonical_b[kLongestPath];

}  // namespace

int32_t canonical_path(const char* path, char* out, uint32_t size) {
    if (size == 0) return PATH_TOO_LONG;
    out[0] = '\0';
    uint32_t length = bounded_length(path, kLongestPath);
    if (length >= kLongestPath) return PATH_TOO_LONG;

    // The drive: the text before the first ':' when no '/' comes before it.
    uint32_t colon = length;
    for (uint32_t i = 0; i < length && path[i] != '/'; ++i) {
        if (path[i] == ':') {
            colon = i;
            break;
        }
    }
    uint32_t at = 0;    // bytes written to out
    uint32_t from = 0;  // where the segments start in path
    if (colon < length) {
        if (colon + 2 >= size) return PATH_TOO_LONG;
        memcpy(out, path, colon + 1);
        out[colon + 1] = '/';
        at = colon + 2;
        from = colon + 1;
    } else if (length > 0 && path[0] == '/') {
        if (size < 2) return PATH_TOO_LONG;
        out[0] = '/';
        at = 1;
    }
    const uint32_t root = at;

    // Every kept name is written followed by '/', except a last name that
    // no '/' follows in the path.
    uint32_t i = from;
    while (i < length) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        uint32_t start = i;
        while (i < length && path[i] != '/') ++i;
        uint32_t end = i;
        uint32_t n = end - start;
        if (n == 1 && path[start] == '.') continue;
        if (n == 2 && path[start] == '.' && path[start + 1] == '.') {
            if (at == root) {
                out[0] = '\0';
                return PATH_ABOVE_ROOT;
            }
            --at;  // the '/' after the last name
            while (at > root && out[at - 1] != '/') --at;
            continue;
        }
        // A '.' or ' ' is never the second byte of a Shift-JIS pair, so
        // trimming from the end cannot split one.
        while (end > start && dropped_at_name_end(path[end - 1])) --end;
        n = end - start;
        if (n == 0) continue;
        // The drive is read from the text before the first ':', so in a
        // path without one a first name holding ':' would make a drive of it.
        if (colon == length && at == 0) {
            for (uint32_t k = start; k < end; ++k) {
                if (path[k] == ':') {
                    out[0] = '\0';
                    return PATH_DRIVE_MADE;
                }
            }
        }
        uint32_t slash = i < length ? 1 : 0;
        if (at + n + slash >= size) {
            out[0] = '\0';
            return PATH_TOO_LONG;
        }
        memcpy(out + at, path + start, n);
        at += n;
        if (slash != 0) out[at++] = '/';
    }
    out[at] = '\0';
    return PATH_OK;
}

bool path_has_drive(const char* path) {
    for (uint32_t i = 0; i < kLongestPath && path[i] != '\0' && path[i] != '/'; ++i) {
        if (path[i] == ':') return true;
    }
    return false;
}

bool path_drive_plain(const char* path) {
    uint32_t i = 0;
    while (i < kLongestPath && ((path[i] >= 'a' && path[i] <= 'z') || (path[i] >= 'A' && path[i] <= 'Z'))) ++i;
    return i > 0 && i + 1 < kLongestPath && path[i] >= '0' && path[i] <= '9' && path[i + 1] == ':';
}

bool same_fat_name(const char* name, uint32_t length, const char* listed, uint32_t listed_capacity) {
    uint32_t listed_length = bounded_length(listed, listed_capacity);
    while (length > 0 && dropped_at_name_end(name[length - 1])) --length;
    while (listed_length > 0 && dropped_at_name_end(listed[listed_length - 1])) --listed_length;
    if (length != listed_length) return false;
    bool second_byte = false;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t a = static_cast<uint8_t>(name[i]);
        uint8_t b = static_cast<uint8_t>(listed[i]);
        if (second_byte ? a != b : toupper(a) != toupper(b)) return false;
        second_byte = !second_byte && is_lead_byte(b);
    }
    return true;
}

bool path_same_or_below(const char* path, const char* base) {
    // A rename may take a target without a drive to the source's drive (or
    // to some folder of the driver's own): whether it lands below the source
    // cannot be told from the text.
    if (!path_has_drive(path) || !path_has_drive(base)) return true;
    if (canonical_path(path, canonical_a, sizeof canonical_a) != PATH_OK) return true;
    if (canonical_path(base, canonical_b, sizeof canonical_b) != PATH_OK) return true;
    uint32_t a_length = bounded_length(canonical_a, sizeof canonical_a);
    uint32_t b_length = bounded_length(canonical_b, sizeof canonical_b);
    if (a_length > 0 && canonical_a[a_length - 1] == '/') canonical_a[--a_length] = '\0';
    if (b_length > 0 && canonical_b[b_length - 1] == '/') canonical_b[--b_length] = '\0';

    bool second_byte = false;
    uint32_t i = 0;
    for (; i < b_length; ++i) {
        uint8_t a = static_cast<uint8_t>(canonical_a[i]);
        uint8_t b = static_cast<uint8_t>(canonical_b[i]);
        // Folding the second byte of a pair would make two different
        // Japanese names look alike.
        bool equal = second_byte ? a == b : toupper(a) == toupper(b);
        if (!equal) return false;
        second_byte = !second_byte && is_lead_byte(b);
    }
    return canonical_a[i] == '\0' || canonical_a[i] == '/';
}
