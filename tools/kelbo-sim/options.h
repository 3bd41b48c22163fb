// Command-line options of the simulator program.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

#include "sim/sim.h"

namespace kelbo_sim {

enum class Speed { Default, Console, Host };

struct Options {
    bool help = false;
    bool version = false;                        // --version
    bool headless = false;
    std::string script;                          // --script FILE
    std::string memstick;                        // --memstick DIR; empty: the demo card
    std::map<std::string, std::string> devices;  // --device NAME=DIR
    int32_t model = 1;                           // --model N
    int firmware = 6;                            // --firmware 5|6
    std::string app = "game";                    // --app game|vsh|pops
    std::string exec_path = "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN";  // --exec PATH
    std::string plugin_path = "ms0:/seplugins/kelbo.prx";        // --plugin PATH
    std::map<int32_t, uint32_t> partitions;      // --partition ID=BYTES
    Speed speed = Speed::Default;                // --storage-speed console|host
    uint64_t card_bytes = 0;                     // --card-size BYTES (0: the host's room)
    uint32_t card_cluster = 32768;               // --card-cluster BYTES
    bool internal_free_space = false;            // --internal-free-space
    int scale = 2;                               // --scale N (window)
    std::string record;                          // --record FILE (window)
    std::string replay_command;                  // the command line that replays a recording
};

// Parses argv[1..]. On a bad option returns false with a message in err.
bool parse_options(int argc, const char* const* argv, Options& out, std::string& err);

// The console's configuration for these options; ms0 is mapped to memstick_dir.
sim::Config make_config(const Options& o, const std::string& memstick_dir, bool interactive);

std::string usage_text();

}  // namespace kelbo_sim
