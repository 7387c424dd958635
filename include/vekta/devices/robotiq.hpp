#pragma once
// The Robotiq adaptive gripper (2F-85, 2F-140) on the tool-end RS-485 bus,
// Modbus RTU slave 9. An operation family of the robot object.
//
// Every exchange first makes sure the tool bus runs at the session's Robotiq
// rate (default_robotiq_baud, 115200 unless the session was given another),
// then writes the three request registers from 0x03E8 or reads 1-3 status
// registers from 0x07D0. Results are (code, reply): the reply is the Modbus
// response from the slave id on (slave, function, then its fields), and means
// something only when the code is 0.
//
// Codes: 0; NOT_CONNECTED (-1); the bus channel's codes (1-12, 20-23, -3);
// WAIT_FINISH_TIMEOUT (100) when a wait's deadline passed or the wait was
// interrupted; CHECK_FAILED (101) after more than 10 failed status reads in
// a row; END_EFFECTOR_HAS_FAULT (102) when the gripper reports a fault;
// END_EFFECTOR_NOT_ENABLED (103) when a motion ended but the gripper is not
// activated.
//
// Waits poll the status every 0.05 s on the calling thread, end at once when
// the session is disconnected and at the next poll when an interrupt is
// requested. A timeout of 0 or less means no deadline.
//
// Position, speed and force are bytes (0 open .. 255 closed; 0 slowest or
// weakest .. 255); other values are std::invalid_argument, raised before
// anything is sent. On a simulation robot reset, activation, status reads
// and position commands return (0, empty) without bus traffic.

#include "vekta/bus/modbus_bus.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace vekta {

/// The gripper's status fields as last read (Robotiq's names; all 0 at start).
struct RobotiqStatus {
    int gOBJ = 0;  ///< 1 or 2: stopped on an object (opening, closing); 3: at the request, no object; 0: moving
    int gSTA = 0;  ///< 0 reset, 1 activation in progress, 3 activation complete
    int gGTO = 0;  ///< go-to request echo
    int gACT = 0;  ///< activation request echo
    int kFLT = 0;  ///< controller-side fault nibble
    int gFLT = 0;  ///< gripper fault code (code table RobotIqError)
    int gPR = 0;   ///< requested position echo
    int gPO = 0;   ///< actual position, 0 open .. 255 closed
    int gCU = 0;   ///< motor current
    /// Field-wise equality.
    bool operator==(const RobotiqStatus&) const = default;
};

/// The millimetre calibration: width = a * position + b.
struct RobotiqCalibration {
    double open_mm = 0;   ///< Width when open, mm.
    double close_mm = 0;  ///< Width when closed, mm.
    double a = 0;         ///< Slope, mm per position step.
    double b = 0;         ///< Width at position 0, mm.
    /// Field-wise equality.
    bool operator==(const RobotiqCalibration&) const = default;
};

/// Named options of the position commands.
struct RobotiqMoveOptions {
    bool wait_motion = true;      ///< first wait for queued arm motion to finish
    bool auto_enable = false;     ///< reset and activate first when not activated
    bool check_detected = false;  ///< the wait ends only on a detected object
};

/// (code, Modbus response from the slave id on).
using RobotiqResult = std::pair<int, Bytes>;

/// The Robotiq adaptive gripper: an operation family of the robot object
/// over the shared session. Results, units and waits as the notes at the
/// top of this header say.
///
/// Threading: operations may be called from several threads; each exchange
/// holds the tool bus lock, so frames never interleave, and a wait blocks
/// only its caller (polling every 0.05 s, at most its timeout when one is
/// given). The status, the activated flag and the calibration are guarded
/// by one mutex and are safe to read from any thread.
class Robotiq : virtual public ModbusBus {
public:
    static constexpr int SLAVE_ID = 9;  ///< Modbus slave id of the gripper on the tool-end bus.

    // --- commands ---------------------------------------------------------------------------
    /// Clears the action request (deactivates the gripper).
    RobotiqResult robotiq_reset();
    /// Sets the activation request; with `wait` waits for the activation to
    /// complete (`timeout` seconds), and on 0 marks the gripper activated.
    RobotiqResult robotiq_set_activate(bool wait = true, double timeout = 3.0);
    /// Moves to `pos` (0 open .. 255 closed) at `speed` with `force`; with
    /// `wait` waits for the motion (`timeout` seconds). The code is that of
    /// the wait when it ran, the reply that of the write.
    RobotiqResult robotiq_set_position(int pos, int speed = 255, int force = 255, bool wait = true,
                                       double timeout = 5.0, const RobotiqMoveOptions& options = {});
    /// Position 0.
    RobotiqResult robotiq_open(int speed = 255, int force = 255, bool wait = true, double timeout = 5.0,
                               const RobotiqMoveOptions& options = {});
    /// Position 255.
    RobotiqResult robotiq_close(int speed = 255, int force = 255, bool wait = true, double timeout = 5.0,
                                const RobotiqMoveOptions& options = {});
    /// Reads 1-3 status registers (another count reads 3) and refreshes
    /// robotiq_status and the activated flag from what came back.
    RobotiqResult robotiq_get_status(int number_of_registers = 3);

    // --- waits ------------------------------------------------------------------------------
    /// 0 once activation is complete.
    int robotiq_wait_activation_completed(double timeout = 3.0);
    /// 0 once the fingers stopped on an object, or (without `check_detected`)
    /// reached the requested position. Prints "ROBOTIQ Gripper ErrorCode: {}"
    /// when the gripper ended with a fault code.
    int robotiq_wait_motion_completed(double timeout = 5.0, bool check_detected = false);
    /// True when the motion wait with object detection ends with 0 (false on
    /// a simulation robot or when not connected).
    bool check_robotiq_is_catch(double timeout = 5.0);

    // --- millimetres --------------------------------------------------------------------------
    /// Opens and closes the gripper (waiting for each) and fits width =
    /// a * position + b through the two readings. A failed open or close
    /// returns its code and keeps the old calibration; equal readings throw
    /// std::invalid_argument and keep it too.
    int robotiq_calibrate_mm(double closemm, double openmm);
    /// Moves to a width in millimetres: nothing (and a notice) without a
    /// calibration or above the calibrated opening; a width that converts
    /// outside 0-255, or any width after a calibration with closemm equal to
    /// openmm, is std::invalid_argument.
    std::optional<RobotiqResult> robotiq_set_position_mm(double pos_mm, int speed = 255, int force = 255,
                                                         bool wait = false, double timeout = 5.0,
                                                         bool check_detected = false);
    /// Position for a width; nothing (and a notice) without a calibration.
    std::optional<double> robotiq_mm_to_bit(double mm) const;
    /// Width for a position; nothing (and a notice) without a calibration.
    std::optional<double> robotiq_bit_to_mm(double bit) const;

    // --- properties ---------------------------------------------------------------------------
    /// A copy of the status fields as last read.
    RobotiqStatus robotiq_status() const;
    /// gFLT of the last status read.
    int robotiq_error_code() const { return robotiq_status().gFLT; }
    /// Activation complete and no fault other than 9, as last read.
    bool robotiq_is_activated() const;
    /// The millimetre calibration; nothing before robotiq_calibrate_mm succeeded.
    std::optional<RobotiqCalibration> robotiq_calibration() const;

protected:
    /// @cond INTERNAL
    Robotiq() : Base(DeferInit{}) {}
    /// @endcond

private:
    /// The baud check and one exchange; the response needs `min_len` bytes.
    RobotiqResult robotiq_send(ByteView frame, int min_len);
    /// Writes the three request registers.
    RobotiqResult robotiq_write(std::uint8_t action, int pos, int speed, int force);
    void set_robotiq_activated(bool on);
    enum class WaitFor { Activation, Motion, Detection };
    int robotiq_wait(WaitFor what, double timeout);

    mutable std::mutex robotiq_m_;
    RobotiqStatus robotiq_status_;
    std::optional<RobotiqCalibration> robotiq_calibration_;
};

}  // namespace vekta
