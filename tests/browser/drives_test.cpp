// The drive selector and the config screen with the expert switch, opened
// with the left trigger at a drive root of a running module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/browser/menu_scenario.h"

namespace {

using namespace menu_scenario;

// Copies a null-terminated array of C strings into a vector so that whole drive lists can be
// compared with EXPECT_EQ; the terminator itself is not copied.
std::vector<std::string> items(const char* const* list) {
    std::vector<std::string> out;
    for (int i = 0; list[i] != nullptr; ++i) out.emplace_back(list[i]);
    return out;
}

TEST(DriveLists, ChosenByModelAndExpertMode) {
    const std::vector<std::string> normal = {"ms0:/", "config"};
    const std::vector<std::string> model4 = {"ms0:/", "ef0:/", "config"};
    const std::vector<std::string> expert_list = {"ms0:/",    "disk0:/",  "umd0:/",   "flash0:/",
                                                  "flash1:/", "flash2:/", "flash3:/", "config"};
    const std::vector<std::string> expert_model4 = {"ms0:/",    "ef0:/",    "umd0:/",   "disk0:/", "flash0:/",
                                                    "flash1:/", "flash2:/", "flash3:/", "eh0:/",   "config"};
    // Each case gives a model, an expert flag and the list drive_list_for must return. Models 0,
    // 1, 3 and 10 all get the plain list, and of these models only 4 adds ef0:/ (and, in expert
    // mode, eh0:/), so the cases probe neighbours of 4 on both sides.
    struct Case {
        int32_t model;
        uint8_t expert;
        const std::vector<std::string>* want;
    } cases[] = {
        {0, 0, &normal},        {1, 0, &normal},        {3, 0, &normal},        {10, 0, &normal},
        {4, 0, &model4},        {0, 1, &expert_list},   {1, 1, &expert_list},   {10, 1, &expert_list},
        {4, 1, &expert_model4},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failure below with its case. The expert flag is printed through
        // int so that a uint8_t shows as a number, not as a character.
        SCOPED_TRACE(testing::Message() << "model " << c.model << " expert " << int(c.expert));
        EXPECT_EQ(items(drive_list_for(c.model, c.expert)), *c.want);
    }
    // Every drive is a root of the form the browser keeps.
    for (const char* const* list : {drive_list_normal, drive_list_model4, drive_list_expert, drive_list_expert_model4})
        for (int i = 0; list[i + 1] != nullptr; ++i) {
            // The loop stops while list[i + 1] is still non-null, so the last item, config, which
            // is not a drive, is never checked.
            std::string d = list[i];
            EXPECT_EQ(d.substr(d.size() - 2), ":/") << d;
        }
}

class DriveSelector : public MenuScenario {
protected:
    testing_support::TempDir internal;

    // Puts two folders on the card so that the root has more than one entry, and maps the
    // temporary folder as the ef0 device. It then writes the expert setting, starts the module as
    // the given model and opens the browser, which must land on ms0:/.
    void start_at_root(int32_t model = 1, bool expert_on = false) {
        card.dir.write("Music/a.mp3", "");
        card.dir.write("PSP/GAME/one/EBOOT.PBP", "");
        internal.write("INTERNAL/x.bin", "");
        card.config.devices["ef0"] = internal.path();
        settings(std::string("expert = ") + (expert_on ? "true" : "false") + "\n");
        start(model);
        open_menu();
        ASSERT_EQ(dir(), "ms0:/");
    }

    // Opens the list with the left trigger and waits until its items show.
    void open_list() {
        // Clearing the draw log first means that drew_frame and text_at below see only what this
        // opening drew.
        sim::clear_draw_log();
        tap(PSP_CTRL_LTRIGGER);
        sim::run_for(100'000);
    }

    // Reads the text drawn at x 28 for each of the first n rows, 8 pixels apart from y 38. A row
    // with nothing drawn gives the empty text of a default Row.
    std::vector<std::string> shown_items(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(text_at(28, 38 + 8 * i).value_or(Row{}).text);
        return out;
    }

    // The last item, reached by moving up from the first (the list wraps),
    // chosen with a long press that outlasts the notice's growing box: the
    // notice must still wait for a fresh press.
    void choose_config() {
        tap(PSP_CTRL_UP);
        sim::clear_draw_log();
        // CROSS is held for 400 ms. If the notice took the held button as its dismissing press, it
        // would close at once, and the callers' checks for its text would catch that.
        hold(PSP_CTRL_CROSS, 400'000);
        sim::set_buttons(0);
        sim::run_for(100'000);
    }
};

TEST_F(DriveSelector, RootOffersTheMemoryCardAndConfigAndChoosingItListsItAgain) {
    start_at_root();
    // Moving to the second entry first makes the reset to index 0 after choosing ms0:/ observable.
    tap(PSP_CTRL_DOWN);
    ASSERT_EQ(cursor_index, 1);
    uint64_t model_queries = sim::call_count(sim::Call::GetModel);
    open_list();
    // The frame runs from y 30 to 8 pixels below the last item. Items sit at 38 + 8 * i, so two
    // items end the box at 38 + 16 + 8 = 62 and three end it at 70.
    EXPECT_TRUE(drew_frame(20, 30, 96, 62)) << "a box sized for two entries";
    EXPECT_EQ(shown_items(2), (std::vector<std::string>{"ms0:/", "config"}));
    EXPECT_EQ(text_at(28, 38)->fg, kGreen);
    EXPECT_EQ(sim::call_count(sim::Call::GetModel), model_queries + 1) << "the model is asked at every opening";
    EXPECT_TRUE(sim::screen_has_text("ms0:/")) << "the header stays while the list is shown";

    tap(PSP_CTRL_CROSS);
    EXPECT_EQ(dir(), "ms0:/");
    EXPECT_EQ(cursor_index, 0) << "listed again from the first entry";
    EXPECT_FALSE(text_at(28, 46).has_value()) << "the full redraw cleared the list's box";
    EXPECT_EQ(menu_running, 1);
}

TEST_F(DriveSelector, CancelListsTheSameRootAgain) {
    start_at_root();
    tap(PSP_CTRL_DOWN);
    open_list();
    ASSERT_EQ(shown_items(2), (std::vector<std::string>{"ms0:/", "config"}));
    // CIRCLE must close only the list. The checks below show the browser stays on the same root,
    // relisted from the top, with the list's items gone from the screen.
    tap(PSP_CTRL_CIRCLE);
    EXPECT_EQ(dir(), "ms0:/");
    EXPECT_EQ(cursor_index, 0);
    EXPECT_EQ(menu_running, 1) << "the cancel closed the list, not the browser";
    EXPECT_FALSE(sim::screen_has_text("config"));
}

TEST_F(DriveSelector, ModelWithInternalStorageOffersIt) {
    start_at_root(4);
    open_list();
    EXPECT_TRUE(drew_frame(20, 30, 96, 70));
    EXPECT_EQ(shown_items(3), (std::vector<std::string>{"ms0:/", "ef0:/", "config"}));
    // One step down picks ef0:/, the temporary folder, whose listing holds the single folder
    // INTERNAL.
    tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_CROSS);
    EXPECT_EQ(dir(), "ef0:/");
    EXPECT_EQ(entry_names(), (std::vector<std::string>{"INTERNAL"}));
    EXPECT_TRUE(sim::screen_has_text("INTERNAL/"));
}

// Holds one model's expert list. The frame bottom follows 38 + 8 * count + 8, so 8 items give 110
// and 10 give 126.
struct ExpertCase {
    int32_t model;
    int32_t box_bottom;
    std::vector<std::string> shown;
};

class ExpertDriveList : public DriveSelector, public ::testing::WithParamInterface<ExpertCase> {};

TEST_P(ExpertDriveList, ExpertSettingWidensTheList) {
    const ExpertCase& c = GetParam();
    start_at_root(c.model, true);
    auto banner = text_at(4, 2);
    ASSERT_TRUE(banner.has_value());
    EXPECT_EQ(banner->fg, kGreen) << "the header banner shows expert mode";
    open_list();
    EXPECT_TRUE(drew_frame(20, 30, 96, c.box_bottom));
    EXPECT_EQ(shown_items(static_cast<int>(c.shown.size())), c.shown);
    // The second item differs between the two models (disk0:/ or ef0:/), so choosing it shows
    // which list was built.
    tap(PSP_CTRL_DOWN);
    tap(PSP_CTRL_CROSS);
    EXPECT_EQ(dir(), c.shown[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ExpertDriveList,
    ::testing::Values(ExpertCase{1, 110, {"ms0:/", "disk0:/", "umd0:/", "flash0:/", "flash1:/", "flash2:/", "flash3:/",
                                          "config"}},
                      ExpertCase{4, 126, {"ms0:/", "ef0:/", "umd0:/", "disk0:/", "flash0:/", "flash1:/", "flash2:/",
                                          "flash3:/", "eh0:/", "config"}}));

TEST_F(DriveSelector, ConfigWithoutTheChordShowsTheNoticeAndChangesNothing) {
    start_at_root();
    open_list();
    choose_config();
    // The config notice replaces the header with a banner at x 124, drawn in white while expert
    // mode is off.
    auto banner = text_at(124, 2);
    ASSERT_TRUE(banner.has_value()) << sim::text_view();
    EXPECT_EQ(banner->text, "kelbo ver.0.01   by tovanix");
    EXPECT_EQ(banner->fg, kWhite);
    EXPECT_FALSE(sim::screen_has_text("kelbo by tovanix")) << "the header line was cleared first";
    EXPECT_TRUE(sim::screen_has_text("not implemented"));
    EXPECT_TRUE(sim::screen_has_text("X:close O:close"));
    EXPECT_TRUE(drew_frame(24, 34, 160, 58));

    sim::run_for(500'000);
    EXPECT_TRUE(sim::screen_has_text("not implemented")) << "the notice waits for a press";
    tap(PSP_CTRL_CROSS);
    EXPECT_EQ(expert, 0);
    EXPECT_FALSE(sim::screen_has_text("not implemented"));
    EXPECT_FALSE(sim::screen_has_text("expert mode"));
    EXPECT_TRUE(sim::screen_has_text("kelbo by tovanix")) << "the full redraw restored the header";
    EXPECT_EQ(dir(), "ms0:/");
    EXPECT_EQ(menu_running, 1);

    // Either trigger alone, or the chord held only after the dismissing
    // press, leaves expert mode off.
    for (uint32_t single : {PSP_CTRL_LTRIGGER, PSP_CTRL_RTRIGGER}) {
        // Each round opens the list and the notice again, then dismisses the notice with one
        // trigger alone, which must not count as the chord.
        open_list();
        choose_config();
        ASSERT_TRUE(sim::screen_has_text("not implemented"));
        tap(single);
        EXPECT_EQ(expert, 0);
        EXPECT_FALSE(sim::screen_has_text("expert mode"));
    }
    // A later press of both triggers does not count: it opens the list again.
    hold(PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER, 300'000);
    // With no notice up, expert mode stays off and the frame seen is the plain two-item list's
    // (bottom 62), not the eight-item one's.
    EXPECT_EQ(expert, 0);
    EXPECT_FALSE(sim::screen_has_text("expert mode"));
    EXPECT_TRUE(drew_frame(20, 30, 96, 62));
}

TEST_F(DriveSelector, BothTriggersHeldToDismissTheNoticeSwitchExpertModeOn) {
    start_at_root();
    open_list();
    choose_config();
    ASSERT_TRUE(sim::screen_has_text("not implemented"));

    // The chord is held through the press that closes the notice, and that is what switches expert
    // mode on.
    hold(PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER, 300'000);
    EXPECT_EQ(expert, 1);
    auto first = text_at(36, 46), second = text_at(36, 54);
    ASSERT_TRUE(first.has_value() && second.has_value()) << sim::text_view();
    EXPECT_EQ(first->text, "expert mode");
    EXPECT_EQ(second->text, "use at your own risk");
    EXPECT_EQ(first->fg, kBlack) << "the warning swaps the colours";
    EXPECT_EQ(drew_frame(28, 38, 204, 70), true);
    sim::set_buttons(0);
    sim::run_for(300'000);
    EXPECT_TRUE(sim::screen_has_text("use at your own risk")) << "the warning waits for a press";

    tap(PSP_CTRL_CROSS);
    EXPECT_FALSE(sim::screen_has_text("use at your own risk"));
    auto banner = text_at(4, 2);
    ASSERT_TRUE(banner.has_value());
    EXPECT_EQ(banner->text, "kelbo by tovanix");
    EXPECT_EQ(banner->fg, kGreen);
    EXPECT_EQ(dir(), "ms0:/");

    // The list built now is the expert list: eight items, bottom 110, with disk0:/ second and
    // config last.
    open_list();
    EXPECT_TRUE(drew_frame(20, 30, 96, 110));
    EXPECT_EQ(shown_items(8).back(), "config");
    EXPECT_EQ(shown_items(8)[1], "disk0:/");

    // The config banner is in the selection colour now; the chord again only
    // shows the warning again.
    choose_config();
    EXPECT_EQ(text_at(124, 2).value_or(Row{}).fg, kGreen);
    hold(PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER, 300'000);
    EXPECT_TRUE(sim::screen_has_text("expert mode"));
    EXPECT_EQ(expert, 1);
}

TEST_F(DriveSelector, SuspendQueryWhileTheListIsOpenEndsTheVisit) {
    start_at_root();
    int progress = 0;
    sim::create_app_thread("game_main", 40, [&progress] {
        for (;;) {
            ++progress;
            sceKernelDelayThread(1000);
        }
    });
    // The game thread is newer than the visit: close and reopen so it is frozen.
    tap(PSP_CTRL_CIRCLE);
    sim::run_for(300'000);
    open_menu();
    open_list();
    ASSERT_TRUE(sim::screen_has_text("config"));
    // Taken while the list is open and the game is frozen, so any later growth happens after the
    // visit ends.
    int frozen_at = progress;

    // The suspend query arrives while the list is open. The visit must end, the frozen threads
    // must resume, and neither the directory nor expert mode may change.
    EXPECT_EQ(sim::deliver_event(0x100), 1);
    sim::run_for(200'000);
    EXPECT_EQ(menu_running, 0);
    EXPECT_EQ(frozen_count, -1) << "the game's threads were resumed";
    // Over 200 ms with a 1 ms delay per loop, a resumed thread goes well beyond 50 more steps,
    // while a frozen one would stay at frozen_at.
    EXPECT_GT(progress, frozen_at + 50);
    EXPECT_EQ(dir(), "ms0:/");
    EXPECT_EQ(expert, 0);
}

TEST_F(DriveSelector, SuspendQueryWhileTheNoticeIsUpSwitchesNothing) {
    start_at_root();
    open_list();
    choose_config();
    ASSERT_TRUE(sim::screen_has_text("not implemented"));
    // The query comes in while the chord happens to be held.
    EXPECT_EQ(sim::deliver_event(0x100), 1);
    // Holding the chord after the query checks that ending the visit does not also read the
    // triggers as the expert switch.
    sim::set_buttons(PSP_CTRL_LTRIGGER | PSP_CTRL_RTRIGGER);
    sim::run_for(300'000);
    EXPECT_EQ(menu_running, 0);
    EXPECT_EQ(expert, 0);
    EXPECT_EQ(frozen_count, -1);
}

}  // namespace
