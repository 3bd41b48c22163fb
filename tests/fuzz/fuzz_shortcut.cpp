// Shortcut files over any bytes: open_shortcut from a short folder and from
// one whose path leaves little room in current_dir, each time starting from a
// known current_dir. Whatever the file holds, current_dir stays a terminated
// text inside its 128 bytes, either unchanged or exactly the file's first line.
#include "platform/kernel.h"

#include <string.h>

#include <string>

#include "browser/browser.h"
#include "tests/fuzz/fuzz_console.h"

namespace {

constexpr const char* kTarget = "fuzz_shortcut";
constexpr const char* kName = "go.kelbo.txt";

// A folder whose console path is 120 bytes, closing '/' included.
std::string long_folder() {
    return std::string(120 - 5 - 1, 'L');  // "ms0:/" + name + "/"
}

void open_from(const std::string& folder, const uint8_t* data, size_t size) {
    fuzz::put_file(folder + "/" + kName, data, size);
    std::string start = "ms0:/" + folder + "/";
    FUZZ_CHECK(kTarget, start.size() < sizeof current_dir, "the starting folder does not fit");
    memset(current_dir, 0x5A, sizeof current_dir);
    memcpy(current_dir, start.c_str(), start.size() + 1);
    BrowserAction action = open_shortcut(kName);
    size_t n = 0;
    while (n < sizeof current_dir && current_dir[n] != '\0') ++n;
    FUZZ_CHECK(kTarget, n < sizeof current_dir, "current_dir left without its terminator");
    FUZZ_CHECK(kTarget, action == ACTION_NONE || action == ACTION_RELIST, "an unexpected action");
    if (action == ACTION_NONE) {
        FUZZ_CHECK(kTarget, start == current_dir, "current_dir changed although nothing was followed");
    } else {
        // The target is the first line, cut at CR or LF (and at a NUL byte).
        std::string text(reinterpret_cast<const char*>(data), size < 127 ? size : 127);
        text = text.substr(0, strlen(text.c_str()));
        size_t end = text.find_first_of("\r\n");
        if (end != std::string::npos) text.resize(end);
        FUZZ_CHECK(kTarget, !text.empty(), "followed an empty first line");
        // Taken byte for byte: no '/' added, nothing trimmed.
        FUZZ_CHECK(kTarget, text == current_dir, "current_dir is not the first line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::card_root();
    open_from("links", data, size);
    open_from(long_folder(), data, size);
    return 0;
}
