// The facade over the simulator: one session per robot object, the robot and
// the channel it exposes, the reported TCP offset and its alias, the alias table.

#include "eventually.hpp"
#include "robot_fixture.hpp"

#include "vekta/config/vconf.hpp"

#include <chrono>
#include <numbers>
#include <set>
#include <thread>

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;

namespace {

// Polls `pred` (reports arrive on their own thread) for up to 30 seconds.
}  // namespace

TEST_F(RobotTest, FacadeHoldsOneConnectedSession) {
    auto api = open();
    EXPECT_TRUE(api->connected());
    EXPECT_TRUE(sim_->wait_for_open_connections(1, std::chrono::milliseconds(1000)));
    EXPECT_EQ(sim_->open_connections(), 1u);  // the session was set up exactly once
    EXPECT_EQ(&api->arm(), static_cast<Vekta*>(api.get()));
    EXPECT_EQ(api->axis(), 6);
    EXPECT_EQ(api->sn(), "VK6A24010001");
}

TEST_F(RobotTest, CoreIsTheSessionsChannel) {
    start({.ident_fail = {2}});
    auto api = open({.enable_report = false});
    ASSERT_TRUE(api->core());
    EXPECT_EQ(api->core(), api->arm_cmd());
    // The error-path read answers the register's low half in the high half of the word.
    const auto ret = api->core()->servo_error_addr_r32(2, 0x0105);
    EXPECT_EQ(ret.code, 0);
    EXPECT_EQ(ret.values.at(0), reg_value(2, 0x0105) << 16);

    VektaAPI unopened("127.0.0.1", false, true, session_options(*sim_));
    EXPECT_FALSE(unopened.core());
}

TEST_F(RobotTest, TcpOffsetFollowsReportsInTheSessionUnit) {
    start();
    const std::array<float, 6> offset = {10, -20, 30.5f, 0.5f, -0.25f, 1.0f};
    sim_->reports()->update_content([&](sim::ReportContent& c) { c.tcp_offset = offset; });
    auto deg = open();
    auto rad = open({}, true);
    auto as_reported = [&](const Pose& p, bool radian) {
        for (std::size_t i = 0; i < 6; ++i) {
            double want = offset[i];
            if (i >= 3 && !radian) want *= 180.0 / std::numbers::pi;
            if (std::abs(p[i] - want) > 1e-3) return false;
        }
        return true;
    };
    EXPECT_TRUE(eventually([&] { return as_reported(deg->tcp_offset(), false); }));
    EXPECT_TRUE(eventually([&] { return as_reported(rad->tcp_offset(), true); }));
    EXPECT_EQ(deg->position_offset(), deg->tcp_offset());

    // Each access gives the current value.
    sim_->reports()->update_content([](sim::ReportContent& c) { c.tcp_offset = {1, 2, 3, 0, 0, 0}; });
    EXPECT_TRUE(eventually([&] { return deg->position_offset() == Pose{1, 2, 3, 0, 0, 0}; }));
}

TEST_F(RobotTest, MtbrakeAliasesReachTheSameRegistry) {
    start();
    VektaAPI api("127.0.0.1", false, true, session_options(*sim_));
    Callback cb([](const EventPayload&) {});
    EXPECT_TRUE(api.register_maable_mtbrake_changed_callback(cb));
    EXPECT_EQ(api.callback_count(Events::REPORT_MTABLE_MTBRAKE_CHANGED_ID), 1u);
    EXPECT_TRUE(api.release_mtable_mtbrake_changed_callback(cb));
    EXPECT_TRUE(api.register_mtable_mtbrake_changed_callback(cb));
    EXPECT_TRUE(api.release_maable_mtbrake_changed_callback(cb));
    EXPECT_EQ(api.callback_count(Events::REPORT_MTABLE_MTBRAKE_CHANGED_ID), 0u);
}

// The facade's raw exchange has no log switch: a positional third argument is the host.
TEST_F(RobotTest, FacadeRawModbusExchangeTakesTheHostThird) {
    auto api = open({.enable_report = false});
    const std::vector<int> read = {1, 3, 0x0A, 0x20, 0, 2};
    for (const int host : {VCONF::TGPIO_HOST_ID, VCONF::LINEER_TRACK_HOST_ID}) {
        SCOPED_TRACE(host);
        sim_->requests().clear();
        api->getset_tgpio_modbus_data(read, 0, host);
        const auto sent = sim_->requests().entries_for(R::TGPIO_MODBUS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].payload.at(0), host);
    }
}

TEST(FacadeAliases, TableHasThirteenDistinctNames) {
    std::set<std::string_view> aliases;
    for (const auto& a : kFacadeAliases) {
        EXPECT_TRUE(aliases.insert(a.alias).second) << a.alias;
        // No alias stands for another alias, so resolving one never loops.
        EXPECT_FALSE(facade_alias_target(a.target)) << a.target;
    }
    EXPECT_EQ(aliases.size(), 13u);
    EXPECT_EQ(facade_alias_target("position_offset"), "tcp_offset");
    EXPECT_EQ(facade_alias_target("set_fense_mode"), "set_fence_mode");
    EXPECT_FALSE(facade_alias_target("does_not_exist"));
    EXPECT_EQ(unknown_attribute_text("VektaAPI", "does_not_exist"), "'VektaAPI' has not attribute 'does_not_exist'");
}

TEST_F(RobotTest, ConnectFailureRaisesTheSessionsError) {
    start();
    auto options = session_options(*sim_);
    sim_->stop();
    try {
        VektaAPI api("127.0.0.1", false, false, options);
        ADD_FAILURE() << "connected to a stopped simulator";
    } catch (const ConnectError& e) {
        EXPECT_STREQ(e.what(), "connect socket failed");
    }
}
