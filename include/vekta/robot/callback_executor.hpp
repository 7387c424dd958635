#pragma once
// Runs posted subscriber calls off the firing thread: a dispatcher (one
// thread, calls run one at a time in posting order) or a pool of worker
// threads (calls may run concurrently and in any order).

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vekta {

class CallbackExecutor {
public:
    enum class Kind { Dispatcher, Pool };

    /// A dispatcher always has one thread; a pool has `threads` (at least one).
    CallbackExecutor(Kind kind, int threads);
    /// Closes; when destroyed on one of its own threads, that thread is let go
    /// (it holds what it still needs and ends by itself).
    ~CallbackExecutor();
    CallbackExecutor(const CallbackExecutor&) = delete;
    CallbackExecutor& operator=(const CallbackExecutor&) = delete;

    /// Queues the call (moving it away); false once the executor is closed,
    /// and then `task` is left untouched for the caller to run.
    bool post(std::function<void()>&& task);
    /// Stops taking calls and lets the queued ones run. From any other thread
    /// it then joins the workers; from a worker it only signals (the workers
    /// are joined by a later close from outside, or let go by the destructor).
    /// Safe to call repeatedly.
    void close();
    bool closed() const;
    /// True on one of this executor's worker threads.
    bool on_worker_thread() const;

    Kind kind() const { return kind_; }
    int thread_count() const { return static_cast<int>(threads_.size()); }

private:
    struct Shared;
    void join_others();

    const Kind kind_;
    std::shared_ptr<Shared> shared_;
    std::mutex join_m_;  // close may come from several threads at once
    std::vector<std::thread> threads_;
};

}  // namespace vekta
