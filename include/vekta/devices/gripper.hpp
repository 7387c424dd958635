#pragma once
// The grippers on the tool end: the standard electric gripper (Modbus slave 8
// on the tool bus, or the tool registers of bus id 8), the Glim gripper (raw
// Modbus frames to slave 8) and the Slen6 gripper (the two tool outputs). An
// operation family of the robot object over the one shared session.
//
// Every device operation first makes sure the tool bus runs at the device's
// rate (the standard gripper's default_gripper_baud, the Glim gripper's
// default_glim_baud); a failing check returns its code (21, 22, -3) before
// any device traffic.
//
// Result codes: 0 success; -1 not connected; 1-12 channel outcomes (on the
// Modbus path the controller's error, warning and not-ready flags count as
// success unless the controller reports a tool bus fault, 19 or 28);
// 20-23 bus codes; WAIT_FINISH_TIMEOUT (100) a wait ran out of time (also
// when it was interrupted, and for the standard gripper when the session was
// lost meanwhile); CHECK_FAILED (101) more than ten failed reads in a row;
// END_EFFECTOR_HAS_FAULT (102) the gripper reports an error code;
// END_EFFECTOR_NOT_ENABLED (103) a Glim move ended while the gripper is not
// enabled.
//
// Waits run on the caller's thread, poll the device only while the caller
// waits (every 0.1 s, the position wait every 0.2 s), are bounded by their
// timeout, end promptly on disconnect and on an interrupt request.
//
// Argument errors (a position or speed that is not finite or does not fit
// the register, a timeout that is not finite for the Glim gripper, a
// register window outside 0-65535) are std::invalid_argument, raised before
// anything is sent.

#include "vekta/bus/modbus_bus.hpp"
#include "vekta/robot/gpio.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vekta {

/// Named options of the standard gripper's position command.
struct GripperMoveOptions {
    /// Wait for queued arm motion to finish before moving the gripper.
    bool wait_motion = true;
};

/// Named options of the Glim gripper's position commands.
struct GlimMoveOptions {
    /// Wait for queued arm motion to finish before moving the gripper.
    bool wait_motion = true;
    /// Enable the gripper first (waiting up to 3 s) unless it is known enabled.
    bool auto_enable = false;
};

/// The standard gripper's firmware answers the status register from this version on.
inline constexpr std::array<int, 3> GRIPPER_STATUS_SINCE = {3, 4, 3};
/// Glim gripper positions of open and close.
inline constexpr int GLIM_GRIPPER_OPEN_POS = 130;
inline constexpr int GLIM_GRIPPER_CLOSE_POS = 50;  ///< Glim gripper position of close.

/// The tool-end grippers: the standard electric gripper, the Glim gripper
/// and the Slen6 gripper; an operation family of the robot object over the
/// shared session. Result codes, waits and argument errors as the notes at
/// the top of this header say.
///
/// Threading: operations may be called from several threads; every
/// exchange with the tool bus holds the tool bus lock, so device commands
/// never interleave, and a wait blocks only its caller (at most its
/// timeout, shorter on disconnect or an interrupt request). The cached
/// state accessors are safe from any thread; the report thread resets the
/// cache when the controller reports a fault that resets the tool end.
class Gripper : virtual public ModbusBus, virtual public GPIO {
public:
    // --- cached device state (safe to read from any thread) ----------------------------------------
    /// Last standard gripper error code below 128 (0: none).
    int gripper_error_code() const { return gripper_error_code_; }
    /// Overwrites the stored standard gripper error code.
    void set_gripper_error_code(int code) { gripper_error_code_ = code; }
    /// Whether the standard gripper was last enabled by this session.
    bool gripper_is_enabled() const;
    /// Last speed written to the standard gripper, r/min (0: none yet).
    double gripper_speed() const;
    /// Firmware version (major, minor, revision); -1 for unknown.
    std::array<int, 3> gripper_version_numbers() const;
    /// Whether the Glim gripper last reported (or was set) enabled.
    bool glim_gripper_is_enabled() const;
    /// Last speed written to the Glim gripper (0: none yet).
    double glim_gripper_speed() const;
    /// Last Glim gripper error code read (0: none).
    int glim_gripper_error_code() const;

    // --- standard gripper -----------------------------------------------------------------------------
    // `is_modbus` true (the default) speaks Modbus to slave 8; false uses the
    // tool registers of bus id 8. Positions are pulses (truncated to a signed
    // 32-bit integer), speeds r/min (truncated to 0-65535).
    /// (code, status word); bits 0-1: 0 or 2 stopped, 1 or 3 moving. 0 when the read fails.
    std::pair<int, int> get_gripper_status();
    /// (code, "major.minor.revision"); "*" for a part that could not be read.
    std::pair<int, std::string> get_gripper_version();
    /// Enables or disables the standard gripper's motor. @return a result code.
    int set_gripper_enable(bool enable, bool is_modbus = true);
    /// mode 0 is position mode; 0-65535.
    int set_gripper_mode(int mode, bool is_modbus = true);
    /// Speed of later moves, r/min (0-65535, else std::invalid_argument). @return a result code.
    int set_gripper_speed(double speed, bool is_modbus = true);
    /// (code, position); no position unless the code is 0.
    std::pair<int, std::optional<int>> get_gripper_position(bool is_modbus = true);
    /// Moves to `pos`. With `wait` it then waits for the move to end (by the
    /// status word when the firmware supports it, else by the position) for up
    /// to `timeout` seconds (10 when absent, not a number or not positive).
    /// With `auto_enable` enables first unless known enabled; a `speed` that
    /// differs from the last one written is written first.
    int set_gripper_position(double pos, bool wait = false, std::optional<double> speed = std::nullopt,
                             bool auto_enable = false, std::optional<double> timeout = std::nullopt,
                             bool is_modbus = true, const GripperMoveOptions& options = {});
    /// (code, error code of the gripper error table); codes of 128 and more
    /// are returned but not stored.
    std::pair<int, int> get_gripper_err_code(bool is_modbus = true);
    /// Clears the standard gripper's error (and, on the Modbus path, the stored code).
    int clean_gripper_error(bool is_modbus = true);
    /// Takes the current position as zero.
    int set_gripper_zero(bool is_modbus = true);
    /// A gripper switched by the tool outputs: true drives output 0 high and
    /// output 1 low, false the opposite; both after `delay_sec` when above 0.
    int set_gripper_status(bool status, double delay_sec = 0);
    /// Whether the firmware answers the status register (reads the version
    /// first while it is unknown).
    bool gripper_is_support_status();

    // --- Glim gripper -------------------------------------------------------------------------------------
    /// With `enable` and `wait`, waits up to `timeout` s for the gripper to report itself enabled.
    int set_glim_gripper_enable(bool enable, bool wait = true, double timeout = 3);
    /// speed 0-65535.
    int set_glim_gripper_speed(int speed);
    /// Moves to `pos` (signed 32-bit); a `speed` above 0 that differs from the
    /// last one is written first. With `wait`, waits up to `timeout` s for the
    /// gripper to stop.
    int set_glim_gripper_position(double pos, int speed = 0, bool wait = true, double timeout = 5,
                                  const GlimMoveOptions& options = {});
    /// set_glim_gripper_position to 130.
    int open_glim_gripper(int speed = 0, bool wait = true, double timeout = 5, const GlimMoveOptions& options = {});
    /// set_glim_gripper_position to 50.
    int close_glim_gripper(int speed = 0, bool wait = true, double timeout = 5, const GlimMoveOptions& options = {});
    /// (code, the Modbus response from the slave id on) of reading
    /// `number_of_registers` (1-125) holding registers from `address` (0-65535).
    std::pair<int, Bytes> get_glim_gripper_register(int address = 0, int number_of_registers = 1);
    /// (code, status word or -1); refreshes the enabled flag and, on a fault, the error code.
    std::pair<int, int> get_glim_gripper_status();
    /// (code, error code or -1) of the Glim gripper error table.
    std::pair<int, int> get_glim_gripper_error();
    /// (code, "major.minor.revision"); "*.*.*" when it could not be read.
    std::pair<int, std::string> get_glim_gripper_version();
    /// Clears the Glim gripper's error, then refreshes its status. @return a result code.
    int clean_glim_gripper_error();
    /// True when the gripper stops on an object within `timeout` seconds.
    bool check_glim_gripper_is_catch(double timeout = 3);

    // --- Slen6 gripper (tool outputs) -------------------------------------------------------------------------
    /// Opens: tool output 0 high, output 1 low. @return a result code.
    int open_slen6_gripper();
    /// Closes: tool output 0 low, output 1 high. @return a result code.
    int close_slen6_gripper();
    /// Stops: both tool outputs low. @return a result code.
    int stop_slen6_gripper();

protected:
    /// @cond INTERNAL
    Gripper() : Base(DeferInit{}) {}
    /// @endcond

private:
    // Standard gripper, Modbus path (callers hold the bus lock and made the baud check).
    /// One register write, the error read after it, the log line; the
    /// normalised code, or END_EFFECTOR_HAS_FAULT while a fault is stored.
    /// `on_success` runs when the write succeeded and no fault is stored.
    int modbus_write(const std::string& what, const std::function<RawReply(VobusCmd&)>& write, bool reset_stored_error,
                     const std::function<void()>& on_success);
    /// A command with a register form (`plain`, its code logged as `api`) and a
    /// Modbus form (`modbus`, written through modbus_write as `modbus_what`):
    /// the connection, simulation, bus lock and baud checks, then the form
    /// `is_modbus` picks.
    int plain_or_modbus(bool is_modbus, std::string_view api, const std::function<int(VobusCmd&)>& plain,
                        const std::string& modbus_what, const std::function<RawReply(VobusCmd&)>& modbus,
                        bool reset_stored_error);
    /// The channel outcome of a Modbus-path command, judged by the reply check.
    int normalise(int code);
    std::pair<int, int> modbus_read_errcode();
    std::pair<int, std::optional<int>> modbus_read_position();
    std::pair<int, int> modbus_read_status();
    std::pair<int, std::string> read_gripper_version();
    int modbus_set_position(int target, bool wait, std::optional<double> speed, bool auto_enable,
                            std::optional<double> timeout);
    int wait_by_status(std::optional<double> timeout);
    int wait_by_position(int target, std::optional<double> timeout);
    // Standard gripper, register path.
    int register_set_position(int target, bool wait, std::optional<double> speed, bool auto_enable,
                              std::optional<double> timeout);
    std::pair<int, std::optional<int>> register_read_position();
    std::pair<int, int> register_read_errcode();
    /// The pre-motion wait: 0 to go on, else the code to return.
    int wait_before_move(bool wait_motion);
    int gripper_baud_check();
    // Glim gripper.
    std::pair<int, Bytes> glim_send(ByteView frame, int min_res_len);
    int glim_wait_enabled(double timeout);
    int glim_wait_motion(double timeout, bool want_object);
    // The two tool outputs, output 0's code unless output 1's failed.
    int write_tool_pair(int level0, int level1, std::optional<double> delay_sec);

    std::atomic<int> gripper_error_code_{0};
};

}  // namespace vekta
