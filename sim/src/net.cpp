/*
 * Opens the listening TCP and Unix-domain sockets, sends whole buffers over connected ones, and
 * wraps an eventfd that can interrupt a poll() loop. A failed setup step throws std::system_error;
 * every new socket goes straight into a UniqueFd, so a throw half way closes it. Sending reports a
 * lost peer through its return value instead.
 */
#include "net.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vekta::sim {

namespace {

constexpr int kBacklog = 16;

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_un uds_address(const std::string& path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The comparison is >= because the terminating zero must fit too: with the 108-byte sun_path
    // of Linux, 107 characters is the longest path accepted.
    if (path.size() >= sizeof(sa.sun_path))
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "local socket path " + path);
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    return sa;
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

UniqueFd listen_tcp(const std::string& address, int port, int& bound_port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw std::system_error(EINVAL, std::generic_category(),
                                fmt::format("address {}: {}", address, ::gai_strerror(rc)));
    // Takes the first result only and copies it, so the list can be freed before any later step
    // throws. The AF_INET hint is what makes sockaddr_in the right size for this copy.
    sockaddr_in sa{};
    std::memcpy(&sa, found->ai_addr, sizeof(sa));
    ::freeaddrinfo(found);

    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw_errno("socket");
    const int one = 1;
    // Restarting on a fixed port must not wait for TIME_WAIT to pass.
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0)
        throw_errno(fmt::format("bind {}:{}", address, port));
    if (::listen(fd.get(), kBacklog) != 0) throw_errno("listen");
    // With port 0 the kernel chooses the port, so the address is read back from the bound socket.
    // bound_port stays untouched if any step throws.
    socklen_t len = sizeof(sa);
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) throw_errno("getsockname");
    bound_port = ntohs(sa.sin_port);
    return fd;
}

bool uds_is_live(const std::string& path) {
    const auto sa = uds_address(path);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0;
}

UniqueFd listen_uds(const std::string& path) {
    // The address is built first, so a path that is too long throws before anything is unlinked.
    // The live check must also come before unlink, which would otherwise take the name away from a
    // running listener.
    const auto sa = uds_address(path);
    if (uds_is_live(path))
        throw std::system_error(EADDRINUSE, std::generic_category(), "local socket " + path + " is in use");
    ::unlink(path.c_str());  // a leftover of a process that did not clean up
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw_errno("socket");
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) throw_errno("bind " + path);
    if (::listen(fd.get(), kBacklog) != 0) throw_errno("listen " + path);
    return fd;
}

void set_tcp_nodelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// Continues after partial sends and interrupted calls; empty data succeeds without a send.
// MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. After false, part of
// the data may already be on the wire.
bool send_all(int fd, ByteView data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) throw_errno("eventfd");
}

// Adds one to the eventfd counter, so several calls before a drain merge into one wake-up.
void Wakeup::notify() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_.get(), &one, sizeof(one));
}

// One read takes the whole counter and resets it to zero. The descriptor is non-blocking, so this
// returns at once when nothing is pending.
void Wakeup::drain() {
    std::uint64_t v = 0;
    [[maybe_unused]] auto n = ::read(fd_.get(), &v, sizeof(v));
}

}  // namespace vekta::sim
