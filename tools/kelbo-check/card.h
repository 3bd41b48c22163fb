// Checks around the two settings files: names that nearly match them in the
// folder given, and whether the folders the settings point at exist on a
// memory card.
#pragma once

#include <ostream>
#include <string>

namespace kelbo_check {

// Says when neither settings file is in folder, and lists names there (and in
// a seplugins folder below) that look like a settings file's name. Returns the
// exit status this calls for.
int check_folder(const std::string& folder, std::ostream& out);

// Checks, on the memory card folder card, that the module's home_path and the
// target of every shortcut file on the card exist. Returns the exit status
// this calls for.
int check_card_paths(const std::string& card, std::ostream& out);

}  // namespace kelbo_check
