#pragma once
// Command-line values of the servo scenario flags ("J:ADDR", "J:ADDR=VALUE");
// malformed ones throw CliError naming the flag.

#include "vekta_sim/servo_scenarios.hpp"

#include <string_view>
#include <utility>

namespace vekta::sim {

/// "3" -> joint 3.
int parse_scenario_joint(std::string_view flag, std::string_view text);
/// "3:0x0105" -> servo 3, register 0x0105.
ServoRegisterRef parse_scenario_register(std::string_view flag, std::string_view text);
/// "3:0x0105=-5" -> the register and its preset value.
std::pair<ServoRegisterRef, std::int32_t> parse_scenario_value(std::string_view flag, std::string_view text);

}  // namespace vekta::sim
