#pragma once
// Waiting for the report stream to show what a test has just commanded.
//
// A report built before a command may reach the session after the command's
// reply and show the arm as it was; the session's stored state then goes back
// for a moment. Once a report shows the new state, the ones built after it
// show it too (while the arm itself does not change it).

#include "eventually.hpp"

#include "vekta/robot/base.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace vekta::test {

/// True once a report callback of `arm` has seen a payload (the default
/// report subscription: state, error and warning codes, joints, ...) for which
/// `shows` holds; false after `seconds`.
inline bool eventually_reported(Base& arm, std::function<bool(const EventPayload&)> shows, double seconds = 30.0) {
    // Shared with the callback, which stays registered while reports go on
    // after the caller has returned.
    struct Seen {
        std::function<bool(const EventPayload&)> shows;
        std::atomic<bool> seen{false};
    };
    auto seen = std::make_shared<Seen>();
    seen->shows = std::move(shows);
    arm.register_report_callback(Callback([seen](const EventPayload& p) {
        if (!seen->seen && seen->shows(p)) seen->seen = true;
    }));
    return eventually([&] { return seen->seen.load(); }, seconds);
}

}  // namespace vekta::test
