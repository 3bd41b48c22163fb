// The bounded formatter that joins the settings files' paths (and every other
// formatted text of the module).
#include "base/text.h"
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/settings/settings_console.h"

namespace {

struct FormatCase {
    uint32_t limit;
    const char* text;
    std::string stored;
    uint32_t result;
};

TEST(FormatBounded, NeverStoresPastTheLimitAndAlwaysTerminates) {
    settings_test::card();  // the kernel's formatter answers once the console runs
    const FormatCase cases[] = {
        {4, "abc", "abc", 3}, {3, "abc", "ab", 3}, {2, "abc", "a", 2}, {1, "abc", "", 1},
        {1, "", "", 0},       {8, "", "", 0},      {128, "ms0:/seplugins/kelbo_ini.txt", "ms0:/seplugins/kelbo_ini.txt", 28},
    };
    for (const auto& c : cases) {
        char buffer[16 + 128 + 16];
        std::memset(buffer, 'G', sizeof(buffer));
        char* out = buffer + 16;
        EXPECT_EQ(format_bounded(out, c.limit, "%s", c.text), c.result) << c.text << " at " << c.limit;
        EXPECT_EQ(std::string(out), c.stored);
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], 'G');
        for (size_t i = 16 + c.limit; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], 'G') << "past the limit at " << i;
    }
}

TEST(FormatBounded, JoinsPiecesWithTheKernelsDirectives) {
    settings_test::card();
    char buffer[32];
    EXPECT_EQ(format_bounded(buffer, sizeof(buffer), "%s%s", "ms0:/seplugins/", "x.txt"), 20u);
    EXPECT_STREQ(buffer, "ms0:/seplugins/x.txt");
    EXPECT_EQ(format_bounded(buffer, sizeof(buffer), "error: %d", -2147352574), 18u);
    EXPECT_STREQ(buffer, "error: -2147352574");
    EXPECT_EQ(format_bounded(buffer, sizeof(buffer), "[%9d]", 42), 11u);
    EXPECT_STREQ(buffer, "[       42]");
    // A cut text reports the limit and keeps limit - 1 characters.
    const std::string long_text(200, 'x');
    EXPECT_EQ(format_bounded(buffer, sizeof(buffer), "%s!", long_text.c_str()), 32u);
    EXPECT_EQ(std::string(buffer), std::string(31, 'x'));
}

TEST(BoundedSinkPut, SkipsTheKernelsFramingValuesAndDropsWhatDoesNotFit) {
    char buffer[4] = {'-', '-', '-', '-'};
    const uint32_t limit = 3;
    BoundedSink sink{buffer, &limit, 0};
    for (int32_t value : {512, int32_t{'a'}, 513, int32_t{'b'}, 0x1FF, int32_t{'c'}, int32_t{'d'}, 512}) bounded_sink_put(&sink, value);
    EXPECT_EQ(sink.count, 3u);
    // Only a value's low byte is stored; 'c' and 'd' came after the limit.
    EXPECT_EQ(std::string(buffer, 4), std::string("ab\xFF-"));
}

}  // namespace
