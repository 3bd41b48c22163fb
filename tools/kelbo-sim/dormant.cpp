/*
 * Works out why the plug-in is not running in the simulator and reports it once. note_plugin_start
 * stores module_start's result, and dormancy checks the causes in a fixed order: a failed start,
 * then a live module thread (which means no reason), then loads without the drawing library, then
 * a title filter with no loads, and finally a thread that ended. report_if_dormant prints the
 * first non-empty reason a single time and keeps it for reported_dormancy, which the window's
 * legend and title read.
 */
#include "tools/kelbo-sim/dormant.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/core.h"
#include "platform/kernel.h"
#include "settings/settings.h"
#include "sim/sim.h"

namespace kelbo_sim {

namespace {

int32_t g_start_result = 0;
bool g_reported = false;
Dormancy g_found;

// The value is printed as unsigned, so a negative code shows as eight hex digits; for example, -1
// becomes 0xFFFFFFFF.
std::string hex(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(v));
    return buf;
}

// Where a console path lies on the host, for the user to look.
std::string on_host(const std::string& console) {
    // For "ms0:/seplugins/lib/trevamenu.prx" the drive is "ms0". colon + 2 skips ":/", which
    // leaves "seplugins/lib/trevamenu.prx"; that rest is converted by sjis_to_utf8 and joined to
    // the host folder mapped for ms0.
    size_t colon = console.find(':');
    std::string drive = console.substr(0, colon);
    auto it = sim::config().devices.find(drive);
    if (it == sim::config().devices.end()) return "no " + drive + ": drive here";
    std::string rest = colon + 2 <= console.size() ? console.substr(colon + 2) : "";
    return (std::filesystem::absolute(it->second) / sim::sjis_to_utf8(rest)).lexically_normal().string();
}

// The running game's title as the module's own reader finds it.
bool running_title(std::string& title) {
    // The read runs inside the module's context through call_as_module. buf starts zeroed, so
    // title is empty when nothing could be read, and ok is true only when read_sfo_title returns
    // 0.
    bool ok = false;
    char buf[128] = {};
    sim::call_as_module([&] {
        if (init_file_name == nullptr) return;
        int32_t fd = sceIoOpen(init_file_name, PSP_O_RDONLY, 0x1FF);
        if (fd < 0) return;
        ok = read_sfo_title(fd, buf, sizeof buf) == 0;
        sceIoClose(fd);
    });
    title = sim::sjis_to_utf8(buf);
    return ok;
}

}  // namespace

void note_plugin_start(int32_t result) { g_start_result = result; }

Dormancy dormancy() {
    if (g_start_result < 0)
        return {"the plug-in did not start", "the plug-in did not start: module_start answered " + hex(g_start_result)};
    // A non-negative thread id means the plug-in is alive, so the reason stays empty.
    if (sim::module_thread_id() >= 0) return {};

    std::vector<sim::LoadRecord> loads = sim::module_loads();
    // Every load path that was tried is listed, joined with ", nor ", each with its place on the
    // host.
    if (!loads.empty() && !sim::module_loaded("trevaMenu")) {
        std::string tried;
        for (const sim::LoadRecord& l : loads)
            tried += (tried.empty() ? "" : ", nor ") + l.path + " (" + on_host(l.path) + ")";
        return {"no drawing library (trevamenu.prx)",
                "no drawing library: the library trevaMenu could not be loaded from " + tried +
                    "; put trevamenu.prx into seplugins/lib/ on the memory card"};
    }
    // When there were no loads at all and work_with_only is non-empty, the title filter is taken
    // as the cause.
    if (loads.empty() && work_with_only[0] != '\0') {
        std::string wanted = sim::sjis_to_utf8(work_with_only), title;
        std::string exec = init_file_name ? init_file_name : "(none)";
        if (!running_title(title))
            return {"the game's title cannot be read",
                    "work_with_only is \"" + wanted + "\", but the running game's title cannot be read from " + exec};
        return {"another game's title (work_with_only)",
                "the running game's title \"" + title + "\" (" + exec + ") is not work_with_only \"" + wanted + "\""};
    }
    return {"the plug-in's thread ended", "the plug-in's thread ended during its start-up"};
}

bool report_if_dormant(std::ostream& out) {
    // Once a reason has been reported, dormancy is not evaluated again.
    if (g_reported) return false;
    Dormancy d = dormancy();
    if (d.reason.empty()) return false;
    g_reported = true;
    g_found = d;
    out << "kelbo-sim: the plug-in is dormant: " << d.reason << std::endl;
    return true;
}

const Dormancy& reported_dormancy() { return g_found; }

}  // namespace kelbo_sim
