// More actions: the info box of an entry and the free-room check before a
// paste. Sizes are 64-bit and are shown without 64-bit division (the console
// build links no compiler helper library): kB and MB by shifts.
#include <stdint.h>

#include "base/base.h"
#include "base/text.h"
#include "browser/browser.h"
#include "copy/copy.h"
#include "copy/tree.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

namespace {

constexpr uint32_t kBoxDelay = 8000;
constexpr int32_t kLeft = 16;
constexpr int32_t kRight = SCREEN_WIDTH - 16;
constexpr int32_t kTextX = kLeft + 8;
constexpr int32_t kLineStep = 10;
// Cells of a line inside the box: a long name is shown over several lines.
constexpr uint32_t kLineCells = static_cast<uint32_t>(kRight - kTextX - 8) / 8;
constexpr uint32_t kNameBuffer = sizeof(SceIoDirent::d_name);
constexpr uint32_t kNameFieldSize = sizeof(BrowserEntry::name);

// Static, off the 4 KiB stack.
char info_path[JOINED_PATH_CAPACITY];
char whole_name[kNameBuffer];
char cut_form[kNameFieldSize];
char line[kLineCells + 1];
char size_text[24];
char digits[24];
SceIoStat info_status;
SceIoDirent info_entry;
DriveSpace info_space;

// The whole name of a cut entry: the folder is read again and the one name
// whose cut form is the stored one is taken, with its status. False when no
// name or more than one has that form (the folder changed, or two long
// names share a head and a hash): the name then stays cut.
bool find_whole_name(const BrowserEntry* entry) {
    int32_t fd = sceIoDopen(current_dir);
    if (fd < 0) return false;
    int32_t found = 0;
    for (;;) {
        // Cleared each time: the private word must stay zero so the driver
        // writes no short name.
        memset(&info_entry, 0, sizeof info_entry);
        if (sceIoDread(fd, &info_entry) <= 0) break;
        uint32_t length = bounded_length(info_entry.d_name, kNameBuffer);
        if (length < kNameFieldSize || length >= kNameBuffer) continue;
        store_cut_name(cut_form, info_entry.d_name, length);
        if (strcmp(cut_form, entry->name) != 0) continue;
        if (++found == 1) {
            memcpy(whole_name, info_entry.d_name, length + 1);
            info_status = info_entry.d_stat;
        }
    }
    close_folder(fd);
    return found == 1;
}


int32_t next_line(int32_t* y) {
    int32_t at = *y;
    *y += kLineStep;
    return at;
}

// The whole name over as many lines as it takes, never splitting a
// double-byte character; the number of lines (y null: only counted).
int32_t name_lines(const char* name, int32_t* y) {
    uint32_t length = bounded_length(name, kNameBuffer);
    uint32_t start = 0;
    int32_t lines = 0;
    do {
        uint32_t end = start;
        while (end < length) {
            uint32_t step = (is_lead_byte(static_cast<uint8_t>(name[end])) && end + 1 < length) ? 2 : 1;
            if (end - start + step > kLineCells) break;
            end += step;
        }
        if (y != nullptr) {
            memcpy(line, name + start, end - start);
            line[end - start] = '\0';
            menu_print(kTextX, next_line(y), foreground_color, background_color, line, &menu_canvas);
        }
        ++lines;
        start = end;
    } while (start < length);
    return lines;
}

const char* kind_text(EntryKind kind) {
    switch (kind) {
    case ENTRY_DIRECTORY: return "folder";
    case ENTRY_SHORTCUT: return "shortcut";
    case ENTRY_TEXT: return "text file";
    default: return "file";
    }
}

bool read_only_entry(const SceIoStat& status) {
    return (status.st_attr & FIO_SO_RDONLY) != 0 || (status.st_mode & 0x0092u) == 0;
}

// The bytes and their kB or MB on one line.
void print_size(int32_t y, const char* label, uint64_t bytes) {
    decimal_u64(digits, sizeof digits, bytes);
    print_at(kTextX, y, foreground_color, background_color, "%s%s bytes", label, digits);
    format_size(size_text, sizeof size_text, bytes);
    // Right of the longest byte count (20 digits) and its label.
    print_at(kTextX + 8 * 36, y, foreground_color, background_color, "(%s)", size_text);
}

void print_drive(int32_t y) {
    if (drive_space(current_dir, &info_space) != 0) {
        menu_print(kTextX, y, foreground_color, background_color, "drive     room unknown", &menu_canvas);
        return;
    }
    format_size(line, sizeof line, info_space.free_bytes);
    format_size(size_text, sizeof size_text, info_space.total_bytes);
    print_at(kTextX, y, foreground_color, background_color, "drive     %s free of %s", line, size_text);
}

}  // namespace

void format_size(char* buffer, uint32_t capacity, uint64_t bytes) {
    if ((bytes >> 20) == 0) {
        uint32_t kb = static_cast<uint32_t>(bytes >> 10) + ((bytes & 0x3FFu) != 0 ? 1u : 0u);
        format_bounded(buffer, capacity, "%u kB", kb);
        return;
    }
    decimal_u64(digits, sizeof digits, bytes >> 20);
    uint32_t tenths = static_cast<uint32_t>(((bytes & 0xFFFFFu) * 10u) >> 20);
    format_bounded(buffer, capacity, "%s.%u MB", digits, tenths);
}

void show_entry_info() {
    const BrowserEntry* entry = &entry_table[cursor_index];
    bool cut = entry_name_is_cut(entry);
    bool known = false;   // the status below is the entry's
    bool whole = !cut;    // whole_name is the whole name
    if (cut) {
        known = whole = find_whole_name(entry);
    } else {
        copy_bounded(whole_name, entry->name, sizeof whole_name);
        join_entry_path(info_path, sizeof info_path, current_dir, entry->name);
        known = sceIoGetstat(info_path, &info_status) == 0;
    }
    bool folder = entry->kind == ENTRY_DIRECTORY;
    // A folder is walked by its path, which must fit a joined path.
    bool walkable = folder && known;
    if (walkable && cut) {
        uint32_t dir_length = bounded_length(current_dir, PATH_CAPACITY);
        uint32_t length = bounded_length(whole_name, sizeof whole_name);
        walkable = dir_length + 1 + length < sizeof info_path;
        if (walkable) join_entry_path(info_path, sizeof info_path, current_dir, whole_name);
    }

    int32_t lines = name_lines(whole_name, nullptr) + (whole ? 0 : 1) + 1 + (known ? 3 : 1) + (folder ? 2 : 0) + 1;
    int32_t top = 30;
    draw_box(kLeft, top, kRight, top + 16 + kLineStep * lines - 2, foreground_color, background_color, kBoxDelay);
    int32_t y = top + 8;
    name_lines(whole_name, &y);
    if (!whole) menu_print(kTextX, next_line(&y), foreground_color, background_color, "(name cut)", &menu_canvas);
    print_at(kTextX, next_line(&y), foreground_color, background_color, "kind      %s", kind_text(entry->kind));
    if (known) {
        if (folder)
            menu_print(kTextX, next_line(&y), foreground_color, background_color, "size      -", &menu_canvas);
        else
            print_size(next_line(&y), "size      ", static_cast<uint64_t>(info_status.st_size));
        const ScePspDateTime& t = info_status.st_mtm;
        print_at(kTextX, next_line(&y), foreground_color, background_color, "modified  %04u-%02u-%02u %02u:%02u:%02u",
                 t.year, t.month, t.day, t.hour, t.minute, t.second);
        print_at(kTextX, next_line(&y), foreground_color, background_color, "read-only %s",
                 read_only_entry(info_status) ? "yes" : "no");
    } else {
        menu_print(kTextX, next_line(&y), foreground_color, background_color, "status    unknown", &menu_canvas);
    }
    int32_t drive_y = next_line(&y);
    if (folder) {
        // The drive line comes after the folder's two lines.
        int32_t count_y = drive_y;
        int32_t total_y = next_line(&y);
        drive_y = next_line(&y);
        print_drive(drive_y);
        if (!walkable) {
            menu_print(kTextX, count_y, foreground_color, background_color, "holds     not counted", &menu_canvas);
        } else {
            menu_print(kTextX, count_y, foreground_color, background_color, "holds     counting...", &menu_canvas);
            wait_release();
            TreeCount count;
            uint64_t unused = 0;
            int32_t r = tree_measure(info_path, 0, true, &count, &unused);
            if (r == 0) {
                print_at(kTextX, count_y, foreground_color, background_color, "holds     %d files, %d folders    ",
                         count.files, count.folders);
                print_size(total_y, "total     ", static_cast<uint64_t>(count.bytes));
            } else {
                menu_print(kTextX, count_y, foreground_color, background_color,
                           r == COPY_CANCELED ? "holds     count stopped" : "holds     not counted",
                           &menu_canvas);
            }
        }
    } else {
        print_drive(drive_y);
    }
    wait_release();
    wait_press();
    wait_release();
}

bool paste_room_box(uint64_t need, const DriveSpace* space) {
    if (need <= space->free_bytes) return true;
    // The need rounded up, the room down: the figures never look as if the
    // paste would fit.
    uint64_t need_kb = (need >> 10) + ((need & 0x3FFu) != 0 ? 1u : 0u);
    decimal_u64(digits, sizeof digits, need_kb);
    decimal_u64(size_text, sizeof size_text, space->free_bytes >> 10);
    draw_box(28, 34, 268, 74, foreground_color, background_color, kBoxDelay);
    menu_print(36, 42, foreground_color, background_color, "not enough space", &menu_canvas);
    print_at(36, 52, foreground_color, background_color, "need %s kB", digits);
    print_at(36, 62, foreground_color, background_color, "free %s kB", size_text);
    wait_release();
    wait_press();
    wait_release();
    return false;
}

bool paste_has_room(const char* source, const char* dir) {
    if (!more_actions) return true;
    if (drive_space(dir, &info_space) != 0) return true;
    uint64_t need = 0;
    // A need that cannot be measured (a tree over a limit, a status that
    // fails) is left to the paste, which meets the same refusal itself.
    if (paste_need_add(source, info_space.cluster_bytes, &need) != 0) return true;
    return paste_room_box(need, &info_space);
}
