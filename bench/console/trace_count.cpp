// Reads qemu's execution log (one line per executed instruction with
// -singlestep -d exec,nochain) from stdin and prints, for each segment of the
// run, how often each instruction address executed: "segment address count".
// A segment ends where an instruction at one of the boundary addresses given
// as arguments (hexadecimal) is about to execute.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

int main(int argc, char** argv) {
    std::set<unsigned long> boundaries;
    for (int i = 1; i < argc; ++i) boundaries.insert(std::strtoul(argv[i], nullptr, 16));
    std::vector<std::unordered_map<unsigned long, unsigned long>> segments(1);
    static char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strncmp(line, "Trace ", 6) != 0) continue;
        const char* open = std::strchr(line, '[');
        if (open == nullptr) continue;
        const char* slash = std::strchr(open, '/');
        if (slash == nullptr) continue;
        const unsigned long pc = std::strtoul(slash + 1, nullptr, 16);
        if (boundaries.count(pc) != 0) segments.emplace_back();
        ++segments.back()[pc];
    }
    for (size_t s = 0; s < segments.size(); ++s) {
        std::map<unsigned long, unsigned long> sorted(segments[s].begin(), segments[s].end());
        for (const auto& [pc, n] : sorted) std::printf("%zu %lx %lu\n", s, pc, n);
    }
    return 0;
}
