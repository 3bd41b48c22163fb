// The drawing library's operations, as it exports them (lib/trevamenu/module.cpp)
// and as the simulated console calls them on its own frame buffer.
#pragma once

#include <stdint.h>

#include "platform/menu.h"

extern "C" {
int32_t trevamenu_setup(int32_t mode);
int32_t trevamenu_acquire_display(int32_t a, int32_t b, MenuCanvas* canvas);
int32_t trevamenu_print(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* text, MenuCanvas* canvas);
int32_t trevamenu_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, MenuCanvas* canvas);
int32_t trevamenu_frame_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, MenuCanvas* canvas);
// Forgets all the library holds, as a fresh load of it would.
void trevamenu_reset(void);
}
