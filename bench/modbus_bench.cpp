// One getset_tgpio_modbus_data round trip (a 6-byte read request and its
// reply) through the robot object against vekta-sim over loopback, beside a
// plain get_state transaction in the same run; and the device path
// (modbus_exchange) whose baud check is answered from the cache.
//   modbus_bench [ROUNDS]

#include "bench_support.hpp"
#include "vekta/robot/vekta.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <functional>

using Clock = std::chrono::steady_clock;
using namespace vekta::bench;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 20000;
    auto sim = start_simulator();
    sim->buses().add_slave(
        9, 9, std::make_shared<vekta::sim::RegisterSlave>(std::map<std::uint16_t, std::uint16_t>{{0, 1}, {1, 2}}));
    vekta::Vekta arm("127.0.0.1", false, false, quiet_session(*sim));
    const std::vector<int> read = {9, 3, 0, 0, 0, 2};
    const vekta::Bytes read_bytes = {9, 3, 0, 0, 0, 2};
    if (arm.checkset_modbus_baud(2000000) != 0) throw std::runtime_error("baud check failed");

    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"get_state transaction   ", [&] { return arm.get_state().first; }},
        {"getset_tgpio_modbus_data", [&] { return arm.getset_tgpio_modbus_data(read, 0, true).first; }},
        {"modbus_exchange (cached)", [&] { return arm.modbus_exchange(9, 2000000, read_bytes).first; }},
    };
    std::vector<std::vector<double>> us(calls.size());
    for (int i = 0; i < 200; ++i)
        for (auto& c : calls) (void)c.second();  // warm-up
    // Interleave blocks of each so machine noise hits them alike.
    for (int block = 0; block < rounds / 500; ++block)
        for (std::size_t k = 0; k < calls.size(); ++k)
            for (int i = 0; i < 500; ++i) {
                const auto t0 = Clock::now();
                const int code = calls[k].second();
                const auto t1 = Clock::now();
                if (code != 0) throw std::runtime_error(fmt::format("{} failed: {}", calls[k].first, code));
                us[k].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
    std::vector<Percentiles> p;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        p.push_back(percentiles(us[k]));
        fmt::print("{} : p50 {:7.1f} us  p99 {:7.1f} us  mean {:7.1f} us  ({} calls)\n", calls[k].first, p[k].p50,
                   p[k].p99, p[k].mean, us[k].size());
    }
    fmt::print("median ratio (modbus / get_state): {:.2f} (target <= 1.2)\n", p[1].p50 / p[0].p50);
    fmt::print("median ratio (device exchange / get_state): {:.2f}\n", p[2].p50 / p[0].p50);
    arm.disconnect();
    sim->stop();
    return 0;
}
