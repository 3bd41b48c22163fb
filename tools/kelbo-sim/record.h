// --record FILE: a window run written as a script. Replayed headless on a
// card in the same state, it holds the same buttons at the same console
// times, so it reaches the same screens; it ends with checks of the text the
// screen showed when the window closed.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <string>

namespace kelbo_sim {

class Recorder {
public:
    ~Recorder();
    // Creates the file; replay is the command line that replays it.
    bool open(const std::string& path, const std::string& replay, std::string& err);
    bool active() const { return out_ != nullptr; }
    const std::string& path() const { return path_; }

    void buttons(uint64_t t, uint32_t held);  // written only when they change
    void event_suspend(uint64_t t);
    void shot(uint64_t t, const std::string& file);
    // The end of the run: console time passes up to t, then the text then on
    // the screen is checked. Closes the file; false when writing failed.
    bool finish(uint64_t t);

private:
    void wait_to(uint64_t t);
    std::FILE* out_ = nullptr;
    std::string path_;
    uint64_t last_ = 0;
    uint32_t held_ = 0;
};

// "LTRIGGER+NOTE": the buttons of mask by their names in the settings files.
std::string button_names_of(uint32_t mask);

}  // namespace kelbo_sim
