#pragma once
// Bounded FIFO of received items. Readers and a producer blocked on a full
// queue wake on condition variables; `close` releases everyone. The items sit
// in a ring that grows up to the capacity, so a producer that keeps dropping
// the oldest item reuses its place and storage.

#include "vekta/utils/bytes.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace vekta {

/// Bounded FIFO of received byte strings between a port's receive thread and
/// its readers. Every operation is safe from any thread at the same time.
class RxQueue {
public:
    /// Timeout type of get.
    using Duration = std::chrono::steady_clock::duration;

    /// A queue holding at most `capacity` items (0 counts as 1).
    explicit RxQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    /// Appends the item, waiting for room while the queue is full.
    /// Returns false (item dropped) once the queue is closed.
    bool put_wait(Bytes item);
    /// Appends the item; when the queue is full the oldest item makes room.
    void put_drop_oldest(Bytes item);
    /// The same for a copy of `data`; a dropped item's storage holds the copy,
    /// so a producer outrunning its reader does not allocate.
    void put_copy_drop_oldest(ByteView data);
    /// Drops the oldest items until at most `keep` remain, then appends.
    void put_keep_last(Bytes item, std::size_t keep);

    /// The oldest item; waits at most `timeout` (forever when absent; not at
    /// all when zero or less). Empty on timeout or when the queue is closed and empty.
    std::optional<Bytes> get(std::optional<Duration> timeout);

    /// Empties the queue; a producer waiting for room proceeds.
    void clear();
    /// Wakes every waiter; later puts are dropped, gets return what is left.
    void close();
    /// Items now queued.
    std::size_t size() const;
    /// Most items the queue holds.
    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    mutable std::mutex m_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    // Ring of slots_.size() places (growing up to capacity_): count_ items from head_ on.
    void push_locked(Bytes&& item);
    Bytes pop_locked();
    void drop_oldest_locked();
    std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
    std::size_t tail() const { return (head_ + count_) % slots_.size(); }

    std::vector<Bytes> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool closed_ = false;
};

}  // namespace vekta
