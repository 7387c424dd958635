// The text-command table: one row per command, (letter, number) -> handler.
// A row reads its arguments from the command text and calls one operation of
// the robot object; the operation's result is passed on as it is.

#include "vekta/robot/text_commands.hpp"
#include "vekta/robot/vekta.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace vekta {

// Maps text commands to robot operations and shapes their results. Each table row is keyed by
// letter and number; it reads arguments through GcodeArgs, calls the robot and wraps the outcome
// with cmd_result, while the to_cmd_value overloads turn the two record types into lists whose
// element order is their meaning. Numbers that do not fit an int are refused with
// std::invalid_argument by id() and v_as_int. The table itself holds no robot state: the robot and
// the arguments are handed to a row at call time, and gcode_table() builds the rows once and
// shares them.
CmdValue to_cmd_value(const ServoDebugEntry& e) {
    return {CmdValue::List{to_cmd_value(e.name), to_cmd_value(e.servo_id), to_cmd_value(e.status), to_cmd_value(e.code),
                           to_cmd_value(e.title), to_cmd_value(e.desc)}};
}

// [state, error code, digital masks, analog volts, input functions, output functions]
CmdValue to_cmd_value(const CgpioState& s) {
    return {CmdValue::List{to_cmd_value(s.state), to_cmd_value(s.error_code), to_cmd_value(s.digital),
                           to_cmd_value(s.analog), to_cmd_value(s.input_functions), to_cmd_value(s.output_functions)}};
}

std::optional<int> GcodeArgs::id(std::optional<int> def) const {
    const auto v = GcodeParser::get_id(text_);
    if (!v) return def;
    // The check must precede the cast, which would otherwise change the number: I3000000000
    // throws, I2147483647 passes. The range is symmetric, so -2147483648 is refused as well.
    if (*v < -0x7FFFFFFF || *v > 0x7FFFFFFF) throw std::invalid_argument(fmt::format("I{} is out of range", *v));
    return static_cast<int>(*v);
}

// G12: a pause on the caller's thread. It sleeps in the session, so a
// disconnect ends it as an interrupt does; a pause asked for on a lost
// session does not start. The result is 0 however it ends.
int gcode_pause(Vekta& robot, double seconds) {
    // A zero or negative pause returns before the session is looked at.
    if (seconds <= 0) return 0;
    // The epoch first: a disconnect after it ends the sleep, one before it
    // shows in connected().
    const auto epoch = robot.session_epoch();
    if (!robot.connected()) return 0;
    // Whether the sleep ran its full time or was cut short is deliberately not passed on; the
    // caller sees 0 either way.
    robot.sleep_in_session(seconds, epoch);
    return 0;
}

namespace {

using A = GcodeArgs;

// The V counterpart of GcodeArgs::id, with the same symmetric range. Rows that only compare V with
// zero, or hand it on as a double, do without it.
int v_as_int(long long v) {
    if (v < -0x7FFFFFFF || v > 0x7FFFFFFF) throw std::invalid_argument(fmt::format("V{} is out of range", v));
    return static_cast<int>(v);
}

std::vector<double> or_zero(const auto& values) {
    std::vector<double> out;
    for (const auto& v : values) out.push_back(v.value_or(0.0));
    return out;
}

// D12 and D13 address every joint (8) when I is 0.
std::optional<int> all_when_zero(std::optional<int> id) { return id && *id == 0 ? std::optional<int>(8) : id; }

// Shared by G1 and G9, which differ in the radius alone: G1 passes a fixed -1.0, G9 the radius
// from the text or 0. Pose elements missing from the text stay empty here, unlike after or_zero,
// so set_position can tell them from a zero.
SetPositionOptions line_to(const A& a, std::optional<double> radius) {
    const auto p = a.poses();
    return {.x = p[0],
            .y = p[1],
            .z = p[2],
            .roll = p[3],
            .pitch = p[4],
            .yaw = p[5],
            .radius = radius,
            .speed = a.speed(),
            .mvacc = a.acc(),
            .mvtime = a.mvtime()};
}

// Rows are lambdas without captures, so one table serves any number of Vekta objects. The letter
// is part of the key: H44 and S44, or M131 and C131, are separate commands. To add a row, read and
// check its arguments before the first call that changes the robot.
GcodeTable build_table() {
    // clang-format off
    return {
        // --- G: motion -------------------------------------------------------------------------
        {{'G', 1}, [](Vekta& r, const A& a) { return cmd_result(r.set_position(line_to(a, -1.0))); }},
        {{'G', 2}, [](Vekta& r, const A& a) {
            const auto j = a.joints(0.0);  // I..N: the second pose
            std::vector<double> pose2;
            // A pose has six elements, so the loop takes the first six joint fields and leaves any
            // further one unused.
            for (std::size_t i = 0; i < 6; ++i) pose2.push_back(j[i].value_or(0.0));
            return cmd_result(r.move_circle(or_zero(a.poses(0.0)), pose2, a.radius(0.0).value_or(0.0),
                                            {.speed = a.speed(), .mvacc = a.acc(), .mvtime = a.mvtime()})); }},
        {{'G', 4}, [](Vekta& r, const A& a) { return cmd_result(r.set_pause_time(a.time(0.0).value_or(0.0))); }},
        {{'G', 7}, [](Vekta& r, const A& a) {
            // Joints left out of the text stay empty in the request. G11 below differs: it fills
            // them with 0.0.
            const auto j = a.joints();
            return cmd_result(r.set_servo_angle({.angle = std::vector<std::optional<double>>(j.begin(), j.end()),
                                                 .speed = a.speed(), .mvacc = a.acc(), .mvtime = a.mvtime()})); }},
        {{'G', 8}, [](Vekta& r, const A& a) {
            return cmd_result(r.move_gohome({.speed = a.speed(), .mvacc = a.acc(), .mvtime = a.mvtime()})); }},
        {{'G', 9}, [](Vekta& r, const A& a) { return cmd_result(r.set_position(line_to(a, a.radius(0.0)))); }},
        {{'G', 11}, [](Vekta& r, const A& a) {
            // or_zero makes every joint part of the target, so a command naming just one joint
            // sends 0.0 for the others.
            return cmd_result(r.set_servo_angle_j(or_zero(a.joints()),
                                                  {.speed = a.speed(), .mvacc = a.acc(), .mvtime = a.mvtime()})); }},
        {{'G', 12}, [](Vekta& r, const A& a) { return cmd_result(gcode_pause(r, a.time(0.0).value_or(0.0))); }},

        // --- H: controller commands ---------------------------------------------------------------
        {{'H', 1}, [](Vekta& r, const A&) { return cmd_result(r.get_version()); }},
        {{'H', 10}, [](Vekta& r, const A& a) { return cmd_result(r.shutdown_system(v_as_int(a.v_int(0)))); }},
        {{'H', 11}, [](Vekta& r, const A& a) {
            // V is read in its own statement ahead of I. C++ leaves the evaluation order of call
            // arguments open, so this fixes which of two bad arguments is reported.
            const bool enable = a.v_int() != 0;
            return cmd_result(r.motion_enable(enable, a.id(0))); }},
        {{'H', 12}, [](Vekta& r, const A& a) { return cmd_result(r.set_state(v_as_int(a.v_int(0)))); }},
        {{'H', 13}, [](Vekta& r, const A&) { return cmd_result(r.get_state()); }},
        {{'H', 14}, [](Vekta& r, const A&) { return cmd_result(r.get_cmdnum()); }},
        {{'H', 15}, [](Vekta& r, const A&) { return cmd_result(r.get_err_warn_code()); }},
        {{'H', 16}, [](Vekta& r, const A&) { return cmd_result(r.clean_error()); }},
        {{'H', 17}, [](Vekta& r, const A&) { return cmd_result(r.clean_warn()); }},
        {{'H', 18}, [](Vekta& r, const A& a) {
            const int axis = *a.id(0);
            const bool enable = a.v_int() != 0;
            auto cmd = r.arm_cmd();
            // set_brake is called on the command object, not through the robot, so this row tests
            // for a missing object and a lost connection itself. The local cmd keeps the tested
            // pointer and the used one the same.
            if (!cmd || !r.connected()) return cmd_result(APIState::NOT_CONNECTED);
            return cmd_result(cmd->set_brake(axis, enable)); }},
        {{'H', 19}, [](Vekta& r, const A& a) { return cmd_result(r.set_mode(v_as_int(a.v_int(0)))); }},
        {{'H', 31}, [](Vekta& r, const A& a) { return cmd_result(r.set_tcp_jerk(a.v_float(-1))); }},
        {{'H', 32}, [](Vekta& r, const A& a) { return cmd_result(r.set_tcp_maxacc(a.v_float(-1))); }},
        {{'H', 33}, [](Vekta& r, const A& a) { return cmd_result(r.set_joint_jerk(a.v_float(-1))); }},
        {{'H', 34}, [](Vekta& r, const A& a) { return cmd_result(r.set_joint_maxacc(a.v_float(-1))); }},
        {{'H', 35}, [](Vekta& r, const A& a) { return cmd_result(r.set_tcp_offset(or_zero(a.poses(0.0)))); }},
        {{'H', 36}, [](Vekta& r, const A& a) {
            // The joint fields carry load data here, not angles: values 0.5, 10, 0, 30 become
            // set_tcp_load(0.5, {10, 0, 30}). Fields after the fourth are ignored.
            const auto j = or_zero(a.joints(0.0));
            return cmd_result(r.set_tcp_load(j[0], {j[1], j[2], j[3]})); }},
        {{'H', 37}, [](Vekta& r, const A& a) {
            return cmd_result(r.set_collision_sensitivity(v_as_int(a.v_int(0)))); }},
        {{'H', 38}, [](Vekta& r, const A& a) { return cmd_result(r.set_teach_sensitivity(v_as_int(a.v_int(0)))); }},
        {{'H', 39}, [](Vekta& r, const A&) { return cmd_result(r.clean_conf()); }},
        {{'H', 40}, [](Vekta& r, const A&) { return cmd_result(r.save_conf()); }},
        {{'H', 41}, [](Vekta& r, const A&) { return cmd_result(r.get_position()); }},
        {{'H', 42}, [](Vekta& r, const A&) { return cmd_result(r.get_servo_angle()); }},
        // Kinematics and limit checks take and give degrees whatever the session's unit.
        {{'H', 43}, [](Vekta& r, const A& a) {
            return cmd_result(r.get_inverse_kinematics(or_zero(a.poses(0.0)), false, false)); }},
        {{'H', 44}, [](Vekta& r, const A& a) {
            return cmd_result(r.get_forward_kinematics(or_zero(a.joints(0.0)), false, false)); }},
        {{'H', 45}, [](Vekta& r, const A& a) {
            const auto j = a.joints();  // absent joints: the last used angles
            return cmd_result(r.is_joint_limit({j.begin(), j.end()}, false)); }},
        {{'H', 46}, [](Vekta& r, const A& a) {
            const auto p = a.poses();  // absent elements: the last used position
            return cmd_result(r.is_tcp_limit({p.begin(), p.end()}, false)); }},
        {{'H', 51}, [](Vekta& r, const A& a) {
            // Only the first three pose elements form the direction; the rest are ignored, and
            // missing ones count as 0.
            const auto p = or_zero(a.poses(0.0));
            return cmd_result(r.set_gravity_direction({p[0], p[1], p[2]})); }},
        {{'H', 101}, [](Vekta& r, const A& a) {
            // I, then the address, then V: separate statements keep this reading order, and with
            // it the error reported when several are bad. H103 does the same.
            const auto id = a.id(0);
            const auto addr = a.addr();
            // V goes on as a double without the int range check; a double holds whole numbers
            // exactly up to 2^53.
            return cmd_result(r.set_servo_addr_16(id, static_cast<int>(addr), static_cast<double>(a.v_int()))); }},
        {{'H', 102}, [](Vekta& r, const A& a) {
            return cmd_result(r.get_servo_addr_16(a.id(0), static_cast<int>(a.addr()))); }},
        {{'H', 103}, [](Vekta& r, const A& a) {
            const auto id = a.id(0);
            const auto addr = a.addr();
            return cmd_result(r.set_servo_addr_32(id, static_cast<int>(addr), static_cast<double>(a.v_int()))); }},
        {{'H', 104}, [](Vekta& r, const A& a) {
            return cmd_result(r.get_servo_addr_32(a.id(0), static_cast<int>(a.addr()))); }},
        {{'H', 105}, [](Vekta& r, const A& a) { return cmd_result(r.set_servo_zero(a.id(0))); }},
        {{'H', 106}, [](Vekta& r, const A&) { return cmd_result(r.get_servo_debug_msg()); }},

        // --- M116-M127: the standard gripper ---------------------------------------------------------
        {{'M', 116}, [](Vekta& r, const A& a) { return cmd_result(r.set_gripper_enable(a.v_int() != 0)); }},
        {{'M', 117}, [](Vekta& r, const A& a) { return cmd_result(r.set_gripper_mode(v_as_int(a.v_int()))); }},
        {{'M', 118}, [](Vekta& r, const A&) { return cmd_result(r.set_gripper_zero()); }},
        {{'M', 119}, [](Vekta& r, const A&) { return cmd_result(r.get_gripper_position()); }},
        {{'M', 120}, [](Vekta& r, const A& a) {
            // Passing through v_as_int first makes a V outside the int range throw instead of
            // reaching the gripper as a huge double. M121 relies on the same step.
            return cmd_result(r.set_gripper_position(static_cast<double>(v_as_int(a.v_int())))); }},
        {{'M', 121}, [](Vekta& r, const A& a) {
            return cmd_result(r.set_gripper_speed(static_cast<double>(v_as_int(a.v_int())))); }},
        {{'M', 125}, [](Vekta& r, const A&) { return cmd_result(r.get_gripper_err_code()); }},
        {{'M', 126}, [](Vekta& r, const A&) { return cmd_result(r.clean_gripper_error()); }},
        {{'M', 127}, [](Vekta& r, const A&) { return cmd_result(r.get_gripper_version()); }},
        // --- M: tool end ----------------------------------------------------------------------------
        {{'M', 131}, [](Vekta& r, const A&) { return cmd_result(r.get_tgpio_digital()); }},
        {{'M', 132}, [](Vekta& r, const A& a) {
            // The port number is read before V and falls back to 0, so the dereference always has
            // a value. C134, C137 and C138 follow this pattern.
            const int ionum = *a.id(0);
            return cmd_result(r.set_tgpio_digital(ionum, v_as_int(a.v_int()))); }},
        {{'M', 133}, [](Vekta& r, const A& a) { return cmd_result(r.get_tgpio_analog(a.id(0))); }},
        {{'M', 134}, [](Vekta& r, const A& a) { return cmd_result(r.get_tgpio_analog(a.id(1))); }},
        {{'M', 135}, [](Vekta& r, const A&) { return cmd_result(r.get_tgpio_version()); }},

        // --- D: servo diagnostics ------------------------------------------------------------------
        {{'D', 11}, [](Vekta& r, const A& a) { return cmd_result(r.get_servo_error_code(a.id())); }},
        {{'D', 12}, [](Vekta& r, const A& a) {
            // The joint is checked before anything is sent: a bad or missing I
            // must not leave errors cleared and the joints disabled.
            const auto id = all_when_zero(a.id());
            if (!id || *id < 1 || *id > 8) throw std::invalid_argument(ConfigArgText::DETACH_ID);
            // Errors and warnings are cleared, the joints disabled, and only then is the detach
            // sent. The first three results are dropped, so the caller learns the outcome of the
            // detach alone.
            r.clean_error();
            r.clean_warn();
            r.motion_enable(false, id);
            return cmd_result(r.set_servo_detach(id)); }},
        {{'D', 13}, [](Vekta& r, const A& a) {
            // The same id goes to both calls below, so I0 zeroes and then enables joint 8, meaning
            // all of them.
            const auto id = all_when_zero(a.id());
            // The zero is set before motion is enabled again. Its result is dropped; the row
            // reports that of motion_enable.
            r.set_servo_zero(id);
            return cmd_result(r.motion_enable(true, id)); }},
        {{'D', 21}, [](Vekta& r, const A& a) {
            // Clearing comes first so that the code read next shows what remains afterwards. The
            // clear's own result is not returned.
            r.clean_servo_pvl_err(a.id());
            return cmd_result(r.get_servo_error_code(a.id())); }},

        // --- S: servo information ------------------------------------------------------------------
        {{'S', 44}, [](Vekta& r, const A& a) { return cmd_result(r.get_servo_all_pids(a.id())); }},
        {{'S', 45}, [](Vekta& r, const A& a) { return cmd_result(r.get_servo_version(a.id(1))); }},

        // --- C: controller IO ----------------------------------------------------------------------
        {{'C', 131}, [](Vekta& r, const A&) { return cmd_result(r.get_cgpio_digital()); }},
        {{'C', 132}, [](Vekta& r, const A& a) { return cmd_result(r.get_cgpio_analog(a.id(0))); }},
        {{'C', 133}, [](Vekta& r, const A& a) { return cmd_result(r.get_cgpio_analog(a.id(1))); }},
        {{'C', 134}, [](Vekta& r, const A& a) {
            const int ionum = *a.id(0);
            return cmd_result(r.set_cgpio_digital(ionum, v_as_int(a.v_int()))); }},
        {{'C', 135}, [](Vekta& r, const A& a) { return cmd_result(r.set_cgpio_analog(*a.id(0), a.v_float(0))); }},
        {{'C', 136}, [](Vekta& r, const A& a) { return cmd_result(r.set_cgpio_analog(*a.id(1), a.v_float(0))); }},
        {{'C', 137}, [](Vekta& r, const A& a) {
            const int ionum = *a.id(0);
            return cmd_result(r.set_cgpio_digital_input_function(ionum, v_as_int(a.v_int()))); }},
        {{'C', 138}, [](Vekta& r, const A& a) {
            const int ionum = *a.id(0);
            return cmd_result(r.set_cgpio_digital_output_function(ionum, v_as_int(a.v_int()))); }},
        {{'C', 139}, [](Vekta& r, const A&) { return cmd_result(r.get_cgpio_state()); }},
    };
    // clang-format on
}

}  // namespace

// Returns the one table of the process; the reference, and rows found through it, stay valid until
// static objects are destroyed.
const GcodeTable& gcode_table() {
    // A local static is built on the first call, and C++ makes simultaneous first callers wait
    // until it is complete. Since it is const afterwards, lookups from several threads need no
    // lock.
    static const GcodeTable table = build_table();
    return table;
}

}  // namespace vekta
