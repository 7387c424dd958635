/*
 * Keeps one set of fault settings behind a mutex and turns it, request by request, into a decision
 * on how the simulator should misbehave. Setters, apply and clear change the settings, while
 * decide reads them and also uses up the two counted ones, drop_next and close_after. Asking for a
 * decision therefore changes state, so decide should run once per request.
 */
#include "vekta_sim/faults.hpp"

#include <algorithm>

namespace vekta::sim {

void FaultInjector::drop_next(int n) {
    std::lock_guard lk(m_);
    s_.drop_next = std::max(0, n);
}

void FaultInjector::drop_register(std::uint8_t reg, bool drop) {
    std::lock_guard lk(m_);
    if (drop)
        s_.drop_registers.insert(reg);
    else
        s_.drop_registers.erase(reg);
}

void FaultInjector::set_stale_replies(int k) {
    std::lock_guard lk(m_);
    s_.stale_replies = std::max(0, k);
}

void FaultInjector::set_heartbeat_first(bool on) {
    std::lock_guard lk(m_);
    s_.heartbeat_first = on;
}

void FaultInjector::set_forced_state_bits(std::uint8_t bits) {
    std::lock_guard lk(m_);
    s_.force_state_bits = bits;
}

void FaultInjector::set_truncate(int n) {
    std::lock_guard lk(m_);
    s_.truncate = std::max(0, n);
}

void FaultInjector::set_extend(int n) {
    std::lock_guard lk(m_);
    s_.extend = std::max(0, n);
}

void FaultInjector::close_after(int n) {
    std::lock_guard lk(m_);
    // -1 means disarmed, so a negative count switches the fault off, whereas 0 closes on the next
    // request that gets past the register checks in decide.
    s_.close_after = std::max(-1, n);
}

void FaultInjector::set_reply_delay(Millis delay) {
    std::lock_guard lk(m_);
    s_.reply_delay = std::max(Millis{0}, delay);
}

void FaultInjector::set_frame_gap(Millis gap) {
    std::lock_guard lk(m_);
    s_.frame_gap = std::max(Millis{0}, gap);
}

void FaultInjector::limit_to_register(std::optional<std::uint8_t> reg) {
    std::lock_guard lk(m_);
    s_.only_register = reg;
}

void FaultInjector::apply(FaultSettings settings) {
    std::lock_guard lk(m_);
    s_ = std::move(settings);
}

void FaultInjector::clear() { apply(FaultSettings{}); }

FaultSettings FaultInjector::settings() const {
    std::lock_guard lk(m_);
    return s_;
}

FaultDecision FaultInjector::decide(std::uint8_t reg) {
    std::lock_guard lk(m_);
    FaultDecision d;
    d.frame_gap = s_.frame_gap;
    // Tested ahead of the register filter and the counters, so a request to a dropped register
    // uses up neither close_after nor drop_next.
    if (s_.drop_registers.count(reg)) {
        d.answer = false;
        return d;
    }
    if (s_.only_register && *s_.only_register != reg) return d;

    if (s_.close_after == 0) {
        s_.close_after = -1;
        d.answer = false;
        d.close = true;
        return d;
    }
    // With close_after at 2, the first request leaves 1 and the second reaches 0 and asks for the
    // close. Going back to -1 makes it fire once; without it, the 0 branch above would close
    // again.
    if (s_.close_after > 0 && --s_.close_after == 0) {
        s_.close_after = -1;
        d.close = true;
    }
    if (s_.drop_next > 0) {
        --s_.drop_next;
        d.answer = false;
        return d;
    }
    d.stale_replies = s_.stale_replies;
    d.heartbeat_first = s_.heartbeat_first;
    d.force_state_bits = s_.force_state_bits;
    d.truncate = s_.truncate;
    d.extend = s_.extend;
    d.reply_delay = s_.reply_delay;
    return d;
}

}  // namespace vekta::sim
