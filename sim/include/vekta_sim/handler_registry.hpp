#pragma once
// Command handlers as a table: register number -> handler. Each command
// family registers its handlers from its own file; the server dispatches
// every request through the registry. Handlers can be added or replaced
// while the simulator runs.

#include "vekta_sim/frame.hpp"
#include "vekta_sim/robot_model.hpp"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vekta::sim {

/// What a handler answers: the reply payload and extra state bits (0x08 for
/// a refused command). The bits of the robot model are added by the server.
struct Reply {
    Bytes payload;
    std::uint8_t state_bits = 0;
    bool silent = false;  ///< send no reply at all (the client times out)
    /// The command takes this long before it answers (long-running commands).
    std::chrono::milliseconds delay{0};
    /// The register the reply carries when it is not the request's (the
    /// transparent bus transmission is answered under the plain one).
    std::optional<std::uint8_t> reply_reg{};

    static Reply ok(Bytes payload = {}) { return {std::move(payload), 0}; }
    static Reply refused() { return {{}, StateBit::REFUSED}; }
    static Reply none() { return {{}, 0, true}; }
};

struct CommandContext {
    RobotModel& model;
    const Request& request;
};

using Handler = std::function<Reply(CommandContext&)>;

/// Request payload sizes a command accepts; others are refused before the
/// handler runs.
struct PayloadSize {
    std::size_t min = 0;
    std::size_t max = 0;

    static constexpr PayloadSize exactly(std::size_t n) { return {n, n}; }
    static constexpr PayloadSize between(std::size_t lo, std::size_t hi) { return {lo, hi}; }
    static constexpr PayloadSize any() { return {0, kMaxRequestLength}; }
    constexpr bool accepts(std::size_t n) const { return n >= min && n <= max; }
};

struct HandlerSpec {
    std::uint8_t reg = 0;
    std::string name;
    PayloadSize payload = PayloadSize::any();
    Handler handler;
};

class HandlerRegistry {
public:
    /// Adds the handler; one already registered for the register is replaced.
    void add(HandlerSpec entry);
    bool remove(std::uint8_t reg);
    bool contains(std::uint8_t reg) const;
    std::optional<std::string> name(std::uint8_t reg) const;
    std::vector<std::uint8_t> registers() const;
    /// Adds every handler of `other` unless one of its registers is taken
    /// here; then nothing is added and the first such register is returned.
    std::optional<std::uint8_t> add_disjoint(const HandlerRegistry& other);

    /// Runs the handler of the request's register. Unknown registers and
    /// payloads of a size the command does not take are refused.
    Reply dispatch(RobotModel& model, const Request& request) const;

private:
    mutable std::shared_mutex m_;
    std::array<std::shared_ptr<const HandlerSpec>, 256> table_{};  // the register is one byte
};

/// Registers every built-in command family.
void register_builtin_handlers(HandlerRegistry& registry);

}  // namespace vekta::sim
