// Screen and input: bounded formatting and text output, boxes, the header and
// help bar, pad input helpers and the choice list.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "platform/kernel.h"

struct BoundedSink {
    char* buffer;
    const uint32_t* limit;
    uint32_t count;
};

void bounded_sink_put(void* sink, int32_t value);
uint32_t format_bounded(char* buffer, uint32_t limit, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
uint32_t format_bounded_list(char* buffer, uint32_t limit, const char* format, va_list args);
void print_at(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void print_line(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
bool is_lead_byte(uint8_t b);

void draw_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t frame, uint32_t fill, uint32_t step_delay);
void draw_header(const char* path);
void draw_help_bar(int32_t variant);

enum : uint32_t {
    RELEASE_MASK = 0xF1F3F9,
    PRESS_MASK = 0x81F3F9,
};

extern uint8_t repeat_first_pending;
extern uint32_t repeat_last_time;

void read_pad(SceCtrlData* record);
void wait_release();
void wait_press();
int32_t key_repeat_step(uint32_t mask, uint32_t now, uint32_t previous, uint32_t first_delay, uint32_t interval,
                        uint8_t& pending, uint32_t& last_time);
int32_t key_repeat(uint32_t mask, uint32_t now, uint32_t previous, uint32_t first_delay, uint32_t interval);

int32_t choose_from_list(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* const* items);
