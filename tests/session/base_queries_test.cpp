/*
 * Checks the query side of a session against a simulated controller. A query returns a code paired
 * with a value and also stores that value in the session, so a later refused query can still
 * return the last good one. Where a test sets values on the simulator's model, it does so
 * directly, so the session learns of them only through its own requests. The last two tests cover
 * how a state reply moves the ready flag and how reply codes are sorted into success and failure.
 */
#include "session_fixture.hpp"

#include "vekta/config/vconf.hpp"

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;

TEST_F(SessionTest, StatusQueriesStoreWhatTheyRead) {
    auto arm = open({.enable_report = false});
    sim_->model().set_cmd_num(17);
    sim_->model().set_error_code(22);
    sim_->model().set_warn_code(11);

    EXPECT_EQ(arm->get_cmdnum(), (std::pair<int, int>{0, 17}));
    EXPECT_EQ(arm->robot_state().cmd_num, 17);
    // A query succeeds while the controller holds an error or a warning.
    EXPECT_EQ(arm->get_err_warn_code(), (std::pair<int, std::array<int, 2>>{0, {22, 11}}));
    EXPECT_EQ(arm->error_code(), 22);
    const auto [code, state] = arm->get_state();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(state, sim_->model().state());
}

TEST_F(SessionTest, FailedQueriesKeepTheStoredValues) {
    auto arm = open({.enable_report = false});
    sim_->model().set_cmd_num(5);
    ASSERT_EQ(arm->get_cmdnum().second, 5);
    sim_->model().set_cmd_num(9);
    sim_->faults().set_forced_state_bits(0x08);  // every command refused
    // The code is 10 but the value is still 5 from the first read, although the model now holds 9.
    EXPECT_EQ(arm->get_cmdnum(), (std::pair<int, int>{10, 5}));
    EXPECT_EQ(arm->clean_warn(), 10);  // clears return the outcome unchanged
}

TEST_F(SessionTest, SerialNumbersWithoutFillerOrBlank) {
    sim::Identity id;
    id.robot_sn = "VK6A0001";
    id.control_box_sn = "CB1299XY";
    start_sim(id);
    auto arm = open();
    const auto [code, sn] = arm->get_robot_sn();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sn, "VK6A0001");
    EXPECT_EQ(arm->control_box_sn(), "CB1299XY");
    EXPECT_FALSE(arm->control_box_is_1300());
}

TEST_F(SessionTest, CleanErrorReevaluatesReadiness) {
    auto arm = open({.enable_report = false});
    sim_->model().set_error_code(31);

    // Arm left stopping (state 4): the flag was clear, so nothing is printed.
    sim_->model().set_state(4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(arm->clean_error(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(arm->ready());
    EXPECT_EQ(sim_->model().error_code(), 0);

    // State 2 turns the flag from false to true, and that change is what prints the message.
    sim_->model().set_state(2);
    testing::internal::CaptureStdout();
    arm->clean_error();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[clean_error], Vekta is ready to move\n");
    EXPECT_TRUE(arm->ready());

    sim_->model().set_state(4);
    testing::internal::CaptureStdout();
    arm->clean_error();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[clean_error], Vekta is not ready to move\n");
    EXPECT_FALSE(arm->ready());
}

TEST_F(SessionTest, CodeCheck) {
    auto arm = open({.enable_report = false});
    struct Case {
        int code;
        bool is_move;
        int expected;
    };
    ASSERT_EQ(arm->get_state().first, 0);  // the last reply said: ready
    ASSERT_TRUE(arm->arm_cmd()->state_is_ready());
    // Codes 1 and 9 pass for a plain command, while a move keeps 1 as a failure; 0 and 2 pass for
    // both.
    const Case cases[] = {{0, false, 0},   {1, false, 0}, {2, false, 0}, {9, false, 0}, {3, false, 3},
                          {10, false, 10}, {0, true, 0},  {2, true, 0},  {1, true, 1},  {3, true, 3}};
    for (const auto& c : cases) EXPECT_EQ(arm->check_code(c.code, c.is_move), c.expected) << c.code;
}
