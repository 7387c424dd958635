// Motion through the facade: its alias for pauses.

#include "motion_fixture.hpp"

#include "vekta/facade/vekta_api.hpp"

using namespace vekta;
using namespace vekta::test;

// Sends a one second pause through the facade's set_sleep_time and checks that a single
// SLEEP_INSTT request carries the value 1.0, that the controller queues it, and that the alias
// resolves to set_pause_time.
TEST_F(MotionTest, FacadeSleepTimeQueuesAPause) {
    VektaAPI api("127.0.0.1", false, false, session_options(*sim_));
    ASSERT_TRUE(eventually([&] { return api.ready(); }));
    sim_->requests().clear();
    EXPECT_EQ(api.set_sleep_time(1), 0);
    ASSERT_EQ(sent(R::SLEEP_INSTT).size(), 1u);
    EXPECT_EQ(floats_of(sent(R::SLEEP_INSTT)[0].payload, 1), std::vector<double>{1.0});
    EXPECT_EQ(sim_->model().cmd_num(), 1) << "the pause waits in the controller's queue";
    EXPECT_EQ(facade_alias_target("set_sleep_time"), "set_pause_time");
}
