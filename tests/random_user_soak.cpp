// The random user's long run: seeds one after the other until the time is
// up, each run in a child process; prints the figures (runs, steps, actions
// per second, what was reached) and, for the first failure, the seed and the
// shrunk run as a kelbo-sim script with its card.
//
//   kelbo-random-user --seconds 3600 [--seed FIRST] [--steps N] [--out DIR]
//   kelbo-random-user --seed S --steps N      one run of that seed
//   kelbo-random-user --seed S --keep DIR     and its card and script kept in DIR
//   kelbo-random-user ... --trace 1|2          what the model reads and judges, on stderr
//   kelbo-random-user ... --keep-going 1       a failure is printed and the next seed runs
//                                              (no shrinking); the figures count failures
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/random_user.h"

int main(int argc, char** argv) {
    double seconds = 0;
    uint32_t seed = 1;
    int steps = 400;
    std::string out = "random-user-failure";
    std::string keep;
    bool keep_going = false;
    uint64_t failures = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (!std::strcmp(argv[i], "--steps")) steps = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--out")) out = argv[i + 1];
        else if (!std::strcmp(argv[i], "--keep")) keep = argv[i + 1];
        else if (!std::strcmp(argv[i], "--keep-going")) keep_going = std::atoi(argv[i + 1]) != 0;
        else if (!std::strcmp(argv[i], "--trace")) random_user::set_trace(std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--seed FIRST] [--steps N] [--out DIR] [--keep DIR] [--trace 1|2] [--keep-going 1]\n", argv[0]);
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--seed FIRST] [--steps N] [--out DIR] [--keep DIR] [--trace 1|2] [--keep-going 1]\n", argv[0]);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::map<std::string, uint64_t> covered;
    uint64_t runs = 0, total_steps = 0;
    int status = 0;
    do {
        random_user::Plan plan = random_user::draw_plan(seed, steps);
        random_user::Report r = random_user::run_in_child(plan, keep.empty() ? "" : keep + "/card");
        if (!keep.empty()) {
            std::ofstream script(keep + "/replay.script");
            for (const std::string& l : r.script) script << l << "\n";
            keep.clear();
        }
        ++runs;
        total_steps += r.steps_run;
        for (const auto& [k, n] : r.covered) covered[k] += n;
        if (r.failed && keep_going) {
            std::printf("seed %u failed: %s\n", seed, r.failure.c_str());
            std::fflush(stdout);
            ++failures;
        } else if (r.failed) {
            std::printf("seed %u failed: %s\n", seed, r.failure.c_str());
            random_user::Plan small = random_user::shrink(plan);
            std::filesystem::remove_all(out);
            random_user::Report again = random_user::run_in_child(small, out + "/card");
            std::ofstream script(out + "/replay.script");
            for (const std::string& l : again.script) script << l << "\n";
            std::printf("shrunk to %zu steps (%s); card and script in %s/\n", small.steps.size(),
                        again.failure.c_str(), out.c_str());
            for (const std::string& l : again.script) std::printf("  %s\n", l.c_str());
            status = 1;
            break;
        }
        ++seed;
    } while (elapsed() < seconds);
    if (failures) status = 1;
    double t = elapsed();
    if (keep_going) std::printf("failed runs %llu\n", static_cast<unsigned long long>(failures));
    std::printf("runs %llu, steps %llu, %.1f s, %.1f steps/s\n", static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(total_steps), t, static_cast<double>(total_steps) / t);
    for (const auto& [k, n] : covered) std::printf("  %8llu  %s\n", static_cast<unsigned long long>(n), k.c_str());
    return status;
}
