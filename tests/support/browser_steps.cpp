/*
 * Drives the browser on a booted console through its globals and module threads. Listing runs on a
 * module task, the cursor is set by scanning the entry table, and the clipboard is filled by
 * writing its globals directly. Questions and pastes run inside a sweep run's armed window. The
 * bool forms report to a sweep run, and the void forms assert in the running test.
 */
#include "tests/support/browser_steps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "sim/sim.h"
#include "tests/support/harness.h"

namespace browser_steps {

bool listed(const char* dir) {
    go_to_path(dir);
    sweep::ModuleTask task([] { relist_directory(); });
    return task.run_until_done();
}

// Every entry is scanned and the last one whose name matches wins; with no match cursor_index is
// left where it was, so the check below fails unless that row already bore the name.
bool cursor_on(const char* name) {
    for (int32_t i = 0; i < entry_count; ++i)
        if (std::strcmp(entry_table[i].name, name) == 0) cursor_index = i;
    return std::strcmp(entry_table[cursor_index].name, name) == 0;
}

void list(const char* dir) { ASSERT_TRUE(listed(dir)); }

void put_cursor_on(const char* name) {
    cursor_on(name);
    ASSERT_STREQ(entry_table[cursor_index].name, name);
}

// The entry is reset first so that fields of an earlier held entry do not carry over into this
// one.
void hold(const char* dir, const char* name, ClipboardMode mode, EntryKind kind) {
    std::strcpy(clipboard_dir, dir);
    clipboard_entry = BrowserEntry{};
    std::strcpy(clipboard_entry.name, name);
    clipboard_entry.kind = kind;
    clipboard_mode = mode;
}

void list_and_select(sweep::Run& run, const char* dir, const char* name) {
    run.expect(listed(dir), "the listing never ended");
    run.expect(cursor_on(name), std::string(name) + " is not listed");
}

// The run is armed before the task exists, so calls the question makes from its first frame fall
// in the window. It is disarmed before the result is judged, so the window closes even when the
// question hangs.
void answer_yes(sweep::Run& run, std::function<void()> question, uint64_t draw_us) {
    run.arm();
    sweep::ModuleTask task(std::move(question));
    sim::run_for(draw_us);
    testing_support::press(0x20);    // RIGHT: "yes"
    testing_support::press(0x4000);  // CROSS
    bool ended = task.finish();
    run.disarm();
    run.expect(ended, "the question never ended");
}

BrowserAction paste_held(sweep::Run& run, const char* into) {
    // Static: a paste that never ended may still run once this returns.
    static std::string held;
    static BrowserAction action;
    go_to_path(into);
    // The path is built before the task starts: paste_clipboard receives a pointer into held,
    // which must stay valid for as long as the task may run.
    held = std::string(clipboard_dir) + clipboard_entry.name;
    action = ACTION_NONE;
    run.arm();
    sweep::ModuleTask task([] { action = paste_clipboard(held.c_str()); });
    bool ended = task.finish();
    run.disarm();
    run.expect(ended, "the paste never ended");
    return action;
}

}  // namespace browser_steps
