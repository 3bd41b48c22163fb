// The browser's path code over any bytes: going to the parent, entering a
// folder (appending its name to current_dir), the join of a directory and an
// entry's name that paste and delete act on, and replacing current_dir.
// The input is a directory text, a NUL, and an entry name. The expected
// results are worked out here from the rules, in std::string, without the
// module's helpers: no write past a buffer, a result never longer than its
// field, and a joined path that names exactly the entry shown.
#include "platform/kernel.h"

#include <string.h>

#include <string>
#include <vector>

#include "browser/browser.h"
#include "tests/fuzz/fuzz_console.h"

namespace {

constexpr const char* kTarget = "fuzz_paths";
constexpr size_t kDirField = sizeof current_dir;               // 128
constexpr size_t kNameField = sizeof(BrowserEntry{}.name);     // 67
constexpr size_t kJoinField = 256;
constexpr unsigned char kGuard = 0xA5;

std::string terminated(const char* text, size_t capacity) {
    size_t n = 0;
    while (n < capacity && text[n] != '\0') ++n;
    FUZZ_CHECK(kTarget, n < capacity, "a text left without its terminator inside its field");
    return std::string(text, n);
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// current_dir set to the text (replaced whole), checked against the rule:
// it fits (127 bytes at most) or nothing changes.
void check_replace(const std::string& dir) {
    memset(current_dir, 'Z', sizeof current_dir);
    memcpy(current_dir, "ms0:/", 6);
    int32_t r = set_current_dir(dir.c_str(), 0);
    std::string now = terminated(current_dir, kDirField);
    if (dir.size() < kDirField) {
        FUZZ_CHECK(kTarget, r == 0 && now == dir, "a text that fits did not replace current_dir exactly");
    } else {
        FUZZ_CHECK(kTarget, r != 0 && now == "ms0:/", "a text that does not fit changed current_dir");
    }
}

// The join of paste and delete: the directory, one '/' when it lacks its
// closing one, and the name; never a cut path, never past the buffer.
void check_join(const std::string& dir, const std::string& name) {
    std::vector<char> out(kJoinField + 16, static_cast<char>(kGuard));
    join_entry_path(out.data(), kJoinField, dir.c_str(), name.c_str());
    for (size_t i = kJoinField; i < out.size(); ++i)
        FUZZ_CHECK(kTarget, static_cast<unsigned char>(out[i]) == kGuard, "the join wrote past its buffer");
    std::string joined = terminated(out.data(), kJoinField);
    FUZZ_CHECK(kTarget, joined.compare(0, dir.size(), dir) == 0, "the join does not start with the directory");
    std::string rest = joined.substr(dir.size());
    // "ms0:/A" and "x.bin" must give ms0:/A/x.bin, never ms0:/Ax.bin; and a
    // directory that has its '/' gets no second one.
    bool needs_slash = !dir.empty() && dir.back() != '/';
    FUZZ_CHECK(kTarget, rest == (needs_slash ? "/" : "") + name, "the joined path names another entry");
}

// Entering the folder `name` from `dir`: the name and a closing '/' are
// appended (one '/' between), or, when the result would not fit or the
// name is stored cut ("..." at its end), nothing changes.
void check_append(const std::string& dir, const std::string& name) {
    memset(current_dir, 'Z', sizeof current_dir);
    memcpy(current_dir, dir.c_str(), dir.size() + 1);
    int32_t r = set_current_dir(name.c_str(), 1);
    std::string now = terminated(current_dir, kDirField);
    std::string want = dir;
    if (!name.empty() && !dir.empty() && dir.back() != '/') want += '/';
    want += name;
    if (want.empty() || want.back() != '/') want += '/';
    bool may = want.size() < kDirField && !ends_with(name, "...");
    if (may) {
        FUZZ_CHECK(kTarget, r == 0, "entering a folder whose path fits was refused");
        FUZZ_CHECK(kTarget, now == want, "current_dir does not name the folder entered");
    } else {
        FUZZ_CHECK(kTarget, r != 0 && now == dir, "a refused move changed current_dir");
    }
}

// Going up: the path cut right after the '/' before its last component;
// refused (nothing changed) when there is none, or when that '/' is the
// one of a drive root. Run on a heap copy of exactly the text's size, so
// that reading before the start or past the end is caught.
void check_parent(const std::string& dir) {
    std::vector<char> path(dir.begin(), dir.end());
    path.push_back('\0');
    int32_t r = go_to_parent(path.data());
    std::string now = terminated(path.data(), path.size());
    size_t slash = dir.size() >= 2 ? dir.rfind('/', dir.size() - 2) : std::string::npos;
    bool may = slash != std::string::npos && slash >= 2 && dir[slash - 2] != ':';
    if (may) {
        FUZZ_CHECK(kTarget, r == 0, "going up from a path with a parent was refused");
        FUZZ_CHECK(kTarget, now == dir.substr(0, slash + 1), "the parent is not the path cut after its last folder");
    } else {
        FUZZ_CHECK(kTarget, r != 0 && now == dir, "a refused parent changed the path");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::card_root();
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\0');
    std::string dir = input.substr(0, cut);
    std::string name = cut == std::string::npos ? "" : input.substr(cut + 1);
    name = name.substr(0, name.find('\0'));

    check_replace(dir);
    // Stored texts: a directory of at most 127 bytes, a name of at most 66.
    if (dir.size() >= kDirField) dir.resize(kDirField - 1);
    if (name.size() >= kNameField) name.resize(kNameField - 1);
    check_join(dir, name);
    check_append(dir, name);
    check_parent(dir);
    return 0;
}
