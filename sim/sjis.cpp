// Shift-JIS (CP932) <-> UTF-8 for the simulated console, and the names that
// cross between the host card and the console (escaped where Shift-JIS lacks
// a character).
//
// The tables come from tools/gen_sjis_table and are committed: a 32-bit build
// running under qemu-user has no iconv modules, so nothing here may ask iconv.
#include <stdint.h>

#include <string>

#include "sim/sim.h"

namespace {

#include "sim/sjis_table.inc"

constexpr size_t kForwardCount = sizeof kSjisToUnicode / sizeof kSjisToUnicode[0];
constexpr size_t kReverseCount = sizeof kUnicodeToSjis / sizeof kUnicodeToSjis[0];

// Both tables are sorted on their first column.
int lookup(const uint16_t (*table)[2], size_t count, uint32_t key) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (table[mid][0] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && table[lo][0] == key) return table[lo][1];
    return -1;
}

bool is_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | cp >> 6);
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xE0 | cp >> 12);
        out += (char)(0x80 | (cp >> 6 & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

// One code point from UTF-8 at i (advanced past it); -1 for a malformed,
// overlong or surrogate sequence.
int32_t next_utf8(const std::string& s, size_t& i) {
    unsigned b = (unsigned char)s[i];
    int len;
    uint32_t cp;
    if (b < 0x80) {
        ++i;
        return (int32_t)b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return -1;
    }
    if (i + (size_t)len > s.size()) return -1;
    for (int k = 1; k < len; ++k) {
        unsigned c = (unsigned char)s[i + (size_t)k];
        if ((c & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (c & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    i += (size_t)len;
    return (int32_t)cp;
}

// The escape of a byte that no Shift-JIS character carries: '%' and two
// upper-case hex digits. FAT takes all three characters; a real name seldom
// holds '%' followed by two hex digits that read as 0x25 or 0x80 to 0xFF.
constexpr char kEscape = '%';

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte an escape at i stands for, or -1 when none starts there. Only
// bytes the escaping writes are read back: the escape character itself and
// bytes 0x80 to 0xFF (an ASCII byte is always written as itself).
int escaped_byte_at(const std::string& s, size_t i) {
    if (s[i] != kEscape || i + 2 >= s.size()) return -1;
    int hi = hex_value((unsigned char)s[i + 1]), lo = hex_value((unsigned char)s[i + 2]);
    if (hi < 0 || lo < 0) return -1;
    int byte = hi << 4 | lo;
    return (byte == kEscape || byte >= 0x80) ? byte : -1;
}

void put_escape(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += kEscape;
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

}  // namespace

namespace sim {

std::string sjis_to_utf8(const std::string& sjis) {
    std::string out;
    out.reserve(sjis.size() * 3 / 2);
    size_t i = 0;
    while (i < sjis.size()) {
        unsigned b = (unsigned char)sjis[i];
        int cp = -1;
        if (is_lead(b) && i + 1 < sjis.size()) {
            cp = lookup(kSjisToUnicode, kForwardCount, b << 8 | (unsigned char)sjis[i + 1]);
            if (cp >= 0) {
                put_utf8(out, (uint32_t)cp);
                i += 2;
                continue;
            }
        } else if (!is_lead(b)) {
            cp = lookup(kSjisToUnicode, kForwardCount, b);
        }
        // A lone lead byte, a pair the code page lacks or an unassigned single
        // byte: one replacement character for the one byte, then go on.
        put_utf8(out, cp >= 0 ? (uint32_t)cp : 0xFFFDu);
        ++i;
    }
    return out;
}

bool utf8_to_sjis(const std::string& utf8, std::string& out) {
    std::string result;
    result.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        int32_t cp = next_utf8(utf8, i);
        if (cp < 0 || cp > 0xFFFF) return false;
        int code = lookup(kUnicodeToSjis, kReverseCount, (uint32_t)cp);
        if (code < 0) return false;
        if (code > 0xFF) result += (char)(code >> 8);
        result += (char)(code & 0xFF);
    }
    out = std::move(result);
    return true;
}

std::string console_name_of_host(const std::string& host, bool* escaped) {
    std::string out;
    out.reserve(host.size());
    bool any = false;
    size_t i = 0;
    while (i < host.size()) {
        unsigned char b = (unsigned char)host[i];
        if (b < 0x80) {
            // A '%' that would read back as an escape is escaped itself.
            if (b == (unsigned char)kEscape && escaped_byte_at(host, i) >= 0) {
                put_escape(out, b);
                any = true;
            } else {
                out += (char)b;
            }
            ++i;
            continue;
        }
        size_t start = i;
        int32_t cp = next_utf8(host, i);
        if (cp < 0) {
            put_escape(out, b);  // not UTF-8: this byte alone
            any = true;
            ++i;
            continue;
        }
        std::string one = host.substr(start, i - start), sjis;
        if (cp <= 0xFFFF && utf8_to_sjis(one, sjis) && sjis_to_utf8(sjis) == one) {
            out += sjis;
        } else {
            for (size_t k = start; k < i; ++k) put_escape(out, (unsigned char)host[k]);
            any = true;
        }
    }
    if (escaped) *escaped = any;
    return out;
}

bool host_name_of_console(const std::string& console, std::string& host) {
    std::string out;
    out.reserve(console.size() * 3 / 2);
    size_t i = 0;
    while (i < console.size()) {
        unsigned b = (unsigned char)console[i];
        int escaped = escaped_byte_at(console, i);
        if (escaped >= 0) {
            out += (char)escaped;
            i += 3;
        } else if (b < 0x80) {
            out += (char)b;
            ++i;
        } else if (is_lead(b)) {
            if (i + 1 >= console.size()) return false;
            int cp = lookup(kSjisToUnicode, kForwardCount, b << 8 | (unsigned char)console[i + 1]);
            if (cp < 0) return false;
            put_utf8(out, (uint32_t)cp);
            i += 2;
        } else {
            int cp = lookup(kSjisToUnicode, kForwardCount, b);
            if (cp < 0) return false;
            put_utf8(out, (uint32_t)cp);
            ++i;
        }
    }
    host = std::move(out);
    return true;
}

}  // namespace sim
