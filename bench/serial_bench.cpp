// The serial line: the frame parser's throughput on a byte stream of valid
// reply frames mixed with garbage (target: at least 100 MB/s), and a
// get_state transaction over the simulator's pseudo-terminal beside the same
// transaction over loopback TCP, in the same run.
//   serial_bench [ROUNDS] [--parser-only]
// --parser-only skips the transactions (for profiling the parser alone, e.g.
// under valgrind --tool=callgrind, whose instruction count does not depend on
// the machine's load).

#include "bench_support.hpp"
#include "comm/vo2hex_protocol.hpp"
#include "vekta/robot/base.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>

using Clock = std::chrono::steady_clock;
using namespace vekta;
using namespace vekta::bench;

namespace {

// About 1 MiB: replies of 1-48 data bytes, each after 0-15 bytes of junk
// that never holds the controller id.
Bytes mixed_stream(std::size_t& frames, Bytes& last_frame) {
    std::mt19937 rng(7);
    Bytes out;
    frames = 0;
    while (out.size() < (1u << 20)) {
        const int junk = int(rng() % 16);
        for (int i = 0; i < junk; ++i) {
            auto b = std::uint8_t(rng());
            out.push_back(b == 0x55 ? 0 : b);
        }
        const std::size_t n = 1 + rng() % 48;
        Bytes f{0x55, 0xAA, std::uint8_t(n)};
        for (std::size_t i = 0; i < n; ++i) f.push_back(std::uint8_t(rng()));
        const auto crc = crc_modbus(f);
        f.insert(f.end(), crc.begin(), crc.end());
        out.insert(out.end(), f.begin(), f.end());
        last_frame = f;
        ++frames;
    }
    return out;
}

void parser_throughput() {
    std::size_t frames = 0;
    Bytes last_frame;
    const Bytes stream = mixed_stream(frames, last_frame);
    RxQueue que(10);
    Vo2HexProtocol parser(que, 0xAA, 0x55);
    // Reads of 64 bytes, as a busy line delivers them.
    constexpr std::size_t kRead = 64;
    const int passes = 50;
    const auto t0 = Clock::now();
    for (int p = 0; p < passes; ++p)
        for (std::size_t at = 0; at < stream.size(); at += kRead)
            parser.put(ByteView(stream.data() + at, std::min(kRead, stream.size() - at)));
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // The parser must have found the frames: a full queue ending with the stream's last frame.
    std::optional<Bytes> newest;
    std::size_t queued = 0;
    while (auto item = que.get(std::chrono::milliseconds(0))) {
        newest = std::move(item);
        ++queued;
    }
    if (queued != que.capacity() || newest != last_frame)
        throw std::runtime_error(fmt::format("the parser lost frames ({} queued)", queued));
    const double mb = double(stream.size()) * passes / 1e6;
    fmt::print(
        "serial parser         : {:7.1f} MB/s  ({:.0f} frames/s, {} MB of frames and junk; target >= 100 MB/s)\n",
        mb / s, double(frames) * passes / s, mb);
}

std::vector<double> time_get_state(Base& arm, int rounds) {
    std::vector<double> us;
    us.reserve(std::size_t(rounds));
    for (int i = 0; i < 100; ++i) (void)arm.get_state();
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        const auto [code, state] = arm.get_state();
        const auto t1 = Clock::now();
        if (code != 0) throw std::runtime_error(fmt::format("get_state failed: {}", code));
        (void)state;
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5000;
    bool parser_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--parser-only")
            parser_only = true;
        else
            rounds = std::max(100, std::atoi(argv[i]));
    }
    parser_throughput();
    if (parser_only) return 0;

    sim::SimulatorOptions so;
    so.command_port = 0;
    so.serial = true;
    sim::Simulator sim(so);
    sim.start();
    Base serial(*sim.serial_path(), false, false, BaseOptions{.enable_report = false, .timed_comm = false});
    Base tcp("127.0.0.1", false, false, quiet_session(sim));
    const Percentiles s = percentiles(time_get_state(serial, rounds));
    const Percentiles t = percentiles(time_get_state(tcp, rounds));
    fmt::print("get_state over pty    : p50 {:7.1f} us  p99 {:7.1f} us  mean {:7.1f} us  ({} calls)\n", s.p50, s.p99,
               s.mean, rounds);
    fmt::print("get_state over TCP    : p50 {:7.1f} us  p99 {:7.1f} us  mean {:7.1f} us  ({} calls)\n", t.p50, t.p99,
               t.mean, rounds);
    return 0;
}
