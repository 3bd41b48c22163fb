// Whole folders in the entry menu, when the folder_ops setting is on: paste
// of a held folder by copying or moving its tree, and delete of a folder.
#pragma once

#include <stdint.h>

#include "browser/browser.h"

// Pastes the held folder at source as destination (current_dir and its name).
BrowserAction paste_folder(const char* source, const char* destination);

// What a folder's paste comes to, besides the COPY_* and TREE_* codes.
enum : int32_t {
    FOLDER_INTO_ITSELF = 20,        // refused: the target lies in the source
    FOLDER_MOVE_NOT_FINISHED = 21,  // copied whole; the source's removal stopped part way
    FOLDER_NO_ROOM = 22,            // refused by the room check ("not enough space" shown)
};
// The paste of a folder without a closing box: COPY_OK (copied, or moved with
// its source gone), COPY_EXISTS, FOLDER_INTO_ITSELF or a TREE_* refusal
// (nothing done), a COPY_* error or COPY_CANCELED (nothing of the copy left),
// or FOLDER_MOVE_NOT_FINISHED. With box true the room is checked first
// (FOLDER_NO_ROOM: refused, after its box); with box false the progress box
// is the caller's, and so is the room check.
int32_t paste_folder_quiet(const char* source, const char* destination, bool move, bool box);

// The delete question for the highlighted folder, placed from the menu's top
// y, and the removal of its tree.
void confirm_delete_folder(int32_t y);
