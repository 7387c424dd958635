// The simulator against the SDK's own command channel: what the client makes
// of normal answers and of each injected fault.

#include "sim_fixture.hpp"

#include "comm/socket_port.hpp"
#include "vekta/config/vconf.hpp"
#include "protocol/vobus_cmd_tcp.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vekta::sim::test {
namespace {

namespace VS = VCONF::VobusState;

// A command channel on a port of its own, as the session sets them up.
struct ClientSession {
    // forbid_uds keeps the channel on TCP, so these tests exercise the same path whatever local
    // sockets exist.
    explicit ClientSession(int command_port)
        : port(std::make_shared<SocketPort>("127.0.0.1", command_port,
                                            SocketPortOptions{.forbid_uds = true, .kind = PortKind::MainSocket})),
          cmd(port) {}

    // Has to stay declared before cmd: members are initialised in declaration order, and cmd is
    // built from this pointer.
    std::shared_ptr<SocketPort> port;
    VobusCmdTcp cmd;
};

TEST(SimClientInterop, NormalAnswers) {
    RunningSim rs({.identity = {.axis = 7, .robot_sn = "RS7", .control_box_sn = "CB1300Z", .firmware = {1, 10, 0}}});
    ClientSession s(rs.sim.command_port());
    ASSERT_TRUE(s.port->connected());

    const auto version = s.cmd.get_version();
    ASSERT_EQ(version.code, 0);
    // The version text ends at the first zero value, so only the part before it is compared.
    EXPECT_EQ(std::string(version.values.begin(), std::find(version.values.begin(), version.values.end(), 0)),
              "7,6,RS7,CB1300Z,v1.10.0");
    EXPECT_EQ(s.cmd.get_state(), (RawReply{0, {2}}));
    EXPECT_EQ(s.cmd.set_mode(2, 1), 0);
    // The second argument of set_mode travels as the optional detection byte and ends up in the
    // model.
    EXPECT_EQ(rs.sim.model().snapshot().detection_param, 1);
    // An unwritten register reads as the joint number in the top four bits above the address:
    // joint 3 and 0x0105 give 0x3105.
    EXPECT_EQ(s.cmd.servo_addr_r16(3, 0x0105).values.at(0), 0x3105);
    EXPECT_EQ(s.cmd.servo_addr_w32(2, 0x0006, -42.0).code, 0);
    EXPECT_EQ(s.cmd.servo_addr_r32(2, 0x0006).values.at(0), -42);
    // The error path returns its 16-bit value in the upper half of the word, hence the shift:
    // 0x00050000 becomes 5.
    EXPECT_EQ(s.cmd.servo_error_addr_r32(5, 0x0600).values.at(0) >> 16, 5);
    // Axis 8 addresses all joints. The reply carries the not-ready bit, yet the call still returns
    // 0; readiness is reported only through state_is_ready().
    EXPECT_EQ(s.cmd.motion_en(8, false), 0);
    EXPECT_FALSE(s.cmd.state_is_ready());
    EXPECT_EQ(s.cmd.motion_en(8, true), 0);
    EXPECT_TRUE(s.cmd.state_is_ready());
    EXPECT_EQ(s.cmd.set_state(9), VS::INVALID);
}

TEST(SimClientInterop, FaultsGiveTheExpectedCodes) {
    struct Case {
        std::string_view what;
        std::function<void(Simulator&)> setup;
        int code;
    };
    // The forced value 0x48 combines the error bit 0x40 with the refusal bit 0x08, and the client
    // has to report the refusal.
    const std::vector<Case> cases = {
        {"stale replies are skipped", [](Simulator& s) { s.faults().set_stale_replies(3); }, VS::SUCCESS},
        {"a heartbeat answer is skipped", [](Simulator& s) { s.faults().set_heartbeat_first(true); }, VS::SUCCESS},
        {"stale and heartbeat frames in one read are split and skipped",
         [](Simulator& s) {
             // Without a gap several frames can arrive in one read, so the client has to cut them
             // apart by their length fields.
             s.faults().set_frame_gap(0ms);
             s.faults().set_heartbeat_first(true);
             s.faults().set_stale_replies(2);
         },
         VS::SUCCESS},
        {"error bit", [](Simulator& s) { s.faults().set_forced_state_bits(0x40); }, VS::ERR_CODE},
        {"warning bit", [](Simulator& s) { s.model().set_warn_code(4); }, VS::WAR_CODE},
        {"refused wins over error", [](Simulator& s) { s.faults().set_forced_state_bits(0x48); }, VS::INVALID},
        {"short reply", [](Simulator& s) { s.faults().set_truncate(1); }, VS::ERR_LENG},
        {"over-long reply", [](Simulator& s) { s.faults().set_extend(2); }, VS::ERR_LENG},
        {"no reply", [](Simulator& s) { s.faults().drop_next(1); }, VS::ERR_TOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunningSim rs;
        ClientSession s(rs.sim.command_port());
        ASSERT_TRUE(s.port->connected());
        // Short enough to keep the unanswered case quick, but longer than three stale frames sent
        // 60 ms apart, about 180 ms.
        s.cmd.set_timeout(0.5);
        // Wide, so the client reads each injected frame on its own even on a busy machine.
        rs.sim.faults().set_frame_gap(60ms);
        // Runs after the default gap is set, so that a case can override it.
        c.setup(rs.sim);
        EXPECT_EQ(s.cmd.get_state().code, c.code);
        // After the fault (or once it is cleared) the channel works again.
        rs.sim.faults().clear();
        // Clearing the faults does not touch the model, so the warning case needs its own reset
        // before a plain state reply can be expected.
        rs.sim.model().set_warn_code(0);
        EXPECT_EQ(s.cmd.get_state(), (RawReply{0, {2}}));
    }
}

TEST(SimClientInterop, ClosedConnectionIsNoticedByThePort) {
    RunningSim rs;
    ClientSession s(rs.sim.command_port());
    // A client can be connected before the server has accepted it; waiting makes sure the
    // connection is registered first.
    ASSERT_TRUE(rs.sim.wait_for_open_connections(1, 2000ms));
    s.cmd.set_timeout(0.3);
    rs.sim.faults().close_after(0);
    // The peer's close without an answer surfaces as a timeout code, not as a separate error.
    EXPECT_EQ(s.cmd.get_state().code, VS::ERR_TOUT);
    s.port->join();  // the receive thread ends on the peer's close
    EXPECT_FALSE(s.port->connected());
}

}  // namespace
}  // namespace vekta::sim::test
