// kelbo-check: tells what kelbo makes of its settings file and theme file,
// line by line, with the module's own reader on the simulated console, and
// draws the browser screen with them.
#include "platform/kernel.h"  // first: the host's <sys/stat.h> has st_atime macros

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    "  --card CARD        the memory card's folder: tells what the plug-in does with\n"
    "                     home_path and every shortcut file (*.kelbo.txt) on it;\n"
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

// A folder of its own for a file named with --ini or --theme, holding that
// file alone under the name the plug-in reads: on the card a name that
// differs only in letter case (MY.ini beside my.ini) is the same name, and
// the lookup would find the other file. A folder named stays a folder (the
// reader says it cannot be read); a file that is missing, special or
// unreadable is left out (the reader says why from the name given).
struct OwnFolder {
    std::string dir;
    ~OwnFolder() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    bool hold(const std::string& host, const char* name) {
        std::string tmpl = (fs::temp_directory_path() / "kelbo-check-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) return false;
        dir = tmpl;
        std::error_code ec;
        fs::path into = fs::path(dir) / name;
        if (fs::is_directory(host, ec))
            fs::create_directory(into, ec);
        else if (!is_special(host) && fs::is_regular_file(host, ec))
            fs::copy_file(host, into, ec);
        return true;
    }
};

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
    // The settings files lie on drives of their own, so that ms0 is the card
    // whose folders the plug-in's paths name.
    if (!o.card.empty()) {
        std::error_code ec;
        if (!fs::is_directory(o.card, ec)) return refuse("--card '" + o.card + "' is not a folder");
        files.card = o.card;
        config.devices["ms0"] = o.card;
    }
    OwnFolder ini_folder, theme_folder;
    if (!o.dir.empty()) {
        std::error_code ec;
        if (!fs::is_directory(o.dir, ec)) return refuse("'" + o.dir + "' is not a folder");
        files.folder = o.dir;
        files.ini_host = join(o.dir, "kelbo_ini.txt");
        files.theme_host = join(o.dir, "kelbo_theme.txt");
        config.devices["plugins0"] = o.dir;
        files.ini_console = "plugins0:/kelbo_ini.txt";
        files.theme_console = "plugins0:/kelbo_theme.txt";
    } else {
        files.ini_host = o.ini.empty() ? "(no settings file given)" : o.ini;
        files.theme_host = o.theme.empty() ? "(no theme file given)" : o.theme;
        if (!o.ini.empty()) {
            if (!ini_folder.hold(o.ini, "kelbo_ini.txt")) return refuse("cannot make a temporary folder");
            config.devices["ini0"] = ini_folder.dir;
            files.ini_console = "ini0:/kelbo_ini.txt";
        }
        if (!o.theme.empty()) {
            if (!theme_folder.hold(o.theme, "kelbo_theme.txt")) return refuse("cannot make a temporary folder");
            config.devices["theme0"] = theme_folder.dir;
            files.theme_console = "theme0:/kelbo_theme.txt";
        }
    }

    pid_t preview = -1;
    if (!o.preview.empty()) {
        // A special file is left out of the preview as of the explanation.
        preview = start_preview(o, (o.ini.empty() && o.dir.empty()) || is_special(files.ini_host) ? "" : files.ini_host,
                                (o.theme.empty() && o.dir.empty()) || is_special(files.theme_host) ? "" : files.theme_host);
        if (preview < 0) return refuse("cannot start the preview");
    }

    sim::boot(config);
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
