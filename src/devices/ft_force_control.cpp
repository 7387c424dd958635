// Impedance and force-control parameters: length and range checks, then one
// command each.

#include "vekta/devices/ft_sensor.hpp"

#include "../robot/api_line.hpp"

#include <cstddef>
#include <span>

namespace vekta {

namespace {

// Indexes 0-2 are translations and 3-5 rotations in the checks below.
constexpr std::size_t kAxes = 6;

/// An inclusive range and the text its error line shows.
struct Range {
    double lo;
    double hi;
    // Kept by hand beside lo and hi; changing a bound means changing this text too, or the log
    // will show the old range.
    const char* text;
    // A NaN fails both comparisons, so it counts as outside the range.
    bool contains(double v) const { return v >= lo && v <= hi; }
};

// Per parameter: translations (axes 0-2), rotations (axes 3-5).
constexpr Range kMass[2] = {{0.02, 1.0, "[0.02, 1.0]"}, {0.0001, 0.01, "[0.0001, 0.01]"}};
constexpr Range kStiffness[2] = {{0, 2000, "[0, 2000]"}, {0, 20, "[0, 20]"}};
constexpr Range kKp = {0, 0.05, "[0, 0.05]"};
constexpr Range kKi = {0, 0.0005, "[0, 0.0005]"};
constexpr Range kKd = {0, 0.05, "[0, 0.05]"};
// One range covers all six axes here, as it does for the three gains, whereas mass and stiffness
// have separate ranges for translations and rotations.
constexpr Range kXeLimit = {0, 200, "[0, 200]"};
/// Reference force bounds per axis.
constexpr int kForceRef[kAxes] = {150, 150, 200, 4, 4, 4};

// Longer lists pass as well. The range checks look at the first six entries, and the vector is
// then handed to the command with its extra entries.
bool six(std::size_t n) { return n >= kAxes; }

/// The impedance checks (M, then K, then B per axis); false after logging the first violation.
bool mbk_in_range(const char* op, const std::vector<double>& m, const std::vector<double>& k,
                  const std::vector<double>& b) {
    for (std::size_t i = 0; i < kAxes; ++i) {
        // Index 2 selects the translation range and index 3 the rotation range. A mass of 0.02 is
        // therefore accepted for M[2] but refused for M[3], where the maximum is 0.01.
        const int part = i < 3 ? 0 : 1;
        if (!kMass[part].contains(m[i])) {
            VLOG_ERROR("{}, M[{}] over range, range={}", op, i, kMass[part].text);
            return false;
        }
        if (!kStiffness[part].contains(k[i])) {
            VLOG_ERROR("{}, K[{}] over range, range={}", op, i, kStiffness[part].text);
            return false;
        }
        // Written as a negated comparison so that NaN is refused too. Damping has no upper bound
        // here.
        if (!(b[i] >= 0)) {
            VLOG_ERROR("{}, the value of B[{}] must be greater than or equal to 0", op, i);
            return false;
        }
    }
    return true;
}

}  // namespace

// The setters in this group share one order: connection, list lengths, optional ranges, command
// object, then a single command. A refused parameter therefore returns before anything is sent.
// The values of coord and c_axis are passed on as given.
int FtSensor::set_impedance(int coord, const std::vector<int>& c_axis, const std::vector<double>& M,
                            const std::vector<double>& K, const std::vector<double>& B,
                            const ForceParamOptions& options) {
    if (auto refused = vekta_is_connected()) return *refused;
    // Has to come before mbk_in_range, which indexes 0-5 without looking at the sizes.
    if (!six(c_axis.size()) || !six(M.size()) || !six(K.size()) || !six(B.size())) {
        VLOG_ERROR("set_impedance: parameters error");
        return APIState::API_EXCEPTION;
    }
    // Turning params_limit off skips the range checks but not the length check above.
    if (options.params_limit && !mbk_in_range("set_impedance", M, K, B)) return APIState::API_EXCEPTION;
    auto cmd = arm_cmd();
    // The connection can go away after the first test, so a null command object is handled as its
    // own NOT_CONNECTED case.
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = check_code(cmd->set_impedance(coord, c_axis, M, K, B));
    VEKTA_API_LINE(code, "API -> set_impedance -> code={}", code);
    return code;
}

// Sends M, K and B without touching the frame or the axis selection, which set_impedance_config
// sends separately. set_impedance carries both sets in one command.
int FtSensor::set_impedance_mbk(const std::vector<double>& M, const std::vector<double>& K,
                                const std::vector<double>& B, const ForceParamOptions& options) {
    if (auto refused = vekta_is_connected()) return *refused;
    if (!six(M.size()) || !six(K.size()) || !six(B.size())) {
        VLOG_ERROR("set_impedance_mbk: parameters error");
        return APIState::API_EXCEPTION;
    }
    if (options.params_limit && !mbk_in_range("set_impedance_mbk", M, K, B)) return APIState::API_EXCEPTION;
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = check_code(cmd->set_impedance_mbk(M, K, B));
    VEKTA_API_LINE(code, "API -> set_impedance_mbk -> code={}", code);
    return code;
}

// The counterpart of set_impedance_mbk: it sends coord and c_axis, and just the length of c_axis
// is checked.
int FtSensor::set_impedance_config(int coord, const std::vector<int>& c_axis) {
    if (auto refused = vekta_is_connected()) return *refused;
    if (!six(c_axis.size())) {
        VLOG_ERROR("set_impedance_config: parameters error");
        return APIState::API_EXCEPTION;
    }
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = check_code(cmd->set_impedance_config(coord, c_axis));
    VEKTA_API_LINE(code, "API -> set_impedance_config -> code={}", code);
    return code;
}

int FtSensor::config_force_control(int coord, const std::vector<int>& c_axis, const std::vector<double>& f_ref,
                                   const std::vector<double>& limits, const ForceParamOptions& options) {
    if (auto refused = vekta_is_connected()) return *refused;
    if (!six(c_axis.size()) || !six(f_ref.size()) || !six(limits.size())) {
        VLOG_ERROR("config_force_control: parameters error");
        return APIState::API_EXCEPTION;
    }
    // Only f_ref is compared with a range; limits gets the length check alone.
    if (options.params_limit) {
        for (std::size_t i = 0; i < kAxes; ++i) {
            const int bound = kForceRef[i];
            // Bounds are symmetric and inclusive: f_ref[2] may be -200 to 200, while 4.5 at
            // f_ref[3] is refused because the bound there is 4. The negated form refuses NaN as
            // well.
            if (!(f_ref[i] >= -bound && f_ref[i] <= bound)) {
                VLOG_ERROR("config_force_control, f_ref[{}] over range, range=[{}, {}]", i, -bound, bound);
                return APIState::API_EXCEPTION;
            }
        }
    }
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = check_code(cmd->config_force_control(coord, c_axis, f_ref, limits));
    VEKTA_API_LINE(code, "API -> config_force_control -> code={}", code);
    return code;
}

int FtSensor::set_force_control_pid(const std::vector<double>& kp, const std::vector<double>& ki,
                                    const std::vector<double>& kd, const std::vector<double>& xe_limit,
                                    const ForceParamOptions& options) {
    if (auto refused = vekta_is_connected()) return *refused;
    if (!six(kp.size()) || !six(ki.size()) || !six(kd.size()) || !six(xe_limit.size())) {
        VLOG_ERROR("set_force_control_pid: parameters error");
        return APIState::API_EXCEPTION;
    }
    if (options.params_limit) {
        // The rows hold references to the arguments and to the constant ranges, so no vector is
        // copied. They are valid here because the table does not outlive the call.
        const struct {
            const char* name;
            const std::vector<double>& values;
            const Range& range;
        } checks[] = {{"kp", kp, kKp}, {"ki", ki, kKi}, {"kd", kd, kKd}, {"xe_limit", xe_limit, kXeLimit}};
        // The axis is the outer loop, so kp[0], ki[0], kd[0] and xe_limit[0] are checked before
        // kp[1]. If kd[0] and kp[1] are both out of range, the log names kd[0].
        for (std::size_t i = 0; i < kAxes; ++i) {
            for (const auto& c : checks) {
                if (!c.range.contains(c.values[i])) {
                    VLOG_ERROR("set_force_control_pid, {}[{}] over range, range={}", c.name, i, c.range.text);
                    return APIState::API_EXCEPTION;
                }
            }
        }
    }
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = check_code(cmd->set_force_control_pid(kp, ki, kd, xe_limit));
    VEKTA_API_LINE(code, "API -> set_force_control_pid -> code={}", code);
    return code;
}

}  // namespace vekta
