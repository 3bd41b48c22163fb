// The bounded copies and length every folder uses: at capacity - 1, capacity
// and capacity + 1 bytes of text, never a byte past the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

constexpr char kGuard = '#';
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[kCapacity + 2];
        std::memset(buffer, kGuard, sizeof buffer);
        std::memcpy(buffer, "zzz", 4);
        EXPECT_EQ(copy_if_fits(buffer, c.capacity, c.text, static_cast<uint32_t>(std::strlen(c.text))), c.fits);
        EXPECT_STREQ(buffer, c.whole);
        EXPECT_EQ(buffer[kCapacity], kGuard);

        std::memset(buffer, kGuard, sizeof buffer);
        copy_bounded(buffer, c.text, c.capacity);
        EXPECT_STREQ(buffer, c.cut);
        EXPECT_EQ(buffer[c.capacity], kGuard);
    }
}

TEST(BoundedCopy, CapacityZeroWritesNothing) {
    char buffer[2] = {kGuard, kGuard};
    copy_bounded(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], kGuard);
    EXPECT_FALSE(copy_if_fits(buffer, 0, "", 0));
    EXPECT_EQ(buffer[0], kGuard);
}

TEST(BoundedLength, StopsAtTheTerminatorOrTheCapacity) {
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(bounded_length(unterminated, 3), 3u);
    EXPECT_EQ(bounded_length("ab", 3), 2u);
    EXPECT_EQ(bounded_length("", 3), 0u);
    EXPECT_EQ(bounded_length("abc", 0), 0u);
}

}  // namespace
