// Dispatcher thread and worker pool for subscriber calls. Workers sleep on a
// condition variable while the queue is empty; closing drains the queue first
// so that the last notifications of a session (connect-changed on disconnect)
// still reach their subscribers.

#include "vekta/robot/callback_executor.hpp"
#include "utils/library_thread.hpp"

#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <condition_variable>
#include <deque>

namespace vekta {

struct CallbackExecutor::Shared {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    bool closed = false;
    std::vector<std::thread::id> worker_ids;

    // Workers hold the shared state themselves, so a worker outlives the
    // executor object safely when the executor is destroyed on that worker.
    static void run(const std::shared_ptr<Shared>& self) {
        std::unique_lock lock(self->m);
        for (;;) {
            self->cv.wait(lock, [&] { return self->closed || !self->queue.empty(); });
            if (self->queue.empty()) return;  // closed and drained
            auto task = std::move(self->queue.front());
            self->queue.pop_front();
            lock.unlock();
            try {
                task();
            } catch (abi::__forced_unwind&) {
                throw;  // the thread is being ended (e.g. by an interpreter shutting down)
            } catch (const std::exception& e) {
                // Calls off the firing thread are not reported to the session.
                VLOG_DEBUG("callback on executor raised: {}", e.what());
            } catch (...) {
                VLOG_DEBUG("callback on executor raised an unknown exception");
            }
            lock.lock();
        }
    }
};

CallbackExecutor::CallbackExecutor(Kind kind, int threads) : kind_(kind), shared_(std::make_shared<Shared>()) {
    const int n = kind == Kind::Dispatcher ? 1 : std::max(threads, 1);
    std::lock_guard lock(shared_->m);  // worker ids are complete before any worker looks
    threads_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        threads_.emplace_back([s = shared_, start = LibraryThreadStart()] {
            start.apply();
            Shared::run(s);
        });
        shared_->worker_ids.push_back(threads_.back().get_id());
    }
}

CallbackExecutor::~CallbackExecutor() {
    close();
    std::lock_guard lock(join_m_);
    for (auto& t : threads_)
        if (t.joinable()) t.detach();  // destroyed on a worker: the workers drain and end by themselves
}

bool CallbackExecutor::post(std::function<void()>&& task) {
    {
        std::lock_guard lock(shared_->m);
        if (shared_->closed) return false;
        shared_->queue.push_back(std::move(task));
    }
    shared_->cv.notify_one();
    return true;
}

void CallbackExecutor::close() {
    {
        std::lock_guard lock(shared_->m);
        shared_->closed = true;
    }
    shared_->cv.notify_all();
    join_others();
}

bool CallbackExecutor::closed() const {
    std::lock_guard lock(shared_->m);
    return shared_->closed;
}

bool CallbackExecutor::on_worker_thread() const {
    const auto me = std::this_thread::get_id();
    std::lock_guard lock(shared_->m);
    return std::find(shared_->worker_ids.begin(), shared_->worker_ids.end(), me) != shared_->worker_ids.end();
}

void CallbackExecutor::join_others() {
    // A worker that closes its own executor only signals: joining the other
    // workers from here could wait on one that is closing it at the same time.
    if (on_worker_thread()) return;
    std::lock_guard lock(join_m_);
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

}  // namespace vekta
