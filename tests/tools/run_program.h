// Runs the simulator program as a child process for the tests of its command
// line: its exit status and what it wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/harness.h"

namespace kelbo_sim_test {

struct Outcome {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
};

// Runs program with args in dir, with extra environment entries ("NAME=value")
// and the ones named in unset removed.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                           const std::vector<std::string>& env = {}, const std::vector<std::string>& unset = {}) {
    std::string out_file = dir + "/.stdout", err_file = dir + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen(out_file.c_str(), "w", stdout) || !freopen(err_file.c_str(), "w", stderr)) _exit(127);
        for (const std::string& name : unset) unsetenv(name.c_str());
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Outcome o;
    int ws = 0;
    if (pid > 0 && waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) o.status = WEXITSTATUS(ws);
    o.out = testing_support::read_host_file(out_file);
    o.err = testing_support::read_host_file(err_file);
    unlink(out_file.c_str());
    unlink(err_file.c_str());
    return o;
}

// What a memory card folder holds: every file by its path below the folder,
// with its bytes (or, for a file over 1 MiB, its size), leaving out the
// stand-in game's save folder, which changes with the time a run takes.
inline std::map<std::string, std::string> card_snapshot(const std::string& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        if (rel.rfind("PSP/SAVEDATA/KELBO00001", 0) == 0) continue;
        if (e.is_directory()) {
            out[rel + "/"] = "";
        } else {
            uintmax_t size = e.file_size();
            out[rel] = size > (1u << 20) ? "size " + std::to_string(size) : testing_support::read_host_file(e.path().string());
        }
    }
    return out;
}

inline Outcome run_sim(const std::vector<std::string>& args, const std::string& dir,
                       const std::vector<std::string>& env = {}, const std::vector<std::string>& unset = {}) {
    return run_program(KELBO_SIM_EXE, args, dir, env, unset);
}

}  // namespace kelbo_sim_test
