// The one hardware register the module reads itself: the status word whose bit
// the freeze watches. It sits in the uncached segment, so every read goes to
// the device.
#include "platform/kernel.h"

extern "C" uint32_t hw_read_status_register(void) {
    return *reinterpret_cast<const volatile uint32_t*>(uintptr_t{0xBD200038u});
}
