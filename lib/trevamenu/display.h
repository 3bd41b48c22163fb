// The one kernel service the drawing library uses: the display's current
// frame buffer (sceDisplay_driver).
#pragma once

#include <stdint.h>

#include "draw/pixels.h"

enum : int32_t {
    DISPLAY_PIXEL_565 = draw::PIXEL_565,
    DISPLAY_PIXEL_5551 = draw::PIXEL_5551,
    DISPLAY_PIXEL_4444 = draw::PIXEL_4444,
    DISPLAY_PIXEL_8888 = draw::PIXEL_8888,
};

extern "C" int32_t sceDisplayGetFrameBuf(void** topaddr, int32_t* bufferwidth, int32_t* pixelformat, int32_t sync);
