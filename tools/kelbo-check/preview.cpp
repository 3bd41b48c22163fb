#include "base/base.h"
#include "platform/kernel.h"  // first: the host's <sys/stat.h> has st_atime macros

#include "tools/kelbo-check/preview.h"
#include "tools/kelbo-check/explain.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/core.h"
#include "settings/settings.h"
#include "sim/sim.h"

namespace fs = std::filesystem;

namespace kelbo_check {

namespace {

bool put(const fs::path& p, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool read(const std::string& host, std::string& bytes) {
    std::ifstream f(host, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    bytes = s.str();
    return true;
}

// A few folders and files of different sizes, so the list shows both kinds.
void fill_sample(const fs::path& dir) {
    std::error_code ec;
    for (const char* d : {"MUSIC", "PICTURE", "PSP", "VIDEO"}) fs::create_directories(dir / d, ec);
    put(dir / "notes.txt", std::string(1200, 'n'));
    put(dir / "photo_001.jpg", std::string(48000, 'p'));
    put(dir / "readme.txt", std::string(300, 'r'));
    put(dir / "song.mp3", std::string(30000, 's'));
}

struct RemoveOnExit {
    fs::path dir;
    ~RemoveOnExit() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

}  // namespace

std::string write_preview(const std::string& ini_host, const std::string& theme_host, const std::string& png) {
    std::string tmpl = (fs::temp_directory_path() / "kelbo-check-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return "cannot make a temporary memory card";
    RemoveOnExit card{tmpl};
    fs::path root(tmpl);

    // The plug-in and the drawing library stand where the console keeps them;
    // the simulated console runs the module built into this program.
    put(root / "seplugins/kelbo.prx", "kelbo plug-in stand-in\n");
    put(root / "seplugins/lib/trevamenu.prx", "drawing library stand-in\n");
    std::string ini, theme;
    bool have_ini = read(ini_host, ini);
    // The running game is a stand-in with a title of its own: a title filter
    // would keep the menu shut, so the preview lifts it (the last line decides).
    if (have_ini) put(root / "seplugins/kelbo_ini.txt", ini + "\nwork_with_only = \"\"\n");
    if (read(theme_host, theme)) put(root / "seplugins/kelbo_theme.txt", theme);
    fill_sample(root);

    sim::Config config;
    config.devices["ms0"] = root.string();
    sim::boot(config);
    sim::load_plugin();
    sim::run_for(2'000'000);

    // The browser opens in home_path: give it something to list there too.
    std::string home = sim::host_path(home_path);
    std::error_code ec;
    if (!home.empty() && fs::path(home) != root && (!fs::exists(home, ec) || fs::is_empty(home, ec))) {
        fs::create_directories(home, ec);
        fill_sample(home);
    }

    sim::set_buttons(hotkey_mask);
    if (!sim::run_until_true([] { return menu_running == 1; }, 3'000'000)) {
        return "the hotkey " + button_list(hotkey_mask) + " opened no menu in the simulated console";
    }
    sim::run_for(100'000);
    sim::set_buttons(0);
    sim::run_for(100'000);
    // The cursor one row down, so the picture shows entries on both sides of it.
    sim::set_buttons(PSP_CTRL_DOWN);
    sim::run_for(50'000);
    sim::set_buttons(0);
    sim::run_for(200'000);
    if (!sim::write_png(png)) return "cannot write " + png;
    return "";
}

}  // namespace kelbo_check
