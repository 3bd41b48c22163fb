// The stand-in game under the plug-in: its picture and its save file go on
// while it runs, stand still while the menu is open, and go on after.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/sim.h"
#include "tests/support/harness.h"

namespace {

using testing_support::Card;

constexpr uint32_t kHotkey = 0x00800100;  // LTRIGGER+NOTE, the default
constexpr uint32_t kCircle = 0x2000;      // cancel: leaves the browser

// FNV-1a, 64-bit, over every pixel of the 480 by 272 screen in row order. Any changed pixel almost
// surely changes the result, so equal hashes are read as a picture that stood still.
uint64_t screen_hash() {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x) h = (h ^ sim::pixel(x, y)) * 1099511628211ull;
    return h;
}

struct GameOverPlugin : testing::Test {
    Card card;
    void SetUp() override {
        sim::boot(card.config);
        sim::load_plugin();
        sim::start_stand_in_game();
    }
    std::string save_file() { return card.dir.read("PSP/SAVEDATA/KELBO00001/DATA.BIN"); }
    // Counts the threads whose name begins with "game_" (rfind at position 0 is a prefix test). It
    // answers true only when there are exactly three and each has status bit 0x8 set. Any other
    // count, zero included, answers false.
    bool game_threads_suspended() {
        int n = 0;
        for (const sim::ThreadView& t : sim::threads()) {
            if (t.name.rfind("game_", 0) != 0) continue;
            ++n;
            if (!(t.status & 0x8)) return false;
        }
        return n == 3;
    }
    // Holds the hotkey for 0.4 s, then releases it and waits 0.3 s, so the press is over before
    // the test looks at the screen.
    void open_menu() {
        sim::set_buttons(kHotkey);
        sim::run_for(400'000);
        sim::set_buttons(0);
        sim::run_for(300'000);
    }
};

TEST_F(GameOverPlugin, DrawsEveryFrameAndSavesEveryTwoSeconds) {
    sim::run_for(1'000'000);
    // One second at about 60 frames a second, allowing two frames either way.
    EXPECT_NEAR(static_cast<double>(sim::game_frames()), 60.0, 2.0);
    uint64_t h1 = screen_hash();
    sim::run_for(50'000);
    EXPECT_NE(screen_hash(), h1) << "the picture moves from frame to frame";

    EXPECT_EQ(sim::game_saves(), 0u);
    EXPECT_FALSE(card.dir.exists("PSP/SAVEDATA/KELBO00001/DATA.BIN"));
    // Saves fall every two seconds: one after two seconds in all, then three after six (at 2, 4
    // and 6 s).
    sim::run_for(1'000'000);
    EXPECT_EQ(sim::game_saves(), 1u);
    EXPECT_EQ(sim::game_last_save_error(), 0);
    EXPECT_NE(save_file().find("save 1\n"), std::string::npos) << save_file();
    sim::run_for(4'000'000);
    EXPECT_EQ(sim::game_saves(), 3u);
    EXPECT_NE(save_file().find("save 3\n"), std::string::npos) << save_file();
    // The game writes only into its own save folder.
    EXPECT_EQ(sim::host_path(sim::kGameSaveFile), card.dir.path() + "/PSP/SAVEDATA/KELBO00001/DATA.BIN");
}

TEST_F(GameOverPlugin, PictureAndSaveStandStillWhileTheMenuIsOpen) {
    // 2.5 s is past the first save at 2 s and before the second at 4 s, so exactly one exists.
    sim::run_for(2'500'000);  // start-up is over and one save is written
    ASSERT_EQ(sim::game_saves(), 1u);

    open_menu();
    ASSERT_TRUE(sim::screen_has_text("ms0:/")) << sim::text_view();
    EXPECT_TRUE(game_threads_suspended());
    const uint64_t frames = sim::game_frames(), saves = sim::game_saves(), picture = screen_hash();
    const std::string file = save_file();

    // Six seconds would hold three saves if the game were running; none may appear.
    sim::run_for(6'000'000);  // three save periods
    EXPECT_EQ(sim::game_frames(), frames);
    EXPECT_EQ(sim::game_saves(), saves);
    EXPECT_EQ(save_file(), file);
    EXPECT_EQ(screen_hash(), picture) << "nothing draws over the menu while it is open";
    EXPECT_TRUE(sim::screen_has_text("ms0:/"));

    testing_support::press(kCircle);
    sim::run_for(500'000);
    EXPECT_FALSE(game_threads_suspended());
    // Half a second at about 60 frames a second gives some 30 frames.
    EXPECT_GE(sim::game_frames(), frames + 30) << "the picture goes on";
    EXPECT_EQ(sim::text_view(), "") << "the game's picture covers every trace of the menu";
    sim::run_for(2'000'000);
    EXPECT_GT(sim::game_saves(), saves);
    EXPECT_NE(save_file(), file);
}

TEST_F(GameOverPlugin, SuspendQueryClosesTheMenuAndTheGameGoesOn) {
    sim::run_for(2'000'000);
    open_menu();
    ASSERT_TRUE(game_threads_suspended());
    const uint64_t frames = sim::game_frames();
    // This event is the suspend query the test is named for; it must close the menu and resume the
    // game threads.
    sim::deliver_event(0x100);
    sim::run_for(500'000);
    EXPECT_FALSE(game_threads_suspended());
    EXPECT_GT(sim::game_frames(), frames);
    EXPECT_FALSE(sim::screen_has_text("ms0:/")) << sim::text_view();
}

TEST(GameWithoutSaveFolder, MakesItsOwnSaveFolder) {
    Card card;  // a card with no PSP folder at all
    sim::boot(card.config);
    sim::load_plugin();
    sim::start_stand_in_game();
    // 2.1 s is just past the first save, which needs a save folder the game makes itself.
    sim::run_for(2'100'000);
    EXPECT_EQ(sim::game_saves(), 1u);
    EXPECT_TRUE(card.dir.exists("PSP/SAVEDATA/KELBO00001/DATA.BIN"));
}

}  // namespace
