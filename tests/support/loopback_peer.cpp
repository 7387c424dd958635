/*
 * Serves one client at a time from a background thread, which polls the listening socket until
 * somebody connects and then that client's socket, passing each received chunk to the handler.
 * Test threads send, wait for bytes and drop the client meanwhile; the mutex guards the
 * descriptors and the received bytes, and the condition variable wakes waiters when either
 * changes. Dropping a client takes two steps: close_client() shuts it down and retires the
 * descriptor, and the loop closes it on its next round.
 */
#include "loopback_peer.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vekta::test {

LoopbackPeer::LoopbackPeer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, so bind picks a free one; getsockname below reads back which.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 4) != 0)
        throw std::runtime_error("loopback peer: bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because run() uses the listening socket at once.
    thread_ = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
    // The loop's poll gives up after 20 ms, so it sees the flag soon even when idle. Joining comes
    // before closing, so no descriptor goes away under the thread.
    stop_ = true;
    thread_.join();
    for (const int fd : {client_fd_, retired_fd_})
        if (fd >= 0) ::close(fd);
    ::close(listen_fd_);
}

void LoopbackPeer::run() {
    Bytes buf(4096);
    while (!stop_) {
        int fd;
        {
            std::lock_guard lock(m_);
            // Only this thread reads, so only this thread closes: a descriptor
            // closed elsewhere could be reused under a pending recv.
            if (retired_fd_ >= 0) {
                ::close(retired_fd_);
                retired_fd_ = -1;
            }
            fd = client_fd_;
        }
        // While a client is connected the listening socket is not polled; a second connection
        // waits in the backlog until the first ends.
        pollfd p{fd >= 0 ? fd : listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        if (fd < 0) {
            const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            {
                std::lock_guard lock(m_);
                client_fd_ = c;
            }
            ++connections_;
            cv_.notify_all();
            continue;
        }
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) {
            close_client();
            continue;
        }
        Bytes chunk(buf.begin(), buf.begin() + n);
        {
            std::lock_guard lock(m_);
            received_.insert(received_.end(), chunk.begin(), chunk.end());
        }
        cv_.notify_all();
        // Called without the lock, since the handler may call send(), which takes the same mutex.
        if (handler_) handler_(*this, chunk);
    }
}

bool LoopbackPeer::send(ByteView data) {
    std::unique_lock lock(m_);
    // Waiting releases the mutex, which lets the reading thread store a newly accepted client.
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return client_fd_ >= 0; })) return false;
    return ::send(client_fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

void LoopbackPeer::close_client() {
    std::lock_guard lock(m_);
    if (client_fd_ >= 0) {
        // Ends the connection at once; the reading thread closes the descriptor.
        ::shutdown(client_fd_, SHUT_RDWR);
        retired_fd_ = client_fd_;
        client_fd_ = -1;
    }
}

Bytes LoopbackPeer::wait_received(std::size_t n, double timeout_s) {
    std::unique_lock lock(m_);
    // The result is ignored: after a timeout the caller gets whatever has arrived, possibly fewer
    // than n bytes.
    cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] { return received_.size() >= n; });
    return received_;
}

Bytes reply_frame(int number, int prot, int reg, int state, ByteView payload) {
    // The length counts the register, the state byte and the payload: 3 payload bytes give length
    // 5 and a frame of 11 bytes.
    const std::size_t length = 2 + payload.size();
    Bytes f;
    f.reserve(8 + payload.size());
    for (const auto v : {number >> 8, number, prot >> 8, prot, int(length >> 8), int(length), reg, state})
        f.push_back(std::uint8_t(v));
    for (const std::uint8_t b : payload) f.push_back(b);
    return f;
}

}  // namespace vekta::test
