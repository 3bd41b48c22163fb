// The on-screen keyboard: a name edited with the d-pad on a grid of the
// characters a FAT name may hold.
//
// Only what changed is drawn again: a cursor move repaints the key it left
// and the key it reached, a typed character the name's lines. Everything
// else the screen keeps.
#include <stdint.h>

#include "base/base.h"
#include "base/text.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "ui/ui.h"

namespace {

enum KeyKind : uint8_t { KEY_CHAR, KEY_SPACE, KEY_SHIFT, KEY_BACK, KEY_DONE, KEY_CANCEL };

struct Key {
    uint8_t row;
    uint8_t column;
    uint8_t span;  // columns taken
    KeyKind kind;
    char ch;            // KEY_CHAR: the character typed (a letter as a capital)
    const char* label;  // the other kinds: the word shown
};

constexpr int32_t kColumns = 13;
constexpr int32_t kRows = 6;
constexpr int32_t kGridX = 84;
constexpr int32_t kGridY = 84;
constexpr int32_t kKeyWidth = 24;
constexpr int32_t kRowPitch = 18;

// Letters, digits and every ASCII character besides them that a FAT long
// name may hold (all but \ / : * ? " < > |); the blank is "space".
constexpr char kCharRows[4][kColumns + 1] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789.-_",
                                             "!#$%&'()+,;=@"};
constexpr char kLastChars[] = "[]^`{}~";
constexpr int32_t kLastCharCount = sizeof kLastChars - 1;
constexpr int32_t kKeyCount = 4 * kColumns + kLastCharCount + 1 + 4;

struct KeyTable {
    Key keys[kKeyCount];
};

constexpr KeyTable make_keys() {
    KeyTable t{};
    int32_t n = 0;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < kColumns; ++c)
            t.keys[n++] = Key{uint8_t(r), uint8_t(c), 1, KEY_CHAR, kCharRows[r][c], nullptr};
    for (int32_t c = 0; c < kLastCharCount; ++c)
        t.keys[n++] = Key{4, uint8_t(c), 1, KEY_CHAR, kLastChars[c], nullptr};
    t.keys[n++] =
        Key{4, uint8_t(kLastCharCount), uint8_t(kColumns - kLastCharCount), KEY_SPACE, ' ', "space"};
    t.keys[n++] = Key{5, 0, 3, KEY_SHIFT, 0, "shift"};
    t.keys[n++] = Key{5, 3, 3, KEY_BACK, 0, "back"};
    t.keys[n++] = Key{5, 6, 3, KEY_DONE, 0, "done"};
    t.keys[n++] = Key{5, 9, 4, KEY_CANCEL, 0, "cancel"};
    return t;
}
constexpr KeyTable kKeys = make_keys();

// Where the name and its cursor are drawn: two lines of up to kLineCells
// cells, the second holding what the first cannot.
constexpr int32_t kTitleY = 20;
constexpr int32_t kNameX = 4;
constexpr int32_t kNameY = 36;
constexpr int32_t kNamePitch = 12;
constexpr uint32_t kLineCells = 56;
constexpr int32_t kReasonY = 64;

// The keyboard's state, static: off the 4 KiB stack.
struct Keyboard {
    char* name;
    uint32_t capacity;
    uint32_t length;
    uint32_t at;  // the text cursor: a byte offset on a character's first byte, or the length
    int32_t row;
    int32_t column;
    bool lower;
    // The text cursor's bar as last drawn.
    int32_t bar_x;
    int32_t bar_y;
    int32_t bar_width;
};
Keyboard kb;
char key_text[2];

int32_t key_at(int32_t row, int32_t column) {
    for (int32_t i = 0; i < kKeyCount; ++i) {
        const Key& k = kKeys.keys[i];
        if (k.row == row && column >= k.column && column < k.column + k.span) return i;
    }
    return 0;
}

bool is_letter(char c) {
    return c >= 'A' && c <= 'Z';
}

void draw_key(int32_t index, bool selected) {
    const Key& k = kKeys.keys[index];
    const uint32_t fg = selected ? select_color : foreground_color;
    const int32_t x = kGridX + kKeyWidth * k.column;
    const int32_t y = kGridY + kRowPitch * k.row;
    if (k.kind == KEY_CHAR) {
        key_text[0] = kb.lower && is_letter(k.ch) ? static_cast<char>(k.ch + ('a' - 'A')) : k.ch;
        menu_print(x + 8, y, fg, background_color, key_text, &menu_canvas);
    } else {
        menu_print(x + 4, y, fg, background_color, k.label, &menu_canvas);
    }
}

// Where the second line starts: the most bytes that fit the first without
// parting a Shift-JIS pair.
uint32_t line_split() {
    uint32_t split = 0;
    while (split < kb.length) {
        uint32_t step = is_lead_byte(static_cast<uint8_t>(kb.name[split])) && split + 1 < kb.length ? 2 : 1;
        if (split + step > kLineCells) break;
        split += step;
    }
    return split;
}

// The bytes of the character before the text cursor: a pair goes as one.
uint32_t step_back() {
    uint32_t i = 0, last = 0;
    while (i < kb.at) {
        last = i;
        i += is_lead_byte(static_cast<uint8_t>(kb.name[i])) && i + 1 < kb.length ? 2 : 1;
    }
    return kb.at - last;
}

uint32_t step_forward() {
    if (kb.at >= kb.length) return 0;
    return is_lead_byte(static_cast<uint8_t>(kb.name[kb.at])) && kb.at + 1 < kb.length ? 2 : 1;
}

void draw_name() {
    const uint32_t split = line_split();
    char saved = kb.name[split];
    kb.name[split] = '\0';
    print_line(kNameX, kNameY, foreground_color, background_color, "%s", kb.name);
    kb.name[split] = saved;
    print_line(kNameX, kNameY + kNamePitch, foreground_color, background_color, "%s", kb.name + split);
    // The cursor: a bar under the character it stands on (or the cell after
    // the name), two pixels high.
    for (int32_t line = 0; line < 2; ++line) {
        const int32_t y = kNameY + kNamePitch * line + 9;
        menu_fill_rect(0, y, SCREEN_WIDTH, y + 2, background_color, &menu_canvas);
    }
    // At the end of a name that fills the first line the cursor starts the
    // second.
    const bool second = kb.at > split || (kb.at == split && (split < kb.length || kb.length >= kLineCells));
    const uint32_t cell = second ? kb.at - split : kb.at;
    const int32_t x = kNameX + TEXT_CELL * static_cast<int32_t>(cell);
    const int32_t y = kNameY + kNamePitch * (second ? 1 : 0) + 9;
    const int32_t width = step_forward() == 2 ? 2 * TEXT_CELL : TEXT_CELL;
    menu_fill_rect(x, y, x + width, y + 2, select_color, &menu_canvas);
    kb.bar_x = x;
    kb.bar_y = y;
    kb.bar_width = width;
}

void draw_reason(const char* reason) {
    print_line(kNameX, kReasonY, select_color, background_color, "%s", reason != nullptr ? reason : "");
}

void draw_all(const char* title) {
    menu_fill_rect(0, 13, SCREEN_WIDTH, 261, background_color, &menu_canvas);
    menu_print(kNameX, kTitleY, foreground_color, background_color, title, &menu_canvas);
    draw_name();
    const int32_t selected = key_at(kb.row, kb.column);
    for (int32_t i = 0; i < kKeyCount; ++i) draw_key(i, i == selected);
    draw_help_bar(4);
}

void insert(char c) {
    if (kb.length + 1 >= kb.capacity) return;
    for (uint32_t i = kb.length + 1; i > kb.at; --i) kb.name[i] = kb.name[i - 1];
    kb.name[kb.at] = c;
    ++kb.length;
    ++kb.at;
}

void erase_back() {
    const uint32_t n = step_back();
    if (n == 0) return;
    for (uint32_t i = kb.at; i <= kb.length; ++i) kb.name[i - n] = kb.name[i];
    kb.length -= n;
    kb.at -= n;
}

// A d-pad step: the key the cursor reaches. Rows and columns wrap; a
// sideways step leaves a wide key by its edge.
void move_cursor(uint32_t button) {
    const Key& k = kKeys.keys[key_at(kb.row, kb.column)];
    if (button == PSP_CTRL_UP) kb.row = kb.row == 0 ? kRows - 1 : kb.row - 1;
    if (button == PSP_CTRL_DOWN) kb.row = kb.row == kRows - 1 ? 0 : kb.row + 1;
    if (button == PSP_CTRL_LEFT) kb.column = k.column == 0 ? kColumns - 1 : k.column - 1;
    if (button == PSP_CTRL_RIGHT) kb.column = k.column + k.span >= kColumns ? 0 : k.column + k.span;
}

}  // namespace

int32_t keyboard_edit(const char* title, char* name, uint32_t capacity, KeyboardCommit commit) {
    kb.name = name;
    kb.capacity = capacity;
    kb.length = bounded_length(name, capacity);
    if (kb.length >= capacity) kb.length = capacity - 1;
    name[kb.length] = '\0';
    kb.at = kb.length;
    kb.row = 0;
    kb.column = 0;
    kb.lower = false;
    draw_all(title);

    constexpr uint32_t kMoves[] = {PSP_CTRL_UP, PSP_CTRL_DOWN, PSP_CTRL_LEFT, PSP_CTRL_RIGHT};
    uint32_t previous = 0;
    while (menu_running) {
        sceKernelDelayThread(1);
        sceDisplayWaitVblankStart();
        // The cursor's bar again, unchanged: the drawing library skips it,
        // but a fill is where it asks the display, and so learns of a
        // display that switched buffers and repaints the keyboard there.
        menu_fill_rect(kb.bar_x, kb.bar_y, kb.bar_x + kb.bar_width, kb.bar_y + 2, select_color, &menu_canvas);
        SceCtrlData pad;
        read_pad(&pad);
        const uint32_t now = pad.Buttons;
        const int32_t before = key_at(kb.row, kb.column);
        bool acted = false;
        // One thing a frame, as in the lists.
        for (uint32_t button : kMoves) {
            if (key_repeat(button, now, previous, REPEAT_FIRST_US, REPEAT_INTERVAL_US) == 0) continue;
            move_cursor(button);
            const int32_t after = key_at(kb.row, kb.column);
            if (after != before) {
                draw_key(before, false);
                draw_key(after, true);
            }
            acted = true;
            break;
        }
        if (!acted &&
            key_repeat(PSP_CTRL_LTRIGGER, now, previous, REPEAT_FIRST_US, REPEAT_INTERVAL_US) != 0) {
            kb.at -= step_back();
            draw_name();
        } else if (!acted &&
                   key_repeat(PSP_CTRL_RTRIGGER, now, previous, REPEAT_FIRST_US, REPEAT_INTERVAL_US) != 0) {
            kb.at += step_forward();
            draw_name();
        } else if (!acted &&
                   key_repeat(confirm_button, now, previous, REPEAT_FIRST_US, REPEAT_INTERVAL_US) != 0) {
            const Key& k = kKeys.keys[before];
            switch (k.kind) {
                case KEY_CHAR:
                    insert(kb.lower && is_letter(k.ch) ? static_cast<char>(k.ch + ('a' - 'A')) : k.ch);
                    break;
                case KEY_SPACE:
                    insert(' ');
                    break;
                case KEY_BACK:
                    erase_back();
                    break;
                case KEY_SHIFT:
                    kb.lower = !kb.lower;
                    for (int32_t i = 0; i < kKeyCount; ++i)
                        if (is_letter(kKeys.keys[i].ch)) draw_key(i, i == before);
                    break;
                case KEY_CANCEL:
                    return 0;
                case KEY_DONE: {
                    const char* reason = commit(kb.name);
                    if (reason == nullptr) return 1;
                    draw_reason(reason);
                    break;
                }
            }
            if (k.kind == KEY_CHAR || k.kind == KEY_SPACE || k.kind == KEY_BACK) {
                draw_name();
                draw_reason(nullptr);
            }
        } else if (!acted && (now & cancel_button) != 0 && (previous & cancel_button) == 0) {
            return 0;
        }
        previous = now;
    }
    return 0;
}
