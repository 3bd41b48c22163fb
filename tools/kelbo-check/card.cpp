#include "platform/kernel.h"  // first: the host's <sys/stat.h> has st_atime macros

#include "tools/kelbo-check/card.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "sim/sim.h"
#include "tools/kelbo-check/explain.h"

namespace fs = std::filesystem;

namespace kelbo_check {

namespace {

const char* const kNames[] = {"kelbo_ini.txt", "kelbo_theme.txt"};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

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
    std::string l = lower(name);
    if (l == wanted) return "";
    if (l.rfind(wanted + ".", 0) == 0) return "a second extension, which file managers often hide";
    std::string stem = wanted.substr(0, wanted.size() - 4);
    if (l == stem || l.rfind(stem + ".", 0) == 0) return "another extension than .txt";
    if (distance(l, wanted) <= 2) return "the name is spelt differently";
    return "";
}

bool has_name(const std::vector<std::string>& names, const std::string& wanted) {
    for (const std::string& n : names)
        if (lower(n) == wanted) return true;
    return false;
}

std::string join(const std::string& dir, const std::string& name) {
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

}  // namespace

int check_folder(const std::string& folder, std::ostream& out) {
    int status = kExitClean;
    std::vector<std::string> names = names_in(folder);
    bool present[2] = {has_name(names, kNames[0]), has_name(names, kNames[1])};
    if (!present[0] && !present[1]) {
        out << folder << ": neither kelbo_ini.txt nor kelbo_theme.txt is in this folder: kelbo would use every default\n";
        status = kExitProblems;
    }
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
        if (lower(n) != "seplugins" || !fs::is_directory(fs::path(folder) / n)) continue;
        std::vector<std::string> below = names_in(fs::path(folder) / n);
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

// A console folder "ms0:/A/B/" as a host folder of the card, or "" when it
// lies on another drive.
std::string on_card(const std::string& card, const std::string& console) {
    std::string l = lower(console.substr(0, 5));
    if (l != "ms0:/") return "";
    return (fs::path(card) / sim::sjis_to_utf8(console.substr(5))).string();
}

// Finds a host path whose components match the given ones in any letter case,
// as the memory card's file system does.
bool folder_exists(const std::string& card, const std::string& rest) {
    fs::path at(card);
    std::error_code ec;
    size_t b = 0;
    while (b < rest.size()) {
        size_t e = rest.find('/', b);
        std::string part = rest.substr(b, e == std::string::npos ? std::string::npos : e - b);
        b = e == std::string::npos ? rest.size() : e + 1;
        if (part.empty()) continue;
        fs::path next;
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec))
            if (lower(it->path().filename().string()) == lower(part)) next = it->path();
        if (next.empty() || !fs::is_directory(next, ec)) return false;
        at = next;
    }
    return fs::is_directory(at, ec);
}

// Tells whether the console folder exists on the card; returns 1 for a warning.
int report(const std::string& card, const std::string& where, const std::string& what, const std::string& folder,
           std::ostream& out) {
    std::string shown = sim::sjis_to_utf8(folder);
    if (on_card(card, folder).empty()) {
        out << where << what << " \"" << shown << "\": not on the memory card, not checked\n";
        return 0;
    }
    if (folder_exists(card, sim::sjis_to_utf8(folder.substr(5)))) {
        out << where << what << " \"" << shown << "\": exists on the card\n";
        return 0;
    }
    out << where << "warning: " << what << " \"" << shown
        << "\" is not a folder on the card: the browser shows it empty\n";
    return 1;
}

}  // namespace

int check_card_paths(const std::string& card, std::ostream& out) {
    int warnings = 0;
    out << "\nOn the card " << card << ":\n";
    if (home_path[0] == '\0')
        out << "  home_path is empty: the browser starts with no folder\n";
    else
        warnings += report(card, "  ", "home_path", home_path, out);

    std::vector<fs::path> shortcuts;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(card, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string name = lower(it->path().filename().string());
        if (name.size() > 10 && name.compare(name.size() - 10, 10, ".kelbo.txt") == 0 && it->is_regular_file(ec))
            shortcuts.push_back(it->path());
    }
    std::sort(shortcuts.begin(), shortcuts.end());
    for (const fs::path& p : shortcuts) {
        // The module reads the first 127 bytes and ends the target at the first CR, then LF.
        std::ifstream f(p, std::ios::binary);
        char buf[128] = {};
        f.read(buf, 127);
        std::string target(buf, static_cast<size_t>(f.gcount()));
        target = target.substr(0, target.find('\r'));
        target = target.substr(0, target.find('\n'));
        std::string where = "  " + fs::relative(p, card, ec).string() + ": ";
        warnings += report(card, where, "shortcut to", target, out);
    }
    if (shortcuts.empty()) out << "  no shortcut files (*.kelbo.txt)\n";
    return warnings > 0 ? kExitProblems : kExitClean;
}

}  // namespace kelbo_check
