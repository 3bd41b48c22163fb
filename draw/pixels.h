// The display's pixel formats and how a colour word becomes a pixel in each:
// shared by the drawing library and the simulated display, which paints the
// application's picture in the same format.
#pragma once

#include <stdint.h>

namespace draw {

enum : int32_t {
    PIXEL_565 = 0,
    PIXEL_5551 = 1,
    PIXEL_4444 = 2,
    PIXEL_8888 = 3,
};

// Colour words arrive as the theme gives them, 0xAABBGGRR: stored as they are
// in 32-bit buffers and cut down to the top bits of each field otherwise.
inline uint32_t pixel_value(uint32_t color, int32_t format) {
    const uint32_t r = color & 0xFFu, g = (color >> 8) & 0xFFu, b = (color >> 16) & 0xFFu, a = color >> 24;
    switch (format) {
    case PIXEL_565: return (r >> 3) | (g >> 2) << 5 | (b >> 3) << 11;
    case PIXEL_5551: return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15;
    case PIXEL_4444: return (r >> 4) | (g >> 4) << 4 | (b >> 4) << 8 | (a >> 4) << 12;
    default: return color;
    }
}

inline int32_t bytes_per_pixel(int32_t format) { return format == PIXEL_8888 ? 4 : 2; }

}  // namespace draw
