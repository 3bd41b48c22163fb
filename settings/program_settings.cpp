// The program's settings file and theme file, read once at start-up from the
// directory the plug-in was loaded from, and the buttons derived from them.
#include "base/path.h"
#include "base/text.h"
#include "platform/kernel.h"
#include "settings/settings.h"

namespace {

// The left trigger with NOTE: held together only on purpose.
constexpr uint32_t START_KEY_DEFAULT = PSP_CTRL_LTRIGGER | PSP_CTRL_NOTE;

}  // namespace

uint32_t start_key = 0;
char home_path[PATH_CAPACITY] = {};
uint8_t swap_xo = 0;
uint8_t expert = 0;
char work_with_only[PATH_CAPACITY] = {};
uint8_t is_cef = 0;
uint8_t folder_ops = 0;
uint8_t more_actions = 0;
uint8_t verify_copy = 0;
uint32_t foreground_color = 0;
uint32_t background_color = 0;
uint32_t select_color = 0;
uint32_t hotkey_mask = START_KEY_DEFAULT;
uint32_t confirm_button = PSP_CTRL_CROSS;
uint32_t cancel_button = PSP_CTRL_CIRCLE;
char plugin_dir[PLUGIN_DIR_CAPACITY] = {};

namespace {

constexpr const char* HOME_PATH_DEFAULT = "ms0:/";

// Takes the directory of the plug-in's path, closing '/' included. Returns
// false when that directory does not fit plugin_dir.
bool take_plugin_dir(const char* path) {
    plugin_dir[0] = '\0';
    if (path == nullptr) return false;
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return true;  // bare names, looked up as given
    uint32_t length = static_cast<uint32_t>(slash - path) + 1;
    if (length >= sizeof(plugin_dir)) return false;
    memcpy(plugin_dir, path, length);
    plugin_dir[length] = '\0';
    return true;
}

}  // namespace

int32_t load_main_settings(const char* file_path) {
    SettingDef table[9];
    int32_t reset = setting_table_reset(table);
    if (reset != 0) return reset;
    setting_add_flags(table, "start_key", &start_key, START_KEY_DEFAULT, nullptr);
    setting_add_string(table, "home_path", home_path, sizeof(home_path), HOME_PATH_DEFAULT);
    setting_add_bool(table, "swap_xo", &swap_xo, 0);
    setting_add_bool(table, "expert", &expert, 0);
    // A title is cut to 127 bytes when it is read: a longer setting is cut
    // the same way, so that it still names its one game.
    setting_add_string(table, "work_with_only", work_with_only, sizeof(work_with_only), "", STRING_CUT_WHEN_LONG);
    setting_add_bool(table, "is_cef", &is_cef, 0);
    setting_add_bool(table, "folder_ops", &folder_ops, 0);
    setting_add_bool(table, "more_actions", &more_actions, 0);
    setting_add_bool(table, "verify_copy", &verify_copy, 0);
    int32_t result = settings_read(table, file_path);
    derive_settings();
    return result;
}

int32_t load_theme(const char* file_path) {
    SettingDef table[3];
    int32_t reset = setting_table_reset(table);
    if (reset != 0) return reset;
    setting_add_hex(table, "foreground_color", &foreground_color, 0xFFFFFFFFu);
    setting_add_hex(table, "background_color", &background_color, 0xFF000000u);
    setting_add_hex(table, "select_color", &select_color, 0xFF00FF80u);
    return settings_read(table, file_path);
}

void derive_settings() {
    if (swap_xo) {
        confirm_button = PSP_CTRL_CIRCLE;
        cancel_button = PSP_CTRL_CROSS;
    } else {
        confirm_button = PSP_CTRL_CROSS;
        cancel_button = PSP_CTRL_CIRCLE;
    }
    hotkey_mask = start_key;

    uint32_t length = static_cast<uint32_t>(strlen(home_path));
    if (length == 0) return;
    if (home_path[length - 1] != '/') {
        if (length + 1 >= sizeof(home_path)) {
            // No room for the '/': dropping a character would name another
            // directory, so the browser starts where it would with no setting.
            strcpy(home_path, HOME_PATH_DEFAULT);
            return;
        }
        home_path[length] = '/';
        home_path[length + 1] = '\0';
    }
    // The browser shows and acts on the one spelling the driver would reach
    // ("ms0://A/./" is ms0:/A/); a path that climbs above its drive root, or
    // one without a drive that would come to read as one, names no folder; one whose canonical form does not fit is treated
    // like any other value that does not fit.
    static char canonical[JOINED_PATH_CAPACITY];
    if (canonical_path(home_path, canonical, sizeof canonical) != PATH_OK ||
        strlen(canonical) >= sizeof(home_path)) {
        strcpy(home_path, HOME_PATH_DEFAULT);
        return;
    }
    strcpy(home_path, canonical);
}

int32_t settings_load(const char* path) {
    static char file_path[PATH_CAPACITY];
    if (!take_plugin_dir(path)) {
        // Reading from some other directory would be worse than no files.
        load_main_settings(nullptr);
        load_theme(nullptr);
        return 0;
    }
    format_bounded(file_path, sizeof(file_path), "%s%s", plugin_dir, "kelbo_ini.txt");
    load_main_settings(file_path);
    format_bounded(file_path, sizeof(file_path), "%s%s", plugin_dir, "kelbo_theme.txt");
    load_theme(file_path);
    return 0;
}
