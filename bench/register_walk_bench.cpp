// The parameter dump's register walk of one joint (283 get_servo_addr_16
// reads) against vekta-sim over loopback, beside a raw blocking-socket
// ping-pong of the same 10-byte request and 12-byte reply, in the same run.
// Prints the per-read cost of both and their ratio. The dump's fixed pauses
// are not part of a walk.
//   register_walk_bench [WALKS]

#include "getparm/dump_layout.hpp"

#include "vekta/facade/vekta_api.hpp"
#include "vekta_sim/simulator.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kJoint = 1;

class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Register 102 (16-bit servo read) of joint `axis`, address `addr`; the
    // 12-byte reply is read whole and its value decoded.
    std::int32_t read(std::uint16_t number, int axis, int addr) {
        const std::uint8_t req[10] = {std::uint8_t(number >> 8), std::uint8_t(number), 0, 2, 0, 4, 102,
                                      std::uint8_t(axis),        std::uint8_t(addr >> 8), std::uint8_t(addr)};
        if (::send(fd_, req, sizeof req, 0) != 10) throw std::runtime_error("send");
        std::uint8_t buf[64];
        std::size_t got = 0;
        while (got < 12) {
            const ssize_t n = ::recv(fd_, buf + got, sizeof buf - got, 0);
            if (n <= 0) throw std::runtime_error("recv");
            got += std::size_t(n);
        }
        return static_cast<std::int32_t>(std::uint32_t(buf[8]) << 24 | std::uint32_t(buf[9]) << 16 |
                                         std::uint32_t(buf[10]) << 8 | buf[11]);
    }

private:
    int fd_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int walks = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    vekta::sim::SimulatorOptions so;
    so.command_port = 0;
    vekta::sim::Simulator sim(so);
    sim.start();

    vekta::BaseOptions opts{.enable_report = false, .timed_comm = false};
    opts.ports.control = sim.command_port();
    opts.forbid_uds = true;
    vekta::VektaAPI arm("127.0.0.1", false, false, opts);
    RawClient raw(sim.command_port());
    const auto& regs = vekta::getparm::dump_registers();
    const double reads = double(regs.size());

    std::uint16_t number = 1;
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
            sum += raw.read(number, kJoint, r.address());
            number = number >= 5000 ? 1 : number + 1;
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
    const double s = median(session_us), r = median(raw_us);
    fmt::print("register walk of one joint: {} reads, {} walks each\n", regs.size(), walks);
    fmt::print("get_servo_addr_16 walk : {:7.1f} us per read  ({:6.2f} ms per walk, median)\n", s, s * reads / 1000);
    fmt::print("raw ping-pong walk     : {:7.1f} us per read  ({:6.2f} ms per walk, median)\n", r, r * reads / 1000);
    fmt::print("ratio (walk / raw): {:.2f} (target <= 1.5)\n", s / r);
    arm.disconnect();
    sim.stop();
    return 0;
}
