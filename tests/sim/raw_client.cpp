/*
 * Connects to a TCP port or a Unix socket, sends raw bytes and collects what comes back under a
 * time limit. The two factories throw when no connection is made; otherwise the RawClient they
 * return owns the descriptor and closes it on destruction. The reading loops fix one deadline at
 * the start, so bytes that trickle in cannot stretch the wait, and they poll before each receive
 * because the descriptor is blocking. A read that times out drops the bytes it has already taken,
 * so the stream may then stand in the middle of a frame.
 */
#include "raw_client.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vekta::sim::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait forever". With 0 it still reports
// data that has already arrived.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Every character that is not a hex digit is dropped, so "0x0D" leaves the three digits 00D and
// throws.
Bytes hex(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    if (digits.size() % 2) throw std::invalid_argument(fmt::format("odd hex text \"{}\"", text));
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex_of(ByteView bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) out += fmt::format("{}{:02X}", i ? " " : "", bytes[i]);
    return out;
}

RawClient RawClient::tcp(int port, const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        ::close(fd);
        throw std::runtime_error(fmt::format("connect {}:{}: {}", address, port, std::strerror(errno)));
    }
    // Small requests go out at once instead of waiting for earlier data to be acknowledged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return RawClient(fd);
}

RawClient RawClient::uds(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The copy stops one byte short of the zeroed array, which keeps the path terminated.
    std::strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        ::close(fd);
        throw std::runtime_error(fmt::format("connect {}: {}", path, std::strerror(errno)));
    }
    return RawClient(fd);
}

// The source is left with -1, which its destructor skips; otherwise the descriptor would be closed
// twice.
RawClient::RawClient(RawClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

void RawClient::send(ByteView bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed peer into an error instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error(fmt::format("send: {}", std::strerror(errno)));
        sent += static_cast<std::size_t>(n);
    }
}

std::optional<Bytes> RawClient::read_exact(std::size_t n, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
        // Asks for no more than is still wanted, so the start of a following frame stays in the
        // socket for the next read.
        const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
        if (r <= 0) return std::nullopt;
        got += static_cast<std::size_t>(r);
    }
    return out;
}

std::optional<Bytes> RawClient::read_frame(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    auto header = read_exact(6, timeout);
    if (!header) return std::nullopt;
    // The length counts the bytes after the six-byte header: 00 06 in bytes 4 and 5 means a frame
    // of 12 bytes. A length of 0 yields the header alone.
    const std::size_t length = bytes_to_u16(header->data() + 4);
    auto body = read_exact(length, Millis(remaining_ms(deadline)));
    if (!body) return std::nullopt;
    header->insert(header->end(), body->begin(), body->end());
    return header;
}

std::optional<Bytes> RawClient::exchange_hex(std::string_view request, Millis timeout) {
    // The reply is simply the next frame in the stream and is not matched to the request, so
    // earlier replies must have been read first.
    send_hex(request);
    return read_frame(timeout);
}

std::optional<std::string> RawClient::read_until(std::string_view marker, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string out;
    char buf[4096];
    // Searches all the text gathered so far, so a marker split over two reads is found.
    while (out.find(marker) == std::string::npos) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
        const ssize_t r = ::recv(fd_, buf, sizeof(buf), 0);
        if (r <= 0) return std::nullopt;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

std::optional<std::string> RawClient::read_to_close(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
        const ssize_t r = ::recv(fd_, buf, sizeof(buf), 0);
        // A receive error such as a reset ends the text just as an orderly close does.
        if (r <= 0) return out;
        out.append(buf, static_cast<std::size_t>(r));
    }
}

bool RawClient::quiet_for(Millis quiet) {
    pollfd p{fd_, POLLIN, 0};
    // A closed peer also makes the socket readable, so only a poll result of 0 means both silent
    // and open. Nothing is consumed here.
    return ::poll(&p, 1, static_cast<int>(quiet.count())) == 0;
}

bool RawClient::closed_within(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    std::uint8_t buf[256];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
        const ssize_t r = ::recv(fd_, buf, sizeof(buf), 0);
        if (r <= 0) return true;
    }
}

}  // namespace vekta::sim::test
