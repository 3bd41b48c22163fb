// kelbo-check: tells what kelbo makes of its settings file and theme file,
// line by line, with the module's own reader on the simulated console, and
// draws the browser screen with them.
#include "platform/kernel.h"  // first: the host's <sys/stat.h> has st_atime macros

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "sim/sim.h"
#include "tools/kelbo-check/explain.h"
#include "tools/kelbo-check/preview.h"

namespace fs = std::filesystem;
using namespace kelbo_check;

namespace {

const char kUsage[] =
    "Usage: kelbo-check DIR [--card CARD] [--preview FILE.png]\n"
    "       kelbo-check --ini FILE --theme FILE [--card CARD] [--preview FILE.png]\n"
    "       kelbo-check --card CARD [--preview FILE.png]\n"
    "\n"
    "Explains, line by line, what kelbo makes of its settings file (kelbo_ini.txt)\n"
    "and its theme file (kelbo_theme.txt), read with the plug-in's own reader, and\n"
    "lists the values the plug-in then uses.\n"
    "\n"
    "  DIR                the folder that holds the plug-in, e.g. a memory card's\n"
    "                     seplugins folder: DIR/kelbo_ini.txt and DIR/kelbo_theme.txt\n"
    "  --ini FILE         the settings file to read\n"
    "  --theme FILE       the theme file to read\n"
    "  --card CARD        the memory card's folder: checks that home_path and the\n"
    "                     target of every shortcut file (*.kelbo.txt) exist on it;\n"
    "                     alone, it checks CARD/seplugins\n"
    "  --preview FILE.png draws the file browser with these settings and colours\n"
    "  --help             shows this text\n"
    "  --version          shows the version\n"
    "\n"
    "Exit status: 0 every setting line is read as written; 1 a line falls back to\n"
    "a default, is ignored, or names something the plug-in ignores; 2 a file\n"
    "exists but cannot be read or is no regular file, or the command line is wrong.\n"
    "A missing file is no error, but a folder with neither file is (status 1).\n";

int refuse(const std::string& message) {
    std::cerr << "kelbo-check: " << message << "\nTry 'kelbo-check --help'.\n";
    return kExitUnreadable;
}

std::string join(const std::string& dir, const char* name) {
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

// A path that names something other than a regular file or a folder (a FIFO,
// a device): nothing may open it, since reading could block or never end.
bool is_special(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

struct Options {
    std::string dir, ini, theme, preview, card;
    bool help = false;
    bool version = false;
};

bool parse(int argc, char** argv, Options& o, std::string& err) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                err = a + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--ini") {
            if (!value(o.ini)) return false;
        } else if (a == "--theme") {
            if (!value(o.theme)) return false;
        } else if (a == "--card") {
            if (!value(o.card)) return false;
        } else if (a == "--preview") {
            if (!value(o.preview)) return false;
        } else if (a.size() > 1 && a[0] == '-') {
            err = "unknown option '" + a + "'";
            return false;
        } else if (o.dir.empty()) {
            o.dir = a;
        } else {
            err = "one folder only ('" + o.dir + "' and '" + a + "')";
            return false;
        }
    }
    if (o.help || o.version) return true;
    if (!o.dir.empty() && (!o.ini.empty() || !o.theme.empty())) {
        err = "give either DIR or --ini and --theme";
        return false;
    }
    if (o.dir.empty() && o.ini.empty() && o.theme.empty() && !o.card.empty()) o.dir = join(o.card, "seplugins");
    if (o.dir.empty() && o.ini.empty() && o.theme.empty()) {
        err = "nothing to check: give DIR or --ini FILE --theme FILE";
        return false;
    }
    return true;
}

// The console name of a host file: its folder becomes the drive. Empty when
// the simulated console cannot name it (a name with no Shift-JIS form).
std::string console_name(const std::string& drive, const std::string& host) {
    std::string name = fs::path(host).filename().string();
    if (name.empty()) return "";
    std::string console = drive + ":/" + name;
    return sim::host_path(console).empty() ? "" : console;
}

std::string parent_of(const std::string& host) {
    fs::path p = fs::absolute(fs::path(host)).parent_path();
    return p.string();
}


// The preview boots a console of its own, so it runs in a child process
// started before this process boots the one that reads the files.
pid_t start_preview(const Options& o, const std::string& ini, const std::string& theme) {
    std::cout.flush();
    pid_t pid = fork();
    if (pid == 0) {
        std::string err = write_preview(ini, theme, o.preview);
        if (!err.empty()) std::cerr << "kelbo-check: preview: " << err << "\n";
        std::cerr.flush();
        _exit(err.empty() ? 0 : 1);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string err;
    if (!parse(argc, argv, o, err)) return refuse(err);
    if (o.help) {
        std::cout << kUsage;
        return kExitClean;
    }
    if (o.version) {
        std::cout << "kelbo-check " KELBO_VERSION "\n";
        return kExitClean;
    }

    Files files;
    sim::Config config;
    config.devices.clear();
    if (!o.card.empty()) {
        std::error_code ec;
        if (!fs::is_directory(o.card, ec)) return refuse("--card '" + o.card + "' is not a folder");
        files.card = o.card;
    }
    if (!o.dir.empty()) {
        std::error_code ec;
        if (!fs::is_directory(o.dir, ec)) return refuse("'" + o.dir + "' is not a folder");
        files.folder = o.dir;
        files.ini_host = join(o.dir, "kelbo_ini.txt");
        files.theme_host = join(o.dir, "kelbo_theme.txt");
        config.devices["ms0"] = o.dir;
    } else {
        files.ini_host = o.ini.empty() ? "(no settings file given)" : o.ini;
        files.theme_host = o.theme.empty() ? "(no theme file given)" : o.theme;
        if (!o.ini.empty()) config.devices["ms0"] = parent_of(o.ini);
        if (!o.theme.empty()) config.devices["ef0"] = parent_of(o.theme);
    }

    pid_t preview = -1;
    if (!o.preview.empty()) {
        // A special file is left out of the preview as of the explanation.
        preview = start_preview(o, (o.ini.empty() && o.dir.empty()) || is_special(files.ini_host) ? "" : files.ini_host,
                                (o.theme.empty() && o.dir.empty()) || is_special(files.theme_host) ? "" : files.theme_host);
        if (preview < 0) return refuse("cannot start the preview");
    }

    sim::boot(config);
    if (!o.dir.empty()) {
        files.ini_console = "ms0:/kelbo_ini.txt";
        files.theme_console = "ms0:/kelbo_theme.txt";
    } else {
        if (!o.ini.empty()) files.ini_console = console_name("ms0", o.ini);
        if (!o.theme.empty()) files.theme_console = console_name("ef0", o.theme);
        for (auto [given, console] : {std::pair{o.ini, files.ini_console}, std::pair{o.theme, files.theme_console}})
            if (!given.empty() && console.empty())
                return refuse("'" + given + "': the console cannot name this file (rename it in plain letters)");
    }

    int status = explain(files, std::cout);
    std::cout.flush();

    if (preview > 0) {
        int ws = 0;
        bool ok = waitpid(preview, &ws, 0) == preview && WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
        if (ok) {
            std::cout << "\nPreview written to " << o.preview << "\n";
        } else {
            std::cerr << "kelbo-check: no preview written\n";
            status = kExitUnreadable;
        }
    }
    return status;
}
