// Why the simulator program says the plug-in is dormant, for the one reason
// a command line cannot bring about: a module_start that fails.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/sim.h"
#include "tests/support/harness.h"
#include "tools/kelbo-sim/dormant.h"

namespace {

// A failed thread creation is injected before the plug-in loads, so module_start itself answers an
// error. The report must carry that answer in hex, and a second ask after two seconds of console
// time must say nothing more.
TEST(Dormancy, AModuleThatDidNotStartSaysSoOnce) {
    testing_support::Card card;
    sim::boot(card.config);
    sim::fail_call(sim::Call::CreateThread, 1, static_cast<int32_t>(0x80020190));
    int32_t started = sim::load_plugin();
    ASSERT_LT(started, 0);
    kelbo_sim::note_plugin_start(started);
    std::ostringstream out;
    EXPECT_TRUE(kelbo_sim::report_if_dormant(out));
    EXPECT_EQ(out.str(), "kelbo-sim: the plug-in is dormant: the plug-in did not start: module_start answered 0x80020190\n");
    EXPECT_EQ(kelbo_sim::reported_dormancy().brief, "the plug-in did not start");
    sim::run_for(2'000'000);
    EXPECT_FALSE(kelbo_sim::report_if_dormant(out));
    // The first "dormant" in the line starts at byte 26, so a search from byte 40 finds only a
    // second report.
    EXPECT_EQ(out.str().find("dormant", 40), std::string::npos) << "said once";
}

TEST(Dormancy, ALivingPluginIsNotDormant) {
    testing_support::Card card;
    sim::boot(card.config);
    // The start answer is passed on whatever it is; three seconds of running lets any late failure
    // show before the report is asked for.
    kelbo_sim::note_plugin_start(sim::load_plugin());
    sim::run_for(3'000'000);
    std::ostringstream out;
    EXPECT_FALSE(kelbo_sim::report_if_dormant(out));
    // A plug-in that started leaves the reason empty, and the report writes nothing at all.
    EXPECT_EQ(kelbo_sim::dormancy().reason, "");
    EXPECT_EQ(out.str(), "");
}

}  // namespace
