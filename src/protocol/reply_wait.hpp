#pragma once
// The waiting half of a transaction, shared by both framings: reply items are
// taken from the port until the deadline, and a port that has closed ends the
// wait at once (nothing more can arrive). The port is read in slices, so an
// interrupt request ends the wait as a timeout would.

#include "vekta/comm/port.hpp"
#include "vekta/utils/interrupt.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

namespace vekta {

class ReplyWait {
public:
    ReplyWait(Port& port, double timeout_s)
        : port_(port),
          deadline_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(timeout_s))) {}

    /// The next item; empty once the deadline has passed, the port is closed
    /// or an interrupt is requested.
    std::optional<Bytes> next() {
        constexpr double slice = std::chrono::duration<double>(INTERRUPT_POLL).count();
        for (;;) {
            const double remaining =
                std::chrono::duration<double>(deadline_ - std::chrono::steady_clock::now()).count();
            if (remaining <= 0) return std::nullopt;
            if (auto item = port_.read(std::min(remaining, slice))) return item;
            if (!port_.connected() || interrupt_requested()) return std::nullopt;
        }
    }

private:
    Port& port_;
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace vekta
