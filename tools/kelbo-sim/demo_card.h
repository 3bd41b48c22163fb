// The demo memory card: a folder the simulator program fills on first use so
// that the plug-in has something to show without a card of the user's own.
#pragma once

#include <string>

namespace kelbo_sim {

// Where the demo card lives: $XDG_DATA_HOME/kelbo-sim/memstick, or
// ~/.local/share/kelbo-sim/memstick, or ./kelbo-sim-memstick without a home.
std::string default_demo_card_dir();

// Fills dir (created if missing; it should be empty) with the demo card.
bool make_demo_card(const std::string& dir, std::string& err);

// Uses the demo card at dir, making it first when it does not exist yet.
bool ensure_demo_card(const std::string& dir, bool& created, std::string& err);

// The demo card's contents that tests and the demo script refer to.
constexpr const char* kDemoGameDir = "PSP/GAME/HELLOWORLD";
constexpr const char* kDemoGameTitle = "PSP Hello World";
constexpr const char* kDemoBigFile = "VIDEO/big_video.mp4";
constexpr unsigned long long kDemoBigFileBytes = 48ull * 1024 * 1024;
constexpr const char* kDemoManyDir = "300_FILES";
constexpr int kDemoManyCount = 300;

}  // namespace kelbo_sim
