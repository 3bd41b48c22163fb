// Text helpers every module folder uses: the one printf-style formatter, the
// Shift-JIS pair rule, the case-blind compares and the bounded lengths and
// copies. Texts are NUL-terminated bytes in fixed buffers; nothing here writes
// past the size it is given.
#pragma once

#include <stdarg.h>
#include <stdint.h>

// A Shift-JIS pair starts with one of these bytes; the drawing library draws
// the pair as one 16-pixel glyph. Module and library test it here alone, so
// that a name is cut, compared and drawn by one rule.
constexpr bool is_lead_byte(uint8_t b) { return (b >= 129 && b <= 160) || b >= 224; }

struct BoundedSink {
    char* buffer;
    const uint32_t* limit;
    uint32_t count;
};

void bounded_sink_put(void* sink, int32_t value);
uint32_t format_bounded(char* buffer, uint32_t limit, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
uint32_t format_bounded_list(char* buffer, uint32_t limit, const char* format, va_list args);

// Compares byte by byte after toupper ('a' to 'z' only), each byte taken as a
// signed 8-bit value: '_' sorts after the letters, bytes from 0x80 before
// every ASCII character. The difference of the first mapped pair that differs,
// or 0 when both end together.
int32_t compare_nocase(const char* a, const char* b);
// At most n bytes, each through tolower as an unsigned byte: for telling
// whether two texts match without case (a suffix), not for ordering.
int32_t compare_nocase_n(const char* a, const char* b, uint32_t n);

// Length of a text, or capacity when no NUL comes within it.
uint32_t bounded_length(const char* text, uint32_t capacity);
// Copies the first length bytes of text and a terminator into a buffer of
// capacity bytes when they fit; returns false (and leaves the buffer alone)
// when they do not.
bool copy_if_fits(char* target, uint32_t capacity, const char* text, uint32_t length);
// Copies as much of from as fits in capacity bytes, always terminated: for a
// text that may be cut (capacity 0 writes nothing).
void copy_bounded(char* to, const char* from, uint32_t capacity);

// 64-bit sizes without 64-bit division: the console build links no compiler
// helper library, so these divide by shifts and 32-bit steps only.
// The decimal digits of value into buffer (capacity bytes, always terminated,
// cut when short); returns the number of digits.
uint32_t decimal_u64(char* buffer, uint32_t capacity, uint64_t value);
// value rounded up to a whole number of units (unit not zero).
uint64_t round_up_u64(uint64_t value, uint32_t unit);
