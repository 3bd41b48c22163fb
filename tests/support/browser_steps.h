// Steps through the browser on a booted console, shared by the tests of the
// entry menu, the folder operations and their fault sweeps: a folder listed,
// the cursor put on an entry, an entry held, the delete question answered.
#pragma once

#include <stdint.h>

#include <functional>

#include "browser/browser.h"
#include "tests/support/sweep.h"

namespace browser_steps {

// Goes to dir and lists it on a module thread; true when the listing ended.
bool listed(const char* dir);
// Puts the cursor on the listed entry called name; true when it is there.
bool cursor_on(const char* name);

// The same two steps as assertions of the running test.
void list(const char* dir);
void put_cursor_on(const char* name);

// The clipboard as a copy or cut of the entry `name` in dir leaves it.
void hold(const char* dir, const char* name, ClipboardMode mode, EntryKind kind = ENTRY_FILE);

// The same two steps in a fault sweep's scenario, before its window opens;
// what goes wrong is recorded in run.
void list_and_select(sweep::Run& run, const char* dir, const char* name);
// Within the run's window: opens question on a module thread, lets it draw
// for draw_us, answers "yes" (RIGHT, then CROSS) and waits for it to end,
// dismissing the notices it shows.
void answer_yes(sweep::Run& run, std::function<void()> question, uint64_t draw_us);
// Goes to into and, within the run's window, pastes what the clipboard holds
// there on a module thread, dismissing the notices it shows; the paste's
// action.
BrowserAction paste_held(sweep::Run& run, const char* into);

}  // namespace browser_steps
