/*
 * Turns the command line into an Options value, checking each value as it is read, and then into
 * the simulated console's sim::Config. parse_options walks argv once to fill the fields, stopping
 * at the first bad option with a message in err. It then walks argv again to build replay_command,
 * the headless command line that reproduces a windowed run from its recorded script. make_config
 * runs after parsing: it maps ms0 to the card directory the caller chose and picks the clock and
 * storage speed from whether the run has a window.
 */
#include "tools/kelbo-sim/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace kelbo_sim {

namespace {

// The drives --device accepts; ms0 is not among them and is refused separately with a pointer to
// --memstick.
constexpr const char* kDevices[] = {"ef0", "flash0", "flash1", "flash2", "flash3", "disk0", "umd0", "eh0"};

// stat follows symbolic links, so a link to a directory passes; a missing path or any stat error
// counts as not a directory.
bool is_dir(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Accepts a whole unsigned number and nothing else. strtoull with base 0 also reads a 0x prefix as
// hex and a leading 0 as octal, so '0x200' gives 512 and '010' gives 8.
bool parse_u64(const std::string& s, uint64_t& v) {
    // strtoull negates a leading minus and skips leading white space, so a sign or a leading space
    // is refused here instead.
    if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long x = std::strtoull(s.c_str(), &end, 0);
    // errno catches overflow past unsigned long long, and the end pointer check refuses trailing
    // text, so '12k' fails.
    if (errno != 0 || !end || *end != '\0') return false;
    v = x;
    return true;
}

}  // namespace

std::string usage_text() {
    return "usage: kelbo-sim [options]\n"
           "       kelbo-sim --headless --script FILE [options]\n"
           "\n"
           "Runs the kelbo plug-in on the simulated console over a stand-in game: in a window\n"
           "(the default when a display is present) or headless from a script.\n"
           "\n"
           "  --headless              run without a window, on the virtual clock (needs --script)\n"
           "  --script FILE           run the commands of FILE, then stop (implies --headless)\n"
           "  --memstick DIR          the memory card ms0: (default: the demo card, made on first use)\n"
           "  --device NAME=DIR       map a drive: ef0, flash0 to flash3, disk0, umd0, eh0\n"
           "  --model N               the console model both model queries report (default 1)\n"
           "  --firmware 5|6          the firmware generation (default 6)\n"
           "  --app game|vsh|pops     the kind of application running (default game)\n"
           "  --exec PATH             the running executable's path\n"
           "                          (default disc0:/PSP_GAME/SYSDIR/EBOOT.BIN)\n"
           "  --plugin PATH           the plug-in's own path (default ms0:/seplugins/kelbo.prx)\n"
           "  --partition ID=BYTES    free bytes of memory partition ID (1 to 12)\n"
           "  --card-size BYTES       the memory card's size; writes past it fail with \"no space\n"
           "                          left\" (default: the host's room)\n"
           "  --card-cluster BYTES    the memory card's cluster size, a multiple of 512\n"
           "                          (default 32768)\n"
           "  --internal-free-space   the internal storage ef0: answers the free-space query\n"
           "  --storage-speed console|host\n"
           "                          the memory card's speed: the console's (default in the\n"
           "                          window) or the host's (default headless)\n"
           "  --scale N               window scale, 1 to 8 (default 2)\n"
           "  --record FILE           write the keys held in the window as a script that\n"
           "                          replays the run headless\n"
           "  --help                  show this text\n"
           "  --version               show the version\n"
           "\n"
           "Exit status: 0 done, 1 a script check failed, 2 a bad option or script.\n";
}

// Options can be given as '--name value' or '--name=value'. A repeated option overwrites the
// earlier one, except --device and --partition, which add to maps keyed by drive name or partition
// ID.
bool parse_options(int argc, const char* const* argv, Options& o, std::string& err) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool has_inline = false;
        // Only long options are split, at the first '=', so '--device=ef0=/tmp' gives the value
        // 'ef0=/tmp', while '-h' never has an inline value.
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline = true;
            }
        }
        // Takes the inline value if there was one; otherwise it consumes the next argument and
        // advances i past it.
        auto need = [&](std::string& out) {
            if (has_inline) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                err = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // For switches, '--headless=1' is an error rather than being ignored.
        auto flag = [&]() {
            if (has_inline) {
                err = a + " takes no value";
                return false;
            }
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            if (!flag()) return false;
            o.help = true;
        } else if (a == "--version") {
            if (!flag()) return false;
            o.version = true;
        } else if (a == "--headless") {
            if (!flag()) return false;
            o.headless = true;
        } else if (a == "--script") {
            if (!need(v)) return false;
            if (v.empty()) return err = "--script needs a file", false;
            o.script = v;
        } else if (a == "--memstick") {
            if (!need(v)) return false;
            if (!is_dir(v)) return err = "--memstick " + v + ": not a directory", false;
            o.memstick = v;
        } else if (a == "--device") {
            if (!need(v)) return false;
            size_t eq = v.find('=');
            if (eq == std::string::npos) return err = "--device needs NAME=DIR, got '" + v + "'", false;
            std::string name = v.substr(0, eq), dir = v.substr(eq + 1);
            bool known = false;
            for (const char* d : kDevices) known = known || name == d;
            // ms0 is checked after the known-drive scan so that it gets its own message instead of
            // 'unknown drive'.
            if (name == "ms0") return err = "--device ms0: use --memstick DIR for the memory card", false;
            if (!known)
                return err = "--device: unknown drive '" + name + "' (ef0, flash0 to flash3, disk0, umd0, eh0)", false;
            if (!is_dir(dir)) return err = "--device " + name + ": " + dir + " is not a directory", false;
            o.devices[name] = dir;
        } else if (a == "--model") {
            if (!need(v)) return false;
            uint64_t n = 0;
            if (!parse_u64(v, n) || n > 15) return err = "--model takes a number from 0 to 15, not '" + v + "'", false;
            o.model = static_cast<int32_t>(n);
        } else if (a == "--firmware") {
            if (!need(v)) return false;
            if (v != "5" && v != "6") return err = "--firmware takes 5 or 6, not '" + v + "'", false;
            // v is exactly '5' or '6' here, so its one character gives the number.
            o.firmware = v[0] - '0';
        } else if (a == "--app") {
            if (!need(v)) return false;
            if (v != "game" && v != "vsh" && v != "pops")
                return err = "--app takes game, vsh or pops, not '" + v + "'", false;
            o.app = v;
        } else if (a == "--exec") {
            if (!need(v)) return false;
            o.exec_path = v;
        } else if (a == "--plugin") {
            if (!need(v)) return false;
            if (v.empty()) return err = "--plugin needs a path", false;
            o.plugin_path = v;
        } else if (a == "--partition") {
            if (!need(v)) return false;
            size_t eq = v.find('=');
            uint64_t id = 0, bytes = 0;
            if (eq == std::string::npos || !parse_u64(v.substr(0, eq), id) || !parse_u64(v.substr(eq + 1), bytes))
                return err = "--partition needs ID=BYTES, got '" + v + "'", false;
            // Example: '--partition 2=0x100000' passes with ID 2 and 1048576 bytes; ID 0 or 13
            // fails here, and the byte count must fit the uint32_t the map holds.
            if (id < 1 || id > 12) return err = "--partition: no memory partition " + v.substr(0, eq) + " (1 to 12)", false;
            if (bytes > 0xFFFFFFFFull) return err = "--partition: " + v.substr(eq + 1) + " bytes is more than 4 GiB", false;
            o.partitions[static_cast<int32_t>(id)] = static_cast<uint32_t>(bytes);
        } else if (a == "--card-size") {
            if (!need(v)) return false;
            uint64_t bytes = 0;
            if (!parse_u64(v, bytes) || bytes == 0) return err = "--card-size takes a number of bytes, not '" + v + "'", false;
            o.card_bytes = bytes;
        } else if (a == "--card-cluster") {
            if (!need(v)) return false;
            uint64_t bytes = 0;
            // The size must be a non-zero multiple of 512 no larger than 65536: 512 and 32768
            // pass, while 1000 and 131072 fail.
            if (!parse_u64(v, bytes) || bytes == 0 || bytes % 512 != 0 || bytes > 0x10000)
                return err = "--card-cluster takes a multiple of 512 up to 65536, not '" + v + "'", false;
            o.card_cluster = static_cast<uint32_t>(bytes);
        } else if (a == "--internal-free-space") {
            if (!flag()) return false;
            o.internal_free_space = true;
        } else if (a == "--storage-speed") {
            if (!need(v)) return false;
            if (v == "console")
                o.speed = Speed::Console;
            else if (v == "host")
                o.speed = Speed::Host;
            else
                return err = "--storage-speed takes console or host, not '" + v + "'", false;
        } else if (a == "--record") {
            if (!need(v)) return false;
            if (v.empty()) return err = "--record needs a file", false;
            o.record = v;
        } else if (a == "--scale") {
            if (!need(v)) return false;
            uint64_t n = 0;
            if (!parse_u64(v, n) || n < 1 || n > 8) return err = "--scale takes a number from 1 to 8, not '" + v + "'", false;
            o.scale = static_cast<int>(n);
        } else {
            err = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
    }
    // The replay: the same console, headless, at the console's storage speed
    // (the window's), from the recorded script.
    std::string replay = "kelbo-sim --headless";
    // This second pass reads the same argv that has already been checked, so every option here is
    // known and each option that needs a value has one.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // --record, --scale and --storage-speed are dropped from the replay; in the spaced form
        // the next argument is their value and is skipped as well.
        bool skip_value = a == "--record" || a == "--scale" || a == "--storage-speed";
        if (skip_value || a.rfind("--record=", 0) == 0 || a.rfind("--scale=", 0) == 0 ||
            a.rfind("--storage-speed=", 0) == 0) {
            if (skip_value) ++i;
            continue;
        }
        // Empty arguments and those with white space, quotes or shell metacharacters are wrapped
        // in single quotes, and each quote inside becomes '\'' so that a'b is written as 'a'\''b'.
        bool plain = !a.empty() && a.find_first_of(" \t'\"$\\`;&|<>()*?") == std::string::npos;
        std::string quoted;
        for (char ch : a) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        replay += " " + (plain ? a : "'" + quoted + "'");
    }
    // The speed is pinned so that the replay matches the window: an explicit host stays host,
    // while console or the default both become console, which is the window's default.
    replay += std::string(" --storage-speed ") + (o.speed == Speed::Host ? "host" : "console");
    o.replay_command = replay + " --script " + o.record;
    return true;
}

// Example: a headless run with --firmware 5, --app pops and no --storage-speed gives the firmware
// 5 devkit value, the pops app type, the virtual clock and storage_speed false, that is, the
// host's speed.
sim::Config make_config(const Options& o, const std::string& memstick_dir, bool interactive) {
    sim::Config c;
    // ms0 is set first; parse_options refuses ms0 in --device, so the loop below never replaces
    // it.
    c.devices["ms0"] = memstick_dir;
    for (const auto& [name, dir] : o.devices) c.devices[name] = dir;
    c.model = o.model;
    // Both model fields take the one --model value, which matches the help text's claim that both
    // model queries report it.
    c.ku_model = o.model;
    c.devkit = o.firmware == 5 ? 0x05000010u : 0x06060010u;
    c.app_type = o.app == "vsh" ? 0x100 : o.app == "pops" ? 0x300 : 0x200;
    c.exec_path = o.exec_path;
    c.plugin_path = o.plugin_path;
    c.partition_free = o.partitions;
    c.clock = interactive ? sim::ClockMode::Wall : sim::ClockMode::Virtual;
    // True means the console's speed: either an explicit console, or no choice made in the window.
    // Host, or no choice made headless, gives false.
    c.storage_speed = o.speed == Speed::Console || (o.speed == Speed::Default && interactive);
    c.kernel_library_at_us = 0;  // the system is up when the plug-in starts
    c.card_bytes = o.card_bytes;
    c.card_cluster = o.card_cluster;
    c.internal_free_space = o.internal_free_space;
    return c;
}

}  // namespace kelbo_sim
