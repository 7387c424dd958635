#pragma once
// The simulated arm as the command handlers see it: controller state, mode,
// error and warning codes, queue depth, motor enable and brake bits, and the
// register tables and fault bytes of the servo drives. Every member is safe
// to call from any thread; each call is atomic on its own.

#include "vekta_sim/arm_config.hpp"
#include "vekta_sim/ft_sensor.hpp"
#include "vekta_sim/identity.hpp"
#include "vekta_sim/io_model.hpp"
#include "vekta_sim/motion_model.hpp"
#include "vekta_sim/servo_registers.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vekta::sim {

/// Controller states as the state query reports them.
namespace ControllerState {
inline constexpr int MOVING = 1;
inline constexpr int SLEEPING = 2;
inline constexpr int SUSPENDED = 3;
inline constexpr int STOPPING = 4;
inline constexpr int STOPPED = 5;  ///< like 4, the arm cannot move
}  // namespace ControllerState

/// Values the set_state command takes.
namespace StateRequest {
inline constexpr int START = 0;
inline constexpr int PAUSE = 3;
inline constexpr int STOP = 4;
}  // namespace StateRequest

inline constexpr int kMaxMode = 7;
/// Servo id of the end effector; as a motion_en or brake axis it means all joints.
inline constexpr int kAllJoints = 8;
inline constexpr int kServoSlots = 8;
/// Servo error code meaning "position value lost" (cleared by writing 2 to 0x0813).
inline constexpr std::uint8_t kPositionValueLost = 18;

struct InitialState {
    int state = ControllerState::SLEEPING;
    int mode = 0;
    int error_code = 0;
    int warn_code = 0;
    int cmd_num = 0;
    bool motors_enabled = true;  ///< also releases the brakes
};

/// Status byte and error code byte of one servo, as the debug message lists them.
struct ServoFault {
    std::uint8_t status = 0;
    std::uint8_t code = 0;
    bool operator==(const ServoFault&) const = default;
};

struct RobotSnapshot {
    int state = 0;
    int mode = 0;
    std::optional<int> detection_param;
    int error_code = 0;
    int warn_code = 0;
    int cmd_num = 0;
    std::uint8_t motor_enable_bits = 0;  ///< bit j-1 for joint j
    std::uint8_t brake_bits = 0;         ///< bit j-1 set: brake of joint j released
};

class RobotModel {
public:
    explicit RobotModel(Identity identity = {}, InitialState initial = {});

    const Identity& identity() const { return identity_; }  // fixed for the model's life
    int axis() const { return identity_.axis; }

    RobotSnapshot snapshot() const;
    int state() const;
    void set_state(int state);
    /// The set_state command: 0 starts (with no motion queued the arm settles
    /// at sleeping), 3 suspends, 4 stops; false for any other value.
    bool request_state(int request);
    int mode() const;
    /// False when the mode is outside 0-7.
    bool set_mode(int mode, std::optional<int> detection_param = std::nullopt);
    /// Sets a mode outside the command's range (the controller's own modes,
    /// such as trajectory playback).
    void force_mode(int mode);
    int error_code() const;
    void set_error_code(int code);
    int warn_code() const;
    void set_warn_code(int code);
    /// Clears the controller error and every servo fault.
    void clean_error();
    void clean_warning();
    int cmd_num() const;
    void set_cmd_num(int n);

    /// Axis 1..joint count, or 8 for all joints; false for any other axis.
    bool set_motion_enable(int axis, bool enable);
    bool set_brake(int axis, bool released);
    std::uint8_t motor_enable_bits() const;
    std::uint8_t brake_bits() const;

    /// Ready to move: every joint enabled and the state neither 4 nor 5.
    bool ready() const;
    /// Status bits of every reply: 0x40 error held, 0x20 warning held, 0x10 not ready.
    std::uint8_t state_bits() const;

    /// Servo ids the register commands take: the joints and the end effector (8).
    bool is_servo(int id) const;
    /// Register read; empty for an unknown servo. 0x0702 yields the servo's
    /// error code while it holds one.
    std::optional<std::int32_t> read_servo_register(int id, std::uint16_t addr) const;
    /// Register write as the controller applies it: 0x0109 = 1 clears the
    /// servo's fault and 0x0813 = 2 clears a lost position value (neither is
    /// stored); other registers store the value. False for an unknown servo.
    bool write_servo_register(int id, std::uint16_t addr, std::int32_t value);
    /// The error-path read: the register's low 16 bits in the upper half of
    /// the word, status 0 in the lower half.
    std::optional<std::int32_t> read_servo_error_path(int id, std::uint16_t addr) const;
    /// Zeroes the position registers of one joint, or of all joints for 8.
    bool zero_servo(int axis);
    /// Forgets every written register of every servo.
    void reset_servo_registers();

    ServoFault servo_fault(int id) const;
    void set_servo_fault(int id, ServoFault fault);
    /// Servos 1-8 in turn: status byte, then error code byte.
    std::array<std::uint8_t, 2 * kServoSlots> servo_debug_message() const;

    /// The arm in motion: the motion queue, live joint angles and pose.
    MotionModel& motion() const { return *motion_; }
    /// The controller's configuration settings.
    ArmConfig& config() const { return config_; }
    /// The tool IO board and the control box's IO module (reset on stop by request_state).
    IoModel& io() const { return *io_; }
    /// The force-torque sensor at the tool flange.
    FtSensorModel& ft_sensor() const { return *ft_sensor_; }

private:
    std::uint8_t joint_mask() const { return static_cast<std::uint8_t>((1u << identity_.axis) - 1); }
    std::optional<std::uint8_t> axis_mask(int axis) const;
    bool ready_locked() const;

    const Identity identity_;
    mutable std::mutex m_;
    int state_;
    int mode_;
    std::optional<int> detection_param_;
    int error_code_;
    int warn_code_;
    int cmd_num_;
    std::uint8_t enable_bits_ = 0;
    std::uint8_t brake_bits_ = 0;
    std::array<ServoRegisters, kServoSlots> servos_;
    std::array<ServoFault, kServoSlots> faults_{};
    mutable ArmConfig config_;
    std::unique_ptr<IoModel> io_ = std::make_unique<IoModel>();
    std::unique_ptr<FtSensorModel> ft_sensor_ = std::make_unique<FtSensorModel>();
    // Last: it works on the members above and is torn down (its thread joined) first.
    std::unique_ptr<MotionModel> motion_;
};

}  // namespace vekta::sim
