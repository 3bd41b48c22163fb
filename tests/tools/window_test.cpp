// The simulator's window, run for a few frames on a virtual X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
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

// The legend of keys under the console's screen, in window pixels.
constexpr int kLegendHeight = 54;

#define NEED_A_WINDOW()                                                                                    \
    if (!KELBO_SIM_HAS_SDL) GTEST_SKIP() << "kelbo-sim was built without SDL2: no window to test";        \
    std::string xvfb = find_in_path("Xvfb");                                                              \
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the window cannot be tested"; \
    VirtualDisplay x(xvfb);                                                                               \
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start"

// Key events for the window's queue: each key pressed in turn, held for a
// few frames and let go for a few more, starting at a frame.
struct Keys {
    uint64_t frame;
    std::string text;
    Keys& down(const std::string& key) { return add(key + ":down"); }
    Keys& up(const std::string& key) { return add(key + ":up"); }
    Keys& add(const std::string& what) {
        text += (text.empty() ? "" : " ") + std::to_string(frame) + ":" + what;
        return *this;
    }
    Keys& press(const std::string& key, int times = 1) {
        for (int i = 0; i < times; ++i) {
            down(key);
            frame += 2;
            up(key);
            frame += 8;
        }
        return *this;
    }
    Keys& wait(uint64_t frames) {
        frame += frames;
        return *this;
    }
    // The default hotkey, Q and N, held for 40 frames from frame 110 (the
    // plug-in is ready at 1.5 s): the menu opens on ms0:/.
    static Keys open_menu() {
        Keys k{110, ""};
        k.down("Q").down("N").wait(40).up("Q").up("N").wait(20);
        return k;
    }
};

class Window : public testing::TestWithParam<int> {};

TEST_P(Window, ShowsTheGameScaledAndClosesCleanly) {
    NEED_A_WINDOW();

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
    ASSERT_EQ(p.h, (272 + kLegendHeight) * scale) << "the screen and the legend under it";
    // The game's ground strip at the bottom and its sky above: its picture,
    // scaled, fills the window.
    uint32_t ground = p.at(10 * scale, 240 * scale), sky = p.at(10 * scale, 20 * scale);
    EXPECT_GT((ground >> 8) & 0xFF, (ground >> 16) & 0xFF) << std::hex << ground << " is not green";
    EXPECT_GT((sky >> 16) & 0xFF, (sky >> 8) & 0xFF) << std::hex << sky << " is not blue";
    EXPECT_EQ(p.at(10 * scale, 240 * scale), p.at(10 * scale + scale - 1, 240 * scale + scale - 1));
    // The legend: light letters on its dark ground, and the console's
    // symbols in their colours (the cross blue, the circle red).
    int light = 0, blue = 0, red = 0;
    for (int y = 272 * scale; y < p.h; ++y)
        for (int xx = 0; xx < p.w; ++xx) {
            uint32_t c = p.at(xx, y);
            uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            light += r > 200 && g > 200 && b > 200;
            blue += b > 200 && r < 128;
            red += r > 200 && b < 128 && g < 128;
        }
    EXPECT_GT(light, 500 * scale * scale) << "the keys' names";
    EXPECT_GT(blue, 10 * scale * scale) << "the cross";
    EXPECT_GT(red, 10 * scale * scale) << "the circle";
}

INSTANTIATE_TEST_SUITE_P(Scales, Window, testing::Values(1, 2));

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A tap of DOWN shorter than a frame (down and up in one event batch) moves
// the cursor; F2 writes the console's screen; --record writes a script that,
// replayed headless, reaches the same screen.
TEST(WindowKeys, TapScreenshotAndARecordingThatReplaysToTheSameScreen) {
    NEED_A_WINDOW();
    testing_support::TempDir work;
    std::string card = work.path() + "/card", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    Keys keys = Keys::open_menu();
    keys.down("Down").up("Down").wait(20).down("F2").wait(2).up("F2");
    kelbo_sim_test::Outcome o = kelbo_sim_test::run_sim(
        {"--memstick", card, "--record", "rec.script"}, work.path(),
        {"DISPLAY=" + x.display(), "KELBO_SIM_QUIT_AFTER_FRAMES=" + std::to_string(keys.frame + 20),
         "KELBO_SIM_WINDOW_INPUT=" + keys.text, "KELBO_SIM_WINDOW_TEXT=window.txt", "SDL_AUDIODRIVER=dummy"},
        {"WAYLAND_DISPLAY", "XAUTHORITY"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;

    std::string view = work.read("window.txt");
    EXPECT_TRUE(has(view, "140 2 ffffffff ff000000 ms0:/\n")) << "the menu is open:\n" << view;
    EXPECT_TRUE(has(view, "\n4 28 ff00ff80 ")) << "the tap moved the cursor to the second entry:\n" << view;
    EXPECT_FALSE(has(view, "\n4 18 ff00ff80 ")) << view;

    size_t at = o.out.find("kelbo-sim: screenshot ");
    ASSERT_NE(at, std::string::npos) << o.out;
    std::string name = o.out.substr(at + 22, o.out.find('\n', at) - at - 22);
    EXPECT_EQ(name.rfind("kelbo-sim-", 0), 0u) << name;
    Picture png = load_png(work.path() + "/" + name);
    EXPECT_EQ(png.w, 480) << "the console's screen, not the scaled window";
    EXPECT_EQ(png.h, 272);

    std::string rec = work.read("rec.script");
    for (const char* part : {"# Recorded by kelbo-sim", "--memstick", "--storage-speed console", "\nhold LTRIGGER+NOTE\n",
                             "\nhold DOWN\n", "\nrelease\n", "\nshot " , "\nexpect-text ms0:/\n"})
        EXPECT_TRUE(has(rec, part)) << part << "\nin\n" << rec;
    EXPECT_FALSE(has(rec, "hold CIRCLE")) << "the cancel that closes the menu at the end is not recorded";

    // The replay, headless on the same card, then its screen as text.
    work.write("replay.script", rec + "text replay.txt\n");
    kelbo_sim_test::Outcome r = kelbo_sim_test::run_sim(
        {"--headless", "--memstick", card, "--storage-speed", "console", "--script", "replay.script"}, work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(work.read("replay.txt"), view);
}

// Ctrl+C while the big file is pasted: the first press cancels the copy and
// leaves the menu, then the program ends and the card is as it was; a second
// press quits at once and says which file may be left.
class WindowCtrlC : public testing::TestWithParam<int> {};

TEST_P(WindowCtrlC, DuringACopy) {
    NEED_A_WINDOW();
    const int presses = GetParam();
    testing_support::TempDir work;
    std::string card = work.path() + "/card", fresh = work.path() + "/fresh", err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(card, err)) << err;
    ASSERT_TRUE(kelbo_sim::make_demo_card(fresh, err)) << err;
    // Into VIDEO, "copy" on the big file, into COPY_HERE, "paste".
    Keys keys = Keys::open_menu();
    keys.press("Right", 2).press("Down", 2).press("W").press("Z").press("Z").press("Q");
    keys.press("Down", 3).press("W").press("Z").press("Down", 3).press("Z");

    std::string out_file = work.path() + "/out", err_file = work.path() + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.path().c_str()) != 0 || !freopen(out_file.c_str(), "w", stdout) ||
            !freopen(err_file.c_str(), "w", stderr))
            _exit(127);
        unsetenv("WAYLAND_DISPLAY");
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("KELBO_SIM_WINDOW_INPUT", keys.text.c_str(), 1);
        execl(KELBO_SIM_EXE, "kelbo-sim", "--memstick", card.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The partial file appears when the paste begins.
    const std::string target = card + "/COPY_HERE/big_video.mp4";
    bool copying = false;
    for (int i = 0; i < 600 && !copying; ++i) {
        usleep(100'000);
        copying = access(target.c_str(), F_OK) == 0;
    }
    if (copying) usleep(300'000);
    for (int i = 0; i < presses; ++i) {
        kill(pid, SIGINT);
        usleep(50'000);
    }
    int ws = 0, status = -1;
    for (int i = 0; i < 600; ++i) {  // a minute at most
        if (waitpid(pid, &ws, WNOHANG) == pid) {
            status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
            break;
        }
        usleep(100'000);
    }
    if (status == -1 && waitpid(pid, &ws, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
    }
    std::string said = testing_support::read_host_file(err_file);
    ASSERT_TRUE(copying) << "the paste did not begin\n" << said;
    EXPECT_EQ(status, 130) << said;
    EXPECT_TRUE(has(said, "kelbo-sim: Ctrl+C with the menu open: cancelling and leaving it first")) << said;
    if (presses == 1) {
        EXPECT_FALSE(has(said, "quit at once")) << said;
        EXPECT_EQ(kelbo_sim_test::card_snapshot(card), kelbo_sim_test::card_snapshot(fresh)) << said;
    } else {
        EXPECT_TRUE(has(said, "kelbo-sim: quit at once with the menu open: if a paste was running, "
                              "ms0:/COPY_HERE/big_video.mp4 (" + target + ") may be left partial"))
            << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, WindowCtrlC, testing::Values(1, 2));

}  // namespace
