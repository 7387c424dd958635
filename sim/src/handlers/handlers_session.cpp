// Identity, state, mode, error and enable commands.

#include "handlers/families.hpp"
#include "handlers/payload.hpp"

#include "registers.hpp"

namespace vekta::sim {

namespace {

namespace Reg = reg;

Reply get_version(CommandContext& c) { return Reply::ok(version_payload(c.model.identity())); }

Reply get_robot_sn(CommandContext& c) { return Reply::ok(serial_payload(c.model.identity())); }

// The flag is checked first, so a second byte of 2 is refused before the model is touched. The
// first byte goes to the model unchecked, and the model's result decides the reply.
Reply motion_en(CommandContext& c) {
    const auto& p = c.request.payload;
    if (!is_flag(p[1]) || !c.model.set_motion_enable(p[0], p[1] == 1)) return Reply::refused();
    return Reply::ok();
}

// Starting, pausing and stopping act on the motion queue as well.
Reply set_state(CommandContext& c) {
    return c.model.motion().request_state(c.request.payload[0]) ? Reply::ok() : Reply::refused();
}

Reply get_state(CommandContext& c) { return Reply::ok({static_cast<std::uint8_t>(c.model.state())}); }

// The reply has room for 16 bits only, so the count wraps: 65537 is sent as 1.
Reply get_cmdnum(CommandContext& c) { return Reply::ok(be16_bytes(static_cast<std::uint16_t>(c.model.cmd_num()))); }

Reply get_err_code(CommandContext& c) {
    // Both codes come from one snapshot rather than two separate queries, so the reply describes a
    // single reading of the model.
    const auto s = c.model.snapshot();
    return Reply::ok({static_cast<std::uint8_t>(s.error_code), static_cast<std::uint8_t>(s.warn_code)});
}

// The model call yields no result to test here, so the command is acknowledged even if there was
// no error to clear.
Reply clean_err(CommandContext& c) {
    c.model.clean_error();
    return Reply::ok();
}

Reply clean_war(CommandContext& c) {
    c.model.clean_warning();
    return Reply::ok();
}

Reply set_brake(CommandContext& c) {
    const auto& p = c.request.payload;
    // Same order as in motion_en: a byte other than 0 or 1 is refused without calling the model.
    if (!is_flag(p[1]) || !c.model.set_brake(p[0], p[1] == 1)) return Reply::refused();
    return Reply::ok();
}

// Newer clients add the collision-detection parameter as a second byte.
Reply set_mode(CommandContext& c) {
    const auto& p = c.request.payload;
    // A missing byte is passed on as "not given", which differs from zero: payload {1} asks for
    // mode 1 with no detection value, {1, 0} for mode 1 with detection 0.
    const std::optional<int> detection = p.size() > 1 ? std::optional<int>(p[1]) : std::nullopt;
    return c.model.set_mode(p[0], detection) ? Reply::ok() : Reply::refused();
}

}  // namespace

void register_session_handlers(HandlerRegistry& registry) {
    using P = PayloadSize;
    // The sizes given here are what lets the handlers index the payload without checking it.
    // Raising an index in a handler means changing its size here too.
    registry.add({Reg::GET_VERSION, "get_version", P::exactly(0), get_version});
    registry.add({Reg::GET_ROBOT_SN, "get_robot_sn", P::exactly(0), get_robot_sn});
    registry.add({Reg::MOTION_EN, "motion_en", P::exactly(2), motion_en});
    registry.add({Reg::SET_STATE, "set_state", P::exactly(1), set_state});
    registry.add({Reg::GET_STATE, "get_state", P::exactly(0), get_state});
    registry.add({Reg::GET_CMDNUM, "get_cmdnum", P::exactly(0), get_cmdnum});
    registry.add({Reg::GET_ERROR, "get_err_code", P::exactly(0), get_err_code});
    registry.add({Reg::CLEAN_ERR, "clean_err", P::exactly(0), clean_err});
    registry.add({Reg::CLEAN_WAR, "clean_war", P::exactly(0), clean_war});
    registry.add({Reg::SET_BRAKE, "set_brake", P::exactly(2), set_brake});
    // The lower bound of 1 keeps p[0] readable; the upper bound admits the optional second byte
    // that set_mode looks for.
    registry.add({Reg::SET_MODE, "set_mode", P::between(1, 2), set_mode});
}

}  // namespace vekta::sim
