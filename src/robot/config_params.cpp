// Frames, dynamics parameters, sensitivities, gravity and mounting,
// persistence, report content, hardware queries and the collision model.

#include "api_line.hpp"
#include "config_args.hpp"

#include "vekta/robot/config.hpp"

#include <cmath>

namespace vekta {

namespace {

using namespace config_args;
namespace CT = VCONF::CollisionToolType;

/// A parameter taken from its named option, else from the positional place.
std::optional<double> named_or_positional(const std::optional<double>& named, const std::vector<double>& params,
                                          std::size_t place) {
    // The named option wins even when a positional value exists for the same place. A place past
    // the end of the list gives an empty optional rather than an error, so the caller decides
    // whether the gap matters.
    if (named) return named;
    if (place < params.size()) return params[place];
    return std::nullopt;
}

// Builds the parameter list for one tool type by merging named options over positional values,
// place by place. For a box with params {10, 20, 30} and n.y set to 25 the result is {10, 25, 30}.
// Positional values beyond the places a box or cylinder uses are dropped.
std::vector<double> model_params(int tool_type, const std::vector<double>& params, const CollisionModelParams& n) {
    auto pick = [&](std::initializer_list<std::optional<double>> found, const char* message) {
        std::vector<double> out;
        for (const auto& v : found) {
            // One gap rejects the whole model, so a box or cylinder list leaves here with its full
            // number of values or not at all.
            if (!v) throw std::invalid_argument(message);
            out.push_back(*v);
        }
        return out;
    };
    if (tool_type == CT::BOX)
        return pick({named_or_positional(n.x, params, 0), named_or_positional(n.y, params, 1),
                     named_or_positional(n.z, params, 2)},
                    ConfigArgText::BOX_PARAMS);
    if (tool_type == CT::CYLINDER)
        return pick({named_or_positional(n.radius, params, 0), named_or_positional(n.height, params, 1)},
                    ConfigArgText::CYLINDER_PARAMS);
    // The remaining types below USE_PRIMITIVES take no parameters, and whatever was passed is
    // ignored. Those at or above it get the positional list unchanged, without a look at the named
    // options.
    if (tool_type < CT::USE_PRIMITIVES) return {};
    return params;
}

}  // namespace

// --- frames -------------------------------------------------------------------------------------

int Config::set_world_offset(const std::vector<double>& offset, std::optional<bool> is_radian) {
    // An explicit is_radian wins over the session default. The converted values are what is sent
    // and logged, so the log can differ from the numbers the caller passed.
    const auto values = pose_to_radian("set_world_offset", "offset", offset, is_radian.value_or(default_is_radian()));
    vekta_wait_until_not_pause();
    // Tested after the pause wait, because the session can end while this call is blocked. On
    // refusal the code is returned with nothing sent and no log line written.
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_world_offset(values);
    VEKTA_API_LINE(code, "API -> set_world_offset -> code={}, offset={}", code, values);
    return code;
}

int Config::set_tcp_offset(const std::vector<double>& offset, std::optional<bool> is_radian,
                           const TcpOffsetOptions& o) {
    const auto values = pose_to_radian("set_tcp_offset", "offset", offset, is_radian.value_or(default_is_radian()));
    vekta_wait_until_not_pause();
    if (auto refused = vekta_is_connected()) return *refused;
    // With o.wait set, the wait for motion comes before the send, so moves under way are meant to
    // end with the old offset. It follows the connection test, so a refused call does not wait.
    if (o.wait) wait_move();
    const int code = arm_cmd()->set_tcp_offset(values);
    VEKTA_API_LINE(code, "API -> set_tcp_offset -> code={}, offset={}", code, values);
    return code;
}

// --- dynamics -------------------------------------------------------------------------------------

int Config::set_tcp_jerk(double jerk) {
    // Stands outside the guarded lambda, so a NaN or infinite jerk is rejected before the guard is
    // entered.
    require_finite("set_tcp_jerk", "jerk", jerk);
    return guarded_motion(false, [&] {
        const int code = arm_cmd()->set_tcp_jerk(jerk);
        VEKTA_API_LINE(code, "API -> set_tcp_jerk -> code={}, jerk={}", code, jerk);
        return code;
    });
}

int Config::set_tcp_maxacc(double acc) {
    require_finite("set_tcp_maxacc", "acc", acc);
    return guarded_motion(false, [&] {
        const int code = arm_cmd()->set_tcp_maxacc(acc);
        VEKTA_API_LINE(code, "API -> set_tcp_maxacc -> code={}, maxacc={}", code, acc);
        return code;
    });
}

int Config::set_joint_jerk(double jerk, std::optional<bool> is_radian) {
    require_finite("set_joint_jerk", "jerk", jerk);
    // Converted before the guard, so the lambda works with a fixed radian value: 180 in degrees
    // becomes about 3.1416. The log line shows this value too.
    const double rad = to_radian(jerk, is_radian.value_or(default_is_radian()));
    return guarded_motion(false, [&] {
        const int code = arm_cmd()->set_joint_jerk(rad);
        VEKTA_API_LINE(code, "API -> set_joint_jerk -> code={}, jerk={}", code, rad);
        return code;
    });
}

int Config::set_joint_maxacc(double maxacc, std::optional<bool> is_radian) {
    require_finite("set_joint_maxacc", "maxacc", maxacc);
    // Same handling as the joint jerk: the unit is settled once here, and both the command and the
    // log line use radians.
    const double rad = to_radian(maxacc, is_radian.value_or(default_is_radian()));
    return guarded_motion(false, [&] {
        const int code = arm_cmd()->set_joint_maxacc(rad);
        VEKTA_API_LINE(code, "API -> set_joint_maxacc -> code={}, maxacc={}", code, rad);
        return code;
    });
}

int Config::set_collision_sensitivity(int value) {
    // Zero is accepted here, while set_teach_sensitivity starts at 1. The two ranges must not be
    // merged into one shared check.
    require_int_range("set_collision_sensitivity", "value", value, 0, 5);
    vekta_wait_until_not_pause();
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_collis_sens(value);
    VEKTA_API_LINE(code, "API -> set_collision_sensitivity -> code={}, sensitivity={}", code, value);
    return code;
}

int Config::set_teach_sensitivity(int value) {
    require_int_range("set_teach_sensitivity", "value", value, 1, 5);
    vekta_wait_until_not_pause();
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_teach_sens(value);
    VEKTA_API_LINE(code, "API -> set_teach_sensitivity -> code={}, sensitivity={}", code, value);
    return code;
}

int Config::set_gravity_direction(const std::vector<double>& direction) {
    // The direction is the three leading entries. No scaling to unit length is done in this
    // method, so the length of the caller's vector is not adjusted here.
    const auto values = leading("set_gravity_direction", "direction", direction, 3);
    vekta_wait_until_not_pause();
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_gravity_dir(values);
    VEKTA_API_LINE(code, "API -> set_gravity_direction -> code={}, direction={}", code, values);
    return code;
}

// Turns two mounting angles into a gravity vector and sends it with the same command as
// set_gravity_direction, so a later call of either one replaces the direction. Despite the
// parameter names, the angles are read as radians when is_radian, or the session default, says so.
int Config::set_mount_direction(double base_tilt_deg, double rotation_deg, std::optional<bool> is_radian) {
    require_finite("set_mount_direction", "base_tilt_deg", base_tilt_deg);
    require_finite("set_mount_direction", "rotation_deg", rotation_deg);
    const bool rad = is_radian.value_or(default_is_radian());
    // No tilt gives (0, 0, -1) whatever the rotation. A tilt of 90 degrees gives (1, 0, 0) with no
    // rotation and (0, -1, 0) with a rotation of 90, apart from rounding. The vector has unit
    // length by construction.
    const double t1 = to_radian(base_tilt_deg, rad);
    const double t2 = to_radian(rotation_deg, rad);
    // Rz(-t2) * Ry(-t1) * [0, 0, -1]
    const std::vector<double> direction = {std::sin(t1) * std::cos(t2), -std::sin(t1) * std::sin(t2), -std::cos(t1)};
    vekta_wait_until_not_pause();
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_gravity_dir(direction);
    // Tilt and rotation are logged in the caller's own unit, next to the direction that was
    // actually sent.
    VEKTA_API_LINE(code, "API -> set_mount_direction -> code={}, tilt={}, rotation={}, direction={}", code,
                   base_tilt_deg, rotation_deg, direction);
    return code;
}

// --- persistence ------------------------------------------------------------------------------------

int Config::clean_conf() {
    // Unlike the setters above, this goes out without waiting for a pause to end.
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->clean_conf();
    VEKTA_API_LINE(code, "API -> clean_conf -> code={}", code);
    return code;
}

int Config::save_conf() {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->save_conf();
    VEKTA_API_LINE(code, "API -> save_conf -> code={}", code);
    return code;
}

int Config::reload_dynamics() {
    if (auto refused = vekta_is_connected()) return *refused;
    // The code passes through check_code before it is logged and returned, whereas save_conf
    // returns the command's code as it came.
    const int code = check_code(arm_cmd()->reload_dynamics());
    VEKTA_API_LINE(code, "API -> reload_dynamics -> code={}", code);
    return code;
}

// --- self-collision --------------------------------------------------------------------------------

int Config::set_self_collision_detection(bool on_off) {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = check_code(arm_cmd()->set_self_collision_detection(on_off));
    VEKTA_API_LINE(code, "API -> set_self_collision_detection({}) -> code={}", on_off ? 1 : 0, code);
    return code;
}

int Config::set_collision_tool_model(int tool_type, const std::vector<double>& params,
                                     const CollisionModelParams& named) {
    // The accepted range is that of one unsigned byte. Testing it first also keeps a negative type
    // from reaching model_params, where it could pass as a type without parameters.
    if (tool_type < 0 || tool_type > 255)
        throw std::invalid_argument(
            fmt::format("set_collision_tool_model: tool_type must be 0-255, got {}", tool_type));
    const auto values = model_params(tool_type, params, named);
    // Checks the merged list, not the raw input: a NaN in a positional place that a named option
    // overrides does no harm. Like the tests above, it precedes the connection test, so bad
    // arguments are reported even when disconnected.
    require_finite("set_collision_tool_model", "parameter", values);
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = check_code(arm_cmd()->set_collision_tool_model(tool_type, values));
    VEKTA_API_LINE(code, "API -> set_collision_tool_model({}, {}) -> code={}", tool_type, values, code);
    return code;
}

// --- report content and hardware --------------------------------------------------------------------

int Config::set_report_tau_or_i(int tau_or_i) {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = check_code(arm_cmd()->set_report_tau_or_i(tau_or_i));
    VEKTA_API_LINE(code, "API -> set_report_tau_or_i({}) -> code={}", tau_or_i, code);
    return code;
}

std::pair<int, int> Config::get_report_tau_or_i() {
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    const auto ret = arm_cmd()->get_report_tau_or_i();
    // An empty reply yields 0, the same value a refused call returns, so callers must look at the
    // code before they trust the number.
    return {ret.code, ret.values.empty() ? 0 : ret.values[0]};
}

std::pair<int, std::array<int, 3>> Config::get_power_board_version() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->get_power_board_version();
    std::array<int, 3> v{};
    // Bounded by both the array and the reply. A reply of {1, 2} becomes {1, 2, 0}, and values
    // past the third are dropped.
    for (std::size_t i = 0; i < 3 && i < ret.values.size(); ++i) v[i] = ret.values[i];
    return {check_code(ret.code), v};
}

std::pair<int, std::array<int, 2>> Config::get_hd_types() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->get_hd_types();
    std::array<int, 2> v{};
    // Same bounds as for the power board version, with two places. The code is returned as
    // received here, without check_code.
    for (std::size_t i = 0; i < 2 && i < ret.values.size(); ++i) v[i] = ret.values[i];
    return {ret.code, v};
}

}  // namespace vekta
