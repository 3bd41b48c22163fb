// Screen and input: text output, boxes, the header and
// help bar, pad input helpers and the choice list.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "platform/kernel.h"

void print_at(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void print_line(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void draw_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t frame, uint32_t fill, uint32_t step_delay);
void draw_header(const char* path);
void draw_help_bar(int32_t variant);

enum : uint32_t {
    // The seventeen buttons a setting can name (button_names): every one the
    // user presses. HOLD and the status bits after it are switches and states
    // that stay where they are, not buttons to let go.
    RELEASE_MASK = PSP_CTRL_SELECT | PSP_CTRL_START | PSP_CTRL_UP | PSP_CTRL_RIGHT | PSP_CTRL_DOWN |
                   PSP_CTRL_LEFT | PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER | PSP_CTRL_TRIANGLE | PSP_CTRL_CIRCLE |
                   PSP_CTRL_CROSS | PSP_CTRL_SQUARE | PSP_CTRL_HOME | PSP_CTRL_NOTE | PSP_CTRL_SCREEN |
                   PSP_CTRL_VOLUP | PSP_CTRL_VOLDOWN,
    // The volume and screen keys adjust the console itself: they answer no
    // question of the menu.
    PRESS_MASK = RELEASE_MASK & ~(PSP_CTRL_VOLUP | PSP_CTRL_VOLDOWN | PSP_CTRL_SCREEN),
};

// A held direction moves every cursor of the menu alike: at once, again after
// 0.3 s, then every 0.1 s.
constexpr uint32_t REPEAT_FIRST_US = 300000;
constexpr uint32_t REPEAT_INTERVAL_US = 100000;

extern uint8_t repeat_first_pending;
extern uint32_t repeat_last_time;

void read_pad(SceCtrlData* record);
void wait_release();
void wait_press();
int32_t key_repeat_step(uint32_t mask, uint32_t now, uint32_t previous, uint32_t first_delay, uint32_t interval,
                        uint8_t& pending, uint32_t& last_time);
int32_t key_repeat(uint32_t mask, uint32_t now, uint32_t previous, uint32_t first_delay, uint32_t interval);

int32_t choose_from_list(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* const* items);

// The on-screen keyboard: edits the name in place (capacity bytes with its
// terminator) on a grid of the characters a FAT name may hold. Asked when
// "done" is chosen, commit gives nullptr when it took the name, or the
// reason it was refused, which the keyboard shows on a line of its own while
// the user edits on. 1 when commit took the name; 0 on cancel or when the
// visit ends (the name may then hold the user's edits).
typedef const char* (*KeyboardCommit)(const char* name);
int32_t keyboard_edit(const char* title, char* name, uint32_t capacity, KeyboardCommit commit);
