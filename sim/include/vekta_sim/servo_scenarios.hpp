#pragma once
// Servo register scenarios: ways single servo registers misbehave, for
// exercising the parameter dump and the servo diagnostics.
//   - a joint whose identification register (0x0600) answers another number
//     than its own (0), so a client reads it through the error path (107);
//   - reserved registers: a normal read answers with the warning bit (0x20)
//     in the state byte, an error-path read with 0x02 in bits 8-15 of the word;
//   - silent registers: never answered, by any read command;
//   - preset register values (e.g. negative ones, whose error-path high half
//     is then negative).
// They replace the register read handlers (102, 104, 107) and fall back to
// the robot model for everything else.

#include "vekta_sim/handler_registry.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vekta::sim {

struct ServoRegisterRef {
    int servo = 0;
    std::uint16_t addr = 0;
    auto operator<=>(const ServoRegisterRef&) const = default;
};

struct ServoScenarios {
    std::set<int> ident_fail{};
    std::set<ServoRegisterRef> reserved{};
    std::set<ServoRegisterRef> silent{};
    std::map<ServoRegisterRef, std::int32_t> values{};

    bool empty() const { return ident_fail.empty() && reserved.empty() && silent.empty() && values.empty(); }
};

/// The value the identification register of a failing joint answers.
inline constexpr std::int32_t kIdentFailValue = 0;
/// Bits 8-15 of an error-path word for a reserved register.
inline constexpr std::int32_t kReservedErrorPathStatus = 0x0200;

/// Why these scenarios cannot apply to an arm of `axis` joints; empty when they can.
std::vector<std::string> servo_scenario_problems(const ServoScenarios& s, int axis);

/// Writes the preset values into the model and installs the scenario read
/// handlers. Nothing happens for empty scenarios.
void install_servo_scenarios(HandlerRegistry& registry, RobotModel& model, const ServoScenarios& s);

}  // namespace vekta::sim
