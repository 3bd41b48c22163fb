// File copy: the copy buffer from the kernel's memory partitions and the
// chunked copy with progress, cancel, verification and the read-back.
#pragma once

#include <stdint.h>

extern const int32_t partition_table[2][3][9][7];

int32_t partition_candidate(int32_t n);
void* partition_alloc(uint32_t size);
int32_t partition_free(void* address);

enum : int32_t {
    COPY_OK = 0,
    COPY_CANCELED = 1,
    COPY_EXISTS = 2,
    COPY_ERR_STAT = -1,
    COPY_ERR_OPEN_SOURCE = -2,
    COPY_ERR_OPEN_TARGET = -3,
    COPY_ERR_NO_BUFFER = -4,
    COPY_ERR_READ = -5,
    COPY_ERR_SHORT_READ = -6,
    COPY_ERR_WRITE = -7,
    COPY_ERR_VERIFY = -8,
    // The read-back (verify_copy) found the target's bytes unlike the source's.
    COPY_ERR_READ_BACK = -9,
};

enum : uint32_t {
    COPY_CHUNK_MAX = 26214400,  // 25 MiB
    COPY_CHUNK_STEP = 1024,
};

// The copy buffer: the largest multiple of COPY_CHUNK_STEP up to COPY_CHUNK_MAX
// that partition_alloc grants, from the partition the stepwise search from the
// top would have used. Null (and *chunk_size 0) when not even one step fits.
void* copy_buffer_find(uint32_t* chunk_size);

// The box a copy shows while it runs, "copying...", with the help bar of a
// copy; copy_chunks writes its progress line inside it.
void copy_progress_box();
// The box's label line, which the read-back puts back after "verifying..."
// (as wide as that text): "copying..." from copy_progress_box, or what a
// paste of several sets for the entry under way ("file 2/5").
extern const char* copy_box_label;

// Asked before each chunk is read, after its progress line: done is how many
// bytes are copied so far. True cancels the copy.
typedef bool (*CopyStopTest)(uint32_t done);

// The chunk loop of a copy, from the open descriptor in to the open
// descriptor out: size bytes (the source's size at the start) through buffer,
// chunk bytes at a time, the progress line drawn before each chunk and after
// the last. COPY_OK, COPY_CANCELED, COPY_ERR_READ, COPY_ERR_SHORT_READ (the
// source ended early) or COPY_ERR_WRITE (a short write: the drive is full);
// neither descriptor is closed.
int32_t copy_chunks(int32_t in, int32_t out, int64_t size, void* buffer, uint32_t chunk, CopyStopTest stop_asked);

// The checks after a copy whose chunks all went through: the target's size
// by its status (COPY_ERR_VERIFY when it is not size); then, with
// verify_copy on and a buffer, the read-back: both files opened again for
// reading and compared chunk by chunk, the copy buffer split in two halves
// (source, target), "verifying..." and the kB line in the progress box,
// stop_asked before each chunk as in the copy. COPY_OK, COPY_CANCELED,
// COPY_ERR_OPEN_SOURCE, COPY_ERR_OPEN_TARGET, COPY_ERR_READ,
// COPY_ERR_SHORT_READ (either file ended early) or COPY_ERR_READ_BACK; every
// descriptor it opened is closed again, and nothing is removed.
int32_t copy_check(const char* source, const char* target, int64_t size, void* buffer, uint32_t chunk,
                   CopyStopTest stop_asked);

// The line a failed copy's box shows at (x, y) for code: "verify error" for
// a read-back that differed, else "error: CODE".
void print_copy_error(int32_t x, int32_t y, int32_t code);

int32_t copy_file(const char* source, const char* target);
// copy_file without a box: COPY_EXISTS for a target that exists (nothing
// done), COPY_OK, or the failure's code with the target this call created
// removed. stop_asked is asked before every chunk, the first one too.
int32_t copy_file_quiet(const char* source, const char* target, CopyStopTest stop_asked);

// What copy_file shows and answers for a folder held as one entry ("file
// exists" for a target that exists, else "error: -2", or -1 for a source that
// is gone), without opening or removing anything: the answers of a driver that
// opened a folder as a file, or removed one, are not known, and a folder
// opened as an empty file and then removed as the moved source would lose
// everything in it.
int32_t copy_refuse_folder(const char* source, const char* target);
int32_t path_status(const char* path);

// 0 when path names a file on the card now; else the status query's error,
// or SCE_ERROR_ISDIR for a folder (or anything else that is not a file). A
// listing is kept between visits, and the game or the user may have replaced
// a listed file by a folder of that name since: a file is removed or opened
// only after the card says it is one.
int32_t file_status(const char* path);

// Removes the file at path when the card says it is a file now: 0, or the
// status query's or the removal's error (SCE_ERROR_ISDIR for a folder, which
// is never handed to the file removal).
int32_t remove_file(const char* path);

// Closes a file descriptor, asking once more when the kernel refuses: a
// descriptor left open keeps its file, which then cannot be removed (the
// copy's own target after a failure, a moved source after its copy).
void close_file(int32_t fd);
// The same for a folder's listing: a folder whose listing is still open
// cannot be removed (a removal walk leaving it, the browser's own listing).
void close_folder(int32_t fd);

// A drive's room, as its driver answers the free-space control.
struct DriveSpace {
    uint64_t free_bytes;
    uint64_t total_bytes;
    uint32_t cluster_bytes;  // never 0 when the drive answered
};

// Asks the drive that path starts with ("ms0:" of "ms0:/PSP/") for its room:
// 0, or the control's error (a drive that does not answer it, the internal
// storage perhaps, or an answer that makes no sense), and *space cleared.
int32_t drive_space(const char* path, DriveSpace* space);

// Adds to *need what a copy of the entry at path takes on a drive whose
// clusters hold `cluster` bytes: a file its size rounded up to whole
// clusters; a folder a cluster for itself and for each folder below it, and
// each of its files rounded up, counted by the bounded walk of a folder tree
// (its limits). 0, or the status query's error, a TREE_* refusal or a walk's
// error; *need is then left as it was.
int32_t paste_need_add(const char* path, uint32_t cluster, uint64_t* need);
