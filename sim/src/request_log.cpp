/*
 * Keeps the latest requests in a queue capped at limit_, together with a running total, both
 * guarded by one mutex. Each addition wakes threads blocked in the waiting call, which watches the
 * total and not the queue length. Readers receive copies, so they can go through the entries
 * without holding the lock.
 */
#include "vekta_sim/request_log.hpp"

namespace vekta::sim {

void RequestLog::add(LoggedRequest entry) {
    {
        std::lock_guard lk(m_);
        entries_.push_back(std::move(entry));
        while (entries_.size() > limit_) entries_.pop_front();
        // Counts additions, not stored entries: with a limit of 2, three additions leave two
        // entries and a total of 3.
        ++total_;
    }
    cv_.notify_all();
}

std::vector<LoggedRequest> RequestLog::entries() const {
    std::lock_guard lk(m_);
    return {entries_.begin(), entries_.end()};
}

std::vector<LoggedRequest> RequestLog::entries_for(std::uint8_t reg) const {
    std::lock_guard lk(m_);
    std::vector<LoggedRequest> out;
    for (const auto& e : entries_)
        if (e.reg == reg) out.push_back(e);
    return out;
}

std::uint64_t RequestLog::total() const {
    std::lock_guard lk(m_);
    return total_;
}

void RequestLog::clear() {
    std::lock_guard lk(m_);
    entries_.clear();
    total_ = 0;
}

// The condition is tested before sleeping, so a total already reached returns true at once; false
// means the timeout ran out first.
bool RequestLog::wait_for_total(std::uint64_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, timeout, [&] { return total_ >= n; });
}

CounterValues Counters::values() const {
    return {connections_accepted.load(),
            requests.load(),
            heartbeats.load(),
            replies.load(),
            refused.load(),
            dropped.load(),
            injected_frames.load(),
            malformed.load(),
            fault_closes.load()};
}

}  // namespace vekta::sim
