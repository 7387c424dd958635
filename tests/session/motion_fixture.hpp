#pragma once
// A robot object against an in-process simulator, with helpers to read what
// reached the simulator and to wait for the simulated arm.

#include "eventually.hpp"
#include "reported.hpp"
#include "session_fixture.hpp"

#include "vekta/config/vconf.hpp"
#include "vekta/robot/vekta.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

namespace vekta::test {

namespace R = VCONF::VobusReg;
inline constexpr double kPi = std::numbers::pi;
inline constexpr double kDeg = kPi / 180;
/// Command timeout (seconds) of the motion tests' sessions.
inline constexpr double kBusyMachineTimeout = 30;

/// The robot object with a window on the session's timers.
class ProbeArm : public Vekta {
public:
    ProbeArm(const std::string& port, bool is_radian, BaseOptions o)
        : Base(DeferInit{}), Vekta(port, is_radian, false, std::move(o)) {}
    double sleep_finish_time() const { return sleep_finish_time_; }
    bool synchronised() const { return is_sync_; }
};

/// The singles of a request payload from byte `from` on.
inline std::vector<double> floats_of(const Bytes& payload, std::size_t count, std::size_t from = 0) {
    std::vector<double> out;
    for (std::size_t i = 0; i < count && from + 4 * i + 4 <= payload.size(); ++i)
        out.push_back(bytes_to_fp32(payload.data() + from + 4 * i));
    return out;
}

/// Each value as a single, the way the wire carries it.
inline std::vector<double> as_sent(std::initializer_list<double> values) {
    std::vector<double> out;
    for (double v : values) out.push_back(static_cast<float>(v));
    return out;
}

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override { start_sim(); }
    void TearDown() override { arm_.reset(); }

    void start_sim(sim::Identity identity = {}) {
        arm_.reset();
        sim_ = std::make_unique<sim::Simulator>(sim_options(std::move(identity)));
        sim_->start();
    }
    /// Connects and waits until the first reports have synchronised the session.
    ProbeArm& open(BaseOptions o = {}, bool is_radian = false) {
        arm_ = std::make_unique<ProbeArm>("127.0.0.1", is_radian, session_options(*sim_, std::move(o)));
        // A loaded machine may answer a command late; no motion test is about
        // the channel's own timeout.
        arm_->set_timeout(kBusyMachineTimeout);
        if (arm_->options().enable_report) {
            EXPECT_TRUE(eventually([&] { return arm_->synchronised() && arm_->ready(); }));
        }
        sim_->requests().clear();
        return *arm_;
    }
    std::vector<sim::LoggedRequest> sent(int reg) const { return sim_->requests().entries_for(std::uint8_t(reg)); }
    /// The payload of the last request to `reg` (empty when there was none).
    Bytes last_payload(int reg) const {
        const auto all = sent(reg);
        return all.empty() ? Bytes{} : all.back().payload;
    }
    /// Requests of the motion registers (queued moves, streams, velocities, pauses).
    std::size_t motion_requests() const {
        std::size_t n = 0;
        for (int reg : {R::MOVE_LINE, R::MOVE_LINEB, R::MOVE_JOINT, R::MOVE_JOINTB, R::MOVE_HOME, R::SLEEP_INSTT,
                        R::MOVE_CIRCLE, R::MOVE_LINE_TOOL, R::MOVE_SERVOJ, R::MOVE_SERVO_CART, R::VC_SET_JOINTV,
                        R::VC_SET_CARTV, R::MOVE_RELATIVE, R::MOVE_LINE_AA, R::MOVE_SERVO_CART_AA, R::SET_LOAD_PARAM})
            n += sent(reg).size();
        return n;
    }
    /// Pauses the arm and returns once a report has shown the pause.
    void pause_until_reported(Vekta& arm) {
        ASSERT_EQ(arm.set_state(3), 0);
        EXPECT_EQ(arm.state(), 3);
        ASSERT_TRUE(eventually_reported(arm, [](const EventPayload& p) { return p.get_int("state") == 3; }));
        EXPECT_EQ(arm.state(), 3);
    }
    sim::MotionModel& motion() { return sim_->model().motion(); }
    bool sim_idle() { return motion().queued() == 0 && sim_->model().state() != sim::ControllerState::MOVING; }

    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<ProbeArm> arm_;
};

}  // namespace vekta::test
