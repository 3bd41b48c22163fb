// Test helpers: a temporary memory card, file helpers, and a booted console.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/sim.h"

namespace testing_support {

// A temporary directory removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    // Writes a file below the directory, creating parent folders.
    void write(const std::string& relative, const std::string& bytes) const;
    void mkdir(const std::string& relative) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::string path_;
};

std::string read_host_file(const std::string& path);
void write_host_file(const std::string& path, const std::string& bytes);

// A memory card with the drawing library in place (so the module starts) and
// a config mapping "ms0" to it.
struct Card {
    TempDir dir;
    sim::Config config;
    Card();
};

// One card and one boot for the whole test process, for tests that each work
// in a folder of their own and so may also run together in one process.
Card& booted_card();

// Boots the console with the card and loads the plug-in; then runs until the
// module's start-up is over (the first pad read after registration).
void boot_and_start(const sim::Config& config, uint64_t settle_us = 2'000'000);

// Holds buttons for a time, then releases them and lets 0.1 s pass.
void press(uint32_t buttons, uint64_t hold_us = 100'000);

// Names a parameterised test's cases after their `what` text, with every
// byte that is not an ASCII letter or digit made '_' (GoogleTest's rule).
std::string test_name_of(const std::string& what);
struct NamedByWhat {
    template <class Info>
    std::string operator()(const Info& info) const {
        return test_name_of(info.param.what);
    }
};

}  // namespace testing_support
