// The menu-drawing library "trevaMenu": a separately loaded module whose five
// operations carry all of the module's drawing. The module imports them with
// the late-binding attribute 0x4009, so they stay unbound until the library is
// loaded (see platform/module.h); none may be called before that.
#pragma once

#include <stdint.h>

// Five words in the module's zero-initialised storage. The library gives them
// meaning; the module only puts the address of its 36-byte scratch block into
// the first one (a real pointer, whatever the host's pointer width).
struct MenuCanvas {
    void* scratch;
    uint32_t words[4];
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MenuCanvas) == 20);
#endif

extern MenuCanvas menu_canvas;

// The screen the library draws on: origin top left, a rectangle's second
// corner one past its last pixel. Text sits in square cells, 8 pixels per byte
// (a Shift-JIS pair takes two).
constexpr int32_t SCREEN_WIDTH = 480;
constexpr int32_t SCREEN_HEIGHT = 272;
constexpr int32_t TEXT_CELL = 8;

// Identifiers under which the library exports its operations.
enum : uint32_t {
    NID_MENU_SETUP = 0x483DAE95,
    NID_MENU_ACQUIRE_DISPLAY = 0x7AD3AB39,
    NID_MENU_PRINT = 0xE78FBB5D,
    NID_MENU_FILL_RECT = 0x6F97BC8F,
    NID_MENU_FRAME_RECT = 0x76352024,
};

// The five operations, declared from the table of console calls.
extern "C" {
#define KELBO_BOUND(library, identifier, origin, name, service, id, result, parameters) \
    KELBO_DECLARE_MENU_##library(result name parameters)
#define KELBO_DECLARE_MENU_KUBridge(declaration)  // platform/kernel.h
#define KELBO_DECLARE_MENU_trevaMenu(declaration) declaration;
#include "platform/calls.def"
#undef KELBO_DECLARE_MENU_KUBridge
#undef KELBO_DECLARE_MENU_trevaMenu
}
