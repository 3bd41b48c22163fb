// Scripts of the simulator program: one command a line, checked whole before
// anything runs, then run against the booted console on its virtual clock.
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace kelbo_sim {

// Exit statuses of a scripted run.
constexpr int kExitOk = 0;           // every line ran
constexpr int kExitCheckFailed = 1;  // an expect-text or expect-no-text check failed (or a file could not be written)
constexpr int kExitUsage = 2;        // a bad option or a malformed script: nothing ran
constexpr int kExitInterrupted = 130;  // Ctrl+C: stopped before the script's end

enum class Op {
    Wait,          // wait SECONDS
    Hold,          // hold BUTTONS
    Release,       // release
    Press,         // press BUTTONS [SECONDS]
    EventSuspend,  // event suspend
    StatusBit,     // status-bit on|off
    Shot,          // shot FILE
    Text,          // text FILE
    ExpectText,    // expect-text TEXT
    ExpectNoText,  // expect-no-text TEXT
    Host,          // host CHANGE PATH [ARG]
    Fault,         // fault CALL next K error CODE | short BYTES|all | corrupt BYTE
    SuspendAtCall, // event suspend at-call K
};

struct Command {
    Op op = Op::Wait;
    int line = 0;            // 1-based line in the script
    uint64_t us = 0;         // wait, press: console time in microseconds
    uint32_t buttons = 0;    // hold, press
    bool on = false;         // status-bit
    std::string arg;         // shot, text: the file; expect-*: the text
    std::string source;      // the line as written, for messages
    std::string path, arg2;  // host: the console path and the change's argument
    uint64_t k = 0;          // fault, event suspend at-call: the k-th coming call
    int32_t error = 0;       // fault: the error (0: a short transfer of `fewer` bytes)
    uint32_t fewer = 0;
    bool corrupt = false;    // fault: the write stores the byte at corrupt_at changed
    uint64_t corrupt_at = 0;
    int call = 0;            // fault: the call (sim::Call)
};

// A change of the card as a game or the user makes it between visits, on
// the host folder of a drive of the booted console: "create PATH SIZE" (SIZE
// bytes 'g'), "remove PATH" (a file or a whole folder), "resize PATH SIZE",
// "rename PATH NAME" (in its folder), "file-to-folder PATH [with-file]"
// (with-file: holding inner.bin), "folder-to-file PATH", "read-only PATH",
// "writable PATH". False, with the reason in err, when it cannot be made.
bool host_change(const std::string& change, const std::string& console_path, const std::string& arg,
                 std::string& err);

struct ScriptError {
    int line = 0;  // 0: not tied to a line
    std::string message;
};

// Reads a script file whole. On failure err holds the system's reason.
bool read_script(const std::string& path, std::string& text, std::string& err);

// Parses a whole script. On failure out is left partly filled and err names
// the first bad line.
bool parse_script(const std::string& text, std::vector<Command>& out, ScriptError& err);

// "CROSS", "ltrigger+note", "L_TRI+R_TRI": names as in the settings files,
// joined with '+', in any case. Every piece must name a button.
bool parse_buttons(const std::string& text, uint32_t& mask, std::string& err);

// "2", "0.25", ".5": decimal seconds, not negative; converted to microseconds.
bool parse_seconds(const std::string& text, uint64_t& us, std::string& err);

// The name of a command as written in a script.
const char* op_name(Op op);

// Runs the commands against the booted console (the module loaded and the
// game started). Returns an exit status; a failed check writes the script
// line and the screen's text view to diag.
int run_script(const std::vector<Command>& commands, const std::string& script_name, std::ostream& diag);

}  // namespace kelbo_sim
