// The display's frame buffer of the simulated console: what the drawing
// library draws into and the running application paints, and what pictures
// and pixel reads show. Internal to the simulator.
#pragma once

#include <stdint.h>

#include <vector>

namespace sim::detail {

// Black, 32-bit pixels, lines of 512 pixels (as games set up the display),
// at the first of the display's two buffers.
void frame_buffer_reset();
// The application switches the display to another pixel format and line
// width (even one the library refuses); the picture turns black.
void frame_buffer_set_mode(int32_t format, int32_t stride);
// The application shows its other buffer (a new address), which holds what
// it drew there; both start black.
void frame_buffer_flip();
// Whether the application has given the display a buffer yet.
void frame_buffer_set_up(bool set_up);
// The application's own painting of the clipped rectangle, in its format.
void frame_buffer_fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
// The 480 x 272 visible pixels as stored (16-bit formats widened to words).
std::vector<uint32_t> frame_buffer_pixels();

}  // namespace sim::detail
