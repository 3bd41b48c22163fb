// The one kernel service the drawing library uses: the display's current
// frame buffer (sceDisplay_driver).
#pragma once

#include <stdint.h>

enum : int32_t {
    DISPLAY_PIXEL_565 = 0,
    DISPLAY_PIXEL_5551 = 1,
    DISPLAY_PIXEL_4444 = 2,
    DISPLAY_PIXEL_8888 = 3,
};

extern "C" int32_t sceDisplayGetFrameBuf(void** topaddr, int32_t* bufferwidth, int32_t* pixelformat, int32_t sync);
