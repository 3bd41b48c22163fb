// The bounded copies and length every folder uses: at capacity - 1, capacity
// and capacity + 1 bytes of text, never a byte past the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

// Every byte the copies must not touch is filled with this; a write past the given capacity would
// replace it.
constexpr char kGuard = '#';
// Four bytes hold three characters and the terminator, so "abc" is the longest text that fits
// whole.
constexpr uint32_t kCapacity = 4;

struct CopyCase {
    const char* what;
    const char* text;
    uint32_t capacity;
    bool fits;              // copy_if_fits
    const char* whole;      // the buffer after copy_if_fits (before: "zzz")
    const char* cut;        // the buffer after copy_bounded
};

TEST(BoundedCopy, FitsWholeOrIsRefusedOrCutNeverPastTheBuffer) {
    const std::vector<CopyCase> cases = {
        {"empty", "", kCapacity, true, "", ""},
        {"capacity - 2 bytes", "ab", kCapacity, true, "ab", "ab"},
        {"capacity - 1 bytes: the terminator just fits", "abc", kCapacity, true, "abc", "abc"},
        {"capacity bytes: no room for the terminator", "abcd", kCapacity, false, "zzz", "abc"},
        {"capacity + 1 bytes", "abcde", kCapacity, false, "zzz", "abc"},
        {"capacity 1 holds only the terminator", "a", 1, false, "zzz", ""},
    };
    // Both copies run on the same case, each on a buffer refilled with guard bytes first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two bytes over kCapacity, so buffer[kCapacity] stays outside every capacity the cases
        // pass and must still read as a guard.
        char buffer[kCapacity + 2];
        std::memset(buffer, kGuard, sizeof buffer);
        // "zzz" and its terminator go in first, so a refused copy_if_fits can be seen to leave the
        // buffer as it was: "abcd" into 4 bytes returns false and the buffer still reads "zzz".
        std::memcpy(buffer, "zzz", 4);
        EXPECT_EQ(copy_if_fits(buffer, c.capacity, c.text, static_cast<uint32_t>(std::strlen(c.text))), c.fits);
        EXPECT_STREQ(buffer, c.whole);
        EXPECT_EQ(buffer[kCapacity], kGuard);

        std::memset(buffer, kGuard, sizeof buffer);
        // copy_bounded cuts instead of refusing: "abcde" at capacity 4 gives "abc" with the
        // terminator at index 3, and at capacity 1 only the terminator is written at index 0.
        copy_bounded(buffer, c.text, c.capacity);
        EXPECT_STREQ(buffer, c.cut);
        EXPECT_EQ(buffer[c.capacity], kGuard);
    }
}

// With capacity 0 not even a terminator may be written; copy_if_fits refuses an empty text too,
// since its terminator needs one byte.
TEST(BoundedCopy, CapacityZeroWritesNothing) {
    char buffer[2] = {kGuard, kGuard};
    copy_bounded(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], kGuard);
    EXPECT_FALSE(copy_if_fits(buffer, 0, "", 0));
    EXPECT_EQ(buffer[0], kGuard);
}

TEST(BoundedLength, StopsAtTheTerminatorOrTheCapacity) {
    // No terminator within three bytes: bounded_length must stop at the capacity and answer 3
    // without reading a fourth byte.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(bounded_length(unterminated, 3), 3u);
    EXPECT_EQ(bounded_length("ab", 3), 2u);
    EXPECT_EQ(bounded_length("", 3), 0u);
    EXPECT_EQ(bounded_length("abc", 0), 0u);
}

}  // namespace

// 64-bit sizes as text and rounded to clusters, with no 64-bit division.
TEST(SizeArithmetic, DecimalDigitsAndRoundingUp) {
    struct Case {
        uint64_t value;
        const char* digits;
    };
    for (const Case& c : {Case{0, "0"}, Case{9, "9"}, Case{10, "10"}, Case{65535, "65535"}, Case{65536, "65536"},
                          Case{4294967295ull, "4294967295"}, Case{4294967296ull, "4294967296"},
                          Case{5000000000ull, "5000000000"}, Case{18446744073709551615ull, "18446744073709551615"}}) {
        char out[24];
        EXPECT_EQ(decimal_u64(out, sizeof out, c.value), strlen(c.digits));
        EXPECT_STREQ(out, c.digits);
    }
    char small[4];
    // The return value is the length of the whole number, 6 digits, while the 4-byte buffer keeps
    // only the first three and the terminator.
    EXPECT_EQ(decimal_u64(small, sizeof small, 123456), 6u);
    EXPECT_STREQ(small, "123") << "cut to the buffer";

    struct Round {
        uint64_t value;
        uint32_t unit;
        uint64_t rounded;
    };
    // Worked case: 5000000000 is 152587 units of 32768 and 29184 bytes more, so it rounds to
    // 152588 units, 5000003584. The last case ends below 2^64, so rounding near the top does not
    // wrap.
    for (const Round& r : {Round{0, 32768, 0}, Round{1, 32768, 32768}, Round{32768, 32768, 32768},
                           Round{32769, 32768, 65536}, Round{5000000000ull, 32768, 5000003584ull},
                           Round{5000000000ull, 3000, 5000001000ull}, Round{7, 1, 7},
                           Round{0xFFFFFFFF00000001ull, 0x80000000u, 0xFFFFFFFF80000000ull}}) {
        EXPECT_EQ(round_up_u64(r.value, r.unit), r.rounded) << r.value << " in units of " << r.unit;
    }
}
