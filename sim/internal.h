// Shared between the files of the simulated console; not for tests or tools.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

#include "platform/menu.h"
#include "sim/sim.h"

namespace sim::detail {

// Every simulated call starts here: counts it (for the module's contexts),
// logs its call site, delivers an event due at this call, and answers the
// error of a fault due at this call (0 when none is due).
int32_t enter(Call c, const void* site);

// Attaches a note to the log record of the call being served (when it is
// the module's call).
void note_current_call(const std::string& note);

// The bytes a read or write now being served moves when it would move `full`:
// fewer when a short transfer is due at this call.
uint32_t delivered(uint32_t full);

// A release (a close, a block's return, a thread's resume) refused by an
// injected fault is noted with the object it named, so that a test can tell
// the one thing the kernel kept from a leak. Returns the fault.
int32_t refuse(Call c, int32_t fault, int32_t id);

// True while the module's code runs (its threads, or module_start/module_stop
// in the loader's context).
bool in_module_context();

// The calling simulated thread spends console time (storage speed model):
// other threads may run meanwhile. Does nothing when called from the harness.
void consume_time(uint64_t us);

// The drawing library's export table: identifier -> address of the operation.
const std::map<uint32_t, void*>& menu_library_exports();
// Binds every import entry of the loaded plug-in whose library is lib_name.
void bind_imports(const char* lib_name, const std::map<uint32_t, void*>& exports);

// Paints a rectangle of the screen outside the drawing library (the running
// application's own picture). Text it covers leaves the text view.
void paint_app_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);

void reset_screen();
void reset_storage();

}  // namespace sim::detail

// Used at the top of each simulated call that returns an int code.
#define SIM_ENTER(call)                                                                      \
    do {                                                                                     \
        int32_t sim_fault_ = ::sim::detail::enter((call), __builtin_return_address(0));     \
        if (sim_fault_ != 0) return sim_fault_;                                              \
    } while (0)

// The same for a release of the object `id`.
#define SIM_ENTER_RELEASE(call, id)                                                          \
    do {                                                                                     \
        int32_t sim_fault_ = ::sim::detail::enter((call), __builtin_return_address(0));     \
        if (sim_fault_ != 0) return ::sim::detail::refuse((call), sim_fault_, (id));         \
    } while (0)

// The drawing library's operations (the entries of menu_library_exports).
extern "C" {
int32_t sim_menu_setup(int32_t mode);
int32_t sim_menu_acquire_display(int32_t a, int32_t b, MenuCanvas* canvas);
int32_t sim_menu_print(int32_t x, int32_t y, uint32_t fg, uint32_t bg, const char* text, MenuCanvas* canvas);
int32_t sim_menu_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, MenuCanvas* canvas);
int32_t sim_menu_frame_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, MenuCanvas* canvas);
}
