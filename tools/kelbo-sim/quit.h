// Quitting without damage: a visit that is live when the program is asked to
// end (Ctrl+C, the window closed, the end of a script) is unwound the way a
// user would: cancel is pressed, so a copy stops between two chunks and
// removes its partial file, and the console's suspend query closes whatever
// screen is still up. A second Ctrl+C quits at once.
#pragma once

#include <stdint.h>

#include <string>

namespace kelbo_sim {

// Ctrl+C: the first asks for a quit (quit_requested turns true), the second
// ends the program at once with a note of what may be left behind.
void install_interrupt_handler();
bool quit_requested();
void request_quit();

// True while a menu visit is live: the game frozen or the menu up.
bool visit_live();

// Presses cancel and delivers the suspend query; keeps cancel held.
void begin_unwind();
// True once the visit has ended; then lets go of cancel.
bool unwind_done();

// Headless: unwinds a live visit on the virtual clock, for at most max_us of
// console time. Returns false when the visit did not end in that time.
bool unwind_headless(uint64_t max_us);

// How long an unwind may take, in console time: a copy's chunk at the memory
// card's speed, the closing of its box and the resuming of the game.
constexpr uint64_t kUnwindUs = 5'000'000;

}  // namespace kelbo_sim
