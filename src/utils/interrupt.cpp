/*
 * Keeps one process-wide check that long waits such as wait_move poll, with an opt-out for each
 * thread.
 */
#include "vekta/utils/interrupt.hpp"

#include <atomic>

namespace vekta {

namespace {
std::atomic<InterruptCheck> g_check{nullptr};
thread_local bool t_ignored = false;
}  // namespace

void set_interrupt_check(InterruptCheck check) noexcept { g_check.store(check, std::memory_order_release); }

void ignore_interrupts_on_this_thread() noexcept { t_ignored = true; }

bool interrupt_requested() noexcept {
    // Tested first, so an opted-out thread never runs the check.
    if (t_ignored) return false;
    const InterruptCheck check = g_check.load(std::memory_order_acquire);
    return check != nullptr && check();
}

}  // namespace vekta
