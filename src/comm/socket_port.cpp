/*
 * Opens a stream connection to a controller, first through a local Unix socket and otherwise over
 * TCP, and supplies the read, write, wait and shutdown calls of the Port base. The constructor
 * does all the connecting and turns exceptions into stored error text and a port that is not
 * connected. The descriptor then stays the same until the destructor, which stops the heartbeat
 * and the base before closing it. The optional heartbeat thread sends through the port's own
 * write. A separate helper collects this host's IPv4 addresses.
 */
#include "comm/socket_port.hpp"

#include "utils/library_thread.hpp"

#include "vekta/config/vconf.hpp"
#include "vekta/utils/log.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vekta {

namespace {

PortKind kind_for(int port) {
    return (port == VCONF::SocketConf::TCP_CONTROL_PORT || port == VCONF::SocketConf::TCP_CONTROL_PORT_503)
               ? PortKind::MainSocket
               : PortKind::ReportSocket;
}

// A failed system call: "what: reason", with the reason and errno kept apart.
class SysError : public std::runtime_error {
public:
    SysError(const char* what, int err)
        : std::runtime_error(fmt::format("{}: {}", what, std::strerror(err))), reason(std::strerror(err)), code(err) {}
    // Refused connection: what() is "connect: Connection refused" for the log, reason is
    // "Connection refused" for open_error().
    std::string reason;
    int code;
};

// Reads errno, so call it straight after the failed call, before anything else can overwrite it.
SysError sys_error(const char* what) { return SysError(what, errno); }

// With these timeouts an idle recv fails with EAGAIN after 1 s, which stream_read reports as
// Timeout; a send that stalls that long makes stream_write throw.
void set_common_options(int fd) {
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    timeval tv{1, 0};  // each socket gets its own 1 s timeout
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Only a socket owned by root or by us counts as the controller's: /tmp is
// world-writable and anyone could plant a listener there.
bool trusted_uid(uid_t uid) { return uid == 0 || uid == ::getuid(); }

}  // namespace

SocketPort::SocketPort(std::string address, int port, SocketPortOptions options)
    : Port(options.rxque_max, options.kind.value_or(kind_for(port)), options.buffer_size),
      address_(std::move(address)),
      port_(port) {
    try {
        if (!options.forbid_uds) {
            const std::string path = fmt::format("{}/vektacontroller_uds_{}", options.uds_dir, port);
            fd_ = open_uds(path);
            if (fd_ >= 0) {
                is_uds_ = true;
                VLOG_INFO("{} connect {} success, uds_{}", port_type(), address_, port_);
            }
        }
        if (fd_ < 0) {
            fd_ = open_tcp();
            VLOG_INFO("{} connect {} success", port_type(), address_);
        }
        // fd_ must be set before this, since the stream_ methods use it. The heartbeat comes last
        // because its loop ends at once on a port that is not connected.
        start();
        if (options.heartbeat) heartbeat_ = std::make_unique<HeartBeatThread>(*this);
    } catch (const SysError& e) {
        // This handler has to stand before the std::exception one, its base class, or the error
        // code would be lost.
        open_error_ = e.reason;
        open_error_code_ = std::error_code(e.code, std::generic_category());
        VLOG_INFO("{} connect {} failed, {}", port_type(), address_, e.what());
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        connected_ = false;
    } catch (const std::exception& e) {
        // Name lookup failures arrive here; they carry no errno value, so open_error_code_ stays
        // empty.
        open_error_ = e.what();
        VLOG_INFO("{} connect {} failed, {}", port_type(), address_, e.what());
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        connected_ = false;
    }
}

SocketPort::~SocketPort() {
    // This only signals the heartbeat. reset() joins it, and that must happen before the close
    // because the thread writes through this port.
    if (heartbeat_) heartbeat_->stop();
    stop();
    heartbeat_.reset();
    if (fd_ >= 0) ::close(fd_);
}

// Any failure here is silent: the caller falls back to TCP.
int SocketPort::open_uds(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path is refused even if it leads to
    // a socket.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || !trusted_uid(st.st_uid)) return -1;
    sockaddr_un addr{};
    // An equal size is refused too, because the memcpy below also copies the terminating zero.
    if (path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    set_common_options(fd);
    ucred cred{};
    socklen_t len = sizeof cred;
    // The earlier check looked at the file, which may have been replaced since; SO_PEERCRED asks
    // the kernel about the peer actually connected.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !trusted_uid(cred.uid)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns a connected, blocking descriptor or throws. Only IPv4 is looked up and only the first
// result is tried.
int SocketPort::open_tcp() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port_);
    if (const int rc = ::getaddrinfo(address_.c_str(), service.c_str(), &hints, &res); rc != 0)
        throw std::runtime_error(fmt::format("getaddrinfo: {}", ::gai_strerror(rc)));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(res, ::freeaddrinfo);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw sys_error("socket");
    try {
        set_common_options(fd);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Connect with a 1 s limit, then back to blocking mode.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        if (::connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
            // EINPROGRESS is the normal answer of a non-blocking connect; the handshake continues
            // while poll waits.
            if (errno != EINPROGRESS) throw sys_error("connect");
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, 1000);
            // A poll that times out sets no errno, so the code is given explicitly.
            if (n == 0) throw SysError("connect", ETIMEDOUT);
            if (n < 0) throw sys_error("poll");
            // Writable means the attempt has ended, not that it succeeded; SO_ERROR holds the
            // outcome.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                errno = err;
                throw sys_error("connect");
            }
        }
        ::fcntl(fd, F_SETFL, flags);
        return fd;
    } catch (...) {
        ::close(fd);
        // fd_ is still -1 at this point, so the constructor's handler does not close the
        // descriptor a second time.
        throw;
    }
}

Port::ReadResult SocketPort::stream_read(std::uint8_t* buf, std::size_t n) {
    for (;;) {
        const ssize_t r = ::recv(fd_, buf, n, 0);
        if (r > 0) return {ReadResult::Data, static_cast<std::size_t>(r)};
        // Zero means the peer closed its side or stream_shutdown ran here.
        if (r == 0) return {ReadResult::Eof, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadResult::Timeout, 0};
        throw sys_error("recv");
    }
}

void SocketPort::stream_write(ByteView data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t r = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw sys_error("send");
        }
        // send may take only part: if 6 of 10 bytes go out, the next round sends 4 from offset 6.
        sent += static_cast<std::size_t>(r);
    }
}

std::size_t SocketPort::stream_waiting() {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

// A failed poll counts as ready: the read that follows reports the error.
bool SocketPort::stream_wait_readable(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    // Waits are capped before the narrowing to int: asking for 90,000 ms returns false after
    // 60,000 if nothing arrives.
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 60'000)));
    return n != 0 && !(n < 0 && errno == EINTR);
}

// The descriptor itself is released only in the destructor, after the
// receive thread has ended, so no thread ever touches a reused descriptor.
void SocketPort::stream_shutdown() noexcept {
    // Shutting down wakes a thread blocked in recv, which a plain close would not reliably do.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// --- heartbeat -----------------------------------------------------------------

HeartBeatThread::HeartBeatThread(Port& port)
    : port_(port), thread_([this, start = LibraryThreadStart()] {
          // The capture builds start on the creating thread; apply() runs on the new one. thread_
          // is declared last, so the mutex, condition variable and flag exist before run() uses
          // them.
          start.apply();
          run();
      }) {}

HeartBeatThread::~HeartBeatThread() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void HeartBeatThread::stop() {
    {
        // Without the lock the flag could change between run()'s check and its wait, and the
        // wake-up would be missed.
        std::lock_guard lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
}

void HeartBeatThread::run() {
    VLOG_DEBUG("{} heartbeat thread start", port_.port_type());
    std::unique_lock lock(m_);
    while (!stop_ && port_.connected()) {
        // Unlocked during the write, so a slow send does not hold up stop().
        lock.unlock();
        const int rc = port_.write(kFrame);
        lock.lock();
        if (rc != 0) break;
        // Returns early only when stop_ is set. The second counts from the end of the write, and a
        // failed write ends the loop for good.
        cv_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_; });
    }
    VLOG_DEBUG("{} heartbeat thread had stopped", port_.port_type());
}

// --- addresses -------------------------------------------------------------------

std::set<std::string> get_all_ips() {
    std::set<std::string> ips{"localhost", "127.0.0.1"};
    char host[256] = {};
    // The last byte is kept zero, so a cut-off host name still ends properly.
    if (::gethostname(host, sizeof host - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* res = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &res) == 0) {
            for (addrinfo* a = res; a; a = a->ai_next) {
                char text[INET_ADDRSTRLEN] = {};
                const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
                if (::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) && std::strncmp(text, "127.", 4) != 0)
                    ips.insert(text);
            }
            ::freeaddrinfo(res);
        }
    }
    // The local address of a route to the outside; connecting a UDP socket sends nothing.
    if (const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); fd >= 0) {
        timeval tv{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(53);
        ::inet_pton(AF_INET, "8.8.8.8", &remote.sin_addr);
        // Connecting makes the kernel pick a route and with it a source address, which getsockname
        // reads. Without a route this fails and nothing is added.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
            sockaddr_in local{};
            socklen_t len = sizeof local;
            char text[INET_ADDRSTRLEN] = {};
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
                ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
                ips.insert(text);
        }
        ::close(fd);
    }
    return ips;
}

}  // namespace vekta
