#pragma once
// Bounded FIFO of received items. Readers and a producer blocked on a full
// queue wake on condition variables; `close` releases everyone.

#include "vekta/utils/bytes.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace vekta {

class RxQueue {
public:
    using Duration = std::chrono::steady_clock::duration;

    explicit RxQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    /// Appends the item, waiting for room while the queue is full.
    /// Returns false (item dropped) once the queue is closed.
    bool put_wait(Bytes item);
    /// Appends the item; when the queue is full the oldest item makes room.
    void put_drop_oldest(Bytes item);
    /// Drops the oldest items until at most `keep` remain, then appends.
    void put_keep_last(Bytes item, std::size_t keep);

    /// The oldest item; waits at most `timeout` (forever when absent).
    /// Empty on timeout or when the queue is closed and empty.
    std::optional<Bytes> get(std::optional<Duration> timeout);

    /// Empties the queue; a producer waiting for room proceeds.
    void clear();
    /// Wakes every waiter; later puts are dropped, gets return what is left.
    void close();
    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    mutable std::mutex m_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<Bytes> items_;
    bool closed_ = false;
};

}  // namespace vekta
