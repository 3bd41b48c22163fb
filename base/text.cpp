// The one printf-style formatter (the kernel's prnt feeding a sink that never
// stores past the caller's limit), the case-blind compares and the bounded
// lengths and copies.
#include "base/text.h"

#include "platform/kernel.h"

namespace {

// prnt announces the start and the end of its output with these two values.
constexpr int32_t PRNT_BEGIN = 512;
constexpr int32_t PRNT_END = 513;

int32_t upper_signed(char c) {
    // The kernel's toupper maps only 'a'..'z'; the result is taken as a signed
    // byte, so Shift-JIS lead bytes sort before every ASCII character.
    return static_cast<int8_t>(static_cast<uint8_t>(toupper(static_cast<uint8_t>(c))));
}

}  // namespace

void bounded_sink_put(void* sink, int32_t value) {
    if (value == PRNT_BEGIN || value == PRNT_END) return;
    BoundedSink* s = static_cast<BoundedSink*>(sink);
    // The count read once: the store into the buffer could otherwise be
    // taken to change it.
    const uint32_t count = s->count;
    if (count < *s->limit) {
        s->buffer[count] = static_cast<char>(value & 0xFF);
        s->count = count + 1;
    }
}

uint32_t format_bounded_list(char* buffer, uint32_t limit, const char* format, va_list args) {
    // A limit of 0 leaves no room even for the terminator.
    if (buffer == nullptr || limit == 0) return 0;
    BoundedSink sink{buffer, &limit, 0};
    prnt(bounded_sink_put, &sink, format, args);
    if (sink.count < limit) {
        buffer[sink.count] = '\0';
    } else {
        buffer[limit - 1] = '\0';
    }
    return sink.count;
}

uint32_t format_bounded(char* buffer, uint32_t limit, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t count = format_bounded_list(buffer, limit, format, args);
    va_end(args);
    return count;
}

int32_t compare_nocase(const char* a, const char* b) {
    for (uint32_t i = 0;; ++i) {
        int32_t ca = upper_signed(a[i]);
        int32_t cb = upper_signed(b[i]);
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

int32_t compare_nocase_n(const char* a, const char* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        int32_t ca = tolower(static_cast<uint8_t>(a[i]));
        int32_t cb = tolower(static_cast<uint8_t>(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

uint32_t bounded_length(const char* text, uint32_t capacity) {
    uint32_t n = 0;
    while (n < capacity && text[n] != '\0') ++n;
    return n;
}

bool copy_if_fits(char* target, uint32_t capacity, const char* text, uint32_t length) {
    if (length >= capacity) return false;
    memcpy(target, text, length);
    target[length] = '\0';
    return true;
}

void copy_bounded(char* to, const char* from, uint32_t capacity) {
    if (capacity == 0) return;
    uint32_t i = 0;
    while (i + 1 < capacity && from[i] != '\0') {
        to[i] = from[i];
        ++i;
    }
    to[i] = '\0';
}

uint32_t decimal_u64(char* buffer, uint32_t capacity, uint64_t value) {
    // Four 16-bit pieces, most significant first: a remainder below 10 shifted
    // over the next piece stays within 32 bits, so each digit is four 32-bit
    // divisions by 10.
    uint32_t piece[4] = {static_cast<uint32_t>(value >> 48) & 0xFFFFu, static_cast<uint32_t>(value >> 32) & 0xFFFFu,
                         static_cast<uint32_t>(value >> 16) & 0xFFFFu, static_cast<uint32_t>(value) & 0xFFFFu};
    char digits[20];
    uint32_t count = 0;
    bool more = true;
    while (more && count < sizeof digits) {
        uint32_t remainder = 0;
        more = false;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t current = (remainder << 16) | piece[i];
            piece[i] = current / 10u;
            remainder = current % 10u;
            if (piece[i] != 0) more = true;
        }
        digits[count++] = static_cast<char>('0' + remainder);
    }
    if (capacity == 0) return count;
    uint32_t written = 0;
    while (written < count && written + 1 < capacity) {
        buffer[written] = digits[count - 1 - written];
        ++written;
    }
    buffer[written] = '\0';
    return count;
}

uint64_t round_up_u64(uint64_t value, uint32_t unit) {
    // The remainder by shift and subtract, one bit at a time from the top.
    uint64_t remainder = 0;
    for (int32_t bit = 63; bit >= 0; --bit) {
        remainder = (remainder << 1) | ((value >> bit) & 1u);
        if (remainder >= unit) remainder -= unit;
    }
    return remainder == 0 ? value : value + (unit - remainder);
}
