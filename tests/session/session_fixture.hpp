#pragma once
// A simulator on free loopback ports and the session options that reach it.

#include "vekta/robot/base.hpp"
#include "vekta_sim/simulator.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vekta::test {

inline sim::SimulatorOptions sim_options(sim::Identity identity = {}) {
    sim::SimulatorOptions o;
    o.command_port = 0;
    o.reports_enabled = true;
    o.reports.real_port = o.reports.normal_port = o.reports.rich_port = 0;
    o.identity = std::move(identity);
    return o;
}

/// Options for a session against `sim`: its ports, the local socket path off.
inline BaseOptions session_options(const sim::Simulator& s, BaseOptions o = {}) {
    o.ports.control = s.command_port();
    o.ports.report_real = s.report_port(sim::ReportStream::Real);
    o.ports.report_normal = s.report_port(sim::ReportStream::Normal);
    o.ports.report_rich = s.report_port(sim::ReportStream::Rich);
    o.forbid_uds = true;
    return o;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { start_sim(); }
    void start_sim(sim::Identity identity = {}) {
        sim_ = std::make_unique<sim::Simulator>(sim_options(std::move(identity)));
        sim_->start();
    }
    std::unique_ptr<Base> open(BaseOptions o = {}) {
        return std::make_unique<Base>("127.0.0.1", false, false, session_options(*sim_, std::move(o)));
    }
    std::size_t count_requests(int reg) const { return sim_->requests().entries_for(std::uint8_t(reg)).size(); }

    std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace vekta::test
