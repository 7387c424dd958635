#pragma once
// Fault injection: ways for the simulated controller to misbehave on
// purpose, switchable at run time from any thread. Heartbeats are never
// affected; faults act on command requests only.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

namespace vekta::sim {

using Millis = std::chrono::milliseconds;

/// Plain description of the active faults (what the command line fills in).
struct FaultSettings {
    int drop_next = 0;                        ///< answer none of the next N requests
    std::set<std::uint8_t> drop_registers{};  ///< never answer these registers
    int stale_replies = 0;                    ///< K copies with earlier transaction numbers first
    bool heartbeat_first = false;             ///< a transaction-0 answer first
    std::uint8_t force_state_bits = 0;        ///< ORed into every state byte
    int truncate = 0;                         ///< drop N trailing bytes of the reply
    int extend = 0;                           ///< append N zero bytes to the reply
    int close_after = -1;                     ///< answer N more requests, then close; 0 closes unanswered; -1 off
    Millis reply_delay{0};                    ///< before answering; the command itself takes effect at once
    /// Pause between the separately written frames of one answer (heartbeat,
    /// stale copies, reply), so a client that reads as data arrives most
    /// likely gets each frame in a read of its own; 0 makes them arrive
    /// together in one read. TCP gives no guarantee either way.
    Millis frame_gap{20};
    /// When set, every fault except drop_registers acts only on this register.
    std::optional<std::uint8_t> only_register{};
};

/// What to do with one request, decided when it arrives.
struct FaultDecision {
    bool answer = true;  ///< false: send nothing for this request
    bool close = false;  ///< close the connection after the (possible) answer
    int stale_replies = 0;
    bool heartbeat_first = false;
    std::uint8_t force_state_bits = 0;
    int truncate = 0;
    int extend = 0;
    Millis reply_delay{0};  ///< before answering; the command itself takes effect at once
    Millis frame_gap{0};
};

class FaultInjector {
public:
    FaultInjector() = default;
    explicit FaultInjector(FaultSettings settings) : s_(std::move(settings)) {}

    void drop_next(int n);
    void drop_register(std::uint8_t reg, bool drop = true);
    void set_stale_replies(int k);
    void set_heartbeat_first(bool on);
    void set_forced_state_bits(std::uint8_t bits);
    void set_truncate(int n);
    void set_extend(int n);
    void close_after(int n);
    void set_reply_delay(Millis delay);
    void set_frame_gap(Millis gap);
    void limit_to_register(std::optional<std::uint8_t> reg);
    /// Replaces every setting at once.
    void apply(FaultSettings settings);
    /// No faults (the frame gap returns to its default).
    void clear();
    FaultSettings settings() const;

    /// Decides the fate of one request and uses up the counted faults
    /// (drop_next, close_after) it triggers.
    FaultDecision decide(std::uint8_t reg);

private:
    mutable std::mutex m_;
    FaultSettings s_;
};

}  // namespace vekta::sim
