// The browser screen with the user's settings and theme, on a simulated
// console of its own.
#pragma once

#include <string>

namespace kelbo_check {

// Boots a console with a sample memory card holding copies of both files
// beside the plug-in, opens the menu with the hotkey and writes the screen
// to png. Boots the console: call it in a process that has not booted one.
// Returns an empty text on success, otherwise what went wrong.
std::string write_preview(const std::string& ini_host, const std::string& theme_host, const std::string& png);

}  // namespace kelbo_check
