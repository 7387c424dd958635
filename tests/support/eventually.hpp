#pragma once
// Waiting for a condition in a test. A test waits for the state it expects
// with a generous limit, never for a fixed time: the suite runs on busy
// machines where a tick can come late.

#include <chrono>
#include <ratio>
#include <thread>
#include <utility>

namespace vekta::test {

/// Polls `cond` every few milliseconds until it holds or `limit` passes;
/// true when it held (checked once more at the limit).
template <class Pred, class Rep, class Period>
bool eventually(Pred&& cond, std::chrono::duration<Rep, Period> limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

/// The same with the limit in seconds (30 s when not given).
template <class Pred>
bool eventually(Pred&& cond, double seconds = 30.0) {
    return eventually(std::forward<Pred>(cond), std::chrono::duration<double>(seconds));
}

}  // namespace vekta::test
