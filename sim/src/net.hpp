#pragma once
// Thin POSIX socket helpers for the command server.

#include "vekta/utils/bytes.hpp"

#include <string>
#include <utility>

namespace vekta::sim {

/// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

/// A listening IPv4 TCP socket; port 0 picks a free port. Throws
/// std::system_error. `bound_port` receives the port actually bound.
UniqueFd listen_tcp(const std::string& address, int port, int& bound_port);

/// A listening local stream socket at `path`. A leftover file nobody listens
/// on is replaced; a live listener is an error (std::system_error).
UniqueFd listen_uds(const std::string& path);

/// True when something accepts connections at the local socket path.
bool uds_is_live(const std::string& path);

void set_tcp_nodelay(int fd);

/// Writes every byte; false when the peer is gone or the socket was shut down.
bool send_all(int fd, ByteView data);

/// An eventfd used to wake a poll() loop.
class Wakeup {
public:
    Wakeup();
    int fd() const { return fd_.get(); }
    void notify();
    void drain();

private:
    UniqueFd fd_;
};

}  // namespace vekta::sim
