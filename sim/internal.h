// Shared between the files of the simulated console; not for tests or tools.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/kernel.h"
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

// True when the write now being served (of size bytes, not 0) is to store one
// byte changed: *at is its offset in the data.
bool corrupted(uint32_t size, uint32_t* at);

// A release (a close, a block's return, a thread's resume) refused by an
// injected fault is noted with the object it named, so that a test can tell
// the one thing the kernel kept from a leak.
void refused(Call c, int32_t id);

// True while the module's code runs (its threads, or module_start/module_stop
// in the loader's context).
bool in_module_context();

// The calling simulated thread spends console time (storage speed model):
// other threads may run meanwhile. Does nothing when called from the harness.
void consume_time(uint64_t us);

// The export table of a library that the kernel binds by identifier
// (KUBridge, trevaMenu): identifier -> address of its sim_<name> function, as
// the table of console calls lists them. Empty for a library it does not list.
const std::map<uint32_t, void*>& library_exports(const std::string& library);
// A library bound by identifier, and where it comes from (sim/images.cpp).
struct LoadableImage {
    const char* library;  // the library it exports, also its module's name
    const char* place;    // its module file's path after the drive, lower case; null: part of the firmware
};
const std::vector<LoadableImage>& loadable_images();
// The module file at a console path (on any drive, in any case), or null.
const LoadableImage* image_at(const std::string& path);

// Binds every import entry of the loaded plug-in whose library is lib_name.
void bind_imports(const char* lib_name, const std::map<uint32_t, void*>& exports);

// Paints a rectangle of the screen outside the drawing library (the running
// application's own picture). Text it covers leaves the text view.
void paint_app_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);

void reset_screen();
void reset_storage();
// The partitions' free room as the configuration lays it out (sim/memory.cpp).
void set_up_partitions(const Config& config);

// What each call answers with: its result type in the table of console calls.
template <Call C>
struct CallResult;
#define KELBO_KERNEL(library, identifier, origin, name, service, id, result, parameters) \
    template <>                                                                          \
    struct CallResult<Call::id> {                                                        \
        using type = result;                                                             \
    };
#define KELBO_BOUND(library, identifier, origin, name, service, id, result, parameters) \
    template <>                                                                         \
    struct CallResult<Call::id> {                                                       \
        using type = result;                                                            \
    };
#define KELBO_MENU_IMPORT(library, identifier, origin, name, service, id, result, parameters) \
    template <>                                                                               \
    struct CallResult<Call::id> {                                                             \
        using type = result;                                                                  \
    };
#include "platform/calls.def"

// A faulted call's answer: the error itself where the call answers a code (a
// 64-bit offset carries it sign-extended, an unsigned word carries its bits),
// null where it answers an address.
template <typename R>
R fault_answer(int32_t err) {
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(err);
}

}  // namespace sim::detail

// The first statement of every simulated call, whatever it answers: the call
// enters the common path (counted, logged, an event due at it delivered, a
// host change due at it made, a short transfer due at it armed for
// delivered()) and, when a fault is due at it, returns the fault's answer at
// once. A release names the object it releases after the call,
// SIM_ENTER(Call::IoClose, fd), so that a refused release is noted in
// refusals(). A call that answers nothing (prnt) has no way to report a
// failure: it is counted and logged, and runs.
#define SIM_ENTER(call, ...)                                                                  \
    do {                                                                                      \
        using sim_result_ = ::sim::detail::CallResult<call>::type;                            \
        const int32_t sim_fault_ = ::sim::detail::enter((call), __builtin_return_address(0)); \
        if constexpr (!std::is_void_v<sim_result_>) {                                         \
            if (sim_fault_ != 0) {                                                            \
                __VA_OPT__(::sim::detail::refused((call), (__VA_ARGS__));)                    \
                return ::sim::detail::fault_answer<sim_result_>(sim_fault_);                  \
            }                                                                                 \
        } else {                                                                              \
            (void)sim_fault_;                                                                 \
        }                                                                                     \
    } while (0)

// The functions of the libraries bound by identifier (the entries of
// library_exports), one per row of the table.
extern "C" {
#define KELBO_BOUND(library, identifier, origin, name, service, id, result, parameters) result sim_##name parameters;
#include "platform/calls.def"
}
