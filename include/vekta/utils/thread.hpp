#pragma once
// Threads with an owner: every ManagedThread is joined by whoever holds it
// (at the latest by its destructor), and a thread never joins itself.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vekta {

/// A thread with an owner. The body runs at once on the new thread, which
/// ignores interrupt requests (it is one of the library's own); an exception
/// leaving the body is swallowed (bodies log their own errors).
/// join, join_for, finished and the destructor may be called from any
/// thread, also at the same time.
class ManagedThread {
public:
    /// Starts `body` on a new thread called `name`.
    ManagedThread(std::string name, std::function<void()> body);
    /// Joins (blocking until the body ends), unless destroyed on its own thread (then detaches).
    ~ManagedThread();                              // joins, unless destroyed on its own thread (then detaches)
    ManagedThread(const ManagedThread&) = delete;  ///< Not copyable: owns a thread.
    ManagedThread& operator=(const ManagedThread&) = delete;  ///< Not copyable.

    /// The name given at construction.
    const std::string& name() const { return name_; }
    /// Whether the body has returned (or thrown).
    bool finished() const;
    /// Whether the calling thread is this thread.
    bool is_current() const { return thread_.get_id() == std::this_thread::get_id(); }
    /// Waits at most `timeout_s` for the body to end, then joins; false when
    /// it is still running (or this is the calling thread).
    bool join_for(double timeout_s);
    /// Waits without limit; a no-op on the thread itself.
    void join();

private:
    std::string name_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::mutex join_m_;
    std::thread thread_;
};

/// Registry of a session's worker threads. Every operation is safe from any
/// thread at the same time.
class ThreadManage {
public:
    /// Lists a thread to be joined by join or join_all.
    void append(std::shared_ptr<ManagedThread> t);
    /// Takes a thread off the list (its holder joins it).
    void remove(const std::shared_ptr<ManagedThread>& t);
    /// Joins every listed thread with the timeout each, then empties the list.
    /// Threads that did not end in time stay owned here and are joined later.
    void join(double timeout_s);
    /// Takes the listed threads off the list, to be joined by join(threads, timeout).
    std::vector<std::shared_ptr<ManagedThread>> take();
    /// Joins `threads` with the timeout each; those that did not end in time
    /// (or are the calling thread) stay owned here and are joined later.
    void join(std::vector<std::shared_ptr<ManagedThread>> threads, double timeout_s);
    /// Threads now listed (not counting those left unfinished by join).
    std::size_t count() const;
    /// Joins everything still owned, without limit (the session's destructor).
    void join_all();

private:
    mutable std::mutex m_;
    std::vector<std::shared_ptr<ManagedThread>> threads_;
    std::vector<std::shared_ptr<ManagedThread>> unfinished_;
};

}  // namespace vekta
