#pragma once
// Tool-end and control-box IO: the two digital inputs, the read-only third
// input, the two digital outputs and the two analog inputs of the tool IO
// board (bus host 9), and the control box's IO module (8 or 16 digital
// inputs and outputs, two analog inputs, two analog outputs, line
// functions). Outputs can be switched at once, after a delay or when the
// tool centre point reaches a position. An operation family of the robot
// object over the one shared session.
//
// Results are the command channel's transaction codes as they come (0, or
// 1-12; a command that succeeds while the controller holds an error or a
// warning gives 1 or 2). Reads return (code, value); the value means
// something only when the code is 0, 1 or 2.
//
// Guards: reads and the function and reset settings refuse with
// NOT_CONNECTED (-1) when not connected. Output writes wait while the arm
// is paused and while the controller's queue is full, refuse with
// NOT_READY (-2) when the arm is not ready, and on a simulation robot
// return 0 without sending anything.
//
// Argument errors (an IO number outside the accepted set, a negative
// radius, an xyz that is not three numbers, a number that is not finite)
// are std::invalid_argument, raised before anything is sent.

#include "vekta/protocol/bus_commands.hpp"
#include "vekta/robot/base.hpp"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vekta {

/// One reading, or the readings of every line when no number was given.
template <class T>
using IoReading = std::variant<T, std::vector<T>>;

/// The tool IO as last read; -1 and 9999 mean "never read".
struct TgpioCache {
    std::array<int, 2> digital = {-1, -1};               ///< inputs 0 and 1
    std::array<double, 2> analog = {9999, 9999};         ///< inputs 0 and 1, volts
    bool operator==(const TgpioCache&) const = default;  ///< Field by field.
};

/// The controller IO as last read by get_cgpio_state.
struct CgpioCache {
    std::vector<int> digital = std::vector<int>(8, -1);  ///< one level per input (8 or 16)
    std::array<double, 2> analog = {9999, 9999};         ///< analog inputs 0 and 1, volts
    bool operator==(const CgpioCache&) const = default;  ///< Field by field.
};

/// Argument error texts of the IO operations.
namespace GpioArgText {
inline constexpr const char* IONUM_0_1 = "The value of parameter ionum can only be 0 or 1.";  ///< ionum not 0 or 1.
/// ionum given and not 0 or 1.
inline constexpr const char* IONUM_0_1_NONE = "The value of parameter ionum can only be 0, 1 or None.";
/// A negative fault_tolerance_radius.
inline constexpr const char* RADIUS =
    "The value of parameter fault_tolerance_radius must be greater than or equal to 0.";
}  // namespace GpioArgText

/// Functions of the controller's digital inputs (set_cgpio_digital_input_function).
namespace CgpioInputFun {
inline constexpr int GENERAL = 0;                  ///< Plain input, read by applications.
inline constexpr int EXTERNAL_EMERGENCY_STOP = 1;  ///< External emergency stop.
inline constexpr int PROTECTION_RESET = 2;         ///< Protective stop reset.
inline constexpr int OFFLINE_TASK = 11;            ///< Starts the offline task.
inline constexpr int TEACHING_MODE = 12;           ///< Enters teaching mode.
inline constexpr int REDUCED_MODE = 13;            ///< Enters reduced mode.
inline constexpr int ENABLE_ARM = 14;              ///< Enables the arm.
/// A function entry the module reports for an unconfigured input.
inline constexpr int UNSET = 255;
}  // namespace CgpioInputFun

/// Functions of the controller's digital outputs (set_cgpio_digital_output_function).
namespace CgpioOutputFun {
inline constexpr int GENERAL = 0;                  ///< Plain output, set by applications.
inline constexpr int EMERGENCY_STOP = 1;           ///< Signals an emergency stop.
inline constexpr int IN_MOTION = 2;                ///< Signals the arm is moving.
inline constexpr int HAS_ERROR = 11;               ///< Signals a controller error.
inline constexpr int HAS_WARNING = 12;             ///< Signals a controller warning.
inline constexpr int IN_COLLISION = 13;            ///< Signals a collision.
inline constexpr int IN_TEACHING = 14;             ///< Signals teaching mode.
inline constexpr int IN_OFFLINE_TASK = 15;         ///< Signals a running offline task.
inline constexpr int IN_REDUCED_MODE = 16;         ///< Signals reduced mode.
inline constexpr int IS_ENABLED = 17;              ///< Signals the arm is enabled.
inline constexpr int EMERGENCY_STOP_PRESSED = 18;  ///< Signals the emergency stop button is pressed.
}  // namespace CgpioOutputFun

/// Tool and controller IO and the vacuum gripper (an operation family of `Vekta`).
///
/// Result codes, guards and argument errors are described in the note at the
/// top of this header. Every operation runs on the caller's thread and may
/// be called from any thread; each is one or a few transactions (each
/// blocking at most one command timeout), except that output writes first
/// wait while the arm is paused or the controller's queue is full, and the
/// vacuum operations poll up to their `timeout`.
class GPIO : virtual public Base {
public:
    // --- caches (safe to read from any thread) -------------------------------------------------
    TgpioCache tgpio_state() const;  ///< The tool IO as last read (no transaction).
    CgpioCache cgpio_state() const;  ///< The controller IO as last read by get_cgpio_state (no transaction).

    // --- tool IO -----------------------------------------------------------------------------------
    /// "major.minor.revision" of the tool IO board; "*" for a part whose read
    /// failed, and the code of the last failing read.
    std::pair<int, std::string> get_tgpio_version();
    /// ionum absent (both inputs 0 and 1), 0, 1, or 2 (the read-only input).
    std::pair<int, IoReading<int>> get_tgpio_digital(std::optional<int> ionum = std::nullopt);
    /// ionum 0 or 1; `value` non-zero drives the output high. A `delay_sec`
    /// above 0 arms the controller to switch the output after that many seconds.
    int set_tgpio_digital(int ionum, int value, std::optional<double> delay_sec = 0.0);
    /// Volts (0-3.3); ionum absent (both inputs), 0 or 1.
    std::pair<int, IoReading<double>> get_tgpio_analog(std::optional<int> ionum = std::nullopt);

    // --- controller IO -----------------------------------------------------------------------------
    /// ionum absent (every input: 16 on a 1300 control box, else 8) or below the line count.
    std::pair<int, IoReading<int>> get_cgpio_digital(std::optional<int> ionum = std::nullopt);
    /// Volts (0-10); ionum absent (both inputs), 0 or 1.
    std::pair<int, IoReading<double>> get_cgpio_analog(std::optional<int> ionum = std::nullopt);
    /// ionum 0-15; a `delay_sec` above 0 arms a delayed switch.
    int set_cgpio_digital(int ionum, int value, std::optional<double> delay_sec = 0.0);
    /// ionum 0 or 1; volts are sent as raw = volts / 10 * 4095, truncated.
    int set_cgpio_analog(int ionum, double value);
    /// ionum 0-15; fun one of CgpioInputFun (any byte is passed on).
    int set_cgpio_digital_input_function(int ionum, int fun);
    /// ionum 0-15; fun one of CgpioOutputFun (any byte is passed on).
    int set_cgpio_digital_output_function(int ionum, int fun);
    /// The IO module's state; the function lists hold 8 entries unless the
    /// control box is a 1300 (then 16 when the module reports them).
    std::pair<int, CgpioState> get_cgpio_state();

    // --- position-triggered outputs ----------------------------------------------------------------
    // The controller switches the output when the tool centre point comes
    // within fault_tolerance_radius (mm) of xyz (three values, mm, sent as given).
    /// ionum 0 or 1.
    int set_tgpio_digital_with_xyz(int ionum, int value, const std::vector<double>& xyz, double fault_tolerance_radius);
    /// ionum 0-15.
    int set_cgpio_digital_with_xyz(int ionum, int value, const std::vector<double>& xyz, double fault_tolerance_radius);
    /// ionum 0 or 1; value in volts.
    int set_cgpio_analog_with_xyz(int ionum, double value, const std::vector<double>& xyz,
                                  double fault_tolerance_radius);

    /// io_type 0 (controller IO) or 1 (tool IO): whether the outputs are reset
    /// when the robot stops.
    int config_io_reset_when_stop(int io_type, bool on_off);

    // --- vacuum gripper (tool outputs 0 and 1, sensed on tool input 0) ----------------------------
    /// Switches the suction on or off (outputs 0/1 = 1/0 for on, 0/1 for off,
    /// both with `delay_sec`). With `wait` it then polls tool input 0 every
    /// 0.1 s for up to `timeout` (+ a positive delay) seconds: 0 when it reads
    /// the asked state, 1 when the controller holds an error, EMERGENCY_STOP
    /// (-9) on a lost connection or a stopped arm, SUCTION_CUP_TOUT (41) when
    /// the time is up. Interrupts end the wait as a timeout.
    int set_suction_cup(bool on, bool wait = true, double timeout = 3.0,
                        std::optional<double> delay_sec = std::nullopt);
    /// (code, tool input 0): 1 sucking, 0 released.
    std::pair<int, int> get_suction_cup();
    /// Polls tool input 0 (at least once) until it reads `state`: true then;
    /// false on timeout, a lost connection, a stopped arm, a controller error,
    /// or on a simulation robot.
    bool check_air_pump_state(int state, double timeout = 3.0);

protected:
    /// @cond INTERNAL
    GPIO() : Base(DeferInit{}) {}

    /// 16 digital lines on a 1300 control box, else 8.
    int cgpio_channel_count() const { return control_box_is_1300() ? 16 : 8; }

private:
    /// The output chain: wait while paused, wait for queue room, the ready
    /// guard, then skip (0) on a simulation robot.
    template <class F>
    int output_chain(F&& op) {
        return guarded_motion(false, [&] { return guarded_not_simulation(0, std::forward<F>(op)); });
    }
    std::pair<int, IoReading<double>> read_analog(std::optional<int> ionum, bool tool);
    /// Outcome of one vacuum poll: engaged when the wait is over.
    std::optional<int> vacuum_poll(int want);

    mutable std::mutex cache_m_;
    TgpioCache tgpio_cache_;
    CgpioCache cgpio_cache_;
    /// @endcond
};

}  // namespace vekta
