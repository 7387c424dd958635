// One get_state transaction through the session against vekta-sim over
// loopback, beside a raw blocking-socket ping-pong of the same 7-byte request
// and 9-byte reply, in the same run. Prints per-call latency percentiles.
//   transaction_bench [ROUNDS]

#include "bench_support.hpp"
#include "vekta/robot/base.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

using Clock = std::chrono::steady_clock;
using namespace vekta::bench;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 20000;
    auto sim = start_simulator();
    vekta::Base arm("127.0.0.1", false, false, quiet_session(*sim));
    RawClient raw(sim->command_port());
    // get_state: 7-byte request, 9-byte reply.
    const std::vector<std::uint8_t> request = {0, 0, 0, 2, 0, 1, 13};
    std::uint8_t reply[9];
    auto ping = [&] { raw.exchange(request, reply, sizeof reply); };

    // Interleave blocks of both so machine noise hits them alike.
    std::vector<double> session_us, raw_us;
    session_us.reserve(std::size_t(rounds));
    raw_us.reserve(std::size_t(rounds));
    for (int i = 0; i < 200; ++i) (void)arm.get_state(), ping();  // warm-up
    for (int block = 0; block < rounds / 500; ++block) {
        for (int i = 0; i < 500; ++i) {
            const auto t0 = Clock::now();
            const auto [code, state] = arm.get_state();
            const auto t1 = Clock::now();
            if (code != 0) throw std::runtime_error(fmt::format("get_state failed: {}", code));
            (void)state;
            session_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        for (int i = 0; i < 500; ++i) {
            const auto t0 = Clock::now();
            ping();
            raw_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    const Percentiles s = percentiles(session_us), r = percentiles(raw_us);
    fmt::print("get_state transaction : p50 {:7.1f} us  p99 {:7.1f} us  mean {:7.1f} us  ({} calls)\n", s.p50, s.p99,
               s.mean, session_us.size());
    fmt::print("raw ping-pong         : p50 {:7.1f} us  p99 {:7.1f} us  mean {:7.1f} us  ({} calls)\n", r.p50, r.p99,
               r.mean, raw_us.size());
    fmt::print("median ratio (transaction / raw): {:.2f} (target <= 1.2)\n", s.p50 / r.p50);
    arm.disconnect();
    sim->stop();
    return 0;
}
