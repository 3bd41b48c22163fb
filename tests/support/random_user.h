// A random user on a changing card: a seeded run of button presses, host
// changes between visits and injected faults, on the simulated console with
// the stand-in game, checked after every step against a model of both drives
// that follows what the README promises for each action.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace random_user {

// One step of a run. The steps are drawn from the seed before the run starts
// and do not depend on what the screen shows, so any subsequence of them is
// again a run (the shrinker removes steps).
struct Step {
    enum Kind { Press, Wait, Suspend, Host, Fault, SuspendAtCall, HoldAndPaste, Name } kind = Press;
    uint32_t buttons = 0;  // Press
    uint64_t hold_us = 100'000;
    uint64_t gap_us = 100'000;  // Press, Wait (the time)
    int what = 0;               // Host: the change; Fault: the call's index in the fault table
    uint32_t a = 0, b = 0;      // random picks, taken modulo what is there when the step runs
    // HoldAndPaste: from the browser (reached first with the hotkey or cancel),
    // copy (a even) or cut the entry b entries down, go up (and into the
    // folder a/2 entries down, when a/2 % 3 is not 0), and paste there.
    // Name (more_actions): from the browser, the entry b % 4 entries down:
    // "rename", "new folder" or "info" (a % 3); for the first two a name
    // typed on the keyboard (a / 3 picks how), "done", and cancel when the
    // keyboard is still open (the name was refused).
};

struct Plan {
    uint32_t seed = 0;
    // Settings and card, drawn from the seed.
    bool swap_xo = false, expert = false, folder_ops = false, second_drive = false;
    int home = 0;
    // The opt-ins, drawn per run; the memory card sized (card_clusters free
    // clusters of card_cluster bytes above what it holds when the run starts)
    // or the host's room; the internal storage answering the free-space
    // control or not.
    bool more_actions = false, verify_copy = false, internal_free_space = false;
    uint32_t card_cluster = 0;  // 0: the card is not sized
    uint32_t card_clusters = 0;
    std::vector<Step> steps;
};

Plan draw_plan(uint32_t seed, int steps);

struct Report {
    bool failed = false;
    std::string failure;           // what the oracle saw, with the step
    size_t steps_run = 0;
    std::map<std::string, uint64_t> covered;  // action, host change, fault kind -> times reached
    std::vector<std::string> script;          // the run as a kelbo-sim script (the executed steps)
};

// What the model reads and judges, on stderr, for finding why a run failed:
// 1, each press in a visit (the browser's header, its highlighted entry, the
// entry menu's choice) and each act judged; 2, also the screen's text view
// before each press. 0 (the default) prints nothing.
void set_trace(int level);

// Runs the plan in this process (it boots the console: once per process).
// card_out, when not empty, receives a copy of the card as it was before the
// first step (for the replay script).
Report run_plan(const Plan& plan, const std::string& card_out = "");

// Runs a plan in a child process; the report comes back through a pipe.
Report run_in_child(const Plan& plan, const std::string& card_out = "", unsigned timeout_s = 300);

// Removes steps while the run still fails (chunks, then single steps), each
// try in a child; returns the shortest failing plan found.
Plan shrink(const Plan& failing, int max_tries = 300);

}  // namespace random_user
