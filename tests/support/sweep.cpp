/*
 * Runs a scenario once without faults in a forked child, takes from the console's call log the
 * points where a chosen call could fail (first, second and last use at each call site), and then
 * reruns the scenario in a fresh child once for each fault built from those points: an error code,
 * a short transfer, a changed byte or a host change just before the call. Children send their
 * results back as text lines through a pipe, and lines starting with "P " carry points. Run arms a
 * single fault and marks the call-log window that is searched. ModuleTask runs a body on a console
 * thread. The draw-log and leftover-resource checks judge what a run left behind.
 */
#include "tests/support/sweep.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "platform/kernel.h"

namespace sweep {

namespace {

// Formats the bit pattern as eight upper-case hex digits, so a negative console error code prints
// as a full word; for example, -1 becomes 0xFFFFFFFF.
std::string hex(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(v));
    return text;
}

// Loops because write may take only part of the text. On an error or a zero return it stops
// without notice, so the parent can receive a cut-off report.
void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Blank lines are dropped, so the trailing newline that in_child adds after each line never yields
// an empty entry.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Lines passed from a child: "P call k site rank pass" for a failure point,
// anything else is a problem.
std::string encode(const Point& p) {
    // The site pointer travels as an integer. It stays valid in the parent and in later children
    // because each child is forked from the same process and shares its address layout.
    std::ostringstream out;
    out << "P " << static_cast<int>(p.call) << ' ' << p.k << ' ' << reinterpret_cast<uintptr_t>(p.site) << ' '
        << p.site_rank << ' ' << p.pass;
    return out.str();
}

bool decode(const std::string& line, Point& p) {
    // Anything without the "P " prefix is not a point, and the caller reports it as a problem. A
    // field that fails to parse also gives false, with p partly filled.
    if (line.size() < 2 || line[0] != 'P' || line[1] != ' ') return false;
    std::istringstream in(line.substr(2));
    int call = 0;
    uintptr_t site = 0;
    in >> call >> p.k >> site >> p.site_rank >> p.pass;
    p.call = static_cast<sim::Call>(call);
    p.site = reinterpret_cast<const void*>(site);
    return !in.fail();
}

}  // namespace

std::string describe(const Point& p) {
    std::ostringstream out;
    // Reads as, for example, "IoWrite at site 0 (0x...), first pass (use 3)". The use is the
    // call's count across all sites.
    out << sim::call_name(p.call) << " at site " << p.site_rank << " (" << p.site << "), " << p.pass
        << " pass (use " << p.k << ")";
    return out.str();
}

std::string describe(const Fault& f) {
    // The checks run in the same order as the branches in Run::arm, so the text names the fault
    // that was actually armed.
    if (f.error != 0) return describe(f.point) + " failing with " + hex(f.error);
    if (f.change >= 0) return describe(f.point) + " after host change " + std::to_string(f.change);
    if (f.corrupt) return describe(f.point) + " storing a changed byte";
    if (f.fewer == kNothing) return describe(f.point) + " moving nothing";
    return describe(f.point) + " moving " + std::to_string(f.fewer) + " bytes fewer";
}

// Groups the chosen calls whose overall number falls in (after, until] by call and call site, in
// order of first appearance. It then emits up to three points per group. For example, a site whose
// writes were the 3rd, 5th, 9th and 12th IoWrite yields first k=3, second k=5 and last k=12. A
// site with two uses yields first and second only, and a site with one use yields "only".
std::vector<Point> failure_points(const std::vector<sim::CallRecord>& log, uint64_t after, uint64_t until,
                                  const std::vector<sim::Call>& calls) {
    struct Group {
        sim::Call call;
        const void* site;
        std::vector<uint64_t> uses;
    };
    std::vector<Group> groups;
    for (const sim::CallRecord& r : log) {
        if (r.nth <= after || r.nth > until) continue;
        bool wanted = false;
        for (sim::Call c : calls) wanted = wanted || c == r.call;
        if (!wanted) continue;
        Group* g = nullptr;
        for (Group& x : groups)
            if (x.call == r.call && x.site == r.site) g = &x;
        if (!g) {
            groups.push_back({r.call, r.site, {}});
            g = &groups.back();
        }
        g->uses.push_back(r.nth_of_call);
    }
    std::map<sim::Call, int> ranks;
    std::vector<Point> points;
    for (const Group& g : groups) {
        // Post-increment, so the first site seen for each call gets rank 0 and the next gets rank
        // 1.
        int rank = ranks[g.call]++;
        const auto& u = g.uses;
        if (u.size() == 1) {
            points.push_back({g.call, g.site, u[0], rank, "only"});
            continue;
        }
        points.push_back({g.call, g.site, u[0], rank, "first"});
        points.push_back({g.call, g.site, u[1], rank, "second"});
        if (u.size() > 2) points.push_back({g.call, g.site, u.back(), rank, "last"});
    }
    return points;
}

// The error codes each call is failed with, one faulted run per code. Calls not listed get only
// SCE_ERROR_IO.
std::vector<int32_t> console_errors(sim::Call c) {
    using sim::Call;
    switch (c) {
    case Call::IoOpen: return {SCE_ERROR_NOENT, SCE_ERROR_ACCES, SCE_ERROR_MFILE, SCE_ERROR_NOSPC, SCE_ERROR_IO};
    case Call::IoRead: return {SCE_ERROR_IO, SCE_ERROR_BADF};
    case Call::IoWrite: return {SCE_ERROR_NOSPC, SCE_ERROR_IO, SCE_ERROR_BADF};
    case Call::IoClose: return {SCE_ERROR_IO, SCE_ERROR_BADF};
    case Call::IoGetstat: return {SCE_ERROR_NOENT, SCE_ERROR_NODEV, SCE_ERROR_IO};
    case Call::IoRemove: return {SCE_ERROR_NOENT, SCE_ERROR_ACCES, SCE_ERROR_ROFS, SCE_ERROR_IO};
    case Call::IoRename: return {SCE_ERROR_XDEV, SCE_ERROR_EXIST, SCE_ERROR_ACCES, SCE_ERROR_UNSUP};
    case Call::IoMkdir: return {SCE_ERROR_NOSPC, SCE_ERROR_EXIST, SCE_ERROR_IO};
    case Call::IoRmdir: return {SCE_ERROR_NOTEMPTY, SCE_ERROR_ACCES, SCE_ERROR_IO};
    case Call::IoDopen: return {SCE_ERROR_MFILE, SCE_ERROR_IO};
    case Call::AllocPartitionMemory: return {SCE_ERROR_BLOCK_ALLOC_FAILED, SCE_ERROR_ILLEGAL_ARGUMENT};
    case Call::GetBlockHeadAddr: return {SCE_ERROR_BLOCK_ALLOC_FAILED};  // any fault answers null
    case Call::FreePartitionMemory: return {SCE_ERROR_UNKNOWN_UID};
    default: return {SCE_ERROR_IO};
    }
}

std::vector<uint32_t> console_shortfalls(sim::Call c) {
    // Only reads and writes are shortened, either by one byte or by moving nothing.
    if (c == sim::Call::IoRead || c == sim::Call::IoWrite) return {1, kNothing};
    return {};
}

void Run::arm() {
    armed_ = true;
    // The module call count at arming starts the window, so calls made before arm never become
    // points.
    from_ = sim::module_call_count();
    if (!fault_) return;
    const Point& p = fault_->point;
    if (fault_->error != 0)
        sim::fail_call(p.call, p.k, fault_->error);
    else if (fault_->change >= 0)
        sim::before_call(p.call, p.k, change_);
    else if (fault_->corrupt)
        sim::corrupt_call(p.call, p.k, 0);
    else
        sim::short_call(p.call, p.k, fault_->fewer);
}

// The count at disarm closes the window. The faults are cleared so that cleanup after this point
// runs unfaulted.
void Run::disarm() {
    until_ = sim::module_call_count();
    sim::clear_faults();
}

bool Run::faulted(sim::Call c, int site_rank) const {
    // Only error faults count. A negative site_rank matches any site of the call.
    return fault_ && fault_->error != 0 && fault_->point.call == c &&
           (site_rank < 0 || fault_->point.site_rank == site_rank);
}

bool Run::shortened(sim::Call c) const {
    // A fault that is neither an error, a host change nor a corruption is a short transfer.
    return fault_ && fault_->error == 0 && fault_->change < 0 && !fault_->corrupt && fault_->point.call == c;
}

// Checks that everything still held was refused on release. A descriptor may stay open only as
// many times as its close was refused. Every live partition block needs at least one refused free.
// The threads suspended more often than resumed must equal the refused resumes exactly; for
// example, thread 5 suspended twice and resumed once needs exactly one refused resume of 5.
void expect_only_refused_left(Run& run) {
    using sim::Call;
    std::multiset<int32_t> closes, frees, resumes;
    for (const sim::Refusal& r : sim::refusals()) {
        if (r.call == Call::IoClose || r.call == Call::IoDclose) closes.insert(r.id);
        if (r.call == Call::FreePartitionMemory) frees.insert(r.id);
        if (r.call == Call::ResumeThread) resumes.insert(r.id);
    }
    auto text = [](const auto& ids) {
        std::string out;
        for (int32_t id : ids) out += (out.empty() ? "" : " ") + hex(id);
        return "{" + out + "}";
    };
    std::vector<int32_t> fds = sim::open_descriptor_ids();
    std::multiset<int32_t> open(fds.begin(), fds.end());
    // A refused close may be asked again and then succeed; a descriptor left
    // open must have been refused at least once.
    bool only_refused = true;
    for (int32_t id : open)
        if (open.count(id) > closes.count(id)) only_refused = false;
    run.expect(only_refused, "descriptors open " + text(open) + ", refused closes " + text(closes));
    for (int32_t id : sim::live_block_ids())
        run.expect(frees.count(id) > 0,
                   "partition block " + hex(id) + " left, refused returns " + text(frees));
    std::multiset<int32_t> left;
    for (int32_t id : sim::suspend_log()) left.insert(id);
    for (int32_t id : sim::resume_log()) {
        auto it = left.find(id);
        if (it != left.end()) left.erase(it);
    }
    run.expect(left == resumes, "threads left suspended " + text(left) + ", refused resumes " + text(resumes));
}

void Run::expect(bool ok, const std::string& what) {
    if (!ok) problems_.push_back(what);
}

std::vector<std::string> checked_in_child(const std::function<void(Checks&)>& body, unsigned timeout_s) {
    // Adapts a Checks-based body to in_child, returning the failures it collected.
    return in_child(
        [&] {
            Checks checks;
            body(checks);
            return checks.failed;
        },
        timeout_s);
}

std::vector<std::string> in_child(const std::function<std::vector<std::string>()>& body, unsigned timeout_s) {
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed"};
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {"fork failed"};
    }
    if (pid == 0) {
        close(fds[0]);
        // SIGALRM kills a child that runs past timeout_s, and the parent reports that as a
        // timeout. A timeout of 0 sets no alarm.
        alarm(timeout_s);
        std::string out;
        for (const std::string& line : body()) out += line + "\n";
        write_all(fds[1], out);
        close(fds[1]);
        // _exit ends the child without running exit handlers or flushing the parent's inherited
        // stdio buffers.
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    // Reads to end of file before waiting. A child whose report is larger than the pipe buffer
    // then never blocks while the parent waits on it.
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::vector<std::string> lines = split_lines(text);
    // A signal, or any exit other than status 0, adds a problem line after whatever the child
    // managed to send.
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        lines.push_back(sig == SIGALRM ? "the run did not end within " + std::to_string(timeout_s) + " s"
                                       : "the run died of signal " + std::to_string(sig));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        lines.push_back("the run exited with status " + std::to_string(WEXITSTATUS(status)));
    }
    return lines;
}

Result run(const Scenario& scenario) {
    Result result;
    // The clean run: its invariants must hold, and its log names the points.
    std::vector<std::string> clean = in_child(
        [&] {
            Run run{std::nullopt};
            scenario.body(run);
            std::vector<std::string> lines;
            // A window_end of UINT64_MAX means the body never disarmed, so the window runs to the
            // last call made.
            uint64_t until = run.window_end() == UINT64_MAX ? sim::module_call_count() : run.window_end();
            for (const Point& p : failure_points(sim::call_log(), run.window_start(), until, scenario.calls))
                lines.push_back(encode(p));
            for (const std::string& problem : run.problems()) lines.push_back("clean run: " + problem);
            return lines;
        },
        scenario.timeout_s);
    result.runs++;
    // Lines from the clean run that are not points are its own invariant problems or child-failure
    // notes, and they become failures under the scenario name.
    for (const std::string& line : clean) {
        Point p;
        if (decode(line, p))
            result.points.push_back(p);
        else
            result.failures.push_back(scenario.name + ": " + line);
    }

    // Builds every fault for every point. For example, an IoWrite point with short_transfers and
    // corrupt_writes gives three errors, two shortfalls and one corruption, plus one fault per
    // host change that lists IoWrite.
    std::vector<Fault> faults;
    for (const Point& point : result.points) {
        for (int32_t error : console_errors(point.call)) faults.push_back({point, error});
        if (scenario.short_transfers)
            for (uint32_t fewer : console_shortfalls(point.call)) faults.push_back({point, 0, fewer});
        if (scenario.corrupt_writes && point.call == sim::Call::IoWrite) faults.push_back({point, 0, 0, -1, true});
        for (size_t i = 0; i < scenario.changes.size(); ++i)
            for (sim::Call c : scenario.changes[i].calls)
                if (c == point.call) faults.push_back({point, 0, 0, static_cast<int>(i)});
    }
    for (const Fault& fault : faults) {
        const Point& point = fault.point;
        {
            std::function<void()> change;
            // Only host-change faults carry the scenario's apply function, which Run runs before
            // the chosen call.
            if (fault.change >= 0) change = scenario.changes[static_cast<size_t>(fault.change)].apply;
            std::vector<std::string> problems = in_child(
                [&] {
                    Run run{fault, change};
                    scenario.body(run);
                    std::vector<std::string> lines = run.problems();
                    // The run must have taken the clean run's path up to the fault.
                    bool hit = false;
                    // The faulted run must contain the same call, use number and site as the clean
                    // run. If it does not, the run diverged before the fault and its outcome says
                    // nothing about that point.
                    for (const sim::CallRecord& r : sim::call_log())
                        hit = hit || (r.call == point.call && r.nth_of_call == point.k && r.site == point.site);
                    if (!hit) lines.push_back("the fault was never reached: the run took another path");
                    return lines;
                },
                scenario.timeout_s);
            result.runs++;
            for (const std::string& problem : problems)
                result.failures.push_back(scenario.name + ", " + describe(fault) +
                                          (fault.change >= 0 ? " (" + scenario.changes[(size_t)fault.change].name + ")" : "") +
                                          ": " + problem);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------

namespace {

// Shared between the constructor and the thread entry. A second ModuleTask replaces the body and
// resets task_done.
std::function<void()> task_body;
bool task_done = false;

// Runs the body on the console thread, marks it done, and exits and deletes the thread.
int32_t task_entry(uint32_t, void*) {
    task_body();
    task_done = true;
    return sceKernelExitDeleteThread(0);
}

}  // namespace

ModuleTask::ModuleTask(std::function<void()> body, int32_t priority, uint32_t attr) {
    task_body = std::move(body);
    task_done = false;
    // The thread is created with a 0x1000-byte stack through sim::call_as_module. A failure to
    // create or start it goes to sim::report_fault.
    sim::call_as_module([&] {
        int32_t id = sceKernelCreateThread("kelbo_test_task", &task_entry, priority, 0x1000, attr, nullptr);
        if (id < 0 || sceKernelStartThread(id, 0, nullptr) != 0) sim::report_fault("could not start the test task");
    });
}

bool ModuleTask::done() const { return task_done; }

bool ModuleTask::run_until_done(uint64_t max_us) {
    return sim::run_until_true([] { return task_done; }, max_us);
}

// Alternates a 250 ms wait with a 50 ms press of the dismiss buttons, then releases them. This
// repeats until the task ends or max_us of simulated time has passed; when every wait runs its
// full length, a budget of 1 s allows four presses.
bool ModuleTask::finish(uint64_t max_us, uint32_t dismiss) {
    uint64_t end = sim::now() + max_us;
    while (!task_done && sim::now() < end) {
        sim::run_until_true([] { return task_done; }, 250'000);
        if (task_done) break;
        sim::set_buttons(dismiss);
        sim::run_until_true([] { return task_done; }, 50'000);
        sim::set_buttons(0);
    }
    return task_done;
}

// True when any MenuPrint in the draw log has exactly this text. printed_at also requires the same
// x1 and y1.
bool printed(const std::string& text) {
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == sim::Call::MenuPrint && d.text == text) return true;
    return false;
}

bool printed_at(int32_t x, int32_t y, const std::string& text) {
    for (const sim::DrawCall& d : sim::draw_log())
        if (d.op == sim::Call::MenuPrint && d.x1 == x && d.y1 == y && d.text == text) return true;
    return false;
}

}  // namespace sweep
