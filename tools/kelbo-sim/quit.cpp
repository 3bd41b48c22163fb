/*
 * Handles SIGINT and SIGTERM in two steps: the first signal only raises a counter that
 * quit_requested reports, and a second one writes a prepared note to stderr and exits at once.
 * begin_unwind stores that note, then holds the cancel button and delivers an event while the menu
 * is live. unwind_done releases the buttons once the menu has closed, and unwind_headless runs the
 * console until that happens or a time limit passes. The menu state comes from the plug-in's
 * globals.
 */
#include "tools/kelbo-sim/quit.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "browser/browser.h"
#include "core/core.h"
#include "settings/settings.h"
#include "sim/sim.h"

namespace kelbo_sim {

namespace {

volatile sig_atomic_t g_interrupts = 0;
// Written before the handler can need it (when an unwind begins), read only
// by the handler: what a quit at once may leave.
char g_leftover[1024] = "kelbo-sim: quit at once\n";

void on_interrupt(int) {
    // Read, then bump: the first signal returns at once, while any later one, or a first one after
    // request_quit, reaches the exit.
    sig_atomic_t seen = g_interrupts;
    g_interrupts = seen + 1;
    if (seen == 0) return;
    // Only write, strlen and _exit are called here, all of them usable in a signal handler, to
    // print the note that was prepared beforehand.
    ssize_t ignored = write(STDERR_FILENO, g_leftover, std::strlen(g_leftover));
    (void)ignored;
    _exit(130);
}

// The file a paste would be writing now: the held entry's name in the folder shown.
void prepare_leftover_note() {
    std::string text;
    // With a set of entries held, the note names only the folder; with a single held entry, it
    // names that entry's full path.
    if (clipboard_mode != CLIP_NONE && visit_live() && clipboard_set_count > 0) {
        std::string console = std::string(current_dir);
        std::string host = sim::host_path(console);
        text = "kelbo-sim: quit at once with the menu open: if a paste of " + std::to_string(clipboard_set_count) +
               " entries was running, the one it was writing in " + sim::sjis_to_utf8(console) +
               (host.empty() ? std::string() : " (" + host + ")") +
               " may be left partial; delete it, or the next paste there says \"file exists\" for it\n";
    } else if (clipboard_mode != CLIP_NONE && visit_live()) {
        std::string console = std::string(current_dir) + clipboard_entry.name;
        std::string host = sim::host_path(console);
        text = "kelbo-sim: quit at once with the menu open: if a paste was running, " + sim::sjis_to_utf8(console) +
               (host.empty() ? std::string() : " (" + host + ")") +
               " may be left partial; delete it, or the next paste there says \"file exists\"\n";
    } else if (visit_live()) {
        text = "kelbo-sim: quit at once with the menu open: an operation it was doing may be left half done\n";
    } else {
        text = "kelbo-sim: quit at once\n";
    }
    // snprintf keeps the note within the buffer along with its terminating nul, cutting off a
    // longer text.
    std::snprintf(g_leftover, sizeof g_leftover, "%s", text.c_str());
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction sa {};
    sa.sa_handler = &on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool quit_requested() { return g_interrupts > 0; }

void request_quit() {
    if (g_interrupts == 0) g_interrupts = 1;
}

bool visit_live() { return menu_running != 0 || frozen_count >= 0; }

void begin_unwind() {
    prepare_leftover_note();
    sim::set_buttons(cancel_button);
    if (visit_live()) sim::deliver_event(0x100);
}

bool unwind_done() {
    if (visit_live()) return false;
    sim::set_buttons(0);
    return true;
}

bool unwind_headless(uint64_t max_us) {
    if (!visit_live()) return true;
    begin_unwind();
    bool ended = sim::run_until_true([] { return !visit_live(); }, max_us);
    unwind_done();
    // The buttons are released here even when the time ran out, a case in which unwind_done leaves
    // the cancel button held.
    sim::set_buttons(0);
    return ended;
}

}  // namespace kelbo_sim
