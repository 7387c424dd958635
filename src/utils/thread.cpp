/*
 * Runs a body on its own thread, records when it has ended, and keeps lists of such threads so
 * that they can be joined with or without a time limit. The end flag under m_ is what makes a
 * timed join possible, since std::thread has none. Threads that outlast a timed join move from
 * threads_ to unfinished_, where join_all() still finds them.
 */
#include "vekta/utils/thread.hpp"

#include "utils/library_thread.hpp"

#include <cxxabi.h>

#include <algorithm>

namespace vekta {

ManagedThread::ManagedThread(std::string name, std::function<void()> body) : name_(std::move(name)) {
    // The LibraryThreadStart is built on the creating thread and applied on the new one, before
    // the body.
    thread_ = std::thread([this, body = std::move(body), start = LibraryThreadStart()] {
        start.apply();
        auto finish = [this] {
            {
                std::lock_guard lock(m_);
                finished_ = true;
            }
            cv_.notify_all();
        };
        try {
            // A forced unwind must be rethrown, as glibc aborts the process when a handler
            // swallows it; finish() runs first so that join_for() still wakes.
            body();
        } catch (abi::__forced_unwind&) {
            finish();
            throw;  // the thread is being ended (e.g. by an interpreter shutting down)
        } catch (...) {
            // A worker's failure must not take the process down; bodies log their own errors.
        }
        finish();
    });
}

ManagedThread::~ManagedThread() {
    std::lock_guard lock(join_m_);
    if (!thread_.joinable()) return;
    if (is_current())
        thread_.detach();
    else
        thread_.join();
}

bool ManagedThread::finished() const {
    std::lock_guard lock(m_);
    return finished_;
}

bool ManagedThread::join_for(double timeout_s) {
    if (is_current()) return false;
    {
        std::unique_lock lock(m_);
        // Returns at once when the body has already ended, so a timeout of 0 acts as a poll.
        if (!cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] { return finished_; })) return false;
    }
    // join_m_ makes concurrent joiners take turns; the later one finds the thread no longer
    // joinable.
    std::lock_guard lock(join_m_);
    if (thread_.joinable()) thread_.join();
    return true;
}

void ManagedThread::join() {
    if (is_current()) return;
    std::lock_guard lock(join_m_);
    if (thread_.joinable()) thread_.join();
}

void ThreadManage::append(std::shared_ptr<ManagedThread> t) {
    std::lock_guard lock(m_);
    threads_.push_back(std::move(t));
}

void ThreadManage::remove(const std::shared_ptr<ManagedThread>& t) {
    std::lock_guard lock(m_);
    threads_.erase(std::remove(threads_.begin(), threads_.end(), t), threads_.end());
}

void ThreadManage::join(double timeout_s) { join(take(), timeout_s); }

std::vector<std::shared_ptr<ManagedThread>> ThreadManage::take() {
    std::vector<std::shared_ptr<ManagedThread>> listed;
    std::lock_guard lock(m_);
    listed.swap(threads_);
    return listed;
}

// The limit holds per thread, not in total: three stuck threads at 2 s each take about 6 s. No
// list lock is held while waiting.
void ThreadManage::join(std::vector<std::shared_ptr<ManagedThread>> listed, double timeout_s) {
    std::vector<std::shared_ptr<ManagedThread>> left;
    for (auto& t : listed)
        if (!t->join_for(timeout_s)) left.push_back(t);
    std::lock_guard lock(m_);
    std::erase_if(unfinished_, [](const auto& t) { return t->finished() && !t->is_current(); });
    unfinished_.insert(unfinished_.end(), left.begin(), left.end());
}

std::size_t ThreadManage::count() const {
    std::lock_guard lock(m_);
    return threads_.size();
}

void ThreadManage::join_all() {
    std::vector<std::shared_ptr<ManagedThread>> all;
    {
        std::lock_guard lock(m_);
        all.swap(threads_);
        all.insert(all.end(), unfinished_.begin(), unfinished_.end());
        unfinished_.clear();
    }
    for (auto& t : all) t->join();
}

}  // namespace vekta
