/*
 * Reads a whole file into bytes, and writes bytes to a file, replacing any old contents. Each
 * returns false when its stream fails.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "tools/prx/elf.h"

namespace prx {

inline bool read_file(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The stream state after the write is returned, so a failed open and a short write both give
// false.
inline bool write_file(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
    return (bool)out;
}

}  // namespace prx
