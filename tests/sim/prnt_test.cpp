// The kernel formatter: every directive the module may use, field widths and
// flags, and the 512/513 framing around the characters.
#include <limits.h>
#include <stdarg.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "sim/sim.h"
#include "tests/sim/boot_once.h"

namespace {

void ensure_booted() { boot_once_for_library_tests(); }

// The sink: appends each value prnt sends to the vector passed as ctx.
void collect(void* ctx, int32_t ch) { static_cast<std::vector<int32_t>*>(ctx)->push_back(ch); }

// Returns every value sent, framing values included.
std::vector<int32_t> raw(const char* fmt, ...) {
    ensure_booted();
    std::vector<int32_t> out;
    va_list ap;
    va_start(ap, fmt);
    // prnt takes the sink, its context, the format and a va_list, so these helpers need their own
    // variadic wrapper.
    prnt(collect, &out, fmt, ap);
    va_end(ap);
    return out;
}

// The characters between the framing values; "<bad frame>" when the framing is wrong.
std::string F(const char* fmt, ...) {
    ensure_booted();
    std::vector<int32_t> out;
    va_list ap;
    va_start(ap, fmt);
    prnt(collect, &out, fmt, ap);
    va_end(ap);
    // The first value must be 512 and the last 513, with at least those two present.
    if (out.size() < 2 || out.front() != 512 || out.back() != 513) return "<bad frame>";
    std::string s;
    for (size_t i = 1; i + 1 < out.size(); ++i) {
        // Any value outside 0..255 between the frames is flagged instead of becoming a char.
        if (out[i] < 0 || out[i] > 255) return "<bad value>";
        s += (char)out[i];
    }
    return s;
}

struct Case {
    const char* what;
    std::string got;
    const char* want;
};

TEST(Prnt, Directives) {
    int dummy = 0;
    char ptr_text[32];
    // The expected %p text is the address as at least eight lowercase hex digits, zero padded.
    snprintf(ptr_text, sizeof ptr_text, "%08llx", (unsigned long long)(uintptr_t)&dummy);
    const Case cases[] = {
        {"plain text", F("plain text"), "plain text"},
        {"%s", F("[%s]", "ms0:/ISO"), "[ms0:/ISO]"},
        {"%d positive", F("%d", 42), "42"},
        {"%d zero", F("%d", 0), "0"},
        {"%d negative", F("%d", -17), "-17"},
        {"%i", F("%i", -5), "-5"},
        {"%d INT_MAX", F("%d", INT_MAX), "2147483647"},
        {"%d INT_MIN", F("%d", INT_MIN), "-2147483648"},
        {"%u", F("%u", 4294967295u), "4294967295"},
        {"%u of a negative int", F("%u", -1), "4294967295"},
        {"%x", F("%x", 0xdeadbeefu), "deadbeef"},
        {"%X", F("%X", 0xdeadbeefu), "DEADBEEF"},
        {"%x zero", F("%x", 0u), "0"},
        {"%c", F("%c%c", 'o', 'k'), "ok"},
        {"%%", F("100%%"), "100%"},
        {"%p", F("%p", (void*)&dummy), ptr_text},
        {"%p small", F("%p", (void*)0x1234), "00001234"},
        {"several", F("%s=%d (%x)", "size", 255, 255u), "size=255 (ff)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Prnt, WidthsAndFlags) {
    // With zero padding the zeros go after the sign (%05d of -42 gives -0042), and a minus flag
    // overrides the zero flag.
    const Case cases[] = {
        {"%9d", F("%9d", 1234), "     1234"},
        {"%-9d", F("%-9d|", 1234), "1234     |"},
        {"%09d", F("%09d", 1234), "000001234"},
        {"%05d negative: zeros after the sign", F("%05d", -42), "-0042"},
        {"%5d negative", F("%5d", -42), "  -42"},
        {"%-5d negative", F("%-5d|", -42), "-42  |"},
        {"width smaller than the number", F("%2d", 12345), "12345"},
        {"%08X", F("%08X", 0xBEEFu), "0000BEEF"},
        {"%4x", F("%4x", 0xau), "   a"},
        {"%6s", F("%6s", "abc"), "   abc"},
        {"%-6s", F("%-6s|", "abc"), "abc   |"},
        {"%06s: no zeros for text", F("%06s", "abc"), "   abc"},
        {"%3c", F("%3c", 'x'), "  x"},
        {"%-3c", F("%-3c|", 'x'), "x  |"},
        {"%12d INT_MIN", F("%12d", INT_MIN), " -2147483648"},
        {"%012d INT_MIN", F("%012d", INT_MIN), "-02147483648"},
        {"%-0 together: left wins", F("%-05d|", 7), "7    |"},
        {"%*d", F("%*d", 4, 7), "   7"},
        {"%.2s", F("%.2s", "abcdef"), "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Prnt, NullStringPrintsNull) {
    // A null string prints as (null) and is padded like any other string.
    EXPECT_EQ(F("%s", (const char*)nullptr), "(null)");
    EXPECT_EQ(F("[%8s]", (const char*)nullptr), "[  (null)]");
    EXPECT_EQ(F("[%-8s]", (const char*)nullptr), "[(null)  ]");
}

TEST(Prnt, OddDirectivesPrintAsTheyStand) {
    // An unknown directive and a trailing % are copied as they stand.
    EXPECT_EQ(F("%q"), "%q");
    EXPECT_EQ(F("50%"), "50%");
}

TEST(Prnt, FramingValuesSurroundTheCharactersOnce) {
    // Even an empty format sends both framing values once, around nothing.
    EXPECT_EQ(raw(""), (std::vector<int32_t>{512, 513}));
    EXPECT_EQ(raw("ab%d", 7), (std::vector<int32_t>{512, 'a', 'b', '7', 513}));
    // Bytes above 127 (Shift-JIS) reach the sink as 0..255, never sign-extended.
    EXPECT_EQ(raw("%s", "\x82\xa0"), (std::vector<int32_t>{512, 0x82, 0xA0, 513}));
}

}  // namespace
