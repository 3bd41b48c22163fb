// Fault sweeps of a paste by copying, a move on one drive and across drives
// (both a copy and a removal: the console's rename never leaves the entry's
// folder) and a delete: every failure point, every error the console gives
// there. The copy and the move on one drive are swept again with the
// read-back (verify_copy) on, and with every write storing a changed byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "browser/browser.h"
#include "copy/copy.h"
#include "core/core.h"
#include "settings/settings.h"
#include "tests/copy/copy_console.h"
#include "tests/support/browser_steps.h"

using copy_test::CopyConsole;
using copy_test::kChunk;
using copy_test::pattern;
using sim::Call;

namespace {

const std::vector<Call> kCopyCalls = {Call::IoGetstat, Call::IoOpen,  Call::IoRead,
                                      Call::IoWrite,   Call::IoClose, Call::IoRemove,
                                      Call::IoRename,  Call::AllocPartitionMemory, Call::GetBlockHeadAddr,
                                      Call::FreePartitionMemory};

// A host change made after the copy was checked is the host's own: at a
// close of the read-back (its comparison is done), or at the move's status
// query of its source. The closes are the copy's two, then the read-back's
// two: four sites where the closing helper is inlined, else one site whose
// last pass is the read-back's.
bool changed_after_check(const sweep::Run& run) {
    if (run.change() < 0) return false;
    const sweep::Point& p = run.fault()->point;
    if (p.call == Call::IoClose) return p.site_rank >= 2 || p.pass == "last";
    return p.call == Call::IoGetstat && p.site_rank == 3;
}

// What copy_file answers under the run's fault. The status queries come in
// the order target check, source, verification, and for a move the source's
// check before its removal; the opens source, target, and for the read-back
// source, target again. The host changes the target's size at a close or a
// status query: after the last write, so only the verification can see it,
// unless the check is over.
int32_t expected_copy_result(const sweep::Run& run) {
    if (!run.fault()) return COPY_OK;
    const sweep::Point& p = run.fault()->point;
    if (run.corrupted()) return verify_copy ? COPY_ERR_READ_BACK : COPY_OK;
    if (run.change() >= 0) {
        if (changed_after_check(run)) return COPY_OK;
        return p.call == Call::IoClose || (p.call == Call::IoGetstat && p.site_rank == 2) ? COPY_ERR_VERIFY : COPY_OK;
    }
    if (run.shortened(Call::IoRead)) return COPY_ERR_SHORT_READ;
    if (run.shortened(Call::IoWrite)) return COPY_ERR_WRITE;
    switch (p.call) {
    case Call::IoGetstat:
        return p.site_rank == 1 ? COPY_ERR_STAT : p.site_rank == 2 ? COPY_ERR_VERIFY : COPY_OK;
    case Call::IoOpen: return p.site_rank % 2 == 0 ? COPY_ERR_OPEN_SOURCE : COPY_ERR_OPEN_TARGET;
    case Call::IoRead: return COPY_ERR_READ;
    case Call::IoWrite: return COPY_ERR_WRITE;
    default: return COPY_OK;  // closes, allocation and free change nothing for the copy
    }
}

int prints_at(int32_t x, int32_t y, const std::string& text) {
    int n = 0;
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == Call::MenuPrint && d.x1 == x && d.y1 == y && d.text == text) n++;
    return n;
}

std::string error_text(int32_t code) {
    return code == COPY_ERR_READ_BACK ? "verify error" : "error: " + std::to_string(code);
}

// The target's host file, while a paste scenario runs.
std::string g_target_host;

void resize_target(long by) {
    struct stat st;
    if (::stat(g_target_host.c_str(), &st) == 0 && ::truncate(g_target_host.c_str(), st.st_size + by) != 0)
        std::perror("truncate");
}


// A paste of a.bin into ms0:/B/ from ms0:/A/ or, across drives, from ef0:/A/.
void paste_scenario(sweep::Run& run, ClipboardMode mode, bool across_drives, bool verify) {
    CopyConsole con;
    testing_support::TempDir ef;
    const std::string data = pattern(3 * kChunk + 100);
    std::string source_host;
    if (across_drives) {
        con.card.config.devices["ef0"] = ef.path();
        ef.write("A/a.bin", data);
        source_host = ef.path() + "/A/a.bin";
    } else {
        con.card.dir.write("A/a.bin", data);
        source_host = con.path("A/a.bin");
    }
    const char* dir = across_drives ? "ef0:/A/" : "ms0:/A/";
    g_target_host = con.path("B/a.bin");
    con.boot();
    verify_copy = verify;
    browser_steps::hold(dir, "a.bin", mode);
    const BrowserAction action = browser_steps::paste_held(run, "ms0:/B/");

    const bool source_there = std::filesystem::exists(source_host);
    const std::string source_now = source_there ? testing_support::read_host_file(source_host) : "";
    const bool target_there = con.exists("B/a.bin");
    const std::string target_now = target_there ? con.read("B/a.bin") : "";

    if (mode == CLIP_COPY) {
        int32_t r = expected_copy_result(run);
        run.expect(clipboard_mode == CLIP_COPY, "the clipboard changed");
        run.expect(source_now == data, "the source changed");
        run.expect(action == (r == COPY_OK ? ACTION_RELIST : ACTION_REDRAW), "action " + std::to_string(action));
        if (r == COPY_OK)
            run.expect(changed_after_check(run) || target_now == data, "the target is not the source's copy");
        else
            run.expect(!target_there, "a target was left");
        run.expect(prints_at(36, 42, error_text(r)) == (r < 0 ? 1 : 0), "no " + error_text(r) + " box");
    } else {
        // Moved by copying, then removing the source: the rename asked first
        // is refused by the console on one drive as across drives.
        int32_t r = expected_copy_result(run);
        // The source is removed only once the card says it is still a file.
        bool remove_refused = run.faulted(Call::IoRemove) || run.faulted(Call::IoGetstat, 3);
        run.expect(action == (r == COPY_OK && !remove_refused ? ACTION_RELIST : ACTION_REDRAW),
                   "action " + std::to_string(action));
        if (r != COPY_OK) {
            run.expect(source_now == data, "the source changed");
            run.expect(!target_there, "a target was left");
            run.expect(clipboard_mode == CLIP_CUT, "the clipboard changed after a failed move");
            // The copy's own notice, then the paste's box with the same code.
            run.expect(prints_at(36, 42, error_text(r)) == (r < 0 ? 2 : 1), "not two " + error_text(r) + " boxes");
        } else if (remove_refused) {
            run.expect(source_now == data && target_now == data, "the file is not in both places");
            run.expect(clipboard_mode == CLIP_CUT, "the clipboard changed");
            run.expect(prints_at(36, 42, error_text(run.fault()->error)) == 1, "no box with the remove's code");
        } else {
            run.expect(!source_there, "the source is still there");
            run.expect(changed_after_check(run) || target_now == data, "the target is not the source's copy");
            run.expect(clipboard_mode == CLIP_NONE, "the clipboard still holds the moved entry");
        }
    }
    sweep::expect_only_refused_left(run);
}

// A paste swept with every error, a short read and write at each of their
// points, and the target made a byte shorter or longer by the host at each
// close and status query; with the read-back, also every write storing a
// changed byte.
sweep::Scenario paste_sweep(const std::string& name, ClipboardMode mode, bool across_drives, bool verify = false) {
    sweep::Scenario s{name, kCopyCalls, [=](sweep::Run& run) { paste_scenario(run, mode, across_drives, verify); }};
    s.short_transfers = true;
    s.corrupt_writes = verify;
    s.changes = {{"target a byte shorter", {Call::IoClose, Call::IoGetstat}, [] { resize_target(-1); }},
                 {"target a byte longer", {Call::IoClose, Call::IoGetstat}, [] { resize_target(1); }}};
    return s;
}

std::set<Call> swept_calls(const sweep::Result& r) {
    std::set<Call> calls;
    for (const sweep::Point& p : r.points) calls.insert(p.call);
    return calls;
}

void report(const char* name, const sweep::Result& r) {
    std::printf("[ figures  ] %s: %zu failure points, %zu runs\n", name, r.points.size(), r.runs);
}

std::string failures(const sweep::Result& r) {
    std::string out;
    for (size_t i = 0; i < r.failures.size() && i < 20; ++i) out += r.failures[i] + "\n";
    return out;
}

TEST(FaultSweep, PasteByCopying) {
    sweep::Result r = sweep::run(paste_sweep("copy", CLIP_COPY, false));
    report("paste by copying", r);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    EXPECT_EQ(swept_calls(r), (std::set<Call>{Call::IoGetstat, Call::IoOpen, Call::IoRead, Call::IoWrite,
                                              Call::IoClose, Call::AllocPartitionMemory, Call::GetBlockHeadAddr,
                                              Call::FreePartitionMemory}));
    EXPECT_GE(r.runs, 40u);
}

// The read-back adds its opens, reads and closes as failure points; a
// difference, a read error or a short read there is a failed copy, rolled
// back as the copy's own failures are.
TEST(FaultSweep, PasteByCopyingWithReadBack) {
    sweep::Result r = sweep::run(paste_sweep("copy with read-back", CLIP_COPY, false, true));
    report("paste by copying with read-back", r);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    int read_sites = 0, open_sites = 0;
    for (const sweep::Point& p : r.points) {
        read_sites = std::max(read_sites, p.call == Call::IoRead ? p.site_rank + 1 : 0);
        open_sites = std::max(open_sites, p.call == Call::IoOpen ? p.site_rank + 1 : 0);
    }
    EXPECT_EQ(read_sites, 3) << "the copy's reads and the read-back's two";
    EXPECT_EQ(open_sites, 4) << "the copy's opens and the read-back's two";
}

TEST(FaultSweep, MoveWithReadBack) {
    sweep::Result r = sweep::run(paste_sweep("move with read-back", CLIP_CUT, false, true));
    report("move with read-back", r);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    std::set<Call> calls = swept_calls(r);
    EXPECT_TRUE(calls.count(Call::IoRename) && calls.count(Call::IoRemove) && calls.count(Call::IoRead));
}

TEST(FaultSweep, MoveAcrossDrives) {
    sweep::Result r = sweep::run(paste_sweep("move across drives", CLIP_CUT, true));
    report("move across drives", r);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    std::set<Call> calls = swept_calls(r);
    EXPECT_TRUE(calls.count(Call::IoRename) && calls.count(Call::IoRemove) && calls.count(Call::IoRead));
}

TEST(FaultSweep, MoveOnOneDrive) {
    sweep::Result r = sweep::run(paste_sweep("move on one drive", CLIP_CUT, false));
    report("move on one drive", r);
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    std::set<Call> calls = swept_calls(r);
    EXPECT_TRUE(calls.count(Call::IoRename) && calls.count(Call::IoRemove) && calls.count(Call::IoRead));
}

TEST(FaultSweep, Delete) {
    sweep::Result r = sweep::run({"delete", kCopyCalls, [](sweep::Run& run) {
        CopyConsole con;
        con.card.dir.write("B/x.bin", "doomed");
        con.card.dir.write("B/y.bin", "stays");
        con.boot();
        browser_steps::list_and_select(run, "ms0:/B/", "x.bin");
        browser_steps::answer_yes(run, [] { confirm_delete(30); }, 300'000);
        // The card is asked what the entry is before it is removed.
        bool refused = run.faulted(Call::IoRemove) || run.faulted(Call::IoGetstat);
        run.expect(con.exists("B/x.bin") == refused, refused ? "removed although refused" : "not removed");
        run.expect(con.read("B/y.bin") == "stays", "another file changed");
        run.expect((prints_at(26, 46, "delete error") == 1) == refused, "delete error box");
        sweep::expect_only_refused_left(run);
    }});
    EXPECT_TRUE(r.failures.empty()) << failures(r);
    EXPECT_EQ(swept_calls(r), (std::set<Call>{Call::IoGetstat, Call::IoRemove}));
}

}  // namespace
