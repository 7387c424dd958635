#pragma once
// Shared by the loopback benchmarks: an in-process simulator on free ports,
// session options that reach it, and a raw blocking-socket client that is the
// floor a session transaction (or a report's way to its callback) is measured
// against.

#include "vekta/robot/options.hpp"
#include "vekta_sim/simulator.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vekta::bench {

/// A started simulator on free ports (command port only unless `reports`).
inline std::unique_ptr<sim::Simulator> start_simulator(bool reports = false) {
    sim::SimulatorOptions so;
    so.command_port = 0;
    so.reports_enabled = reports;
    so.reports.real_port = so.reports.normal_port = so.reports.rich_port = 0;
    auto s = std::make_unique<sim::Simulator>(so);
    s->start();
    return s;
}

/// Options for a quiet session against `s`: no reports, no keep-alive queries.
inline BaseOptions quiet_session(const sim::Simulator& s) {
    BaseOptions o{.enable_report = false, .timed_comm = false};
    o.ports.control = s.command_port();
    o.forbid_uds = true;
    return o;
}

/// One request written, the whole fixed-size reply read back, blocking.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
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

    /// Sends `request` with the next transaction number in its first two bytes
    /// and reads `reply_size` bytes into `reply`.
    void exchange(std::vector<std::uint8_t> request, std::uint8_t* reply, std::size_t reply_size) {
        request[0] = std::uint8_t(number_ >> 8);
        request[1] = std::uint8_t(number_);
        number_ = number_ >= 5000 ? 1 : number_ + 1;
        if (::send(fd_, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            throw std::runtime_error("send");
        if (!read(reply, reply_size)) throw std::runtime_error("recv");
    }

    /// Reads exactly `size` bytes, blocking; false once the peer has gone.
    bool read(std::uint8_t* out, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(fd_, out + got, size - got, 0);
            if (n <= 0) return false;
            got += std::size_t(n);
        }
        return true;
    }

    /// Ends the connection both ways, waking a reader blocked in `read`.
    void shutdown() { ::shutdown(fd_, SHUT_RDWR); }

private:
    int fd_;
    std::uint16_t number_ = 1;
};

struct Percentiles {
    double p50, p99, mean;
};

inline Percentiles percentiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {v[v.size() / 2], v[v.size() * 99 / 100], sum / double(v.size())};
}

}  // namespace vekta::bench
