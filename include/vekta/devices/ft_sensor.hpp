#pragma once
// The six-axis force-torque sensor at the tool flange and the two force
// modes the controller runs with it (impedance control, force control). An
// operation family of the robot object over the one shared session.
//
// Six-vectors are ordered x, y, z, rx, ry, rz (translations first). Task
// frame `coord`: 0 base, 1 tool. Compliant axes `c_axis`: six 0/1 flags.
// Force mode `app_code`: 0 none, 1 impedance control, 2 force control.
//
// Results are passed through check_code(): a command the controller took
// while it holds an error or warning gives 0. Every operation except the
// serial-number and version ones refuses with NOT_CONNECTED (-1) when not
// connected. Short vectors and out-of-range parameters give API_EXCEPTION
// (-3) with one error line, and nothing is sent.

#include "vekta/protocol/bus_commands.hpp"
#include "vekta/robot/base.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vekta {

/// Whether the impedance and force-control parameters are checked against
/// their ranges before sending.
struct ForceParamOptions {
    bool params_limit = true;  ///< Check ranges before sending (default true).
};

/// The sensor's own mass (kg) and centre (mm), combined with an identified
/// load when ft_sensor_cali_load sets the tool load.
struct FtSensorBody {
    double m = 0.325;  ///< Sensor mass, kg (default 0.325).
    double x = -17;    ///< Centre x, mm (default -17).
    double y = 9;      ///< Centre y, mm (default 9).
    double z = 11.8;   ///< Centre z, mm (default 11.8).
};

/// The force-torque sensor and the force modes: an operation family of the
/// robot object over the shared session. Results as the notes at the top
/// of this header say.
///
/// Threading: operations may be called from several threads; each command
/// is one transaction on the command channel. ft_sensor_iden_load holds the
/// channel's transaction lock for the whole identification (up to 500 s),
/// so every other command of the session waits behind it meanwhile.
class FtSensor : virtual public Base {
public:
    // --- force modes ------------------------------------------------------------------------
    /// Impedance task frame, compliant axes, mass M (kg; 0.02-1.0 on x, y, z,
    /// 0.0001-0.01 on the rotations), stiffness K (0-2000, rotations 0-20)
    /// and damping B (>= 0; the controller computes its own from M and K).
    int set_impedance(int coord, const std::vector<int>& c_axis, const std::vector<double>& M,
                      const std::vector<double>& K, const std::vector<double>& B,
                      const ForceParamOptions& options = {});
    /// Impedance M, K and B only; ranges as set_impedance.
    int set_impedance_mbk(const std::vector<double>& M, const std::vector<double>& K, const std::vector<double>& B,
                          const ForceParamOptions& options = {});
    /// Impedance task frame (0 base, 1 tool) and compliant axes only.
    /// @throws std::invalid_argument coord or a flag outside 0-255.
    int set_impedance_config(int coord, const std::vector<int>& c_axis);
    /// Force-control task frame, compliant axes, reference forces f_ref
    /// (N: -150..150 on x and y, -200..200 on z; Nm: -4..4) and limits (reserved).
    int config_force_control(int coord, const std::vector<int>& c_axis, const std::vector<double>& f_ref,
                             const std::vector<double>& limits, const ForceParamOptions& options = {});
    /// PID gains (kp, kd 0-0.05; ki 0-0.0005) and xe_limit (mm/s, 0-200).
    int set_force_control_pid(const std::vector<double>& kp, const std::vector<double>& ki,
                              const std::vector<double>& kd, const std::vector<double>& xe_limit,
                              const ForceParamOptions& options = {});

    // --- the sensor -------------------------------------------------------------------------
    /// Takes the current reading as zero.
    int ft_sensor_set_zero();
    /// Identifies the load on the sensor (minutes on the controller; the wait
    /// is bounded by 500 s and ends at once on disconnect). (code, [mass kg,
    /// centroid x, y, z mm, force offsets Fx, Fy, Fz, torque offsets Tx, Ty, Tz]).
    std::pair<int, std::vector<double>> ft_sensor_iden_load();
    /// Calibrates the sensor with an identification result (ten values as
    /// ft_sensor_iden_load gives them): PARAM_ERROR (12) for fewer. With
    /// `association_setting_tcp_load` the sensor body and the load are then
    /// set as one tool load, and that setting's code is returned.
    int ft_sensor_cali_load(const std::vector<double>& iden_result_list, bool association_setting_tcp_load = false,
                            const FtSensorBody& body = {});
    /// Starts (1) or stops (0) sampling.
    int ft_sensor_enable(int on_off);
    /// Selects the force mode (0 none, 1 impedance, 2 force control).
    int ft_sensor_app_set(int app_code);
    /// (code, force mode).
    std::pair<int, int> ft_sensor_app_get();
    /// (code, [Fx, Fy, Fz, Tx, Ty, Tz]) as the controller filters them.
    std::pair<int, std::vector<double>> get_ft_sensor_data();
    /// (code, configuration); the configuration is all zero unless the code is 0.
    std::pair<int, FtSensorConfig> get_ft_sensor_config();
    /// (code, the sensor's error code; 0 none).
    std::pair<int, int> get_ft_sensor_error();
    /// Writes a 14-character serial number to the sensor's stored copy
    /// (std::invalid_argument "The length of SN is wrong" for fewer; a
    /// longer one writes nothing and returns 0). No connection guard.
    int set_ft_sensor_sn(const std::string& sn);
    /// (code, serial text); (1, "********") when the first two characters
    /// are not serial letters. Characters that are not letters or digits read as "*".
    std::pair<int, std::string> get_ft_sensor_sn();
    /// (first failing code, "major.minor.revision"; "*" for a part that
    /// failed or is out of range).
    std::pair<int, std::string> get_ft_sensor_version();

protected:
    /// @cond INTERNAL
    FtSensor() : Base(DeferInit{}) {}
    /// @endcond
};

}  // namespace vekta
