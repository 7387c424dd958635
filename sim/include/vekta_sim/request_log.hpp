#pragma once
// What the simulator received: a bounded log of command requests that tests
// inspect (and can wait on), and running counters.

#include "vekta_sim/frame.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace vekta::sim {

struct LoggedRequest {
    std::uint64_t connection = 0;  ///< 1 for the first accepted connection, and so on
    std::uint16_t transaction = 0;
    std::uint16_t protocol = 0;
    std::uint8_t reg = 0;
    Bytes payload;
};

class RequestLog {
public:
    explicit RequestLog(std::size_t limit = 4096) : limit_(limit) {}

    void add(LoggedRequest entry);
    /// The retained entries, oldest first (the oldest are dropped past the limit).
    std::vector<LoggedRequest> entries() const;
    /// Retained entries for one register.
    std::vector<LoggedRequest> entries_for(std::uint8_t reg) const;
    /// Requests logged since start or the last clear, including dropped ones.
    std::uint64_t total() const;
    void clear();
    /// Blocks until total() reaches n; false on timeout.
    bool wait_for_total(std::uint64_t n, std::chrono::milliseconds timeout) const;

private:
    const std::size_t limit_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::deque<LoggedRequest> entries_;
    std::uint64_t total_ = 0;
};

struct CounterValues {
    std::uint64_t connections_accepted = 0;
    std::uint64_t requests = 0;  ///< command requests (heartbeats not included)
    std::uint64_t heartbeats = 0;
    std::uint64_t replies = 0;          ///< real replies written (injected frames not included)
    std::uint64_t refused = 0;          ///< replies carrying 0x08 from the handler
    std::uint64_t dropped = 0;          ///< requests left unanswered on purpose
    std::uint64_t injected_frames = 0;  ///< stale and heartbeat-style frames written
    std::uint64_t malformed = 0;        ///< connections closed for a broken length field
    std::uint64_t fault_closes = 0;     ///< connections closed by close_after / close_connections
};

class Counters {
public:
    std::atomic<std::uint64_t> connections_accepted{0};
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::uint64_t> heartbeats{0};
    std::atomic<std::uint64_t> replies{0};
    std::atomic<std::uint64_t> refused{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> injected_frames{0};
    std::atomic<std::uint64_t> malformed{0};
    std::atomic<std::uint64_t> fault_closes{0};

    CounterValues values() const;
};

}  // namespace vekta::sim
