// The random user's bounded run: a fixed list of seeds, a fixed number of
// steps each, every run in a child process of its own. A failure prints the
// seed, what the model saw, and the run shrunk to the fewest steps that still
// fail, as a kelbo-sim script with the card it starts from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/kernel.h"
#include "tests/support/random_user.h"

namespace {

// Fewer seeds where every step costs more (the sanitizers, the 32-bit CPU
// under emulation): the build names how many of the list run
// (KELBO_RANDOM_USER_SEEDS, tests/CMakeLists.txt).
// After the first twelve, seeds of the long run that failed (a wide folder's
// cut header, a folder copy's rollback, a delete right after a delete, a
// paste with nothing held, a paste without room, a listing older than the
// card that shows a folder now gone, marked entries copied while the entry
// menu was drawn, a marked folder over the name limit, a press while the
// entry menu was still drawn, a cut taken before the rows were drawn, a
// shortcut line of random bytes, the game's folder renamed while held, a
// "copy" in an empty folder that kept a cut set, a Japanese name at the
// limit in the card's bytes, a file renamed whose name starts another's, a
// confirm on the entry menu drawn again after a paste with nothing held, a
// confirm on the drive selector taken for one that opens the entry menu, a
// name wider than the screen moved out of the game's folder, a folder
// entered or not whose path ends as its parent's, "copy" in an empty folder
// while a cut was held).
constexpr uint32_t kSeeds[] = {1,     2,     3,     5,     8,     13,    21,    34,    55,   89,  144, 233,
                               20047, 20048, 20106, 50010, 50077, 50147, 50189, 1021, 2051, 70035, 70167, 70505,
                               80032, 100146, 110010, 110190, 140091, 150183, 160381, 170093};
constexpr int kSteps = 300;

size_t seeds_to_run() {
    return std::min<size_t>(sizeof kSeeds / sizeof kSeeds[0], KELBO_RANDOM_USER_SEEDS);
}

class RandomUser : public ::testing::TestWithParam<size_t> {};

TEST_P(RandomUser, CardMatchesTheModel) {
    if (GetParam() >= seeds_to_run()) GTEST_SKIP() << "not in this build's share of seeds";
    uint32_t seed = kSeeds[GetParam()];
    random_user::Plan plan = random_user::draw_plan(seed, kSteps);
    random_user::Report r = random_user::run_in_child(plan);
    if (!r.failed) {
        EXPECT_EQ(r.steps_run, static_cast<size_t>(kSteps));
        return;
    }
    random_user::Plan small = random_user::shrink(plan, 60);
    std::string out = ::testing::TempDir() + "random-user-" + std::to_string(seed);
    std::filesystem::remove_all(out);
    random_user::Report again = random_user::run_in_child(small, out + "/card");
    std::ofstream(out + "/replay.script") << [&] {
        std::string s;
        for (const std::string& l : again.script) s += l + "\n";
        return s;
    }();
    std::string script;
    for (const std::string& l : again.script) script += "  " + l + "\n";
    ADD_FAILURE() << "seed " << seed << ": " << r.failure << "\nshrunk to " << small.steps.size()
                  << " steps (" << again.failure << "); card and script in " << out << ":\n"
                  << script;
}

// Seed 55 shrunk: a copy chosen right after a paste's error box, before the
// model had judged that paste, was not followed, and the next paste brought
// an entry the model did not hold ("the card changed with no act to change
// it"). A fault of the model; the plug-in did as the README says.
TEST(RandomUserModel, FollowsTheNextChoiceRightAfterAPaste) {
    random_user::Plan plan = random_user::draw_plan(55, 0);
    // As the seed was drawn when it failed: no opt-in of the later issues.
    plan.more_actions = plan.verify_copy = plan.internal_free_space = false;
    plan.card_cluster = 0;
    random_user::Step paste;
    paste.kind = random_user::Step::HoldAndPaste;
    paste.a = 831786461;  // cut ms0:/A/x1.bin (read-only), paste into ms0:/B/: an error box
    paste.b = 2133503195;
    plan.steps.push_back(paste);
    paste.a = 3470696696;  // dismiss it, copy ms0:/B/サ3.bin, paste into ms0:/seplugins/
    paste.b = 1683435658;
    plan.steps.push_back(paste);
    random_user::Step confirm;
    confirm.buttons = PSP_CTRL_CROSS;
    plan.steps.push_back(confirm);
    random_user::Report r = random_user::run_in_child(plan);
    EXPECT_FALSE(r.failed) << r.failure;
    EXPECT_EQ(r.steps_run, plan.steps.size());
    EXPECT_EQ(r.covered["act: paste"], 2u);
    EXPECT_EQ(r.covered["outcome: copied"], 1u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomUser, ::testing::Range<size_t>(0, sizeof kSeeds / sizeof kSeeds[0]));

}  // namespace
