#pragma once
// Stream port over TCP, or over the controller's local stream socket
// "/tmp/vektacontroller_uds_{port}" when that exists (Linux).

#include "vekta/comm/port.hpp"

#include <set>
#include <string>
#include <system_error>

namespace vekta {

struct SocketPortOptions {
    std::size_t rxque_max = 1024;
    bool heartbeat = false;
    int buffer_size = 1024;
    bool forbid_uds = false;
    /// The port kind; by default it follows the port number (502 and 503 are
    /// command ports, every other port a report port).
    std::optional<PortKind> kind{};
    /// Folder of the local stream sockets (tests point it elsewhere).
    std::string uds_dir = "/tmp";
};

class HeartBeatThread;

class SocketPort final : public Port {
public:
    /// Never throws: a failed open leaves the port not connected.
    SocketPort(std::string address, int port, SocketPortOptions options = {});
    ~SocketPort() override;

    const std::string& address() const { return address_; }
    int port_number() const { return port_; }
    /// True when the connection went over the local stream socket.
    bool is_uds() const { return is_uds_; }
    /// Why opening failed (e.g. "Connection refused", "timed out"); empty after a good open.
    const std::string& open_error() const { return open_error_; }
    /// The system's error code of a failed open, when there is one.
    std::error_code open_error_code() const { return open_error_code_; }

protected:
    ReadResult stream_read(std::uint8_t* buf, std::size_t n) override;
    void stream_write(ByteView data) override;
    void stream_shutdown() noexcept override;
    std::size_t stream_waiting() override;
    bool stream_wait_readable(std::chrono::milliseconds timeout) override;

private:
    int open_uds(const std::string& path);
    int open_tcp();

    std::string address_;
    int port_;
    int fd_ = -1;
    bool is_uds_ = false;
    std::string open_error_;
    std::error_code open_error_code_;
    std::unique_ptr<HeartBeatThread> heartbeat_;
};

/// Writes the 8-byte heartbeat frame once a second while the port is connected.
class HeartBeatThread {
public:
    explicit HeartBeatThread(Port& port);
    ~HeartBeatThread();  // stops and joins
    HeartBeatThread(const HeartBeatThread&) = delete;
    HeartBeatThread& operator=(const HeartBeatThread&) = delete;
    void stop();

    static constexpr std::array<std::uint8_t, 8> kFrame = {0, 0, 0, 1, 0, 2, 0, 0};

private:
    void run();
    Port& port_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

/// This host's addresses as text, starting from {"localhost", "127.0.0.1"}.
std::set<std::string> get_all_ips();

}  // namespace vekta
