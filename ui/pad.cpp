// Pad input: one read, the waits for release and press, and the held-key
// repeat that moves every cursor of the menu.
#include "base/base.h"
#include "platform/kernel.h"
#include "ui/ui.h"

// One repeat state for every key and every screen: a fresh press of any key
// restarts the first delay for whichever key is held next.
uint8_t repeat_first_pending = 0;
uint32_t repeat_last_time = 0;

namespace {

constexpr uint32_t WAIT_PAUSE_US = 100;

}  // namespace

// A refused read leaves the record untouched; it then reads as nothing held,
// never as whatever the caller's stack happened to hold (a stray confirm bit
// would pick an item of a menu).
void read_pad(SceCtrlData* record) {
    memset(record, 0, sizeof *record);
    sceCtrlPeekBufferPositive(record, 1);
}

void wait_release() {
    SceCtrlData pad;
    for (;;) {
        if (menu_running == 0) return;
        read_pad(&pad);
        // The volume and screen keys count too: one still held when a dialog
        // closes would otherwise reach the next screen as a fresh press.
        if ((pad.Buttons & RELEASE_MASK) == 0) return;
        sceKernelDelayThread(WAIT_PAUSE_US);
    }
}

void wait_press() {
    SceCtrlData pad;
    for (;;) {
        if (menu_running == 0) return;
        read_pad(&pad);
        // Volume and screen keys adjust the console itself; they answer no
        // question of the menu.
        if ((pad.Buttons & PRESS_MASK) != 0) return;
        sceKernelDelayThread(WAIT_PAUSE_US);
    }
}

int32_t key_repeat_step(uint32_t mask, uint32_t now, uint32_t previous, uint32_t first_delay, uint32_t interval,
                        uint8_t& pending, uint32_t& last_time) {
    const uint32_t pressed = now & mask;
    const uint32_t held = pressed & previous;
    if (held == mask) {
        // Unsigned differences: the microsecond clock wraps about every 71
        // minutes, and a wrap between two readings must not stall the key.
        const uint32_t elapsed = sceKernelLibcClock() - last_time;
        if (pending != 0) {
            if (elapsed < first_delay) return 0;
            pending = 0;
            last_time = sceKernelLibcClock();
            return 1;
        }
        if (elapsed < interval) return 0;
        last_time = sceKernelLibcClock();
        return 1;
    }
    if (pressed == mask) {
        last_time = sceKernelLibcClock();
        pending = 1;
        return 1;
    }
    return 0;
}

int32_t key_repeat(uint32_t mask, uint32_t now, uint32_t previous, uint32_t first_delay, uint32_t interval) {
    return key_repeat_step(mask, now, previous, first_delay, interval, repeat_first_pending, repeat_last_time);
}
