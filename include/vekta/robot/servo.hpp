#pragma once
// Servo register access and diagnostics: reading and writing the parameter
// registers of the joint servo drives through the controller (address =
// function group * 256 + index), and the diagnostics built on them (debug
// message, firmware versions, error codes, gear type, PID dumps, zeroing,
// error clearing). An operation family of the robot object: it has no state
// of its own and works on the one shared session.

#include "vekta/robot/base.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vekta {

/// The value for one servo, or one value per joint visited when the call
/// addressed every joint.
template <class T>
using OneOrAll = std::variant<T, std::vector<T>>;

/// One servo's line of the debug message.
struct ServoDebugEntry {
    std::string name;   ///< "Servo-1" ... "Servo-7", "Gripper"
    int servo_id = 0;   ///< 1-7 for the joints, 8 for the gripper.
    int status = 0;     ///< The servo's status as the controller reports it.
    int code = 0;       ///< The servo's error code (0 none).
    std::string title;  ///< Title of the code in the chosen language.
    std::string desc;   ///< Description of the code in the chosen language (may be empty).
    bool operator==(const ServoDebugEntry&) const = default;  ///< Field by field.
};

/// Argument error texts of the servo operations.
namespace ServoArgText {
inline constexpr const char* ID_1_7 = "The value of parameter servo_id can only be 1-7.";  ///< servo_id outside 1-7.
inline constexpr const char* ID_1_8 = "The value of parameter servo_id can only be 1-8.";  ///< servo_id outside 1-8.
/// servo_id below 1.
inline constexpr const char* ID_AT_LEAST_1 = "The value of parameter servo_id can only be greater than 0.";
inline constexpr const char* ID_MISSING = "The value of parameter servo_id cannot be None.";  ///< servo_id absent.
/// addr outside 16 bits.
inline constexpr const char* ADDR_RANGE = "The value of parameter addr can only be 0-65535.";
inline constexpr const char* ADDR_MISSING = "The value of parameter addr cannot be None.";  ///< addr absent.
/// value absent (writes).
inline constexpr const char* VALUE_MISSING = "The value of parameter value cannot be None.";
}  // namespace ServoArgText

/// Servo register access and diagnostics of the joint drives (an operation family of `Vekta`).
///
/// Registers are addressed as function group x 256 + index (0-65535).
/// Register reads and writes return the transaction code unchanged (0
/// success, 1/2 the controller holds an error/warning, 3 timeout, ...; -1 not
/// connected), not normalised as the session's queries are. Each call is one
/// or a few transactions on the caller's thread (each blocks at most one
/// command timeout) and may be made from any thread; the command channel
/// serialises them. Argument errors throw std::invalid_argument with the
/// texts of `ServoArgText` before anything is sent.
class Servo : virtual public Base {
public:
    // --- register access -------------------------------------------------------------------
    // With id_check on, servo_id must be 1-7; addr (and value for writes) must be
    // given. Argument errors are std::invalid_argument, raised before anything is sent.
    /// Raw transaction code of the write.
    int set_servo_addr_16(std::optional<int> servo_id, std::optional<int> addr, std::optional<double> value,
                          bool id_check = true);
    /// (raw code, the four reply bytes as a big-endian signed number).
    std::pair<int, int> get_servo_addr_16(std::optional<int> servo_id, std::optional<int> addr, bool id_check = true);
    /// Writes a 32-bit register; raw transaction code of the write.
    int set_servo_addr_32(std::optional<int> servo_id, std::optional<int> addr, std::optional<double> value,
                          bool id_check = true);
    /// (raw code, the 32-bit register as a big-endian signed number).
    std::pair<int, int> get_servo_addr_32(std::optional<int> servo_id, std::optional<int> addr, bool id_check = true);
    /// servo_id 1-8 (8: every joint).
    int set_servo_zero(std::optional<int> servo_id);
    /// Writes 1 to the servo's error reset register.
    int clean_servo_error(std::optional<int> servo_id);

    // --- single registers ----------------------------------------------------------------------
    // Each reads one register of joint servo_id (1-7; std::invalid_argument
    // otherwise) and returns (raw code, raw register value).
    /// Servo state (register 0x0000).
    std::pair<int, int> get_servo_state(std::optional<int> servo_id);
    /// Rotation speed (register 0x0001).
    std::pair<int, int> get_servo_rotate_speed(std::optional<int> servo_id);
    /// Current as a percentage (register 0x0002).
    std::pair<int, int> get_servo_current_percentage(std::optional<int> servo_id);
    /// In amperes: the register holds hundredths.
    std::pair<int, double> get_servo_current(std::optional<int> servo_id);
    /// Commanded position (32-bit register 0x0004).
    std::pair<int, int> get_servo_command_position(std::optional<int> servo_id);
    /// Position (32-bit register 0x0006).
    std::pair<int, int> get_servo_position(std::optional<int> servo_id);
    /// Position deviation (32-bit register 0x0008).
    std::pair<int, int> get_servo_position_deviation(std::optional<int> servo_id);
    /// Electrical angle (register 0x000B).
    std::pair<int, int> get_servo_electrical_angle(std::optional<int> servo_id);
    /// Gate driver status register 0 (register 0x000C).
    std::pair<int, int> get_servo_drv8323_sr0_register(std::optional<int> servo_id);
    /// Gate driver status register 1 (register 0x000D).
    std::pair<int, int> get_servo_drv8323_sr1_register(std::optional<int> servo_id);
    /// Drive temperature (register 0x000E).
    std::pair<int, int> get_servo_temperature(std::optional<int> servo_id);
    /// Alarm (error) code (register 0x000F).
    std::pair<int, int> get_servo_alarm_code(std::optional<int> servo_id);
    /// Current at the last alarm (register 0x0010).
    std::pair<int, int> get_servo_alarm_current(std::optional<int> servo_id);
    /// Speed at the last alarm (register 0x0011).
    std::pair<int, int> get_servo_alarm_speed(std::optional<int> servo_id);
    /// Voltage at the last alarm (register 0x0012).
    std::pair<int, int> get_servo_alarm_voltage(std::optional<int> servo_id);
    /// In volts: the register holds hundredths.
    std::pair<int, double> get_servo_bus_voltage(std::optional<int> servo_id);
    /// Encoder (MU) state (register 0x001E).
    std::pair<int, int> get_servo_mu_state(std::optional<int> servo_id);
    /// Encoder (MU) alarm count (register 0x001F).
    std::pair<int, int> get_servo_mu_alarm_count(std::optional<int> servo_id);
    /// Feedback position (32-bit register 0x0040).
    std::pair<int, int> get_servo_feedback_position(std::optional<int> servo_id);

    // --- diagnostics -----------------------------------------------------------------------------
    /// (raw code, eight entries; none when the query failed). `lang` "cn" or
    /// else English; `show` also prints the table.
    std::pair<int, std::vector<ServoDebugEntry>> get_servo_debug_msg(bool show = false, const std::string& lang = "en");
    /// "major.minor.revision" ("*" for a part whose read failed; that read's
    /// code is the result). servo_id 1-8; above the joint count: every joint.
    std::pair<int, OneOrAll<std::string>> get_servo_version(std::optional<int> servo_id = 1);
    /// The harmonic gear type; servo_id 1-8, above the joint count every joint.
    std::pair<int, OneOrAll<int>> get_harmonic_type(std::optional<int> servo_id = 1);
    /// The servo's error code while the controller holds that servo's error,
    /// else 0. Absent servo_id (or one above the joint count): every joint.
    std::pair<int, OneOrAll<int>> get_servo_error_code(std::optional<int> servo_id = std::nullopt);
    /// Clears "position value lost" on the servos that report it; always 0.
    int clean_servo_pvl_err(std::optional<int> servo_id = std::nullopt);
    /// The fourteen loop gains and filters of a servo, or of every joint (9999
    /// for a read that failed). Clears the controller's error and warning first.
    std::pair<int, std::variant<std::vector<int>, std::vector<std::vector<int>>>> get_servo_all_pids(
        std::optional<int> servo_id = std::nullopt);

protected:
    /// @cond INTERNAL
    Servo() : Base(DeferInit{}) {}

private:
    /// The joints an optional servo_id stands for: absent or above the joint
    /// count means every joint (seven for servo_id 8), else the one servo.
    std::vector<int> servos_for(std::optional<int> servo_id) const;
    std::pair<int, int> read_register(std::optional<int> servo_id, int addr, int width);
    std::pair<int, std::string> servo_version_text(int servo_id);
    /// @endcond
};

}  // namespace vekta
