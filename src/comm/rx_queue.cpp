#include "vekta/comm/rx_queue.hpp"

namespace vekta {

bool RxQueue::put_wait(Bytes item) {
    std::unique_lock lock(m_);
    not_full_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    not_empty_.notify_one();
    return true;
}

void RxQueue::put_drop_oldest(Bytes item) {
    {
        std::lock_guard lock(m_);
        if (closed_) return;
        while (items_.size() >= capacity_) items_.pop_front();
        items_.push_back(std::move(item));
    }
    not_empty_.notify_one();
}

void RxQueue::put_keep_last(Bytes item, std::size_t keep) {
    {
        std::lock_guard lock(m_);
        if (closed_) return;
        while (items_.size() > keep) items_.pop_front();
        items_.push_back(std::move(item));
    }
    not_empty_.notify_one();
}

std::optional<Bytes> RxQueue::get(std::optional<Duration> timeout) {
    std::unique_lock lock(m_);
    auto ready = [&] { return closed_ || !items_.empty(); };
    if (timeout) {
        if (!not_empty_.wait_for(lock, *timeout, ready)) return std::nullopt;
    } else {
        not_empty_.wait(lock, ready);
    }
    if (items_.empty()) return std::nullopt;
    Bytes item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return item;
}

void RxQueue::clear() {
    {
        std::lock_guard lock(m_);
        items_.clear();
    }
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
    return items_.size();
}

}  // namespace vekta
