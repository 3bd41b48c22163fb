/*
 * Reports problems a user would meet with the plug-in's settings on the card. check_folder lists
 * the given folder once and compares each name, in any case, with the two settings file names. It
 * also reports near misses, and settings files sitting one seplugins folder down. check_card_paths
 * reads the global home_path, which explain sets by loading the settings before calling it. It
 * then walks the simulated card from ms0:/ with the browser's own listing to collect shortcut
 * files, resolves each with read_shortcut, and tests the folder reached with sceIoDopen. Both
 * print to out and return kExitClean or kExitProblems.
 */
#include "platform/kernel.h"  // first: the host's <sys/stat.h> has st_atime macros

#include "tools/kelbo-check/card.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/base.h"
#include "browser/browser.h"
#include "copy/copy.h"
#include "settings/settings.h"
#include "sim/sim.h"
#include "tools/kelbo-check/explain.h"

namespace fs = std::filesystem;

namespace kelbo_check {

namespace {

// Both names are lower case, so comparing them with lower(name) finds a file in any case; index 0
// is the settings file and index 1 the theme, the same order as present[] in check_folder.
const char* const kNames[] = {"kelbo_ini.txt", "kelbo_theme.txt"};

// Each byte goes through unsigned char, so bytes above 0x7F, as in Shift-JIS names, never reach
// tolower as a negative value.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Levenshtein edit distance kept in one row: row[j] holds the cost of a's first i bytes against
// b's first j, and diag keeps the previous row's row[j-1] before it is overwritten. Example:
// "kelbo_in.txt" against "kelbo_ini.txt" is 1, one insertion.
size_t distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// Sorted so messages come out in a fixed order. An error opening or stepping the folder ends the
// list early with what was read so far, so a folder that cannot be opened gives an empty list.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Why name looks like wanted, or "" when it does not.
std::string near_miss(const std::string& name, const std::string& wanted) {
    // The checks run from most to least specific, so a name gets one reason. With wanted
    // "kelbo_ini.txt": "KELBO_INI.TXT.txt" has a second extension; "kelbo_ini" or "kelbo_ini.cfg"
    // has another extension (stem drops the four bytes of ".txt"); "kelbo_inl.txt" is within
    // distance 2. An exact match in any case gives "" because has_name already counts it as
    // present.
    std::string l = lower(name);
    if (l == wanted) return "";
    if (l.rfind(wanted + ".", 0) == 0) return "a second extension, which file managers often hide";
    std::string stem = wanted.substr(0, wanted.size() - 4);
    if (l == stem || l.rfind(stem + ".", 0) == 0) return "another extension than .txt";
    if (distance(l, wanted) <= 2) return "the name is spelt differently";
    return "";
}

// Compares in any case; this works only because the wanted names are lower case.
bool has_name(const std::vector<std::string>& names, const std::string& wanted) {
    for (const std::string& n : names)
        if (lower(n) == wanted) return true;
    return false;
}

// Avoids a doubled '/' when the folder was given with a trailing slash: "x/" and "a" give "x/a",
// as do "x" and "a".
std::string join(const std::string& dir, const std::string& name) {
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

}  // namespace

int check_folder(const std::string& folder, std::ostream& out) {
    // The status only ever moves from kExitClean to kExitProblems here.
    int status = kExitClean;
    std::vector<std::string> names = names_in(folder);
    bool present[2] = {has_name(names, kNames[0]), has_name(names, kNames[1])};
    if (!present[0] && !present[1]) {
        out << folder << ": neither kelbo_ini.txt nor kelbo_theme.txt is in this folder: kelbo would use every default\n";
        status = kExitProblems;
    }
    // Near misses are sought only for a file that is absent, so a stray copy lying beside the real
    // file is not reported.
    for (int i = 0; i < 2; ++i) {
        if (present[i]) continue;
        for (const std::string& n : names) {
            std::string why = near_miss(n, kNames[i]);
            if (why.empty()) continue;
            out << join(folder, n) << ": warning: not read: kelbo reads only the name " << kNames[i] << " (" << why
                << ")\n";
            status = kExitProblems;
        }
    }
    // The card's root given instead of its seplugins folder.
    for (const std::string& n : names) {
        // Matched in any case, and only when it is a folder; a plain file named seplugins is
        // passed over.
        if (lower(n) != "seplugins" || !fs::is_directory(fs::path(folder) / n)) continue;
        std::vector<std::string> below = names_in(fs::path(folder) / n);
        // Only a file missing from folder itself is sought below, so a folder that holds the file
        // at both levels gives no message.
        for (int i = 0; i < 2; ++i)
            if (!present[i] && has_name(below, kNames[i])) {
                out << join(join(folder, n), kNames[i]) << ": a settings file one folder down: check "
                    << join(folder, n) << " instead\n";
                status = kExitProblems;
            }
    }
    return status;
}

namespace {

std::string shown(const std::string& console) { return sim::sjis_to_utf8(console); }

// What the browser shows on reaching folder, told as the plug-in's listing
// finds it on the simulated console with the card as ms0. Returns 1 for a
// warning.
int reach(const std::string& folder, std::string& said) {
    // A path without a drive is reported before any open is tried.
    if (!path_has_drive(folder.c_str())) {
        said = "folder does not exist: \"" + shown(folder) +
               "\" has no drive, so the browser shows it empty and nothing can be pasted there";
        return 1;
    }
    // Opening and closing the folder is the whole test; the descriptor is not kept.
    int32_t fd = sceIoDopen(folder.c_str());
    if (fd >= 0) {
        close_folder(fd);
        said = "opens " + shown(folder);
        return 0;
    }
    // The drive is the text before the first ':', compared in any case. A failed open on a drive
    // other than ms0 is reported as opened but unchecked, so only a failure on ms0 counts as a
    // warning.
    if (lower(folder.substr(0, folder.find(':'))) != "ms0") {
        said = "opens " + shown(folder) + " (not on the memory card: not checked)";
        return 0;
    }
    said = "folder does not exist: the browser shows " + shown(folder) + " empty";
    return 1;
}

// The first line of a shortcut file as written, for the message.
std::string first_line(const std::string& host) {
    // Reads at most 256 bytes, drops a UTF-8 byte-order mark, and cuts at the first CR, then at
    // the first LF. A first line over 60 bytes is shown as its first 40 plus "...". A file that
    // cannot be opened reads 0 bytes and gives an empty line.
    std::ifstream f(host, std::ios::binary);
    char buf[256] = {};
    f.read(buf, sizeof buf);
    std::string line(buf, static_cast<size_t>(f.gcount()));
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    line = line.substr(0, line.find('\r'));
    line = line.substr(0, line.find('\n'));
    if (line.size() > 60) line = line.substr(0, 40) + "...";
    return sim::sjis_to_utf8(line);
}

// The card as the browser walks it: each folder with the plug-in's own
// listing (the first 256 entries, their kinds, names over 66 bytes cut), and
// into every folder whose path current_dir can hold.
struct Found {
    std::string console;  // the console path
    bool cut;             // listed cut: the browser does not open it
};

void walk(const std::string& dir, std::vector<Found>& shortcuts) {
    // The table holds ENTRY_CAPACITY entries, so a folder with more entries is listed only up to
    // that count.
    std::vector<BrowserEntry> table(ENTRY_CAPACITY);
    int32_t count = read_directory(table.data(), ENTRY_CAPACITY, dir.c_str());
    for (int32_t i = 0; i < count; ++i) {
        const BrowserEntry& e = table[static_cast<size_t>(i)];
        // dir always ends in '/', so the entry name is appended directly.
        std::string path = dir + e.name;
        bool cut = entry_name_is_cut(&e);
        if (e.kind == ENTRY_SHORTCUT) shortcuts.push_back({path, cut});
        // A folder shown cut is not entered. path.size() + 1 < PATH_CAPACITY keeps the path, its
        // added '/' and the terminator within the capacity.
        if (e.kind == ENTRY_DIRECTORY && !cut && path.size() + 1 < PATH_CAPACITY) walk(path + "/", shortcuts);
    }
}

// Names the file by its host path relative to the card's canonical folder, as the user sees it;
// when the console path maps to no host file, the console path is shown in UTF-8. The error_code
// overloads report failure through ec instead of throwing.
std::string where(const std::string& card, const std::string& console) {
    std::error_code ec;
    std::string host = sim::host_path(console);
    return "  " + (host.empty() ? shown(console) : fs::relative(host, fs::canonical(card, ec), ec).string()) + ": ";
}

}  // namespace

int check_card_paths(const std::string& card, std::ostream& out) {
    int warnings = 0;
    out << "\nOn the card " << card << ":\n";
    std::string said;
    // An empty home_path is reported but not counted as a warning.
    if (home_path[0] == '\0') {
        out << "  home_path is empty: the browser starts with no folder\n";
    } else {
        int w = reach(home_path, said);
        out << "  " << (w ? "warning: " : "") << "home_path \"" << shown(home_path) << "\": " << said << "\n";
        warnings += w;
    }

    std::vector<Found> shortcuts;
    walk("ms0:/", shortcuts);
    for (const Found& f : shortcuts) {
        std::string at = where(card, f.console);
        // A cut name is reported without trying read_shortcut, since the browser will not open it.
        if (f.cut) {
            out << at << "warning: the name is longer than 66 bytes: the browser shows it cut and does not open it\n";
            ++warnings;
            continue;
        }
        std::string line = "shortcut \"" + first_line(sim::host_path(f.console)) + "\": ";
        char target[PATH_CAPACITY];
        // read_shortcut fills target with the folder to open; only SHORTCUT_OPENS goes on to test
        // that folder.
        switch (read_shortcut(f.console.c_str(), target)) {
            case SHORTCUT_OPENS: {
                int w = reach(target, said);
                out << at << (w ? "warning: " : "") << line << said << "\n";
                warnings += w;
                break;
            }
            case SHORTCUT_TOO_LONG:
                out << at << "warning: " << line << "refused: path too long (the plug-in holds 127 bytes of a folder)\n";
                ++warnings;
                break;
            case SHORTCUT_BAD_PATH:
                out << at << "warning: " << line
                    << "refused: bad path (a '..' climbs above the drive root, or a name would read as a drive)\n";
                ++warnings;
                break;
            // Every other result, an unreadable file or an empty first line among them, ends here.
            default:
                out << at << "warning: " << line << "does nothing: the file cannot be read or its first line is empty\n";
                ++warnings;
                break;
        }
    }
    // Said as information only; a card with no shortcut files and a reachable home_path still
    // exits clean.
    if (shortcuts.empty()) out << "  no shortcut files (*.kelbo.txt) in the folders the browser lists\n";
    return warnings > 0 ? kExitProblems : kExitClean;
}

}  // namespace kelbo_check
