// The directory listing: the entry table, its ordering, and the directory the
// browser shows. Everything here lives in static storage and persists from one
// menu visit to the next.
#include <stddef.h>
#include <stdint.h>

#include "base/text.h"
#include "browser/browser.h"
#include "copy/copy.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"

constinit const char kind_sort_keys[5] = "bbbb";
constinit BrowserEntry entry_table[ENTRY_CAPACITY] = {};
constinit int32_t entry_count = 0;
constinit int32_t cursor_index = 0;
constinit int32_t top_index = 0;
constinit char current_dir[PATH_CAPACITY] = {};

namespace {

constexpr uint32_t kNameField = sizeof(BrowserEntry::name);  // 67: 66 characters and the NUL
constexpr uint32_t kNameMax = kNameField - 1;
constexpr uint32_t kDirentName = sizeof(SceIoDirent::d_name);

// A cut name: the longest head of the real name that fits in kCutHead bytes
// without splitting a double-byte character, then "~" and four hex digits of
// a hash of the whole name (so that two long names with the same head stay
// told apart on screen), then "...". FAT strips trailing dots from names, so
// no name a drive delivers ends with '.'. Rows start at x = 4, so only 59
// cells of a row lie wholly on the 480-pixel screen (one cell per byte, a
// double-byte character taking two): the whole mark, and a folder's '/'
// after it, must lie within them, or two cut names could look the same.
constexpr uint32_t kCutHead = 50;
constexpr char kCutMark[] = "...";
constexpr uint32_t kCutMarkLength = sizeof(kCutMark) - 1;
constexpr uint32_t kWholeCells = (SCREEN_WIDTH - 4) / TEXT_CELL;
static_assert(kCutHead + 1 + 4 + kCutMarkLength + 1 == kWholeCells);
static_assert(kCutHead + 1 + 4 + kCutMarkLength < kNameMax);

// The length of a name the driver delivered, never reading past its buffer.
uint32_t dirent_name_length(const char* name) {
    uint32_t n = 0;
    while (n < kDirentName && name[n] != '\0') ++n;
    return n;
}

}  // namespace

void store_cut_name(char* field, const char* name, uint32_t length) {
    uint32_t head = 0;
    while (head < length) {
        uint32_t step = (is_lead_byte(static_cast<uint8_t>(name[head])) && head + 1 < length) ? 2 : 1;
        if (head + step > kCutHead) break;
        head += step;
    }
    memcpy(field, name, head);

    uint32_t hash = 2166136261u;  // FNV-1a over the whole name
    for (uint32_t i = 0; i < length; ++i) {
        hash ^= static_cast<uint8_t>(name[i]);
        hash *= 16777619u;
    }
    hash = (hash ^ (hash >> 16)) & 0xFFFFu;
    static constexpr char kHex[] = "0123456789ABCDEF";
    uint32_t at = head;
    field[at++] = '~';
    for (int32_t shift = 12; shift >= 0; shift -= 4) field[at++] = kHex[(hash >> shift) & 0xFu];
    memcpy(field + at, kCutMark, kCutMarkLength);
    at += kCutMarkLength;
    field[at] = '\0';
}

namespace {

bool has_suffix_nocase(const char* name, uint32_t length, const char* suffix, uint32_t suffix_length) {
    return length >= suffix_length && compare_nocase_n(name + length - suffix_length, suffix, suffix_length) == 0;
}

void swap_bytes(char* a, char* b, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Sorts the span lo..hi (both included) by repeatedly moving its greatest
// record to the end; among equal records the first one found is taken.
void selection_sort(char* lo, char* hi, uint32_t width, RecordCompare compare) {
    while (hi > lo) {
        char* greatest = lo;
        for (char* p = lo + width; p <= hi; p += width) {
            if (compare(p, greatest) > 0) greatest = p;
        }
        if (greatest != hi) swap_bytes(greatest, hi, width);
        hi -= width;
    }
}

}  // namespace

int32_t compare_entries(const void* a, const void* b) {
    // sort_key and name form one text: the kind's key, then the name.
    return compare_nocase(&static_cast<const BrowserEntry*>(a)->sort_key,
                          &static_cast<const BrowserEntry*>(b)->sort_key);
}

bool entry_name_is_cut(const BrowserEntry* entry) {
    uint32_t length = 0;
    while (length < kNameField && entry->name[length] != '\0') ++length;
    return length >= kCutMarkLength && length < kNameField &&
           memcmp(entry->name + length - kCutMarkLength, kCutMark, kCutMarkLength) == 0;
}

void sort_records(void* base, uint32_t count, uint32_t width, RecordCompare compare) {
    if (count < 2 || width == 0) return;

    struct Span {
        char* lo;
        char* hi;
    };
    // The smaller side is worked on at once and the larger one pushed, so
    // the stack holds at most log2(count) spans.
    constexpr int32_t kStackPairs = 30;
    Span stack[kStackPairs];
    int32_t depth = 0;

    char* lo = static_cast<char*>(base);
    char* hi = lo + static_cast<size_t>(count - 1) * width;

    for (;;) {
        size_t n = static_cast<size_t>(hi - lo) / width + 1;
        bool span_done = false;
        if (n <= 8 || depth == kStackPairs) {
            // depth reaches the limit only past 2^30 records.
            selection_sort(lo, hi, width, compare);
            span_done = true;
        } else {
            swap_bytes(lo + (n / 2) * width, lo, width);  // the pivot now sits at lo
            char* up = lo;
            char* down = hi + width;
            for (;;) {
                do {
                    up += width;
                } while (up <= hi && compare(up, lo) <= 0);
                do {
                    down -= width;
                } while (down > lo && compare(down, lo) >= 0);
                if (down < up) break;
                if (up != down) swap_bytes(up, down, width);
            }
            if (down != lo) swap_bytes(lo, down, width);

            size_t lower = static_cast<size_t>(down - lo) / width;
            size_t upper = up <= hi ? static_cast<size_t>(hi - up) / width + 1 : 0;
            if (lower >= upper) {
                if (lower >= 2) stack[depth++] = Span{lo, down - width};
                if (upper >= 2) {
                    lo = up;
                } else {
                    span_done = true;
                }
            } else {
                if (upper >= 2) stack[depth++] = Span{up, hi};
                if (lower >= 2) {
                    hi = down - width;
                } else {
                    span_done = true;
                }
            }
        }
        if (span_done) {
            if (depth == 0) return;
            --depth;
            lo = stack[depth].lo;
            hi = stack[depth].hi;
        }
    }
}

int32_t read_directory(BrowserEntry* table, int32_t capacity, const char* path) {
    int32_t dir = sceIoDopen(path);
    if (dir < 0) return 0;

    // One record for every entry; both words after the name stay zero so that
    // the FAT driver writes no short name anywhere.
    static SceIoDirent dirent;
    memset(&dirent, 0, sizeof(dirent));

    int32_t remaining = capacity;
    int32_t count = 0;
    for (;;) {
        if (sceIoDread(dir, &dirent) <= 0) break;
        if (remaining <= 0) break;

        const char* name = dirent.d_name;
        uint32_t length = dirent_name_length(name);
        EntryKind kind;
        switch (dirent.d_stat.st_mode & FIO_S_IFMT) {
            case FIO_S_IFDIR:
                if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) {
                    continue;
                }
                kind = ENTRY_DIRECTORY;
                break;
            case FIO_S_IFREG:
                if (has_suffix_nocase(name, length, ".kelbo.txt", 10)) {
                    kind = ENTRY_SHORTCUT;
                } else if (has_suffix_nocase(name, length, ".txt", 4)) {
                    kind = ENTRY_TEXT;
                } else {
                    kind = ENTRY_FILE;
                }
                break;
            default:
                --remaining;
                continue;
        }

        BrowserEntry* entry = &table[count];
        if (length <= kNameMax) {
            memcpy(entry->name, name, length);
            entry->name[length] = '\0';
        } else {
            store_cut_name(entry->name, name, length);
        }
        entry->kind = kind;
        entry->sort_key = kind_sort_keys[kind];
        ++count;
        --remaining;
    }
    // A listing left open keeps the folder busy: it could not be removed
    // or renamed for the rest of the visit.
    close_folder(dir);

    sort_records(table, static_cast<uint32_t>(count), sizeof(BrowserEntry), compare_entries);
    return count;
}

void relist_directory() {
    clear_marks();
    cursor_index = 0;
    top_index = 0;
    entry_count = read_directory(entry_table, ENTRY_CAPACITY, current_dir);
}
