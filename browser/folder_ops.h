// Whole folders in the entry menu, when the folder_ops setting is on: paste
// of a held folder by copying or moving its tree, and delete of a folder.
#pragma once

#include <stdint.h>

#include "browser/browser.h"

// Pastes the held folder at source as destination (current_dir and its name).
BrowserAction paste_folder(const char* source, const char* destination);

// The delete question for the highlighted folder, placed from the menu's top
// y, and the removal of its tree.
void confirm_delete_folder(int32_t y);
