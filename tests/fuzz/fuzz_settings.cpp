// The settings reader over any bytes: the input is read as the settings file
// (no theme beside it) and then as the theme file (no settings beside it),
// through settings_load as start-up calls it. Each load overwrites every
// setting, so one booted console serves every input.
#include "platform/kernel.h"

#include <string.h>

#include <string>

#include "settings/settings.h"
#include "tests/fuzz/fuzz_console.h"

namespace {

constexpr const char* kTarget = "fuzz_settings";

size_t bounded_strlen(const char* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n] != '\0') ++n;
    return n;
}

void check_settings() {
    FUZZ_CHECK(kTarget, bounded_strlen(home_path, sizeof home_path) < sizeof home_path, "home_path not terminated");
    FUZZ_CHECK(kTarget, bounded_strlen(work_with_only, sizeof work_with_only) < sizeof work_with_only,
               "work_with_only not terminated");
    FUZZ_CHECK(kTarget, bounded_strlen(plugin_dir, sizeof plugin_dir) < sizeof plugin_dir, "plugin_dir not terminated");
    size_t home = strlen(home_path);
    // A non-empty home is always a directory: it ends in '/'.
    FUZZ_CHECK(kTarget, home == 0 || home_path[home - 1] == '/', "home_path does not end in '/'");
    FUZZ_CHECK(kTarget, hotkey_mask == start_key, "hotkey differs from start_key");
    FUZZ_CHECK(kTarget, swap_xo <= 1 && expert <= 1 && is_cef <= 1, "a yes/no setting holds another value");
    FUZZ_CHECK(kTarget, (confirm_button == 0x4000u && cancel_button == 0x2000u && swap_xo == 0) ||
                            (confirm_button == 0x2000u && cancel_button == 0x4000u && swap_xo == 1),
               "confirm and cancel buttons do not follow swap_xo");
}

void load_with(const char* ini, const char* theme, const uint8_t* data, size_t size) {
    fuzz::empty_dir("seplugins");
    if (ini != nullptr) fuzz::put_file(std::string("seplugins/") + ini, data, size);
    if (theme != nullptr) fuzz::put_file(std::string("seplugins/") + theme, data, size);
    settings_load("ms0:/seplugins/kelbo.prx");
    check_settings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::card_root();
    load_with("kelbo_ini.txt", nullptr, data, size);
    load_with(nullptr, "kelbo_theme.txt", data, size);
    return 0;
}
