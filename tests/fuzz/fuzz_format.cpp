// The bounded formatter: any text (without directives) and any limit from 1
// to 300, given as a %s argument and as the format itself, then drawn with
// print_line and print_at. The first two input bytes give the limit.
#include "base/text.h"
#include "platform/kernel.h"

#include <string.h>

#include <string>

#include "ui/ui.h"
#include "sim/sim.h"
#include "tests/fuzz/fuzz_console.h"

namespace {

constexpr const char* kTarget = "fuzz_format";
// Fill byte for the 16 bytes before the output and everything after the limit.
constexpr uint8_t kGuard = 0xA5;
constexpr uint32_t kMaxLimit = 300;

// The area is 16 guard bytes, 300 output bytes and 16 more guards. For limit 5 and "abcdefg", the
// count must be 5, the byte at 4 must be NUL, and "abcd" kept. For "ab", the count is 2 and the
// NUL sits at 2.
void check(const std::string& what, const uint8_t* area, uint32_t limit, uint32_t got, const std::string& text) {
    const char* out = reinterpret_cast<const char*>(area + 16);
    for (size_t i = 0; i < 16; ++i) FUZZ_CHECK(kTarget, area[i] == kGuard, what + ": wrote before the buffer");
    for (size_t i = 16 + limit; i < 16 + kMaxLimit + 16; ++i)
        FUZZ_CHECK(kTarget, area[i] == kGuard, what + ": wrote past the limit");
    uint32_t want = text.size() < limit ? static_cast<uint32_t>(text.size()) : limit;
    FUZZ_CHECK(kTarget, got == want, what + ": count " + std::to_string(got) + ", expected " + std::to_string(want));
    size_t kept = want < limit ? want : limit - 1;
    FUZZ_CHECK(kTarget, out[kept] == '\0', what + ": not terminated after the text kept");
    FUZZ_CHECK(kTarget, memcmp(out, text.data(), kept) == 0, what + ": the text kept is not the text's head");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::card_root();
    if (size < 2) return 0;
    // A little-endian 16-bit value mapped into 1..300; bytes 2C 01 give 300, and 300 % 300 + 1 =
    // 1.
    uint32_t limit = 1 + (static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8) % kMaxLimit;
    std::string raw(reinterpret_cast<const char*>(data + 2), size - 2);
    // The text stops at the first NUL, since the formatter reads it as a C string.
    std::string text = raw.substr(0, strlen(raw.c_str()));  // up to the first NUL
    // Replacing '%' leaves a text with no directives, so it formats as itself.
    std::string plain = text;
    for (char& c : plain)
        if (c == '%') c = '#';

    uint8_t area[16 + kMaxLimit + 16];

    memset(area, kGuard, sizeof area);
    uint32_t got = format_bounded(reinterpret_cast<char*>(area + 16), limit, "%s", text.c_str());
    check("as an argument", area, limit, got, text);

    memset(area, kGuard, sizeof area);
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
    got = format_bounded(reinterpret_cast<char*>(area + 16), limit, plain.c_str());
#pragma clang diagnostic pop
    check("as the format", area, limit, got, plain);

    memset(area, kGuard, sizeof area);
    // limit - 150 lies in -149..150, so "%9d" always pads to 9 characters. Limit 1 gives "
    // -149", which host snprintf reproduces for the expected text.
    got = format_bounded(reinterpret_cast<char*>(area + 16), limit, "%s%9d", text.c_str(), static_cast<int>(limit) - 150);
    char number[16];
    snprintf(number, sizeof number, "%9d", static_cast<int>(limit) - 150);
    check("with a number", area, limit, got, text + number);

    sim::clear_draw_log();  // the log would grow over a long run
    // Drawing runs on the same text to exercise both printers; their output is not checked.
    print_line(4, 18, 0xFFFFFFFFu, 0xFF000000u, "%s", text.c_str());
    print_at(4, 28, 0xFFFFFFFFu, 0xFF000000u, "%s", text.c_str());
    return 0;
}
