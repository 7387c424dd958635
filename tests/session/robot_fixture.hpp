#pragma once
// A facade against an in-process simulator whose servo scenarios the test
// chooses, and helpers to look at what reached the simulator.

#include "session_fixture.hpp"

#include "vekta/facade/vekta_api.hpp"
#include "vekta_sim/simulator.hpp"

#include <memory>
#include <vector>

namespace vekta::test {

/// A servo register request as the simulator logged it.
struct ServoRequest {
    int servo;
    int addr;
    bool operator==(const ServoRequest&) const = default;
};

class RobotTest : public ::testing::Test {
protected:
    void start(sim::ServoScenarios scenarios = {}, sim::Identity identity = {}) {
        auto o = sim_options(std::move(identity));
        o.servo_scenarios = std::move(scenarios);
        o.request_log_limit = 100000;
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
    }
    std::unique_ptr<VektaAPI> open(BaseOptions o = {}, bool is_radian = false) {
        if (!sim_) start();
        return std::make_unique<VektaAPI>("127.0.0.1", is_radian, false, session_options(*sim_, std::move(o)));
    }
    /// Servo register requests of one command, in order.
    std::vector<ServoRequest> servo_requests(std::uint8_t reg) const {
        std::vector<ServoRequest> out;
        for (const auto& e : sim_->requests().entries_for(reg))
            out.push_back({e.payload.at(0), (e.payload.at(1) << 8) | e.payload.at(2)});
        return out;
    }
    std::size_t count_requests(std::uint8_t reg) const { return sim_->requests().entries_for(reg).size(); }
    /// The register as the simulated drive holds it.
    int reg_value(int servo, int addr) { return *sim_->model().read_servo_register(servo, std::uint16_t(addr)); }

    std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace vekta::test
