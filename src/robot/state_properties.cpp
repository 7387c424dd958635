// The state properties: copies out of the state record, angles in the
// session's unit. Without a report stream nothing refreshes the record, so
// the properties that have a query run it first when reports are disabled.

#include "units.hpp"

#include "vekta/robot/base.hpp"

namespace vekta {

// The query's return value is dropped on purpose: it is rounded and already converted, while its
// useful effect is the refreshed record. The property then reads that record, so a failed query
// yields the last stored pose.
Pose Base::position() {
    if (!options_.enable_report) get_position();
    return units::pose_out(read_state([](const RobotState& s) { return s.position; }), default_is_radian_);
}

Pose Base::position_aa() {
    if (!options_.enable_report) get_position_aa();
    return units::pose_out(read_state([](const RobotState& s) { return s.position_aa; }), default_is_radian_);
}

// Called without a joint number, though the query stores the whole joint array whichever joint is
// asked for.
JointArray Base::angles() {
    if (!options_.enable_report) get_servo_angle();
    return units::angles_out(read_state([](const RobotState& s) { return s.angles; }), default_is_radian_);
}

// last_used_ lies outside the RobotState record, so this getter takes state_m_ itself instead of
// going through read_state. Conversion works on a copy, leaving the stored radians untouched.
Pose Base::last_used_position() const {
    std::lock_guard lock(state_m_);
    return units::pose_out(last_used_.position, default_is_radian_);
}

JointArray Base::last_used_angles() const {
    std::lock_guard lock(state_m_);
    return units::angles_out(last_used_.angles, default_is_radian_);
}

// A linear speed has no angle in it, so the session's unit does not matter here; the joint
// counterparts below do convert.
double Base::last_used_tcp_speed() const {
    std::lock_guard lock(state_m_);
    return last_used_.tcp_speed;
}

double Base::last_used_tcp_acc() const {
    std::lock_guard lock(state_m_);
    return last_used_.tcp_acc;
}

// Stored in radians: a value of 1.0 comes back as about 57.2958 in a degree session and as 1.0 in
// a radian one.
double Base::last_used_joint_speed() const {
    std::lock_guard lock(state_m_);
    return units::angle_out(last_used_.joint_speed, default_is_radian_);
}

double Base::last_used_joint_acc() const {
    std::lock_guard lock(state_m_);
    return units::angle_out(last_used_.joint_acc, default_is_radian_);
}

double Base::joint_jerk() const {
    std::lock_guard lock(state_m_);
    return units::angle_out(limits_.joint_jerk, default_is_radian_);
}

// Both ends are converted under one lock, so the pair cannot mix an old lower limit with a new
// upper one.
std::array<double, 2> Base::joint_speed_limit() const {
    std::lock_guard lock(state_m_);
    return units::range_out(limits_.joint_speed_limit, default_is_radian_);
}

std::array<double, 2> Base::joint_acc_limit() const {
    std::lock_guard lock(state_m_);
    return units::range_out(limits_.joint_acc_limit, default_is_radian_);
}

double Base::tcp_jerk() const {
    std::lock_guard lock(state_m_);
    return limits_.tcp_jerk;
}

std::array<double, 2> Base::tcp_speed_limit() const {
    std::lock_guard lock(state_m_);
    return limits_.tcp_speed_limit;
}

std::array<double, 2> Base::tcp_acc_limit() const {
    std::lock_guard lock(state_m_);
    return limits_.tcp_acc_limit;
}

// Only elements 3-5 change with the session's unit; the three translations are returned as stored.
Pose Base::position_offset() const {
    return units::pose_out(read_state([](const RobotState& s) { return s.position_offset; }), default_is_radian_);
}

Pose Base::world_offset() const {
    return units::pose_out(read_state([](const RobotState& s) { return s.world_offset; }), default_is_radian_);
}

// With reports disabled each call costs a round trip to the controller, and is_stop inherits that
// cost because it calls this method.
int Base::state() {
    if (!options_.enable_report) get_state();
    return read_state([](const RobotState& s) { return s.state; });
}

// Runs no query of its own, unlike state(): with reports disabled it returns whatever the record
// last held. The plain getters that follow work the same way.
int Base::mode() const {
    return read_state([](const RobotState& s) { return s.mode; });
}
JointArray Base::joints_torque() const {
    return read_state([](const RobotState& s) { return s.joints_torque; });
}
TcpLoad Base::tcp_load() const {
    return read_state([](const RobotState& s) { return s.tcp_load; });
}
int Base::collision_sensitivity() const {
    return read_state([](const RobotState& s) { return s.collision_sensitivity; });
}
int Base::teach_sensitivity() const {
    return read_state([](const RobotState& s) { return s.teach_sensitivity; });
}
BitList Base::motor_brake_states() const {
    return read_state([](const RobotState& s) { return s.motor_brake_states; });
}
BitList Base::motor_enable_states() const {
    return read_state([](const RobotState& s) { return s.motor_enable_states; });
}
JointArray Base::temperatures() const {
    return read_state([](const RobotState& s) { return s.temperatures; });
}
std::array<double, 3> Base::gravity_direction() const {
    return read_state([](const RobotState& s) { return s.gravity_direction; });
}
long long Base::count() const {
    return read_state([](const RobotState& s) { return s.count; });
}
std::array<std::array<int, 2>, 8> Base::servo_codes() const {
    return read_state([](const RobotState& s) { return s.servo_codes; });
}
JointArray Base::voltages() const {
    return read_state([](const RobotState& s) { return s.voltages; });
}
JointArray Base::currents() const {
    return read_state([](const RobotState& s) { return s.currents; });
}
CgpioStates Base::cgpio_states() const {
    return read_state([](const RobotState& s) { return s.cgpio_states; });
}
// Pose serves here as a container of six numbers. It skips pose_out because elements 3-5 are not
// orientation angles, and scaling them by the degree factor would corrupt them.
Pose Base::ft_ext_force() const {
    return read_state([](const RobotState& s) { return s.ft_ext_force; });
}
Pose Base::ft_raw_force() const {
    return read_state([](const RobotState& s) { return s.ft_raw_force; });
}
double Base::realtime_tcp_speed() const {
    return read_state([](const RobotState& s) { return s.realtime_tcp_speed; });
}
// Joint speeds are angular, so every element is converted, whereas realtime_tcp_speed is passed on
// unchanged.
JointArray Base::realtime_joint_speeds() const {
    return units::angles_out(read_state([](const RobotState& s) { return s.realtime_joint_speeds; }),
                             default_is_radian_);
}
bool Base::is_simulation_robot() const {
    return read_state([](const RobotState& s) { return s.is_simulation_robot; });
}

bool Base::has_error() { return error_code() != 0; }
bool Base::has_warn() { return warn_code() != 0; }

// Checks run from the error code to the stored warning code and end with the command object's own
// flag. The object is held in a local so that the null test and the call use the same one; without
// one the answer is false.
bool Base::has_err_warn() {
    if (has_error()) return true;
    if (read_state([](const RobotState& s) { return s.warn_code; }) != 0) return true;
    auto cmd = arm_cmd();
    return cmd && cmd->has_err_warn();
}

// Every state from 4 up counts as stopped, the same threshold wait_move uses before it confirms a
// stop.
bool Base::is_stop() { return state() >= 4; }

// Both flags come from a single read of the record, cgpio first and tgpio second, so callers get a
// matching pair.
std::array<int, 2> Base::gpio_reset_config() const {
    return read_state([](const RobotState& s) {
        return std::array<int, 2>{s.cgpio_reset_enable, s.tgpio_reset_enable};
    });
}

SelfCollisionParams Base::self_collision_params() const {
    return read_state([](const RobotState& s) { return s.self_collision_params; });
}

}  // namespace vekta
