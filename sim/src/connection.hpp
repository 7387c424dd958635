#pragma once
// One client connection of the command server, served by its own thread:
// reassemble requests, answer heartbeats, dispatch commands, apply faults.

#include "net.hpp"

#include "vekta_sim/faults.hpp"
#include "vekta_sim/handler_registry.hpp"
#include "vekta_sim/request_log.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vekta::sim {

/// What every connection works with; owned by the Simulator.
struct ServerParts {
    RobotModel& model;
    const HandlerRegistry& handlers;
    FaultInjector& faults;
    RequestLog& log;
    Counters& counters;
};

class Connection {
public:
    Connection(std::uint64_t id, UniqueFd fd, ServerParts parts, std::function<void()> on_exit);
    ~Connection();  // shuts down and joins
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    /// Ends the connection: wakes blocked reads, writes and reply delays.
    void shutdown();
    bool finished() const { return finished_.load(); }
    void join();
    std::uint64_t id() const { return id_; }

private:
    enum class After { Continue, Close };

    void run();
    After handle(const Request& request);
    After answer_command(const Request& request);
    bool write(ByteView frame);
    /// Waits unless the connection is shut down first; false when shut down.
    bool pause(Millis d);

    const std::uint64_t id_;
    UniqueFd fd_;
    ServerParts parts_;
    std::function<void()> on_exit_;
    std::mutex m_;
    std::condition_variable cv_;
    bool closing_ = false;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace vekta::sim
