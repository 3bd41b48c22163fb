// The identifier table, read from the table of console calls
// (platform/calls.def): which identifier each function of each library goes
// by. The stub generator writes imports from it and the validator checks every
// import and export against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace prx {

struct NidRow {
    std::string name;
    std::string library;
    uint32_t nid = 0;
    bool from_sha1 = false;  // origin `sha1`: the identifier is the name's digest
    std::string kind;        // KERNEL, BOUND, LIBC, MENU_IMPORT or EXPORT
    std::string service;     // the simulator's file that implements it
};

struct NidTable {
    std::vector<NidRow> rows;

    // Reads the table's rows (one a line: KELBO_<KIND>(library, identifier,
    // origin, name, service, ...)); false with a message naming the line on a
    // malformed row, a duplicate name or a library that lists one identifier
    // twice. Comments and preprocessor lines are passed over.
    bool load(const std::string& path, std::string& error);
    bool parse(const std::string& text, std::string& error);

    const NidRow* by_name(const std::string& name) const;
    const NidRow* by_nid(const std::string& library, uint32_t nid) const;
    bool has_library(const std::string& library) const;
};

}  // namespace prx
