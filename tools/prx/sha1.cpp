/*
 * Computes SHA-1 over a byte string held in memory. A copy of the input is padded, each 64-byte
 * block goes through the 80-round compression, and the five state words are written out
 * big-endian. nid_of takes the digest's first four bytes as a little-endian word.
 */
#include "tools/prx/sha1.h"

#include <vector>

namespace prx {

namespace {
// n is only 1, 5 or 30 here, so neither shift is by 32.
uint32_t rol(uint32_t v, int n) { return v << n | v >> (32 - n); }
}  // namespace

std::array<uint8_t, 20> sha1(std::string_view data) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::vector<uint8_t> msg(data.begin(), data.end());
    const uint64_t bits = (uint64_t)data.size() * 8;
    // The padding is 0x80, then zeros up to 56 mod 64, then the bit count big-endian. A 3-byte
    // input gives 3 + 1 + 52 zero bytes, which is 56, plus 8 bytes: one 64-byte block.
    msg.push_back(0x80);
    while (msg.size() % 64 != 56) msg.push_back(0);
    for (int i = 7; i >= 0; --i) msg.push_back((uint8_t)(bits >> (8 * i)));
    for (size_t off = 0; off < msg.size(); off += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t)msg[off + 4 * i] << 24 | (uint32_t)msg[off + 4 * i + 1] << 16 |
                   (uint32_t)msg[off + 4 * i + 2] << 8 | msg[off + 4 * i + 3];
        // The message schedule: each later word is the XOR of four earlier ones, rotated left by
        // one.
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
            else f = b ^ c ^ d, k = 0xCA62C1D6u;
            const uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d, d = c, c = rol(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<uint8_t, 20> out{};
    for (int i = 0; i < 20; ++i) out[(size_t)i] = (uint8_t)(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

// A digest starting 01 02 03 04 gives the identifier 0x04030201.
uint32_t nid_of(std::string_view name) {
    const auto d = sha1(name);
    return (uint32_t)d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16 | (uint32_t)d[3] << 24;
}

}  // namespace prx
