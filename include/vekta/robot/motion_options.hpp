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
    AngleTarget(double one) : single_(one), given_(true) {}
    AngleTarget(std::initializer_list<double> many) : list_(many.begin(), many.end()), given_(true) {}
    AngleTarget(const std::vector<double>& many) : list_(many.begin(), many.end()), given_(true) {}
    AngleTarget(std::vector<std::optional<double>> many) : list_(std::move(many)), given_(true) {}

    bool given() const { return given_; }
    bool is_single() const { return single_.has_value(); }
    double single() const { return *single_; }
    const std::vector<std::optional<double>>& list() const { return list_; }

private:
    std::optional<double> single_{};
    std::vector<std::optional<double>> list_;
    bool given_ = false;
};

struct SetPositionOptions {
    std::optional<double> x{};
    std::optional<double> y{};
    std::optional<double> z{};
    std::optional<double> roll{};
    std::optional<double> pitch{};
    std::optional<double> yaw{};
    /// Absent or negative: a plain line; 0 or more: blended into the next move.
    std::optional<double> radius{};
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    bool relative = false;
    std::optional<bool> is_radian{};
    bool wait = false;
    std::optional<double> timeout{};
    // named options
    std::optional<int> only_check_type{};
    bool check = false;  ///< ask the controller whether the target is within its limits first
    bool debug = false;  ///< the unified command even on older firmware
    std::optional<double> mvvelo{};
    bool auto_enable = false;
};

struct ToolPositionOptions {
    double x = 0, y = 0, z = 0, roll = 0, pitch = 0, yaw = 0;
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};
    bool wait = false;
    std::optional<double> timeout{};
    std::optional<double> radius{};
    std::optional<int> only_check_type{};
    bool debug = false;
    std::optional<double> mvvelo{};
    bool auto_enable = false;
};

struct PositionAaOptions {
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};
    bool is_tool_coord = false;
    bool relative = false;
    bool wait = false;
    std::optional<double> timeout{};
    std::optional<double> radius{};
    std::optional<int> only_check_type{};
    bool debug = false;
    std::optional<double> mvvelo{};
    std::optional<int> mvcoord{};  ///< coordinate byte before firmware 1.11.100
    bool auto_enable = false;
};

struct ServoCartesianOptions {
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};
    bool is_tool_coord = false;
    std::optional<double> mvvelo{};
    bool auto_enable = false;
};

struct ServoCartesianAaOptions {
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<bool> is_radian{};
    bool is_tool_coord = false;
    bool relative = false;
    std::optional<int> tool_coord{};  ///< coordinate value; default is_tool_coord
    std::optional<double> mvvelo{};
    bool auto_enable = false;
};

struct ServoAngleOptions {
    /// 1-7 with a single angle, or absent / 8 with a list.
    std::optional<int> servo_id{};
    AngleTarget angle{};
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    bool relative = false;
    std::optional<bool> is_radian{};
    bool wait = false;
    std::optional<double> timeout{};
    std::optional<double> radius{};
    std::optional<int> only_check_type{};
    bool check = false;
    std::optional<double> mvvelo{};
    bool auto_enable = false;
};

struct ServoAngleJOptions {
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};
    std::optional<double> mvvelo{};
    bool auto_enable = false;
};

struct CircleOptions {
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};
    bool wait = false;
    std::optional<double> timeout{};
    bool is_tool_coord = false;
    bool is_axis_angle = false;
    std::optional<int> only_check_type{};
    bool debug = false;
    std::optional<double> mvvelo{};
    bool auto_enable = false;
};

struct GohomeOptions {
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};
    bool wait = false;
    std::optional<double> timeout{};
    std::optional<int> only_check_type{};
    std::optional<double> mvvelo{};
    bool auto_enable = false;
};

struct ArcLinesOptions {
    std::optional<bool> is_radian{};
    /// Passes; 0 repeats until the controller reports an error or a stop.
    int times = 1;
    double first_pause_time = 0.1;
    double repeat_pause_time = 0;
    /// Move to the first entry first and return to its joint angles before each pass.
    bool automatic_calibration = true;
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    bool wait = false;
};

struct ResetOptions {
    std::optional<double> speed{};
    std::optional<double> mvacc{};
    std::optional<double> mvtime{};
    std::optional<bool> is_radian{};
    bool wait = false;
    std::optional<double> timeout{};
};

struct JointVelocityOptions {
    std::optional<bool> is_radian{};
    bool is_sync = true;     ///< all joints accelerate and decelerate together
    bool check_mode = true;  ///< accepted, without effect
    /// Seconds after which the controller sets the speeds to zero; below 0: none.
    double duration = -1;
};

struct CartesianVelocityOptions {
    std::optional<bool> is_radian{};
    bool is_tool_coord = false;
    bool check_mode = true;  ///< accepted, without effect
    double duration = -1;
};

}  // namespace vekta
