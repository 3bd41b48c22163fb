// Directory listings: the input is a list of names separated by NUL bytes
// (a name whose first byte is 0x01 is made a folder, that byte dropped), up
// to 300 of them, each up to 255 bytes. They are created on the card as given
// (a '/' becomes '_': no host name can hold one), so names the host cannot
// convert reach the module as raw bytes: Shift-JIS lead bytes at the end,
// bytes that are no text at all. Then the folder is listed (read_directory,
// which orders with sort_records) and drawn (draw_entry_list) at its top and
// scrolled to its end. The card is a FAT volume: host names that one FAT
// folder would take for one entry (ASCII case, trailing dots and blanks) are
// one entry, so the listing is expected to hold one of each such group.
#include "platform/kernel.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "browser/browser.h"
#include "sim/sim.h"
#include "tests/fuzz/fuzz_console.h"

namespace {

constexpr const char* kTarget = "fuzz_listing";
constexpr size_t kMaxNames = 300;
constexpr unsigned char kGuard = 0xA5;

bool lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The key under which a FAT folder holds a host name: its Shift-JIS form when
// it converts both ways (else its bytes), trailing dots and blanks dropped,
// ASCII letters outside double-byte characters folded. "" for a name that
// trims to nothing (FAT cannot hold it).
std::string fat_key(const std::string& host) {
    std::string name = host, sjis;
    if (sim::utf8_to_sjis(host, sjis) && sim::sjis_to_utf8(sjis) == host) name = sjis;
    std::string key;
    size_t keep = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (lead_byte(b) && i + 1 < name.size()) {
            key += name.substr(i, 2);
            keep = key.size();
            ++i;
            continue;
        }
        key += static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
        if (b != '.' && b != ' ') keep = key.size();
    }
    return key.substr(0, keep);
}

// Creates the names on the card; answers how many FAT entries they make.
size_t make_names(const uint8_t* data, size_t size, const std::string& host_dir) {
    std::set<std::string> made, keys;
    size_t i = 0;
    while (i < size && made.size() < kMaxNames) {
        size_t end = i;
        while (end < size && data[end] != 0) ++end;
        std::string name(reinterpret_cast<const char*>(data + i), end - i);
        i = end + 1;
        bool folder = !name.empty() && name[0] == '\x01';
        if (folder) name.erase(0, 1);
        if (name.size() > 255) name.resize(255);
        for (char& c : name)
            if (c == '/') c = '_';
        if (name.empty() || name == "." || name == ".." || made.count(name)) continue;
        std::string host = host_dir + "/" + name;
        if (folder) {
            if (mkdir(host.c_str(), 0755) != 0) continue;
        } else {
            int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) continue;
            close(fd);
        }
        made.insert(name);
        std::string key = fat_key(name);
        if (!key.empty()) keys.insert(key);
    }
    return keys.size();
}

void check_table(int32_t count, size_t made) {
    size_t expect = made < 256 ? made : 256;
    FUZZ_CHECK(kTarget, count == static_cast<int32_t>(expect),
               "listed " + std::to_string(count) + " of " + std::to_string(made) + " entries");
    for (int32_t i = 0; i < count; ++i) {
        const BrowserEntry& e = entry_table[i];
        FUZZ_CHECK(kTarget, memchr(e.name, 0, sizeof e.name) != nullptr, "a name without its terminator");
        FUZZ_CHECK(kTarget, e.kind >= ENTRY_FILE && e.kind <= ENTRY_TEXT, "an unknown kind");
        FUZZ_CHECK(kTarget, e.sort_key == kind_sort_keys[e.kind], "a sort key that does not match the kind");
        if (i > 0) FUZZ_CHECK(kTarget, compare_entries(&entry_table[i - 1], &e) <= 0, "entries out of order");
    }
    const auto* rest = reinterpret_cast<const unsigned char*>(entry_table + count);
    size_t rest_bytes = sizeof entry_table - static_cast<size_t>(count) * sizeof(BrowserEntry);
    for (size_t b = 0; b < rest_bytes; ++b)
        FUZZ_CHECK(kTarget, rest[b] == kGuard, "wrote past the listed entries");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string host_dir = fuzz::card_root() + "/list";
    fuzz::empty_dir("list");
    size_t made = make_names(data, size, host_dir);

    memset(entry_table, kGuard, sizeof entry_table);
    strcpy(current_dir, "ms0:/list/");
    entry_count = read_directory(entry_table, 256, current_dir);
    check_table(entry_count, made);

    sim::clear_draw_log();  // the log would grow over a long run
    cursor_index = 0;
    top_index = 0;
    draw_entry_list();
    if (entry_count > 0) {
        cursor_index = entry_count - 1;
        top_index = entry_count > 24 ? entry_count - 24 : 0;
        draw_entry_list();
    }
    return 0;
}
