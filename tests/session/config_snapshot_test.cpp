// The whole-configuration snapshot and its restore against the simulator,
// which keeps what is set and reports it back.

#include "config_fixture.hpp"

#include "vekta/config/vconf.hpp"

#include <set>

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;
namespace CT = VCONF::CollisionToolType;

namespace {

// Collapses the request log into a set, so order and repeats are lost: it shows which commands
// went out, not how often. Clear the log after open() if only later traffic should count.
std::set<int> registers_sent(sim::Simulator& sim) {
    std::set<int> out;
    for (const auto& e : sim.requests().entries()) out.insert(e.reg);
    return out;
}

}  // namespace

// Every setting is made through its own setter, captured in one snapshot, wiped, and then restored
// from that snapshot alone. Equality with a fresh snapshot at the end covers all fields, including
// those not named below.
TEST_F(ConfigTest, SnapshotRestoreRoundTrips) {
    auto arm = open();
    // Settings that differ from the controller's defaults everywhere.
    ASSERT_EQ(arm->set_collision_sensitivity(1), 0);
    ASSERT_EQ(arm->set_teach_sensitivity(4), 0);
    ASSERT_EQ(arm->set_gravity_direction({0, 0.5, -0.5}), 0);
    ASSERT_EQ(arm->set_tcp_load(1.5, {1, 2, 30}), 0);
    ASSERT_EQ(arm->set_tcp_offset({1, 2, 80, 10, 20, 30}), 0);
    ASSERT_EQ(arm->set_tcp_maxacc(30000), 0);
    ASSERT_EQ(arm->set_tcp_jerk(8000), 0);
    ASSERT_EQ(arm->set_joint_maxacc(600), 0);
    ASSERT_EQ(arm->set_joint_jerk(700), 0);
    ASSERT_EQ(arm->set_world_offset({10, 20, 30, 1, 2, 3}), 0);
    ASSERT_EQ(arm->set_report_tau_or_i(1), 0);
    // The boundary takes each axis with its larger bound first, while the joint ranges further
    // down put the smaller bound first.
    ASSERT_EQ(arm->set_reduced_tcp_boundary({600, -600, 500, -500, 900, 100}), 0);
    ASSERT_EQ(arm->set_reduced_max_tcp_speed(150), 0);
    ASSERT_EQ(arm->set_reduced_max_joint_speed(60), 0);
    ASSERT_EQ(arm->set_reduced_joint_range({-100, 100, -90, 90, -180, 5, -150, 150, -80, 150, -300, 300}), 0);
    ASSERT_EQ(arm->set_fense_mode(true), std::vector<int>{0});
    ASSERT_EQ(arm->set_collision_rebound(true), std::vector<int>{0});
    ASSERT_EQ(arm->set_reduced_mode(true), 0);
    ASSERT_EQ(arm->set_self_collision_detection(false), 0);
    ASSERT_EQ(arm->set_collision_tool_model(CT::BOX, {40, 50, 60}), 0);
    ASSERT_EQ(arm->set_cgpio_digital_input_function(2, 11), 0);
    ASSERT_EQ(arm->set_cgpio_digital_output_function(9, 17), 0);
    ASSERT_EQ(arm->config_io_reset_when_stop(1, true), 0);
    // The snapshot sends requests for only three of its parts and takes the rest, such as the
    // sensitivity, from what the session already holds. Without this wait it could capture values
    // from before the setters.
    ASSERT_TRUE(eventually([&] {
        return arm->collision_sensitivity() == 1 && arm->self_collision_params().tool_type == CT::BOX &&
               arm->gpio_reset_config()[1] == 1;
    }));
    const auto [code, wanted] = arm->get_firmware_config();
    ASSERT_EQ(code, 0);
    EXPECT_EQ(wanted.coll_sens, 1);
    EXPECT_EQ(wanted.report_tau_or_i, 1);
    // The list is sixteen long on the default simulated box; a box with eight lines gives eight
    // entries.
    EXPECT_EQ(wanted.cgpio_input_func->size(), 16u);
    EXPECT_EQ((*wanted.cgpio_input_func)[2], 11);
    EXPECT_EQ(wanted.reduced_states->on, 1);
    EXPECT_EQ(wanted.reduced_states->joint_speed, 60.0);
    EXPECT_EQ(wanted.reduced_states->fense_on, 1);

    // Back to the defaults, then restore the snapshot.
    ASSERT_EQ(arm->clean_conf(), 0);
    // 3 is the sensitivity that clean_conf brings back. Waiting for it keeps the next comparison
    // from reading the old 1.
    ASSERT_TRUE(eventually([&] { return arm->collision_sensitivity() == 3; }));
    // Guards the restore check: if the wipe had changed nothing, the final comparison would pass
    // without any restore.
    ASSERT_NE(arm->get_firmware_config().second, wanted);
    // Taken after clean_conf, so the difference of one below belongs to the restore alone.
    const int saves = sim_->model().config().saves();
    arm->set_firmware_config(wanted);
    EXPECT_EQ(sim_->model().config().saves(), saves + 1);
    // Declared outside the lambda so that the last snapshot polled is still there for the final
    // comparison, which prints both sides if they differ.
    FirmwareConfig now;
    EXPECT_TRUE(eventually([&] {
        now = arm->get_firmware_config().second;
        return now == wanted;
    }));
    EXPECT_EQ(now, wanted);
}

TEST_F(ConfigTest, IoFunctionsFollowTheControlBoxLines) {
    sim::Identity id;
    id.control_box_sn = "CB1200240001";  // an eight-line box
    start({}, id);
    // Its IO module still reports sixteen functions each way: inputs from
    // byte 18 (lines 0-7) and 34 (8-15), outputs from 26 and 42.
    Bytes state(50, 0);
    for (int i = 0; i < 8; ++i) {
        state[18 + i] = std::uint8_t(1 + i);
        state[34 + i] = std::uint8_t(9 + i);
        state[26 + i] = std::uint8_t(101 + i);
        state[42 + i] = std::uint8_t(109 + i);
    }
    // The handler holds its own copy of the bytes and answers requests without a payload. It is
    // installed before open(), so the session sees this state from its first query.
    sim_->handlers().add({R::CGPIO_GET_STATE, "sixteen_function_state", sim::PayloadSize::exactly(0),
                          [state](sim::CommandContext&) { return sim::Reply::ok(state); }});
    auto arm = open();
    const auto [code, config] = arm->get_firmware_config();
    ASSERT_EQ(code, 0);
    // Values 9 to 16 are dropped because the serial number set above limits the lists to eight
    // lines.
    EXPECT_EQ(config.cgpio_input_func, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(config.cgpio_output_func, (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108}));
    const auto io = arm->get_cgpio_state().second;
    EXPECT_EQ(config.cgpio_input_func, io.input_functions) << "the snapshot and the IO query agree";
    EXPECT_EQ(config.cgpio_output_func, io.output_functions);

    // A list longer than any box has: its lines past 15 are refused, not sent.
    std::vector<int> inputs(17, 0);
    inputs[0] = 1;  // line 0 unchanged; every other line differs
    sim_->requests().clear();
    arm->set_firmware_config({.cgpio_input_func = inputs});
    std::set<int> lines;
    // The first payload byte is the line number; the set ignores the order of sending.
    for (const auto& p : payloads(R::CGPIO_SET_IN_FUN)) lines.insert(p.at(0));
    std::set<int> expected;
    for (int i = 1; i <= 15; ++i) expected.insert(i);
    EXPECT_EQ(lines, expected);
}

TEST_F(ConfigTest, RestoreOfAnEmptyConfigurationOnlySaves) {
    auto arm = open();
    sim_->requests().clear();
    // No field is set, so no setter runs, but the current state is still queried and the save
    // still happens.
    arm->set_firmware_config({});
    // The snapshot's three queries, then save_conf.
    EXPECT_EQ(registers_sent(*sim_),
              (std::set<int>{R::CGPIO_GET_STATE, R::GET_REDUCED_STATE, R::GET_REPORT_TAU_OR_I, R::SAVE_CONF}));
}

TEST_F(ConfigTest, RestoreOfUnchangedReducedStatesStillSetsTheMode) {
    auto arm = open();
    const auto now = arm->get_firmware_config().second;
    sim_->requests().clear();
    // The boundary, speeds and ranges equal the current ones and are not sent again. The mode is
    // the exception: its command goes out even when nothing differs.
    arm->set_firmware_config({.reduced_states = now.reduced_states});
    EXPECT_EQ(registers_sent(*sim_), (std::set<int>{R::CGPIO_GET_STATE, R::GET_REDUCED_STATE, R::GET_REPORT_TAU_OR_I,
                                                    R::SET_REDUCED_MODE, R::SAVE_CONF}));
    EXPECT_EQ(payloads(R::SET_REDUCED_MODE), std::vector<Bytes>{{0}});
}

TEST_F(ConfigTest, RestoreSkipsABadEntryAndAppliesTheRest) {
    auto arm = open();
    sim_->requests().clear();
    // The refused 9 leaves no request behind, and it stops neither the next field nor the save.
    arm->set_firmware_config({.coll_sens = 9, .teach_sens = 2});
    EXPECT_EQ(count_requests(R::SET_COLLIS_SENS), 0u);
    EXPECT_EQ(payloads(R::SET_TEACH_SENS), std::vector<Bytes>{{2}});
    EXPECT_EQ(count_requests(R::SAVE_CONF), 1u);
}

TEST_F(ConfigTest, SnapshotCodeNamesTheFailingQuery) {
    auto arm = open();
    sim_->faults().set_forced_state_bits(0x08);
    // The fault is limited to one register, so the other queries of the snapshot succeed and the
    // code can only come from this one. It is set after open() to leave the connection setup
    // alone.
    sim_->faults().limit_to_register(R::GET_REDUCED_STATE);
    EXPECT_EQ(arm->get_firmware_config().first, VCONF::VobusState::INVALID);
    sim_->faults().limit_to_register(R::GET_REPORT_TAU_OR_I);
    EXPECT_EQ(arm->get_firmware_config().first, VCONF::VobusState::INVALID);
    sim_->faults().clear();
    // With the faults cleared the same session answers 0 again, so the earlier code does not
    // stick.
    EXPECT_EQ(arm->get_firmware_config().first, 0);
}
