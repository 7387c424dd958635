#pragma once
// A controller stand-in on a loopback port: it cuts the received bytes into
// request frames, records them and answers each one as a script says.

#include "loopback_peer.hpp"
#include "comm/socket_port.hpp"
#include "protocol/vobus_cmd_tcp.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vekta::test {

struct Request {
    int number = 0, prot = 0, reg = 0;
    Bytes payload;
};

struct Answer {
    int state = 0;
    Bytes payload;
    double delay_s = 0;  // the answer leaves this long after the request came
};

class FakeController {
public:
    /// No answer when the script returns nothing.
    using Script = std::function<std::optional<Answer>(const Request&)>;
    /// Writes whatever it likes (stale frames, several frames, garbage) per request.
    using RawScript = std::function<void(LoopbackPeer&, const Request&)>;

    explicit FakeController(Script script = [](const Request&) { return std::optional<Answer>(Answer{}); })
        : FakeController(RawScript([script = std::move(script)](LoopbackPeer& p, const Request& r) {
              if (auto a = script(r)) {
                  if (a->delay_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(a->delay_s));
                  p.send(reply_frame(r.number, r.prot, r.reg, a->state, a->payload));
              }
          })) {}
    explicit FakeController(RawScript script)
        : script_(std::move(script)), peer_([this](LoopbackPeer& p, const Bytes& chunk) { on_chunk(p, chunk); }) {}

    int port() const { return peer_.port(); }
    LoopbackPeer& peer() { return peer_; }
    std::vector<Request> requests() {
        std::lock_guard lock(m_);
        return requests_;
    }

private:
    void on_chunk(LoopbackPeer& p, const Bytes& chunk) {
        pending_.insert(pending_.end(), chunk.begin(), chunk.end());
        while (pending_.size() >= 7) {
            const std::size_t len = bytes_to_u16(pending_.data() + 4);
            if (pending_.size() < 6 + len) break;
            const auto end = pending_.begin() + 6 + static_cast<long>(len);
            Request r{bytes_to_u16(pending_.data()), bytes_to_u16(pending_.data() + 2), pending_[6],
                      Bytes(pending_.begin() + 7, end)};
            pending_.erase(pending_.begin(), end);
            {
                std::lock_guard lock(m_);
                requests_.push_back(r);
            }
            script_(p, r);
        }
    }

    RawScript script_;
    Bytes pending_;
    std::mutex m_;
    std::vector<Request> requests_;
    LoopbackPeer peer_;
};

/// A TCP command channel connected to a fake controller.
struct FakeChannel {
    explicit FakeChannel(int port)
        : stream(std::make_shared<SocketPort>("127.0.0.1", port,
                                              SocketPortOptions{.forbid_uds = true, .kind = PortKind::MainSocket})),
          cmd(stream) {}
    std::shared_ptr<SocketPort> stream;
    VobusCmdTcp cmd;
};

}  // namespace vekta::test
