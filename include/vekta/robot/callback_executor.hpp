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

/// Runs event callbacks off the firing thread. Chosen by the session option
/// `max_callback_thread_count` when connecting: below 0 a dispatcher, above 0
/// a pool. Every member may be called from any thread. A call that throws is
/// logged and the worker goes on with the next.
class CallbackExecutor {
public:
    /// How posted calls run.
    enum class Kind {
        Dispatcher,  ///< One thread; calls run one at a time in posting order.
        Pool         ///< Several threads; calls may run concurrently and in any order.
    };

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
    bool closed() const;  ///< True once close() was called.
    /// True on one of this executor's worker threads.
    bool on_worker_thread() const;

    Kind kind() const { return kind_; }                                     ///< Dispatcher or pool.
    int thread_count() const { return static_cast<int>(threads_.size()); }  ///< Worker threads started.

private:
    struct Shared;
    void join_others();

    const Kind kind_;
    std::shared_ptr<Shared> shared_;
    std::mutex join_m_;  // close may come from several threads at once
    std::vector<std::thread> threads_;
};

}  // namespace vekta
