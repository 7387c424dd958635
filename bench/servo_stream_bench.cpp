// Streaming joint servo targets: set_servo_angle_j in a tight loop against an
// in-process simulator over loopback, with the report stream running as in
// a real session and the simulated arm in servo mode (so each target is
// applied). Prints the sustained call rate and per-call latency percentiles.
//   servo_stream_bench [CALLS]

#include "vekta/robot/vekta.hpp"
#include "vekta_sim/simulator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 50000;
    constexpr double kTargetRate = 5000;

    vekta::sim::SimulatorOptions so;
    so.command_port = 0;
    so.reports_enabled = true;
    so.reports.real_port = so.reports.normal_port = -1;
    so.reports.rich_port = 0;
    vekta::sim::Simulator sim(so);
    sim.start();

    vekta::BaseOptions opts;
    opts.ports.control = sim.command_port();
    opts.ports.report_rich = sim.report_port(vekta::sim::ReportStream::Rich);
    opts.forbid_uds = true;
    vekta::Vekta arm("127.0.0.1", false, false, opts);
    arm.set_mode(1);
    arm.set_state(0);
    while (arm.mode() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(calls));
    std::vector<double> target(6, 0.0);
    int failed = 0;
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        // A slow sine on every joint: small steps, as a streaming controller sends them.
        const double phase = i * 0.0005;
        for (std::size_t j = 0; j < target.size(); ++j) target[j] = 10 * std::sin(phase + double(j));
        target[2] = -std::fabs(target[2]);  // J3 stays on its side of the range
        const auto t0 = Clock::now();
        if (arm.set_servo_angle_j(target, {.speed = 180}) != 0) ++failed;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto applied = sim.model().motion().joints();

    std::sort(us.begin(), us.end());
    const double rate = calls / seconds;
    fmt::print("set_servo_angle_j: {} calls in {:.3f} s, {:.0f} calls/s (target >= {:.0f}: {})\n", calls, seconds, rate,
               kTargetRate, rate >= kTargetRate ? "met" : "MISSED");
    fmt::print("latency p50 {:.1f} us, p99 {:.1f} us, max {:.1f} us; failed calls: {}\n", us[us.size() / 2],
               us[us.size() * 99 / 100], us.back(), failed);
    fmt::print("last target applied by the simulated arm: J1 {:.4f} rad\n", applied[0]);
    arm.disconnect();
    sim.stop();
    return failed == 0 ? 0 : 1;
}
