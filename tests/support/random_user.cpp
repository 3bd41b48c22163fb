#include "tests/support/random_user.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "base/base.h"
#include "browser/browser.h"
#include "core/core.h"
#include "platform/kernel.h"
#include "settings/settings.h"
#include "sim/sim.h"
#include "tests/support/harness.h"
#include "tests/support/sweep.h"
#include "tools/kelbo-sim/script.h"

namespace fs = std::filesystem;

namespace random_user {

namespace {

using sim::Call;

int g_trace = 0;  // set_trace

constexpr uint32_t kHotkey = PSP_CTRL_LTRIGGER | PSP_CTRL_NOTE;
constexpr uint32_t kChunk = 4096;
constexpr int32_t kSuspendQuery = 0x100;

// The calls whose faults are drawn, as the fault table names them.
const Call kFaultCalls[] = {Call::IoOpen,  Call::IoRead,  Call::IoWrite, Call::IoClose,
                            Call::IoRemove, Call::IoRmdir, Call::IoMkdir, Call::IoDopen,
                            Call::IoGetstat, Call::IoRename};
constexpr int kFaultCallCount = sizeof kFaultCalls / sizeof kFaultCalls[0];

const char* const kHostChanges[] = {"create",      "remove",      "resize",        "rename",
                                    "file-to-folder", "folder-to-file", "read-only", "writable"};
constexpr int kHostChangeCount = 8;
// Two more, drawn beside them: a sized card filled to nearly full by a file
// in the game's folder (outside what the model compares), and that file
// taken away again.
constexpr int kRoomChangeCount = 2;
const char* const kFiller = "ms0:/PSP/kelbo-fill.bin";
const char* const kSet = "(marked entries)";

// Buttons the plug-in reads, each alone, and the pairs it reads together.
const uint32_t kButtons[] = {PSP_CTRL_UP,     PSP_CTRL_DOWN,     PSP_CTRL_LEFT,   PSP_CTRL_RIGHT,
                             PSP_CTRL_CROSS,  PSP_CTRL_CIRCLE,   PSP_CTRL_LTRIGGER, PSP_CTRL_RTRIGGER,
                             PSP_CTRL_START,  PSP_CTRL_SELECT,   PSP_CTRL_TRIANGLE, PSP_CTRL_SQUARE,
                             PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER};

std::string button_names(uint32_t b) {
    static const std::pair<uint32_t, const char*> names[] = {
        {PSP_CTRL_SELECT, "SELECT"},     {PSP_CTRL_START, "START"},       {PSP_CTRL_UP, "UP"},
        {PSP_CTRL_RIGHT, "RIGHT"},       {PSP_CTRL_DOWN, "DOWN"},         {PSP_CTRL_LEFT, "LEFT"},
        {PSP_CTRL_LTRIGGER, "LTRIGGER"}, {PSP_CTRL_RTRIGGER, "RTRIGGER"}, {PSP_CTRL_TRIANGLE, "TRIANGLE"},
        {PSP_CTRL_CIRCLE, "CIRCLE"},     {PSP_CTRL_CROSS, "CROSS"},       {PSP_CTRL_SQUARE, "SQUARE"},
        {PSP_CTRL_NOTE, "NOTE"}};
    std::string out;
    for (const auto& [bit, name] : names)
        if (b & bit) out += (out.empty() ? "" : "+") + std::string(name);
    return out;
}

std::string seconds(uint64_t us) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(us) / 1e6);
    return buf;
}

// ---- The model of the card ---------------------------------------------------

struct Node {
    bool dir = false;
    std::string bytes;
    bool read_only = false;
    bool operator==(const Node& o) const { return dir == o.dir && bytes == o.bytes && read_only == o.read_only; }
};
// "ms0:/A/" for a folder, "ms0:/A/f.bin" for a file; drive roots are not entries.
using Card = std::map<std::string, Node>;

bool is_dir_key(const std::string& k) { return !k.empty() && k.back() == '/'; }
// Inside a folder's tree; nothing is below a file, whose name may be the
// start of another's (seed 110010).
bool below(const std::string& key, const std::string& folder) {
    return is_dir_key(folder) && key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0;
}
std::string parent_of(const std::string& key) {
    std::string k = is_dir_key(key) ? key.substr(0, key.size() - 1) : key;
    return k.substr(0, k.rfind('/') + 1);
}
std::string name_of(const std::string& key) {
    std::string k = is_dir_key(key) ? key.substr(0, key.size() - 1) : key;
    return k.substr(k.rfind('/') + 1);
}
// The stand-in game writes its save below ms0:/PSP/ whenever it runs: that
// part of the card is the game's, not the model's.
bool games(const std::string& key) { return key.compare(0, 9, "ms0:/PSP/") == 0; }

// FAT compares names without ASCII case.
std::string folded(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A shortcut file: its name ends ".kelbo.txt", in any case.
bool is_shortcut(const std::string& key) {
    const std::string f = folded(key);
    return f.size() >= 10 && f.compare(f.size() - 10, 10, ".kelbo.txt") == 0;
}

Card snapshot(const std::map<std::string, std::string>& drives, bool with_games = false) {
    Card card;
    for (const auto& [drive, root] : drives) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& e = *it;
            if (e.is_symlink()) continue;
            std::string rel = fs::relative(e.path(), root).generic_string();
            std::string key = drive + ":/" + rel;
            Node n;
            n.dir = e.is_directory();
            if (n.dir) {
                key += "/";
            } else {
                n.bytes = testing_support::read_host_file(e.path().string());
                n.read_only = (e.status().permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                                           fs::perms::others_write)) == fs::perms::none;
            }
            if (games(key) && !with_games) continue;
            card[key] = n;
        }
    }
    return card;
}

std::string differences(const Card& want, const Card& have) {
    std::string out;
    int shown = 0;
    for (const auto& [k, n] : want) {
        auto it = have.find(k);
        if (it == have.end()) {
            if (shown++ < 6) out += " missing " + k + ";";
        } else if (!(it->second == n)) {
            if (shown++ < 6)
                out += " changed " + k + " (" + std::to_string(n.bytes.size()) + " -> " +
                       std::to_string(it->second.bytes.size()) + " bytes" +
                       (n.read_only != it->second.read_only ? ", read-only bit" : "") + ");";
        }
    }
    for (const auto& [k, n] : have)
        if (!want.count(k) && shown++ < 6) out += " new " + k + ";";
    return out;
}

// The card with the subtree (or file) src copied to dst.
Card copied(const Card& card, const std::string& src, const std::string& dst) {
    Card out = card;
    for (const auto& [k, n] : card) {
        if (k == src) {
            Node m = n;
            // The copy is a new file: written, so never read-only.
            m.read_only = false;
            out[dst] = m;
        } else if (is_dir_key(src) && below(k, src)) {
            Node m = n;
            m.read_only = false;
            out[dst + k.substr(src.size())] = m;
        }
    }
    return out;
}
Card removed(const Card& card, const std::string& src) {
    Card out;
    for (const auto& [k, n] : card)
        if (k != src && !(is_dir_key(src) && below(k, src))) out[k] = n;
    return out;
}
bool has_read_only(const Card& card, const std::string& src) {
    for (const auto& [k, n] : card)
        if ((k == src || (is_dir_key(src) && below(k, src))) && n.read_only) return true;
    return false;
}

// have is base with part of src's subtree gone: every file left there whole,
// nothing new, everything outside src as in base.
bool partly_removed(const Card& base, const Card& have, const std::string& src) {
    for (const auto& [k, n] : have) {
        auto it = base.find(k);
        if (it == base.end() || !(it->second == n)) return false;
    }
    for (const auto& [k, n] : base)
        if (!have.count(k) && k != src && !below(k, src)) return false;
    return true;
}

// have is base with part of a copy of src at dst: each entry there is one of
// src's, of its kind, a file holding the first bytes of its source (one of
// them changed when a write stored it wrongly).
bool partial_target(const Card& base, const Card& have, const std::string& src, const std::string& dst,
                    uint64_t corrupted = 0) {
    Card rest;
    for (const auto& [k, n] : have) {
        if (k != dst && !(is_dir_key(dst) && below(k, dst))) {
            rest[k] = n;
            continue;
        }
        if (base.count(k)) return false;
        auto s = base.find(src + k.substr(dst.size()));
        if (s == base.end() || s->second.dir != n.dir || n.bytes.size() > s->second.bytes.size()) return false;
        size_t differ = 0;
        for (size_t i = 0; i < n.bytes.size(); ++i) differ += n.bytes[i] != s->second.bytes[i];
        // A byte for each corrupting write reached (seed 110010: two in one copy).
        if (differ > corrupted) return false;
    }
    return rest == base;
}

// What a folder on the host holds in clusters, as a sized card counts it:
// every file rounded up to whole clusters, a cluster a folder.
uint64_t used_clusters(const std::string& root, uint64_t cluster) {
    uint64_t used = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec)) ++used;
        else if (it->is_regular_file(ec)) used += (it->file_size(ec) + cluster - 1) / cluster;
    }
    return used;
}

// The bytes a name takes on the card (Shift-JIS).
size_t card_bytes(const std::string& utf8) {
    std::string sjis;
    return sim::utf8_to_sjis(utf8, sjis) ? sjis.size() : utf8.size();
}

bool folder_in(const Card& card, const std::string& folder, const std::map<std::string, std::string>& drives);

// ---- The screen, as the user reads it ---------------------------------------------

struct Screen {
    bool menu = false;
    bool browser = false;      // the browser's help bar is shown
    std::string header;        // the browser's folder (UTF-8)
    std::string header_sjis;   // the same, as the module drew it
    std::string highlighted;   // the browser's highlighted entry (UTF-8, a folder with '/')
    std::string choice;        // the highlighted choice of the entry menu
    bool delete_question = false;
    bool folder_question = false;
    bool yes = false;
    bool copying = false;
    bool drive_list = false;   // the drive selector is shown over the browser
    bool keyboard = false;     // the on-screen keyboard's help line
    bool box = false;          // a box over the browser that the next press closes
    bool set_question = false; // "delete N entries?"
    bool marked = false;       // the entry menu's header says "N marked"
    int count = -1;            // the N of "N marked" or of "delete N entries?"
};

Screen read_screen() {
    Screen s;
    s.menu = menu_running != 0;
    if (!s.menu) return s;
    bool menu_items = false;
    for (const sim::TextRun& r : sim::text_runs()) {
        std::string t = sim::sjis_to_utf8(r.text);
        bool hi = r.fg == select_color;
        if (r.y == 264 && t.find(":menu") != std::string::npos) s.browser = true;
        if (r.y == 264 && t.find(":type") != std::string::npos) s.keyboard = true;
        if (r.y == 2 && r.x != 4) {
            s.header = t;
            s.header_sjis = r.text;
        }
        if (r.x == 4 && r.y >= 18 && r.y < 264 && hi) s.highlighted = t;
        if (r.x == 18 && (t == "copy" || t == "cut" || t == "delete" || t == "paste" || t == "rename" ||
                          t == "new folder" || t == "info")) {
            menu_items = true;
            if (hi) s.choice = t;
        }
        static const char* const boxes[] = {"name too long", "bad path", "path too long", "file exists",
                                            "not enough space", "error: ", "canceled", "verify error",
                                            "move not finished", "delete error", "folder into itself",
                                            "over 16 folders deep", "path over 255 bytes", "not implemented"};
        if (r.y >= 18 && r.y < 264 && r.x >= 28)
            for (const char* b : boxes) s.box = s.box || t.compare(0, std::strlen(b), b) == 0;
        if (t == "delete OK?") s.delete_question = true;
        if (t.compare(0, 7, "delete ") == 0 && t.size() > 16 && t.compare(t.size() - 9, 9, " entries?") == 0) {
            s.set_question = true;
            s.count = std::atoi(t.c_str() + 7);
        }
        if (r.y == 2 && r.x != 4 && t.size() > 7 && t.compare(t.size() - 7, 7, " marked") == 0) {
            s.marked = true;
            s.count = std::atoi(t.c_str());
        }
        if (t == "delete folder?") s.delete_question = s.folder_question = true;
        if (t == "yes" && hi) s.yes = true;
        if (t == "copying...") s.copying = true;
        // A drive's root, followed with more_actions by its free room.
        const size_t root = t.find(":/");
        if (r.x == 28 && r.y >= 18 && r.y < 264 &&
            (t == "config" || (root != std::string::npos && (root + 2 == t.size() || t[root + 2] == ' '))))
            s.drive_list = true;
    }
    if (!menu_items) s.choice.clear();
    return s;
}

// The rows of the browser that show a mark's bar (the four columns left of
// the name, in the text's colour on the background), by the names they show.
std::vector<std::string> marked_rows() {
    std::vector<std::string> names;
    const uint32_t background = sim::pixel(1, 15);  // between the header and the first row
    for (const sim::TextRun& r : sim::text_runs())
        if (r.x == 4 && r.y >= 18 && r.y < 264 && (r.y - 18) % 10 == 0 && sim::pixel(1, r.y + 4) != background)
            names.push_back(sim::sjis_to_utf8(r.text));
    return names;
}

// The header shows a path whole or, when it is wider, by its last bytes;
// path given as an entry's key (a folder's '/' is not shown).
bool header_names(const std::string& header, const std::string& key) {
    const std::string path = is_dir_key(key) ? key.substr(0, key.size() - 1) : key;
    return header == path || (header.size() >= 36 && path.size() > header.size() &&
                              path.compare(path.size() - header.size(), header.size(), header) == 0);
}

bool drive_root(const std::string& header) {
    size_t colon = header.find(':');
    return colon != std::string::npos && colon > 0 && header.size() == colon + 2 && header[colon + 1] == '/';
}

// ---- A run ---------------------------------------------------------------------

struct Held {
    std::string key;  // "" when nothing is held
    bool cut = false;
    bool maybe_cut = false;  // held "copy" or "cut", which is not known
};

struct Act {
    enum Kind { None, Paste, Delete, Rename, NewFolder, SetPaste, SetDelete } kind = None;
    // Paste: the held entry and its target; Delete: the entry; Rename: the
    // entry; NewFolder: the folder shown.
    std::string src, dst;
    std::string name;   // Rename, NewFolder: the name typed, when the model knows it
    bool name_known = false;
    bool cut = false;
    bool strict = false;   // nothing that the README lets stop it came in its way
    bool must_not_change = false;  // the README says it changes nothing
    Card before;
    Card games_before;  // SetPaste: the game's own part of the card, which the model leaves out
    // SetPaste, SetDelete: the marked entries, when the model knows them,
    // and, when nothing the README lets stop the act stands in its way, the
    // card it leaves (strict).
    std::vector<std::string> keys;
    Card expected;
    size_t refusals_before = 0;
    uint64_t removals_refused_before = 0;
    uint64_t listings_refused_before = 0;
    uint64_t corruptions_before = 0;
    bool interrupted = false;  // cancel held, suspend query, a fault fired
    bool no_room = false;      // more_actions: "not enough space", so nothing may be written
    // The press that chose it may have gone to the browser instead (a menu
    // shown after cancel had closed it): it may never start.
    bool maybe_none = false;
    size_t step = 0;
    uint64_t started_us = 0;
    size_t log_at = 0;  // the call log's length when it started (--trace 3)
};

class Runner {
public:
    Runner(const Plan& plan, Report& report) : plan_(plan), report_(report), rng_(plan.seed ^ 0x5bd1e995u) {}

    void run(const std::string& card_out);

private:
    const Plan& plan_;
    Report& report_;
    std::mt19937 rng_;
    testing_support::Card card_;
    testing_support::TempDir ef0_;
    std::map<std::string, std::string> drives_;
    Card model_;
    std::set<std::string> folders_seen_;
    std::set<std::string> shortcut_lines_seen_;
    Held held_;
    Act act_;
    std::string pending_delete_;  // the entry the entry menu's "delete" was chosen on
    std::string browser_header_, browser_highlighted_;
    // The folder the browser is in, as the model follows the user's presses
    // (a visit opens where the last one left); empty while the model cannot
    // tell (a shortcut followed, the drive selector, a fault or the suspend
    // query on the way, a host change to it or above it), until the browser
    // shows a folder again.
    std::string where_;
    // The folder RTRIGGER most likely entered when the model let go of it (a
    // name too wide to show its kind): taken again when the header's last
    // bytes fit it, though other folders end so too.
    std::string entered_;
    // LTRIGGER at a drive root opened the drive selector: its box is drawn
    // step by step (wider with the drives' free room), so its text may not
    // show yet; until the next press the header is not the folder.
    bool selector_ = false;
    // The folder last followed, kept while the model has let go of it for a
    // reason that moves no browser by itself (a fault, the suspend query, a
    // visit): taken again when the header's last bytes fit it, as entered_.
    std::string last_where_;
    // Confirm pressed again while the entry menu's box was still being drawn
    // (taller with more_actions): whether it took "copy", its first choice,
    // shows only in the menu's header, which names what is held, the next
    // time the menu is read.
    bool opening_ = false;
    std::string maybe_held_;
    // "copy" or "cut" taken with no row seen: what is held is read from the
    // next entry menu's header.
    bool held_from_header_ = false;
    bool held_from_header_cut_ = false;
    bool held_from_header_maybe_ = false;  // the choice itself may not have been taken
    bool held_from_header_empty_ = false;  // chosen with no row highlighted
    // Cancel was pressed in the entry menu: until the browser is drawn again
    // the menu is still shown, though it may be closed.
    bool after_menu_cancel_ = false;
    // Marked entries held (SQUARE, more_actions): the folder they were marked
    // in, "" when the model did not know it.
    std::string set_folder_;
    // The marked rows the browser showed when confirm opened the entry menu,
    // as entries of the folder shown; empty unless every one could be told
    // (no name shown cut) and the folder was.
    std::vector<std::string> seen_marks_;
    // The entries of the set held, when the count in the menu's header was
    // the count of the bars seen (else empty): the set's paste is then
    // judged whole.
    std::vector<std::string> set_keys_;
    std::string home_;
    struct Armed {
        Call call;
        uint64_t k;
        bool event;
        bool corrupt = false;
    };
    std::vector<Armed> armed_;
    size_t step_ = 0;
    uint64_t removals_refused_ = 0;  // sceIoRemove and sceIoRmdir faults reached
    uint64_t listings_refused_ = 0;  // sceIoDopen faults reached
    uint64_t corruptions_ = 0;       // corrupting writes reached
    uint32_t confirm_ = PSP_CTRL_CROSS, cancel_ = PSP_CTRL_CIRCLE;
    int name_counter_ = 0;
    // The keys a Name step types, for the rename or new folder it chooses:
    // 'c' a character, 'b' back, 's' shift.
    std::vector<std::pair<char, char>> recipe_;
    bool recipe_set_ = false;

    void cover(const std::string& what) { ++report_.covered[what]; }
    void fail(const std::string& what) {
        if (report_.failed) return;
        report_.failed = true;
        report_.failure = "step " + std::to_string(step_) + ": " + what;
    }
    void build_card();
    void fill(std::mt19937& r, const std::string& rel, int depth, const std::string& drive_dir);
    std::string host_of(const std::string& key) const;
    void execute(const Step& s);
    void host_change(const Step& s);
    void arm_fault(const Step& s);
    bool fault_fired();
    void before_press(uint32_t buttons, uint64_t hold_us);
    std::string resolve(const std::string& folder, const std::string& shown) const;
    void start_paste();
    void start_delete(const Screen& sc);
    void start_name(bool rename);
    void start_set(bool paste, int count);
    void begin_act(Act::Kind kind);
    void set_expected();
    void judge_set(const Act& a, const Card& have);
    void judge_name(const Act& a, const Card& have);
    std::string name_refusal(const std::string& folder, const std::string& name, const std::string& self) const;
    uint64_t card_free() const;
    uint64_t paste_need(const std::string& src) const;
    void type_name(const Step& s, bool rename);
    void tap(uint32_t buttons);
    bool to_browser();
    bool act_done();
    void judge_act();
    void take(const Card& card) {
        model_ = card;
        note_seen();
    }
    // The folders and shortcut lines the card has held: a header may name
    // one still after it is gone (seed 150175: a shortcut file changed or
    // gone while the list it led to stayed shown).
    void note_seen() {
        for (const auto& [k, n] : model_) {
            if (n.dir) {
                folders_seen_.insert(k);
                continue;
            }
            if (!is_shortcut(k)) continue;
            std::string line = n.bytes.substr(0, n.bytes.find_first_of("\r\n"));
            const size_t colon = line.find(':');
            if (colon != std::string::npos && (colon + 1 == line.size() || line[colon + 1] != '/'))
                line.insert(colon + 1, "/");
            shortcut_lines_seen_.insert(line);
        }
    }
    void check_card();
    void check_screen();
    void follow(const Screen& sc, uint32_t buttons, uint64_t hold_us);
    void check_where(const Screen& sc);
    void check_visit_over();
    std::string new_name(std::mt19937& r);
};

std::string Runner::host_of(const std::string& key) const {
    size_t colon = key.find(':');
    std::string rel = key.substr(colon + 2);
    if (!rel.empty() && rel.back() == '/') rel.pop_back();
    return drives_.at(key.substr(0, colon)) + "/" + rel;
}

std::string Runner::new_name(std::mt19937& r) {
    static const char* const stems[] = {"n", "サ", "日本語", "Mixed.Case", "x"};
    std::string n = std::string(stems[r() % 5]) + std::to_string(++name_counter_);
    switch (r() % 8) {
    case 0: n += ".kelbo.txt"; break;
    case 1: n.append(66 - std::min<size_t>(n.size(), 60), 'L'); break;  // near the browser's 66 bytes
    case 2: n.append(70 - std::min<size_t>(n.size(), 60), 'C'); break;  // shown cut, refused
    default: n += ".bin"; break;
    }
    return n;
}

void Runner::fill(std::mt19937& r, const std::string& rel, int depth, const std::string& root) {
    int n = 1 + static_cast<int>(r() % 4);
    static const size_t sizes[] = {0, 1, 100, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk + 300, 4 * kChunk};
    for (int i = 0; i < n; ++i) {
        std::string name = new_name(r);
        std::string path = rel + name;
        if (depth < 3 && r() % 3 == 0) {
            fs::create_directories(root + "/" + path);
            fill(r, path + "/", depth + 1, root);
            continue;
        }
        std::string bytes;
        if (name.find(".kelbo.txt") != std::string::npos) {
            static const char* const lines[] = {"ms0:/A/\n", "ms0:/\n", "ms0://A/./\n", "ms0:/nope/\n", "A/\n",
                                                "ef0:/\n"};
            bytes = lines[r() % 6];
        } else {
            size_t size = sizes[r() % 8];
            bytes.resize(size);
            uint32_t x = r();
            for (size_t j = 0; j < size; ++j) bytes[j] = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        }
        testing_support::write_host_file(root + "/" + path, bytes);
        if (r() % 7 == 0) fs::permissions(root + "/" + path, fs::perms::owner_read | fs::perms::group_read |
                                                                 fs::perms::others_read);
    }
}

void Runner::build_card() {
    std::mt19937 r(plan_.seed);
    const std::string ms0 = card_.dir.path();
    static const char* const homes[] = {"ms0:/", "ms0:/A/", "ms0:/B/", "ef0:/"};
    std::string home = homes[plan_.home % (plan_.second_drive ? 4 : 3)];
    home_ = where_ = home;
    card_.dir.write("seplugins/kelbo_ini.txt",
                    "home_path = \"" + home + "\"\nswap_xo = " + (plan_.swap_xo ? "true" : "false") +
                        "\nexpert = " + (plan_.expert ? "true" : "false") +
                        "\nfolder_ops = " + (plan_.folder_ops ? "true" : "false") +
                        "\nmore_actions = " + (plan_.more_actions ? "true" : "false") +
                        "\nverify_copy = " + (plan_.verify_copy ? "true" : "false") + "\n");
    card_.dir.mkdir("A");
    card_.dir.mkdir("B");
    fill(r, "A/", 1, ms0);
    fill(r, "B/", 1, ms0);
    fill(r, "", 0, ms0);
    drives_["ms0"] = ms0;
    card_.config.storage_speed = true;
    for (int32_t id : {1, 2, 4, 8, 9, 10, 11}) card_.config.partition_free[id] = 0;
    card_.config.partition_free[9] = kChunk + 4;
    if (plan_.second_drive) {
        card_.config.model = card_.config.ku_model = 4;
        card_.config.devices["ef0"] = drives_["ef0"] = ef0_.path();
        fill(r, "", 0, ef0_.path());
    }
    if (plan_.swap_xo) std::swap(confirm_, cancel_);
    if (plan_.card_cluster != 0) {
        // What the card holds now, the stand-in game's save (three folders
        // and a file) to come, and the drawn free clusters above that.
        card_.config.card_cluster = plan_.card_cluster;
        card_.config.card_bytes =
            (used_clusters(ms0, plan_.card_cluster) + 4 + plan_.card_clusters) * uint64_t{plan_.card_cluster};
        cover("run: the card sized");
    }
    card_.config.internal_free_space = plan_.internal_free_space;
    if (plan_.more_actions) cover("run: more_actions");
    if (plan_.verify_copy) cover("run: verify_copy");
}

void Runner::run(const std::string& card_out) {
    build_card();
    if (!card_out.empty()) {
        fs::create_directories(card_out);
        fs::copy(drives_["ms0"], card_out + "/ms0", fs::copy_options::recursive);
        if (plan_.second_drive) fs::copy(drives_["ef0"], card_out + "/ef0", fs::copy_options::recursive);
    }
    report_.script.push_back("# random user, seed " + std::to_string(plan_.seed));
    report_.script.push_back("# kelbo-sim --script THIS --memstick CARD/ms0" +
                             std::string(plan_.second_drive ? " --model 4 --device ef0=CARD/ef0" : "") +
                             " --partition 1=0 --partition 2=0 --partition 4=0 --partition 8=0 --partition 9=" +
                             std::to_string(kChunk + 4) +
                             " --partition 10=0 --partition 11=0 --storage-speed console" +
                             (plan_.card_cluster ? " --card-size " + std::to_string(card_.config.card_bytes) +
                                                       " --card-cluster " + std::to_string(plan_.card_cluster)
                                                 : std::string()) +
                             (plan_.internal_free_space ? " --internal-free-space" : ""));
    report_.script.push_back("wait 2");
    sim::boot(card_.config);
    sim::load_plugin();
    sim::start_stand_in_game();
    sim::run_for(2'000'000);
    model_ = snapshot(drives_);
    note_seen();
    // A shortcut to a folder that is not there lists it empty under its name.
    folders_seen_.insert("ms0:/nope/");
    check_card();
    for (const Step& s : plan_.steps) {
        if (report_.failed) break;
        ++step_;
        bool menu_before = menu_running != 0;
        uint64_t frames_before = sim::game_frames();
        execute(s);
        if (g_trace >= 3) {
            static std::string last;
            std::string now = std::string(clipboard_dir) + clipboard_entry.name;
            if (now != last) std::fprintf(stderr, "step %zu: the plug-in holds %s\n", step_, sim::sjis_to_utf8(now).c_str());
            last = now;
        }
        if (act_.kind != Act::None) {
            if (fault_fired()) act_.interrupted = true;
            if (act_done()) judge_act();
        }
        if (act_.kind == Act::None) check_card();
        check_screen();
        bool menu_after = menu_running != 0;
        if (menu_before && !menu_after) check_visit_over();
        if (!menu_before && !menu_after && sim::refusals().empty() && s.kind == Step::Wait &&
            sim::game_frames() == frames_before)
            fail("the game drew no frame while the menu was closed");
    }
    report_.steps_run = step_;
}

void Runner::tap(uint32_t buttons) {
    Step p;
    p.buttons = buttons;
    execute(p);
}

// A group's start: the browser, opened with the hotkey or reached with cancel.
bool Runner::to_browser() {
    if (!menu_running) {
        Step open;
        open.buttons = kHotkey;
        open.hold_us = 400'000;
        open.gap_us = 200'000;
        execute(open);
    }
    for (int i = 0; i < 3 && menu_running && !read_screen().browser; ++i) tap(cancel_);
    return read_screen().browser;
}

void Runner::execute(const Step& s) {
    switch (s.kind) {
    case Step::Press: {
        before_press(s.buttons, s.hold_us);
        cover("press " + button_names(s.buttons) + (s.hold_us > 300'000 ? " held" : ""));
        if (s.gap_us == 100'000) {
            report_.script.push_back("press " + button_names(s.buttons) + " " + seconds(s.hold_us));
        } else {
            report_.script.push_back("hold " + button_names(s.buttons));
            report_.script.push_back("wait " + seconds(s.hold_us));
            report_.script.push_back("release");
            if (s.gap_us) report_.script.push_back("wait " + seconds(s.gap_us));
        }
        sim::set_buttons(s.buttons);
        sim::run_for(s.hold_us);
        sim::set_buttons(0);
        sim::run_for(s.gap_us);
        break;
    }
    case Step::HoldAndPaste: {
        cover("hold and paste");
        auto tap = [&](uint32_t b) { this->tap(b); };
        if (!to_browser()) break;
        // At a drive root "up" would open the drive list: into a folder first.
        for (int i = 0; i < 8 && drive_root(read_screen().header); ++i) {
            const std::string h = read_screen().highlighted;
            if (!h.empty() && h.back() == '/') tap(PSP_CTRL_RTRIGGER);
            else tap(PSP_CTRL_DOWN);
        }
        if (!read_screen().browser) break;
        for (uint32_t i = 0; i < s.b % 4; ++i) tap(PSP_CTRL_DOWN);
        tap(confirm_);
        if (s.a % 2) tap(PSP_CTRL_DOWN);
        tap(confirm_);
        tap(PSP_CTRL_LTRIGGER);
        if (plan_.second_drive && s.b / 4 % 3 == 0) {
            // To the other drive: up to the root, the drive list, the other one.
            for (int i = 0; i < 4 && read_screen().browser && !drive_root(read_screen().header); ++i)
                tap(PSP_CTRL_LTRIGGER);
            std::string from = read_screen().header;
            if (!drive_root(from)) break;
            tap(PSP_CTRL_LTRIGGER);
            tap(from == "ms0:/" ? PSP_CTRL_DOWN : PSP_CTRL_UP);
            tap(confirm_);
        }
        uint32_t into = s.a / 2 % 6;
        if (into % 3 != 0) {
            for (uint32_t i = 0; i < into; ++i) tap(PSP_CTRL_DOWN);
            tap(PSP_CTRL_RTRIGGER);
        }
        if (!read_screen().browser) break;
        tap(confirm_);
        for (int i = 0; i < 3; ++i) tap(PSP_CTRL_DOWN);
        tap(confirm_);
        break;
    }
    case Step::Name: {
        cover("name group");
        auto tap = [&](uint32_t b) { this->tap(b); };
        if (!to_browser()) break;
        for (uint32_t i = 0; i < s.b % 4; ++i) tap(PSP_CTRL_DOWN);
        const uint32_t choice = s.a % 3;  // rename, new folder, info
        tap(confirm_);
        for (uint32_t i = 0; i < 4 + choice; ++i) tap(PSP_CTRL_DOWN);
        if (choice == 2) {
            tap(confirm_);
            // The folder count stopped with cancel held, or the box closed by any key.
            if (s.a / 3 % 2) tap(cancel_);
            else tap(PSP_CTRL_SQUARE);
            break;
        }
        type_name(s, choice == 0);
        break;
    }
    case Step::Wait:
        report_.script.push_back("wait " + seconds(s.gap_us));
        sim::run_for(s.gap_us);
        break;
    case Step::Suspend:
        cover(menu_running ? "suspend query in a visit" : "suspend query outside a visit");
        if (act_.kind != Act::None) act_.interrupted = true;
        if (menu_running && !where_.empty()) last_where_ = where_;
        if (menu_running) where_.clear();
        report_.script.push_back("event suspend");
        report_.script.push_back("wait 0.100");
        sim::deliver_event(kSuspendQuery);
        sim::run_for(100'000);
        break;
    case Step::SuspendAtCall: {
        uint64_t k = sim::module_call_count() + 1 + s.a % 40;
        armed_.push_back({Call::Count, k, true});
        report_.script.push_back("event suspend at-call " + std::to_string(s.a % 40 + 1));
        sim::deliver_event_at_call(k, kSuspendQuery);
        break;
    }
    case Step::Host:
        host_change(s);
        break;
    case Step::Fault:
        arm_fault(s);
        break;
    }
}

bool Runner::fault_fired() {
    bool fired = false;
    for (auto it = armed_.begin(); it != armed_.end();) {
        uint64_t count = it->event ? sim::module_call_count() : sim::call_count(it->call);
        if (count >= it->k) {
            fired = true;
            if (!where_.empty()) last_where_ = where_;
            where_.clear();
            if (act_.kind != Act::None) act_.interrupted = true;
            if (!it->event && (it->call == Call::IoRemove || it->call == Call::IoRmdir)) ++removals_refused_;
            if (!it->event && it->call == Call::IoDopen) ++listings_refused_;
            if (it->corrupt) ++corruptions_;
            cover(it->event ? "fault reached: suspend query at a call" : std::string("fault reached: ") + sim::call_name(it->call));
            it = armed_.erase(it);
        } else {
            ++it;
        }
    }
    return fired;
}

void Runner::arm_fault(const Step& s) {
    Call c = kFaultCalls[s.what % kFaultCallCount];
    // Reads and writes come in copies only: the next few, so that a copy meets them.
    const uint32_t within = c == Call::IoRead || c == Call::IoWrite ? 6 : 30;
    uint64_t k = sim::call_count(c) + 1 + s.a % within;
    std::vector<int32_t> errors = sweep::console_errors(c);
    std::vector<uint32_t> shorts = sweep::console_shortfalls(c);
    std::string line = "fault " + std::string(sim::call_name(c)) + " next " + std::to_string(s.a % within + 1);
    if (plan_.verify_copy && c == Call::IoWrite && s.b % 4 != 0 && s.b % 4 != 3) {
        // With the read-back on, a write that stores a wrong byte and says
        // nothing: "verify error", as a failed copy.
        uint32_t at = s.b / 4 % (2 * kChunk);
        sim::corrupt_call(c, k, at);
        line += " corrupt " + std::to_string(at);
        cover("fault armed: corrupt sceIoWrite");
    } else if (!shorts.empty() && s.b % 4 == 0) {
        uint32_t fewer = shorts[s.b / 4 % shorts.size()];
        sim::short_call(c, k, fewer);
        line += " short " + (fewer == sweep::kNothing ? std::string("all") : std::to_string(fewer));
        cover(std::string("fault armed: short ") + sim::call_name(c));
    } else {
        int32_t err = errors[s.b % errors.size()];
        sim::fail_call(c, k, err);
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(err));
        line += std::string(" error ") + buf;
        cover(std::string("fault armed: ") + sim::call_name(c));
    }
    armed_.push_back({c, k, false, line.find(" corrupt ") != std::string::npos});
    report_.script.push_back(line);
}

void Runner::host_change(const Step& s) {
    if (act_.kind != Act::None) return;
    // Between visits only (the game is frozen in a visit): the user leaves first.
    for (int i = 0; i < 4 && menu_running; ++i) {
        report_.script.push_back("press " + button_names(cancel_) + " 0.100");
        sim::set_buttons(cancel_);
        sim::run_for(100'000);
        sim::set_buttons(0);
        sim::run_for(100'000);
    }
    if (menu_running) return;
    std::mt19937 r(s.a);
    std::vector<std::string> files, folders, all;
    for (const auto& [k, n] : model_) {
        if (k.compare(0, 15, "ms0:/seplugins/") == 0 || k == "ms0:/seplugins/") continue;
        (n.dir ? folders : files).push_back(k);
        all.push_back(k);
    }
    if (s.what >= kHostChangeCount) {
        // Fill the sized card to nearly full, or free it again.
        const std::string filler = host_of(kFiller);
        if (plan_.card_cluster == 0 || !fs::is_directory(fs::path(filler).parent_path())) return;
        std::string line;
        std::error_code ec;
        if (s.what == kHostChangeCount) {
            uint64_t cluster = plan_.card_cluster;
            uint64_t held = fs::exists(filler, ec) ? (fs::file_size(filler, ec) + cluster - 1) / cluster : 0;
            uint64_t total = card_.config.card_bytes / cluster;
            uint64_t used = used_clusters(drives_["ms0"], cluster) - held;
            uint64_t leave = s.b % 3;  // clusters left free
            if (used + leave >= total) return;
            uint64_t bytes = (total - used - leave) * cluster - s.a % cluster;
            line = "create " + std::string(kFiller) + " " + std::to_string(bytes);
            std::string err;
            if (!kelbo_sim::host_change("create", kFiller, std::to_string(bytes), err)) {
                fail("the host change failed: " + err);
                return;
            }
            cover("host change: fill the card");
        } else {
            if (!fs::exists(filler, ec)) return;
            line = "remove " + std::string(kFiller);
            std::string err;
            if (!kelbo_sim::host_change("remove", kFiller, "", err)) {
                fail("the host change failed: " + err);
                return;
            }
            cover("host change: free the card");
        }
        report_.script.push_back("host " + line);
        return;
    }
    int what = s.what % kHostChangeCount;
    auto pick = [&](const std::vector<std::string>& v) { return v.empty() ? std::string() : v[s.b % v.size()]; };
    std::string key, arg;
    switch (what) {
    case 0: {  // a new file in some folder
        std::string in = folders.empty() || r() % 3 == 0 ? "ms0:/" : pick(folders);
        key = in + new_name(r);
        for (const auto& [k, n] : model_)
            if (parent_of(k) == in && folded(name_of(k)) == folded(name_of(key))) return;
        arg = std::to_string(r() % (3 * kChunk));
        break;
    }
    case 1: case 3: key = pick(all); break;
    case 2: case 4: case 6: case 7: key = pick(files); break;
    case 5: key = pick(folders); break;
    }
    if (key.empty()) return;
    if (what == 2) arg = std::to_string(r() % (3 * kChunk));
    if (what == 3) arg = new_name(r);
    if (what == 4 && r() % 2) arg = "with-file";
    std::string path = is_dir_key(key) ? key.substr(0, key.size() - 1) : key;
    std::string err;
    if (!kelbo_sim::host_change(kHostChanges[what], path, arg, err)) {
        fail("the host change failed: " + err);
        return;
    }
    if (!where_.empty() && where_.compare(0, path.size(), path) == 0) where_.clear();
    if (!last_where_.empty() && last_where_.compare(0, path.size(), path) == 0) last_where_.clear();
    std::string did = std::string(kHostChanges[what]) + " " + path + (arg.empty() ? "" : " " + arg);
    cover(std::string("host change: ") + kHostChanges[what]);
    report_.script.push_back("host " + did);
    // The host's change is the model's new card.
    model_ = snapshot(drives_);
    note_seen();
}

// The entry a highlighted line shows: the line is the name, or its start
// when the name is wider than the screen; a name shown cut (with its '~')
// names no entry.
std::string Runner::resolve(const std::string& folder, const std::string& shown) const {
    std::string key = folder + shown;
    // The game's own folder is not in the model, but it is on the card (the
    // game makes it again after a rename): never another folder's cut name.
    if (model_.count(key) || shown.find('~') != std::string::npos || games(key)) return key;
    // A name shown with its '/' is shown whole: no other folder is meant,
    // even when the card no longer holds that one (seed 50147: "B/", now a
    // file, was taken for "BIN/").
    if (!shown.empty() && shown.back() == '/') return key;
    std::string found;
    // A folder's '/' is past the screen's edge when its name is wide.
    for (const auto& [k, n] : model_)
        if (parent_of(k) == folder && name_of(k).compare(0, shown.size(), shown) == 0) {
            if (!found.empty()) return key;
            found = k;
        }
    return found.empty() ? key : found;
}

// What a press means to the model: the entry menu's choice or the delete
// question's answer is taken when the confirm button goes down on it.
void Runner::before_press(uint32_t buttons, uint64_t hold_us) {
    // An act that is over is judged before the next press: that press may
    // already be the next act's (a cut chosen in the entry menu opened again
    // after a paste's error box).
    if (act_.kind != Act::None) {
        if (fault_fired()) act_.interrupted = true;
        if (act_done() || (act_.maybe_none && !read_screen().choice.empty())) judge_act();
    }
    if (act_.kind != Act::None) {
        after_menu_cancel_ = false;
        if (g_trace >= 3)
            std::fprintf(stderr, "  step %zu %s during the act: browser %d descriptors %d refusals %zu\n", step_,
                         button_names(buttons).c_str(), read_screen().browser, sim::open_descriptors(),
                         sim::refusals().size());
        seen_marks_.clear();
        if (buttons & cancel_) act_.interrupted = true;
        if (buttons & ~(cancel_ | confirm_ | PSP_CTRL_UP | PSP_CTRL_DOWN | PSP_CTRL_LEFT | PSP_CTRL_RIGHT))
            where_.clear();
        return;
    }
    Screen sc = read_screen();
    // The entry menu still shown after cancel was pressed in it may be closed
    // already (seed 70323: cancel held while it was drawn, then confirm): the
    // press then went to the browser, which opens the menu again.
    const bool stale_menu = after_menu_cancel_ && sc.menu && !sc.browser && !sc.choice.empty();
    after_menu_cancel_ = sc.menu && !sc.browser && !sc.choice.empty() && (buttons & cancel_);
    if (stale_menu) {
        cover("a press after cancel in the entry menu");
        if (g_trace >= 1) std::fprintf(stderr, "step %zu: a press after cancel in the entry menu\n", step_);
        if (!where_.empty()) last_where_ = where_;
        where_.clear();
    }
    check_where(sc);
    // The folder shown, whole (the header shows only the last 42 bytes).
    const std::string here = where_.empty() ? sc.header : where_;
    if (sc.browser && buttons == confirm_ && !sc.box && !sc.drive_list) {
        // The marks this entry menu will act on, as the rows show them.
        seen_marks_.clear();
        bool known = folder_in(model_, here, drives_);
        for (const std::string& shown : marked_rows()) {
            if (shown.find('~') != std::string::npos && shown.find("...") != std::string::npos) known = false;
            seen_marks_.push_back(resolve(here, shown));
        }
        if (!known) seen_marks_.clear();
    } else if (!sc.menu || sc.browser) {
        seen_marks_.clear();
    }
    const bool confirm_elsewhere = selector_ || sc.drive_list || sc.box;
    follow(sc, buttons, hold_us);
    if (g_trace >= 2) std::fprintf(stderr, "%s\n", sim::text_view().c_str());
    if (g_trace >= 1 && sc.menu)
        std::fprintf(stderr, "  step %zu %s: browser %d header %s highlighted %s choice %s\n", step_,
                     button_names(buttons).c_str(), sc.browser, sc.header.c_str(), sc.highlighted.c_str(),
                     sc.choice.c_str());
    if (sc.browser) {
        browser_header_ = here;
        browser_highlighted_ = sc.highlighted;
    }
    if (!maybe_held_.empty() && !sc.choice.empty()) {
        if (header_names(sc.header, maybe_held_)) {
            held_ = {maybe_held_, false};
            cover("a copy chosen while the entry menu was drawn");
        }
        maybe_held_.clear();
    }
    if (held_from_header_ && !sc.choice.empty()) {
        // What is held now, by the entry menu's header (the held entry's
        // path, its last 42 bytes, or nothing): known again when it names
        // one entry of the card, else followed as held from anywhere.
        held_from_header_ = false;
        const bool maybe = held_from_header_maybe_;
        const bool empty = held_from_header_empty_;
        held_from_header_maybe_ = held_from_header_empty_ = false;
        const std::string& h = sc.header;
        std::string found;
        int matches = 0;
        for (const auto& [k, n] : snapshot(drives_, true))
            if (header_names(h, k)) {
                found = k;
                ++matches;
            }
        if (h.empty() && !sc.marked) {
            held_ = {};
        } else if (matches == 1 && !sc.marked) {
            // With no row highlighted, "copy" or "cut" in an empty folder
            // keeps what was held, in its mode (seed 170093: what was held
            // there was a cut, pasted as a move): the mode is not known.
            if (found != held_.key) held_ = {found, held_from_header_cut_, empty};
            // The same entry held before, and chosen again the other way or not.
            else if (maybe && held_.cut != held_from_header_cut_) held_.maybe_cut = true;
            cover("what is held read from the entry menu's header");
        } else {
            // Marked entries, or a set held before and kept (seed 80032: "copy"
            // in an empty folder kept the cut set): held from anywhere, either way.
            held_ = {kSet, held_from_header_cut_, held_from_header_cut_ != held_.cut || held_.maybe_cut};
            set_folder_.clear();
            set_keys_.clear();
        }
    }
    const bool opening = opening_;
    // Confirm on the drive selector picks a drive, and on a box closes it:
    // no entry menu follows (seed 140091: the next press, LTRIGGER at the
    // drive's root, then went unfollowed).
    opening_ = sc.browser && buttons == confirm_ && !confirm_elsewhere;
    if (buttons != confirm_ || !sc.menu) return;
    if (sc.delete_question) {
        if (sc.yes) start_delete(sc);
        return;
    }
    if (sc.set_question) {
        if (sc.yes) start_set(false, sc.count);
        return;
    }
    if (sc.choice.empty()) {
        // The same over marked entries: the header says "N marked" either
        // way, so whether the set is held now is not known; the set's weak
        // judgement, whose folder is unknown, covers both (seed 50189).
        if (opening && !sc.browser && sc.marked) {
            held_ = {kSet, held_.cut};  // a cut held before may still be what is held
            set_folder_.clear();
            set_keys_.clear();
            cover("a copy of marked entries maybe chosen while the entry menu was drawn");
            return;
        }
        if (opening && !sc.browser && !browser_highlighted_.empty() &&
            !(browser_highlighted_.find('~') != std::string::npos && browser_highlighted_.find("...") != std::string::npos))
            maybe_held_ = resolve(browser_header_, browser_highlighted_);
        return;
    }
    std::string entry = resolve(browser_header_, browser_highlighted_);
    if (sc.choice == "paste" || sc.choice == "rename" || sc.choice == "new folder") {
        if (sc.choice == "paste") start_paste();
        else start_name(sc.choice == "rename");
        if (stale_menu && act_.kind != Act::None) {
            act_.maybe_none = true;
            act_.strict = false;
        }
    } else if (sc.choice == "info") {
        cover("act: info");  // nothing changes: the card is compared after every step
    } else if (sc.choice == "delete") {
        pending_delete_ = entry;
    } else {
        // "copy" or "cut": a name shown cut is refused and nothing is held anew.
        bool cut_name = browser_highlighted_.find('~') != std::string::npos &&
                        browser_highlighted_.find("...") != std::string::npos;
        if (sc.marked) {
            // The marked entries: the model follows the set by its folder.
            held_ = {kSet, sc.choice == "cut"};
            set_folder_ = folder_in(model_, browser_header_, drives_) ? browser_header_ : "";
            const bool known = !set_folder_.empty() && sc.count == static_cast<int>(seen_marks_.size());
            set_keys_ = known ? seen_marks_ : std::vector<std::string>{};
            if (!set_keys_.empty()) cover("marked entries held, each known");
            cover("act: " + sc.choice + " of marked entries");
        } else if (stale_menu) {
            held_from_header_ = held_from_header_maybe_ = true;
            held_from_header_cut_ = sc.choice == "cut";
        } else if (!cut_name && !browser_highlighted_.empty()) {
            held_ = {entry, sc.choice == "cut"};
        } else if (browser_highlighted_.empty()) {
            // No row was drawn yet when confirm opened the menu (seed 70035:
            // the listing after a move), or the folder is empty: the next
            // entry menu's header tells what is held.
            held_from_header_ = held_from_header_empty_ = true;
            held_from_header_cut_ = sc.choice == "cut";
        }
        if (g_trace >= 1) std::fprintf(stderr, "step %zu: %s holds %s\n", step_, sc.choice.c_str(), held_.key.c_str());
        cover("act: " + sc.choice);
    }
}

// A shortcut's line without a drive is shown as written (README), whole or
// by its last 42 bytes, and past its first name it may hold a ':' (seed
// 50104: a file of random bytes renamed to a shortcut). The header is then
// made of a shortcut's first line, in order: the canonical form and the
// parent only take bytes out of it. Compared as the bytes the module drew:
// a line of random bytes taken apart is other characters once converted
// (seed 70006: a lead byte whose trail byte was taken out). The lines are
// kept with that '/' put in after a first ':' that lacks it, as a drive's
// root is read (note_seen; the same seed: "...H:\x12...", shown "...H:/...").
bool from_shortcut_line(const std::set<std::string>& lines, const std::string& header_sjis) {
    for (const std::string& line : lines) {
        size_t i = 0;
        for (size_t j = 0; i < header_sjis.size() && j < line.size(); ++j) i += line[j] == header_sjis[i];
        if (i == header_sjis.size()) return true;
    }
    return false;
}

bool fat_exists(const Card& card, const std::string& folder, const std::string& name) {
    for (const auto& [k, n] : card)
        if (parent_of(k) == folder && folded(name_of(k)) == folded(name)) return true;
    return false;
}

bool folder_in(const Card& card, const std::string& folder, const std::map<std::string, std::string>& drives) {
    size_t colon = folder.find(':');
    if (colon == std::string::npos || folder.back() != '/') return false;
    if (folder == folder.substr(0, colon) + ":/") return drives.count(folder.substr(0, colon)) > 0;
    auto it = card.find(folder);
    return it != card.end() && it->second.dir;
}

// The limits in the card's bytes (Shift-JIS), as the console counts them
// (seed 100146: a Japanese name of 66 bytes there is 69 in UTF-8).
bool tree_within_limits(const Card& card, const std::string& src, const std::string& dst) {
    const size_t src_bytes = card_bytes(src), dst_bytes = card_bytes(dst);
    auto ok = [&](const std::string& k) {
        std::string rel = k.substr(src.size());
        const size_t rel_bytes = card_bytes(rel);
        if (src_bytes + rel_bytes > 255 || dst_bytes + rel_bytes > 255) return false;
        for (size_t i = 0, j; i < rel.size(); i = j + 1) {
            j = rel.find('/', i);
            if (j == std::string::npos) j = rel.size();
            if (card_bytes(rel.substr(i, j - i)) > 66) return false;
        }
        return std::count(rel.begin(), rel.end(), '/') <= 16;
    };
    if (card_bytes(name_of(src)) > 66) return false;
    for (const auto& [k, n] : card)
        if (below(k, src) && !ok(k)) return false;
    return true;
}

void Runner::start_paste() {
    if (held_.key == kSet) {
        start_set(true, -1);
        return;
    }
    if (held_.key.empty()) {
        // README: with nothing held "paste" does nothing and the entry menu
        // stays open, so the next presses choose in it (seed 50010: a delete
        // of a marked entry taken for part of that paste).
        cover("paste with nothing held");
        // The menu is drawn again from its first choice: a confirm before
        // its choices show may take "copy" (seed 110190), as on opening.
        opening_ = true;
        return;
    }
    cover("act: paste");
    fault_fired();
    begin_act(Act::Paste);
    act_.cut = held_.cut || held_.maybe_cut;
    act_.src = held_.key;
    const std::string& cwd = browser_header_;
    if (!held_.key.empty() && games(cwd) && !games(held_.key) && model_.count(held_.key)) {
        // Into the game's own folder, which the model leaves out: judged apart.
        act_.dst = cwd + name_of(held_.key) + (is_dir_key(held_.key) ? "/" : "");
        return;
    }
    if (held_.key.empty() || !folder_in(model_, cwd, drives_)) {
        act_.must_not_change = true;
        return;
    }
    auto it = model_.find(held_.key);
    act_.dst = cwd + name_of(held_.key) + (is_dir_key(held_.key) ? "/" : "");
    if (games(held_.key)) return;  // judged apart: the game's folder is not modelled
    if (it == model_.end() || fat_exists(model_, cwd, name_of(held_.key)) ||
        (is_dir_key(held_.key) && (!plan_.folder_ops || cwd == held_.key || below(cwd, held_.key))) ||
        !tree_within_limits(model_, held_.key, act_.dst)) {
        // No such entry now (the kind listed is gone too: a file listed is now
        // a folder, or the reverse), "file exists", a folder without whole
        // folders, into itself, over a limit: nothing changes.
        act_.must_not_change = true;
        return;
    }
    act_.strict = sim::refusals().empty() && !games(held_.key) && !games(act_.dst) && armed_.empty() && !held_.maybe_cut;
    if (plan_.card_cluster != 0 && act_.dst.compare(0, 5, "ms0:/") == 0) {
        // README: what a paste needs is every file rounded up to clusters and
        // a cluster for every new folder; with more_actions a paste that needs
        // more than is free writes nothing ("not enough space"), without it
        // the write fails with "no space left" and the copy is rolled back.
        if (g_trace >= 1)
            std::fprintf(stderr, "step %zu: the paste needs %llu bytes, the card has %llu free\n", step_,
                         static_cast<unsigned long long>(paste_need(held_.key)),
                         static_cast<unsigned long long>(card_free()));
        if (paste_need(held_.key) > card_free()) {
            cover(plan_.more_actions ? "paste refused: not enough space" : "paste with no room");
            // The full card stands in its way (seed 50077: "not enough space"
            // judged as a paste that nothing stopped).
            act_.strict = false;
            if (plan_.more_actions) act_.must_not_change = act_.no_room = true;
            return;
        }
        if (plan_.more_actions) cover("paste with its room checked");
    }
    cover(std::string("paste tried: ") + (held_.cut ? "cut " : "copy ") + (is_dir_key(held_.key) ? "folder" : "file") +
          (held_.key.compare(0, 4, cwd, 0, 4) == 0 ? " on one drive" : " across drives"));
}

void Runner::start_delete(const Screen& sc) {
    cover(sc.folder_question ? "act: delete folder" : "act: delete file");
    begin_act(Act::Delete);
    std::string key = pending_delete_;
    // The question names a file or a folder: only that kind of entry of
    // that name may go.
    if (sc.folder_question != is_dir_key(key)) {
        act_.must_not_change = true;
        return;
    }
    act_.src = key;
    auto it = model_.find(key);
    if (it == model_.end() || it->second.dir != sc.folder_question || (is_dir_key(key) && !plan_.folder_ops)) {
        act_.must_not_change = true;
        return;
    }
    act_.strict = sim::refusals().empty() && !games(key) && armed_.empty();
}

uint64_t Runner::card_free() const {
    const uint64_t cluster = plan_.card_cluster;
    const uint64_t total = card_.config.card_bytes / cluster;
    const uint64_t used = used_clusters(drives_.at("ms0"), cluster);
    return used < total ? (total - used) * cluster : 0;
}

uint64_t Runner::paste_need(const std::string& src) const {
    const uint64_t cluster = plan_.card_cluster;
    uint64_t need = 0;
    for (const auto& [k, n] : model_)
        if (k == src || (is_dir_key(src) && below(k, src)))
            need += n.dir ? cluster : (n.bytes.size() + cluster - 1) / cluster * cluster;
    return need;
}

// Why the README refuses the name in the folder ("" when it takes it); self
// is the entry renamed (its own name, in another letter case, is no "file
// exists").
std::string Runner::name_refusal(const std::string& folder, const std::string& name, const std::string& self) const {
    if (name.empty()) return "empty name";
    if (card_bytes(name) > 66) return "name over 66 bytes";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::string("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos)
            return "character not allowed";
    if (name.find_first_not_of(". ") == std::string::npos) return "only dots or blanks";
    if (name.back() == '.' || name.back() == ' ') return "ends in dot or blank";
    const bool folder_entry = self.empty() || is_dir_key(self);
    const std::string path = folder + name;
    if (folder_entry && card_bytes(path) + 1 > 127) return "path too long";
    if (!self.empty() && is_dir_key(self) && card_bytes(name) > card_bytes(name_of(self))) {
        const size_t old_len = card_bytes(self) - 1, new_len = card_bytes(path);
        for (const auto& [k, n] : model_)
            if (below(k, self) && card_bytes(k) - (n.dir ? 1 : 0) - old_len + new_len > 255) return "path too long";
    }
    for (const auto& [k, n] : model_)
        if (parent_of(k) == folder && k != self && folded(name_of(k)) == folded(name)) return "file exists";
    return "";
}

void Runner::type_name(const Step& s, bool rename) {
    static const char kRows[5][14] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789.-_", "!#$%&'()+,;=@",
                                      "[]^`{}~"};
    std::mt19937 r(s.a / 3);
    std::vector<std::pair<char, char>> ops;
    switch (r() % 6) {
    case 0:  // a few characters more: a new name, or one over 66 bytes
        for (uint32_t i = 0, n = 1 + r() % 3; i < n; ++i) ops.push_back({'c', kRows[r() % 3][r() % 13]});
        break;
    case 1:  // the last three replaced by capitals: ".bin" to ".BIN" changes only letter case
        for (int i = 0; i < 3; ++i) ops.push_back({'b', 0});
        for (char c : {'B', 'I', 'N'}) ops.push_back({'c', c});
        break;
    case 2:  // nothing typed: the same name, or "NEW FOLDER" again
        break;
    case 3:  // ends in a dot or a blank: refused
        ops.push_back({'c', r() % 2 ? '.' : ' '});
        break;
    case 4:  // taken back, to a shorter name or none
        for (uint32_t i = 0, n = 4 + r() % 9; i < n; ++i) ops.push_back({'b', 0});
        break;
    default:  // small letters and a sign
        ops.push_back({'s', 0});
        ops.push_back({'c', kRows[r() % 2][r() % 13]});
        ops.push_back({'c', kRows[3 + r() % 2][r() % 7]});
        break;
    }
    recipe_ = ops;
    recipe_set_ = true;
    tap(confirm_);  // the choice: the keyboard opens on "A"
    recipe_set_ = false;
    int row = 0, col = 0;
    auto go = [&](int r2, int c2) {
        for (; row > 3; --row) tap(PSP_CTRL_UP);  // sideways only on the rows of single keys
        int diff = (c2 - col + 13) % 13;
        for (int i = 0; i < (diff <= 6 ? diff : 13 - diff); ++i) tap(diff <= 6 ? PSP_CTRL_RIGHT : PSP_CTRL_LEFT);
        col = c2;
        for (; row < r2; ++row) tap(PSP_CTRL_DOWN);
        for (; row > r2; --row) tap(PSP_CTRL_UP);
    };
    for (const auto& [op, ch] : ops) {
        if (op == 's') go(5, 0);
        else if (op == 'b') go(5, 3);
        else if (ch == ' ') go(4, 7);
        else
            for (int rr = 0; rr < 5; ++rr)
                if (const char* at = std::strchr(kRows[rr], ch)) go(rr, static_cast<int>(at - kRows[rr]));
        tap(confirm_);
    }
    go(5, 6);  // "done"
    tap(confirm_);
    if (read_screen().keyboard) tap(cancel_);  // refused: leave it
    (void)rename;
}

void Runner::start_name(bool rename) {
    cover(rename ? "act: rename" : "act: new folder");
    const bool known = recipe_set_;
    const std::vector<std::pair<char, char>> ops = recipe_;
    recipe_set_ = false;
    const std::string folder = browser_header_;
    if (rename && browser_highlighted_.empty()) return;  // an empty folder: the menu stays open
    const std::string entry = resolve(browser_header_, browser_highlighted_);
    begin_act(rename ? Act::Rename : Act::NewFolder);
    const bool folder_known = folder_in(model_, folder, drives_);
    act_.src = !folder_known ? "" : rename ? entry : folder;
    if (rename && browser_highlighted_.find('~') != std::string::npos &&
        browser_highlighted_.find("...") != std::string::npos) {
        act_.must_not_change = true;  // "name too long": the keyboard does not open
        return;
    }
    if (known) {
        std::string name = rename ? name_of(entry) : "NEW FOLDER";
        bool lower = false;
        for (const auto& [op, ch] : ops) {
            if (op == 's') {
                lower = !lower;
            } else if (op == 'b') {
                // One character back: a Japanese one (three UTF-8 bytes) as one.
                size_t at = name.size();
                while (at > 0 && (static_cast<unsigned char>(name[at - 1]) & 0xC0) == 0x80) --at;
                if (at > 0) name.erase(at - 1);
            } else {
                name += lower && std::isalpha(static_cast<unsigned char>(ch))
                            ? static_cast<char>(std::tolower(static_cast<unsigned char>(ch)))
                            : ch;
            }
        }
        // The editor takes no more than 80 bytes.
        act_.name = name;
        act_.name_known = card_bytes(name) <= 80;
    }
    act_.strict = act_.name_known && folder_known && sim::refusals().empty() && armed_.empty() &&
                  !games(folder) && (!rename || (model_.count(entry) && !games(entry)));
    // The kind the listing shows must be the card's for the model to know
    // which rules hold (a folder's path limits).
    if (rename && act_.strict && (browser_highlighted_.back() == '/') != is_dir_key(entry)) act_.strict = false;
}

// A rename changes exactly that entry's name in its folder; a new folder
// adds exactly one empty folder; a refused name changes nothing.
void Runner::judge_name(const Act& a, const Card& have) {
    const bool rename = a.kind == Act::Rename;
    const std::string what = std::string(rename ? "rename " : "new folder in ") + a.src +
                             (a.name_known ? " as " + a.name : "");
    const std::string folder = rename ? parent_of(a.src) : a.src;
    const std::string refusal = a.name_known && !a.src.empty() ? name_refusal(folder, a.name, rename ? a.src : "") : "";
    const bool same = rename && a.name_known && a.name == name_of(a.src);
    if (rename && (a.src.empty() || games(a.src)) && games(held_.key)) {
        // An entry of the game's folder, which the model leaves out, may be
        // what was renamed, and the clipboard follows it (seed 70505): what is
        // held shows in the next entry menu's header.
        held_from_header_ = true;
        held_from_header_cut_ = held_.cut;
    }
    if (have == a.before) {
        cover(rename ? "outcome: rename changed nothing" : "outcome: new folder changed nothing");
        if (a.strict && !a.interrupted && refusal.empty() && !same)
            fail(what + ": nothing changed, though the README takes the name");
        take(have);
        return;
    }
    if (a.must_not_change || (a.strict && (!refusal.empty() || same))) {
        fail(what + ": the card changed where the README says nothing does (" +
             (refusal.empty() ? std::string("the same name") : refusal) + "):" + differences(a.before, have));
        return;
    }
    if (rename && games(a.src)) {
        // The game's own folder is not in the model: renamed, what it held
        // comes into view under the new name.
        cover("outcome: the game's folder renamed");
        take(have);
        return;
    }
    std::vector<std::string> added, gone;
    for (const auto& [k, n] : have)
        if (!a.before.count(k)) added.push_back(k);
    for (const auto& [k, n] : a.before)
        if (!have.count(k)) gone.push_back(k);
    if (!rename) {
        const std::string k = added.size() == 1 ? added[0] : "";
        bool ok = gone.empty() && !k.empty() && is_dir_key(k) && (a.src.empty() || parent_of(k) == a.src) &&
                  (!a.name_known || name_of(k) == a.name) && name_refusal(parent_of(k), name_of(k), "").empty();
        if (!ok) {
            fail(what + ": the card is neither unchanged nor with exactly the one new folder:" +
                 differences(a.before, have));
            return;
        }
        cover("outcome: folder made");
        take(have);
        return;
    }
    // The keys sort a folder before what it holds: the first of each is the entry.
    const std::string from = gone.empty() ? "" : gone[0], to = added.empty() ? "" : added[0];
    auto bare = [](const std::string& k) { return is_dir_key(k) ? k.substr(0, k.size() - 1) : k; };
    Card want;
    for (const auto& [k, n] : a.before)
        want[k == from || below(k, from) ? to + k.substr(from.size()) : k] = n;
    const std::string name = name_of(to);
    // The name is what is renamed: a listing older than the card may show
    // the other kind of entry under it (a host change between visits).
    // A change of letter case goes through a temporary name; when both its
    // second step and the way back are refused, the entry keeps that name.
    const bool temporary = name.compare(0, 13, "kelbo-rename-") == 0 && !a.strict;
    bool ok = !from.empty() && !to.empty() && is_dir_key(from) == is_dir_key(to) && parent_of(from) == parent_of(to) &&
              want == have && (a.src.empty() || bare(from) == bare(a.src)) &&
              (temporary || ((!a.name_known || name == a.name) && name_refusal(parent_of(to), name, from).empty()));
    if (!ok) {
        fail(what + ": the card is neither unchanged nor the entry renamed:" + differences(a.before, have));
        return;
    }
    cover(temporary ? "outcome: left under the temporary name" : "outcome: renamed");
    // The clipboard follows the renamed entry (README).
    if (!held_.key.empty() && (held_.key == from || below(held_.key, from)))
        held_.key = to + held_.key.substr(from.size());
    take(have);
}

// An act starts: the card as the model holds it, and the counts that tell
// what came in its way.
void Runner::begin_act(Act::Kind kind) {
    act_ = Act{};
    act_.kind = kind;
    act_.before = model_;
    act_.refusals_before = sim::refusals().size();
    act_.removals_refused_before = removals_refused_;
    act_.listings_refused_before = listings_refused_;
    act_.corruptions_before = corruptions_;
    act_.step = step_;
    act_.started_us = sim::now();
    act_.log_at = sim::call_log().size();
}

void Runner::start_set(bool paste, int count) {
    cover(paste ? "act: paste of marked entries" : "act: delete of marked entries");
    begin_act(paste ? Act::SetPaste : Act::SetDelete);
    act_.cut = held_.cut || held_.maybe_cut;
    act_.src = paste ? set_folder_ : folder_in(model_, browser_header_, drives_) ? browser_header_ : "";
    act_.dst = paste && folder_in(model_, browser_header_, drives_) ? browser_header_ : "";
    if (paste) act_.keys = set_keys_;
    else if (count == static_cast<int>(seen_marks_.size())) act_.keys = seen_marks_;
    if (!act_.keys.empty() && !act_.src.empty() && (!paste || !act_.dst.empty())) set_expected();
    // The game's own folder is ms0:/PSP/ itself, so a set marked in ms0:/
    // may hold it (seed 130066): its copy lands outside the game's part.
    if (paste && (act_.src.empty() || act_.src == "ms0:/" || games(act_.src))) {
        act_.games_before = snapshot(drives_, true);
        for (auto g = act_.games_before.begin(); g != act_.games_before.end();)
            g = games(g->first) ? std::next(g) : act_.games_before.erase(g);
    }
}

// The card a paste or delete of known marked entries leaves when nothing the
// README lets stop it stands in its way (act_.strict): every entry pasted
// whose name is free in the folder shown (a folder only with folder_ops),
// each source removed after "cut"; every file deleted, and every folder
// with folder_ops; nothing at all when the set's need is over the free room.
void Runner::set_expected() {
    const bool paste = act_.kind == Act::SetPaste;
    // A fault armed may never be reached: one that is, in the act, makes it
    // interrupted, and the whole act is then no longer asked for.
    bool strict = sim::refusals().empty() && !games(act_.src) && !games(act_.dst) && !(paste && held_.maybe_cut);
    Card out = model_;
    uint64_t need = 0;
    for (const std::string& k : act_.keys) {
        // An entry gone or of another kind since it was listed, or one the
        // console may refuse to remove, stops or leaves what no rule here
        // names exactly: the weak judgement alone holds then.
        if (!model_.count(k) || parent_of(k) != act_.src || has_read_only(model_, k)) strict = false;
        if (!strict) break;
        if (is_dir_key(k) && !plan_.folder_ops) continue;
        if (!paste) {
            // A folder's walk stops at a name, path or depth over the limits
            // (seed 1021: a 70-byte name inside): which part goes is not told.
            if (is_dir_key(k) && !tree_within_limits(model_, k, k)) {
                strict = false;
                break;
            }
            out = removed(out, k);
            continue;
        }
        if (fat_exists(model_, act_.dst, name_of(k))) continue;
        const std::string to = act_.dst + name_of(k) + (is_dir_key(k) ? "/" : "");
        if (is_dir_key(k) && (act_.dst == k || below(act_.dst, k))) strict = false;  // into itself
        if (!tree_within_limits(model_, k, to)) strict = false;
        if (!strict) break;
        if (plan_.card_cluster != 0) need += paste_need(k);
        out = copied(out, k, to);
        if (act_.cut) out = removed(out, k);
    }
    if (strict && paste && plan_.card_cluster != 0 && act_.dst.compare(0, 5, "ms0:/") == 0 && need > card_free()) {
        cover("set paste refused: not enough space");
        out = model_;
    }
    act_.strict = strict;
    if (g_trace >= 1)
        std::fprintf(stderr, "step %zu: the marked entries' %s is%s judged whole (refusals %zu, faults armed %zu)\n", step_,
                     paste ? "paste" : "delete", strict ? "" : " not", sim::refusals().size(), armed_.size());
    if (strict) {
        act_.expected = out;
        cover(paste ? "set paste judged whole" : "set delete judged whole");
    }
}

// A paste or delete of marked entries, judged for what must never happen:
// no file changes its bytes, no part of a file is left, a copy is of an
// entry of the marked folder and lands in the folder shown, and only
// entries of the marked folder go.
void Runner::judge_set(const Act& a, const Card& have) {
    const bool paste = a.kind == Act::SetPaste;
    const std::string what = std::string(paste ? (a.cut ? "move" : "copy") : "delete") + " of entries marked in " +
                             (a.src.empty() ? "a folder the model lost" : a.src) +
                             (paste ? " to " + (a.dst.empty() ? "a folder the model lost" : a.dst) : "");
    auto inside = [](const std::string& k, const std::string& folder) { return folder.empty() || below(k, folder); };
    for (const auto& [k, n] : a.before) {
        auto it = have.find(k);
        if (it == have.end()) {
            if (!inside(k, a.src) || (paste && !a.cut)) {
                fail(what + ": " + k + " is gone:" + differences(a.before, have));
                return;
            }
        } else if (!(it->second == n)) {
            fail(what + ": " + k + " changed:" + differences(a.before, have));
            return;
        }
    }
    for (const auto& [k, n] : have) {
        if (a.before.count(k)) continue;
        bool ok = paste && inside(k, a.dst) && a.dst != "";
        if (ok && !n.dir) {
            // The whole of a file of the marked folder's tree, by its path below it.
            ok = false;
            const std::string rel = k.substr(a.dst.size());
            auto copy_of = [&](const Card& card, const std::string& folder) {
                for (const auto& [b, m] : card)
                    if (!m.dir && inside(b, folder) && b.size() >= rel.size() &&
                        b.compare(b.size() - rel.size(), rel.size(), rel) == 0 && m.bytes == n.bytes)
                        return true;
                return false;
            };
            ok = copy_of(a.before, a.src) || (removals_refused_ > a.removals_refused_before);
            // Marked in or as the game's own folder, which the model leaves out
            // (seed 40014): the copy is of what the game's part held when
            // the paste began (a move takes it away, seed 50197).
            if (!ok) ok = copy_of(a.games_before, a.src);
        }
        if (!ok) {
            fail(what + ": " + k + " is new, and no whole copy of a marked entry:" + differences(a.before, have));
            return;
        }
    }
    if (!a.keys.empty()) {
        // The entries marked are known: nothing of another entry goes, and
        // every new entry is the copy of one of them, under its own name.
        auto of_set = [&](const std::string& k) {
            for (const std::string& m : a.keys)
                if (k == m || below(k, m)) return true;
            return false;
        };
        for (const auto& [k, n] : a.before)
            if (!have.count(k) && !of_set(k)) {
                fail(what + ": " + k + " is gone, and was no marked entry's:" + differences(a.before, have));
                return;
            }
        for (const auto& [k, n] : have)
            if (!a.before.count(k) && !of_set(a.src + k.substr(a.dst.size()))) {
                fail(what + ": " + k + " is new, and no copy of a marked entry:" + differences(a.before, have));
                return;
            }
        const bool whole = a.strict && !a.interrupted && sim::refusals().size() == a.refusals_before &&
                           removals_refused_ == a.removals_refused_before;
        if (whole && have != a.expected) {
            fail(what + ": not what the README says of the marked entries, though nothing stood in its way:" +
                 differences(a.expected, have));
            return;
        }
        if (paste && a.cut) {
            // After "cut" the clipboard holds exactly the entries not moved.
            set_keys_.clear();
            if (whole)
                for (const std::string& k : a.keys)
                    if (a.expected.count(k)) set_keys_.push_back(k);
            if (whole && set_keys_.empty()) held_ = {};
            if (whole) cover("the held remainder of a cut set known");
        }
    }
    cover(have == a.before ? "outcome: set changed nothing" : "outcome: set pasted or deleted");
    take(have);
}

bool Runner::act_done() {
    if (!menu_running) return true;
    // The choice is taken when the confirm button goes down; a paste's
    // work starts a frame or two later, under the browser's help line. A
    // delete's question stays until the removal is done, so the browser shown
    // again is its end (seed 20106: a delete done within the 50 ms of its
    // "yes", and the next press already chose the next delete).
    if (act_.kind != Act::Delete && act_.kind != Act::SetDelete && sim::now() - act_.started_us < 300'000) return false;
    // The act is over when the browser lists the folder again (a paste's or
    // a delete's box waits for a press first); the choice list shown again is
    // the user's next choice, not this act.
    if (!read_screen().browser) return false;
    return sim::open_descriptors() <= static_cast<int>(sim::refusals().size());
}

void Runner::judge_act() {
    Act a = act_;
    act_ = Act{};
    if (g_trace >= 1)
        std::fprintf(stderr, "step %zu..%zu: %s %s -> %s%s%s%s\n", a.step, step_,
                     a.kind == Act::Paste    ? (a.cut ? "move" : "copy")
                     : a.kind == Act::Delete ? "delete"
                     : a.kind == Act::Rename ? "rename"
                     : a.kind == Act::NewFolder ? "new folder"
                                                : "paste or delete of marked entries",
                     a.src.c_str(), a.name_known ? a.name.c_str() : a.dst.c_str(),
                     a.strict ? " strict" : "", a.must_not_change ? " unchanged" : "",
                     a.interrupted ? " interrupted" : "");
    if (g_trace >= 3)
        for (size_t i = a.log_at; i < sim::call_log().size(); ++i)
            std::fprintf(stderr, "    %s%s%s\n", sim::call_name(sim::call_log()[i].call),
                         sim::call_log()[i].note.empty() ? "" : " ", sim::call_log()[i].note.c_str());
    Card have = snapshot(drives_);
    // The game's part of the card is taken as it is; the rest must match.
    for (auto it = have.begin(); it != have.end();) it = games(it->first) ? have.erase(it) : std::next(it);
    const Card& before = a.before;
    std::string what = a.kind == Act::Paste ? std::string(a.cut ? "move " : "copy ") + a.src + " to " + a.dst
                                            : "delete " + a.src;
    bool refused_close = sim::refusals().size() > a.refusals_before;
    auto equal = [&](const Card& want) { return want == have; };
    if (a.kind == Act::Rename || a.kind == Act::NewFolder) {
        judge_name(a, have);
        return;
    }
    if (a.kind == Act::SetPaste || a.kind == Act::SetDelete) {
        judge_set(a, have);
        return;
    }
    // A fault on the way may stop the need being measured (a status refused),
    // and the paste is then left to meet the full card itself (decisions).
    if (a.no_room && !a.interrupted)
        for (size_t i = a.log_at; i < sim::call_log().size(); ++i)
            if (sim::call_log()[i].call == Call::IoWrite || sim::call_log()[i].call == Call::IoMkdir) {
                fail(what + ": needs more than the card has free, yet " + sim::call_name(sim::call_log()[i].call) +
                     " was called (README: nothing is written)");
                return;
            }
    if (have == before) {
        cover(a.kind == Act::Paste ? "outcome: paste changed nothing" : "outcome: delete changed nothing");
        if (a.strict && !a.interrupted && !(a.kind == Act::Delete && has_read_only(before, a.src)) &&
            !(a.kind == Act::Paste && false))
            fail(what + ": nothing changed, though nothing stood in its way");
        take(have);
        return;
    }
    if (a.kind == Act::Paste && games(a.src) && !games(a.dst) && !a.dst.empty()) {
        // The game's own folder is not in the model: its copy may be there,
        // and nothing else may change. What is held there is known by the
        // name its row showed, which a name wider than the screen shows only
        // in part (seed 150183): the copy's name starts with it.
        const std::string into = parent_of(a.dst), shown = name_of(a.dst);
        auto of_copy = [&](const std::string& k) {
            return k == a.dst || below(k, a.dst) ||
                   (below(k, into) && k.compare(into.size(), shown.size(), shown) == 0);
        };
        bool ok = true;
        for (const auto& [k, n] : before) ok = ok && have.count(k) && have.at(k) == n;
        for (const auto& [k, n] : have) ok = ok && (before.count(k) || of_copy(k));
        if (!ok) fail(what + ": more changed than the copy of the game's folder:" + differences(before, have));
        take(have);
        return;
    }
    if (a.kind == Act::Paste && games(a.dst) && !games(a.src)) {
        // Into the game's folder: outside it, only the move's removal of the
        // source may show (whole, or for a folder part of it).
        bool ok = a.cut && (equal(removed(before, a.src)) || (is_dir_key(a.src) && partly_removed(before, have, a.src)));
        if (!ok) fail(what + ": more changed than a paste into the game's folder does:" + differences(before, have));
        cover("outcome: pasted into the game's folder");
        take(have);
        return;
    }
    if (a.must_not_change) {
        fail(what + ": the card changed where the README says nothing does:" + differences(before, have));
        return;
    }
    if (a.kind == Act::Paste) {
        Card copy = copied(before, a.src, a.dst);
        Card moved = removed(copy, a.src);
        bool ro = has_read_only(before, a.src);
        if (a.cut && equal(moved)) {
            cover("outcome: moved");
            if (held_.key == a.src) held_ = {};
        } else if (equal(copy)) {
            cover(a.cut ? "outcome: move left the source" : "outcome: copied");
            if (a.cut && a.strict && !a.interrupted && !ro) fail(what + ": the source was not removed");
        } else if (a.cut && is_dir_key(a.src) && partly_removed(copy, have, a.src)) {
            cover("outcome: move not finished");
            if (a.strict && !a.interrupted && !ro) fail(what + ": the source was partly removed");
        } else if (removals_refused_ > a.removals_refused_before &&
                   partial_target(before, have, a.src, a.dst, corruptions_ - a.corruptions_before)) {
            // A removal the kernel refuses leaves that one entry (and the
            // folders holding it) of a failed copy: reliability.md.
            cover("outcome: part kept after a refused removal");
        } else if (listings_refused_ >= a.listings_refused_before + 2 &&
                   partial_target(before, have, a.src, a.dst, corruptions_ - a.corruptions_before)) {
            // A rollback's walk that a refused listing ends is made once
            // more, once: a second refusal leaves what that walk had still
            // to remove (decisions; seed 140127: both of the folders' walks
            // refused, the new folders stayed, empty).
            cover("outcome: part kept after two refused listings");
        } else if (refused_close && (partly_removed(copied(before, a.src, a.dst), have, a.dst) ||
                                     partial_target(before, have, a.src, a.dst,
                                                    corruptions_ - a.corruptions_before))) {
            // A close refused twice keeps the file open, so it is not removed
            // (decisions: a refused close is asked once more): the target
            // that failed mid-copy stays as its first bytes, or, when the
            // read-back's close of it was refused after a "verify error", as
            // the card stored it (seed 50019).
            cover("outcome: part kept after a refused close");
        } else {
            fail(what + ": the card is neither unchanged nor the copy" + (a.cut ? " or the move" : "") + ":" +
                 differences(a.cut ? moved : copy, have));
            return;
        }
        if (!a.cut && !(equal(copy)) ) {}
        if (a.strict && !a.interrupted && !equal(a.cut && !ro ? moved : copy) &&
            !(a.cut && ro && partly_removed(copy, have, a.src)))
            fail(what + ": not the whole " + (a.cut ? "move" : "copy") + differences(a.cut ? moved : copy, have));
    } else {
        Card gone = removed(before, a.src);
        if (equal(gone)) {
            cover("outcome: deleted");
        } else if (is_dir_key(a.src) && partly_removed(before, have, a.src)) {
            cover("outcome: delete stopped");
            if (a.strict && !a.interrupted && !has_read_only(before, a.src)) fail(what + ": only partly removed");
        } else {
            fail(what + ": the card is neither unchanged nor without the entry:" + differences(gone, have));
            return;
        }
    }
    take(have);
}

void Runner::check_card() {
    Card have = snapshot(drives_);
    if (have != model_) fail("the card changed with no act to change it:" + differences(model_, have));
    if (!sim::lost_folders().empty()) fail("a folder was lost: " + sim::lost_folders().front());
}

// Where a press takes the browser, by the README's table of buttons.
void Runner::follow(const Screen& sc, uint32_t buttons, uint64_t hold_us) {
    if (!sc.menu) return;  // the hotkey: the visit opens where the last one left
    // The entry menu the last confirm opened is still being drawn under the
    // browser's help line: the press goes to that menu or nowhere, never to
    // the browser (seed 2051: RTRIGGER then taken as entering a folder). The
    // folder is let go of, to be taken again from the header.
    if (opening_ && sc.browser) {
        if (g_trace >= 1) std::fprintf(stderr, "step %zu: a press while the entry menu is drawn\n", step_);
        if (!where_.empty()) last_where_ = where_;
        where_.clear();
        return;
    }
    entered_.clear();  // only the press right after it entered a folder
    if (where_.empty() && (buttons & (PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER | PSP_CTRL_SELECT))) last_where_.clear();
    if (selector_) where_.clear();
    selector_ = sc.browser && !sc.drive_list && (buttons & PSP_CTRL_LTRIGGER) && drive_root(sc.header);
    if (sc.drive_list || (buttons & (PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER)) == (PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER) ||
        ((buttons & (PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER | PSP_CTRL_SELECT)) && hold_us > 300'000)) {
        where_.clear();
        return;
    }
    // Boxes and menus list the same folder again; a box over the browser
    // (a cut name's "name too long") takes the press that closes it.
    if (!sc.browser || sc.box || where_.empty()) return;
    if (buttons & PSP_CTRL_SELECT) {
        where_ = folder_in(model_, home_, drives_) ? home_ : "";
    } else if (buttons & PSP_CTRL_LTRIGGER) {
        // The parent, or at a drive root the drive selector.
        where_ = drive_root(where_) ? "" : parent_of(where_);
    } else if (buttons & PSP_CTRL_RTRIGGER) {
        std::string key = resolve(where_, sc.highlighted);
        auto it = model_.find(key);
        bool shortcut = is_shortcut(key);
        // The listing may be older than the card (a host change between
        // visits): the kind it shows decides, so both must agree. A folder's
        // '/' is not shown when its name is wider than the screen.
        const std::string& h = sc.highlighted;
        bool listed_file = h.empty() || (h.back() != '/' && h == name_of(key));
        bool listed_folder = !h.empty() && h.back() == '/';
        entered_ = it != model_.end() && it->second.dir && !shortcut ? key : "";
        if (h.empty() || it == model_.end() || shortcut || (!listed_file && !listed_folder)) where_.clear();
        else if (it->second.dir && listed_folder) where_ = key;
        else if (it->second.dir || listed_folder) where_.clear();
    }
}

// The header names the folder the model is in: all of it, or its last 42
// bytes (decisions: the header starts on a character).
void Runner::check_where(const Screen& sc) {
    if (!sc.browser || sc.drive_list || selector_ || sc.header.empty()) return;
    fault_fired();
    if (where_.empty()) {
        if (folder_in(model_, sc.header, drives_)) {
            where_ = last_where_ = sc.header;
        } else if (sc.header.size() >= 36) {
            // The last bytes of a long path: the one folder that ends so.
            auto ends_so = [&](const std::string& k) {
                return k.size() > sc.header.size() &&
                       k.compare(k.size() - sc.header.size(), sc.header.size(), sc.header) == 0;
            };
            if (g_trace >= 3)
                std::fprintf(stderr, "  step %zu: the header %s, lost; entered %s, last followed %s\n", step_,
                             sc.header.c_str(), entered_.c_str(), last_where_.c_str());
            for (const std::string& k : {entered_, last_where_}) {
                auto it = model_.find(k);
                // RTRIGGER may have left the browser where it was (a listing
                // refused): a parent whose path ends the same way is as
                // likely (seed 160381: both names end in a row of L).
                if (k == entered_ && ends_so(parent_of(k))) continue;
                if (it != model_.end() && it->second.dir && ends_so(k)) {
                    where_ = last_where_ = k;
                    return;
                }
            }
            // Among every folder the card has held: the browser may still
            // show one the card no longer holds (seed 160474).
            std::string found;
            for (const std::string& k : folders_seen_)
                if (ends_so(k)) {
                    if (!found.empty()) return;
                    found = k;
                }
            if (!folder_in(model_, found, drives_)) found.clear();
            where_ = found;
            if (!found.empty()) last_where_ = found;
        }
        return;
    }
    last_where_ = where_;
    cover("header checked against the folder followed");
    const std::string& h = sc.header;
    bool tail = where_.size() > 42 && h.size() >= 36 && where_.compare(where_.size() - h.size(), h.size(), h) == 0;
    if (h != where_ && !tail) fail("the header names " + h + ", the model is in " + where_);
}

void Runner::check_screen() {
    Screen sc = read_screen();
    check_where(sc);
    if (!sc.browser || sc.header.empty()) return;
    const std::string& h = sc.header;
    size_t colon = h.find(':');
    bool root = colon != std::string::npos && h.size() == colon + 2 && h[colon + 1] == '/';
    // A shortcut without a drive leads to an empty list headed by its line.
    bool driveless = colon == std::string::npos || from_shortcut_line(shortcut_lines_seen_, sc.header_sjis);
    bool tail = false;  // a long path's last bytes
    for (const std::string& f : folders_seen_)
        tail = tail || (h.size() >= 36 && f.size() > h.size() && f.compare(f.size() - h.size(), h.size(), h) == 0);
    if (!root && !driveless && !games(h) && !folders_seen_.count(h) && !tail) fail("the header names a folder the card never held: " + h);
}

void Runner::check_visit_over() {
    cover("visit ended");
    if (!sim::run_until_true([] { return menu_running == 0 && frozen_count == -1; }, 2'000'000))
        fail("the visit did not end");
    sweep::Run run{std::nullopt};
    sweep::expect_only_refused_left(run);
    for (const std::string& p : run.problems()) fail("after the visit: " + p);
    for (const sim::ThreadView& t : sim::threads())
        if (!t.module_thread && (t.status & PSP_THREAD_SUSPEND) && sim::refusals().empty())
            fail("the game's thread " + t.name + " is left suspended");
}

}  // namespace

void set_trace(int level) { g_trace = level; }

Plan draw_plan(uint32_t seed, int steps) {
    std::mt19937 r(seed);
    Plan p;
    p.seed = seed;
    p.swap_xo = r() % 4 == 0;
    p.expert = r() % 4 == 0;
    p.folder_ops = r() % 3 != 0;
    p.second_drive = r() % 3 == 0;
    p.home = static_cast<int>(r() % 4);
    {
        // The opt-ins and the card's size from a generator of their own, so
        // that the steps of a seed stay what they were without them.
        std::mt19937 o(seed ^ 0x9e3779b9u);
        p.more_actions = o() % 2;
        p.verify_copy = o() % 2;
        static const uint32_t clusters[] = {1024, 4096, 16384, 32768};
        uint32_t sized = o() % 2, cluster = clusters[o() % 4], free = 2 + o() % 40;
        if (sized) {
            p.card_cluster = cluster;
            p.card_clusters = free;
        }
        p.internal_free_space = o() % 2;
    }
    const uint32_t confirm = p.swap_xo ? PSP_CTRL_CIRCLE : PSP_CTRL_CROSS;
    const uint32_t cancel = p.swap_xo ? PSP_CTRL_CROSS : PSP_CTRL_CIRCLE;
    auto press = [&](uint32_t b, uint64_t hold = 100'000, uint64_t gap = 100'000) {
        Step s;
        s.kind = Step::Press;
        s.buttons = b;
        s.hold_us = hold;
        s.gap_us = gap;
        p.steps.push_back(s);
    };
    while (static_cast<int>(p.steps.size()) < steps) {
        uint32_t roll = r() % 100;
        if (roll < 8) {
            press(kHotkey, 400'000, 200'000);
        } else if (roll < 20) {
            // An entry menu choice: the menu, the choice, confirm; with
            // more_actions now and then on two entries marked with SQUARE.
            if (p.more_actions && r() % 3 == 0) {
                press(PSP_CTRL_SQUARE);
                press(PSP_CTRL_DOWN);
                press(PSP_CTRL_SQUARE);
            }
            press(confirm);
            uint32_t item = r() % 4;
            // With more_actions now and then "rename", "new folder" or "info",
            // then whatever the next steps press.
            if (p.more_actions && r() % 4 == 0) item = 4 + r() % 3;
            for (uint32_t i = 0; i < item; ++i) press(PSP_CTRL_DOWN);
            press(confirm);
            if (item == 2 && r() % 2) {  // "delete": answer yes
                press(PSP_CTRL_RIGHT);
                press(confirm, 50'000, r() % 3 == 0 ? 0 : 100'000);
            }
            if (item == 3 && r() % 4 == 0) press(cancel, 300'000 + r() % 300'000, 0);  // cancel the copy
        } else if (roll < 26) {
            // Hold an entry, go somewhere else, paste it there; now and then
            // with a fault waiting in the copy's reads and writes, or cancel
            // held as the copy starts.
            if (r() % 3 == 0) {
                Step f;
                f.kind = Step::Fault;
                f.what = r() % 2 ? 1 : 2;  // kFaultCalls: sceIoRead, sceIoWrite
                f.a = r();
                f.b = r();
                p.steps.push_back(f);
            }
            Step h;
            h.kind = Step::HoldAndPaste;
            h.a = r();
            h.b = r();
            p.steps.push_back(h);
            if (r() % 4 == 0) press(cancel, 300'000 + r() % 300'000, 0);
        } else if (roll < 32) {
            press(r() % 2 ? PSP_CTRL_DOWN : PSP_CTRL_UP, r() % 3 == 0 ? 400'000 + r() % 1'000'000 : 100'000);
        } else if (roll < 40) {
            press(r() % 3 ? PSP_CTRL_RTRIGGER : PSP_CTRL_LTRIGGER);
        } else if (roll < 55) {
            uint32_t b = kButtons[r() % (sizeof kButtons / sizeof kButtons[0])];
            press(b, r() % 4 == 0 ? 500'000 : 50'000 + r() % 150'000);
        } else if (roll < 62) {
            press(cancel);
        } else if (roll < 74) {
            Step s;
            s.kind = Step::Host;
            s.what = static_cast<int>(r() % (kHostChangeCount + kRoomChangeCount));
            s.a = r();
            s.b = r();
            p.steps.push_back(s);
        } else if (roll < 82) {
            Step s;
            s.kind = Step::Fault;
            s.what = static_cast<int>(r() % kFaultCallCount);
            s.a = r();
            s.b = r();
            p.steps.push_back(s);
        } else if (roll < 84) {
            Step s;
            s.kind = r() % 2 ? Step::Suspend : Step::SuspendAtCall;
            s.a = r();
            p.steps.push_back(s);
        } else if (roll < 90 && p.more_actions) {
            Step s;
            s.kind = Step::Name;
            s.a = r();
            s.b = r();
            p.steps.push_back(s);
        } else {
            Step s;
            s.kind = Step::Wait;
            s.gap_us = 100'000 + r() % 2'500'000;
            p.steps.push_back(s);
        }
    }
    p.steps.resize(static_cast<size_t>(steps));
    return p;
}

Report run_plan(const Plan& plan, const std::string& card_out) {
    Report report;
    std::string fault;
    sim::set_fault_handler([&](const std::string& m) {
        if (!report.failed) {
            report.failed = true;
            report.failure = "the simulator reported a fault: " + m;
        }
    });
    Runner runner(plan, report);
    runner.run(card_out);
    return report;
}

Report run_in_child(const Plan& plan, const std::string& card_out, unsigned timeout_s) {
    std::vector<std::string> lines = sweep::in_child(
        [&] {
            Report r = run_plan(plan, card_out);
            std::vector<std::string> out;
            if (r.failed) out.push_back("F " + r.failure);
            out.push_back("S " + std::to_string(r.steps_run));
            for (const auto& [k, n] : r.covered) out.push_back("C " + std::to_string(n) + " " + k);
            for (const std::string& l : r.script) out.push_back("L " + l);
            return out;
        },
        timeout_s);
    Report r;
    for (const std::string& l : lines) {
        if (l.compare(0, 2, "F ") == 0) {
            r.failed = true;
            r.failure = l.substr(2);
        } else if (l.compare(0, 2, "S ") == 0) {
            r.steps_run = std::stoul(l.substr(2));
        } else if (l.compare(0, 2, "C ") == 0) {
            size_t sp = l.find(' ', 2);
            r.covered[l.substr(sp + 1)] += std::stoull(l.substr(2, sp - 2));
        } else if (l.compare(0, 2, "L ") == 0) {
            r.script.push_back(l.substr(2));
        } else {
            r.failed = true;
            r.failure += (r.failure.empty() ? "" : "; ") + l;
        }
    }
    return r;
}

Plan shrink(const Plan& failing, int max_tries) {
    Plan best = failing;
    // Only the steps up to the failing one matter.
    Report first = run_in_child(best);
    if (!first.failed) return best;
    best.steps.resize(std::min(best.steps.size(), first.steps_run));
    int tries = 0;
    for (size_t chunk = best.steps.size() / 2; chunk >= 1 && tries < max_tries; chunk /= 2) {
        for (size_t at = 0; at + chunk <= best.steps.size() && tries < max_tries;) {
            Plan trial = best;
            trial.steps.erase(trial.steps.begin() + static_cast<long>(at),
                              trial.steps.begin() + static_cast<long>(at + chunk));
            ++tries;
            Report r = run_in_child(trial);
            if (r.failed) {
                best = trial;
                best.steps.resize(std::min(best.steps.size(), r.steps_run));
            } else {
                at += chunk;
            }
        }
        if (chunk == 1) break;
    }
    return best;
}

}  // namespace random_user
