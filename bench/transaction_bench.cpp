// One get_state transaction through the session against vekta-sim over
// loopback, beside a raw blocking-socket ping-pong of the same 7-byte request
// and 9-byte reply, in the same run. Prints per-call latency percentiles.
//   transaction_bench [ROUNDS]

#include "vekta/robot/base.hpp"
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

struct Stats {
    double p50_us, p99_us, mean_us;
};

Stats stats(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    return {us[us.size() / 2], us[us.size() * 99 / 100], sum / double(us.size())};
}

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
    // Request 1 of get_state with the right transaction number, blocking read of the 9-byte reply.
    void ping(std::uint16_t number) {
        const std::uint8_t req[7] = {std::uint8_t(number >> 8), std::uint8_t(number), 0, 2, 0, 1, 13};
        if (::send(fd_, req, sizeof req, 0) != 7) throw std::runtime_error("send");
        std::uint8_t buf[64];
        std::size_t got = 0;
        while (got < 9) {
            const ssize_t n = ::recv(fd_, buf + got, sizeof buf - got, 0);
            if (n <= 0) throw std::runtime_error("recv");
            got += std::size_t(n);
        }
    }

private:
    int fd_;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 20000;
    vekta::sim::SimulatorOptions so;
    so.command_port = 0;
    vekta::sim::Simulator sim(so);
    sim.start();

    vekta::BaseOptions opts{.enable_report = false, .timed_comm = false};
    opts.ports.control = sim.command_port();
    opts.forbid_uds = true;
    vekta::Base arm("127.0.0.1", false, false, opts);
    RawClient raw(sim.command_port());

    // Interleave blocks of both so machine noise hits them alike.
    std::vector<double> session_us, raw_us;
    session_us.reserve(std::size_t(rounds));
    raw_us.reserve(std::size_t(rounds));
    std::uint16_t number = 1;
    for (int i = 0; i < 200; ++i) (void)arm.get_state(), raw.ping(number++);  // warm-up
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
            raw.ping(number);
            number = number >= 5000 ? 1 : number + 1;
            raw_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    const Stats s = stats(session_us), r = stats(raw_us);
    fmt::print("get_state transaction : p50 {:7.1f} us  p99 {:7.1f} us  mean {:7.1f} us  ({} calls)\n", s.p50_us,
               s.p99_us, s.mean_us, session_us.size());
    fmt::print("raw ping-pong         : p50 {:7.1f} us  p99 {:7.1f} us  mean {:7.1f} us  ({} calls)\n", r.p50_us,
               r.p99_us, r.mean_us, raw_us.size());
    fmt::print("median ratio (transaction / raw): {:.2f} (target <= 1.5)\n", s.p50_us / r.p50_us);
    arm.disconnect();
    sim.stop();
    return 0;
}
