// kelbo-sim: the kelbo plug-in on the simulated console, over a stand-in game.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tools/kelbo-sim/demo_card.h"
#include "tools/kelbo-sim/dormant.h"
#include "tools/kelbo-sim/quit.h"
#include "tools/kelbo-sim/options.h"
#include "tools/kelbo-sim/script.h"

#if KELBO_SIM_HAS_SDL
#include "tools/kelbo-sim/interactive.h"
#endif

using namespace kelbo_sim;

namespace {

// True when either DISPLAY or WAYLAND_DISPLAY is set to a non-empty value; a variable set to the
// empty string counts as no display.
bool display_present() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Every option or script error ends here: the message goes to stderr with the program prefix and a
// pointer to --help, and the run exits with the usage status.
int refuse(const std::string& message) {
    std::cerr << "kelbo-sim: " << message << "\nTry 'kelbo-sim --help'.\n";
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string err;
    if (!parse_options(argc, argv, o, err)) return refuse(err);
    if (o.help) {
        std::cout << usage_text();
        return kExitOk;
    }
    if (o.version) {
        std::cout << "kelbo-sim " KELBO_VERSION "\n";
        return kExitOk;
    }

#if KELBO_SIM_HAS_SDL
    const bool can_window = true;
#else
    const bool can_window = false;
#endif
    // A script alone makes the run headless, so --script FILE works without --headless.
    bool headless = o.headless || !o.script.empty();
    // The window needs both a build with SDL2 and a display; without either, the message tells the
    // user to run headless instead.
    if (!headless && !(can_window && display_present())) {
        return refuse(can_window ? "no display: run headless with --headless --script FILE"
                                 : "built without the window (SDL2): run headless with --headless --script FILE");
    }
    // Reached only with --headless and no script, since a script already makes the run headless.
    if (headless && o.script.empty()) return refuse("--headless needs --script FILE");
    if (headless && !o.record.empty()) return refuse("--record records a run in the window; a headless run is its script");

    // The whole script is checked before anything runs.
    std::vector<Command> commands;
    if (!o.script.empty()) {
        std::string text;
        if (!read_script(o.script, text, err)) return refuse("cannot read the script " + o.script + ": " + err);
        ScriptError se;
        if (!parse_script(text, commands, se)) {
            std::cerr << o.script << ":" << se.line << ": " << se.message << "\n";
            return kExitUsage;
        }
    }

    // Without --memstick the demo card directory is made if it is missing, and a failure there
    // exits with the check-failed status rather than the usage one.
    std::string card = o.memstick;
    if (card.empty()) {
        card = default_demo_card_dir();
        bool created = false;
        if (!ensure_demo_card(card, created, err)) {
            std::cerr << "kelbo-sim: " << err << "\n";
            return kExitCheckFailed;
        }
        std::cout << "kelbo-sim: demo memory card (ms0:) in " << card << (created ? " (made now)" : "") << std::endl;
    } else {
        std::cout << "kelbo-sim: memory card (ms0:) in " << card << std::endl;
    }

    // The handler is installed before boot, so from here on a first Ctrl+C is only counted, which
    // leaves the headless unwind below free to close the menu.
    install_interrupt_handler();
    sim::boot(make_config(o, card, !headless));
    note_plugin_start(sim::load_plugin());  // console time 0: module_start
    sim::start_stand_in_game();

    if (headless) {
        int status = run_script(commands, o.script, std::cerr);
        if (status == kExitInterrupted && visit_live())
            std::cerr << "kelbo-sim: stopping: the menu is open, cancelling and leaving it first (Ctrl+C again quits at once)"
                      << std::endl;
        // The end of the script, a failed check or Ctrl+C in the middle of a
        // copy: the copy is cancelled and removes its partial file.
        if (!unwind_headless(kUnwindUs)) {
            std::cerr << "kelbo-sim: the menu did not close within " << kUnwindUs / 1'000'000
                      << " s of console time; quitting with it open" << std::endl;
            // A menu left open turns a clean run into a failed check, but an earlier failure or
            // interrupt status is kept as it is.
            if (status == kExitOk) status = kExitCheckFailed;
        }
        return status;
    }
#if KELBO_SIM_HAS_SDL
    return run_interactive(o);
#else
    // Without SDL2, can_window is false, so the display check above already refused every
    // non-headless run and this return is not reached.
    return kExitUsage;
#endif
}
