// Whole folders: one walk over a folder tree serves counting, copying and
// removing. The walk keeps an open directory per level in a static stack
// bounded by TREE_DEPTH_MAX, and the path of the entry at hand in one static
// buffer that grows and shrinks with the stack: no recursion, no heap, and a
// few dozen bytes of the thread's stack.
#include <stdint.h>

#include "base/base.h"
#include "base/text.h"
#include "copy/copy.h"
#include "copy/tree.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

namespace {

constexpr uint32_t kPathBuffer = TREE_PATH_MAX + 1;
constexpr uint32_t kDirentName = sizeof(SceIoDirent::d_name);

enum WalkEvent : int32_t {
    WALK_FILE = 0,   // walk_path names a file; walk_entry holds its status
    WALK_ENTER = 1,  // walk_path names a folder, now open one level down
    WALK_LEAVE = 2,  // walk_path names a folder whose entries are all done (it is closed)
    WALK_END = 3,    // the top folder was left before: nothing more
};

struct Level {
    int32_t fd;
    uint32_t length;  // of walk_path for this folder, its closing '/' included
};

Level levels[TREE_DEPTH_MAX + 1];
int32_t depth = -1;  // index of the innermost open level; -1: no walk
// The entry at hand: the top folder's path, then one name per level. One
// byte more than a path holds, for the '/' of a folder whose own path is
// exactly TREE_PATH_MAX long (it can hold nothing, but can be walked).
char walk_path[kPathBuffer + 1];
// How much longer a path is on the target side than on the walked side.
int32_t target_extra = 0;
uint32_t root_length = 0;
SceIoDirent walk_entry;

// Where the copy writes the entry at hand.
char target_path[kPathBuffer];

uint32_t text_length(const char* text, uint32_t capacity) {
    uint32_t n = 0;
    while (n < capacity && text[n] != '\0') ++n;
    return n;
}

bool fits(uint32_t length) {
    int64_t target = static_cast<int64_t>(length) + target_extra;
    return length <= TREE_PATH_MAX && target <= TREE_PATH_MAX;
}

void walk_close() {
    for (; depth >= 0; --depth) close_folder(levels[depth].fd);
}

// Opens the top folder. target_root, when given, is what stands for root on
// the target side; every path checked by the walk must then fit there too.
int32_t walk_open(const char* root, const char* target_root) {
    walk_close();
    uint32_t length = text_length(root, kPathBuffer);
    target_extra = 0;
    if (target_root != nullptr)
        target_extra = static_cast<int32_t>(text_length(target_root, kPathBuffer)) - static_cast<int32_t>(length);
    if (length == 0 || !fits(length)) return TREE_PATH_TOO_LONG;
    memcpy(walk_path, root, length);
    walk_path[length] = '\0';
    root_length = length;
    int32_t fd = sceIoDopen(walk_path);
    if (fd < 0) return COPY_ERR_OPEN_SOURCE;
    depth = 0;
    levels[0] = {fd, length + 1};
    return 0;
}

// The next entry of the tree: a folder is reported (WALK_ENTER) before its
// entries and again (WALK_LEAVE) after them. 0 with *event set, a TREE_*
// refusal for an entry over a limit, or a copy error; after an error the
// caller ends the walk with walk_close.
int32_t walk_next(int32_t* event) {
    if (depth < 0) {
        *event = WALK_END;
        return 0;
    }
    Level& level = levels[depth];
    walk_path[level.length - 1] = '/';
    walk_path[level.length] = '\0';
    for (;;) {
        // A cleared record each time: the private word must stay zero so the
        // driver writes no short name, and no name of an earlier entry stays.
        memset(&walk_entry, 0, sizeof walk_entry);
        int32_t n = sceIoDread(level.fd, &walk_entry);
        if (n < 0) return COPY_ERR_READ;
        if (n == 0) break;
        const char* name = walk_entry.d_name;
        uint32_t length = text_length(name, kDirentName);
        if (length == 0 || (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))) continue;
        uint32_t type = walk_entry.d_stat.st_mode & FIO_S_IFMT;
        // FAT holds only files and folders; anything else is not walked.
        if (type != FIO_S_IFDIR && type != FIO_S_IFREG) continue;
        if (length > TREE_NAME_MAX) return TREE_NAME_TOO_LONG;
        uint32_t path_length = level.length + length;
        if (!fits(path_length)) return TREE_PATH_TOO_LONG;
        memcpy(walk_path + level.length, name, length);
        walk_path[path_length] = '\0';
        if (type == FIO_S_IFREG) {
            *event = WALK_FILE;
            return 0;
        }
        if (depth >= TREE_DEPTH_MAX) return TREE_TOO_DEEP;
        int32_t fd = sceIoDopen(walk_path);
        if (fd < 0) return COPY_ERR_OPEN_SOURCE;
        ++depth;
        levels[depth] = {fd, path_length + 1};
        *event = WALK_ENTER;
        return 0;
    }
    close_folder(level.fd);
    walk_path[level.length - 1] = '\0';
    --depth;
    *event = WALK_LEAVE;
    return 0;
}

// The target side of the entry at hand; the walk checked that it fits.
const char* target_of(const char* target_root) {
    format_bounded(target_path, kPathBuffer, "%s%s", target_root, walk_path + root_length);
    return target_path;
}

// Between chunks and between files: the cancel button, or the end of the
// visit (the console is about to suspend).
bool stop_asked() {
    if (menu_running == 0) return true;
    SceCtrlData pad;
    read_pad(&pad);
    return (pad.Buttons & cancel_button) != 0;
}

// Inside a file, from its second chunk on: the check before the file was
// made just before its first.
bool stop_between_chunks(uint32_t done) { return done != 0 && stop_asked(); }

// One file of the tree, size as the walk saw it. The target is opened
// exclusively: it is new, and an entry that exists after all is never
// truncated. A target this call created and could not finish is removed.
int32_t copy_one(const char* source, const char* target, int64_t size, void* buffer, uint32_t chunk) {
    int32_t in = sceIoOpen(source, PSP_O_RDONLY, 0x1FF);
    if (in < 0) return COPY_ERR_OPEN_SOURCE;
    int32_t out = sceIoOpen(target, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC | PSP_O_EXCL, 0x1FF);
    if (out < 0) {
        close_file(in);
        return COPY_ERR_OPEN_TARGET;
    }
    int32_t result = copy_chunks(in, out, size, buffer, chunk, stop_between_chunks);
    close_file(in);
    close_file(out);
    if (result == COPY_OK) result = copy_check(source, target, size, buffer, chunk, stop_between_chunks);
    if (result == COPY_OK) return COPY_OK;
    sceIoRemove(target);
    return result;
}

// One walk of remove_walk: pass 0 removes the files, pass 1 the folders as
// they are left. 0 when the walk went through (a rollback's refused removals
// are only noted in *first_error), else what stopped it.
int32_t remove_pass(const char* root, int32_t pass, bool keep_going, TreeCount* removed, int32_t* first_error) {
    int32_t r = walk_open(root, nullptr);
    while (r == 0) {
        int32_t event = WALK_END;
        r = walk_next(&event);
        if (r != 0 || event == WALK_END) break;
        bool act = pass == 0 ? event == WALK_FILE : event == WALK_LEAVE;
        if (!act) continue;
        if (!keep_going && menu_running == 0) {
            r = 1;
            break;
        }
        int32_t done = pass == 0 ? sceIoRemove(walk_path) : sceIoRmdir(walk_path);
        if (done < 0) {
            if (*first_error == 0) *first_error = done;
            if (keep_going) continue;
            r = done;
            break;
        }
        if (removed != nullptr) {
            if (pass == 0) {
                removed->files++;
                removed->bytes += walk_entry.d_stat.st_size;
            } else if (depth >= 0) {
                removed->folders++;  // the top folder is not counted
            }
        }
    }
    walk_close();
    return r;
}

// Removes a tree in two walks: the files, then the folders as they are left
// (deepest first, root last). keep_going: a rollback, which removes what it
// can and never stops for menu_running; otherwise the first refusal stops.
int32_t remove_walk(const char* root, bool keep_going, TreeCount* removed) {
    int32_t first_error = 0;
    for (int32_t pass = 0; pass < 2; ++pass) {
        int32_t r = remove_pass(root, pass, keep_going, removed, &first_error);
        // A rollback's walk stops only where a listing was refused; one
        // refusal would leave the rest of the copy's tree, so the walk is
        // made once more, as a refused close is asked once more.
        if (r != 0 && keep_going) r = remove_pass(root, pass, keep_going, removed, &first_error);
        if (r != 0) {
            if (!keep_going) return r;
            if (first_error == 0) first_error = r;
        }
    }
    return first_error;
}

// The count of tree_count and tree_measure.
int32_t count_walk(const char* root, const char* target_root, uint32_t cluster, bool stoppable, TreeCount* count,
                   uint64_t* need) {
    *count = TreeCount{0, 0, 0};
    if (cluster != 0) *need += cluster;  // the top folder
    int32_t r = walk_open(root, target_root);
    while (r == 0) {
        if (stoppable && stop_asked()) {
            r = COPY_CANCELED;
            break;
        }
        int32_t event = WALK_END;
        r = walk_next(&event);
        if (r != 0 || event == WALK_END) break;
        if (event == WALK_FILE) {
            count->files++;
            count->bytes += walk_entry.d_stat.st_size;
            if (cluster != 0) *need += round_up_u64(static_cast<uint64_t>(walk_entry.d_stat.st_size), cluster);
        } else if (event == WALK_ENTER) {
            count->folders++;
            if (cluster != 0) *need += cluster;
        }
    }
    walk_close();
    return r;
}

}  // namespace

int32_t tree_count(const char* root, const char* target_root, TreeCount* count) {
    uint64_t need = 0;
    return count_walk(root, target_root, 0, false, count, &need);
}

int32_t tree_measure(const char* root, uint32_t cluster, bool stoppable, TreeCount* count, uint64_t* need) {
    return count_walk(root, nullptr, cluster, stoppable, count, need);
}

int32_t tree_copy(const char* source, const char* target, const TreeCount* count, bool box) {
    if (box) copy_progress_box();
    uint32_t chunk = 0;
    void* buffer = copy_buffer_find(&chunk);
    if (buffer == nullptr) return COPY_ERR_NO_BUFFER;

    int32_t result = COPY_OK;
    int32_t files = 0;
    int32_t folders = 0;
    // Only a top folder this copy made is ever removed again: everything
    // below it was then made by this copy too (the game is frozen).
    bool created = sceIoMkdir(target, 0x1FF) >= 0;
    if (!created) result = COPY_ERR_OPEN_TARGET;
    if (result == COPY_OK) result = walk_open(source, target);
    while (result == COPY_OK) {
        int32_t event = WALK_END;
        result = walk_next(&event);
        if (result != COPY_OK || event == WALK_END) break;
        if (event == WALK_ENTER) {
            if (sceIoMkdir(target_of(target), 0x1FF) < 0) result = COPY_ERR_OPEN_TARGET;
            ++folders;
        } else if (event == WALK_FILE) {
            print_at(32, 46, foreground_color, background_color, "%5d/%5d files", files, count->files);
            if (stop_asked()) {
                result = COPY_CANCELED;
                break;
            }
            result = copy_one(walk_path, target_of(target), walk_entry.d_stat.st_size, buffer, chunk);
            ++files;
        }
    }
    walk_close();
    partition_free(buffer);
    // A tree that changed since it was counted was not copied as counted.
    if (result == COPY_OK && (files != count->files || folders != count->folders)) result = COPY_ERR_VERIFY;
    // A limit met only now (the tree changed) is a failed copy all the same.
    if (result > COPY_EXISTS) result = COPY_ERR_VERIFY;
    if (result == COPY_OK)
        print_at(32, 46, foreground_color, background_color, "%5d/%5d files", files, count->files);
    else if (created)
        remove_walk(target, true, nullptr);
    return result;
}

int32_t tree_remove(const char* root, TreeCount* removed) {
    if (removed != nullptr) *removed = TreeCount{0, 0, 0};
    return remove_walk(root, false, removed);
}
