#pragma once
// Interrupting a blocking call from outside the library.
//
// Every wait of the library (transactions, motion and device waits, pause
// waits, connect attempts) wakes at least every INTERRUPT_POLL and asks
// interrupt_requested(). When the check says yes, the wait ends the way a
// cancelled wait ends (the call returns its timeout or wait-stopped code).
// The Python module installs a check that sees a pending Ctrl-C, so a
// KeyboardInterrupt ends a long call promptly; C++ applications may install
// their own (for example one that reads a flag set by a signal handler).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vekta {

/// The longest a wait sleeps between two interrupt checks.
inline constexpr std::chrono::milliseconds INTERRUPT_POLL{100};

/// A check asked from the waiting thread; it must be cheap and must not throw.
using InterruptCheck = bool (*)();

/// Installs the process-wide check (nullptr removes it). Thread-safe.
void set_interrupt_check(InterruptCheck check) noexcept;

/// True when the installed check asks the current wait to end. Always false
/// on the library's own threads (see ignore_interrupts_on_this_thread).
bool interrupt_requested() noexcept;

/// Marks the calling thread as one of the library's own (report, keep-alive,
/// receive and callback threads): their waits are never interrupted, so an
/// interrupt ends the caller's operation, not the session.
void ignore_interrupts_on_this_thread() noexcept;

/// How a bounded wait ended.
enum class WaitEnd {
    Satisfied,   ///< The predicate held.
    TimedOut,    ///< The deadline passed first.
    Interrupted  ///< An interrupt was requested first.
};

/// Waits on `cv` until `pred` holds, `deadline` passes, or an interrupt is
/// requested, waking at least every INTERRUPT_POLL. `lock` is held on return.
template <class Clock, class Duration, class Pred>
WaitEnd wait_interruptible(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           std::chrono::time_point<Clock, Duration> deadline, Pred pred) {
    while (!pred()) {
        const auto now = Clock::now();
        if (now >= deadline) return WaitEnd::TimedOut;
        const auto slice = std::min<typename Clock::duration>(
            deadline - now, std::chrono::duration_cast<typename Clock::duration>(INTERRUPT_POLL));
        cv.wait_for(lock, slice);
        if (pred()) break;
        if (interrupt_requested()) return WaitEnd::Interrupted;
    }
    return WaitEnd::Satisfied;
}

}  // namespace vekta
