// More actions (the more_actions setting): the info box of an entry, the
// free-room check before a paste on a card of a set size, a drive that does
// not answer the free-space control, and with the setting off the menu, the
// drive list and the calls of a paste as they always were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/base.h"
#include "browser/browser.h"
#include "copy/copy.h"
#include "core/core.h"
#include "settings/settings.h"
#include "tests/copy/copy_console.h"
#include "tests/copy/folder_tree.h"
#include "tests/support/browser_steps.h"
#include "tests/support/harness.h"

using browser_steps::hold;
using browser_steps::list;
using browser_steps::put_cursor_on;
using copy_test::CopyConsole;
using copy_test::pattern;
using sim::Call;

namespace {

constexpr uint32_t kDown = 0x40;
constexpr uint32_t kCross = 0x4000, kCircle = 0x2000;
constexpr uint32_t kCluster = 32768;
constexpr uint64_t kCardBytes = 4ull << 20;

// A console whose memory card holds kCardBytes in clusters of kCluster.
struct SizedConsole {
    CopyConsole con;
    testing_support::TempDir ef;
    SizedConsole() {
        con.card.config.card_bytes = kCardBytes;
        con.card.config.card_cluster = kCluster;
        con.card.config.devices["ef0"] = ef.path();
        ef.mkdir("A");
    }
    void boot(bool more = true) {
        con.boot();
        more_actions = more ? 1 : 0;
        folder_ops = 1;
    }
    // The card's free room as the module reads it.
    uint64_t free_bytes() {
        DriveSpace space{};
        int32_t r = -1;
        sim::call_as_module([&] { r = drive_space("ms0:/", &space); });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(space.cluster_bytes, kCluster);
        EXPECT_EQ(space.total_bytes, kCardBytes);
        return space.free_bytes;
    }
    // Fills the card with a host file until exactly `left` bytes (whole
    // clusters) are free.
    void leave_free(uint64_t left) {
        uint64_t now = free_bytes();
        ASSERT_GE(now, left + kCluster);
        con.card.dir.write("filler.bin", std::string(now - left, 'f'));
        ASSERT_EQ(free_bytes(), left);
    }
};

BrowserAction run_module(const std::function<BrowserAction()>& body) {
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task([&] { action = body(); });
    EXPECT_TRUE(task.finish()) << "never ended";
    return action;
}

BrowserAction paste_into(const char* into) {
    list(into);
    std::string held = std::string(clipboard_dir) + clipboard_entry.name;
    return run_module([&] { return paste_clipboard(held.c_str()); });
}

std::string drawn_texts() {
    std::string out = std::to_string(sim::draw_log().size()) + " draws, menu_running " + std::to_string(menu_running) + ": ";
    for (const sim::DrawCall& d : sim::draw_log())
        if (!d.text.empty()) out += "[" + d.text + "] ";
    return out;
}

bool drew_frame(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == Call::MenuFrameRect && d.x1 == x1 && d.y1 == y1 && d.x2 == x2 && d.y2 == y2) return true;
    return false;
}

uint64_t calls_of(Call c, uint64_t since) {
    uint64_t n = 0;
    for (const sim::CallRecord& r : sim::call_log())
        if (r.nth > since && r.call == c) ++n;
    return n;
}

// ---- The info box -----------------------------------------------------------

struct InfoCase {
    const char* what;
    const char* name;       // the entry in ms0:/A/ (UTF-8 host name)
    bool folder;
    uint64_t size;          // a file's size (sparse on the host)
    bool read_only;
    std::vector<std::string> lines;  // texts the box prints, each exactly
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.what; }

class InfoBox : public ::testing::TestWithParam<InfoCase> {};

const std::string kLongName = std::string(80, 'n') + "-tail.bin";

TEST_P(InfoBox, ShowsTheEntry) {
    const InfoCase& c = GetParam();
    SizedConsole s;
    if (c.folder) {
        s.con.card.dir.write(std::string("A/") + c.name + "/one.bin", std::string(1000, 'x'));
        s.con.card.dir.write(std::string("A/") + c.name + "/sub/two.bin", std::string(2 << 20, 'y'));
        s.con.card.dir.mkdir(std::string("A/") + c.name + "/sub/empty");
    } else {
        s.con.card.dir.write(std::string("A/") + c.name, "");
        // Sparse; resize_file takes 64-bit sizes in a 32-bit build too.
        std::filesystem::resize_file(s.con.path(std::string("A/") + c.name), c.size);
        if (c.read_only) chmod(s.con.path(std::string("A/") + c.name).c_str(), 0444);
    }
    s.boot();
    list("ms0:/A/");
    ASSERT_EQ(entry_count, 1);
    sim::clear_draw_log();
    sweep::ModuleTask task([] { show_entry_info(); });
    sim::run_for(1'000'000);
    EXPECT_FALSE(task.done()) << "the box waits for a key";
    for (const std::string& text : c.lines) EXPECT_TRUE(sweep::printed(text)) << text;
    EXPECT_TRUE(sweep::printed("read-only " + std::string(c.read_only ? "yes" : "no")));
    bool dated = false;
    for (const sim::DrawCall& d : sim::draw_log()) dated = dated || d.text.rfind("modified  20", 0) == 0;
    EXPECT_TRUE(dated) << "the modification date";
    // The drive's room: the card's 4 MiB, less what it holds.
    EXPECT_TRUE(sweep::printed("drive     " + [&] {
        char text[32];
        format_size(text, sizeof text, s.free_bytes());
        return std::string(text);
    }() + " free of 4.0 MB"));
    testing_support::press(kDown);
    EXPECT_TRUE(task.run_until_done(500'000)) << "any key closes it";
    EXPECT_EQ(sim::open_descriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, InfoBox,
    ::testing::Values(
        InfoCase{"small file", "a.bin", false, 1500, false,
                 {"a.bin", "kind      file", "size      1500 bytes", "(2 kB)"}},
        InfoCase{"read-only text file", "r.txt", false, 1, true,
                 {"r.txt", "kind      text file", "size      1 bytes", "(1 kB)"}},
        InfoCase{"over 4 GiB", "big.iso", false, 5000000000ull, false,
                 {"size      5000000000 bytes", "(4768.3 MB)"}},
        InfoCase{"cut name", kLongName.c_str(), false, 3 << 20, false,
                 {kLongName.substr(0, 54), kLongName.substr(54), "(3.0 MB)"}},
        InfoCase{"folder", "SAVE", true, 0, false,
                 {"kind      folder", "holds     2 files, 2 folders    ", "total     2098152 bytes", "(2.0 MB)"}}),
    testing_support::NamedByWhat{});

// The count of a folder stops at the cancel button; the box stays until a key.
TEST(InfoBox, TheCancelButtonStopsTheCountOfAFolder) {
    SizedConsole s;
    for (int i = 0; i < 20; ++i) s.con.card.dir.write("A/SAVE/f" + std::to_string(i), "x");
    s.boot();
    list("ms0:/A/");
    sim::clear_draw_log();
    uint64_t reads = sim::call_count(Call::IoDread);
    sim::before_call(Call::IoDread, reads + 5, [] { sim::set_buttons(kCircle); });
    sweep::ModuleTask task([] { show_entry_info(); });
    sim::run_for(1'000'000);
    EXPECT_TRUE(sweep::printed("holds     count stopped")) << drawn_texts();
    EXPECT_FALSE(sweep::printed("total     20 bytes"));
    EXPECT_FALSE(task.done());
    sim::set_buttons(0);
    sim::run_for(100'000);
    testing_support::press(kCross);
    EXPECT_TRUE(task.run_until_done(500'000));
    EXPECT_EQ(sim::open_descriptors(), 0) << "the walk's folders are closed";
}

// ---- Free room before a paste -------------------------------------------------

struct RoomCase {
    const char* what;
    ClipboardMode mode;
    bool folder;
    bool short_by_a_cluster;
    bool more;  // more_actions
};
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.what; }

class PasteRoom : public ::testing::TestWithParam<RoomCase> {};

// The file is a cluster and a bit (two clusters); the folder holds it and a
// folder with a 100-byte file: 2 + 1 + 1 + the top folder's 1 = 5 clusters.
TEST_P(PasteRoom, RefusedWithNothingWrittenWhenOneClusterShort) {
    const RoomCase& c = GetParam();
    SizedConsole s;
    const std::string data = pattern(kCluster + 10);
    if (c.folder) {
        s.con.card.dir.write("A/SAVE/data.bin", data);
        s.con.card.dir.write("A/SAVE/sub/x.bin", std::string(100, 'x'));
    } else {
        s.con.card.dir.write("A/data.bin", data);
    }
    const uint64_t need = (c.folder ? 5 : 2) * uint64_t{kCluster};
    s.boot(c.more);
    s.leave_free(c.short_by_a_cluster ? need - kCluster : need);
    const char* name = c.folder ? "SAVE" : "data.bin";
    hold("ms0:/A/", name, c.mode, c.folder ? ENTRY_DIRECTORY : ENTRY_FILE);
    sim::clear_draw_log();
    uint64_t since = sim::module_call_count();
    BrowserAction action = paste_into("ms0:/B/");

    const std::string copied = c.folder ? "B/SAVE/data.bin" : "B/data.bin";
    const std::string source = c.folder ? "A/SAVE/data.bin" : "A/data.bin";
    EXPECT_EQ(calls_of(Call::IoDevctl, since), c.more ? 1u : 0u);
    if (!c.short_by_a_cluster) {
        EXPECT_EQ(action, ACTION_RELIST);
        EXPECT_EQ(s.con.read(copied), data);
        EXPECT_EQ(s.con.exists(source), c.mode == CLIP_COPY);
        EXPECT_FALSE(sweep::printed("not enough space"));
    } else if (c.more) {
        EXPECT_EQ(action, ACTION_REDRAW);
        EXPECT_TRUE(sweep::printed("not enough space"));
        EXPECT_TRUE(sweep::printed("need " + std::to_string(need / 1024) + " kB"));
        EXPECT_TRUE(sweep::printed("free " + std::to_string((need - kCluster) / 1024) + " kB"));
        EXPECT_EQ(calls_of(Call::IoWrite, since) + calls_of(Call::IoMkdir, since), 0u) << "nothing written";
        EXPECT_FALSE(s.con.exists(c.folder ? "B/SAVE" : "B/data.bin"));
        EXPECT_EQ(s.con.read(source), data) << "the source stays";
    } else {
        // Without the check the card fills, the copy fails and is rolled back.
        EXPECT_EQ(action, ACTION_REDRAW);
        EXPECT_FALSE(sweep::printed("not enough space"));
        EXPECT_GT(calls_of(Call::IoWrite, since), 0u);
        EXPECT_FALSE(s.con.exists(c.folder ? "B/SAVE" : "B/data.bin")) << "rolled back";
        EXPECT_EQ(s.con.read(source), data) << "the source stays";
    }
    EXPECT_EQ(sim::open_descriptors(), 0);
    EXPECT_EQ(sim::live_blocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, PasteRoom,
    ::testing::Values(RoomCase{"file copy, exactly enough", CLIP_COPY, false, false, true},
                      RoomCase{"file copy, a cluster short", CLIP_COPY, false, true, true},
                      RoomCase{"file move, exactly enough", CLIP_CUT, false, false, true},
                      RoomCase{"file move, a cluster short", CLIP_CUT, false, true, true},
                      RoomCase{"folder copy, exactly enough", CLIP_COPY, true, false, true},
                      RoomCase{"folder copy, a cluster short", CLIP_COPY, true, true, true},
                      RoomCase{"folder move, a cluster short", CLIP_CUT, true, true, true},
                      RoomCase{"setting off, file copy fills the card", CLIP_COPY, false, true, false},
                      RoomCase{"setting off, folder move fills the card", CLIP_CUT, true, true, false}),
    testing_support::NamedByWhat{});

// "file exists" comes first: the target is there, so no room is asked for.
TEST(PasteRoom, FileExistsIsShownBeforeTheRoomIsAsked) {
    SizedConsole s;
    s.con.card.dir.write("A/data.bin", pattern(3 * kCluster));
    s.con.card.dir.write("B/data.bin", "old");
    s.boot();
    s.leave_free(kCluster);
    hold("ms0:/A/", "data.bin", CLIP_COPY);
    sim::clear_draw_log();
    uint64_t since = sim::module_call_count();
    paste_into("ms0:/B/");
    EXPECT_TRUE(sweep::printed("file exists"));
    EXPECT_FALSE(sweep::printed("not enough space"));
    EXPECT_EQ(calls_of(Call::IoDevctl, since), 0u);
    EXPECT_EQ(s.con.read("B/data.bin"), "old");
}

// The internal storage does not answer the control here: pasted to as before.
TEST(PasteRoom, ADriveThatDoesNotAnswerIsPastedToAsBefore) {
    SizedConsole s;
    const std::string data = pattern(3 * kCluster);
    s.con.card.dir.write("A/data.bin", data);
    s.boot();
    hold("ms0:/A/", "data.bin", CLIP_COPY);
    uint64_t since = sim::module_call_count();
    EXPECT_EQ(paste_into("ef0:/A/"), ACTION_RELIST);
    EXPECT_EQ(calls_of(Call::IoDevctl, since), 1u) << "asked once";
    EXPECT_EQ(s.ef.read("A/data.bin"), data);
}

// ---- The menu and the drive list, on and off ------------------------------------

struct MenuRun {
    BrowserAction action = ACTION_NONE;
    sweep::ModuleTask task;
    explicit MenuRun(std::function<BrowserAction()> body)
        : task([this, body] { action = body(); }) {
        sim::run_for(400'000);
    }
};

class MoreActions : public ::testing::TestWithParam<bool> {};

// Off: four entries, the drive list as it was and no free-space control
// asked. On: "info" last, and the free room of each drive that answers (the
// card; not the internal storage).
TEST_P(MoreActions, TheMenuAndTheDriveList) {
    const bool more = GetParam();
    SizedConsole s;
    s.con.card.config.model = s.con.card.config.ku_model = 4;
    s.con.card.dir.write("A/a.bin", "x");
    s.boot(more);
    list("ms0:/A/");
    sim::clear_draw_log();
    uint64_t since = sim::module_call_count();
    {
        MenuRun menu([] { return entry_menu(); });
        EXPECT_EQ(sweep::printed("info"), more);
        EXPECT_TRUE(sweep::printed("paste"));
        // On: seven entries, the longest "new folder".
        EXPECT_TRUE(drew_frame(10, 30, more ? 106 : 86, 30 + (more ? 72 : 48))) << "the box holds its entries";
        testing_support::press(kCircle);
        EXPECT_TRUE(menu.task.run_until_done(300'000));
    }
    {
        MenuRun drives([] { return drive_selector(); });
        EXPECT_EQ(sweep::printed("ms0:/"), !more);
        EXPECT_TRUE(sweep::printed("ef0:/")) << "the internal storage does not answer";
        if (more) {
            char room[32];
            format_size(room, sizeof room, s.free_bytes());
            EXPECT_TRUE(sweep::printed("ms0:/    " + std::string(room) + " free"));
        }
        testing_support::press(kCircle);
        EXPECT_TRUE(drives.task.run_until_done(300'000));
    }
    if (!more) {
        EXPECT_EQ(calls_of(Call::IoDevctl, since), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Setting, MoreActions, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return std::string(p.param ? "On" : "Off"); });

// The last entry, after "rename" and "new folder", opens the info box; it
// closes on a key.
TEST(MoreActionsOn, InfoIsTheLastEntry) {
    SizedConsole s;
    s.con.card.dir.write("A/a.bin", "abc");
    s.boot();
    list("ms0:/A/");
    sim::clear_draw_log();
    MenuRun menu([] { return entry_menu(); });
    for (int i = 0; i < 6; ++i) testing_support::press(kDown);
    testing_support::press(kCross);
    sim::run_for(1'000'000);  // the box unfolds
    EXPECT_TRUE(sweep::printed("size      3 bytes")) << drawn_texts();
    testing_support::press(kDown);
    ASSERT_TRUE(menu.task.run_until_done(300'000));
    EXPECT_EQ(menu.action, ACTION_REDRAW);
}

}  // namespace
