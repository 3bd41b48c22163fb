// The simulator program's window: the console's screen scaled, the pad on the
// keyboard and on game controllers, the console running on the wall clock.
#include "tools/kelbo-sim/interactive.h"

#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/core.h"
#include "draw/glyphs.h"
#include "settings/settings.h"
#include "sim/sim.h"
#include "tools/kelbo-sim/dormant.h"
#include "tools/kelbo-sim/quit.h"
#include "tools/kelbo-sim/record.h"
#include "tools/kelbo-sim/script.h"

namespace kelbo_sim {

namespace {

constexpr int kW = 480, kH = 272;
constexpr uint64_t kFrameUs = 16'667;
constexpr int32_t kSuspendQuery = 0x100;

enum : uint32_t {
    SELECT = 0x1, START = 0x8, UP = 0x10, RIGHT = 0x20, DOWN = 0x40, LEFT = 0x80, LTRIGGER = 0x100,
    RTRIGGER = 0x200, TRIANGLE = 0x1000, CIRCLE = 0x2000, CROSS = 0x4000, SQUARE = 0x8000, HOME = 0x10000,
    VOLUP = 0x100000, VOLDOWN = 0x200000, SCREEN = 0x400000, NOTE = 0x800000,
};

struct Key {
    SDL_Keycode key;
    uint32_t button;
};
// The keys of the best-known open-source emulator of the console, and keys
// of our own for the buttons a game does not use.
constexpr Key kKeys[] = {
    {SDLK_UP, UP},         {SDLK_DOWN, DOWN},        {SDLK_LEFT, LEFT},          {SDLK_RIGHT, RIGHT},
    {SDLK_z, CROSS},       {SDLK_x, CIRCLE},         {SDLK_a, SQUARE},           {SDLK_s, TRIANGLE},
    {SDLK_q, LTRIGGER},    {SDLK_w, RTRIGGER},       {SDLK_SPACE, START},        {SDLK_RETURN, SELECT},
    {SDLK_KP_ENTER, SELECT}, {SDLK_n, NOTE},         {SDLK_h, HOME},             {SDLK_b, SCREEN},
    {SDLK_PAGEUP, VOLUP},  {SDLK_PAGEDOWN, VOLDOWN},
};

struct PadButton {
    SDL_GameControllerButton b;
    uint32_t button;
};
constexpr PadButton kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, CROSS},           {SDL_CONTROLLER_BUTTON_B, CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, SQUARE},          {SDL_CONTROLLER_BUTTON_Y, TRIANGLE},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, LTRIGGER}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, RTRIGGER},
    {SDL_CONTROLLER_BUTTON_START, START},       {SDL_CONTROLLER_BUTTON_BACK, SELECT},
    {SDL_CONTROLLER_BUTTON_GUIDE, HOME},        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, NOTE},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, SCREEN},  {SDL_CONTROLLER_BUTTON_DPAD_UP, UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, DOWN},    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, RIGHT},
};

const char* const kHelp[] = {
    "kelbo-sim keys                     F1: close",
    "",
    "arrow keys  directions",
    "Z           CROSS     (confirm)",
    "X           CIRCLE    (cancel)",
    "A           SQUARE",
    "S           TRIANGLE",
    "Q           LTRIGGER  (parent folder)",
    "W           RTRIGGER  (open folder)",
    "Space       START     (reload)",
    "Enter       SELECT    (home folder)",
    "N           NOTE",
    "H           HOME",
    "B           SCREEN",
    "Page Up     VOLUP",
    "Page Down   VOLDOWN",
    "F2          screenshot (PNG, current folder)",
    "F12         suspend query (closes the menu)",
    "",
    "With swap_xo = true CIRCLE confirms and",
    "CROSS cancels: the legend says which.",
    "",
    "Game controller: A/B/X/Y CROSS/CIRCLE/",
    "SQUARE/TRIANGLE, shoulders and triggers",
    "L/R, Start, Back SELECT, Guide HOME,",
    "right stick press NOTE.",
};

// The console's button symbols, drawn in the legend where the text says
// \x01 (CROSS), \x02 (CIRCLE), \x03 (SQUARE) and \x04 (TRIANGLE), in the
// colours the console prints them in.
struct Symbol {
    uint8_t rows[8];
    uint32_t color;
};
constexpr Symbol kSymbols[] = {
    {{0x00, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x00}, 0xFFF0A060u},  // cross, blue
    {{0x00, 0x3C, 0x42, 0x42, 0x42, 0x42, 0x3C, 0x00}, 0xFF5050F0u},  // circle, red
    {{0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00}, 0xFFC080F0u},  // square, pink
    {{0x00, 0x18, 0x18, 0x24, 0x24, 0x42, 0x7E, 0x00}, 0xFF80E040u},  // triangle, green
};

constexpr int kLegendLines = 5;
constexpr int kLineHeight = 10;
constexpr int kLegendH = kLegendLines * kLineHeight + 4;
constexpr uint32_t kLegendBg = 0xFF302020u, kLegendFg = 0xFFE0E0E0u, kLegendAlert = 0xFF6060FFu;

// Text in the 8 x 8 font (and the symbols above) into a picture w pixels wide.
void draw_text(std::vector<uint32_t>& px, int w, int h, int x, int y, const std::string& text, uint32_t color) {
    for (unsigned char c : text) {
        uint32_t fg = color;
        uint8_t sym[8];
        bool is_symbol = c >= 1 && c <= 4;
        if (is_symbol) {
            std::memcpy(sym, kSymbols[c - 1].rows, 8);
            fg = kSymbols[c - 1].color;
        }
        uint64_t rows = is_symbol ? 0 : draw::glyph_rows(c);
        for (int r = 0; r < 8; ++r) {
            uint32_t bits = is_symbol ? sym[r] : draw::glyph_row(rows, r);
            for (int b = 0; b < 8; ++b)
                if (bits & (0x80 >> b) && x + b < w && y + r < h && x + b >= 0) px[(y + r) * w + x + b] = fg;
        }
        x += 8;
    }
}

// Dims the picture and writes the key map over it.
void draw_help(std::vector<uint32_t>& px) {
    for (int i = 0; i < kW * kH; ++i) px[i] = 0xFF000000u | ((px[i] >> 2) & 0x003F3F3Fu);
    int y = 6;
    for (const char* line : kHelp) {
        draw_text(px, kW, kH, 64, y, line, 0xFFFFFFFFu);
        y += 10;
    }
}

// The keyboard's name for a button, and the console's symbol where it has one.
std::string key_of(uint32_t button) {
    for (const Key& k : kKeys)
        if (k.button == button) {
            switch (k.key) {
                case SDLK_UP: return "Up";
                case SDLK_DOWN: return "Down";
                case SDLK_LEFT: return "Left";
                case SDLK_RIGHT: return "Right";
                case SDLK_SPACE: return "Space";
                case SDLK_RETURN: return "Enter";
                case SDLK_PAGEUP: return "PgUp";
                case SDLK_PAGEDOWN: return "PgDn";
                default: return std::string(1, static_cast<char>(std::toupper(static_cast<int>(k.key))));
            }
        }
    return "?";
}

std::string symbol_of(uint32_t button) {
    switch (button) {
        case CROSS: return "\x01";
        case CIRCLE: return "\x02";
        case SQUARE: return "\x03";
        case TRIANGLE: return "\x04";
    }
    return "";
}

std::string keys_of(uint32_t mask) {
    std::string s;
    for (uint32_t bit = 1; bit != 0; bit <<= 1)
        if (mask & bit) s += (s.empty() ? "" : "+") + key_of(bit);
    return s;
}

// What the legend shows: it follows the settings the plug-in has loaded (its
// hotkey, which button confirms) and says when the plug-in is dormant.
struct LegendState {
    uint32_t hotkey = 0, confirm = 0, cancel = 0;
    std::string status;
    bool alert = false;
    bool operator==(const LegendState& o) const {
        return hotkey == o.hotkey && confirm == o.confirm && cancel == o.cancel && status == o.status &&
               alert == o.alert;
    }
};

void draw_legend(std::vector<uint32_t>& px, const LegendState& st) {
    std::fill(px.begin(), px.end(), kLegendBg);
    for (int x = 0; x < kW; ++x) px[x] = 0xFF605050u;
    const std::string lines[4] = {
        "Z=\x01  X=\x02  A=\x03  S=\x04  Q=L  W=R  Space=START  Enter=SELECT",
        "arrows=directions  N=NOTE  H=HOME  B=SCREEN  PgUp/PgDn=VOL",
        "menu: hold " + keys_of(st.hotkey) + "   confirm " + key_of(st.confirm) + "=" + symbol_of(st.confirm) +
            "  cancel " + key_of(st.cancel) + "=" + symbol_of(st.cancel),
        "F1 all keys  F2 screenshot  F12 suspend  Ctrl+C quit",
    };
    int y = 4;
    for (const std::string& l : lines) {
        draw_text(px, kW, kLegendH, 4, y, l, kLegendFg);
        y += kLineHeight;
    }
    draw_text(px, kW, kLegendH, 4, y, st.status.substr(0, 59), st.alert ? kLegendAlert : kLegendFg);
}

// A picture kW wide and h high, 0xAABBGGRR words, into a 32-bit surface
// from its row y0 on, each pixel sc x sc; swap_rb: as 0xAARRGGBB words.
void put_scaled(SDL_Surface* target, int y0, const std::vector<uint32_t>& px, int h, int sc, bool swap_rb) {
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    const size_t pitch = static_cast<size_t>(target->pitch);
    for (int y = 0; y < h; ++y) {
        const uint32_t* from = px.data() + y * kW;
        uint8_t* row = static_cast<uint8_t*>(target->pixels) + (static_cast<size_t>(y0) + static_cast<size_t>(y) * sc) * pitch;
        uint32_t* to = reinterpret_cast<uint32_t*>(row);
        for (int x = 0; x < kW; ++x) {
            uint32_t p = from[x];
            if (swap_rb) p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
            for (int i = 0; i < sc; ++i) *to++ = p;
        }
        for (int i = 1; i < sc; ++i) std::memcpy(row + i * pitch, row, static_cast<size_t>(kW) * sc * 4);
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
}

uint32_t controller_buttons(const std::vector<SDL_GameController*>& pads) {
    uint32_t held = 0;
    constexpr Sint16 kDead = 16000;
    for (SDL_GameController* c : pads) {
        for (const PadButton& b : kPadButtons)
            if (SDL_GameControllerGetButton(c, b.b)) held |= b.button;
        if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kDead) held |= LTRIGGER;
        if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kDead) held |= RTRIGGER;
        Sint16 ax = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        Sint16 ay = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        if (ax < -kDead) held |= LEFT;
        if (ax > kDead) held |= RIGHT;
        if (ay < -kDead) held |= UP;
        if (ay > kDead) held |= DOWN;
    }
    return held;
}

uint32_t button_of_key(SDL_Keycode key) {
    for (const Key& k : kKeys)
        if (k.key == key) return k.button;
    return 0;
}

uint32_t button_of_pad(uint8_t b) {
    for (const PadButton& p : kPadButtons)
        if (p.b == b) return p.button;
    return 0;
}

// For automated runs (the tests under a virtual X server): leave after this
// many frames, and keep the last picture the window showed.
uint64_t env_frames() {
    const char* v = std::getenv("KELBO_SIM_QUIT_AFTER_FRAMES");
    return v && *v ? std::strtoull(v, nullptr, 10) : 0;
}

// For automated runs: key events put into the window's event queue at given
// frames, "FRAME:KEY:down", "FRAME:KEY:up" (KEY as SDL names it: Q, F2,
// Down) or "FRAME:close", separated by blanks. They take the path a real key
// takes from the event queue on.
struct Injected {
    uint64_t frame;
    SDL_Keycode key;
    bool down, close;
};

std::vector<Injected> env_input() {
    std::vector<Injected> out;
    const char* v = std::getenv("KELBO_SIM_WINDOW_INPUT");
    if (!v) return out;
    std::string s = v;
    size_t b = 0;
    while (b < s.size()) {
        size_t e = s.find(' ', b);
        std::string item = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
        b = e == std::string::npos ? s.size() : e + 1;
        size_t c1 = item.find(':');
        if (item.empty() || c1 == std::string::npos) continue;
        Injected in{std::strtoull(item.c_str(), nullptr, 10), SDLK_UNKNOWN, false, false};
        std::string rest = item.substr(c1 + 1);
        if (rest == "close") {
            in.close = true;
        } else {
            size_t c2 = rest.rfind(':');
            in.key = SDL_GetKeyFromName(rest.substr(0, c2).c_str());
            in.down = rest.substr(c2 + 1) == "down";
        }
        out.push_back(in);
    }
    return out;
}

void push_injected(const std::vector<Injected>& input, uint64_t frame) {
    for (const Injected& in : input) {
        if (in.frame != frame) continue;
        SDL_Event e{};
        if (in.close) {
            e.type = SDL_QUIT;
        } else {
            e.type = in.down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = in.down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = in.key;
            e.key.keysym.scancode = SDL_GetScancodeFromKey(in.key);
        }
        SDL_PushEvent(&e);
    }
}

// F2: a name in the current folder that is not taken yet.
std::string screenshot_name() {
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::string base = std::string("kelbo-sim-") + stamp;
    std::string name = base + ".png";
    for (int i = 2; access(name.c_str(), F_OK) == 0; ++i) name = base + "-" + std::to_string(i) + ".png";
    return name;
}

std::string clock_text(uint64_t us) {
    uint64_t secs = us / 1'000'000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02llu:%02llu", static_cast<unsigned long long>(secs / 60),
                  static_cast<unsigned long long>(secs % 60));
    return buf;
}

// The window's own buffer is drawn into directly, and SDL is kept from
// putting an accelerated renderer behind it (unless the environment's
// SDL_FRAMEBUFFER_ACCELERATION asks for one): on virtual displays and desktops
// without a graphics driver those run on the CPU at several times the cost.
void prefer_plain_framebuffer() {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
}

}  // namespace

int run_interactive(const Options& o) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C is ours: the first unwinds, the second quits
    prefer_plain_framebuffer();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "kelbo-sim: cannot open a window: %s\n(run headless with --headless --script FILE)\n",
                     SDL_GetError());
        return 1;
    }
    const int total_h = kH + kLegendH;
    SDL_Window* win = SDL_CreateWindow("kelbo-sim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kW * o.scale,
                                       total_h * o.scale, SDL_WINDOW_SHOWN);
    // The window's buffer in its own pixel format when that is one of the
    // usual 32-bit ones; otherwise a buffer of the console's format that SDL
    // converts into the window's.
    SDL_Surface* surface = win ? SDL_GetWindowSurface(win) : nullptr;
    if (!surface) {
        std::fprintf(stderr, "kelbo-sim: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    const Uint32 win_format = surface->format->format;
    const bool swap_rb = win_format == SDL_PIXELFORMAT_ARGB8888 || win_format == SDL_PIXELFORMAT_RGB888;
    const bool direct = swap_rb || win_format == SDL_PIXELFORMAT_ABGR8888 || win_format == SDL_PIXELFORMAT_BGR888;
    const int sc = o.scale;
    SDL_Surface* staging =
        direct ? nullptr : SDL_CreateRGBSurfaceWithFormat(0, kW * sc, total_h * sc, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_Surface* canvas = direct ? surface : staging;
    if (!canvas) {
        std::fprintf(stderr, "kelbo-sim: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }

    Recorder recorder;
    if (!o.record.empty()) {
        std::string err;
        if (!recorder.open(o.record, o.replay_command, err)) {
            std::fprintf(stderr, "kelbo-sim: %s\n", err.c_str());
            SDL_Quit();
            return 2;
        }
    }
    std::printf("kelbo-sim: hold Q+N to open the menu; the keys are under the picture (F1: all of them); close the "
                "window to quit.\n");
    if (recorder.active()) std::printf("kelbo-sim: recording the keys into %s\n", o.record.c_str());
    std::fflush(stdout);

    std::vector<SDL_GameController*> pads;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            if (SDL_GameController* c = SDL_GameControllerOpen(i)) pads.push_back(c);

    const uint64_t quit_after = env_frames();
    const std::vector<Injected> input = env_input();
    const char* shot = std::getenv("KELBO_SIM_WINDOW_SHOT");
    const char* text_file = std::getenv("KELBO_SIM_WINDOW_TEXT");
    std::vector<uint32_t> px(kW * kH), shown(kW * kH, 0), legend_px(kW * kLegendH);
    bool help = false, shown_help = false, drawn = false, drawn_once = false;
    bool unwinding = false, leave = false;
    uint64_t frames = 0, next_frame = sim::now(), unwind_deadline = 0;
    bool suspend_pending = false;
    std::string last_title;
    LegendState legend;
    bool legend_set = false;

    // Keys held, from their down and up events; keys that went down since the
    // last frame count for that frame even when they are up again, so a tap
    // shorter than a frame still reaches the pad for one frame.
    std::set<SDL_Keycode> keys_down;
    uint32_t tapped = 0, pad_tapped = 0;

    auto ask_to_quit = [&](const char* why) {
        if (unwinding) return;
        if (recorder.active() && !recorder.finish(sim::now()))
            std::fprintf(stderr, "kelbo-sim: cannot write the recording %s\n", recorder.path().c_str());
        if (text_file && *text_file) {
            std::FILE* f = std::fopen(text_file, "w");
            if (f) {
                std::fputs(sim::text_view().c_str(), f);
                std::fclose(f);
            }
        }
        if (!visit_live()) {
            leave = true;
            return;
        }
        std::fprintf(stderr,
                     "kelbo-sim: %s with the menu open: cancelling and leaving it first (Ctrl+C again quits at "
                     "once)\n",
                     why);
        unwinding = true;
        unwind_deadline = sim::now() + kUnwindUs;
        begin_unwind();
    };

    while (!leave) {
        // The events that came during the frame. The console's run sleeps to
        // the frame's end, so this seldom waits; when it does (a frame ended
        // early), it sleeps until the next frame is due or an event comes.
        SDL_Event e;
        int64_t wait_us = static_cast<int64_t>(next_frame) - static_cast<int64_t>(sim::now());
        bool got = wait_us > 1000 ? SDL_WaitEventTimeout(&e, static_cast<int>(wait_us / 1000)) != 0
                                  : SDL_PollEvent(&e) != 0;
        while (got) {
            if (e.type == SDL_QUIT) ask_to_quit("closing");
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) ask_to_quit("closing");
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keys_down.clear();
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) drawn_once = false;
            if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                SDL_Keycode k = e.key.keysym.sym;
                if (k == SDLK_F1) help = !help;
                if (k == SDLK_F12 && !unwinding) {
                    suspend_pending = true;
                }
                if (k == SDLK_F2) {
                    std::string name = screenshot_name();
                    if (sim::write_png(name)) {
                        std::printf("kelbo-sim: screenshot %s\n", name.c_str());
                        std::fflush(stdout);
                        recorder.shot(sim::now(), name);
                    } else {
                        std::fprintf(stderr, "kelbo-sim: cannot write the screenshot %s\n", name.c_str());
                    }
                }
                keys_down.insert(k);
                tapped |= button_of_key(k);
            }
            if (e.type == SDL_KEYUP) keys_down.erase(e.key.keysym.sym);
            if (e.type == SDL_CONTROLLERBUTTONDOWN) pad_tapped |= button_of_pad(e.cbutton.button);
            if (e.type == SDL_CONTROLLERDEVICEADDED)
                if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) pads.push_back(c);
            if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
                SDL_GameController* gone = SDL_GameControllerFromInstanceID(e.cdevice.which);
                pads.erase(std::remove(pads.begin(), pads.end(), gone), pads.end());
                if (gone) SDL_GameControllerClose(gone);
            }
            got = SDL_PollEvent(&e) != 0;
        }
        if (quit_requested()) ask_to_quit("Ctrl+C");
        if (leave) break;
        if (sim::now() < next_frame) continue;

        // A frame. The console first runs up to now with the pad as it was, so
        // that every change takes effect at the console time the recording
        // gives it and a replay sees what the window saw; then the pad takes
        // what is held and the console runs one frame, sleeping until each of
        // its threads is due.
        const uint64_t t = sim::now();
        sim::run_until(t);
        if (suspend_pending && !unwinding) {
            sim::deliver_event(kSuspendQuery);
            recorder.event_suspend(t);
        }
        suspend_pending = false;
        if (unwinding) {
            if (unwind_done()) break;
            if (sim::now() >= unwind_deadline) {
                std::fprintf(stderr, "kelbo-sim: the menu did not close within %llu s; quitting with it open\n",
                             static_cast<unsigned long long>(kUnwindUs / 1'000'000));
                break;
            }
        } else {
            uint32_t held = controller_buttons(pads) | tapped | pad_tapped;
            for (SDL_Keycode k : keys_down) held |= button_of_key(k);
            tapped = pad_tapped = 0;
            sim::set_buttons(held);
            recorder.buttons(t, held);
        }
        // A full frame from now even after a late one: a tap is held for at
        // least one vertical blank.
        next_frame = t + kFrameUs;
        sim::run_until(next_frame);
        report_if_dormant(std::cerr);

        LegendState now_legend{hotkey_mask, confirm_button, cancel_button, "", false};
        const Dormancy& d = reported_dormancy();
        if (!d.brief.empty()) {
            now_legend.status = "plug-in dormant: " + d.brief;
            now_legend.alert = true;
        } else if (unwinding) {
            now_legend.status = "leaving the menu before quitting...";
        } else if (recorder.active()) {
            now_legend.status = "recording to " + o.record;
        }
        bool legend_changed = !legend_set || !(now_legend == legend);
        if (legend_changed) {
            legend = now_legend;
            legend_set = true;
            draw_legend(legend_px, legend);
            put_scaled(canvas, kH * sc, legend_px, kLegendH, sc, swap_rb);
        }

        // Only a changed picture is drawn again: with the menu up the game
        // stands still and the window costs next to nothing.
        sim::read_screen(px.data());
        bool changed = !drawn || help != shown_help ||
                       std::memcmp(px.data(), shown.data(), px.size() * 4) != 0;
        if (changed) {
            px.swap(shown);
            shown_help = help;
            const std::vector<uint32_t>* picture = &shown;
            if (help) {
                px = shown;
                draw_help(px);
                picture = &px;
            }
            put_scaled(canvas, 0, *picture, kH, sc, swap_rb);
            drawn = true;
        }
        // Only the parts that changed go to the display; all of it at first
        // and after the window was uncovered.
        SDL_Rect rects[2];
        int n = 0;
        if (!drawn_once) {
            rects[n++] = SDL_Rect{0, 0, kW * sc, total_h * sc};
            drawn_once = true;
        } else {
            if (changed) rects[n++] = SDL_Rect{0, 0, kW * sc, kH * sc};
            if (legend_changed) rects[n++] = SDL_Rect{0, kH * sc, kW * sc, kLegendH * sc};
        }
        if (n > 0) {
            if (staging)
                for (int i = 0; i < n; ++i) SDL_BlitSurface(staging, &rects[i], surface, &rects[i]);
            SDL_UpdateWindowSurfaceRects(win, rects, n);
        }
        ++frames;
        push_injected(input, frames);
        bool last = quit_after && frames >= quit_after;
        if (last && shot && *shot) {
            SDL_Surface* out = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
            if (!out || !sim::write_rgba_png(shot, out->w, out->h, out->pixels, out->pitch))
                std::fprintf(stderr, "kelbo-sim: cannot write the window picture %s\n", shot);
            if (out) SDL_FreeSurface(out);
        }
        std::string title = "kelbo-sim  " + clock_text(sim::now()) +
                            (d.reason.empty() ? std::string("  (F1: keys)") : "  plug-in dormant: " + d.reason);
        if (title != last_title) {
            last_title = title;
            SDL_SetWindowTitle(win, title.c_str());
        }
        if (last) ask_to_quit("the run's end");
    }
    for (SDL_GameController* c : pads) SDL_GameControllerClose(c);
    if (staging) SDL_FreeSurface(staging);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return quit_requested() ? kExitInterrupted : 0;
}

}  // namespace kelbo_sim
