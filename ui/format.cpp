// The one printf-style formatter: the kernel's prnt feeding a sink that never
// stores past the caller's limit.
#include "platform/kernel.h"
#include "ui/ui.h"

namespace {

// prnt announces the start and the end of its output with these two values.
constexpr int32_t PRNT_BEGIN = 512;
constexpr int32_t PRNT_END = 513;

}  // namespace

void bounded_sink_put(void* sink, int32_t value) {
    if (value == PRNT_BEGIN || value == PRNT_END) return;
    BoundedSink* s = static_cast<BoundedSink*>(sink);
    // The count read once: the store into the buffer could otherwise be
    // taken to change it.
    const uint32_t count = s->count;
    if (count < *s->limit) {
        s->buffer[count] = static_cast<char>(value & 0xFF);
        s->count = count + 1;
    }
}

uint32_t format_bounded_list(char* buffer, uint32_t limit, const char* format, va_list args) {
    // A limit of 0 leaves no room even for the terminator.
    if (buffer == nullptr || limit == 0) return 0;
    BoundedSink sink{buffer, &limit, 0};
    prnt(bounded_sink_put, &sink, format, args);
    if (sink.count < limit) {
        buffer[sink.count] = '\0';
    } else {
        buffer[limit - 1] = '\0';
    }
    return sink.count;
}

uint32_t format_bounded(char* buffer, uint32_t limit, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t count = format_bounded_list(buffer, limit, format, args);
    va_end(args);
    return count;
}
