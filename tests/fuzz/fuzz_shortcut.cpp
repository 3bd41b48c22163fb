// Shortcut files over any bytes: open_shortcut from a short folder and from
// one whose path leaves little room in current_dir, each time starting from a
// known current_dir. Whatever the file holds, current_dir stays a terminated
// text inside its 128 bytes, either unchanged or the file's first line in its
// one spelling.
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
    FUZZ_CHECK(kTarget, action == ACTION_NONE || action == ACTION_RELIST || action == ACTION_REDRAW,
               "an unexpected action");
    if (action != ACTION_RELIST) {
        FUZZ_CHECK(kTarget, start == current_dir, "current_dir changed although nothing was followed");
        return;
    }
    // The target is the first line (after a byte-order mark at the start),
    // cut at CR or LF (and at a NUL byte); it was never cut for length.
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    text = text.substr(0, strlen(text.c_str()));
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    FUZZ_CHECK(kTarget, !text.empty(), "followed an empty first line");
    FUZZ_CHECK(kTarget, text.size() <= 127, "followed a first line longer than current_dir holds");
    // Followed in its one spelling: no empty, "." or ".." segment after the
    // drive, no name ending in a dot or blank.
    std::string dir = current_dir;
    size_t colon = dir.find(':');
    size_t from = colon != std::string::npos && dir.find('/') > colon ? colon + 2 : 0;
    if (colon != std::string::npos && dir.find('/') > colon)
        FUZZ_CHECK(kTarget, dir.compare(colon, 2, ":/") == 0, "the drive is not followed by \":/\": " + dir);
    while (from < dir.size()) {
        if (from == 0 && dir[0] == '/') {
            ++from;
            continue;
        }
        size_t slash = dir.find('/', from);
        std::string name = dir.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        FUZZ_CHECK(kTarget, !name.empty() && name != "." && name != "..", "a segment that is no name");
        FUZZ_CHECK(kTarget, name.back() != '.' && name.back() != ' ', "a name ending in a dot or blank");
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::card_root();
    open_from("links", data, size);
    open_from(long_folder(), data, size);
    return 0;
}
