// SHA-1, only for the console's function identifiers (the first four bytes
// of the digest of a function's name).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace prx {

std::array<uint8_t, 20> sha1(std::string_view data);

// The identifier the console's loader matches imports and exports by: the
// digest's first four bytes as a little-endian word.
uint32_t nid_of(std::string_view name);

}  // namespace prx
