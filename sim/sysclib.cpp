// The kernel's C library (SysclibForKernel). prnt: the kernel's formatter,
// which hands every output character to a sink. The console's sink protocol
// frames the characters with two out-of-band values, 512 before the first and
// 513 after the last, so a sink can tell one formatting run from the next.
//
// Left out: the string and memory routines (strcpy ... tolower) are the host C
// library's own under the same names, neither counted nor faulted; prnt's
// floating-point directives (see docs/simulated-console.md).
#include <limits.h>
#include <stdint.h>

#include "platform/kernel.h"
#include "sim/internal.h"

namespace {

struct Out {
    PrntCallback cb;
    void* ctx;
    void put(char c) const { cb(ctx, (int32_t)(uint8_t)c); }
    void repeat(char c, int n) const {
        for (int i = 0; i < n; ++i) put(c);
    }
};

struct Directive {
    bool left = false;  // '-': pad on the right
    bool zero = false;  // '0': pad numbers with zeros after the sign
    int width = 0;
    int precision = -1;  // for %s: the most characters taken
};

// A string in its field; the '0' flag does not apply to text.
void emit_text(const Out& out, const Directive& dir, const char* s, int len) {
    const int pad = dir.width > len ? dir.width - len : 0;
    if (!dir.left) out.repeat(' ', pad);
    for (int i = 0; i < len; ++i) out.put(s[i]);
    if (dir.left) out.repeat(' ', pad);
}

// Digits (already converted, most significant first) with an optional sign or
// prefix, in their field.
void emit_number(const Out& out, const Directive& dir, const char* prefix, const char* digits, int ndigits) {
    int plen = 0;
    while (prefix[plen] != '\0') ++plen;
    const int len = plen + ndigits;
    const int pad = dir.width > len ? dir.width - len : 0;
    if (dir.left) {
        for (int i = 0; i < plen; ++i) out.put(prefix[i]);
        for (int i = 0; i < ndigits; ++i) out.put(digits[i]);
        out.repeat(' ', pad);
    } else if (dir.zero) {
        for (int i = 0; i < plen; ++i) out.put(prefix[i]);
        out.repeat('0', pad);
        for (int i = 0; i < ndigits; ++i) out.put(digits[i]);
    } else {
        out.repeat(' ', pad);
        for (int i = 0; i < plen; ++i) out.put(prefix[i]);
        for (int i = 0; i < ndigits; ++i) out.put(digits[i]);
    }
}

int to_digits(unsigned long long v, unsigned base, bool upper, char* buf /* 24 bytes */) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = set[v % base];
        v /= base;
    } while (v != 0);
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

}  // namespace

extern "C" void prnt(PrntCallback cb, void* ctx, const char* fmt, va_list args) {
    SIM_ENTER(::sim::Call::Prnt);
    if (cb == nullptr) return;
    const Out out{cb, ctx};
    out.cb(out.ctx, 512);
    if (fmt == nullptr) fmt = "(null)";
    for (const char* p = fmt; *p != '\0'; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        const char* start = p;
        ++p;
        Directive dir;
        for (;; ++p) {
            if (*p == '-') dir.left = true;
            else if (*p == '0') dir.zero = true;
            else break;
        }
        if (*p == '*') {
            int w = va_arg(args, int);
            if (w < 0) {
                dir.left = true;
                w = -w;
            }
            dir.width = w;
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') dir.width = dir.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            dir.precision = 0;
            while (*p >= '0' && *p <= '9') dir.precision = dir.precision * 10 + (*p++ - '0');
        }
        int longs = 0;  // 'l' and 'll': the argument is long or long long
        while (*p == 'l') {
            ++longs;
            ++p;
        }
        if (*p == 'h') ++p;  // a short is passed as an int anyway

        char digits[24];
        switch (*p) {
            case 's': {
                const char* s = va_arg(args, const char*);
                if (s == nullptr) s = "(null)";
                int len = 0;
                while (s[len] != '\0' && (dir.precision < 0 || len < dir.precision)) ++len;
                emit_text(out, dir, s, len);
                break;
            }
            case 'c': {
                const char c = (char)va_arg(args, int);
                emit_text(out, dir, &c, 1);
                break;
            }
            case 'd':
            case 'i': {
                long long v = longs >= 2 ? va_arg(args, long long) : longs == 1 ? va_arg(args, long) : va_arg(args, int);
                // The magnitude of the most negative value does not fit its own type.
                const unsigned long long mag = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
                const int n = to_digits(mag, 10, false, digits);
                emit_number(out, dir, v < 0 ? "-" : "", digits, n);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                unsigned long long v = longs >= 2   ? va_arg(args, unsigned long long)
                                       : longs == 1 ? va_arg(args, unsigned long)
                                                    : va_arg(args, unsigned int);
                const int n = to_digits(v, *p == 'u' ? 10 : 16, *p == 'X', digits);
                emit_number(out, dir, "", digits, n);
                break;
            }
            case 'p': {
                // An address as 8 lower-case hex digits at least (a console
                // address fills exactly 8), with no prefix.
                const uintptr_t v = (uintptr_t)va_arg(args, void*);
                char buf[24];
                const int n = to_digits(v, 16, false, buf);
                int k = 0;
                for (int i = n; i < 8; ++i) digits[k++] = '0';
                for (int i = 0; i < n; ++i) digits[k++] = buf[i];
                emit_number(out, dir, "", digits, k);
                break;
            }
            case '%':
                out.put('%');
                break;
            case '\0':
                // A lone '%' at the end: printed as it stands.
                for (const char* q = start; q < p; ++q) out.put(*q);
                --p;
                break;
            default:
                // An unknown directive is printed as it stands.
                for (const char* q = start; q <= p; ++q) out.put(*q);
                break;
        }
    }
    out.cb(out.ctx, 513);
}
