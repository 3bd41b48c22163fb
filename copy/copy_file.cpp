// Copying one file in chunks while the game is frozen: progress, cancel
// between chunks, verification by size (and, with verify_copy, by reading the
// copy back), and no partial target left behind.
#include <stdint.h>

#include "copy/copy.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

namespace {

constexpr uint32_t kBoxDelay = 8000;
constexpr uint32_t kSteps = COPY_CHUNK_MAX / COPY_CHUNK_STEP;
// Write only, create, truncate, and exclusive: the target is checked before the
// copy, but a target that exists after all (a status query that failed for
// another reason than "not found", or the source itself under another
// spelling) must make the open fail rather than be truncated.
constexpr int32_t kTargetFlags = PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC | PSP_O_EXCL;

// Does a block of this many steps fit anywhere? The probe is given back at
// once, so every probe sees the partitions as they were. A probe the kernel
// will not take back is kept in *stuck: it is a usable buffer, and searching
// on with it held would only see less room.
bool fits(uint32_t steps, void** stuck) {
    void* probe = partition_alloc(steps * COPY_CHUNK_STEP);
    if (probe == nullptr) return false;
    if (partition_free(probe) != 0) *stuck = probe;
    return true;
}

bool done_equals_size(uint32_t done, int64_t size) {
    uint64_t s = static_cast<uint64_t>(size);
    return (s >> 32) == 0 && static_cast<uint32_t>(s) == done;
}

void closing_box() { draw_box(28, 34, 116, 66, foreground_color, background_color, kBoxDelay); }

// A file copy reads the pad before every chunk, the first one too.
bool cancel_pressed(uint32_t) {
    SceCtrlData pad;
    read_pad(&pad);
    return (pad.Buttons & cancel_button) != 0;
}

}  // namespace

void* copy_buffer_find(uint32_t* chunk_size) {
    // Stepping down from the top costs one allocation attempt per 1 KiB step
    // and partition when the partitions hold a few MiB: over a hundred thousand
    // kernel calls while the game is frozen. A block that fits at one size fits
    // at every smaller one in the same partition, so the largest fitting step
    // can be found by bisection; allocating that size then lands in the first
    // partition that takes it, as the stepwise search would.
    uint32_t high = kSteps + 1;  // known not to fit (or past the top)
    for (;;) {
        uint32_t low = 0;  // known to fit (0: nothing known)
        while (high - low > 1) {
            uint32_t mid = low + (high - low) / 2;
            void* stuck = nullptr;
            if (!fits(mid, &stuck)) {
                high = mid;
                continue;
            }
            if (stuck != nullptr) {
                *chunk_size = mid * COPY_CHUNK_STEP;
                return stuck;
            }
            low = mid;
        }
        if (low == 0) break;
        void* buffer = partition_alloc(low * COPY_CHUNK_STEP);
        if (buffer != nullptr) {
            *chunk_size = low * COPY_CHUNK_STEP;
            return buffer;
        }
        // Refused now although the probe fitted: search below it again.
        high = low;
    }
    *chunk_size = 0;
    return nullptr;
}

namespace {

void progress_line(uint32_t done, int64_t size) {
    print_at(32, 54, foreground_color, background_color, "%9d/%9d [kB]", static_cast<int32_t>(done / 1024),
             static_cast<int32_t>(size / 1024));
}

// Both files are read afresh from the card: the target's descriptor of the
// copy is closed first, so the driver has written out everything it holds
// for it. Whether the driver then serves the read from a cache of its own is
// not known; a card or adapter that stores a byte wrongly is caught when the
// read reaches the card.
int32_t read_back(const char* source, const char* target, int64_t size, void* buffer, uint32_t chunk,
                  CopyStopTest stop_asked) {
    menu_print(32, 38, foreground_color, background_color, "verifying...", &menu_canvas);
    int32_t in = sceIoOpen(source, PSP_O_RDONLY, 0x1FF);
    if (in < 0) return COPY_ERR_OPEN_SOURCE;
    int32_t back = sceIoOpen(target, PSP_O_RDONLY, 0x1FF);
    if (back < 0) {
        close_file(in);
        return COPY_ERR_OPEN_TARGET;
    }
    // The copy buffer is the only large block there is: the read-back takes
    // half of it for each file rather than asking the partitions for more.
    uint32_t half = chunk / 2;
    uint8_t* from_source = static_cast<uint8_t*>(buffer);
    uint8_t* from_target = from_source + half;
    uint32_t done = 0;
    int32_t result = COPY_OK;
    for (;;) {
        progress_line(done, size);
        if (done_equals_size(done, size)) break;
        if (stop_asked(done)) {
            result = COPY_CANCELED;
            break;
        }
        int32_t n = sceIoRead(in, from_source, half);
        int32_t m = n < 0 ? n : sceIoRead(back, from_target, half);
        if (m < 0) {
            result = COPY_ERR_READ;
            break;
        }
        done += static_cast<uint32_t>(n);
        // Both files were size bytes long: a chunk that ends early in either
        // was cut short by its read, not by the data.
        if (m < n || (static_cast<uint32_t>(n) < half && !done_equals_size(done, size))) {
            result = COPY_ERR_SHORT_READ;
            break;
        }
        if (m != n || memcmp(from_source, from_target, static_cast<uint32_t>(n)) != 0) {
            result = COPY_ERR_READ_BACK;
            break;
        }
    }
    close_file(in);
    close_file(back);
    // The box is the copy's again for the next file of a folder.
    if (result == COPY_OK) menu_print(32, 38, foreground_color, background_color, copy_box_label, &menu_canvas);
    return result;
}

}  // namespace

int32_t copy_check(const char* source, const char* target, int64_t size, void* buffer, uint32_t chunk,
                   CopyStopTest stop_asked) {
    SceIoStat written;
    if (sceIoGetstat(target, &written) != 0 || written.st_size != size) return COPY_ERR_VERIFY;
    if (!verify_copy || buffer == nullptr) return COPY_OK;
    return read_back(source, target, size, buffer, chunk, stop_asked);
}

void print_copy_error(int32_t x, int32_t y, int32_t code) {
    if (code == COPY_ERR_READ_BACK)
        menu_print(x, y, foreground_color, background_color, "verify error", &menu_canvas);
    else
        print_at(x, y, foreground_color, background_color, "error: %d", code);
}

int32_t copy_chunks(int32_t in, int32_t out, int64_t size, void* buffer, uint32_t chunk, CopyStopTest stop_asked) {
    uint32_t done = 0;
    for (;;) {
        progress_line(done, size);
        if (done_equals_size(done, size)) return COPY_OK;
        if (stop_asked(done)) return COPY_CANCELED;
        int32_t n = sceIoRead(in, buffer, chunk);
        if (n < 0) return COPY_ERR_READ;
        done += static_cast<uint32_t>(n);
        if (static_cast<uint32_t>(n) < chunk && !done_equals_size(done, size)) return COPY_ERR_SHORT_READ;
        // A short write is how a full drive shows itself.
        if (sceIoWrite(out, buffer, static_cast<uint32_t>(n)) != n) return COPY_ERR_WRITE;
    }
}

void close_file(int32_t fd) {
    if (sceIoClose(fd) < 0) sceIoClose(fd);
}

void close_folder(int32_t fd) {
    if (sceIoDclose(fd) < 0) sceIoDclose(fd);
}

int32_t path_status(const char* path) {
    SceIoStat scratch;
    return sceIoGetstat(path, &scratch);
}

int32_t file_status(const char* path) {
    SceIoStat status;
    int32_t r = sceIoGetstat(path, &status);
    if (r != 0) return r < 0 ? r : SCE_ERROR_NOENT;
    return (status.st_mode & FIO_S_IFMT) == FIO_S_IFREG ? 0 : SCE_ERROR_ISDIR;
}

int32_t remove_file(const char* path) {
    int32_t r = file_status(path);
    return r != 0 ? r : sceIoRemove(path);
}

constinit const char* copy_box_label = "copying...  ";

void copy_progress_box() {
    copy_box_label = "copying...  ";
    draw_box(24, 30, 232, 70, foreground_color, background_color, kBoxDelay);
    menu_print(32, 38, foreground_color, background_color, "copying...", &menu_canvas);
    draw_help_bar(3);
}

namespace {

int32_t target_exists_box() {
    draw_box(28, 38, 236, 62, foreground_color, background_color, kBoxDelay);
    menu_print(36, 46, foreground_color, background_color, "file exists", &menu_canvas);
    wait_press();
    return COPY_EXISTS;
}

int32_t failed_box(int32_t result) {
    closing_box();
    if (result == COPY_CANCELED)
        menu_print(36, 42, foreground_color, background_color, "canceled", &menu_canvas);
    else
        print_copy_error(36, 42, result);
    wait_release();
    wait_press();
    return result;
}

}  // namespace

int32_t copy_refuse_folder(const char* source, const char* target) {
    copy_progress_box();
    if (path_status(target) == 0) return target_exists_box();
    return failed_box(path_status(source) == 0 ? COPY_ERR_OPEN_SOURCE : COPY_ERR_STAT);
}

int32_t copy_file(const char* source, const char* target) {
    copy_progress_box();
    int32_t result = copy_file_quiet(source, target, cancel_pressed);
    if (result == COPY_OK) return COPY_OK;
    if (result == COPY_EXISTS) return target_exists_box();
    return failed_box(result);
}

int32_t copy_file_quiet(const char* source, const char* target, CopyStopTest stop_asked) {
    if (path_status(target) == 0) return COPY_EXISTS;

    int32_t result = COPY_OK;
    bool created = false;
    int64_t size = 0;
    {
        SceIoStat status;
        if (sceIoGetstat(source, &status) != 0) {
            result = COPY_ERR_STAT;
        } else if ((status.st_mode & FIO_S_IFMT) != FIO_S_IFREG) {
            // Held or listed as a file, a folder now: never opened as a file
            // (see copy_refuse_folder), so a move never goes on to remove it.
            result = COPY_ERR_OPEN_SOURCE;
        } else {
            size = status.st_size;
        }
    }

    int32_t in = -1;
    int32_t out = -1;
    if (result == COPY_OK) {
        in = sceIoOpen(source, PSP_O_RDONLY, 0x1FF);
        if (in < 0) result = COPY_ERR_OPEN_SOURCE;
    }
    if (result == COPY_OK) {
        out = sceIoOpen(target, kTargetFlags, 0x1FF);
        if (out < 0) {
            close_file(in);
            in = -1;
            result = COPY_ERR_OPEN_TARGET;
        } else {
            created = true;
        }
    }

    if (created) {
        uint32_t chunk = 0;
        void* buffer = copy_buffer_find(&chunk);
        if (buffer == nullptr) {
            result = COPY_ERR_NO_BUFFER;
        } else {
            // The total is what the status said at the start; a source that
            // changes meanwhile ends in a short read or a size mismatch.
            result = copy_chunks(in, out, size, buffer, chunk, stop_asked);
        }
        close_file(in);
        close_file(out);
        // Without the read-back the buffer goes back before the size check,
        // as it always has; the read-back needs it until it is done.
        if (!verify_copy) {
            partition_free(buffer);
            buffer = nullptr;
        }
        if (result == COPY_OK) result = copy_check(source, target, size, buffer, chunk, stop_asked);
        partition_free(buffer);
        if (result == COPY_OK) return COPY_OK;
    }

    // Only a target this copy created is removed: one that could not be
    // opened may be someone else's file.
    if (created) sceIoRemove(target);
    return result;
}
