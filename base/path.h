// Paths as the FAT driver reads them.
//
// A FAT driver walks "//", "." and ".." through the entries on the card and
// drops trailing dots and blanks from every name it looks up, so "ms0://A/D/",
// "ms0:/./A/D/", "ms0:/B/../A/D/" and "ms0:/A./D /" all reach ms0:/A/D/. Any
// check that compares paths as text must first bring them to one spelling.
#pragma once

#include <stdint.h>

enum : int32_t {
    PATH_OK = 0,
    PATH_ABOVE_ROOT = -1,  // a ".." climbs above the drive root
    PATH_TOO_LONG = -2,    // the canonical form does not fit the buffer
    PATH_DRIVE_MADE = -3,  // a path without a drive would come to read as one
};

// Writes the canonical form of path into out (size bytes, always terminated
// when size > 0): the drive as written followed by ":/" (also when the '/'
// after the colon was left out), doubled slashes collapsed, "." segments
// dropped, ".." taking back the folder before it in the text, and trailing
// dots and blanks dropped from each name (a name made only of them is dropped
// like an empty one). The result ends with '/' when the path did, or when its
// last segment was no name ("ms0:/A/D/.." gives "ms0:/A/"); it never gains a
// '/' otherwise. A path without a drive keeps a leading '/' and is treated
// the same way, except that its first kept name may not hold a ':' unless a
// leading '/' comes before it: "./x:/" or "a/../x:/" would read back as the
// drive "x" (PATH_DRIVE_MADE). Letter case is kept. Returns PATH_OK,
// PATH_ABOVE_ROOT, PATH_TOO_LONG or PATH_DRIVE_MADE; out is left empty on
// failure.
int32_t canonical_path(const char* path, char* out, uint32_t size);

// True when path names base itself or something below it, both compared in
// canonical form: ASCII letters without regard to case (FAT names compare
// so), the second byte of a Shift-JIS pair exactly. A path that has no
// canonical form, or no drive, counts as below (the safe answer for a move
// guard: which drive a path without one reaches is the driver's choice).
bool path_same_or_below(const char* path, const char* base);

// True when path begins with a drive: a ':' before its first '/'.
bool path_has_drive(const char* path);

// True when path's drive is written plainly: ASCII letters and one unit digit
// ("ms0", "MS0", "ef0", "flash1"), nothing before, between or after them.
bool path_drive_plain(const char* path);

// True when name (length bytes) and a listed name (a text of at most
// listed_capacity bytes) are one FAT name: ASCII letters without regard to
// case, the second byte of a Shift-JIS pair exactly, trailing dots and blanks
// of either dropped.
bool same_fat_name(const char* name, uint32_t length, const char* listed, uint32_t listed_capacity);
