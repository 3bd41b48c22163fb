// Why the plug-in went dormant, told once: on the console a plug-in that
// cannot start simply does nothing, which leaves a user with no clue.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>

namespace kelbo_sim {

struct Dormancy {
    std::string brief;   // a few words for the window's legend
    std::string reason;  // the whole story, with paths and titles
};

// The result of the loader's module_start, for the reason when it failed.
void note_plugin_start(int32_t result);

// The reason the plug-in is dormant, or an empty reason while it lives.
Dormancy dormancy();

// The first time the plug-in is found dormant, writes the reason to out and
// returns true; false before and after.
bool report_if_dormant(std::ostream& out);

// What report_if_dormant found, or an empty record.
const Dormancy& reported_dormancy();

}  // namespace kelbo_sim
