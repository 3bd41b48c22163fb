/*
 * Host-side scaffolding for tests: a self-removing temporary directory with byte-exact file
 * helpers, a card folder mapped as ms0, a boot shared by the whole process, a timed button press
 * and a GoogleTest-safe case name. Card builds on TempDir, booted_card builds on Card, and press
 * drives the simulated clock between the set and release of buttons.
 */
#include "tests/support/harness.h"

#include <ctype.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

// mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy rather than
// the string's own buffer.
TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kelbo-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
    fs::path p = fs::path(path_) / relative;
    fs::create_directories(p.parent_path());
    write_host_file(p.string(), bytes);
}

void TempDir::mkdir(const std::string& relative) const { fs::create_directories(fs::path(path_) / relative); }

std::string TempDir::read(const std::string& relative) const { return read_host_file((fs::path(path_) / relative).string()); }

bool TempDir::exists(const std::string& relative) const { return fs::exists(fs::path(path_) / relative); }

std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_host_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Card::Card() {
    dir.write("seplugins/lib/trevamenu.prx", "trevaMenu library stand-in\n");
    config.devices["ms0"] = dir.path();
}

// The lambda runs only on the first call, so every caller shares one card and one boot.
Card& booted_card() {
    static Card* card = [] {
        auto* made = new Card();  // kept to the end: the console may still read it
        sim::boot(made->config);
        return made;
    }();
    return *card;
}

void boot_and_start(const sim::Config& config, uint64_t settle_us) {
    sim::boot(config);
    sim::load_plugin();
    sim::run_for(settle_us);
}

// The 0.1 s after release lets the module see the buttons up before the next press.
void press(uint32_t buttons, uint64_t hold_us) {
    sim::set_buttons(buttons);
    sim::run_for(hold_us);
    sim::set_buttons(0);
    sim::run_for(100'000);
}

// The cast to unsigned char keeps bytes above 0x7F valid for isalnum. For example, "a-b.txt"
// becomes "a_b_txt".
std::string test_name_of(const std::string& what) {
    std::string name = what;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

}  // namespace testing_support
