// The measurement program: the module's browser over a folder of 256 entries
// and the drawing library, both as built for the console, driven through one
// scripted visit. count.py cuts the trace at each pad read and each vertical
// blank and names the pieces.
#include <stdint.h>

#include "browser/browser.h"
#include "core/core.h"
#include "lib/trevamenu/menu.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"

extern "C" {

// The display's buffer in plain memory: qemu cannot map the console's
// uncached window, and the library built for this program writes straight
// to the address the display gives.
__attribute__((aligned(64))) uint32_t bench_frame_buffer[512 * 272];

// The visit, one entry per pad read: the browser's first frame reads once
// (wait_release), then one read per pass.
extern const uint32_t bench_pad_script[];
extern const int32_t bench_pad_script_length;
const uint32_t bench_pad_script[] = {
    0,                // the program's own read: the listing is done
    0,                // the first frame's wait for release
    0,                // pass 1
    PSP_CTRL_DOWN,    // pass 2: the cursor moves, drawn by pass 3
    0,                // pass 3
    PSP_CTRL_CROSS,   // pass 4: the entry menu opens
    0,                // its wait for release
    0, 0,             // two frames of its list
    PSP_CTRL_CIRCLE,  // closes it
    0,                // its wait for release; the browser clears and redraws
    0,                // pass 5
    PSP_CTRL_START,   // pass 6: the folder is listed again, a new listing
    0,                // its wait for release
    0,                // pass 7
    0,                // pass 8
    PSP_CTRL_CIRCLE,  // pass 9: leave
};
const int32_t bench_pad_script_length = sizeof bench_pad_script / sizeof bench_pad_script[0];

int32_t bench_main();
}

namespace {

// The game's last picture: stripes no menu cell matches.
void paint_game() {
    for (int32_t y = 0; y < 272; ++y)
        for (int32_t x = 0; x < 512; ++x) bench_frame_buffer[y * 512 + x] = 0xFF000000u | (uint32_t)(x * 7 + y * 13);
}

// The kernel's loader binds a late import by turning its stub into a jump.
void bind(void* stub, void* target) {
    uint32_t* code = static_cast<uint32_t*>(stub);
    code[0] = 0x08000000u | ((reinterpret_cast<uintptr_t>(target) >> 2) & 0x03FFFFFFu);  // j target
    code[1] = 0;                                                                            // nop
}

}  // namespace

int32_t bench_main() {
    bind(reinterpret_cast<void*>(&menu_setup), reinterpret_cast<void*>(&trevamenu_setup));
    bind(reinterpret_cast<void*>(&menu_acquire_display), reinterpret_cast<void*>(&trevamenu_acquire_display));
    bind(reinterpret_cast<void*>(&menu_print), reinterpret_cast<void*>(&trevamenu_print));
    bind(reinterpret_cast<void*>(&menu_fill_rect), reinterpret_cast<void*>(&trevamenu_fill_rect));
    bind(reinterpret_cast<void*>(&menu_frame_rect), reinterpret_cast<void*>(&trevamenu_frame_rect));
    trevamenu_reset();

    static uint8_t scratch[36];
    menu_canvas.scratch = scratch;
    foreground_color = 0xFFFFFFFFu;
    background_color = 0xFF402010u;
    select_color = 0xFF00FF80u;
    confirm_button = PSP_CTRL_CROSS;
    cancel_button = PSP_CTRL_CIRCLE;
    const char dir[] = "ms0:/MUSIC/";
    for (uint32_t i = 0; i < sizeof dir; ++i) current_dir[i] = dir[i];
    relist_directory();
    paint_game();
    // Marks the start of the visit in the trace.
    SceCtrlData pad;
    sceCtrlPeekBufferPositive(&pad, 1);

    menu_running = 1;
    browser_run();
    return menu_running == 1 ? 0 : 1;
}
