#pragma once
// A scripted TCP peer on a free loopback port: accepts one connection at a
// time, hands every chunk it receives to a handler and sends what it is told.

#include "vekta/utils/bytes.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vekta::test {

class LoopbackPeer {
public:
    /// Called with each received chunk; may call send() from inside.
    using Handler = std::function<void(LoopbackPeer&, const Bytes&)>;

    explicit LoopbackPeer(Handler handler = {});
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }
    /// Sends to the current client (waits up to 20 s for one to connect).
    bool send(ByteView data);
    bool send(std::initializer_list<std::uint8_t> data) { return send(Bytes(data)); }
    /// Closes the current client connection.
    void close_client();
    /// Waits until at least n bytes arrived in total (or the timeout passed).
    Bytes wait_received(std::size_t n, double timeout_s = 20.0);
    std::size_t connections() const { return connections_; }

private:
    void run();
    int listen_fd_ = -1;
    int port_ = 0;
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex m_;
    std::condition_variable cv_;
    int client_fd_ = -1;
    int retired_fd_ = -1;  // shut down, closed by the reading thread
    Bytes received_;
    std::thread thread_;
};

/// A command reply frame: number, protocol id, register, state byte, payload.
Bytes reply_frame(int number, int prot, int reg, int state, ByteView payload = {});

}  // namespace vekta::test
