// The title reader over any bytes taken as the running executable (a PBP
// container holding a parameter file, or anything else): read_sfo_title on a
// file of the simulated card, with the buffer the title check uses and with
// a small one, each guarded on both sides.
#include "platform/kernel.h"

#include <string.h>

#include "core/core.h"
#include "tests/fuzz/fuzz_console.h"

namespace {

constexpr const char* kTarget = "fuzz_title";
constexpr uint8_t kGuard = 0xA5;

void read_with(const char* path, uint32_t size) {
    uint8_t buffer[16 + 256 + 16];
    memset(buffer, kGuard, sizeof buffer);
    char* out = reinterpret_cast<char*>(buffer + 16);
    int32_t file = sceIoOpen(path, PSP_O_RDONLY, 0);
    FUZZ_CHECK(kTarget, file >= 0, "the executable did not open");
    int32_t r = read_sfo_title(file, out, size);
    sceIoClose(file);
    for (size_t i = 0; i < 16; ++i) FUZZ_CHECK(kTarget, buffer[i] == kGuard, "wrote before the title buffer");
    for (size_t i = 16 + size; i < sizeof buffer; ++i)
        FUZZ_CHECK(kTarget, buffer[i] == kGuard, "wrote past the title buffer");
    if (r == 0) {
        size_t n = 0;
        while (n < size && out[n] != '\0') ++n;
        FUZZ_CHECK(kTarget, n < size, "a title read without its terminator");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::card_root();
    std::string path = fuzz::put_file("PSP/GAME/FUZZ/EBOOT.PBP", data, size);
    read_with(path.c_str(), 128);
    read_with(path.c_str(), 8);
    read_with(path.c_str(), 1);
    return 0;
}
