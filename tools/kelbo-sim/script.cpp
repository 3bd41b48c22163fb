/*
 * Parses and runs the simulator's scripts. parse_script splits the text into lines, drops blank
 * and '#' lines, and hands each line to parse_line, which looks its first word up in kCommands and
 * fills one Command; the first bad line stops parsing with its number. run_script then walks the
 * commands in order against the booted console: it advances the virtual clock in slices, sets
 * buttons, delivers events, arms call faults counted from the current call counts, changes host
 * files and checks the screen's text. It stops at the first failed check or write, or at a quit
 * request.
 */
#include "tools/kelbo-sim/script.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>

#include "settings/settings.h"
#include "sim/sim.h"
#include "tools/kelbo-sim/dormant.h"
#include "tools/kelbo-sim/quit.h"

namespace kelbo_sim {

namespace {

// Only space and tab separate words; any other byte, '\r' included, belongs to a word.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    // A string that is all blanks trims to empty.
    return s.substr(b, e - b);
}

// Splits the rest of a line into blank-separated words.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        size_t b = i;
        while (i < s.size() && !is_blank(s[i])) ++i;
        // Runs of blanks never yield empty words.
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

// Maps a command's first word to its Op. No entry maps to SuspendAtCall: parse_line derives it
// from "event", and op_name gives "?" for it.
struct CommandShape {
    const char* name;
    Op op;
};
constexpr CommandShape kCommands[] = {
    {"wait", Op::Wait},           {"hold", Op::Hold},           {"release", Op::Release},
    {"press", Op::Press},         {"event", Op::EventSuspend},  {"status-bit", Op::StatusBit},
    {"shot", Op::Shot},           {"text", Op::Text},           {"expect-text", Op::ExpectText},
    {"expect-no-text", Op::ExpectNoText}, {"host", Op::Host},           {"fault", Op::Fault},
};

// The change names host_change accepts; which of them take a third argument is decided in
// parse_line.
const char* const kHostChanges[] = {"create", "remove", "resize", "rename", "file-to-folder", "folder-to-file",
                                    "read-only", "writable"};

// A press without SECONDS holds its buttons for 0.1 s.
constexpr uint64_t kDefaultPressUs = 100'000;
constexpr double kMaxSeconds = 1e6;  // eleven and a half days of console time

// A '#' that begins a word starts a comment, except in the text of the two
// checks, which is taken to the end of the line (a '#' on the screen can be
// checked).
std::string without_comment(const std::string& line, size_t from) {
    // The scan starts just past the command name, and a '#' counts only after a blank, so "a#b"
    // stays whole.
    for (size_t i = from; i < line.size(); ++i)
        if (line[i] == '#' && is_blank(line[i - 1])) return line.substr(0, i);
    return line;
}

// A count of 1 or more, in decimal.
bool parse_count(const std::string& text, uint64_t& n, std::string& err) {
    // At most nine digits, so stoull cannot overflow; leading zeros are allowed, but "0" and "000"
    // are rejected.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(text) == 0) {
        err = "'" + text + "' is not a count of 1 or more";
        return false;
    }
    n = std::stoull(text);
    return true;
}

bool parse_line(const std::string& whole, Command& c, std::string& err) {
    size_t i = 0;
    while (i < whole.size() && is_blank(whole[i])) ++i;
    size_t b = i;
    while (i < whole.size() && !is_blank(whole[i])) ++i;
    std::string name = whole.substr(b, i - b);
    // For the two checks the whole line is kept, '#' and all.
    const bool checks_text = name == "expect-text" || name == "expect-no-text";
    const std::string line = checks_text ? whole : without_comment(whole, i);
    // What follows the first blank after the command, verbatim (expect-*).
    std::string verbatim = i < line.size() ? line.substr(i + 1) : std::string();
    // The trimmed rest serves shot and text as a single file name, blanks inside included.
    std::string rest = trim(line.substr(i));
    std::vector<std::string> args = words(rest);

    const CommandShape* shape = nullptr;
    // There is no break, but the names are distinct, so at most one entry matches.
    for (const CommandShape& s : kCommands)
        if (name == s.name) shape = &s;
    if (!shape) {
        err = "unknown command '" + name + "'";
        return false;
    }
    c.op = shape->op;
    // Checks that the word count is within [lo, hi], setting the usage text otherwise.
    auto want = [&](size_t lo, size_t hi, const char* usage) {
        if (args.size() >= lo && args.size() <= hi) return true;
        err = std::string("usage: ") + usage;
        return false;
    };
    switch (c.op) {
        case Op::Wait:
            if (!want(1, 1, "wait SECONDS")) return false;
            return parse_seconds(args[0], c.us, err);
        case Op::Hold:
            if (!want(1, 1, "hold BUTTONS")) return false;
            return parse_buttons(args[0], c.buttons, err);
        case Op::Release:
            return want(0, 0, "release");
        case Op::Press:
            if (!want(1, 2, "press BUTTONS [SECONDS]")) return false;
            if (!parse_buttons(args[0], c.buttons, err)) return false;
            // The default is set before the optional SECONDS overwrites it.
            c.us = kDefaultPressUs;
            return args.size() < 2 || parse_seconds(args[1], c.us, err);
        case Op::EventSuspend:
            if (!want(1, 3, "event suspend [at-call K]")) return false;
            if (args[0] != "suspend") {
                err = "unknown event '" + args[0] + "' (the one event is suspend)";
                return false;
            }
            if (args.size() == 1) return true;
            // The op is changed before the rest is validated; a failure returns false anyway.
            c.op = Op::SuspendAtCall;
            if (args.size() != 3 || args[1] != "at-call" || !parse_count(args[2], c.k, err)) {
                // err is already set when parse_count rejected K, and that message is kept;
                // otherwise the usage text explains the wrong shape.
                if (err.empty()) err = "usage: event suspend at-call K";
                return false;
            }
            return true;
        // No name in kCommands maps here, so a parsed name never reaches this case.
        case Op::SuspendAtCall:
            return false;
        case Op::Host: {
            if (!want(2, 3, "host CHANGE PATH [ARG]")) return false;
            bool known = false;
            for (const char* h : kHostChanges) known = known || args[0] == h;
            if (!known) {
                err = "unknown host change '" + args[0] + "'";
                return false;
            }
            bool needs_arg = args[0] == "create" || args[0] == "resize" || args[0] == "rename";
            // create, resize and rename need a third word and the rest take none, except that
            // file-to-folder also accepts "with-file". For example, "host remove P x" fails with
            // "takes PATH only".
            if (needs_arg != (args.size() == 3) && !(args[0] == "file-to-folder" && args.size() == 3 && args[2] == "with-file")) {
                err = "host " + args[0] + (needs_arg ? " takes PATH and one argument" : " takes PATH only");
                return false;
            }
            c.arg = args[0];
            c.path = args[1];
            // arg2 stays empty otherwise, and host_change writes inner.bin only when it is
            // non-empty.
            if (args.size() == 3) c.arg2 = args[2];
            return true;
        }
        case Op::Fault: {
            if (!want(5, 5, "fault CALL next K error CODE|short BYTES|all|corrupt BYTE")) return false;
            c.call = -1;
            // c.call stays -1 when no sim::Call has this name.
            for (int i = 0; i < static_cast<int>(sim::Call::Count); ++i)
                if (args[0] == sim::call_name(static_cast<sim::Call>(i))) c.call = i;
            if (c.call < 0) {
                err = "unknown call '" + args[0] + "'";
                return false;
            }
            if (args[1] != "next" || !parse_count(args[2], c.k, err)) {
                if (err.empty()) err = "usage: fault CALL next K ...";
                return false;
            }
            char* end = nullptr;
            if (args[3] == "error") {
                // Base 0 accepts decimal, 0x hex and leading-0 octal. A non-zero *end rejects
                // trailing junk, and 0 is refused because run_script reads error 0 as a short
                // transfer.
                unsigned long v = std::strtoul(args[4].c_str(), &end, 0);
                if (*end || v == 0) {
                    err = "bad error code '" + args[4] + "'";
                    return false;
                }
                // Going through uint32_t turns codes from 0x80000000 up into negative int32
                // values.
                c.error = static_cast<int32_t>(static_cast<uint32_t>(v));
                return true;
            }
            if (args[3] == "short") {
                if (args[4] == "all") {
                    // "all" is stored as the largest count.
                    c.fewer = UINT32_MAX;
                    return true;
                }
                uint64_t n = 0;
                if (!parse_count(args[4], n, err)) return false;
                c.fewer = static_cast<uint32_t>(n);
                return true;
            }
            if (args[3] == "corrupt") {
                if (c.call != static_cast<int>(sim::Call::IoWrite)) {
                    err = "only sceIoWrite can store a changed byte";
                    return false;
                }
                const std::string& at = args[4];
                // This is the same digit rule as parse_count, but offset 0 is allowed.
                if (at.empty() || at.size() > 9 || at.find_first_not_of("0123456789") != std::string::npos) {
                    err = "'" + at + "' is not a byte offset";
                    return false;
                }
                c.corrupt_at = std::stoull(at);
                c.corrupt = true;
                return true;
            }
            err = "fault takes error CODE or short BYTES|all or corrupt BYTE, not '" + args[3] + "'";
            return false;
        }
        case Op::StatusBit:
            if (!want(1, 1, "status-bit on|off")) return false;
            if (args[0] != "on" && args[0] != "off") {
                err = "status-bit takes on or off, not '" + args[0] + "'";
                return false;
            }
            c.on = args[0] == "on";
            return true;
        case Op::Shot:
        case Op::Text:
            if (rest.empty()) {
                err = std::string("usage: ") + op_name(c.op) + " FILE";
                return false;
            }
            c.arg = rest;
            return true;
        case Op::ExpectText:
        case Op::ExpectNoText:
            // verbatim is empty when nothing follows the name and its one separating byte.
            if (verbatim.empty()) {
                err = std::string("usage: ") + op_name(c.op) + " TEXT (the text is missing)";
                return false;
            }
            c.arg = verbatim;
            return true;
    }
    // Every case above returns, so this is reached only for a value outside the enum.
    err = "unknown command";
    return false;
}

}  // namespace

const char* op_name(Op op) {
    // Returns the first table name for op, or "?" when no entry has it (SuspendAtCall).
    for (const CommandShape& s : kCommands)
        if (s.op == op) return s.name;
    return "?";
}

bool parse_seconds(const std::string& text, uint64_t& us, std::string& err) {
    size_t digits = 0, dots = 0;
    // Any byte other than a digit or '.' zeroes digits, so "-1", "1e3" and " 2" are rejected, and
    // so is "." with no digit; "5." is accepted.
    for (char ch : text) {
        if (ch >= '0' && ch <= '9')
            ++digits;
        else if (ch == '.')
            ++dots;
        else {
            digits = 0;
            break;
        }
    }
    if (digits == 0 || dots > 1) {
        err = "'" + text + "' is not a number of seconds (digits with at most one decimal point)";
        return false;
    }
    double s = std::strtod(text.c_str(), nullptr);
    // Values above 1e6 seconds, that is 1e12 us, are rejected.
    if (!(s <= kMaxSeconds)) {
        err = "'" + text + "' seconds is too long";
        return false;
    }
    // Rounds to the nearest microsecond: "0.0000015" becomes 1.5 us and then 2.
    us = static_cast<uint64_t>(std::llround(s * 1e6));
    return true;
}

bool parse_buttons(const std::string& text, uint32_t& mask, std::string& err) {
    // mask is cleared, then filled piece by piece; a failure leaves the bits of the earlier pieces
    // set.
    mask = 0;
    if (text.empty()) {
        err = "no button named";
        return false;
    }
    size_t b = 0;
    for (;;) {
        size_t e = text.find('+', b);
        std::string piece = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
        // A doubled or trailing '+' yields an empty piece, as in "CROSS+".
        if (piece.empty()) {
            err = "empty button name in '" + text + "'";
            return false;
        }
        // A return of 0 means the name is unknown.
        uint32_t bit = flag_by_name(piece.c_str(), nullptr);
        if (bit == 0) {
            err = "unknown button '" + piece + "'";
            return false;
        }
        mask |= bit;
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return true;
}

bool read_script(const std::string& path, std::string& text, std::string& err) {
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        err = std::strerror(errno);
        return false;
    }
    text.clear();
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool failed = std::ferror(f) != 0;
    // errno is saved before fclose can change it; EIO is used when the stream failed without
    // setting errno.
    int e = errno;
    std::fclose(f);
    if (failed) {
        err = std::strerror(e ? e : EIO);
        return false;
    }
    return true;
}

bool parse_script(const std::string& text, std::vector<Command>& out, ScriptError& err) {
    out.clear();
    int line_no = 0;
    // A byte-order mark that some editors put at the start is no command.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // The last line is handled even without a final newline.
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        ++line_no;
        // A CRLF line ending loses its '\r' here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        // The NUL test comes after the skip, so a NUL inside a comment line is ignored.
        if (line.find('\0') != std::string::npos) {
            err = {line_no, "a NUL byte in the line"};
            return false;
        }
        Command c;
        c.line = line_no;
        // source keeps the line as written, minus any '\r', for failure messages.
        c.source = line;
        std::string msg;
        if (!parse_line(line, c, msg)) {
            err = {line_no, msg};
            return false;
        }
        out.push_back(std::move(c));
    }
    return true;
}

namespace {

bool write_file(const std::string& path, const std::string& bytes) {
    // Truncates or creates; the result is the stream's state after the write.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

}  // namespace

namespace {

// Console time passes in slices, so that Ctrl+C stops a long wait.
void run_console_for(uint64_t us) {
    // Time passes in slices of at most 50 ms with quit checked between them, so a quit ends the
    // wait early with the clock short of end.
    const uint64_t end = sim::now() + us;
    while (sim::now() < end && !quit_requested()) {
        uint64_t step = end - sim::now();
        sim::run_for(step < 50'000 ? step : 50'000);
    }
}

}  // namespace

// Maps "DEV:/rest" through the configured devices. With devices["card"] = "/tmp/c", "card:/a/b"
// becomes "/tmp/c/a/b". A path without ":/", or whose device is unknown, is refused.
bool host_change(const std::string& change, const std::string& console_path, const std::string& arg,
                 std::string& err) {
    namespace fs = std::filesystem;
    // The path as written on the host (UTF-8 names), below the drive's folder.
    const size_t colon = console_path.find(":/");
    const auto& devices = sim::config().devices;
    const auto device = colon == std::string::npos ? devices.end() : devices.find(console_path.substr(0, colon));
    const std::string host = device == devices.end() ? "" : device->second + console_path.substr(colon + 1);
    if (host.empty()) {
        err = console_path + " is on no drive";
        return false;
    }
    // read_only is read for all; writable adds only the owner's write bit.
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms writable = read_only | fs::perms::owner_write;
    std::error_code ec;
    auto write = [&](const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        return static_cast<bool>(out);
    };
    bool ok = true;
    if (change == "create") {
        // Creates or overwrites a file of arg bytes, each 'g'.
        ok = write(host, std::string(std::stoul(arg), 'g'));
    } else if (change == "remove") {
        // remove_all returns the count removed, so a missing path counts as a failure.
        ok = fs::remove_all(host, ec) > 0;
    } else if (change == "resize") {
        // The read-only state is noted first; write permission is granted for the resize and then
        // taken back.
        bool was_read_only = (fs::status(host, ec).permissions() & fs::perms::owner_write) == fs::perms::none;
        fs::permissions(host, writable, ec);
        fs::resize_file(host, std::stoull(arg), ec);
        ok = !ec;
        if (was_read_only) fs::permissions(host, read_only, ec);
    } else if (change == "rename") {
        fs::rename(host, fs::path(host).parent_path() / arg, ec);
        ok = !ec;
    } else if (change == "file-to-folder") {
        // fs::remove deletes only a file or an empty folder; inner.bin is written only when
        // with-file was given.
        ok = fs::remove(host, ec) && fs::create_directory(host, ec) && (arg.empty() || write(host + "/inner.bin", "inner"));
    } else if (change == "folder-to-file") {
        ok = fs::remove_all(host, ec) > 0 && write(host, "was a folder");
    } else if (change == "read-only" || change == "writable") {
        fs::permissions(host, change == "read-only" ? read_only : writable, ec);
        ok = !ec;
    } else {
        ok = false;
    }
    // The filesystem's message is added only when ec was set.
    if (!ok) err = change + " " + console_path + (ec ? ": " + ec.message() : "");
    return ok;
}

int run_script(const std::vector<Command>& commands, const std::string& script_name, std::ostream& diag) {
    for (const Command& c : commands) {
        // Called before every command and once more after the last one.
        report_if_dormant(diag);
        // A quit seen before any command ends the run with 130.
        if (quit_requested()) return kExitInterrupted;
        // Prints the script name, the line number and the source line, adds the screen's text view
        // for failed checks, and returns kExitCheckFailed; failed writes use it too.
        auto fail = [&](const std::string& what, bool with_view) {
            diag << script_name << ":" << c.line << ": " << what << "\n  " << c.source << "\n";
            if (with_view) diag << "screen text view at " << sim::now() << " us:\n" << sim::text_view();
            diag.flush();
            return kExitCheckFailed;
        };
        switch (c.op) {
            case Op::Wait:
                run_console_for(c.us);
                break;
            case Op::Hold:
                sim::set_buttons(c.buttons);
                break;
            case Op::Release:
                sim::set_buttons(0);
                break;
            // Release is followed by 100 ms with nothing held, so a default press takes 0.2 s of
            // console time.
            case Op::Press:
                sim::set_buttons(c.buttons);
                run_console_for(c.us);
                sim::set_buttons(0);
                run_console_for(100'000);
                break;
            case Op::EventSuspend:
                sim::deliver_event(0x100);
                break;
            case Op::StatusBit:
                sim::set_status_bit(c.on);
                break;
            case Op::SuspendAtCall:
                // K counts from the module calls made so far, so "at-call 1" means the next call.
                sim::deliver_event_at_call(sim::module_call_count() + c.k, 0x100);
                break;
            case Op::Fault: {
                const auto call = static_cast<sim::Call>(c.call);
                // K counts from this call's current count, so "next 1" arms the next such call.
                const uint64_t k = sim::call_count(call) + c.k;
                // Error codes are never 0, so a non-zero error selects failure; otherwise corrupt;
                // otherwise a short transfer of fewer bytes, where UINT32_MAX stands for "all".
                if (c.error != 0)
                    sim::fail_call(call, k, c.error);
                else if (c.corrupt)
                    sim::corrupt_call(call, k, static_cast<uint32_t>(c.corrupt_at));
                else
                    sim::short_call(call, k, c.fewer);
                break;
            }
            case Op::Host: {
                std::string err;
                if (!host_change(c.arg, c.path, c.arg2, err)) return fail("host change failed: " + err, false);
                break;
            }
            case Op::Shot:
                if (!sim::write_png(c.arg)) return fail("cannot write the screenshot " + c.arg, false);
                break;
            case Op::Text:
                if (!write_file(c.arg, sim::text_view())) return fail("cannot write the text view " + c.arg, false);
                break;
            case Op::ExpectText:
                if (!sim::screen_has_text(c.arg)) return fail("expect-text failed: \"" + c.arg + "\" is not on the screen", true);
                break;
            case Op::ExpectNoText:
                if (sim::screen_has_text(c.arg)) return fail("expect-no-text failed: \"" + c.arg + "\" is on the screen", true);
                break;
        }
    }
    report_if_dormant(diag);
    // A quit that arrived during the last command still reports 130.
    return quit_requested() ? kExitInterrupted : kExitOk;
}

}  // namespace kelbo_sim
