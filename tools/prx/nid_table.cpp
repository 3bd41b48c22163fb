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

bool NidTable::parse(const std::string& text, std::string& error) {
    rows.clear();
    std::istringstream in(text);
    std::string line;
    for (int no = 1; std::getline(in, line); ++no) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        const std::string where = "line " + std::to_string(no) + ": ";
        if (f.size() != 4 || f[0].empty() || f[1].empty()) {
            error = where + "expected name, library, identifier and origin separated by tabs";
            return false;
        }
        NidRow row;
        row.name = f[0];
        row.library = f[1];
        if (f[2].size() != 10 || f[2].compare(0, 2, "0x") != 0 ||
            f[2].find_first_not_of("0123456789ABCDEFabcdef", 2) != std::string::npos) {
            error = where + "identifier '" + f[2] + "' is not 0x and eight hex digits";
            return false;
        }
        row.nid = (uint32_t)std::stoul(f[2].substr(2), nullptr, 16);
        if (f[3] == "sha1") row.from_sha1 = true;
        else if (f[3] != "given") {
            error = where + "origin '" + f[3] + "' is neither sha1 nor given";
            return false;
        }
        if (by_name(row.name) != nullptr) {
            error = where + "name " + row.name + " listed twice";
            return false;
        }
        if (by_nid(row.library, row.nid) != nullptr) {
            error = where + "identifier " + f[2] + " listed twice in " + row.library;
            return false;
        }
        rows.push_back(row);
    }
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
