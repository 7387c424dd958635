// Speed, acceleration and move time of a move, the local range checks of
// joint and orientation targets, and the dry-run type of a call.

#include "config/robot_limits.hpp"
#include "robot/convert.hpp"
#include "vekta/robot/motion.hpp"
#include "vekta/utils/log.hpp"

#include <algorithm>
#include <numbers>

namespace vekta {

namespace {

// Targets this close beyond a table limit are still accepted.
constexpr double kRangeTolerance = std::numbers::pi / 1800;  // 0.1 degree

// Clamps without assuming a well-formed range: limits come from reports.
double clamp_into(double v, const std::array<double, 2>& range) { return std::max(range[0], std::min(v, range[1])); }

}  // namespace

Motion::MoveParams Motion::tcp_params(std::optional<double> speed, std::optional<double> mvacc,
                                      std::optional<double> mvtime, std::optional<double> mvvelo) const {
    std::lock_guard lock(state_m_);
    MoveParams p;
    // Cartesian speeds are mm/s whatever the angle unit.
    p.speed = clamp_into(speed.value_or(mvvelo.value_or(last_used_.tcp_speed)), limits_.tcp_speed_limit);
    p.acc = mvacc ? clamp_into(*mvacc, limits_.tcp_acc_limit) : last_used_.tcp_acc;
    p.mvtime = mvtime.value_or(last_used_.move_time);
    return p;
}

Motion::MoveParams Motion::joint_params(std::optional<double> speed, std::optional<double> mvacc,
                                        std::optional<double> mvtime, std::optional<double> mvvelo,
                                        bool is_radian) const {
    std::lock_guard lock(state_m_);
    const std::optional<double> given_speed = speed ? speed : mvvelo;
    MoveParams p;
    p.speed = given_speed ? to_radian(*given_speed, is_radian) : last_used_.joint_speed;
    p.acc = mvacc ? to_radian(*mvacc, is_radian) : last_used_.joint_acc;
    p.speed = clamp_into(p.speed, limits_.joint_speed_limit);
    p.acc = clamp_into(p.acc, limits_.joint_acc_limit);
    p.mvtime = mvtime.value_or(last_used_.move_time);
    return p;
}

bool Motion::local_checks_apply() const {
    std::lock_guard lock(conn_m_);
    return stream_type_ == "socket" && options_.enable_report;
}

bool Motion::joint_in_range(std::size_t i, double angle) {
    if (!options_.check_joint_limit || !local_checks_apply()) return true;
    const auto limits = VCONF::Robot::joint_limits(axis_, device_type_);
    if (!limits || i >= limits->size()) return true;
    const auto [lo, hi] = (*limits)[i];
    if (angle >= lo - kRangeTolerance && angle <= hi + kRangeTolerance) return true;
    VLOG_ERROR("API -> set_servo_angle -> out_of_joint_range -> code={}, i={} value={}", APIState::OUT_OF_RANGE, i,
               angle);
    return false;
}

bool Motion::tcp_in_range(std::size_t i, double value) {
    if (!options_.check_tcp_limit || !local_checks_apply() || i < 3 || i > 5) return true;
    const auto limits = VCONF::Robot::tcp_limits(axis_, device_type_);
    if (!limits) return true;
    const auto shift = read_state([&](const RobotState& s) { return s.position_offset[i] + s.world_offset[i]; });
    const double lo = (*limits)[i].first + shift;
    const double hi = (*limits)[i].second + shift;
    // A range of zero width marks an element the arm holds fixed: not checked.
    if (lo == hi) return true;
    if (value >= lo - kRangeTolerance && value <= hi + kRangeTolerance) return true;
    VLOG_ERROR("API -> set_position -> out_of_tcp_range -> code={}, i={} value={}", APIState::OUT_OF_RANGE, i, value);
    return false;
}

int Motion::resolve_only_check(std::optional<int> only_check_type) const {
    return only_check_type.value_or(only_check_type_.load());
}

void Motion::dry_run_prewait(int only_check_type, bool wait, std::optional<double> timeout) {
    if (only_check_type > 0 && wait) wait_move(timeout);
}

int Motion::stream_code(int code, int expected_mode) { return check_code(code, true, expected_mode); }

}  // namespace vekta
