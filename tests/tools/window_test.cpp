// The simulator's window, run for a few frames on a virtual X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/harness.h"
#include "tests/tools/run_program.h"
#include "tools/kelbo-sim/demo_card.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t b = 0;
    while (b <= p.size()) {
        size_t e = p.find(':', b);
        std::string dir = p.substr(b, e == std::string::npos ? std::string::npos : e - b);
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return "";
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xAABBGGRR
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

Picture load_png(const std::string& file) {
    Picture p;
    int n = 0;
    unsigned char* data = stbi_load(file.c_str(), &p.w, &p.h, &n, 4);
    if (!data) return p;
    p.px.assign(reinterpret_cast<uint32_t*>(data), reinterpret_cast<uint32_t*>(data) + p.w * p.h);
    stbi_image_free(data);
    return p;
}

// A virtual X server of its own on a display number it picks itself, so that
// tests running side by side never race for one.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& xvfb) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            if (!freopen("/dev/null", "w", stderr)) _exit(127);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        size_t n = 0;
        while (n < sizeof buf - 1) {
            ssize_t r = read(fds[0], buf + n, 1);
            if (r <= 0 || buf[n] == '\n') break;
            ++n;
        }
        close(fds[0]);
        if (n > 0) display_ = ":" + std::string(buf, n);
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class Window : public testing::TestWithParam<int> {};

TEST_P(Window, ShowsTheGameScaledAndClosesCleanly) {
    if (!KELBO_SIM_HAS_SDL) GTEST_SKIP() << "kelbo-sim was built without SDL2: no window to test";
    std::string xvfb = find_in_path("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the window cannot be tested";
    VirtualDisplay x(xvfb);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

    const int scale = GetParam();
    testing_support::TempDir work;
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    std::string shot = work.path() + "/window.png";
    kelbo_sim_test::Outcome o = kelbo_sim_test::run_sim(
        {"--memstick", card, "--scale", std::to_string(scale)}, work.path(),
        {"DISPLAY=" + x.display(), "KELBO_SIM_QUIT_AFTER_FRAMES=40", "KELBO_SIM_WINDOW_SHOT=" + shot,
         "SDL_AUDIODRIVER=dummy"},
        {"WAYLAND_DISPLAY", "XAUTHORITY"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("memory card (ms0:) in " + card), std::string::npos) << o.out;

    Picture p = load_png(shot);
    ASSERT_EQ(p.w, 480 * scale) << "no window picture in " << shot;
    ASSERT_EQ(p.h, 272 * scale);
    // The game's ground strip at the bottom and its sky above: its picture,
    // scaled, fills the window.
    uint32_t ground = p.at(10 * scale, 240 * scale), sky = p.at(10 * scale, 20 * scale);
    EXPECT_GT((ground >> 8) & 0xFF, (ground >> 16) & 0xFF) << std::hex << ground << " is not green";
    EXPECT_GT((sky >> 16) & 0xFF, (sky >> 8) & 0xFF) << std::hex << sky << " is not blue";
    EXPECT_EQ(p.at(10 * scale, 240 * scale), p.at(10 * scale + scale - 1, 240 * scale + scale - 1));
}

INSTANTIATE_TEST_SUITE_P(Scales, Window, testing::Values(1, 2));

}  // namespace
