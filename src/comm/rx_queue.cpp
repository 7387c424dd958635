/*
 * A ring of byte buffers passed between threads under one mutex. The put functions differ in what
 * they do when the ring is full: wait for room, discard the oldest items or trim to a given
 * number. get() takes items in the order they came and wakes one waiting producer. The _locked
 * helpers expect the caller to hold the mutex, and close() wakes all waiters, after which puts are
 * refused.
 */
#include "vekta/comm/rx_queue.hpp"

#include <algorithm>

namespace vekta {

void RxQueue::push_locked(Bytes&& item) {
    if (count_ == slots_.size()) {
        // Grow, oldest first: up to the capacity (past it only for a put_keep_last
        // told to keep that many).
        const std::size_t size = std::max(count_ + 1, std::min(capacity_, std::max<std::size_t>(4, 2 * slots_.size())));
        // With a capacity of 10, a full ring of 4 slots grows to 8 and then to 10. Items are moved
        // over starting at head_, so the oldest lands in slot 0 and head_ must become 0.
        std::vector<Bytes> grown(size);
        for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_ = std::move(grown);
        head_ = 0;
    }
    slots_[tail()] = std::move(item);
    ++count_;
}

Bytes RxQueue::pop_locked() {
    Bytes item = std::move(slots_[head_]);
    slots_[head_] = Bytes{};
    head_ = next(head_);
    --count_;
    return item;
}

void RxQueue::drop_oldest_locked() {
    slots_[head_] = Bytes{};
    head_ = next(head_);
    --count_;
}

bool RxQueue::put_wait(Bytes item) {
    std::unique_lock lock(m_);
    not_full_.wait(lock, [&] { return closed_ || count_ < capacity_; });
    if (closed_) return false;
    push_locked(std::move(item));
    lock.unlock();
    not_empty_.notify_one();
    return true;
}

void RxQueue::put_drop_oldest(Bytes item) {
    {
        std::lock_guard lock(m_);
        if (closed_) return;
        while (count_ >= capacity_) drop_oldest_locked();
        push_locked(std::move(item));
    }
    not_empty_.notify_one();
}

void RxQueue::put_copy_drop_oldest(ByteView data) {
    {
        std::lock_guard lock(m_);
        if (closed_) return;
        // A dropped item's storage takes the copy.
        Bytes item;
        while (count_ >= capacity_) {
            item = std::move(slots_[head_]);
            head_ = next(head_);
            --count_;
        }
        item.assign(data.begin(), data.end());
        push_locked(std::move(item));
    }
    not_empty_.notify_one();
}

void RxQueue::put_keep_last(Bytes item, std::size_t keep) {
    {
        std::lock_guard lock(m_);
        if (closed_) return;
        while (count_ > keep) drop_oldest_locked();
        // The new item comes on top of those kept: with five waiting and keep at 2, three are
        // dropped and three remain. A keep of 0 leaves just the new one.
        push_locked(std::move(item));
    }
    not_empty_.notify_one();
}

std::optional<Bytes> RxQueue::get(std::optional<Duration> timeout) {
    std::unique_lock lock(m_);
    auto ready = [&] { return closed_ || count_ > 0; };
    if (timeout) {
        // A timeout already spent does not wait: the kernel would still sleep
        // on the expired deadline, by its timer slack (tens of microseconds).
        const bool got = *timeout <= Duration::zero() ? ready() : not_empty_.wait_for(lock, *timeout, ready);
        if (!got) return std::nullopt;
    } else {
        not_empty_.wait(lock, ready);
    }
    // Only an empty queue ends here, after close(); items queued before the close are still handed
    // out.
    if (count_ == 0) return std::nullopt;
    Bytes item = pop_locked();
    lock.unlock();
    not_full_.notify_one();
    return item;
}

void RxQueue::clear() {
    {
        std::lock_guard lock(m_);
        while (count_ > 0) drop_oldest_locked();
        head_ = 0;
    }
    // Many slots may have come free at once, so all waiting producers are woken, not just one as
    // in get().
    not_full_.notify_all();
}

void RxQueue::close() {
    {
        std::lock_guard lock(m_);
        closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
}

std::size_t RxQueue::size() const {
    std::lock_guard lock(m_);
    return count_;
}

}  // namespace vekta
