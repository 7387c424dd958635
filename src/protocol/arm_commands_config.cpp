// Motion parameters, arm configuration, timers and counters.

#include "arm_payload.hpp"

namespace vekta {

using namespace arm;

// one() makes a view onto the parameter itself, without copying. The view is valid only while this
// function runs, so it must not be kept after the call.
int VobusArmCommands::set_tcp_jerk(double jerk) { return channel().set_nfp32(R::SET_TCP_JERK, one(jerk)); }
int VobusArmCommands::set_tcp_maxacc(double acc) { return channel().set_nfp32(R::SET_TCP_MAXACC, one(acc)); }
int VobusArmCommands::set_joint_jerk(double jerk) { return channel().set_nfp32(R::SET_JOINT_JERK, one(jerk)); }
int VobusArmCommands::set_joint_maxacc(double acc) { return channel().set_nfp32(R::SET_JOINT_MAXACC, one(acc)); }

// Needs at least six values and throws otherwise; values after the sixth are dropped without
// notice.
int VobusArmCommands::set_tcp_offset(Floats offset) {
    return channel().set_nfp32(R::SET_TCP_OFFSET, first(offset, 6, "offset"));
}

// Four floats go out with the mass in front of the three centre coordinates; floats() joins its
// arguments in the order given, so swapping them here changes the payload.
int VobusArmCommands::set_tcp_load(double mass, Floats centre) {
    return channel().set_nfp32(R::SET_LOAD_PARAM, floats(mass, first(centre, 3, "centre")));
}

int VobusArmCommands::set_collis_sens(int sensitivity) { return channel().set_nu8(R::SET_COLLIS_SENS, {sensitivity}); }
int VobusArmCommands::set_teach_sens(int sensitivity) { return channel().set_nu8(R::SET_TEACH_SENS, {sensitivity}); }
// The empty ByteView means a request without parameter bytes: the register alone is the command.
// save_conf, reload_dynamics and the counter commands work the same way.
int VobusArmCommands::clean_conf() { return channel().set_nu8(R::CLEAN_CONF, ByteView{}); }
int VobusArmCommands::save_conf() { return channel().set_nu8(R::SAVE_CONF, ByteView{}); }

int VobusArmCommands::set_gravity_dir(Floats direction) {
    return channel().set_nfp32(R::SET_GRAVITY_DIR, first(direction, 3, "direction"));
}

int VobusArmCommands::set_safe_level(int level) { return channel().set_nu8(R::SET_SAFE_LEVEL, {level}); }
int VobusArmCommands::set_allow_approx_motion(bool on) { return channel().set_nu8(R::ALLOW_APPROX_MOTION, {flag(on)}); }
int VobusArmCommands::set_report_tau_or_i(int tau_or_i) { return channel().set_nu8(R::REPORT_TAU_OR_I, {tau_or_i}); }

int VobusArmCommands::set_world_offset(Floats offset) {
    return channel().set_nfp32(R::SET_WORLD_OFFSET, first(offset, 6, "offset"));
}

int VobusArmCommands::set_self_collision_detection(bool on) {
    return channel().set_nu8(R::SET_SELF_COLLIS_CHECK, {flag(on)});
}

// The parameter list goes out at whatever length the caller gives, with neither the cut nor the
// length check that first() applies to the offsets. The tool type follows the floats as a single
// byte, and only the status code of the reply is kept.
int VobusArmCommands::set_collision_tool_model(int tool_type, Floats params) {
    return channel().set_nfp32_with_bytes(R::SET_COLLIS_TOOL, params, bytes_of({tool_type})).code;
}

int VobusArmCommands::set_simulation_robot(bool on) { return channel().set_nu8(R::SET_SIMULATION_ROBOT, {flag(on)}); }
int VobusArmCommands::set_cartesian_velo_continuous(bool on) {
    return channel().set_nu8(R::SET_CARTV_CONTINUE, {flag(on)});
}
int VobusArmCommands::shutdown_system(int value) { return channel().set_nu8(R::SHUTDOWN_SYSTEM, {value}); }
int VobusArmCommands::reload_dynamics() { return channel().set_nu8(R::RELOAD_DYNAMICS, ByteView{}); }

// --- timers and counters ------------------------------------------------------------------

int VobusArmCommands::set_timer(int sec_later, int timer_id, int fun_code, int param1, int param2) {
    // The array order is the order on the wire: delay, timer id, function code, then the two
    // parameters.
    const std::array<int, 5> values{sec_later, timer_id, fun_code, param1, param2};
    return channel().set_nint32(R::SET_TIMER, values);
}
// Wraps the by-value parameter as a one-element span, which lives only as long as this call.
int VobusArmCommands::cancel_timer(int timer_id) {
    return channel().set_nint32(R::CANCEL_TIMER, std::span<const int>(&timer_id, 1));
}
int VobusArmCommands::cnter_reset() { return channel().set_nu8(R::CNTER_RESET, ByteView{}); }
int VobusArmCommands::cnter_plus() { return channel().set_nu8(R::CNTER_PLUS, ByteView{}); }

}  // namespace vekta
