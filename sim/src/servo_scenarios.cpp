/*
 * Makes chosen servo registers misbehave: stay silent, report a reserved address, fail
 * identification or start with preset values. Installation writes the presets into the model and
 * registers read handlers that consult the scenario on each request and otherwise pass on the
 * model's answer. The problem check is separate and changes nothing, so it belongs before
 * installation.
 */
#include "vekta_sim/servo_scenarios.hpp"

#include "handlers/payload.hpp"

#include "registers.hpp"

#include <fmt/format.h>

#include <memory>

namespace vekta::sim {

namespace {

namespace Reg = reg;

// Byte 0 is the servo and bytes 1 and 2 the address. There is no length check here; the handlers
// rely on being registered with a payload of exactly three bytes.
ServoRegisterRef ref_of(const Request& r) { return {r.payload[0], bytes_to_u16(r.payload.data() + 1)}; }

bool known_servo(int id, int axis) { return (id >= 1 && id <= axis) || id == kAllJoints; }

// Normal reads (16 and 32 bits).
Reply read_normal(const ServoScenarios& s, CommandContext& c) {
    const auto ref = ref_of(c.request);
    // Silence is decided first, so it also wins over the refusal for an unknown servo.
    if (s.silent.contains(ref)) return Reply::none();
    auto value = c.model.read_servo_register(ref.servo, ref.addr);
    if (!value) return Reply::refused();
    // Replaces whatever the model returned, including a preset value for the same register.
    if (base_address(ref.addr) == ServoAddr::IDENTITY && s.ident_fail.contains(ref.servo)) value = kIdentFailValue;
    Reply reply = Reply::ok(be32_bytes(*value));
    // A normal read still carries its value and flags the reserved address in the reply's state
    // bits.
    if (s.reserved.contains(ref)) reply.state_bits |= StateBit::WARNING;
    return reply;
}

Reply read_error_path(const ServoScenarios& s, CommandContext& c) {
    const auto ref = ref_of(c.request);
    if (s.silent.contains(ref)) return Reply::none();
    auto word = c.model.read_servo_error_path(ref.servo, ref.addr);
    if (!word) return Reply::refused();
    // Here the mark goes into the data word itself, and the reply's state bits stay as they are.
    if (s.reserved.contains(ref)) *word |= kReservedErrorPathStatus;
    return Reply::ok(be32_bytes(*word));
}

}  // namespace

// Collects every problem instead of stopping at the first. Identification failures must name a
// real joint, while register references may also use the shared id 8.
std::vector<std::string> servo_scenario_problems(const ServoScenarios& s, int axis) {
    std::vector<std::string> problems;
    for (const int j : s.ident_fail)
        if (j < 1 || j > axis) problems.push_back(fmt::format("servo scenario: joint {} is not 1-{}", j, axis));
    auto check = [&](const ServoRegisterRef& r, std::string_view what) {
        if (!known_servo(r.servo, axis))
            problems.push_back(fmt::format("servo scenario ({}): servo {} is not 1-{} or 8", what, r.servo, axis));
    };
    for (const auto& r : s.reserved) check(r, "reserved");
    for (const auto& r : s.silent) check(r, "silent");
    for (const auto& [r, v] : s.values) check(r, "value");
    return problems;
}

void install_servo_scenarios(HandlerRegistry& registry, RobotModel& model, const ServoScenarios& s) {
    if (s.empty()) return;
    // The result is ignored, so a preset for an unknown servo has no effect and gives no message.
    for (const auto& [ref, value] : s.values) model.write_servo_register(ref.servo, ref.addr, value);
    // The handlers outlive this call, so they share one constant copy instead of referring to the
    // caller's object.
    auto shared = std::make_shared<const ServoScenarios>(s);
    auto normal = [shared](CommandContext& c) { return read_normal(*shared, c); };
    registry.add({Reg::SERVO_R16B, "servo_addr_r16", PayloadSize::exactly(3), normal});
    registry.add({Reg::SERVO_R32B, "servo_addr_r32", PayloadSize::exactly(3), normal});
    registry.add({Reg::SERVO_ERROR, "servo_error_addr_r32", PayloadSize::exactly(3),
                  [shared](CommandContext& c) { return read_error_path(*shared, c); }});
}

}  // namespace vekta::sim
