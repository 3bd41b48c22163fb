// The simulator program's window: the console's screen scaled, the pad on the
// keyboard and on game controllers, the console running on the wall clock.
#include "tools/kelbo-sim/interactive.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "draw/glyphs.h"
#include "sim/sim.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#pragma GCC diagnostic pop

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
    "F12         suspend query (closes the menu)",
    "",
    "Hold Q+N to open the menu (the default",
    "start_key LTRIGGER+NOTE).",
    "",
    "Game controller: A/B/X/Y CROSS/CIRCLE/",
    "SQUARE/TRIANGLE, shoulders and triggers",
    "L/R, Start, Back SELECT, Guide HOME,",
    "right stick press NOTE.",
};

// Dims the picture and writes the key map over it.
void draw_help(std::vector<uint32_t>& px) {
    for (uint32_t& p : px) p = 0xFF000000u | ((p >> 2) & 0x003F3F3Fu);
    int y = 12;
    for (const char* line : kHelp) {
        int x = 64;
        for (const char* c = line; *c; ++c, x += 8) {
            uint64_t rows = draw::glyph_rows(static_cast<uint8_t>(*c));
            for (int r = 0; r < 8; ++r) {
                uint32_t bits = draw::glyph_row(rows, r);
                for (int b = 0; b < 8; ++b)
                    if (bits & (0x80 >> b) && x + b < kW && y + r < kH) px[(y + r) * kW + x + b] = 0xFFFFFFFFu;
            }
        }
        y += 10;
    }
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

// For automated runs (the tests under a virtual X server): leave after this
// many frames, and keep the last picture the window showed.
uint64_t env_frames() {
    const char* v = std::getenv("KELBO_SIM_QUIT_AFTER_FRAMES");
    return v && *v ? std::strtoull(v, nullptr, 10) : 0;
}

}  // namespace

int run_interactive(const Options& o) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");  // Ctrl+C closes the window cleanly
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "kelbo-sim: cannot open a window: %s\n(run headless with --headless --script FILE)\n",
                     SDL_GetError());
        return 1;
    }
    SDL_Window* win = SDL_CreateWindow("kelbo-sim  (F1: keys)", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       kW * o.scale, kH * o.scale, SDL_WINDOW_SHOWN);
    SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
    if (!ren && win) ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture* tex =
        ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, kW, kH) : nullptr;
    if (!tex) {
        std::fprintf(stderr, "kelbo-sim: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_RenderSetLogicalSize(ren, kW, kH);
    std::printf("kelbo-sim: hold Q+N to open the menu; F1 shows the keys; close the window to quit.\n");
    std::fflush(stdout);

    std::vector<SDL_GameController*> pads;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            if (SDL_GameController* c = SDL_GameControllerOpen(i)) pads.push_back(c);

    const uint64_t quit_after = env_frames();
    const char* shot = std::getenv("KELBO_SIM_WINDOW_SHOT");
    std::vector<uint32_t> px(kW * kH);
    bool help = false, running = true;
    uint64_t frames = 0, target = sim::now(), last_title = ~0ull;

    while (running) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) running = false;
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
            if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                if (e.key.keysym.sym == SDLK_F1) help = !help;
                if (e.key.keysym.sym == SDLK_F12) sim::deliver_event(kSuspendQuery);
            }
            if (e.type == SDL_CONTROLLERDEVICEADDED)
                if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) pads.push_back(c);
            if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
                SDL_GameController* gone = SDL_GameControllerFromInstanceID(e.cdevice.which);
                pads.erase(std::remove(pads.begin(), pads.end(), gone), pads.end());
                if (gone) SDL_GameControllerClose(gone);
            }
        }
        if (!running) break;

        uint32_t held = controller_buttons(pads);
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        for (const Key& k : kKeys)
            if (keys[SDL_GetScancodeFromKey(k.key)]) held |= k.button;
        sim::set_buttons(held);

        // The console runs one display frame of wall-clock time.
        target += kFrameUs;
        if (target < sim::now()) target = sim::now();
        sim::run_until(target);

        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) px[y * kW + x] = sim::pixel(x, y);
        if (help) draw_help(px);
        SDL_UpdateTexture(tex, nullptr, px.data(), kW * 4);
        SDL_RenderClear(ren);
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
        ++frames;
        bool last = quit_after && frames >= quit_after;
        if (last && shot && *shot) {
            int w = 0, h = 0;
            SDL_GetRendererOutputSize(ren, &w, &h);
            std::vector<uint32_t> out(static_cast<size_t>(w) * h);
            if (SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_ABGR8888, out.data(), w * 4) != 0 ||
                !stbi_write_png(shot, w, h, 4, out.data(), w * 4))
                std::fprintf(stderr, "kelbo-sim: cannot write the window picture %s\n", shot);
        }
        SDL_RenderPresent(ren);
        uint64_t secs = sim::now() / 1'000'000;
        if (secs != last_title) {
            last_title = secs;
            char title[96];
            std::snprintf(title, sizeof title, "kelbo-sim  %02llu:%02llu  (F1: keys)",
                          static_cast<unsigned long long>(secs / 60), static_cast<unsigned long long>(secs % 60));
            SDL_SetWindowTitle(win, title);
        }
        if (last) running = false;
    }
    for (SDL_GameController* c : pads) SDL_GameControllerClose(c);
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}

}  // namespace kelbo_sim
