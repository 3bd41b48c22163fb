// What a paste needs on its drive and what the drive has, before anything is
// written: a paste that cannot fit is refused whole instead of filling the
// card and being rolled back.
#include <stdint.h>

#include "base/base.h"
#include "base/text.h"
#include "copy/copy.h"
#include "copy/tree.h"
#include "platform/kernel.h"

namespace {

// The file manager's device control for a drive's room: the input holds the
// address of a five-word record the driver fills (total clusters, free
// clusters, total sectors, sector size, sectors per cluster).
constexpr uint32_t kFreeSpaceControl = 0x02425818;
// "ms0:" and the like; a drive name over 31 bytes is refused by the kernel.
constexpr uint32_t kDriveCapacity = 32;

char drive_name[kDriveCapacity];
uint32_t space_record[5];
// The record's address, as the control's input: static, like the record.
uint32_t* space_record_address = space_record;

}  // namespace

int32_t drive_space(const char* path, DriveSpace* space) {
    *space = DriveSpace{0, 0, 0};
    uint32_t n = 0;
    while (n + 1 < kDriveCapacity && path[n] != '\0' && path[n] != ':') {
        drive_name[n] = path[n];
        ++n;
    }
    if (path[n] != ':') return SCE_ERROR_NODEV;
    drive_name[n] = ':';
    drive_name[n + 1] = '\0';
    memset(space_record, 0, sizeof space_record);
    space_record_address = space_record;
    int32_t r = sceIoDevctl(drive_name, kFreeSpaceControl, &space_record_address, sizeof space_record_address,
                            nullptr, 0);
    if (r < 0) return r;
    // A cluster is a sector count times a sector size: 32-bit factors, and
    // neither zero nor a product past 32 bits in a FAT volume.
    uint64_t cluster = static_cast<uint64_t>(space_record[4]) * space_record[3];
    if (cluster == 0 || (cluster >> 32) != 0) return SCE_ERROR_INVAL;
    uint32_t bytes = static_cast<uint32_t>(cluster);
    *space = DriveSpace{static_cast<uint64_t>(space_record[1]) * bytes, static_cast<uint64_t>(space_record[0]) * bytes,
                        bytes};
    return 0;
}

int32_t paste_need_add(const char* path, uint32_t cluster, uint64_t* need) {
    SceIoStat status;
    int32_t r = sceIoGetstat(path, &status);
    if (r != 0) return r < 0 ? r : SCE_ERROR_NOENT;
    if ((status.st_mode & FIO_S_IFMT) != FIO_S_IFDIR) {
        *need += round_up_u64(static_cast<uint64_t>(status.st_size), cluster);
        return 0;
    }
    TreeCount count;
    uint64_t tree = 0;
    r = tree_measure(path, cluster, false, &count, &tree);
    if (r != 0) return r;
    *need += tree;
    return 0;
}
