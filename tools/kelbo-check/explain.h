// What the module's settings reader makes of a settings file and a theme
// file, told line by line, and the values the module ends up with.
#pragma once

#include <ostream>
#include <string>

namespace kelbo_check {

constexpr int kExitClean = 0;     // every setting line read as written
constexpr int kExitProblems = 1;  // a line fell back to a default, was ignored, or named something ignored
constexpr int kExitUnreadable = 2;  // a file exists but cannot be read (also: bad command line)

struct Files {
    std::string ini_host, theme_host;        // the files as the user named them
    std::string ini_console, theme_console;  // the same files on the simulated console
    std::string folder;                      // the folder given for both files, if one was
    std::string card;                        // --card: the memory card whose folders to check
};

// Reads both files with the module's reader on a booted console, prints the
// explanation to out and returns the exit status.
int explain(const Files& files, std::ostream& out);

// The hotkey as button names joined with '+'.
std::string button_list(uint32_t mask);

}  // namespace kelbo_check
