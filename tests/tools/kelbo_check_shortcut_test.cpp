// kelbo-check --card and the plug-in on the simulated console agree on what
// every shortcut line does: the folder the browser opens, the box that
// refuses the line, an empty listing, or nothing at all.
#include "platform/kernel.h"  // first: the host's stat macros would rename its fields

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser.h"
#include "core/core.h"
#include "sim/sim.h"
#include "tests/support/harness.h"
#include "tests/support/sweep.h"
#include "tests/tools/run_program.h"

namespace {

struct Row {
    const char* what;
    std::string file;     // on the card
    std::string line;     // the file's bytes
    std::string outcome;  // what both say
};

const std::string kLong = std::string(121, 'D');  // "ms0:/" + kLong + "/" is 127 bytes

std::vector<Row> rows() {
    return {
        {"a '..' inside the path", "SC/dotdot.kelbo.txt", "ms0:/GAME/../PSP/SAVEDATA/\r\n", "opens ms0:/PSP/SAVEDATA/"},
        {"a doubled slash and a '.'", "SC/slashdot.kelbo.txt", "ms0://PSP/./SAVEDATA/", "opens ms0:/PSP/SAVEDATA/"},
        {"trailing dots and blanks", "SC/blanks.kelbo.txt", "ms0:/PSP. /GAME /\n", "opens ms0:/PSP/GAME/"},
        {"no '/' after the drive", "SC/noslash.kelbo.txt", "ms0:PSP/", "opens ms0:/PSP/"},
        {"a byte-order mark", "SC/bom.kelbo.txt", "\xEF\xBB\xBFms0:/PSP/SAVEDATA/\r\n", "opens ms0:/PSP/SAVEDATA/"},
        {"another letter case", "SC/CASE.KELBO.TXT", "ms0:/psp/savedata/", "opens ms0:/psp/savedata/"},
        {"127 bytes", "SC/fits.kelbo.txt", "ms0:/" + kLong + "/", "opens ms0:/" + kLong + "/"},
        {"128 bytes", "SC/long.kelbo.txt", "ms0:/" + kLong + "/x\n", "refused: path too long"},
        {"128 bytes after a byte-order mark", "SC/bomlong.kelbo.txt", "\xEF\xBB\xBFms0:/" + kLong + "/x",
         "refused: path too long"},
        {"above the drive root", "SC/above.kelbo.txt", "ms0:/../PSP/", "refused: bad path"},
        {"no drive, a name made a drive", "SC/made.kelbo.txt", "x/../ms0:/PSP/", "refused: bad path"},
        {"no such folder", "SC/gone.kelbo.txt", "ms0:/GONE/", "folder does not exist"},
        {"a file, not a folder", "SC/file.kelbo.txt", "ms0:/PSP/notes.bin/", "folder does not exist"},
        {"no drive", "SC/nodrive.kelbo.txt", "PSP/SAVEDATA/", "folder does not exist"},
        {"an empty file", "SC/empty.kelbo.txt", "", "does nothing"},
        {"a file named just the suffix", "BARE/.kelbo.txt", "ms0:/PSP/GAME/", "opens ms0:/PSP/GAME/"},
    };
}

void make_card(const testing_support::TempDir& card) {
    for (const char* f : {"PSP/SAVEDATA/s.bin", "PSP/GAME/g.bin", "PSP/notes.bin", "GAME/x.bin"}) card.write(f, "x");
    card.write(kLong + "/d.bin", "x");
    for (const Row& r : rows()) card.write(r.file, r.line);
}

// The line kelbo-check prints for the file at `file`.
std::string said_for(const std::string& out, const std::string& file) {
    size_t at = out.find("  " + file + ": ");
    if (at == std::string::npos) return "(nothing said of " + file + ")";
    return out.substr(at, out.find('\n', at) - at);
}

// What the plug-in does when the shortcut is opened from its folder.
std::string plugin_outcome(const Row& r) {
    std::string dir = "ms0:/" + r.file.substr(0, r.file.rfind('/') + 1);
    std::string name = r.file.substr(r.file.rfind('/') + 1);
    go_to_path(dir.c_str());
    sim::clear_draw_log();
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task([&] {
        action = open_shortcut(name.c_str());
        if (action == ACTION_RELIST) relist_directory();
    });
    if (!task.finish()) return "(the shortcut never ended)";
    if (action == ACTION_NONE) return "does nothing";
    for (const char* box : {"path too long", "bad path"})
        if (sweep::printed(box)) return std::string("refused: ") + box;
    if (action != ACTION_RELIST) return "(no box, no move)";
    // Every folder of the card holds a file: an empty list is a folder that is not there.
    return entry_count > 0 ? "opens " + std::string(current_dir) : "folder does not exist";
}

TEST(CheckAndPlugin, AgreeOnEveryShortcutLine) {
    testing_support::Card card;
    make_card(card.dir);
    kelbo_sim_test::Outcome o = kelbo_sim_test::run_program(KELBO_CHECK_EXE, {"--card", "."}, card.dir.path());

    testing_support::boot_and_start(card.config);
    menu_running = 1;
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.what);
        std::string said = said_for(o.out, r.file);
        EXPECT_NE(said.find(r.outcome), std::string::npos) << said << "\n" << o.out;
        EXPECT_EQ(plugin_outcome(r), r.outcome);
        EXPECT_EQ(said.find("warning: ") != std::string::npos, r.outcome.rfind("opens ", 0) != 0) << said;
    }
    EXPECT_EQ(o.status, 1) << "the refused lines are problems";
}

}  // namespace
