// The module's bottom layer: what every module folder shares. It reaches
// nothing but platform/, so core/, settings/, ui/, browser/ and copy/ include
// it (and base/text.h) without including each other.
#pragma once

#include <stdint.h>

// 1 while a menu visit is live. The system-event handler clears it from the
// kernel's context, so every loop reads it afresh on each pass.
extern volatile int32_t menu_running;

// A stored path (the browser's directory, the clipboard's, home_path): 127
// bytes and the terminator.
constexpr uint32_t PATH_CAPACITY = 128;
// A directory joined with a name: 255 bytes and the terminator.
constexpr uint32_t JOINED_PATH_CAPACITY = 256;
