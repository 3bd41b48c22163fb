// The libraries the simulated console can bind to the module by identifier,
// and where each comes from: part of the firmware (present from boot, bound
// when the plug-in loads) or a module file that the module manager loads from
// its place on a drive. A library's functions are its rows in the table of
// console calls (platform/calls.def); this registry only says where it lives.
#include <cctype>
#include <string>
#include <vector>

#include "sim/internal.h"

namespace sim::detail {

const std::vector<LoadableImage>& loadable_images() {
    static const std::vector<LoadableImage> images = {
        {"KUBridge", nullptr},
        // The drawing library, at its place in seplugins/lib on any drive.
        {"trevaMenu", "/seplugins/lib/trevamenu.prx"},
    };
    return images;
}

const LoadableImage* image_at(const std::string& path) {
    std::string p(path);
    for (auto& ch : p) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t colon = p.find(':');
    if (colon == std::string::npos) return nullptr;
    for (const LoadableImage& image : loadable_images())
        if (image.place && p.compare(colon + 1, std::string::npos, image.place) == 0) return &image;
    return nullptr;
}

}  // namespace sim::detail
