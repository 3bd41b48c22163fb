// The console's file services on the host.
//
// Each device ("ms0", "ef0", "flash0" ...) is a host directory seen as one FAT
// volume. A console path is resolved one component at a time inside that
// directory, as a FAT driver follows the entries on disk: "." and ".." are
// entries of every folder but the drive root, so they are walked on the real
// tree (a path through a missing folder fails, nothing lies above the root),
// and the host's symbolic links, sockets and other special files are not part
// of the console's file system at all (they are left out of listings and
// refused when named). Names are compared as FAT compares them (ASCII case
// ignored, trailing dots and blanks dropped); a host folder holding names that
// one FAT folder cannot hold side by side is reported at boot, and only the
// first of them in byte order is served. A host file without any write
// permission bit is a file with FAT's read-only attribute: it is neither
// removed nor opened for writing, and renamed only when the configuration
// allows it (unknown on the console; refused by default). Where the console's
// behaviour is not recorded the stricter answer is given: an open file or
// listed folder, or a folder holding either, is neither removed nor renamed;
// a folder removed as a file is lost with everything under it. A rename never
// leaves the entry's folder (recorded; see sceIoRename). The disc drive
// ("umd0") is read-only media: whatever would change it is refused.
// Names cross the device boundary as Shift-JIS on the console side and UTF-8
// on the host side; a host name that has no Shift-JIS form crosses as raw
// bytes.

// Files over 2 GiB in a 32-bit build too.
#define _FILE_OFFSET_BITS 64

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/kernel.h"
#include "sim/internal.h"
#include "sim/sim.h"
namespace {

constexpr int kSlots = 64;
constexpr int kFirstSlot = 3;        // 0..2 belong to the standard streams
constexpr size_t kMaxPath = 1023;    // a longer path is refused by the file manager
constexpr size_t kMaxDrive = 31;
constexpr size_t kMaxName = 255;     // one FAT long name, in bytes

struct Device {
    std::string name;  // lower case, with unit digits: "ms0"
    std::string root;  // host directory, no trailing slash
    bool read_only = false;  // a disc: nothing on it is created, written, removed or renamed
};
std::vector<Device> g_devices;

struct DirEntry {
    std::string console_name;  // Shift-JIS bytes as delivered
    std::string host;          // full host path whose status is delivered
};

struct Slot {
    bool used = false;
    bool is_dir = false;
    int device = -1;
    int host_fd = -1;
    int32_t flags = 0;
    std::string host;  // the file or folder it was opened on
    std::vector<DirEntry> entries;
    size_t next = 0;
};
std::array<Slot, kSlots> g_slots;

bool speed_on() { return sim::config().storage_speed; }

void spend(uint64_t us) {
    if (speed_on() && us > 0) sim::detail::consume_time(us);
}

constexpr uint64_t kUsPerComponent = 800;

// Reads at about 9.4 MB/s (64 KiB in about 7 ms), writes at about 10 MB/s.
uint64_t read_cost(uint64_t bytes) { return bytes * 10 / 94; }
uint64_t write_cost(uint64_t bytes) { return bytes / 10; }

int32_t from_errno(int e) {
    switch (e) {
    case ENOENT: return SCE_ERROR_NOENT;
    case EEXIST: return SCE_ERROR_EXIST;
    case ENOTDIR: return SCE_ERROR_NOTDIR;
    case EISDIR: return SCE_ERROR_ISDIR;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return SCE_ERROR_NOSPC;
    case EROFS: return SCE_ERROR_ROFS;
    case EACCES:
    case EPERM:
    case ELOOP: return SCE_ERROR_ACCES;
    case ENOTEMPTY: return SCE_ERROR_NOTEMPTY;
    case ENAMETOOLONG: return SCE_ERROR_NAMETOOLONG;
    case EMFILE:
    case ENFILE: return SCE_ERROR_MFILE;
    case EXDEV: return SCE_ERROR_XDEV;
    case EINVAL: return SCE_ERROR_INVAL;
    default: return SCE_ERROR_IO;
    }
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

bool is_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// FAT compares long names without regard to ASCII case; the second byte of a
// double-byte character is never folded.
std::string fold_sjis(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned b = (unsigned char)out[i];
        if (is_lead(b)) {
            ++i;
        } else if (b >= 'A' && b <= 'Z') {
            out[i] = (char)(b - 'A' + 'a');
        }
    }
    return out;
}

// A name as FAT stores and looks it up: trailing dots and blanks dropped (the
// second byte of a double-byte character is never one of them).
std::string fat_trim(const std::string& s) {
    size_t keep = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned b = (unsigned char)s[i];
        if (is_lead(b) && i + 1 < s.size()) {
            keep = ++i + 1;
        } else if (b != '.' && b != ' ') {
            keep = i + 1;
        }
    }
    return s.substr(0, keep);
}

// Whether FAT can hold a (trimmed) name: not empty, and no \ / : * ? " < > |
// or control character outside a double-byte character.
bool fat_name_ok(const std::string& s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned b = (unsigned char)s[i];
        if (is_lead(b) && i + 1 < s.size()) {
            ++i;
            continue;
        }
        if (b < 0x20 || strchr("\\/:*?\"<>|", (int)b) != nullptr) return false;
    }
    return true;
}

// Two names are one FAT entry when their keys are equal.
std::string fat_key(const std::string& console_name) { return fold_sjis(fat_trim(console_name)); }

// Console form of a host name, and host form of console bytes: see
// sim::console_name_of_host. "" when the bytes have no host form.
std::string console_name_of(const std::string& host_name) { return sim::console_name_of_host(host_name); }

std::string host_name_of(const std::string& console_name) {
    std::string host;
    return sim::host_name_of_console(console_name, host) ? host : "";
}

// Host folders of folders lost by a removal as a file (see lose_folder), and
// the reports of those losses.
std::vector<std::string> g_lost_hosts;
std::vector<std::string> g_lost_reports;

// True for a lost folder's host path and everything below it.
bool is_lost(const std::string& host) {
    for (const std::string& l : g_lost_hosts)
        if (host == l || host.compare(0, l.size() + 1, l + "/") == 0) return true;
    return false;
}

// Where the facts are silent, the driver is not assumed to refuse removing a
// folder as a file: the entry goes and what was under it is lost. The
// simulated card answers so, hides the folder from every listing and lookup
// for the rest of the run, and says so loudly; the host folder is kept whole.
int32_t lose_folder(const std::string& host, const std::string& report, const char* how) {
    g_lost_hosts.push_back(host);
    g_lost_reports.push_back(report);
    fprintf(stderr, "simulated card: folder lost: %s (%s)\n", report.c_str(), how);
    sim::detail::note_current_call("folder lost: " + report);
    return 0;
}

enum class Kind { Missing, Dir, File, Other };

Kind kind_at(const std::string& host, struct stat* st_out = nullptr) {
    if (!g_lost_hosts.empty() && is_lost(host)) return Kind::Missing;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return Kind::Missing;
    if (st_out) *st_out = st;
    if (S_ISDIR(st.st_mode)) return Kind::Dir;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Other;  // links, sockets, fifos, devices
}

// The host names in a directory, sorted by bytes so that every run lists the
// same order.
std::vector<std::string> host_names_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (!g_lost_hosts.empty() && is_lost(dir + "/" + e->d_name)) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// One entry of a folder as FAT would hold it.
struct FatEntry {
    std::string host;     // the host name
    std::string console;  // the name the console sees: Shift-JIS, trimmed
    std::string alias;    // its 8.3 short name when the long name is not one, else ""
};

// Bytes an 8.3 short name may hold besides letters, digits and double-byte
// characters.
bool short_name_byte(unsigned b) { return b >= 0x80 || isalnum((int)b) || strchr("!#$%&'()-@^_`{}~", (int)b); }

// Whether a (trimmed) name is an 8.3 name itself, letter case aside: then it
// has no other spelling.
bool is_short_name(const std::string& name) {
    size_t dot = name.find('.');
    if (dot != name.rfind('.')) return false;
    std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    for (char c : name)
        if (c != '.' && !short_name_byte((unsigned char)c)) return false;
    return true;
}

// Up to max bytes of the name's short-name form: blanks and dots left out,
// letters in upper case, any other byte FAT keeps out of short names as '_',
// a double-byte character kept whole or not at all.
std::string short_part(const std::string& s, size_t max) {
    std::string out;
    for (size_t i = 0; i < s.size() && out.size() < max; ++i) {
        unsigned b = (unsigned char)s[i];
        if (is_lead(b) && i + 1 < s.size()) {
            if (out.size() + 2 > max) break;
            out += s.substr(i++, 2);
        } else if (b == ' ' || b == '.') {
            continue;
        } else {
            out += short_name_byte(b) ? (char)toupper((int)b) : '_';
        }
    }
    return out;
}

// A host folder as one FAT folder: its names in byte order, of names that FAT
// takes for one entry only the first, and no name that trims to nothing.
// Every long name that is not an 8.3 name gets a short alias as a FAT driver
// makes one ("LONGFO~1.TXT": six bytes of the name, '~', a number, three of
// its extension), numbered in byte order past the short names already there.
std::vector<FatEntry> fat_entries(const std::string& dir) {
    std::vector<FatEntry> out;
    std::unordered_set<std::string> keys;
    for (const std::string& h : host_names_in(dir)) {
        std::string console = fat_trim(console_name_of(h));
        if (console.empty() || !keys.insert(fold_sjis(console)).second) continue;
        out.push_back({h, console, ""});
    }
    for (FatEntry& e : out) {
        if (is_short_name(e.console)) continue;
        size_t dot = e.console.rfind('.');
        std::string base = short_part(e.console.substr(0, dot == std::string::npos ? e.console.size() : dot), 8);
        std::string ext = dot == std::string::npos ? "" : short_part(e.console.substr(dot + 1), 3);
        if (base.empty()) base = "_";
        for (int n = 1; n < 1000000; ++n) {
            std::string tail = "~" + std::to_string(n);
            std::string alias = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
            if (!ext.empty()) alias += "." + ext;
            if (keys.insert(fold_sjis(alias)).second) {
                e.alias = alias;
                break;
            }
        }
    }
    return out;
}

// The host name of the entry that console name bytes find in host directory
// dir, compared as FAT compares names, long names first, then the aliases;
// "" when nothing matches. A transcript shows the console opening a file by
// its alias: the unsafe case, every lookup resolves one, so an entry has
// spellings no comparison of text relates.
std::string find_host_name(const std::string& dir, const std::string& console_name) {
    std::string want = fat_key(console_name);
    if (want.empty()) return "";
    std::vector<FatEntry> entries = fat_entries(dir);
    for (const FatEntry& e : entries)
        if (fold_sjis(e.console) == want) return e.host;
    for (const FatEntry& e : entries)
        if (!e.alias.empty() && fold_sjis(e.alias) == want) return e.host;
    return "";
}

struct Parsed {
    int32_t err = 0;
    int device = -1;
    std::string drive;                    // the drive it names ("ms0"), however written
    std::vector<std::string> components;  // as written, "." and ".." included
};

// The drive a drive name is taken for. How the console's file manager reads
// a drive name written with blanks around it, with no name at all, or with
// its unit as "00" is not recorded: the unsafe case, every spelling that
// could be the memory card is taken for it (blanks dropped, letter case
// ignored, the unit read as a number, no name the memory card), so that
// nothing but the module's own care tells two spellings apart.
std::string drive_of(const std::string& written) {
    size_t from = written.find_first_not_of(' ');
    if (from == std::string::npos) return "ms0";
    std::string d = lower_ascii(written.substr(from, written.find_last_not_of(' ') + 1 - from));
    size_t digits = d.find_first_of("0123456789");
    if (digits == std::string::npos || digits == 0 || d.find_first_not_of("0123456789", digits) != std::string::npos)
        return d;
    size_t nonzero = d.find_first_not_of('0', digits);
    return d.substr(0, digits) + (nonzero == std::string::npos ? "0" : d.substr(nonzero));
}

// Splits "dev:/a/b" (the slash after the colon may be left out). Only the
// drive and the lengths are checked here; nothing touches the host.
Parsed parse(const char* path) {
    Parsed p;
    if (path == nullptr) {
        p.err = SCE_ERROR_NOENT;
        return p;
    }
    std::string s(path);
    if (s.size() >= kMaxPath) {
        p.err = SCE_ERROR_NAMETOOLONG;
        return p;
    }
    size_t colon = s.find(':');
    if (colon == std::string::npos) {
        p.err = SCE_ERROR_NODEV;  // no current directory for the module's threads
        return p;
    }
    if (colon >= kMaxDrive) {
        p.err = SCE_ERROR_NAMETOOLONG;
        return p;
    }
    p.drive = drive_of(s.substr(0, colon));
    for (size_t i = 0; i < g_devices.size(); ++i)
        if (g_devices[i].name == p.drive) p.device = (int)i;
    if (p.device < 0) {
        p.err = SCE_ERROR_NODEV;
        return p;
    }
    std::string rest = s.substr(colon + 1);
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t slash = rest.find('/', pos);
        if (slash == std::string::npos) slash = rest.size();
        std::string c = rest.substr(pos, slash - pos);
        pos = slash + 1;
        if (c.empty()) continue;
        if (c.size() > kMaxName) {
            p.err = SCE_ERROR_NAMETOOLONG;
            return p;
        }
        p.components.push_back(c);
    }
    return p;
}

struct Resolved {
    int32_t err = 0;
    int device = -1;
    bool root = false;          // the path names the drive root itself
    bool dot_leaf = false;      // the last component is a "." or ".." entry
    bool creatable = false;     // a missing last component may be created under its name
    std::string parent;         // host directory holding the last component
    std::string host;           // host path of the last component (may not exist)
    std::string create_name;    // the host name the last component is created as
    Kind kind = Kind::Missing;  // what the last component is now
    uint64_t components = 0;
};

std::string host_parent(const std::string& dir) { return dir.substr(0, dir.rfind('/')); }

// Walks the path's components on the host tree. Every component but the last
// must be an existing directory (or a dot entry of one); the last one may be
// missing (it then gets the host name it would be created as).
Resolved resolve(const char* path) {
    Resolved r;
    Parsed p = parse(path);
    r.components = p.components.size();
    if (p.err != 0) {
        r.err = p.err;
        return r;
    }
    r.device = p.device;
    const std::string& root = g_devices[(size_t)p.device].root;
    std::string dir = root;
    if (p.components.empty()) {
        r.root = true;
        r.host = dir;
        r.parent = dir;
        r.kind = Kind::Dir;
        return r;
    }
    for (size_t i = 0; i < p.components.size(); ++i) {
        const std::string& c = p.components[i];
        bool last = i + 1 == p.components.size();
        if (c == "." || c == "..") {
            // Every folder but the drive root holds both entries.
            if (dir == root) {
                r.err = SCE_ERROR_NOENT;
                return r;
            }
            if (c == "..") dir = host_parent(dir);
            if (last) {
                r.dot_leaf = true;
                r.host = dir;
                r.parent = dir == root ? dir : host_parent(dir);
                r.kind = Kind::Dir;
                return r;
            }
            continue;
        }
        std::string name = find_host_name(dir, c);
        if (last) {
            r.parent = dir;
            std::string trimmed = fat_trim(c);
            r.creatable = fat_name_ok(trimmed);
            r.create_name = host_name_of(trimmed);
            if (r.create_name.empty()) r.create_name = trimmed;
            if (trimmed.empty()) {
                // Nothing is left of the name: no entry has it, and it cannot be created.
                r.host = dir + "/" + c;
                r.kind = Kind::Missing;
                return r;
            }
            if (name.empty()) name = r.create_name;
            r.host = dir + "/" + name;
            r.kind = kind_at(r.host);
            return r;
        }
        if (name.empty()) {
            r.err = SCE_ERROR_NOENT;
            return r;
        }
        dir += "/" + name;
        Kind k = kind_at(dir);
        if (k == Kind::File) {
            r.err = SCE_ERROR_NOTDIR;
            return r;
        }
        if (k != Kind::Dir) {
            r.err = SCE_ERROR_ACCES;  // a link or special file is never gone through
            return r;
        }
    }
    return r;  // not reached: the last component returns above
}

// A disc cannot be written: every call that would change it is refused.
bool on_disc(const Resolved& r) { return r.device >= 0 && g_devices[(size_t)r.device].read_only; }

// FAT's read-only attribute: a host file with no write permission bit at all.
// The bits decide, not the host's access check, which lets the superuser write
// anything.
bool read_only(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool host_file_read_only(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0 && read_only(st);
}

void fill_time(ScePspDateTime& t, const struct timespec& ts) {
    struct tm tm;
    time_t secs = ts.tv_sec;
    if (!localtime_r(&secs, &tm)) {
        memset(&t, 0, sizeof t);
        return;
    }
    t.year = (uint16_t)(tm.tm_year + 1900);
    t.month = (uint16_t)(tm.tm_mon + 1);
    t.day = (uint16_t)tm.tm_mday;
    t.hour = (uint16_t)tm.tm_hour;
    t.minute = (uint16_t)tm.tm_min;
    t.second = (uint16_t)tm.tm_sec;
    t.microsecond = (uint32_t)(ts.tv_nsec / 1000);
}

// The memory card's FAT status: every permission bit, less the write bits for
// a read-only file.
void fill_stat(SceIoStat& out, const struct stat& st) {
    memset(&out, 0, sizeof out);
    if (S_ISDIR(st.st_mode)) {
        out.st_mode = FIO_S_IFDIR | 0x1FF;
        out.st_attr = FIO_SO_IFDIR;
    } else {
        bool ro = read_only(st);
        out.st_mode = FIO_S_IFREG | (ro ? 0x16D : 0x1FF);
        out.st_attr = FIO_SO_IFREG | (ro ? (uint32_t)FIO_SO_RDONLY : 0u);
        out.st_size = (int64_t)st.st_size;
    }
    fill_time(out.st_ctm, st.st_ctim);
    fill_time(out.st_atm, st.st_atim);
    fill_time(out.st_mtm, st.st_mtim);
}

int32_t take_slot() {
    for (int i = kFirstSlot; i < kSlots; ++i)
        if (!g_slots[(size_t)i].used) return i;
    return SCE_ERROR_MFILE;
}

Slot* slot_of(int32_t fd, bool want_dir) {
    if (fd < kFirstSlot || fd >= kSlots) return nullptr;
    Slot& s = g_slots[(size_t)fd];
    if (!s.used || s.is_dir != want_dir) return nullptr;
    return &s;
}

// Whether a descriptor is open on host path `host` or on anything below it:
// such an entry is neither removed nor renamed (see sceIoRemove).
bool open_at_or_below(const std::string& host) {
    for (const Slot& s : g_slots)
        if (s.used && (s.host == host || s.host.compare(0, host.size() + 1, host + "/") == 0)) return true;
    return false;
}

void release(Slot& s) {
    if (s.host_fd >= 0) close(s.host_fd);
    s = Slot{};
}

std::string quoted_names(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += "\"" + names[i] + "\"";
    }
    return out;
}

// Tells, once at boot, of every host folder on a device that holds names one
// FAT folder cannot hold: names that FAT takes for one entry (they differ only
// in case, or in trailing dots and blanks), names that FAT cannot store, and
// names that cross to the console only escaped.
// The card then is not what the console would see; the tests would still
// pass on it, so the operator has to hear of it.
void report_unfat_names(const Device& d) {
    std::vector<std::string> dirs{d.root};
    while (!dirs.empty()) {
        std::string dir = dirs.back();
        dirs.pop_back();
        std::string where = d.name + ":" + (dir == d.root ? "/" : dir.substr(d.root.size()));
        // Names by FAT key, each list in byte order; keys in order of their first name.
        std::map<std::string, std::vector<std::string>> by_key;
        std::vector<std::string> key_order;
        for (const std::string& h : host_names_in(dir)) {
            if (kind_at(dir + "/" + h) == Kind::Dir) dirs.push_back(dir + "/" + h);
            bool escaped = false;
            std::string full = sim::console_name_of_host(h, &escaped);
            if (escaped)
                fprintf(stderr,
                        "simulated console: %s holds \"%s\", a name with no Shift-JIS form (or with a '%%' that "
                        "reads as an escape): the plug-in is shown \"%s\", not what the console would show\n",
                        where.c_str(), h.c_str(), full.c_str());
            std::string console = fat_trim(full);
            if (console.size() != full.size() || !fat_name_ok(console))
                fprintf(stderr, "simulated console: %s holds \"%s\", a name FAT cannot hold as it is\n",
                        where.c_str(), h.c_str());
            if (console.empty()) continue;
            std::vector<std::string>& same = by_key[fold_sjis(console)];
            if (same.empty()) key_order.push_back(fold_sjis(console));
            same.push_back(h);
        }
        for (const std::string& key : key_order) {
            const std::vector<std::string>& same = by_key[key];
            if (same.size() > 1)
                fprintf(stderr,
                        "simulated console: %s holds %s, which one FAT folder cannot hold side by side; "
                        "lookups find \"%s\" and the others are not served\n",
                        where.c_str(), quoted_names(same).c_str(), same[0].c_str());
        }
    }
    fflush(stderr);
}

// ---- The card's size ------------------------------------------------------

constexpr uint32_t kFreeSpaceControl = 0x02425818;
constexpr uint32_t kSectorBytes = 512;

bool is_card(int device) { return device >= 0 && g_devices[(size_t)device].name == "ms0"; }

// A card given a size in the configuration; the others are the host's.
bool sized_card(int device) { return sim::config().card_bytes != 0 && is_card(device); }

uint32_t cluster_bytes() {
    uint32_t c = sim::config().card_cluster / kSectorBytes * kSectorBytes;
    return c == 0 ? kSectorBytes : c;
}

uint64_t clusters_of(uint64_t bytes) { return (bytes + cluster_bytes() - 1) / cluster_bytes(); }

// What the card holds, in clusters: every file rounded up to whole clusters
// and a cluster for every folder below the root (lost folders too: their
// clusters stay taken).
uint64_t used_clusters(const std::string& root) {
    namespace fs = std::filesystem;
    uint64_t used = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(st)) {
            ++used;
        } else if (fs::is_regular_file(st)) {
            uint64_t size = it->file_size(ec);
            if (ec) break;
            used += clusters_of(size);
        }
    }
    return used;
}

struct Room {
    uint64_t total;  // clusters
    uint64_t free;
};

Room room_of(int device) {
    const std::string& root = g_devices[(size_t)device].root;
    if (sized_card(device)) {
        uint64_t total = sim::config().card_bytes / cluster_bytes();
        uint64_t used = used_clusters(root);
        return {total, used < total ? total - used : 0};
    }
    struct statvfs v;
    if (statvfs(root.c_str(), &v) != 0) return {0, 0};
    return {(uint64_t)v.f_blocks * v.f_frsize / cluster_bytes(), (uint64_t)v.f_bavail * v.f_frsize / cluster_bytes()};
}

// How many of `want` bytes written at the descriptor's position fit on a
// sized card: the file may grow into the clusters it has and the free ones.
size_t bytes_that_fit(const Slot& s, size_t want) {
    if (!sized_card(s.device)) return want;
    struct stat st;
    if (fstat(s.host_fd, &st) != 0) return want;
    off_t pos = (s.flags & PSP_O_APPEND) ? st.st_size : lseek(s.host_fd, 0, SEEK_CUR);
    if (pos < 0) return want;
    uint64_t limit = (clusters_of((uint64_t)st.st_size) + room_of(s.device).free) * cluster_bytes();
    if ((uint64_t)pos >= limit) return 0;
    return (size_t)std::min<uint64_t>(want, limit - (uint64_t)pos);
}

}  // namespace

extern "C" {

int32_t sceIoOpen(const char* path, int32_t flags, int32_t mode) {
    SIM_ENTER(sim::Call::IoOpen);
    (void)mode;  // FAT keeps no permission bits
    int32_t fd = take_slot();
    if (fd < 0) return fd;
    Resolved r = resolve(path);
    spend(r.components * kUsPerComponent);
    if (r.err != 0) return r.err;
    if (on_disc(r) && (flags & (PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC | PSP_O_APPEND))) return SCE_ERROR_ROFS;
    if (r.root || r.kind == Kind::Dir) return SCE_ERROR_ISDIR;
    if (r.kind == Kind::Other) return SCE_ERROR_ACCES;
    if (r.kind == Kind::File && (flags & PSP_O_CREAT) && (flags & PSP_O_EXCL)) return SCE_ERROR_EXIST;
    if (r.kind == Kind::Missing && !(flags & PSP_O_CREAT)) return SCE_ERROR_NOENT;
    if (r.kind == Kind::Missing && !r.creatable) return SCE_ERROR_INVAL;
    if (r.kind == Kind::File && (flags & PSP_O_WRONLY) && host_file_read_only(r.host)) return SCE_ERROR_ACCES;

    int access = flags & PSP_O_RDWR;
    int host_flags = O_CLOEXEC | O_NOFOLLOW;
    if (access == PSP_O_RDWR)
        host_flags |= O_RDWR;
    else if (access == PSP_O_WRONLY)
        host_flags |= O_WRONLY;
    else
        host_flags |= O_RDONLY;
    if (flags & PSP_O_APPEND) host_flags |= O_APPEND;
    if (flags & PSP_O_CREAT) host_flags |= O_CREAT;
    if (flags & PSP_O_EXCL) host_flags |= O_EXCL;
    if ((flags & PSP_O_TRUNC) && (access & PSP_O_WRONLY)) host_flags |= O_TRUNC;
    int h = open(r.host.c_str(), host_flags, 0666);
    if (h < 0) return from_errno(errno);
    Slot& s = g_slots[(size_t)fd];
    s = Slot{};
    s.used = true;
    s.device = r.device;
    s.host_fd = h;
    s.flags = flags;
    s.host = r.host;
    return fd;
}

int32_t sceIoRead(int32_t fd, void* data, uint32_t size) {
    SIM_ENTER(sim::Call::IoRead);
    Slot* s = slot_of(fd, false);
    if (!s || !(s->flags & PSP_O_RDONLY)) return SCE_ERROR_BADF;
    int h = s->host_fd;
    size_t want = std::min<uint32_t>(size, 0x7FFFFFFFu);
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(h, static_cast<char*>(data) + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return from_errno(errno);
        }
        if (n == 0) break;
        got += (size_t)n;
    }
    // A short read leaves the position after the bytes it delivered.
    size_t keep = sim::detail::delivered((uint32_t)got);
    if (keep < got) {
        lseek(h, -(off_t)(got - keep), SEEK_CUR);
        got = keep;
    }
    spend(read_cost(got));
    return (int32_t)got;
}

int32_t sceIoWrite(int32_t fd, const void* data, uint32_t size) {
    SIM_ENTER(sim::Call::IoWrite);
    Slot* s = slot_of(fd, false);
    if (!s || !(s->flags & PSP_O_WRONLY)) return SCE_ERROR_BADF;
    int h = s->host_fd;
    size_t want = std::min<uint32_t>(sim::detail::delivered(size), 0x7FFFFFFFu);
    // A full card takes what fits and then nothing.
    size_t fit = bytes_that_fit(*s, want);
    if (fit == 0 && want > 0) return SCE_ERROR_NOSPC;
    want = fit;
    // A write told to store a changed byte stores it from a copy of the data:
    // the module's own buffer stays as it handed it over.
    std::string changed;
    uint32_t at = 0;
    if (want > 0 && sim::detail::corrupted(static_cast<uint32_t>(want), &at)) {
        changed.assign(static_cast<const char*>(data), want);
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        data = changed.data();
    }
    size_t done = 0;
    while (done < want) {
        ssize_t n = write(h, static_cast<const char*>(data) + done, want - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;  // what was written stays written
            return from_errno(errno);
        }
        done += (size_t)n;
    }
    spend(write_cost(done));
    return (int32_t)done;
}

int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence) {
    SIM_ENTER(sim::Call::IoLseek);
    Slot* s = slot_of(fd, false);
    if (!s) return SCE_ERROR_BADF;
    int w;
    switch (whence) {
    case PSP_SEEK_SET: w = SEEK_SET; break;
    case PSP_SEEK_CUR: w = SEEK_CUR; break;
    case PSP_SEEK_END: w = SEEK_END; break;
    default: return SCE_ERROR_INVAL;
    }
    off_t pos = lseek(s->host_fd, (off_t)offset, w);
    if (pos < 0) return from_errno(errno);
    return (int64_t)pos;
}

int32_t sceIoClose(int32_t fd) {
    SIM_ENTER(sim::Call::IoClose, fd);
    Slot* s = slot_of(fd, false);
    if (!s) return SCE_ERROR_BADF;
    release(*s);
    return 0;
}

int32_t sceIoDopen(const char* dirname) {
    SIM_ENTER(sim::Call::IoDopen);
    int32_t fd = take_slot();
    if (fd < 0) return fd;
    Resolved r = resolve(dirname);
    spend(r.components * kUsPerComponent);
    if (r.err != 0) return r.err;
    if (r.kind == Kind::Missing) return SCE_ERROR_NOENT;
    if (r.kind == Kind::File) return SCE_ERROR_NOTDIR;
    if (r.kind == Kind::Other) return SCE_ERROR_ACCES;
    DIR* probe = opendir(r.host.c_str());
    if (!probe) return from_errno(errno);
    closedir(probe);

    Slot& s = g_slots[(size_t)fd];
    s = Slot{};
    s.used = true;
    s.is_dir = true;
    s.host = r.host;
    // A FAT root directory has no "." and ".." entries; every other directory
    // starts with them.
    if (r.host != g_devices[(size_t)r.device].root) {
        s.entries.push_back({".", r.host});
        s.entries.push_back({"..", host_parent(r.host)});
    }
    for (const FatEntry& e : fat_entries(r.host)) s.entries.push_back({e.console, r.host + "/" + e.host});
    return fd;
}

int32_t sceIoDread(int32_t fd, SceIoDirent* dir) {
    SIM_ENTER(sim::Call::IoDread);
    Slot* s = slot_of(fd, true);
    if (!s) return SCE_ERROR_BADF;
    // The listing was taken at open; entries removed since then are passed over.
    while (s->next < s->entries.size()) {
        const DirEntry& e = s->entries[s->next++];
        struct stat st;
        Kind k = kind_at(e.host, &st);
        if (k != Kind::Dir && k != Kind::File) continue;
        fill_stat(dir->d_stat, st);
        size_t n = std::min(e.console_name.size(), sizeof dir->d_name - 1);
        memcpy(dir->d_name, e.console_name.data(), n);
        dir->d_name[n] = '\0';
        return 1;
    }
    return 0;
}

int32_t sceIoDclose(int32_t fd) {
    SIM_ENTER(sim::Call::IoDclose, fd);
    Slot* s = slot_of(fd, true);
    if (!s) return SCE_ERROR_BADF;
    release(*s);
    return 0;
}

// A FAT directory is created empty (its "." and ".." entries aside); an
// existing entry of that name, file or directory, is never replaced.
int32_t sceIoMkdir(const char* dir, int32_t mode) {
    SIM_ENTER(sim::Call::IoMkdir);
    (void)mode;  // FAT keeps no permission bits
    Resolved r = resolve(dir);
    spend(r.components * kUsPerComponent);
    if (r.err != 0) return r.err;
    if (on_disc(r)) return SCE_ERROR_ROFS;
    if (r.root || r.kind != Kind::Missing) return SCE_ERROR_EXIST;
    if (!r.creatable) return SCE_ERROR_INVAL;
    // A folder takes a cluster for its entries.
    if (sized_card(r.device) && room_of(r.device).free == 0) return SCE_ERROR_NOSPC;
    if (mkdir(r.host.c_str(), 0777) != 0) return from_errno(errno);
    return 0;
}

// Only an empty directory is removed; a file is refused as not a directory,
// and a directory open for listing is refused as busy.
int32_t sceIoRmdir(const char* path) {
    SIM_ENTER(sim::Call::IoRmdir);
    Resolved r = resolve(path);
    spend(r.components * kUsPerComponent);
    if (r.err != 0) return r.err;
    if (on_disc(r)) return SCE_ERROR_ROFS;
    if (r.root) return SCE_ERROR_ACCES;
    switch (r.kind) {
    case Kind::Missing: return SCE_ERROR_NOENT;
    case Kind::File: return SCE_ERROR_NOTDIR;
    case Kind::Other: return SCE_ERROR_ACCES;
    case Kind::Dir: break;
    }
    if (!host_names_in(r.host).empty()) return SCE_ERROR_NOTEMPTY;
    if (open_at_or_below(r.host)) return SCE_ERROR_BUSY;
    if (rmdir(r.host.c_str()) != 0) return from_errno(errno == EEXIST ? ENOTEMPTY : errno);
    return 0;
}

int32_t sceIoGetstat(const char* file, SceIoStat* stat_out) {
    SIM_ENTER(sim::Call::IoGetstat);
    Resolved r = resolve(file);
    spend(r.components * kUsPerComponent);
    if (r.err != 0) return r.err;
    // A drive root has no directory entry of its own to report.
    if (r.root) return SCE_ERROR_NOENT;
    struct stat st;
    Kind k = kind_at(r.host, &st);
    if (k == Kind::Missing) return SCE_ERROR_NOENT;
    if (k == Kind::Other) return SCE_ERROR_ACCES;
    fill_stat(*stat_out, st);
    return 0;
}

int32_t sceIoRemove(const char* file) {
    SIM_ENTER(sim::Call::IoRemove);
    Resolved r = resolve(file);
    spend(r.components * kUsPerComponent);
    if (r.err != 0) return r.err;
    if (on_disc(r)) return SCE_ERROR_ROFS;
    if (r.root) return SCE_ERROR_ACCES;
    if (r.dot_leaf) return SCE_ERROR_ACCES;  // a folder's own dot entries are not removed
    switch (r.kind) {
    case Kind::Missing: return SCE_ERROR_NOENT;
    // Whether the driver refuses a folder here is not known: the unsafe case,
    // its entry removed like a file's and everything under it lost (even with
    // a descriptor open below it; folders go through rmdir).
    case Kind::Dir: return lose_folder(r.host, file, "removed as a file");
    case Kind::Other: return SCE_ERROR_ACCES;
    case Kind::File: break;
    }
    if (host_file_read_only(r.host)) return SCE_ERROR_ACCES;
    // Whether the console's driver lets an open file be removed is not known:
    // refused, the strict case (a descriptor would outlive its file).
    if (open_at_or_below(r.host)) return SCE_ERROR_BUSY;
    if (unlink(r.host.c_str()) != 0) return from_errno(errno);
    return 0;
}

// Recorded on the console: a rename never leaves the entry's folder. Only
// the last component of the new name is used, in the entry's own folder (the
// new name's folder part is ignored, even a folder that does not exist); a
// name already there, the entry's own included, is refused with 0x80010011
// and nothing is replaced. So a move between folders always fails here and is
// a copy and a removal. That a name differing from an existing one only in
// letter case is refused too is assumed: it follows from FAT's case-blind
// names.
int32_t sceIoRename(const char* oldname, const char* newname) {
    SIM_ENTER(sim::Call::IoRename);
    Parsed po = parse(oldname);
    if (po.err != 0) return po.err;
    // The file manager compares the drives (device and unit) before any driver
    // sees the call (recorded: 0x80020322). A new name without a drive stays
    // on the source's drive.
    std::string target = newname ? newname : "";
    size_t colon = target.find(':');
    if (colon != std::string::npos) {
        if (drive_of(target.substr(0, colon)) != po.drive) return SCE_ERROR_XDEV;
        target = target.substr(colon + 1);
    }
    // Recorded: a wildcard in either name is refused before anything is looked up.
    if (strpbrk(oldname, "*?") != nullptr || target.find_first_of("*?") != std::string::npos)
        return SCE_ERROR_INVAL;
    std::string last;
    for (size_t pos = 0; pos <= target.size();) {
        size_t slash = target.find('/', pos);
        if (slash == std::string::npos) slash = target.size();
        if (slash > pos) last = target.substr(pos, slash - pos);
        pos = slash + 1;
    }
    if (last.size() > kMaxName) return SCE_ERROR_NAMETOOLONG;

    Resolved from = resolve(oldname);
    spend((from.components + 1) * kUsPerComponent);
    if (from.err != 0) return from.err;
    if (on_disc(from)) return SCE_ERROR_ROFS;
    if (from.root) return SCE_ERROR_ACCES;
    if (from.kind == Kind::Missing) return SCE_ERROR_NOENT;
    if (from.kind == Kind::Other) return SCE_ERROR_ACCES;
    if (from.dot_leaf) return SCE_ERROR_ACCES;  // a folder's own dot entries are not renamed
    // Assumed: a new name with no last component (a drive root) names nothing
    // a folder can hold.
    if (last.empty()) return SCE_ERROR_ACCES;
    // Every folder but a drive root lists "." and "..": names that exist.
    if (last == "." || last == "..") return SCE_ERROR_EXIST;
    if (!find_host_name(from.parent, last).empty()) return SCE_ERROR_EXIST;
    std::string trimmed = fat_trim(last);
    if (!fat_name_ok(trimmed)) return SCE_ERROR_INVAL;
    std::string create = host_name_of(trimmed);
    if (create.empty()) create = trimmed;
    if (from.kind == Kind::File && !sim::config().rename_read_only && host_file_read_only(from.host))
        return SCE_ERROR_ACCES;
    // An open file, or a folder holding an open file or listing (or listed
    // itself), is not renamed: refused as for a removal.
    if (open_at_or_below(from.host)) return SCE_ERROR_BUSY;
    std::string dest = from.parent + "/" + create;
    if (rename(from.host.c_str(), dest.c_str()) != 0) return from_errno(errno);
    return 0;
}

// The device controls. Only the free-space control is served: on the memory
// card (under any of its device names) and, when the configuration says so,
// the internal storage; every other drive answers "not supported". The input
// buffer holds the address of the caller's five-word record.
int32_t sceIoDevctl(const char* dev, uint32_t cmd, void* indata, int32_t inlen, void* outdata, int32_t outlen) {
    SIM_ENTER(sim::Call::IoDevctl);
    (void)outdata;
    (void)outlen;
    if (dev == nullptr) return SCE_ERROR_NODEV;
    std::string name = lower_ascii(dev);
    if (name.empty() || name.back() != ':') return SCE_ERROR_NODEV;
    name.pop_back();
    if (name == "fatms0" || name == "mscmhc0" || name == "memstick") name = "ms0";
    int device = -1;
    for (size_t i = 0; i < g_devices.size(); ++i)
        if (g_devices[i].name == name) device = (int)i;
    if (device < 0) return SCE_ERROR_NODEV;
    if (cmd != kFreeSpaceControl) return SCE_ERROR_UNSUP;
    if (!is_card(device) && !(name == "ef0" && sim::config().internal_free_space)) return SCE_ERROR_UNSUP;
    if (indata == nullptr || inlen != (int32_t)sizeof(void*)) return SCE_ERROR_INVAL;
    uint32_t* record = nullptr;
    memcpy(&record, indata, sizeof record);
    if (record == nullptr) {
        sim::report_fault("sceIoDevctl: the free-space record's address is null");
        return SCE_ERROR_INVAL;
    }
    Room room = room_of(device);
    uint32_t per_cluster = cluster_bytes() / kSectorBytes;
    auto word = [](uint64_t v) { return (uint32_t)std::min<uint64_t>(v, 0xFFFFFFFFu); };
    record[0] = word(room.total);
    record[1] = word(room.free);
    record[2] = word(room.total * per_cluster);
    record[3] = kSectorBytes;
    record[4] = per_cluster;
    return 0;
}

}  // extern "C"

namespace sim {

int open_descriptors() {
    int n = 0;
    for (const Slot& s : g_slots)
        if (s.used) ++n;
    return n;
}

std::vector<std::string> lost_folders() { return g_lost_reports; }

std::vector<int32_t> open_descriptor_ids() {
    std::vector<int32_t> ids;
    for (int i = 0; i < kSlots; ++i)
        if (g_slots[(size_t)i].used) ids.push_back(i);
    return ids;
}

std::string host_path(const std::string& console_path) {
    Resolved r = resolve(console_path.c_str());
    if (r.err != 0) return "";
    return r.host;
}

namespace detail {

void reset_storage() {
    for (Slot& s : g_slots)
        if (s.used) release(s);
    g_lost_hosts.clear();
    g_lost_reports.clear();
    g_devices.clear();
    for (const auto& [name, dir] : sim::config().devices) {
        if (dir.empty()) continue;
        Device d;
        d.name = lower_ascii(name);
        // The disc drive: device "umd", any unit.
        d.read_only = d.name.size() > 3 && d.name.compare(0, 3, "umd") == 0 &&
                      d.name.find_first_not_of("0123456789", 3) == std::string::npos;
        char* real = realpath(dir.c_str(), nullptr);
        d.root = real ? real : dir;
        free(real);
        while (d.root.size() > 1 && d.root.back() == '/') d.root.pop_back();
        g_devices.push_back(d);
    }
    for (const Device& d : g_devices) report_unfat_names(d);
}

}  // namespace detail
}  // namespace sim
