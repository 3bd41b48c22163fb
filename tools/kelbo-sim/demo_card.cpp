/*
 * Builds the simulator's demo memory card as a folder on the host: the plug-in's settings and
 * colour theme, a game and save data copied from embedded bytes, music and pictures with Japanese
 * names, shortcut files, a folder of many small files and one large sparse file. make_demo_card
 * writes everything through the put, folder and sparse helpers, and each of them puts its message
 * into err when it fails. ensure_demo_card builds the card in a sibling folder and renames it into
 * place, so dir appears only once it is complete. default_demo_card_dir chooses where the card
 * lives from the environment.
 */
#include "tools/kelbo-sim/demo_card.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace kelbo_sim {

namespace {

#include "demo_files.inc"  // kHelloWorldPbp, kSavedataSfo: real files from the console's tool chain

// Written as seplugins/kelbo_ini.txt. Its start_key of LTRIGGER+NOTE is the Q+N that the
// simulator's window tells the user to hold, and its empty work_with_only lets the plug-in run
// with the demo game.
const char kIniText[] =
    "# kelbo settings: read once when the plug-in starts; the plug-in never writes them.\n"
    "# A line is   key = value   and everything after a '#' is a comment.\n"
    "\n"
    "# The buttons to hold together to open the menu, joined with '+'.\n"
    "# Names: SELECT START UP RIGHT DOWN LEFT LTRIGGER (or L_TRI) RTRIGGER (or R_TRI)\n"
    "# TRIANGLE CIRCLE CROSS SQUARE HOME NOTE SCREEN VOLUP VOLDOWN.\n"
    "# In the simulator's window LTRIGGER is the Q key and NOTE the N key.\n"
    "start_key = LTRIGGER+NOTE\n"
    "\n"
    "# The folder the browser shows the first time it opens (between double quotes).\n"
    "home_path = \"ms0:/\"\n"
    "\n"
    "# false: CROSS confirms and CIRCLE cancels; true: the other way round.\n"
    "swap_xo = false\n"
    "\n"
    "# true: start in expert mode (more drives in the drive selector).\n"
    "expert = false\n"
    "\n"
    "# The title of the one game the plug-in works with; empty: every game.\n"
    "# The demo game on this card is titled \"PSP Hello World\":\n"
    "# work_with_only = \"PSP Hello World\"\n"
    "work_with_only = \"\"\n"
    "\n"
    "# true on firmware that needs no wait before the game is frozen.\n"
    "is_cef = false\n"
    "\n"
    "# true: copy, move and delete whole folders; false: files only.\n"
    "folder_ops = false\n"
    "\n"
    "# true: the entry menu also offers rename, new folder and info, the drive\n"
    "# list shows the free room, and a paste that cannot fit is refused first.\n"
    "more_actions = false\n"
    "\n"
    "# true: every copied file is read back and compared with its source.\n"
    "verify_copy = false\n";

// Each colour reads as 0xAABBGGRR; for example, select_color 0xFF00FF80 has alpha FF, blue 00,
// green FF and red 80.
const char kThemeText[] =
    "# kelbo colours, as hexadecimal 0xAABBGGRR (alpha, blue, green, red).\n"
    "# Write them with 0x, not '#': a '#' starts a comment.\n"
    "\n"
    "# Text and lines: opaque white.\n"
    "foreground_color = 0xFFFFFFFF\n"
    "# Behind text and boxes: opaque black.\n"
    "background_color = 0xFF000000\n"
    "# The highlighted entry: light green.\n"
    "select_color = 0xFF00FF80\n";

// rel is read as UTF-8 through u8path, so names such as MUSIC/さくら.mp3 keep their characters on the
// host. An error from create_directories is ignored here, because the stream check below reports
// the failure instead.
bool put(const fs::path& root, const std::string& rel, const std::string& bytes, std::string& err) {
    fs::path p = root / fs::u8path(rel);
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        err = "cannot write " + p.string();
        return false;
    }
    return true;
}

// An existing folder counts as success, since create_directories only sets ec on a real failure.
bool folder(const fs::path& root, const std::string& rel, std::string& err) {
    std::error_code ec;
    fs::create_directories(root / fs::u8path(rel), ec);
    if (ec) err = "cannot make " + (root / fs::u8path(rel)).string() + ": " + ec.message();
    return !ec;
}

// A file of the given size made in an instant: its blocks are never written.
bool sparse(const fs::path& root, const std::string& rel, unsigned long long bytes, std::string& err) {
    fs::path p = root / fs::u8path(rel);
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    // ftruncate sets the length without writing any data, so 48 MiB costs almost no disk until
    // something is written. If the open succeeds but the truncate fails, the descriptor is still
    // closed.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        if (fd >= 0) ::close(fd);
        err = "cannot make " + p.string();
        return false;
    }
    // A little content at both ends, so a copy can be told from a hole.
    const char head[] = "KELBO DEMO VIDEO STAND-IN\n";
    // Both writes must be complete. With kDemoBigFileBytes the tail goes at 50331648 - 4 =
    // 50331644, which makes its last four bytes "END\n".
    bool ok = ::pwrite(fd, head, sizeof head - 1, 0) == static_cast<ssize_t>(sizeof head - 1) &&
              ::pwrite(fd, "END\n", 4, static_cast<off_t>(bytes - 4)) == 4;
    ::close(fd);
    if (!ok) err = "cannot write " + p.string();
    return ok;
}

// The result begins with what and a newline, is padded with a repeated sentence, and is then cut
// to exactly n bytes; for example, filler("notes", 2000) is 2000 bytes starting with "notes\n".
std::string filler(const std::string& what, size_t n) {
    std::string s = what + "\n";
    while (s.size() < n) s += "stand-in data for the kelbo demo card. ";
    s.resize(n);
    return s;
}

}  // namespace

// A variable that is set but empty counts as unset, and the current folder is the last resort.
std::string default_demo_card_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return (fs::path(xdg) / "kelbo-sim" / "memstick").string();
    const char* home = std::getenv("HOME");
    if (home && *home) return (fs::path(home) / ".local" / "share" / "kelbo-sim" / "memstick").string();
    return (fs::current_path() / "kelbo-sim-memstick").string();
}

// Only a failure to create root stops the function at once; every later step goes through the ok
// chain.
bool make_demo_card(const std::string& dir, std::string& err) {
    fs::path root(dir);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        err = "cannot make " + dir + ": " + ec.message();
        return false;
    }
    bool ok = true;
    // Because of the && short-circuit, after the first failure no further file or folder is made,
    // and err keeps the first failure's message.
    auto P = [&](const std::string& rel, const std::string& bytes) { ok = ok && put(root, rel, bytes, err); };
    auto D = [&](const std::string& rel) { ok = ok && folder(root, rel, err); };

    // The plug-in and its library. The simulated console runs the module
    // built into kelbo-sim; these files stand where the console keeps them.
    P("seplugins/kelbo.prx", "kelbo plug-in: the simulator runs the module built into kelbo-sim.\n");
    P("seplugins/lib/trevamenu.prx", "trevaMenu drawing library: served by the simulated console.\n");
    // Lists the plug-in's path on the card for the game plug-in list.
    P("seplugins/game.txt", "ms0:/seplugins/kelbo.prx 1\n");
    P("seplugins/kelbo_ini.txt", kIniText);
    P("seplugins/kelbo_theme.txt", kThemeText);

    // The demo game and save data.
    P(std::string(kDemoGameDir) + "/EBOOT.PBP",
      std::string(reinterpret_cast<const char*>(kHelloWorldPbp), sizeof kHelloWorldPbp));
    // An empty save folder, beside a filled one.
    D("PSP/SAVEDATA/KELBO00001");
    P("PSP/SAVEDATA/ULJM05800/PARAM.SFO",
      std::string(reinterpret_cast<const char*>(kSavedataSfo), sizeof kSavedataSfo));
    P("PSP/SAVEDATA/ULJM05800/MHP3RD.BIN", filler("save data", 4096));
    D("ISO");

    // Music and pictures, with Japanese names (Shift-JIS on the console).
    P("MUSIC/さくら.mp3", filler("ID3 stand-in: sakura", 30000));
    P("MUSIC/夜明けのうた.mp3", filler("ID3 stand-in: yoake", 42000));
    P("MUSIC/Morning walk.mp3", filler("ID3 stand-in: morning walk", 25000));
    P("MUSIC/An unusually long track name that does not fit in the browser's name field - 01.mp3",
      filler("ID3 stand-in: long name", 12000));
    // A shortcut inside MUSIC that leads to PICTURE; the line ends with CRLF.
    P("MUSIC/pictures.kelbo.txt", "ms0:/PICTURE/\r\n");
    P("PICTURE/旅行の写真/富士山.jpg", filler("JFIF stand-in: fuji", 60000));
    P("PICTURE/旅行の写真/京都の夜.jpg", filler("JFIF stand-in: kyoto", 52000));
    P("PICTURE/sunset.jpg", filler("JFIF stand-in: sunset", 48000));
    P("PICTURE/cat.png", filler("PNG stand-in: cat", 20000));
    P("日本語フォルダ/メモ.txt", "日本語のメモ\n");

    // Small files to copy around, and an empty folder to paste into.
    P("DOCS/readme.txt", "kelbo demo card: hold Q+N in the simulator's window to open the menu.\n");
    P("DOCS/notes.txt", filler("notes", 2000));
    P("DOCS/report.bin", filler("report", 100000));
    D("COPY_HERE");

    // Shortcut files: the first line is the folder to go to.
    P("games.kelbo.txt", "ms0:/PSP/GAME/\r\n");
    // Together with the lines around it, this gives shortcut lines that end with CRLF, with LF and
    // with nothing at all.
    P("saves.kelbo.txt", "ms0:/PSP/SAVEDATA/\n");
    P("音楽.kelbo.txt", "ms0:/MUSIC/");

    // A folder longer than the browser's screen, and a file large enough for
    // the copy's progress to show.
    for (int i = 1; ok && i <= kDemoManyCount; ++i) {
        char name[64];
        // Produces 300_FILES/photo_001.dat through photo_300.dat; the %03d keeps the names sorting
        // in number order.
        std::snprintf(name, sizeof name, "%s/photo_%03d.dat", kDemoManyDir, i);
        // Each file starts with its own path and is 64 + i bytes long (65 to 364), so every file's
        // size is different.
        P(name, filler(name, 64 + static_cast<size_t>(i)));
    }
    // The big file is made only if everything before it succeeded.
    ok = ok && sparse(root, kDemoBigFile, kDemoBigFileBytes, err);
    return ok;
}

// An existing folder is used as it stands, without checking its contents, and created stays false.
bool ensure_demo_card(const std::string& dir, bool& created, std::string& err) {
    created = false;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    // Made beside its place and moved in whole, so that an interrupted first
    // run leaves no half-made card behind.
    fs::path tmp = fs::path(dir).string() + ".making-" + std::to_string(::getpid());
    // A folder left from an earlier interrupted run that had the same process id is cleared first.
    fs::remove_all(tmp, ec);
    if (!make_demo_card(tmp.string(), err)) {
        fs::remove_all(tmp, ec);
        return false;
    }
    // If the rename fails but dir is now a directory, another run finished first; that counts as
    // success with created false.
    fs::rename(tmp, dir, ec);
    if (ec) {
        fs::remove_all(tmp, ec);
        if (fs::is_directory(dir)) return true;  // made meanwhile by another run
        err = "cannot make " + dir + ": " + ec.message();
        return false;
    }
    created = true;
    return true;
}

}  // namespace kelbo_sim
