/*
 * Parses the identifier table. Each line that is not blank or a comment must be a
 * KELBO_<KIND>(...) row, and its first five comma-separated columns become one NidRow. The kind,
 * the identifier's form, the origin and duplicates are each checked. load reads a file and passes
 * its text to parse. The lookups scan rows in table order and return the first match.
 */
#include "tools/prx/nid_table.h"

#include <fstream>
#include <sstream>

namespace prx {

bool NidTable::load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), error);
}

namespace {

// Strips spaces, tabs and carriage returns from both ends; a line of only those becomes empty.
std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

bool NidTable::parse(const std::string& text, std::string& error) {
    rows.clear();
    std::istringstream in(text);
    std::string line;
    // Every line is counted, including blank and comment lines, so the numbers in messages match
    // the file.
    for (int no = 1; std::getline(in, line); ++no) {
        line = trimmed(line);
        // Preprocessor lines begin with '#' and are passed over with the comments.
        if (line.empty() || line[0] == '#' || line.compare(0, 2, "//") == 0) continue;
        const std::string where = "line " + std::to_string(no) + ": ";
        const size_t open = line.find('(');
        // For example "KELBO_KERNEL(lib, 0x1234ABCD, given, Name, svc)" passes: it has the prefix,
        // an open parenthesis, and ')' as its last character.
        if (line.compare(0, 6, "KELBO_") != 0 || open == std::string::npos || line.back() != ')') {
            error = where + "expected a row KELBO_<KIND>(library, identifier, origin, name, service, ...)";
            return false;
        }
        NidRow row;
        row.kind = line.substr(6, open - 6);
        if (row.kind != "KERNEL" && row.kind != "BOUND" && row.kind != "LIBC" && row.kind != "MENU_IMPORT" &&
            row.kind != "EXPORT") {
            error = where + "unknown kind KELBO_" + row.kind;
            return false;
        }
        // The first five columns hold neither commas nor parentheses.
        std::vector<std::string> f;
        // Fields are cut at commas after the first '('. A '(' or ')' ends the scan early, and
        // columns past the fifth are never read: "(a, b, c, d, e, f)" yields a to e.
        size_t start = open + 1;
        while (f.size() < 5) {
            const size_t comma = line.find_first_of(",()", start);
            const size_t end = comma == std::string::npos ? line.size() : comma;
            f.push_back(trimmed(line.substr(start, end - start)));
            if (comma == std::string::npos || line[comma] != ',') break;
            start = comma + 1;
        }
        // The identifier and origin may still be empty here; the checks below reject them.
        if (f.size() != 5 || f[0].empty() || f[3].empty() || f[4].empty()) {
            error = where + "expected library, identifier, origin, name and service separated by commas";
            return false;
        }
        row.library = f[0];
        row.name = f[3];
        row.service = f[4];
        // Exactly "0x" and eight hex digits, so the value fits 32 bits and the stoul below cannot
        // throw.
        if (f[1].size() != 10 || f[1].compare(0, 2, "0x") != 0 ||
            f[1].find_first_not_of("0123456789ABCDEFabcdef", 2) != std::string::npos) {
            error = where + "identifier '" + f[1] + "' is not 0x and eight hex digits";
            return false;
        }
        row.nid = (uint32_t)std::stoul(f[1].substr(2), nullptr, 16);
        if (f[2] == "sha1") row.from_sha1 = true;
        else if (f[2] != "given") {
            error = where + "origin '" + f[2] + "' is neither sha1 nor given";
            return false;
        }
        // A name must be unique across all libraries, but an identifier only within its library.
        // Both checks scan the earlier rows, so parsing time grows with the square of the row
        // count.
        if (by_name(row.name) != nullptr) {
            error = where + "name " + row.name + " listed twice";
            return false;
        }
        if (by_nid(row.library, row.nid) != nullptr) {
            error = where + "identifier " + f[1] + " listed twice in " + row.library;
            return false;
        }
        rows.push_back(row);
    }
    // A file of only comments and blank lines is an error too.
    if (rows.empty()) {
        error = "the table has no rows";
        return false;
    }
    return true;
}

const NidRow* NidTable::by_name(const std::string& name) const {
    for (const NidRow& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

const NidRow* NidTable::by_nid(const std::string& library, uint32_t nid) const {
    for (const NidRow& r : rows)
        if (r.library == library && r.nid == nid) return &r;
    return nullptr;
}

bool NidTable::has_library(const std::string& library) const {
    for (const NidRow& r : rows)
        if (r.library == library) return true;
    return false;
}

}  // namespace prx
