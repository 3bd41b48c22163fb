// The browser's path code over any bytes: going to the parent, entering a
// folder (appending its name to current_dir), the join of a directory and an
// entry's name that paste and delete act on, replacing current_dir, the
// canonical form of a path and the move guard that compares such forms.
// The input is a directory text, a NUL, and an entry name. The expected
// results are worked out here from the rules, in std::string, without the
// module's helpers: no write past a buffer, a result never longer than its
// field, and a joined path that names exactly the entry shown.
#include "platform/kernel.h"

#include <string.h>

#include <algorithm>
#include <cctype>

#include <string>
#include <vector>

#include "browser/browser.h"
#include "base/path.h"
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

// ---- The canonical form and the move guard ---------------------------------

bool lead_byte(unsigned char b) { return (b >= 129 && b <= 160) || b >= 224; }

struct Canonical {
    bool above_root = false;
    bool drive_made = false;
    std::string text;
    size_t longest = 0;  // the longest text on the way, built left to right
};

// The rules, step by step: the drive (the text before the first ':' that no
// '/' precedes) and ":/"; else a leading '/' kept; then each segment between
// slashes: empty and "." dropped, ".." takes back the last kept folder (or
// climbs above the root), any other name loses its trailing dots and blanks
// and is dropped when nothing is left; a name keeps a '/' after it when one
// followed it in the path.
Canonical canonical_by_rules(const std::string& path) {
    Canonical c;
    size_t colon = std::string::npos;
    for (size_t i = 0; i < path.size() && path[i] != '/'; ++i)
        if (path[i] == ':') {
            colon = i;
            break;
        }
    std::string root;
    size_t from = 0;
    if (colon != std::string::npos) {
        root = path.substr(0, colon + 1) + "/";
        from = colon + 1;
    } else if (!path.empty() && path[0] == '/') {
        root = "/";
    }
    std::vector<std::string> kept;  // each with its '/' when one followed
    auto text = [&] {
        std::string t = root;
        for (const std::string& k : kept) t += k;
        return t;
    };
    c.longest = root.size();
    size_t i = from;
    while (i < path.size()) {
        size_t slash = path.find('/', i);
        bool followed = slash != std::string::npos;
        std::string seg = path.substr(i, followed ? slash - i : std::string::npos);
        i = followed ? slash + 1 : path.size();
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (kept.empty()) {
                c.above_root = true;
                return c;
            }
            kept.pop_back();
            continue;
        }
        while (!seg.empty() && (seg.back() == '.' || seg.back() == ' ')) seg.pop_back();
        if (seg.empty()) continue;
        if (root.empty() && kept.empty() && seg.find(':') != std::string::npos) {
            c.drive_made = true;  // it would come first and read as a drive
            return c;
        }
        kept.push_back(followed ? seg + "/" : seg);
        c.longest = std::max(c.longest, text().size());
    }
    c.text = text();
    // A ".." that took back the last folder leaves the '/' of the one before.
    return c;
}

void check_canonical(const std::string& path, uint32_t size) {
    std::vector<char> out(size + 16, static_cast<char>(kGuard));
    int32_t r = canonical_path(path.c_str(), out.data(), size);
    for (size_t i = size; i < out.size(); ++i)
        FUZZ_CHECK(kTarget, static_cast<unsigned char>(out[i]) == kGuard, "the canonical form wrote past its buffer");
    if (size == 0) {
        FUZZ_CHECK(kTarget, r == PATH_TOO_LONG, "a canonical form in no room at all");
        return;
    }
    std::string got = terminated(out.data(), size);
    Canonical want = canonical_by_rules(path);
    if (r != PATH_OK) FUZZ_CHECK(kTarget, got.empty(), "a failed canonical form left text behind");
    if (path.size() >= 256) {
        // Longer than any joined path: never looked at.
        FUZZ_CHECK(kTarget, r == PATH_TOO_LONG, "a path of 256 bytes or more was not refused as too long");
        return;
    }
    if (want.above_root) {
        FUZZ_CHECK(kTarget, r == PATH_ABOVE_ROOT || r == PATH_TOO_LONG, "a path above its drive root was not refused");
        return;
    }
    if (want.drive_made) {
        FUZZ_CHECK(kTarget, r == PATH_DRIVE_MADE || r == PATH_TOO_LONG, "a path that would gain a drive was not refused");
        return;
    }
    if (want.text.size() >= size) {
        FUZZ_CHECK(kTarget, r == PATH_TOO_LONG, "a canonical form that does not fit was not refused");
        return;
    }
    // Built in place: a path whose form is short only after a ".." may be
    // refused when the way there did not fit (the safe side).
    if (r == PATH_TOO_LONG && want.longest >= size) return;
    FUZZ_CHECK(kTarget, r == PATH_OK, "a path with a canonical form that fits was refused");
    FUZZ_CHECK(kTarget, got == want.text, "the canonical form differs from the rules'");
    // One spelling: the form of a form is itself.
    std::vector<char> again(size, '\0');
    FUZZ_CHECK(kTarget, canonical_path(got.c_str(), again.data(), size) == PATH_OK && got == again.data(),
               "the canonical form of a canonical form differs");
}

// path_same_or_below against the rules: canonical forms, the closing '/'
// dropped, ASCII letters without regard to case except the second byte of
// a Shift-JIS pair, and the base ending at a '/' of the path or its end. A
// path without a canonical form or without a drive counts as below.
bool has_drive(const std::string& path) { return path.substr(0, path.find('/')).find(':') != std::string::npos; }

bool same_or_below_by_rules(const std::string& path, const std::string& base) {
    if (path.size() >= 256 || base.size() >= 256) return true;
    if (!has_drive(path) || !has_drive(base)) return true;  // the drive is the driver's choice
    Canonical a = canonical_by_rules(path), b = canonical_by_rules(base);
    if (a.above_root || b.above_root || a.drive_made || b.drive_made || a.longest >= 256 || b.longest >= 256)
        return true;
    std::string x = a.text, y = b.text;
    if (!x.empty() && x.back() == '/') x.pop_back();
    if (!y.empty() && y.back() == '/') y.pop_back();
    if (x.size() < y.size()) return false;
    bool second = false;
    for (size_t i = 0; i < y.size(); ++i) {
        unsigned char p = static_cast<unsigned char>(x[i]), q = static_cast<unsigned char>(y[i]);
        bool equal = second ? p == q : std::toupper(p) == std::toupper(q);
        if (!equal) return false;
        second = !second && lead_byte(q);
    }
    return x.size() == y.size() || x[y.size()] == '/';
}

void check_guard(const std::string& dir, const std::string& name) {
    FUZZ_CHECK(kTarget, path_same_or_below(dir.c_str(), name.c_str()) == same_or_below_by_rules(dir, name),
               "the move guard disagrees with the rules (directory below name)");
    // A folder pasted into itself or below itself is caught, whatever the
    // spelling: the join of a directory and a name is below the directory.
    char joined[kJoinField];
    join_entry_path(joined, kJoinField, dir.c_str(), name.c_str());
    Canonical d = canonical_by_rules(dir);
    bool one_name = name.find('/') == std::string::npos && name != "..";
    if (one_name && !d.above_root && d.longest < 256 && !d.text.empty())
        FUZZ_CHECK(kTarget, path_same_or_below(joined, dir.c_str()), "an entry's path is not below its own folder");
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
    // The canonical form in current_dir's room, in a joined path's, and in
    // a room of 0 to 66 bytes.
    check_canonical(dir, kDirField);
    check_canonical(dir, kJoinField);
    check_canonical(dir, static_cast<uint32_t>(name.size() % kNameField));
    // Stored texts: a directory of at most 127 bytes, a name of at most 66.
    if (dir.size() >= kDirField) dir.resize(kDirField - 1);
    if (name.size() >= kNameField) name.resize(kNameField - 1);
    check_join(dir, name);
    check_append(dir, name);
    check_parent(dir);
    check_guard(dir, name);
    return 0;
}
