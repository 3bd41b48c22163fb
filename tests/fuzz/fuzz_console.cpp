/*
 * Keeps one booted console per process. The function-local static Card is built on the first
 * card_root call: it makes a temporary directory, maps it to "ms0", boots the simulator and binds
 * the plugin imports. Its destructor deletes that directory at exit. put_file and empty_dir work
 * below that root, and fail prints to stderr before aborting.
 */
#include "tests/fuzz/fuzz_console.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "sim/sim.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {

struct Card {
    std::string root;
    Card() {
        // mkdtemp rewrites the trailing X's in place, so the template is copied into a writable,
        // NUL-terminated buffer.
        std::string tmpl = (fs::temp_directory_path() / "kelbo-fuzz-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        root = buf.data();
        sim::Config config;
        config.devices["ms0"] = root;
        sim::boot(config);
        sim::bind_plugin_imports_for_tests();
    }
    ~Card() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Card& card() {
    static Card c;
    return c;
}

}  // namespace

const std::string& card_root() { return card().root; }

std::string put_file(const std::string& relative, const uint8_t* data, size_t size) {
    fs::path p = fs::path(card_root()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The returned console path uses relative exactly as given, without normalising it.
    return "ms0:/" + relative;
}

void empty_dir(const std::string& relative) {
    fs::path p = fs::path(card_root()) / relative;
    std::error_code ec;
    fs::remove_all(p, ec);
    fs::create_directories(p);
}

void fail(const char* target, const std::string& what) {
    fprintf(stderr, "%s: %s\n", target, what.c_str());
    abort();
}

}  // namespace fuzz
