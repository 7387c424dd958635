// Serial sessions end to end: the client opens the terminal side of the
// simulator's pseudo-terminal pair as its serial device.

#include "eventually.hpp"
#include "session_fixture.hpp"

#include "comm/serial_port.hpp"
#include "protocol/vobus_cmd_ser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vekta::test {
namespace {

using namespace std::chrono_literals;

// Runs sessions against a simulator over a pseudo-terminal and checks connecting, polling, loss of
// the line and recovery from damaged replies. SetUp starts a simulator for each fixture test,
// open() builds a session on the path that simulator reports, and the test body then changes the
// simulator's model or faults and looks at what the session returns. Sessions are locals of the
// test body, so they are destroyed before the fixture releases sim_.
class SerialSession : public ::testing::Test {
protected:
    void SetUp() override {
        sim::SimulatorOptions o;
        o.command_port = 0;
        o.serial = true;
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
        // A fatal failure here keeps the test body from running, so open() does not dereference an
        // empty path.
        ASSERT_TRUE(sim_->serial_path());
    }
    std::unique_ptr<Base> open(BaseOptions o = {}) {
        return std::make_unique<Base>(*sim_->serial_path(), false, false, std::move(o));
    }
    std::unique_ptr<sim::Simulator> sim_;
};

TEST_F(SerialSession, ConnectLearnsTheVersionOverTheSerialFraming) {
    auto s = open({.enable_report = false});
    ASSERT_TRUE(s->connected());
    // The cast gives null for any other command class, so this checks the framing in use and not
    // just that a link exists.
    EXPECT_NE(dynamic_cast<VobusCmdSer*>(s->arm_cmd().get()), nullptr);
    const auto& id = sim_->model().identity();
    EXPECT_EQ(s->version_number(), (std::array<int, 3>{id.firmware.major, id.firmware.minor, id.firmware.revision}));
    EXPECT_EQ(s->sn(), id.robot_sn);
    EXPECT_EQ(s->axis(), id.axis);

    sim_->model().set_state(3);
    EXPECT_EQ(s->get_state(), (std::pair<int, int>{0, 3}));
    sim_->model().set_error_code(22);
    const auto [code, codes] = s->get_err_warn_code();
    EXPECT_EQ(code, 0);
    // The call itself succeeds with code 0; the planted error 22 arrives as the first element of
    // codes.
    EXPECT_EQ(codes[0], 22);
}

TEST_F(SerialSession, PollingKeepsTheStateCurrentAndDisconnectEndsIt) {
    auto s = open();
    ASSERT_TRUE(s->connected());
    auto stored = [&] { return s->robot_state(); };
    sim_->model().set_state(3);
    sim_->model().set_cmd_num(7);
    sim_->model().set_warn_code(11);
    // Each try takes one copy, so the three fields are compared within the same snapshot.
    EXPECT_TRUE(eventually([&] {
        const auto st = stored();
        return st.state == 3 && st.cmd_num == 7 && st.warn_code == 11;
    }));
    EXPECT_TRUE(eventually([&] { return sim_->requests().entries_for(VCONF::VobusReg::GET_TCP_POSE).size() >= 2; }))
        << "the poll reads the pose too";

    s->disconnect();
    EXPECT_FALSE(s->connected());
    EXPECT_EQ(s->get_state().first, APIState::NOT_CONNECTED);
    // Nothing polls once the session has ended.
    const auto total = sim_->requests().total();
    // The total is read after the refused get_state(), and the wait has to run out: one more
    // request within 300 ms fails the test.
    EXPECT_FALSE(sim_->requests().wait_for_total(total + 1, 300ms));
}

TEST_F(SerialSession, LostLineEndsTheSession) {
    auto s = open();
    ASSERT_TRUE(s->connected());
    // Nobody calls disconnect() here; the session has to notice the loss by itself, hence the wait
    // below.
    sim_->stop();
    EXPECT_TRUE(eventually([&] { return !s->connected(); }));
}

TEST_F(SerialSession, DeviceThatCannotBeOpenedFailsTheConnect) {
    // The first path does not exist; the second exists but is not a terminal. Both must give the
    // same error text.
    for (const char* device : {"/nonexistent/tty-vekta", "/dev/null"}) {
        try {
            Base s(device, false, false, {});
            ADD_FAILURE() << device << " opened";
        } catch (const ConnectError& e) {
            EXPECT_STREQ(e.what(), "connect serail failed") << device;
        }
    }
}

TEST_F(SerialSession, LineFaultsAreDroppedAndBrokenRepliesTimeOut) {
    auto s = open({.enable_report = false});
    ASSERT_TRUE(s->connected());
    auto cmd = s->arm_cmd();
    // The two ERR_TOUT cases wait out this timeout, so a short one keeps the test quick.
    cmd->set_timeout(0.3);
    sim_->model().set_state(2);
    struct Case {
        const char* name;
        sim::SerialFaultSettings faults;
        int code;
    };
    const Case cases[] = {
        {"garbage before the reply", {.garbage = 40}, 0},
        {"reply split over writes", {.split = 4}, 0},
        {"garbage and split", {.garbage = 7, .split = 6}, 0},
        {"wrong CRC", {.bad_crc = true}, VCONF::VobusState::ERR_TOUT},
        {"oversize length", {.oversize = true}, VCONF::VobusState::ERR_TOUT},
    };
    for (const auto& c : cases) {
        sim_->serial_faults().apply(c.faults);
        const auto r = cmd->get_state();
        EXPECT_EQ(r.code, c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(r.values, (Bytes{2})) << c.name;
        }
        sim_->serial_faults().clear();
        // A broken reply leaves nothing behind that the next request could take.
        EXPECT_EQ(cmd->get_state().code, 0) << c.name;
    }
}

TEST(SerialPortOpen, BaudRatesTheLineDoesNotOfferAreRefused) {
    EXPECT_TRUE(SerialPort::speed_for(2000000));
    EXPECT_TRUE(SerialPort::speed_for(115200));
    EXPECT_FALSE(SerialPort::speed_for(123456));
}

}  // namespace
}  // namespace vekta::test
