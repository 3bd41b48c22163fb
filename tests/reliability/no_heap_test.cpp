// The module's code calls no allocator: not at start-up, not in a visit that
// copies a file.
//
// Two checks that cover each other's blind spots:
//
// - Statically, the module library references no allocator symbol at all
//   (malloc and its kin, operator new and delete, the C library's
//   allocating string routines). Any direct call, a tail call included, needs
//   such a reference.
// - At run time, this program replaces the allocator (malloc, calloc,
//   realloc, the aligned forms, every operator new) and counts the calls
//   whose return address lies inside one of the module's functions. The
//   module's functions are found by name: the text symbols the module library
//   defines, looked up with their sizes in this program's symbol table and
//   moved by the program's load offset. The simulated console allocates on
//   behalf of the module's kernel calls (its call log, its file tables): those
//   calls come from the simulator's functions, so they are counted apart, as
//   the console's, while the module's context is live.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "copy/copy.h"
#include "tests/reliability/visits.h"

namespace sim::detail {
bool in_module_context();
}

namespace fs = std::filesystem;

namespace {

fs::path build_dir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

fs::path module_library() { return build_dir() / "libkelbo_module.a"; }

std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// One line of nm's output: "<address> <type> <name>", or "<blanks> <type>
// <name>" for an undefined symbol; the address is as wide as the target's.
// Demangled names may hold blanks. False for other lines (member headers).
bool parse_nm_line(const std::string& line, char& type, std::string& name) {
    size_t at = 0;
    if (!line.empty() && line[0] != ' ') {
        at = line.find(' ');
        if (at == std::string::npos) return false;
    }
    while (at < line.size() && line[at] == ' ') ++at;
    if (at + 2 >= line.size() || line[at + 1] != ' ') return false;
    type = line[at];
    name = line.substr(at + 2);
    return true;
}

bool is_allocator(const std::string& demangled) {
    static const char* const names[] = {"malloc",    "calloc",   "realloc",        "reallocarray", "free",
                                        "memalign",  "valloc",   "pvalloc",        "aligned_alloc", "posix_memalign",
                                        "strdup",    "strndup",  "asprintf",       "vasprintf",     "__cxa_allocate_exception",
                                        "__libc_malloc", "sbrk", "mmap"};
    for (const char* n : names)
        if (demangled == n) return true;
    return demangled.rfind("operator new", 0) == 0 || demangled.rfind("operator delete", 0) == 0 ||
           demangled.find("std::allocator") != std::string::npos;
}

TEST(NoHeap, TheModuleLibraryReferencesNoAllocator) {
    ASSERT_TRUE(fs::exists(module_library())) << module_library();
    std::set<std::string> defined, undefined;
    std::istringstream lines(run_command("nm -C " + module_library().string() + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        char type;
        std::string name;
        if (!parse_nm_line(line, type, name)) continue;
        (type == 'U' ? undefined : defined).insert(name);
    }
    ASSERT_FALSE(defined.empty()) << "nm read nothing from the module library";
    std::vector<std::string> external, allocators;
    for (const std::string& n : undefined)
        if (!defined.count(n)) external.push_back(n);
    for (const std::string& n : external)
        if (is_allocator(n)) allocators.push_back(n);
    EXPECT_TRUE(allocators.empty()) << ::testing::PrintToString(allocators);
    // The check looks at the right thing: the module does reach the console.
    EXPECT_TRUE(std::count(external.begin(), external.end(), "sceIoOpen")) << ::testing::PrintToString(external);
}

// ---- The allocator, replaced ------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define KELBO_NO_HEAP_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELBO_NO_HEAP_HOOKS 0
#endif
#endif
#ifndef KELBO_NO_HEAP_HOOKS
#define KELBO_NO_HEAP_HOOKS 1
#endif

struct Range {
    uintptr_t begin, end;
};
// Filled before counting starts; read without allocating.
std::vector<Range> module_text;
std::atomic<bool> counting{false};
std::atomic<uint64_t> module_allocations{0};
std::atomic<uint64_t> console_allocations{0};  // in the module's context, from the simulator
std::atomic<uint64_t> all_allocations{0};

bool in_module_text(const void* address) {
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    auto it = std::upper_bound(module_text.begin(), module_text.end(), a,
                               [](uintptr_t v, const Range& r) { return v < r.begin; });
    if (it == module_text.begin()) return false;
    --it;
    return a >= it->begin && a < it->end;
}

void note(const void* caller) {
    static thread_local bool inside = false;
    if (!counting.load(std::memory_order_relaxed) || inside) return;
    inside = true;
    all_allocations++;
    if (in_module_text(caller))
        module_allocations++;
    else if (sim::detail::in_module_context())
        console_allocations++;
    inside = false;
}

// The module's functions, as address ranges of this program.
std::vector<Range> find_module_text() {
    std::set<std::string> names;
    std::istringstream lib(run_command("nm --defined-only " + module_library().string() + " 2>/dev/null"));
    std::string line;
    while (std::getline(lib, line)) {
        char type;
        std::string name;
        if (!parse_nm_line(line, type, name)) continue;
        if (type == 'T' || type == 't' || type == 'W' || type == 'w') names.insert(name);
    }
    // This program's own file, as the process sees it (also under an emulator).
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::istringstream exe(run_command("nm --defined-only -S '" + self + "' 2>/dev/null"));
    std::vector<Range> ranges;
    uintptr_t linked_start = 0;
    std::vector<std::pair<uintptr_t, uintptr_t>> found;
    while (std::getline(exe, line)) {
        std::istringstream f(line);
        std::string address, size, type, name;
        if (!(f >> address >> size >> type >> name)) continue;
        if (name == "module_start") linked_start = std::stoull(address, nullptr, 16);
        if (names.count(name)) found.push_back({std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)});
    }
    if (linked_start == 0) return ranges;
    uintptr_t bias = reinterpret_cast<uintptr_t>(&module_start) - linked_start;
    for (auto [a, s] : found) ranges.push_back({a + bias, a + bias + s});
    std::sort(ranges.begin(), ranges.end(), [](const Range& x, const Range& y) { return x.begin < y.begin; });
    return ranges;
}

TEST(NoHeap, StartUpAndAVisitWithACopyAllocateNothing) {
#if !KELBO_NO_HEAP_HOOKS
    GTEST_SKIP() << "AddressSanitizer owns the allocator in this build";
#else
    module_text = find_module_text();
    ASSERT_GT(module_text.size(), 50u) << "the module's functions were not found in this program";
    // The ranges are where the code is: the module's functions in, the simulator's out.
    ASSERT_TRUE(in_module_text(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&read_directory) + 4)));
    ASSERT_TRUE(in_module_text(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&::copy_file) + 4)));
    ASSERT_FALSE(in_module_text(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&sim::now) + 4)));

    reliability::Console c;
    const reliability::Visit* copy = nullptr;
    for (const reliability::Visit& v : reliability::visits())
        if (v.name == "copy_in_progress") copy = &v;
    ASSERT_NE(copy, nullptr);

    sim::boot(c.card.config);
    counting = true;
    sim::load_plugin();  // module_start
    sim::run_for(2'000'000);  // the resident thread's start-up
    reliability::play(copy->script);
    bool over = sim::run_until_true(reliability::visit_over, 2'000'000);
    counting = false;

    ASSERT_TRUE(over);
    ASSERT_EQ(c.read("B/a.bin"), c.source) << "the visit made no copy";
    ASSERT_GT(sim::module_call_count(), 1000u);
    // The counting sees allocations: the console's own, made for the module's calls.
    EXPECT_GT(console_allocations.load(), 0u);
    EXPECT_EQ(module_allocations.load(), 0u);
    std::printf("[ figures  ] %zu module functions watched, %llu module calls, %llu allocations by the module, "
                "%llu by the console in the module's context, %llu in all\n",
                module_text.size(), static_cast<unsigned long long>(sim::module_call_count()),
                static_cast<unsigned long long>(module_allocations.load()),
                static_cast<unsigned long long>(console_allocations.load()),
                static_cast<unsigned long long>(all_allocations.load()));
#endif
}

}  // namespace

#if KELBO_NO_HEAP_HOOKS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    note(__builtin_return_address(0));
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t s) {
    note(__builtin_return_address(0));
    return __libc_calloc(n, s);
}
void* realloc(void* p, size_t n) {
    note(__builtin_return_address(0));
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
    note(__builtin_return_address(0));
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    note(__builtin_return_address(0));
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    note(__builtin_return_address(0));
    void* p = __libc_memalign(a, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}

namespace {
void* checked(void* p) {
    if (p == nullptr) abort();
    return p;
}
}  // namespace

void* operator new(size_t n) {
    note(__builtin_return_address(0));
    return checked(__libc_malloc(n ? n : 1));
}
void* operator new[](size_t n) {
    note(__builtin_return_address(0));
    return checked(__libc_malloc(n ? n : 1));
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    note(__builtin_return_address(0));
    return __libc_malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    note(__builtin_return_address(0));
    return __libc_malloc(n ? n : 1);
}
void* operator new(size_t n, std::align_val_t a) {
    note(__builtin_return_address(0));
    return checked(__libc_memalign(static_cast<size_t>(a), n ? n : 1));
}
void* operator new[](size_t n, std::align_val_t a) {
    note(__builtin_return_address(0));
    return checked(__libc_memalign(static_cast<size_t>(a), n ? n : 1));
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
#endif
