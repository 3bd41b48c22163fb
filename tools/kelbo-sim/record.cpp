/*
 * Writes a window run out as a replayable script. open writes a header naming the replay command,
 * and each later call first writes a wait that covers the console time since the last line
 * written, then its own command, flushing after each. finish writes the closing wait and one
 * expect-text per distinct non-blank text run on the screen, then closes the file. last_ and held_
 * keep the last time and button mask written, so calls must come in non-decreasing console time.
 */
#include "tools/kelbo-sim/record.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "settings/settings.h"
#include "sim/sim.h"

namespace kelbo_sim {

std::string button_names_of(uint32_t mask) {
    std::string s;
    uint32_t named = 0;
    // The table ends at the entry whose mask is 0.
    for (const FlagName* f = button_names; f->mask != 0; ++f) {
        // A bit already covered by an earlier name is not named again, so a mask is spelled with
        // the first matching names in table order.
        if ((mask & f->mask) == 0 || (named & f->mask) != 0) continue;  // L_TRI after LTRIGGER
        named |= f->mask;
        s += (s.empty() ? "" : "+") + std::string(f->name);
    }
    return s;
}

Recorder::~Recorder() {
    if (out_) std::fclose(out_);
}

bool Recorder::open(const std::string& path, const std::string& replay, std::string& err) {
    // errno is cleared so that strerror reports this fopen's own reason.
    errno = 0;
    out_ = std::fopen(path.c_str(), "w");
    if (!out_) {
        err = "--record " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    std::fprintf(out_,
                 "# Recorded by kelbo-sim: the keys held in the window, at the console times they\n"
                 "# changed. Replay it on a memory card in the state this run started from:\n"
                 "#   %s\n",
                 replay.c_str());
    // The header is on disk even if the run ends abruptly.
    std::fflush(out_);
    return true;
}

// Writes the gap as whole seconds and six decimals: a gap of 2,500,000 us becomes "wait 2.500000".
// A time not after last_ writes nothing.
void Recorder::wait_to(uint64_t t) {
    if (t <= last_) return;
    uint64_t d = t - last_;
    std::fprintf(out_, "wait %llu.%06llu\n", static_cast<unsigned long long>(d / 1'000'000),
                 static_cast<unsigned long long>(d % 1'000'000));
    last_ = t;
}

void Recorder::buttons(uint64_t t, uint32_t held) {
    if (!out_ || held == held_) return;
    wait_to(t);
    if (held == 0)
        std::fprintf(out_, "release\n");
    else
        std::fprintf(out_, "hold %s\n", button_names_of(held).c_str());
    held_ = held;
    std::fflush(out_);
}

void Recorder::event_suspend(uint64_t t) {
    if (!out_) return;
    wait_to(t);
    std::fprintf(out_, "event suspend\n");
    std::fflush(out_);
}

void Recorder::shot(uint64_t t, const std::string& file) {
    if (!out_) return;
    wait_to(t);
    std::fprintf(out_, "shot %s\n", file.c_str());
    std::fflush(out_);
}

bool Recorder::finish(uint64_t t) {
    if (!out_) return true;
    wait_to(t);
    std::fprintf(out_, "# The window closed here; its screen showed:\n");
    std::set<std::string> seen;
    for (const sim::TextRun& r : sim::text_runs()) {
        std::string text = sim::sjis_to_utf8(r.text);
        // Runs that are all spaces are skipped, and so is any text already written once.
        if (text.find_first_not_of(' ') == std::string::npos || !seen.insert(text).second) continue;
        std::fprintf(out_, "expect-text %s\n", text.c_str());
    }
    bool ok = std::ferror(out_) == 0;
    // The result is false when the stream had an error or when the close fails.
    ok = std::fclose(out_) == 0 && ok;
    out_ = nullptr;
    return ok;
}

}  // namespace kelbo_sim
