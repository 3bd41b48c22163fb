// The explanation is built from the reader's own trace: every message below
// answers one step the module's settings code reported, so what is printed is
// what the module does on the console, not a second reading of the file.
#include "base/text.h"
#include "platform/kernel.h"  // first: the host's <sys/stat.h> has st_atime macros

#include "tools/kelbo-check/explain.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/path.h"
#include "settings/settings.h"
#include "tools/kelbo-check/card.h"

namespace fs = std::filesystem;

namespace kelbo_check {

namespace {

// Length of one piece: the module reads a longer line as 255-byte pieces. on_event advances the
// offset by this amount, and treats a piece of exactly this length with extra == 1 as continued.
constexpr uint32_t kLinePiece = 255;
// The UTF-8 byte-order mark; a key that begins with these three bytes shows the file was saved
// with one.
const char kBom[] = "\xEF\xBB\xBF";  // the reader takes at most this many bytes per line

// Used only to tell the user which file an unknown key belongs in; what the module reads is
// decided by its own tables.
const char* const kIniKeys[] = {"start_key", "home_path",  "swap_xo",      "expert",     "work_with_only",
                                 "is_cef",    "folder_ops", "more_actions", "verify_copy"};
const char* const kThemeKeys[] = {"foreground_color", "background_color", "select_color"};

// Eight upper-case digits after 0x: 255 gives "0x000000FF".
std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Colours are 0xAABBGGRR words, red in the low byte and alpha in the high byte. So 0xFF402010
// prints red 16, green 32, blue 64, alpha 255, RGB #102040.
std::string colour_text(uint32_t v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "0x%08X (red %u, green %u, blue %u, alpha %u; RGB #%02X%02X%02X)", v, v & 0xFFu,
                  (v >> 8) & 0xFFu, (v >> 16) & 0xFFu, v >> 24, v & 0xFFu, (v >> 8) & 0xFFu, (v >> 16) & 0xFFu);
    return buf;
}

// Control bytes shown as escapes, so a stray CR or NUL is visible.
std::string shown(const std::string& s) {
    // CR and LF vanish from the output; other control bytes and DEL become \xNN, so a tab shows as
    // \x09. Bytes from 0x80 up pass unchanged, keeping Shift-JIS text raw.
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r' || c == '\n') continue;
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string in_quotes(const std::string& s) { return "\"" + shown(s) + "\""; }

// Trims spaces, tabs, CR and LF at both ends; an all-blank string gives "".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Compares in any case through compare_nocase, over the first n keys only.
bool key_in(const char* key, const char* const* keys, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (compare_nocase(keys[i], key) == 0) return true;
    return false;
}

// Reads the value through the row's target as its kind declares: a 32-bit word for colours and
// button masks, a NUL-terminated text, or one byte for a boolean. It shows what the module holds
// now, so after a fallback it shows the default.
std::string value_text(const SettingDef& row) {
    switch (row.kind) {
        case KIND_HEX:
            return colour_text(*static_cast<const uint32_t*>(row.target));
        case KIND_FLAGS: {
            uint32_t m = *static_cast<const uint32_t*>(row.target);
            return button_list(m) + " (" + hex32(m) + ")";
        }
        case KIND_STRING:
            return in_quotes(static_cast<const char*>(row.target));
        case KIND_BOOL:
            return *static_cast<const uint8_t*>(row.target) ? "true" : "false";
    }
    // Reached only for a kind outside the four cases.
    return "?";
}

std::string all_button_names() {
    std::string s;
    // Unlike button_list, every entry of the table is listed, so a button with two names shows
    // both.
    for (const FlagName* f = button_names; f->mask != 0; ++f) s += (s.empty() ? "" : " ") + std::string(f->name);
    return s;
}

// Everything the trace hook learns while one file is read.
struct Reading {
    std::ostream* out = nullptr;
    std::string file;          // as the user named it
    bool ini = true;           // the settings file, or the theme
    int problems = 0;
    int32_t read_error = 0;    // a read that failed part way

    uint32_t line = 0, part = 0, offset = 0;  // file line, piece of a split line, its first byte
    bool continues = false;    // the last piece was cut at 255 bytes
    std::string comment;       // text cut off at '#', on this line

    // Set at TRACE_SERVE and cleared at TRACE_RESULT; the fields below it are reset at each serve,
    // so they describe only the current value.
    const SettingDef* row = nullptr;
    std::string served;        // the value as the row's parser got it
    SettingsTraceReason fallback = REASON_NONE;
    const char* fallback_text = nullptr;
    std::string fallback_detail;
    std::vector<std::string> unknown;  // names that named no button
    bool no_digits = false;
    std::string after_quote;
    std::string cut_detail;   // a text cut to its buffer's room
    std::map<const void*, uint32_t> set_on;  // a row's target -> the line that last set it

    std::string home_parsed;  // home_path as the last line gave it, before the module adds its '/'
    bool home_set = false;

    // Gives "file:line: ", and for the second and later pieces of a split line also the 1-based
    // byte where the piece starts: part 3 starts at offset 510 and reads "from byte 511".
    std::string where() const {
        std::ostringstream s;
        s << file << ":" << line;
        if (part > 1) s << " (part " << part << ", from byte " << offset + 1 << ")";
        s << ": ";
        return s.str();
    }
    // A message said again on the same line of the file (each 255-byte piece
    // of a very long line says the same) is printed once, then counted.
    uint32_t said_line = 0;
    std::string said;
    uint32_t repeats = 0;
    // Called before a different message prints and once after the whole file, so a count never
    // trails into another file's output.
    void flush_repeats() {
        if (repeats > 0)
            *out << file << ":" << said_line << ": (the same again for " << repeats << " more part"
                 << (repeats == 1 ? "" : "s") << " of this line)\n";
        repeats = 0;
    }
    void say(const std::string& m) {
        // A repeat is folded only on a later piece of the same line; two identical messages on a
        // line's first piece both print.
        if (line == said_line && m == said && part > 1) {
            ++repeats;
            return;
        }
        flush_repeats();
        said_line = line;
        said = m;
        *out << where() << m << "\n";
    }
    // info and warn differ in the prefix, and in that warn counts toward problems, which decides
    // the file's exit status. A folded repeat still counts.
    void info(const std::string& m) { say(m); }
    void warn(const std::string& m) {
        say("warning: " + m);
        ++problems;
    }
};

// settings_trace takes a plain function pointer, so the reading it reports into goes through this
// global, which is set only while read_one runs load.
Reading* g_reading = nullptr;

// Gives an empty value its likely reason: with colour = #FF0000, the comment starts before any
// value.
std::string hint_for_comment(const Reading& r) {
    if (r.comment.empty()) return "";
    return "; the '#' on this line starts a comment (" + in_quotes(trim(r.comment)) + " is not read)";
}

// Called at TRACE_RESULT with what was gathered since TRACE_SERVE. A fallback gives one warning
// naming the default in use. A parsed value gives an info line, then warnings for parts the parser
// dropped or doubts. Both paths then record home_path and the line that set this target.
void on_result(Reading& r) {
    const SettingDef& row = *r.row;
    std::string key = row.key;
    if (r.fallback != REASON_NONE) {
        std::string why;
        switch (r.fallback) {
            case REASON_NOT_HEX_DIGIT:
                why = r.fallback_detail;
                if (r.served.rfind("0X", 0) == 0) why += " (the prefix is 0x, with a small x)";
                break;
            case REASON_NO_FLAG_NAME:
                if (r.served.empty()) {
                    why = "the value is empty" + hint_for_comment(r);
                } else {
                    std::string names;
                    // Empty names are left out of this list; they are reported one by one only
                    // when the value parses.
                    for (const std::string& u : r.unknown)
                        if (!u.empty()) names += (names.empty() ? "" : ", ") + in_quotes(u);
                    why = names.empty() ? "the value names no button" : names + " names no button";
                    why += " (button names: " + all_button_names() + ", joined with '+')";
                }
                break;
            case REASON_NO_OPENING_QUOTE:
                why = r.served.find_first_not_of(" \t\r\n") == std::string::npos
                          ? "the value is empty" + hint_for_comment(r) + "; write the text between double quotes"
                          : "no opening double quote: write the text between double quotes";
                break;
            case REASON_NO_CLOSING_QUOTE:
                why = "no closing double quote";
                break;
            case REASON_NOT_BOOL:
                why = (r.served.empty() ? std::string("the value is empty") + hint_for_comment(r)
                                        : in_quotes(r.served) + " is neither true nor false");
                break;
            case REASON_TOO_LONG:
                why = r.fallback_detail;
                break;
            default:
                why = "the value does not parse";
        }
        r.warn(key + ": " + why + ": the default " + value_text(row) + " is used");
    } else {
        // Strings are trimmed for display because spaces around the quotes are not part of the
        // text; other kinds are shown exactly as the parser got them.
        std::string written = row.kind == KIND_STRING ? trim(shown(r.served)) : shown(r.served);
        std::string what = key + " = " + (written.empty() ? std::string("(empty)") : written);
        r.info(what + "  ->  " + value_text(row));
        // A colour with no digits parses to 0 instead of failing, so the default is not used. The
        // '#' hint covers colour = #RRGGBB, where the comment takes the whole value.
        if (row.kind == KIND_HEX && r.no_digits) {
            r.warn(key + ": no digits, so the value is 0 (transparent black), not the default" +
                   (r.comment.empty() ? std::string() : "; colours are written 0xAABBGGRR, a '#' starts a comment"));
        }
        if (row.kind == KIND_HEX && !r.no_digits) {
            // Counts digits after an optional 0x: "0x1FF402010" has nine, and the last eight,
            // FF402010, are the value.
            size_t digits = r.served.size() - (r.served.rfind("0x", 0) == 0 ? 2 : 0);
            if (digits > 8) r.warn(key + ": more than eight digits: only the last eight count");
        }
        if (row.kind == KIND_FLAGS) {
            for (const std::string& u : r.unknown)
                r.warn(key + ": " + (u.empty() ? std::string("an empty name (a '+' at an end or two in a row)")
                                               : in_quotes(u) + " names no button") +
                       ": ignored");
        }
        if (row.kind == KIND_STRING && !r.cut_detail.empty()) r.warn(key + ": " + r.cut_detail);
        if (row.kind == KIND_STRING) {
            // Text after the closing quote draws a warning unless it is a comment.
            std::string after = trim(r.after_quote);
            if (!after.empty() && after[0] != '#')
                r.warn(key + ": " + in_quotes(after) + " after the closing quote is ignored");
            // A '#' inside the quotes is only info. The test runs on the raw served text: a '#'
            // after the first quote and before the next one. "ms0:/A#B/" keeps its '#'.
            size_t hash = r.served.find('#');
            size_t open = r.served.find('"');
            if (hash != std::string::npos && open != std::string::npos && hash > open &&
                hash < r.served.find('"', open + 1))
                r.info(key + ": the '#' between the quotes belongs to the text");
        }
    }
    // home_path is recognised by its target address. Its parsed text is kept so explain can
    // compare it with what the module made of it.
    if (row.kind == KIND_STRING && row.target == static_cast<const void*>(home_path)) {
        r.home_parsed = static_cast<const char*>(row.target);
        r.home_set = true;
    }
    // Keyed by target, so a second line setting the same value warns; the map then holds the later
    // line, which set_where reports.
    auto earlier = r.set_on.find(row.target);
    if (earlier != r.set_on.end())
        r.warn(key + " was set on line " + std::to_string(earlier->second) + " too: this line replaces that value");
    r.set_on[row.target] = r.line;
}

// Does nothing when no reading is active. It relies on a value's events coming as TRACE_SERVE,
// then any TRACE_DEFAULT or TRACE_NOTE, then TRACE_RESULT: serve resets the per-value fields and
// result reads them.
void on_event(const SettingsTraceEvent& e) {
    Reading* rp = g_reading;
    if (rp == nullptr) return;
    Reading& r = *rp;
    switch (e.step) {
        case TRACE_OPEN:
            break;
        case TRACE_LINE: {
            uint32_t bytes = static_cast<uint32_t>(e.number);
            // A continued piece keeps the line number and advances the offset by 255; otherwise a
            // new file line starts at part 1. A 600-byte line arrives as pieces of 255, 255 and 90
            // bytes, read as parts 1, 2 and 3 from bytes 1, 256 and 511.
            if (r.continues) {
                ++r.part;
                r.offset += kLinePiece;
            } else {
                ++r.line;
                r.part = 1;
                r.offset = 0;
            }
            r.continues = e.extra == 1 && bytes == kLinePiece;
            r.comment.clear();
            // Warned once per long line, at its second piece.
            if (r.part == 2)
                r.warn("the line is longer than 255 bytes: the module reads each 255 bytes of it as a line of its own");
            // e.number is the piece's byte count, so a shorter strlen means a NUL inside it. The
            // byte is given 1-based within the whole line: a NUL at index 4 of part 1 is byte 5.
            if (std::strlen(e.text) < bytes)
                r.warn("a NUL byte at byte " + std::to_string(r.offset + std::strlen(e.text) + 1) +
                       ": the module reads nothing after it on this line");
            break;
        }
        case TRACE_READ_FAILED:
            // Kept for read_one, which reports it after load returns.
            r.read_error = e.number;
            break;
        case TRACE_SKIPPED: {
            std::string t = trim(e.text);
            r.info(t.empty() ? "blank" : "comment");
            break;
        }
        case TRACE_COMMENT_CUT:
            // Kept until the next line starts, so an empty value on this line can be explained by
            // it.
            r.comment = e.text;
            break;
        case TRACE_NO_EQUALS:
            r.warn("ignored: no '='" + std::string(r.comment.empty() ? "" : " before the '#'") +
                   " in this line, so it sets nothing");
            break;
        case TRACE_NO_ROW: {
            std::string key = e.text;
            // A key starting with the mark gets advice of its own; the key shown leaves out the
            // three bytes.
            if (key.rfind(kBom, 0) == 0) {
                r.warn("ignored: the byte-order mark at the start of the file is read as part of the key " +
                       in_quotes(key.substr(3)) + ": save the file without it");
                break;
            }
            if (key.empty()) {
                r.warn("ignored: no key before the '='");
                break;
            }
            std::string m = "ignored: " + in_quotes(key) + " names no setting of this file";
            if (r.ini && key_in(key.c_str(), kThemeKeys, 3)) m += " (it belongs in kelbo_theme.txt)";
            else if (!r.ini && key_in(key.c_str(), kIniKeys, 7)) m += " (it belongs in kelbo_ini.txt)";
            else {
                m += " (its keys:";
                for (const char* k : r.ini ? std::vector<const char*>(kIniKeys, kIniKeys + 7)
                                           : std::vector<const char*>(kThemeKeys, kThemeKeys + 3))
                    m += std::string(" ") + k;
                m += ")";
            }
            r.warn(m);
            break;
        }
        case TRACE_SERVE:
            r.row = e.row;
            // A null text is taken as empty. Every per-value field is reset here so nothing
            // carries over from the previous value.
            r.served = e.text ? e.text : "";
            r.fallback = REASON_NONE;
            r.fallback_text = nullptr;
            r.fallback_detail.clear();
            r.unknown.clear();
            r.no_digits = false;
            r.after_quote.clear();
            r.cut_detail.clear();
            break;
        case TRACE_DEFAULT:
            r.fallback = e.reason;
            if (e.reason == REASON_NOT_HEX_DIGIT) {
                // e.number holds the offending byte and e.extra its 0-based index. Printable bytes
                // are shown quoted, others as two hex digits: 0x09 gives "byte 09".
                char c = static_cast<char>(e.number);
                std::string ch = (c > 0x20 && c < 0x7F) ? std::string("'") + c + "'" : "byte " + hex32(static_cast<uint32_t>(e.number) & 0xFFu).substr(8);
                r.fallback_detail = ch + " (character " + std::to_string(e.extra + 1) + " of " + in_quotes(r.served) +
                                    ") is no hexadecimal digit";
            } else if (e.reason == REASON_TOO_LONG) {
                r.fallback_detail = "the text is " + std::to_string(e.number) + " bytes long, the module has room for " +
                                    std::to_string(e.extra);
            }
            break;
        case TRACE_NOTE:
            // Notes add to a value without replacing it; one value can collect several unknown
            // names.
            if (e.reason == REASON_UNKNOWN_NAME) r.unknown.push_back(e.text ? e.text : "");
            if (e.reason == REASON_NO_DIGITS) r.no_digits = true;
            if (e.reason == REASON_AFTER_QUOTE) r.after_quote = e.text ? e.text : "";
            if (e.reason == REASON_TOO_LONG)
                r.cut_detail = "the text is " + std::to_string(e.number) + " bytes long: the module keeps its first " +
                               std::to_string(e.extra) + " (a game's title is cut the same way)";
            break;
        case TRACE_RESULT:
            // A result that follows no serve is dropped.
            if (r.row != nullptr) on_result(r);
            r.row = nullptr;
            break;
    }
}

// What kind of thing a host path names when it is not a regular file, or ""
// for a regular file or nothing at all. Nothing is opened: a FIFO would
// block the reader until someone writes to it.
std::string special_kind(const std::string& host) {
    // stat follows symlinks, so a link to a FIFO reports a FIFO. A missing path gives "" like a
    // regular file; read_one tells the two apart with its own existence test.
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return "";
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a regular file";
}

// The host's reason a file cannot be read.
std::string unreadable_reason(const std::string& host) {
    std::string kind = special_kind(host);
    if (!kind.empty()) return "it is " + kind;
    // Reached only for a regular file or a missing path. If the host opens the file, the refusal
    // came from the console's file layer.
    FILE* f = std::fopen(host.c_str(), "rb");
    if (f == nullptr) return std::strerror(errno);
    std::fclose(f);
    return "the console's file services refuse it";
}

bool starts_with_bom(const std::string& host) {
    // Reads only the first three bytes; a shorter file is no match.
    FILE* f = std::fopen(host.c_str(), "rb");
    if (f == nullptr) return false;
    char head[3] = {};
    size_t n = std::fread(head, 1, 3, f);
    std::fclose(f);
    return n == 3 && std::memcmp(head, kBom, 3) == 0;
}

// Reads one file with load (load_main_settings or load_theme) and explains it.
// Returns the file's exit status.
int read_one(Reading& r, const std::string& host, const std::string& console, int32_t (*load)(const char*)) {
    std::error_code ec;
    // symlink_status makes a dangling link count as existing, which exists() on the target alone
    // would not.
    bool exists = fs::exists(fs::symlink_status(host, ec)) || fs::exists(host, ec);
    std::string special = exists ? special_kind(host) : "";
    // A directory goes on to load, and its failure is explained by unreadable_reason. Other
    // special files are never opened, and load("") still runs so the globals hold the defaults for
    // the summary.
    if (!special.empty() && special != "a directory") {
        load("");  // no such file: the defaults, as the module would have them
        *r.out << r.file << ": error: not a regular file (" << special << "): not read, the module would use the defaults\n";
        return kExitUnreadable;
    }
    if (exists && special.empty() && starts_with_bom(host))
        *r.out << r.file << ":1: note: the file starts with a UTF-8 byte-order mark (bytes EF BB BF, invisible in "
                            "most editors)\n";
    // The hook and its state are set only around this load and cleared right after, so trace
    // events outside it reach no reading.
    g_reading = &r;
    settings_trace = &on_event;
    int32_t result = load(console.c_str());
    settings_trace = nullptr;
    g_reading = nullptr;
    // Prints any pending repeat count before the file's closing messages.
    r.flush_repeats();
    // A negative result means the file could not be opened: a missing file is normal and clean,
    // any other is unreadable.
    if (result < 0) {
        if (!exists) {
            *r.out << r.file << ": missing: every setting of this file keeps its default (no error)\n";
            return kExitClean;
        }
        *r.out << r.file << ": error: cannot be read (" << unreadable_reason(host)
               << "): the module uses the defaults\n";
        return kExitUnreadable;
    }
    // No TRACE_LINE arrived, so no line was read.
    if (r.line == 0) *r.out << r.file << ": empty: every setting of this file keeps its default\n";
    // Values from lines before the failure stay in effect, but the file's status is unreadable.
    if (r.read_error != 0) {
        *r.out << r.file << ": error: reading failed after line " << r.line << " (" << hex32(static_cast<uint32_t>(r.read_error))
               << "): the module reads no further\n";
        return kExitUnreadable;
    }
    return r.problems > 0 ? kExitProblems : kExitClean;
}

// WCAG relative luminance of a colour word 0xAABBGGRR; alpha is left out.
double luminance(uint32_t abgr) {
    // Channels are taken from the low byte up (red, green, blue), following the 0xAABBGGRR layout,
    // and linearised before weighting; white gives 1.0 and black 0.
    double sum = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        double c = ((abgr >> (8 * i)) & 0xFFu) / 255.0;
        c = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        sum += weight[i] * c;
    }
    return sum;
}

// Gives a ratio from 1 for equal luminance to 21 for black on white; the order of the arguments
// does not matter.
double contrast(uint32_t a, uint32_t b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// Below this ratio text on a background cannot be read on the console's screen.
constexpr double kUnreadable = 1.5;

bool same_colour(uint32_t a, uint32_t b) {
    // Every one of red, green and blue must be within 16; alpha is ignored. So 0xFF102030 and
    // 0x00182838 count as the same colour.
    for (int i = 0; i < 3; ++i) {
        int d = static_cast<int>((a >> (8 * i)) & 0xFFu) - static_cast<int>((b >> (8 * i)) & 0xFFu);
        if (d < -16 || d > 16) return false;
    }
    return true;
}

// Where a value was last set: "file:line: ", or "file: " when it was not set.
std::string set_where(const Reading& r, const void* a, const void* b = nullptr) {
    // Takes the later of the lines that set a or b; a null b or an unset target adds nothing, and
    // with no line at all only the file is shown.
    uint32_t line = 0;
    for (const void* t : {a, b}) {
        auto it = t ? r.set_on.find(t) : r.set_on.end();
        if (it != r.set_on.end() && it->second > line) line = it->second;
    }
    return r.file + (line ? ":" + std::to_string(line) : std::string()) + ": ";
}

std::string ratio(double c) {
    char buf[16];
    // Two decimals: 1.5 prints "1.50:1".
    std::snprintf(buf, sizeof buf, "%.2f:1", c);
    return buf;
}

// Values that every reader takes as written but that users regret: a hotkey
// that games press all the time, colours that hide the text. Returns how
// many warnings were given.
int advise(const Reading& ini, const Reading& theme, std::ostream& out) {
    int warnings = 0;
    // The buttons of play: one of them alone opens the menu in the middle of a game.
    const uint32_t game_buttons = 0x1 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x1000 | 0x2000 | 0x4000 | 0x8000;
    // mask & (mask - 1) clears the lowest set bit, so 0 means at most one bit is set. The second
    // test requires that bit to be a play button, so an empty mask fails it.
    if ((hotkey_mask & (hotkey_mask - 1)) == 0 && (hotkey_mask & game_buttons) != 0) {
        out << set_where(ini, &start_key) << "warning: start_key: " << button_list(hotkey_mask)
            << " alone is a button that games use: the menu opens whenever it is pressed in play (add a second "
               "button such as NOTE)\n";
        ++warnings;
    }
    // The values in effect are checked, so defaults count when the theme file set nothing.
    double fg_bg = contrast(foreground_color, background_color);
    if (fg_bg < kUnreadable) {
        out << set_where(theme, &foreground_color, &background_color) << "warning: foreground_color "
            << hex32(foreground_color) << " on background_color " << hex32(background_color) << ": contrast "
            << ratio(fg_bg) << ", the menu's text cannot be read (below " << ratio(kUnreadable) << ")\n";
        ++warnings;
    }
    // Checked by channel distance, not contrast: the highlight must differ from ordinary text,
    // whereas contrast is measured against the background.
    if (same_colour(select_color, foreground_color)) {
        out << set_where(theme, &select_color, &foreground_color) << "warning: select_color " << hex32(select_color)
            << " is (nearly) the text colour " << hex32(foreground_color)
            << ": the highlighted entry cannot be told from the others\n";
        ++warnings;
    }
    double sel_bg = contrast(select_color, background_color);
    if (sel_bg < kUnreadable) {
        out << set_where(theme, &select_color, &background_color) << "warning: select_color " << hex32(select_color)
            << " on background_color " << hex32(background_color) << ": contrast " << ratio(sel_bg)
            << ", the highlighted entry cannot be read (below " << ratio(kUnreadable) << ")\n";
        ++warnings;
    }
    return warnings;
}

}  // namespace

std::string button_list(uint32_t mask) {
    // Walks button_names in table order and names each button whose bits are in mask. Any bits no
    // entry names are added as one hex word after a '+'. An empty mask gives "(none)".
    std::string s;
    uint32_t named = 0;
    for (const FlagName* f = button_names; f->mask != 0; ++f) {
        if ((mask & f->mask) == 0 || (named & f->mask) != 0) continue;  // the second name of a shoulder button
        named |= f->mask;
        s += (s.empty() ? "" : "+") + std::string(f->name);
    }
    if (mask & ~named) s += (s.empty() ? "" : "+") + hex32(mask & ~named);
    return s.empty() ? "(none)" : s;
}

int explain(const Files& files, std::ostream& out) {
    // The order matters. The settings file is read before the home_path check and before the
    // theme. advise runs after both files so it sees the final globals, and the card check comes
    // last because it reads home_path. The status is the largest of the parts' statuses.
    Reading ini;
    ini.out = &out;
    ini.file = files.ini_host;
    ini.ini = true;
    Reading theme;
    theme.out = &out;
    theme.file = files.theme_host;
    theme.ini = false;

    int status = files.folder.empty() ? kExitClean : check_folder(files.folder, out);
    int ini_status = read_one(ini, files.ini_host, files.ini_console, &load_main_settings);
    if (ini_status > status) status = ini_status;
    // Runs only when the module's home_path equals neither the parsed text nor that text plus '/',
    // so the module changed or refused it; a value kept as written needs no message.
    if (ini.home_set && home_path != ini.home_parsed && home_path != ini.home_parsed + "/") {
        // set_on is looked up by home_path, the same address on_result stored as the row's target.
        const std::string where = files.ini_host + ":" + std::to_string(ini.set_on[home_path]) + ": ";
        const std::string& parsed = ini.home_parsed;
        // The closing '/' the module adds is added here too, unless the text is empty or already
        // ends in one, so canonical_path sees what the module would.
        const std::string slashed = parsed.empty() || parsed.back() == '/' ? parsed : parsed + "/";
        char canonical[256];
        int32_t form = canonical_path(slashed.c_str(), canonical, sizeof canonical);
        // Checked before the path's form: text that leaves no room for the '/' is reported even
        // when its form is otherwise fine.
        if (slashed.size() >= sizeof(home_path)) {
            out << where << "warning: home_path: no room for the closing '/' ("
                << "126 characters at most without it): the browser starts in " << in_quotes(home_path) << "\n";
            // Problems raise the status only to kExitProblems; a worse status already set is kept.
            if (status == kExitClean) status = kExitProblems;
        } else if (form == PATH_ABOVE_ROOT) {
            out << where << "warning: home_path: a '..' climbs above the drive root: the browser starts in "
                << in_quotes(home_path) << "\n";
            if (status == kExitClean) status = kExitProblems;
        } else if (form == PATH_DRIVE_MADE) {
            out << where << "warning: home_path: no drive, and a name with ':' would read as one: the browser starts in "
                << in_quotes(home_path) << "\n";
            if (status == kExitClean) status = kExitProblems;
        } else if (form == PATH_OK && home_path == std::string(canonical)) {
            out << where << "home_path: the folder is reached and shown as " << in_quotes(home_path) << "\n";
        } else {
            out << where << "warning: home_path: does not fit: the browser starts in " << in_quotes(home_path)
                << "\n";
            if (status == kExitClean) status = kExitProblems;
        }
    }
    int theme_status = read_one(theme, files.theme_host, files.theme_console, &load_theme);
    if (theme_status > status) status = theme_status;
    if (advise(ini, theme, out) > 0 && status == kExitClean) status = kExitProblems;

    // The summary reads the globals after both loads, so it shows the module's values, defaults
    // included.
    out << "\nIn effect:\n";
    out << "  hotkey            " << button_list(hotkey_mask) << " (" << hex32(hotkey_mask)
        << "): hold these together to open the menu\n";
    out << "  buttons           " << button_list(confirm_button) << " confirms, " << button_list(cancel_button)
        << " cancels (swap_xo = " << (swap_xo ? "true" : "false") << ")\n";
    out << "  home directory    " << in_quotes(home_path) << (home_path[0] == '\0' ? " (empty)" : "") << "\n";
    out << "  expert mode       " << (expert ? "on" : "off") << " at start\n";
    out << "  title filter      "
        << (work_with_only[0] == '\0' ? std::string("none: the module works with every game")
                                      : "only the game titled " + in_quotes(work_with_only))
        << "\n";
    out << "  freeze wait       "
        << (is_cef ? "off (is_cef = true): the game is frozen at once"
                   : "on (is_cef = false): the module waits for the status register before freezing the game")
        << "\n";
    out << "  folders           "
        << (folder_ops ? "whole folders (folder_ops = true): paste copies or moves a held folder with everything in it, "
                         "and delete removes a folder with everything in it, after a question naming what it holds"
                       : "files only (folder_ops = false): a folder cannot be copied, moved or deleted (a "
                         "held folder's paste shows an error and changes nothing)")
        << "\n";
    out << "  more actions      "
        << (more_actions ? "on (more_actions = true): the entry menu also offers rename, new folder and info, a paste first checks the drive has room, and the drive list shows free room"
                         : "off (more_actions = false): the entry menu offers copy, cut, delete and paste")
        << "\n";
    out << "  read-back         "
        << (verify_copy ? "on (verify_copy = true): every copied file is read back and compared; a difference "
                          "shows \"verify error\", removes the new file and keeps the source"
                        : "off (verify_copy = false): a copied file is trusted as written")
        << "\n";
    out << "  foreground_color  " << colour_text(foreground_color) << "\n";
    out << "  background_color  " << colour_text(background_color) << "\n";
    out << "  select_color      " << colour_text(select_color) << "\n";
    // The card is checked after the summary, against the home_path now in effect.
    int card_status = files.card.empty() ? kExitClean : check_card_paths(files.card, out);
    if (card_status > status) status = card_status;
    // Printed only when every check stayed clean.
    if (status == kExitClean) out << "\nEvery setting line is read as written.\n";
    return status;
}

}  // namespace kelbo_check
