// The module's imports that the kernel binds by identifier: the drawing
// library (late-bound, attribute 0x4009: the module loads before the library
// exists) and the firmware bridge's model query. On the host a stub slot holds
// the bound address; the loader of the simulated console fills it.
#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/module.h"

extern "C" void sim_unbound_import(const char* lib, uint32_t nid);

namespace {

const uint32_t treva_menu_nids[5] = {NID_MENU_SETUP, NID_MENU_ACQUIRE_DISPLAY, NID_MENU_PRINT, NID_MENU_FILL_RECT,
                                     NID_MENU_FRAME_RECT};
void* treva_menu_stubs[5];

const uint32_t kubridge_nids[1] = {NID_KU_KERNEL_GET_MODEL};
void* kubridge_stubs[1];

template <typename Fn>
Fn bound(void* const* stubs, const uint32_t* nids, int i, const char* lib) {
    if (!stubs[i]) sim_unbound_import(lib, nids[i]);
    return reinterpret_cast<Fn>(stubs[i]);
}

}  // namespace

extern "C" const ImportEntry module_imports[2] = {
    {"trevaMenu", 0x0011, IMPORT_ATTR_LATE_BIND, 5, 0, 5, treva_menu_nids, treva_menu_stubs},
    {"KUBridge", 0x0011, IMPORT_ATTR_DEFAULT, 5, 0, 1, kubridge_nids, kubridge_stubs},
};

extern "C" {

int32_t menu_setup(int32_t mode) {
    using Fn = int32_t (*)(int32_t);
    return bound<Fn>(treva_menu_stubs, treva_menu_nids, 0, "trevaMenu")(mode);
}

int32_t menu_acquire_display(int32_t a, int32_t b, MenuCanvas* canvas) {
    using Fn = int32_t (*)(int32_t, int32_t, MenuCanvas*);
    return bound<Fn>(treva_menu_stubs, treva_menu_nids, 1, "trevaMenu")(a, b, canvas);
}

int32_t menu_print(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* text, MenuCanvas* canvas) {
    using Fn = int32_t (*)(int32_t, int32_t, uint32_t, uint32_t, const char*, MenuCanvas*);
    return bound<Fn>(treva_menu_stubs, treva_menu_nids, 2, "trevaMenu")(x, y, fg, bg, text, canvas);
}

int32_t menu_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, MenuCanvas* canvas) {
    using Fn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, uint32_t, MenuCanvas*);
    return bound<Fn>(treva_menu_stubs, treva_menu_nids, 3, "trevaMenu")(x1, y1, x2, y2, color, canvas);
}

int32_t menu_frame_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, MenuCanvas* canvas) {
    using Fn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, uint32_t, MenuCanvas*);
    return bound<Fn>(treva_menu_stubs, treva_menu_nids, 4, "trevaMenu")(x1, y1, x2, y2, color, canvas);
}

int32_t kuKernelGetModel(void) {
    using Fn = int32_t (*)();
    return bound<Fn>(kubridge_stubs, kubridge_nids, 0, "KUBridge")();
}

}  // extern "C"
