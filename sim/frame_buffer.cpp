// The display's frame buffer: two buffers of 272 lines the application
// chooses between, each line `stride` pixels of 16 or 32 bits. The drawing
// library finds the shown one through sceDisplayGetFrameBuf, as on the
// console; the application's picture is painted straight into it.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw/glyphs.h"
#include "draw/pixels.h"
#include "lib/trevamenu/display.h"
#include "sim/frame_buffer.h"
#include "sim/internal.h"
#include "sim/sim.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr int32_t kWidth = draw::kScreenWidth;
constexpr int32_t kHeight = draw::kScreenHeight;
constexpr uint32_t kBlack = 0xFF000000u;

struct Display {
    std::vector<uint32_t> memory[2];  // words, so a buffer is aligned for either pixel size
    int shown = 0;
    int32_t format = draw::PIXEL_8888;
    int32_t stride = 512;
    bool set_up = true;
};

void clear(Display& d, std::vector<uint32_t>& buffer);

Display& D() {
    static Display d;
    if (d.memory[0].empty()) {
        clear(d, d.memory[0]);
        clear(d, d.memory[1]);
    }
    return d;
}

void clear(Display& d, std::vector<uint32_t>& buffer) {
    buffer.assign((size_t)std::max(d.stride, kWidth) * kHeight, 0);
    const uint32_t black = draw::pixel_value(kBlack, d.format);
    if (d.format == draw::PIXEL_8888) std::fill(buffer.begin(), buffer.end(), black);
    else std::fill_n(reinterpret_cast<uint16_t*>(buffer.data()), (size_t)d.stride * kHeight, (uint16_t)black);
}

uint32_t stored(const Display& d, int32_t x, int32_t y) {
    const size_t i = (size_t)y * (size_t)d.stride + (size_t)x;
    const std::vector<uint32_t>& b = d.memory[d.shown];
    if (d.format == draw::PIXEL_8888) return b[i];
    return reinterpret_cast<const uint16_t*>(b.data())[i];
}

// A stored pixel as 8-bit red, green and blue.
void rgb(const Display& d, uint32_t v, uint8_t out[3]) {
    switch (d.format) {
    case draw::PIXEL_565:
        out[0] = (uint8_t)((v & 0x1F) << 3), out[1] = (uint8_t)((v >> 5 & 0x3F) << 2), out[2] = (uint8_t)((v >> 11 & 0x1F) << 3);
        break;
    case draw::PIXEL_5551:
        out[0] = (uint8_t)((v & 0x1F) << 3), out[1] = (uint8_t)((v >> 5 & 0x1F) << 3), out[2] = (uint8_t)((v >> 10 & 0x1F) << 3);
        break;
    case draw::PIXEL_4444:
        out[0] = (uint8_t)((v & 0xF) << 4), out[1] = (uint8_t)((v >> 4 & 0xF) << 4), out[2] = (uint8_t)((v >> 8 & 0xF) << 4);
        break;
    default:
        out[0] = (uint8_t)v, out[1] = (uint8_t)(v >> 8), out[2] = (uint8_t)(v >> 16);
    }
}

}  // namespace

// The library's one kernel call. It is the library's own business, not the
// plug-in's, so the common path leaves it out of the plug-in's call log and
// counts.
extern "C" int32_t sceDisplayGetFrameBuf(void** topaddr, int32_t* bufferwidth, int32_t* pixelformat, int32_t) {
    SIM_ENTER(sim::Call::DisplayGetFrameBuf);
    Display& d = D();
    *topaddr = d.set_up ? d.memory[d.shown].data() : nullptr;
    *bufferwidth = d.stride;
    *pixelformat = d.format;
    return 0;
}

namespace sim::detail {

void frame_buffer_reset() {
    Display& d = D();
    d.format = draw::PIXEL_8888;
    d.stride = 512;
    d.shown = 0;
    d.set_up = true;
    clear(d, d.memory[0]);
    clear(d, d.memory[1]);
}

void frame_buffer_set_mode(int32_t format, int32_t stride) {
    Display& d = D();
    d.format = format;
    d.stride = stride;
    clear(d, d.memory[0]);
    clear(d, d.memory[1]);
}

void frame_buffer_flip() { D().shown ^= 1; }

void frame_buffer_set_up(bool set_up) { D().set_up = set_up; }

void frame_buffer_fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
    Display& d = D();
    int64_t l = x1, t = y1, r = x2, b = y2;
    if (!draw::clip(l, t, r, b)) return;
    const uint32_t v = draw::pixel_value(color, d.format);
    std::vector<uint32_t>& buf = d.memory[d.shown];
    for (int64_t y = t; y < b; ++y) {
        const size_t row = (size_t)y * (size_t)d.stride;
        if (d.format == draw::PIXEL_8888) std::fill(&buf[row + (size_t)l], &buf[row + (size_t)r], v);
        else std::fill_n(reinterpret_cast<uint16_t*>(buf.data()) + row + l, r - l, (uint16_t)v);
    }
}

std::vector<uint32_t> frame_buffer_pixels() {
    const Display& d = D();
    std::vector<uint32_t> out((size_t)kWidth * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) out[(size_t)y * kWidth + (size_t)x] = stored(d, x, y);
    return out;
}

}  // namespace sim::detail

namespace sim {

uint32_t pixel(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
    return stored(D(), x, y);
}

// As the display shows it: opaque ABGR whatever the buffer's pixel format.
void read_screen(uint32_t* out) {
    const Display& d = D();
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t c[3];
            rgb(d, stored(d, x, y), c);
            out[(size_t)y * kWidth + (size_t)x] = 0xFF000000u | (uint32_t)c[2] << 16 | (uint32_t)c[1] << 8 | c[0];
        }
}

// The display ignores alpha: pictures are opaque.
bool write_png(const std::string& file) {
    const Display& d = D();
    std::vector<uint8_t> rgba((size_t)kWidth * kHeight * 4);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgba[4 * ((size_t)y * kWidth + (size_t)x)];
            rgb(d, stored(d, x, y), p);
            p[3] = 0xFF;
        }
    return write_rgba_png(file, kWidth, kHeight, rgba.data(), kWidth * 4);
}

bool write_rgba_png(const std::string& file, int32_t width, int32_t height, const void* rgba, int32_t stride) {
    return stbi_write_png(file.c_str(), width, height, 4, rgba, stride) != 0;
}

}  // namespace sim
