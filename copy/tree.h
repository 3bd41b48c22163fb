// Whole folders: counting, copying and removing a folder tree without
// recursion or heap, through a bounded static stack of open folders.
#pragma once

#include <stdint.h>

#include "base/base.h"

enum : int32_t {
    // Folders nested below the top folder of a tree; the walk keeps one open
    // directory per level, so at most TREE_DEPTH_MAX + 1 directories and two
    // files are open at once (of the console's 61 free descriptors).
    TREE_DEPTH_MAX = 16,
    // Every path inside a tree, source or target, fits a joined path's buffer.
    TREE_PATH_MAX = JOINED_PATH_CAPACITY - 1,
    // The longest name the browser stores exactly; a longer one is never
    // acted on, inside a tree as anywhere else.
    TREE_NAME_MAX = 66,
};

// Why a tree is refused before anything is done (positive: nothing happened).
enum : int32_t {
    TREE_TOO_DEEP = 10,
    TREE_PATH_TOO_LONG = 11,
    TREE_NAME_TOO_LONG = 12,
};

struct TreeCount {
    int32_t files;
    int32_t folders;  // below the top folder, which is not counted
    int64_t bytes;
};

// Walks the tree at root and counts what it holds, checking every limit; with
// a target_root, also that every path the copy would create there fits.
// 0, a TREE_* refusal, or a copy error (COPY_ERR_OPEN_SOURCE: a folder could
// not be opened; COPY_ERR_READ: a folder could not be read).
int32_t tree_count(const char* root, const char* target_root, TreeCount* count);

// Counts the tree at root as tree_count does (no target side). With cluster
// not zero, also adds to *need what a copy of the tree takes on a drive with
// clusters of that many bytes: each file rounded up to whole clusters and a
// cluster for every folder, the top folder's too. When stoppable, the cancel
// button or the end of the visit, read before each entry, stops the count:
// COPY_CANCELED.
int32_t tree_measure(const char* root, uint32_t cluster, bool stoppable, TreeCount* count, uint64_t* need);

// Copies the tree at source to target (which must not exist), with the
// progress box of the copy: files done of count->files and the current
// file's kB; the cancel button is read between chunks and between files, and
// a cleared menu_running stops the copy the same way. Anything but COPY_OK
// removes everything this copy created, deepest first, and nothing else.
// Returns a COPY_* code; nothing is shown for the result.
// With box false the progress box is the caller's, already drawn.
int32_t tree_copy(const char* source, const char* target, const TreeCount* count, bool box = true);

// Removes the tree at root: every file first, then the folders, deepest
// first, root last. Stops at the first refusal, or before the next file or
// folder when menu_running is cleared, so that what is left is whole file by
// file. 0 when everything is gone, 1 when stopped for menu_running, or the
// refusing call's code. *removed counts what went (may be null).
int32_t tree_remove(const char* root, TreeCount* removed);
