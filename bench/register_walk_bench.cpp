// The parameter dump's register walk of one joint (283 get_servo_addr_16
// reads) against vekta-sim over loopback, beside a raw blocking-socket
// ping-pong of the same 10-byte request and 12-byte reply, in the same run.
// Prints the per-read cost of both and their ratio. The dump's fixed pauses
// are not part of a walk.
//   register_walk_bench [WALKS]

#include "getparm/dump_layout.hpp"

#include "vekta/facade/vekta_api.hpp"
#include "vekta_sim/simulator.hpp"

#include "bench_support.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

using Clock = std::chrono::steady_clock;
using namespace vekta::bench;

namespace {
constexpr int kJoint = 1;
}  // namespace

int main(int argc, char** argv) {
    const int walks = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    auto sim = start_simulator();
    vekta::VektaAPI arm("127.0.0.1", false, false, quiet_session(*sim));
    RawClient raw(sim->command_port());
    const auto& regs = vekta::getparm::dump_registers();
    const double reads = double(regs.size());

    // Register 102 (16-bit servo read): 10-byte request, 12-byte reply.
    auto raw_read = [&](int addr) {
        std::uint8_t reply[12];
        raw.exchange({0, 0, 0, 2, 0, 4, 102, std::uint8_t(kJoint), std::uint8_t(addr >> 8), std::uint8_t(addr)}, reply,
                     sizeof reply);
        return vekta::bytes_to_long_big(reply + 8);
    };
    auto session_walk = [&] {
        std::int64_t sum = 0;
        for (const auto& r : regs) {
            const auto [code, value] = arm.get_servo_addr_16(kJoint, r.address());
            if (code != 0) throw std::runtime_error(fmt::format("read of {:#06x} failed: {}", r.address(), code));
            sum += value;
        }
        return sum;
    };
    auto raw_walk = [&] {
        std::int64_t sum = 0;
        for (const auto& r : regs) {
            sum += raw_read(r.address());
        }
        return sum;
    };
    // Both walks read the same registers, so they must agree.
    if (session_walk() != raw_walk()) throw std::runtime_error("session and raw walks read different values");

    // Alternate whole walks so machine noise hits both alike.
    std::vector<double> session_us, raw_us;
    for (int w = 0; w < walks; ++w) {
        auto t0 = Clock::now();
        session_walk();
        session_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reads);
        t0 = Clock::now();
        raw_walk();
        raw_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reads);
    }
    const double s = percentiles(session_us).p50, r = percentiles(raw_us).p50;
    fmt::print("register walk of one joint: {} reads, {} walks each\n", regs.size(), walks);
    fmt::print("get_servo_addr_16 walk : {:7.1f} us per read  ({:6.2f} ms per walk, median)\n", s, s * reads / 1000);
    fmt::print("raw ping-pong walk     : {:7.1f} us per read  ({:6.2f} ms per walk, median)\n", r, r * reads / 1000);
    fmt::print("ratio (walk / raw): {:.2f} (target <= 1.5)\n", s / r);
    arm.disconnect();
    sim->stop();
    return 0;
}
