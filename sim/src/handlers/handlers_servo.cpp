// Servo drive register access, zeroing and the servo debug message.

#include "handlers/families.hpp"
#include "handlers/payload.hpp"

#include "registers.hpp"

#include <cmath>
#include <limits>

namespace vekta::sim {

namespace {

namespace Reg = reg;

// Register requests open with the same three bytes, one for the servo number and two for the
// address, so reads and writes share this decoding.
struct RegisterRef {
    int servo;
    std::uint16_t addr;
};

// Nothing here checks the length. The handlers depend on the sizes declared at registration: 3
// bytes for a read, 7 for a write.
RegisterRef register_ref(const Bytes& p) { return {p[0], bytes_to_u16(p.data() + 1)}; }

// Writes carry the value as a little-endian single; the drive stores an integer.
std::optional<std::int32_t> written_value(const Bytes& p, std::int64_t lo, std::int64_t hi) {
    const float f = bytes_to_fp32(p.data() + 3);
    // This must come before the range test: NaN compares false with both bounds and would slip
    // through to the integer cast.
    if (!std::isfinite(f)) return std::nullopt;
    // Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The bounds apply to the
    // rounded value: 65535.4 still passes a 16-bit write as 65535.
    const double v = std::round(static_cast<double>(f));
    if (v < static_cast<double>(lo) || v > static_cast<double>(hi)) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

Reply write_register(CommandContext& c, std::int64_t lo, std::int64_t hi) {
    const auto ref = register_ref(c.request.payload);
    const auto value = written_value(c.request.payload, lo, hi);
    // The short circuit keeps an unusable value from reaching the model. The client gets the same
    // refusal whether the value or the model's write failed.
    if (!value || !c.model.write_servo_register(ref.servo, ref.addr, *value)) return Reply::refused();
    return Reply::ok();
}

// A 16-bit write is refused when the value fits neither signed nor unsigned 16 bits.
Reply write16(CommandContext& c) { return write_register(c, -32768, 65535); }

// A single holds consecutive integers exactly only up to 2^24, so a client asking for 16777217 has
// already sent 16777216.
Reply write32(CommandContext& c) {
    return write_register(c, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

// Serves both the 16-bit and the 32-bit read command, so either one answers with four big-endian
// bytes.
Reply read_register(CommandContext& c) {
    const auto ref = register_ref(c.request.payload);
    const auto value = c.model.read_servo_register(ref.servo, ref.addr);
    // The test is for presence, not for the number: a register holding 0 is answered with four
    // zero bytes.
    return value ? Reply::ok(be32_bytes(*value)) : Reply::refused();
}

Reply read_error_path(CommandContext& c) {
    const auto ref = register_ref(c.request.payload);
    const auto value = c.model.read_servo_error_path(ref.servo, ref.addr);
    return value ? Reply::ok(be32_bytes(*value)) : Reply::refused();
}

Reply set_zero(CommandContext& c) { return c.model.zero_servo(c.request.payload[0]) ? Reply::ok() : Reply::refused(); }

Reply debug_message(CommandContext& c) {
    const auto msg = c.model.servo_debug_message();
    return Reply::ok(Bytes(msg.begin(), msg.end()));
}

}  // namespace

void register_servo_handlers(HandlerRegistry& registry) {
    using P = PayloadSize;
    registry.add({Reg::SERVO_W16B, "servo_addr_w16", P::exactly(7), write16});
    registry.add({Reg::SERVO_R16B, "servo_addr_r16", P::exactly(3), read_register});
    registry.add({Reg::SERVO_W32B, "servo_addr_w32", P::exactly(7), write32});
    registry.add({Reg::SERVO_R32B, "servo_addr_r32", P::exactly(3), read_register});
    registry.add({Reg::SERVO_ZERO, "servo_set_zero", P::exactly(1), set_zero});
    registry.add({Reg::SERVO_DBMSG, "servo_get_dbmsg", P::exactly(0), debug_message});
    registry.add({Reg::SERVO_ERROR, "servo_error_addr_r32", P::exactly(3), read_error_path});
}

}  // namespace vekta::sim
