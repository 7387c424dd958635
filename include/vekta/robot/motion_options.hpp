#pragma once
// Arguments of the motion operations, as plain structs for designated
// initializers:
//   arm.set_position({.x = 300, .speed = 100, .wait = true});
//   arm.set_servo_angle({.angle = {0, 10, 20, 0, 0, 0}, .speed = 30});
//   arm.set_servo_angle({.servo_id = 3, .angle = 45.0, .relative = true});
// An absent value takes the session's last used one (speeds, accelerations,
// move time, targets) or the session's angle unit (is_radian). Lengths are
// millimetres; angles degrees unless is_radian. Besides the call's own
// arguments each struct carries the named options the operation reads.
// Every number given must be finite (std::invalid_argument otherwise).

#include <initializer_list>
#include <optional>
#include <vector>

namespace vekta {

/// Joint targets of set_servo_angle: one angle (for one joint), or a list in
/// which absent entries keep their joint's last used angle.
class AngleTarget {
public:
    AngleTarget() = default;  ///< absent
    /// One angle, for the joint named by `servo_id`.
    AngleTarget(double one) : single_(one), given_(true) {}
    /// Angles of joints 1, 2, ... in order.
    AngleTarget(std::initializer_list<double> many) : list_(many.begin(), many.end()), given_(true) {}
    /// Angles of joints 1, 2, ... in order.
    AngleTarget(const std::vector<double>& many) : list_(many.begin(), many.end()), given_(true) {}
    /// Angles of joints 1, 2, ... in order; an absent entry keeps that joint's last used angle.
    AngleTarget(std::vector<std::optional<double>> many) : list_(std::move(many)), given_(true) {}

    bool given() const { return given_; }                   ///< False for a default-constructed (absent) target.
    bool is_single() const { return single_.has_value(); }  ///< True for the one-angle form.
    double single() const { return *single_; }              ///< The one angle; only when is_single().
    /// The list form; empty for the one-angle form.
    const std::vector<std::optional<double>>& list() const { return list_; }

private:
    std::optional<double> single_{};
    std::vector<std::optional<double>> list_;
    bool given_ = false;
};

/// Arguments of `set_position`: a linear move of the TCP to an absolute pose
/// (or by an offset with `relative`) in the base frame.
struct SetPositionOptions {
    std::optional<double> x{};  ///< Target x, mm; absent: the last used value (0 when relative).
    std::optional<double> y{};  ///< Target y, mm; absent: the last used value (0 when relative).
    std::optional<double> z{};  ///< Target z, mm; absent: the last used value (0 when relative).
    /// Target roll, degrees (radians with is_radian); absent: the last used value (0 when relative).
    std::optional<double> roll{};
    /// Target pitch, degrees (radians with is_radian); absent: the last used value (0 when relative).
    std::optional<double> pitch{};
    /// Target yaw, degrees (radians with is_radian); absent: the last used value (0 when relative).
    std::optional<double> yaw{};
    /// Absent or negative: a plain line; 0 or more: blended into the next move.
    std::optional<double> radius{};
    std::optional<double> speed{};  ///< Cartesian speed, mm/s; absent: `mvvelo`, else the last used TCP speed.
    std::optional<double> mvacc{};  ///< Cartesian acceleration, mm/s^2; absent: the last used TCP acceleration.
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    bool relative = false;            ///< Targets are offsets from the current (last used) ones; default false.
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool wait = false;                ///< Block until the motion is over (see `wait_move`); default false.
    std::optional<double> timeout{};  ///< Bound of that wait, seconds; absent: no bound.
    // named options
    std::optional<int> only_check_type{};  ///< Dry-run type for this call (OnlyCheckType, 0-3); absent: the session's.
    bool check = false;                    ///< ask the controller whether the target is within its limits first
    bool debug = false;                    ///< the unified command even on older firmware
    std::optional<double> mvvelo{};        ///< Speed used when `speed` is absent (same unit as `speed`).
    /// When the arm is not ready, enable the motors and set mode 0 and state 0 first; default false.
    bool auto_enable = false;
};

/// Arguments of `set_tool_position`: a linear move by an offset in the tool frame.
struct ToolPositionOptions {
    /// Offset in the tool frame: x, y, z in mm, roll, pitch, yaw in degrees
    /// (radians with is_radian); each 0 by default.
    double x = 0 /**< x, mm */, y = 0 /**< y, mm */, z = 0 /**< z, mm */, roll = 0 /**< roll */,
           pitch = 0 /**< pitch */, yaw = 0 /**< yaw */;
    std::optional<double> speed{};  ///< Cartesian speed, mm/s; absent: `mvvelo`, else the last used TCP speed.
    std::optional<double> mvacc{};  ///< Cartesian acceleration, mm/s^2; absent: the last used TCP acceleration.
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool wait = false;                ///< Block until the motion is over (see `wait_move`); default false.
    std::optional<double> timeout{};  ///< Bound of that wait, seconds; absent: no bound.
    /// Blending radius, mm: absent or negative a plain line, 0 or more blended into the next move.
    std::optional<double> radius{};
    std::optional<int> only_check_type{};  ///< Dry-run type for this call (OnlyCheckType, 0-3); absent: the session's.
    bool debug = false;                    ///< Use the unified command even on firmware before 1.11.100; default false.
    std::optional<double> mvvelo{};        ///< Speed used when `speed` is absent (same unit as `speed`).
    /// When the arm is not ready, enable the motors and set mode 0 and state 0 first; default false.
    bool auto_enable = false;
};

/// Arguments of `set_position_aa`: a linear move to a pose with axis-angle orientation [x, y, z, rx, ry, rz].
struct PositionAaOptions {
    std::optional<double> speed{};  ///< Cartesian speed, mm/s; absent: `mvvelo`, else the last used TCP speed.
    std::optional<double> mvacc{};  ///< Cartesian acceleration, mm/s^2; absent: the last used TCP acceleration.
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool is_tool_coord = false;  ///< Targets in the tool coordinate frame instead of the base frame; default false.
    bool relative = false;       ///< Targets are offsets from the current (last used) ones; default false.
    bool wait = false;           ///< Block until the motion is over (see `wait_move`); default false.
    std::optional<double> timeout{};  ///< Bound of that wait, seconds; absent: no bound.
    /// Blending radius, mm: absent or negative a plain line, 0 or more blended into the next move.
    std::optional<double> radius{};
    std::optional<int> only_check_type{};  ///< Dry-run type for this call (OnlyCheckType, 0-3); absent: the session's.
    bool debug = false;                    ///< Use the unified command even on firmware before 1.11.100; default false.
    std::optional<double> mvvelo{};        ///< Speed used when `speed` is absent (same unit as `speed`).
    std::optional<int> mvcoord{};          ///< coordinate byte before firmware 1.11.100
    /// When the arm is not ready, enable the motors and set mode 0 and state 0 first; default false.
    bool auto_enable = false;
};

/// Arguments of `set_servo_cartesian`: one streamed Cartesian target (servo motion, mode 1).
struct ServoCartesianOptions {
    std::optional<double> speed{};  ///< Cartesian speed, mm/s; absent: `mvvelo`, else the last used TCP speed.
    std::optional<double> mvacc{};  ///< Cartesian acceleration, mm/s^2; absent: the last used TCP acceleration.
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool is_tool_coord = false;      ///< Targets in the tool coordinate frame instead of the base frame; default false.
    std::optional<double> mvvelo{};  ///< Speed used when `speed` is absent (same unit as `speed`).
    /// When the arm is not ready, enable the motors and set mode 0 and state 0 first; default false.
    bool auto_enable = false;
};

/// Arguments of `set_servo_cartesian_aa`: one streamed Cartesian target with axis-angle orientation.
struct ServoCartesianAaOptions {
    std::optional<double> speed{};    ///< Cartesian speed, mm/s; absent: `mvvelo`, else the last used TCP speed.
    std::optional<double> mvacc{};    ///< Cartesian acceleration, mm/s^2; absent: the last used TCP acceleration.
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool is_tool_coord = false;  ///< Targets in the tool coordinate frame instead of the base frame; default false.
    bool relative = false;       ///< Targets are offsets from the current (last used) ones; default false.
    std::optional<int> tool_coord{};  ///< coordinate value; default is_tool_coord
    std::optional<double> mvvelo{};   ///< Speed used when `speed` is absent (same unit as `speed`).
    /// When the arm is not ready, enable the motors and set mode 0 and state 0 first; default false.
    bool auto_enable = false;
};

/// Arguments of `set_servo_angle`: a joint move of one joint or all joints.
struct ServoAngleOptions {
    /// 1-7 with a single angle, or absent / 8 with a list.
    std::optional<int> servo_id{};
    AngleTarget angle{};  ///< Target angle(s), degrees (radians with is_radian); absent: the last used angles.
    /// Joint speed, deg/s (rad/s with is_radian); absent: `mvvelo`, else the last used joint speed.
    std::optional<double> speed{};
    /// Joint acceleration, deg/s^2 (rad/s^2 with is_radian); absent: the last used joint acceleration.
    std::optional<double> mvacc{};
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    bool relative = false;            ///< Targets are offsets from the current (last used) ones; default false.
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool wait = false;                ///< Block until the motion is over (see `wait_move`); default false.
    std::optional<double> timeout{};  ///< Bound of that wait, seconds; absent: no bound.
    /// Blending radius, mm: absent or negative a plain line, 0 or more blended into the next move.
    std::optional<double> radius{};
    std::optional<int> only_check_type{};  ///< Dry-run type for this call (OnlyCheckType, 0-3); absent: the session's.
    /// Ask the controller whether the target is within its limits first (absolute moves); default false.
    bool check = false;
    std::optional<double> mvvelo{};  ///< Speed used when `speed` is absent (same unit as `speed`).
    /// When the arm is not ready, enable the motors and set mode 0 and state 0 first; default false.
    bool auto_enable = false;
};

/// Arguments of `set_servo_angle_j`: one streamed joint target (servo motion, mode 1).
struct ServoAngleJOptions {
    /// Joint speed, deg/s (rad/s with is_radian); absent: `mvvelo`, else the last used joint speed.
    std::optional<double> speed{};
    /// Joint acceleration, deg/s^2 (rad/s^2 with is_radian); absent: the last used joint acceleration.
    std::optional<double> mvacc{};
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    std::optional<double> mvvelo{};   ///< Speed used when `speed` is absent (same unit as `speed`).
    /// When the arm is not ready, enable the motors and set mode 0 and state 0 first; default false.
    bool auto_enable = false;
};

/// Arguments of `move_circle`: an arc through two poses.
struct CircleOptions {
    std::optional<double> speed{};  ///< Cartesian speed, mm/s; absent: `mvvelo`, else the last used TCP speed.
    std::optional<double> mvacc{};  ///< Cartesian acceleration, mm/s^2; absent: the last used TCP acceleration.
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool wait = false;                ///< Block until the motion is over (see `wait_move`); default false.
    std::optional<double> timeout{};  ///< Bound of that wait, seconds; absent: no bound.
    bool is_tool_coord = false;  ///< Targets in the tool coordinate frame instead of the base frame; default false.
    bool is_axis_angle = false;  ///< Poses carry axis-angle orientation [x, y, z, rx, ry, rz]; default false.
    std::optional<int> only_check_type{};  ///< Dry-run type for this call (OnlyCheckType, 0-3); absent: the session's.
    bool debug = false;                    ///< Use the unified command even on firmware before 1.11.100; default false.
    std::optional<double> mvvelo{};        ///< Speed used when `speed` is absent (same unit as `speed`).
    /// When the arm is not ready, enable the motors and set mode 0 and state 0 first; default false.
    bool auto_enable = false;
};

/// Arguments of `move_gohome`: a joint move to the controller's home position.
struct GohomeOptions {
    /// Joint speed, deg/s (rad/s with is_radian); absent: `mvvelo`, else the last used joint speed.
    std::optional<double> speed{};
    /// Joint acceleration, deg/s^2 (rad/s^2 with is_radian); absent: the last used joint acceleration.
    std::optional<double> mvacc{};
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool wait = false;                ///< Block until the motion is over (see `wait_move`); default false.
    std::optional<double> timeout{};  ///< Bound of that wait, seconds; absent: no bound.
    std::optional<int> only_check_type{};  ///< Dry-run type for this call (OnlyCheckType, 0-3); absent: the session's.
    std::optional<double> mvvelo{};        ///< Speed used when `speed` is absent (same unit as `speed`).
    /// When the arm is not ready, enable the motors and set mode 0 and state 0 first; default false.
    bool auto_enable = false;
};

/// Arguments of `move_arc_lines`: a path of blended lines, run one or more times.
struct ArcLinesOptions {
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    /// Passes; 0 repeats until the controller reports an error or a stop.
    int times = 1;
    double first_pause_time = 0.1;  ///< Pause queued before the first pass, seconds (default 0.1).
    double repeat_pause_time = 0;   ///< Pause queued after each pass, seconds (default 0).
    /// Move to the first entry first and return to its joint angles before each pass.
    bool automatic_calibration = true;
    std::optional<double> speed{};  ///< Cartesian speed, mm/s; absent: `mvvelo`, else the last used TCP speed.
    std::optional<double> mvacc{};  ///< Cartesian acceleration, mm/s^2; absent: the last used TCP acceleration.
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    bool wait = false;  ///< Block until the motion is over (see `wait_move`); default false.
};

/// Arguments of `reset`: clear warnings and errors, enable the arm and go home.
struct ResetOptions {
    /// Joint speed, deg/s (rad/s with is_radian); absent: `mvvelo`, else the last used joint speed.
    std::optional<double> speed{};
    /// Joint acceleration, deg/s^2 (rad/s^2 with is_radian); absent: the last used joint acceleration.
    std::optional<double> mvacc{};
    /// Move time, a value the controller reserves, sent as it is; absent: the last used one (0).
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool wait = false;                ///< Block until the motion is over (see `wait_move`); default false.
    std::optional<double> timeout{};  ///< Bound of that wait, seconds; absent: no bound.
};

/// Arguments of `vc_set_joint_velocity` (joint velocity control, mode 4).
struct JointVelocityOptions {
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool is_sync = true;              ///< all joints accelerate and decelerate together
    bool check_mode = true;           ///< accepted, without effect
    /// Seconds after which the controller sets the speeds to zero; below 0: none.
    double duration = -1;
};

/// Arguments of `vc_set_cartesian_velocity` (Cartesian velocity control, mode 5).
struct CartesianVelocityOptions {
    std::optional<bool> is_radian{};  ///< Angles in radians when true, degrees when false; absent: the session's unit.
    bool is_tool_coord = false;  ///< Targets in the tool coordinate frame instead of the base frame; default false.
    bool check_mode = true;      ///< accepted, without effect
    /// Seconds after which the controller sets the speeds to zero; below 0: none.
    double duration = -1;
};

}  // namespace vekta
