// The measurement program: the module's browser over a folder of 256 entries
// and the drawing library, both as built for the console (bench/console/build.sh),
// driven through one scripted visit. count.py cuts the trace at each pad read and each vertical
// blank and names the pieces.
#include <stdint.h>

#include "browser/browser.h"
#include "core/core.h"
#include "lib/trevamenu/menu.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

extern "C" {

// The display's two buffers as the library reaches them through the measured
// copy's window (bench/console/measured.py, kernel.cpp).
constexpr uintptr_t kBenchFrameBuffers = 0x24000000u;
constexpr uint32_t kBenchBufferBytes = 0x88000u;  // 512 x 272 pixels of 32 bits
void* bench_map(void* address, uint32_t length);
extern int32_t bench_format;

// The visit, one entry per pad read: the browser's first frame reads once
// (wait_release), then one read per pass.
constexpr uint32_t kFlip = 0x80000000u;  // from this read on the display shows its other buffer
constexpr uint32_t kMoreActions = 0x40000000u;  // from this read on more_actions is on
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
    PSP_CTRL_START,   // pass 6: the folder is listed again, a new listing (short names)
    0,                // its wait for release
    0,                // pass 7
    0,                // pass 8
    PSP_CTRL_START,   // pass 9: listed again (66-byte names)
    0,                // its wait for release
    0,                // pass 10
    0,                // pass 11
    PSP_CTRL_START,   // pass 12: listed again (Shift-JIS names)
    0,                // its wait for release
    0,                // pass 13
    0,                // pass 14
    kFlip,            // pass 15; the display shows its other buffer before pass 16 draws
    0,                // pass 16
    kMoreActions,     // pass 17; more_actions is on from here
    // Passes 18 to 64: SQUARE marks a row (and its wait for release), DOWN
    // moves on; the 24 rows on screen end up marked, each bar drawn once.
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0, PSP_CTRL_DOWN,
    PSP_CTRL_SQUARE, 0,
    0,                // pass 65
    0,                // pass 66: nothing changed, 24 marked rows
    0,                // pass 67
    PSP_CTRL_CIRCLE,  // pass 68: leave
    0,                // its wait for release; the driver then opens the keyboard
    0,                // keyboard pass 1
    0,                // keyboard pass 2
    PSP_CTRL_RIGHT,   // keyboard pass 3: the cursor moves to the next key
    0,                // keyboard pass 4
    PSP_CTRL_CIRCLE,  // keyboard pass 5: cancel
};
const int32_t bench_pad_script_length = sizeof bench_pad_script / sizeof bench_pad_script[0];

int32_t bench_main(int32_t argc, char** argv);
}

namespace {

// The game's last pictures in both buffers: stripes no menu cell matches.
void paint_game() {
    for (uint32_t buffer = 0; buffer < 2; ++buffer) {
        const uintptr_t base = kBenchFrameBuffers + buffer * kBenchBufferBytes;
        for (uint32_t y = 0; y < 272; ++y)
            for (uint32_t x = 0; x < 512; ++x) {
                const uint32_t v = 0xFF000000u | (x * 7 + y * 13 + buffer * 5);
                if (bench_format == 3) reinterpret_cast<uint32_t*>(base)[y * 512 + x] = v;
                else reinterpret_cast<uint16_t*>(base)[y * 512 + x] = (uint16_t)v;
            }
    }
}

// The keyboard's "done" is never chosen in the visit.
const char* take_name(const char*) { return nullptr; }
char keyboard_name[81] = "NEW FOLDER";

// The kernel's loader binds a late import by turning its stub into a jump.
void bind(void* stub, void* target) {
    uint32_t* code = static_cast<uint32_t*>(stub);
    code[0] = 0x08000000u | ((reinterpret_cast<uintptr_t>(target) >> 2) & 0x03FFFFFFu);  // j target
    code[1] = 0;                                                                            // nop
}

}  // namespace

// argv[1]: the display's pixel format, 0 to 3 (3, 32-bit pixels, when absent).
int32_t bench_main(int32_t argc, char** argv) {
    if (argc > 1 && argv[1][0] >= '0' && argv[1][0] <= '3') bench_format = argv[1][0] - '0';
    if (bench_map(reinterpret_cast<void*>(kBenchFrameBuffers), 2 * kBenchBufferBytes) == nullptr) return 2;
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
    // The on-screen keyboard over what the browser left, as the entry menu
    // opens it for a new folder.
    if (menu_running != 1 || keyboard_edit("new folder", keyboard_name, sizeof keyboard_name, take_name) != 0)
        return 1;
    return menu_running == 1 ? 0 : 1;
}
