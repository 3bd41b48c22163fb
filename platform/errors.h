// The console's error codes: every error the module may see from a kernel
// call, and every one the simulated console gives.
//
// A code is a negative 32-bit value: bit 31 set, bits 27..16 the facility
// (0x001: a POSIX errno in the low bits, given by the file system drivers;
// 0x002: the kernel), bits 15..0 the code. Unless a comment says "assumed",
// the value is the one observed on the console (collected from its SDK's
// documentation, emulators' kernel layers and firmware notes). An assumed
// value says why it was chosen; what a caller relies on is only that it is
// negative and differs from the observed ones.
#pragma once

#include <stdint.h>

enum : int32_t {
    // ---- File manager and the FAT drivers ----------------------------------
    SCE_ERROR_NOENT = (int32_t)0x80010002,        // file or parent directory not found
    SCE_ERROR_ACCES = (int32_t)0x8001000D,        // permission denied (a read-only file removed or written)
    SCE_ERROR_EXIST = (int32_t)0x80010011,        // already exists
    SCE_ERROR_NOTDIR = (int32_t)0x80010014,       // not a directory
    SCE_ERROR_ISDIR = (int32_t)0x80010015,        // is a directory
    SCE_ERROR_NOSPC = (int32_t)0x8001001C,        // no space left
    SCE_ERROR_ROFS = (int32_t)0x8001001E,         // read-only file system
    SCE_ERROR_NOTEMPTY = (int32_t)0x8001005A,     // directory not empty
    SCE_ERROR_MFILE = (int32_t)0x80020320,        // too many open files (64 slots, 0..2 reserved)
    SCE_ERROR_NODEV = (int32_t)0x80020321,        // the file manager cannot resolve the drive
    SCE_ERROR_XDEV = (int32_t)0x80020322,         // rename across devices or units
    SCE_ERROR_BADF = (int32_t)0x80020323,         // closed or unknown descriptor, or the wrong direction
    SCE_ERROR_UNSUP = (int32_t)0x80020325,        // operation not supported by the driver
    SCE_ERROR_NAMETOOLONG = (int32_t)0x8002032D,  // path >= 1023 bytes or drive name >= 31
    // Assumed: a host failure with no console counterpart (a read error of the
    // host's disk). EIO (5) in the drivers' POSIX facility, where a FAT driver
    // reports a failed transfer.
    SCE_ERROR_IO = (int32_t)0x80010005,
    // Assumed: an invalid argument to a driver (a seek before the start or
    // with an unknown origin) and a name FAT cannot hold (\ / : * ? " < > |,
    // control characters, or nothing left once trailing dots and blanks are
    // dropped). No code for either is recorded; EINVAL (22) in the drivers'
    // POSIX facility is what a FAT driver commonly answers.
    SCE_ERROR_INVAL = (int32_t)0x80010016,
    // Assumed: a file or folder that is open (a file descriptor, or a listing
    // of the folder or of a folder below it) removed or renamed, or a folder
    // holding an open file or listing renamed. Whether the console refuses
    // this is not recorded; refusing is the strict case. EBUSY (16) in the
    // drivers' POSIX facility is what a driver that tracks open entries
    // answers.
    SCE_ERROR_BUSY = (int32_t)0x80010010,

    // ---- System events -------------------------------------------------------
    SCE_ERROR_SYSEVENT_DUP = (int32_t)0x80020067,  // handler registered twice

    // ---- Kernel objects and memory partitions --------------------------------
    // "Recorded": answered so on the console to user-mode test programs. The
    // module calls the kernel's own exports from a kernel thread; a code
    // recorded for user mode is taken to hold for it too wherever the check
    // does not depend on the caller's mode (assumed for kernel mode).
    SCE_ERROR_ERROR = (int32_t)0x80020001,              // thread creation with a null name (recorded)
    SCE_ERROR_UNKNOWN_UID = (int32_t)0x800200CB,        // unknown object id; the free of an unknown, freed or 0 block (recorded)
    SCE_ERROR_UID_WRONG_TYPE = (int32_t)0x800200CC,     // object id of another type (emulators)
    SCE_ERROR_ILLEGAL_ARGUMENT = (int32_t)0x800200D2,   // a partition id of 0 or below, or past the last (recorded)
    // A thread entry that is no code address (0xDEADBEEF; a null entry is
    // accepted), a negative size for the thread list (recorded). The
    // simulated kernel cannot tell a host address that is no code: it gives
    // this for the list only.
    SCE_ERROR_ILLEGAL_ADDR = (int32_t)0x800200D3,
    // Recorded for a user-mode caller asking for a kernel partition; a kernel
    // caller may use every partition, so the simulated kernel never gives it
    // (assumed for kernel mode).
    SCE_ERROR_PARTITION = (int32_t)0x800200D6,
    SCE_ERROR_ALLOC_TYPE = (int32_t)0x800200D8,         // block type below 0 or above 4 (recorded)
    SCE_ERROR_BLOCK_ALLOC_FAILED = (int32_t)0x800200D9, // size 0, or more than the largest free piece (recorded)
    SCE_ERROR_NO_KERNEL_MEMORY = (int32_t)0x80020190,   // out of kernel memory; a thread stack too large (recorded)

    // ---- Threads ---------------------------------------------------------------
    SCE_ERROR_ILLEGAL_ATTR = (int32_t)0x80020191,        // creation: attribute bits the kernel does not know (recorded)
    // Creation with a priority outside 1 to 126. Recorded is the code and the
    // user-mode range 0x08 to 0x77; the kernel-mode range is the emulators'
    // (assumed for kernel mode).
    SCE_ERROR_ILLEGAL_PRIORITY = (int32_t)0x80020193,
    SCE_ERROR_ILLEGAL_STACK_SIZE = (int32_t)0x80020194,  // creation with a stack under 0x200 bytes (recorded)
    SCE_ERROR_ILLEGAL_THREAD = (int32_t)0x80020197,      // suspend or resume of the caller; id 0 for suspend, resume, start (recorded)
    SCE_ERROR_UNKNOWN_THID = (int32_t)0x80020198,        // unknown thread id (recorded)
    SCE_ERROR_THREAD_DORMANT = (int32_t)0x800201A2,      // suspend of a thread not started or ended (recorded)
    SCE_ERROR_THREAD_ALREADY_SUSPENDED = (int32_t)0x800201A3,  // suspend twice (recorded)
    SCE_ERROR_THREAD_NOT_DORMANT = (int32_t)0x800201A4,  // start of a running thread or of the caller (recorded)
    SCE_ERROR_THREAD_NOT_SUSPENDED = (int32_t)0x800201A5,  // resume of a created, ready or ended thread (recorded)
    SCE_ERROR_ILLEGAL_TYPE = (int32_t)0x800201BB,        // a thread list type outside 1 to 0xE and 0x40 to 0x43 (recorded)
    SCE_ERROR_ILLEGAL_SIZE = (int32_t)0x800201BC,        // a thread status record's size over 108 (recorded)

    // ---- Module manager ----------------------------------------------------------
    SCE_ERROR_UNKNOWN_MODULE = (int32_t)0x8002012E,          // no module with that id
    SCE_ERROR_MODULE_NO_FILE = (int32_t)0x8002012F,          // load of a file that does not exist
    SCE_ERROR_MODULE_ALREADY_STARTED = (int32_t)0x80020133,
    SCE_ERROR_LIBRARY_NOT_FOUND = (int32_t)0x8002013C,       // an import nothing exports
    // Assumed: a file that exists but is not a loadable kernel module (no
    // module information, not kernel mode, no module_start). No code for it
    // is recorded; a module manager's code that none of the cases above uses,
    // so that a test cannot take it for one of them.
    SCE_ERROR_UNKNOWN_MODULE_FILE = (int32_t)0x80020148,
};
