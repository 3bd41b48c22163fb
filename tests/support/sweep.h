// Fault sweeps: every failure point of a scenario, each with every error the
// console can give there, one fresh process per run.
//
// The module's state is static storage, so an injected run cannot share a
// process with the next one. A scenario is one function that boots the
// console, sets up, opens the window with Run::arm(), acts, and checks its
// invariants with Run::expect(). The sweep runs it once clean in a child
// process to find the failure points inside the window (from the call log),
// then once per point and error, each in a child of its own.
//
// A failure point is a distinct call site and kernel call. A call repeated at
// one site (a loop) gives up to three points: its first, second and last pass.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace sweep {

struct Point {
    sim::Call call;
    const void* site;
    uint64_t k;          // the module's k-th use of the call (counted from boot) is the one to fail
    int site_rank;       // 0 for the first site of this call in the window, 1 for the next...
    std::string pass;    // "only", "first", "second" or "last"
};
std::string describe(const Point& p);

// What goes wrong at a failure point: the call fails with `error`; or (error
// 0) a read or write moves `fewer` bytes less than asked; or (error 0 and
// `change` not negative) the scenario's host change of that index is made
// just before the call; or (error 0 and `corrupt`) a write stores its first
// byte changed and answers success.
struct Fault {
    Point point;
    int32_t error = 0;
    uint32_t fewer = 0;
    int change = -1;
    bool corrupt = false;
};
std::string describe(const Fault& f);

// A transfer short by everything: the call moves no byte at all.
constexpr uint32_t kNothing = UINT32_MAX;

// The failure points of a call log among the calls made after call number
// `after` and up to call number `until` (module_call_count values).
std::vector<Point> failure_points(const std::vector<sim::CallRecord>& log, uint64_t after, uint64_t until,
                                  const std::vector<sim::Call>& calls);

// The errors the console gives for a call, to inject there.
std::vector<int32_t> console_errors(sim::Call c);
// The short transfers to inject at a read or write: one byte short, nothing.
std::vector<uint32_t> console_shortfalls(sim::Call c);

// One run of a scenario, inside its child process.
class Run {
public:
    explicit Run(std::optional<Fault> fault, std::function<void()> change = nullptr)
        : fault_(std::move(fault)), change_(std::move(change)) {}
    // Opens the window: the fault (if any) is installed now.
    void arm();
    // Closes the window; calls after it are not failure points (optional).
    void disarm();
    const std::optional<Fault>& fault() const { return fault_; }
    // True when this run's fault is an error of this call at this site rank (-1: any site).
    bool faulted(sim::Call c, int site_rank = -1) const;
    // True when this run's fault is a short transfer of this call.
    bool shortened(sim::Call c) const;
    // True when this run's fault is a write that stores a changed byte.
    bool corrupted() const { return fault_ && fault_->corrupt; }
    // The index of the host change this run makes, or -1.
    int change() const { return fault_ ? fault_->change : -1; }
    void expect(bool ok, const std::string& what);
    const std::vector<std::string>& problems() const { return problems_; }
    uint64_t window_start() const { return from_; }
    uint64_t window_end() const { return until_; }

private:
    std::optional<Fault> fault_;
    std::function<void()> change_;
    uint64_t from_ = 0;
    uint64_t until_ = UINT64_MAX;
    bool armed_ = false;
    std::vector<std::string> problems_;
};

// Something the host side does to the card (a file growing or shrinking
// under an open descriptor), made at every failure point of the given calls.
struct HostChange {
    std::string name;
    std::vector<sim::Call> calls;
    std::function<void()> apply;
};

struct Scenario {
    std::string name;
    std::vector<sim::Call> calls;  // the calls whose failure points are swept
    std::function<void(Run&)> body;
    unsigned timeout_s = 60;       // per run
    bool short_transfers = false;  // also make each read and write short
    bool corrupt_writes = false;   // also make each write store a changed byte
    std::vector<HostChange> changes = {};
};

// Only what the kernel refused to release is left: every descriptor open is
// one whose close was refused (a close asked again may have taken it), every
// partition block left is one
// whose return was refused (a refused probe may be used and returned later),
// and the threads the module suspended and did not resume are exactly those
// whose resume was refused.
void expect_only_refused_left(Run& run);

struct Result {
    std::vector<Point> points;
    size_t runs = 0;
    std::vector<std::string> failures;  // one line per failed run: the fault and what went wrong
};

Result run(const Scenario& scenario);

// Runs body in a forked child. It returns the child's problem lines (empty
// when it passed), or one line saying how the child died.
std::vector<std::string> in_child(const std::function<std::vector<std::string>()>& body, unsigned timeout_s);

// The checks of a scenario run in a child: each failed one names what it
// expected, and the list is the child's problem lines.
struct Checks {
    std::vector<std::string> failed;
    void expect(bool ok, const std::string& what) {
        if (!ok) failed.push_back(what);
    }
};
std::vector<std::string> checked_in_child(const std::function<void(Checks&)>& body, unsigned timeout_s);

// ---- A module thread for tests ---------------------------------------------
// Runs a body on a thread the module creates for itself, so that its kernel
// calls are counted, logged and faulted like the resident thread's and its
// waits let the console run. One at a time.
class ModuleTask {
public:
    explicit ModuleTask(std::function<void()> body, int32_t priority = 0x20, uint32_t attr = 0);
    bool done() const;
    // Runs the console until the body has ended or max_us pass.
    bool run_until_done(uint64_t max_us = 30'000'000);
    // The same, tapping `dismiss` every 0.3 s so that notices waiting for a
    // press go away (TRIANGLE means nothing to the copy, the lists or the
    // delete question).
    bool finish(uint64_t max_us = 60'000'000, uint32_t dismiss = 0x001000);
};

// Draw-log helpers: whether the module printed a text (exactly) since the
// draw log was last cleared, and at which place.
bool printed(const std::string& text);
bool printed_at(int32_t x, int32_t y, const std::string& text);

}  // namespace sweep
