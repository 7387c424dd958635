#pragma once
// A Robotiq adaptive gripper as a Modbus RTU slave on the tool-end bus: the
// register map of the gripper's manual (requests written from 0x03E8, status
// read from 0x07D0; functions 3, 4 and 16), an activation that takes a
// moment, and fingers that travel toward the requested position at the
// requested speed, stopping on an object when one is placed in their way.
// Time is taken from the clock at every request, so the model needs no
// thread. Every member is safe to call from any thread.

#include "vekta_sim/modbus_buses.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace vekta::sim {

inline constexpr int kRobotiqSlave = 9;
inline constexpr int kRobotiqBaud = 115200;

/// Ways the gripper misbehaves on purpose.
enum class RobotiqFaultKind {
    None,
    Stall,         ///< the fingers stop short of every target and never report arrival
    NoActivation,  ///< the activation never completes
    Error,         ///< the fault register reports `fault_code`
    Silent,        ///< the gripper never answers
};

/// "none", "stall", "no-activation", "error", "silent"; nothing for another text.
std::optional<RobotiqFaultKind> robotiq_fault_kind(std::string_view name);

struct RobotiqSettings {
    /// Position (0-255) where an object stops closing fingers; none: no object.
    std::optional<int> object_at{};
    RobotiqFaultKind fault = RobotiqFaultKind::None;
    int fault_code = 0x0C;  ///< gFLT of the Error fault (internal fault)
    /// Mechanical travel: fully open and fully closed read these positions.
    int open_stop = 3;
    int closed_stop = 230;
    std::chrono::milliseconds activation_time{300};
    bool operator==(const RobotiqSettings&) const = default;
};

class RobotiqGripper : public ModbusSlave {
public:
    using Clock = std::chrono::steady_clock;
    explicit RobotiqGripper(RobotiqSettings settings = {});

    std::optional<Bytes> handle(ByteView request) override;

    void set_object_at(std::optional<int> position);
    void set_fault(RobotiqFaultKind kind, int code = 0x0C);
    /// The six status bytes as they read now.
    std::array<std::uint8_t, 6> status();
    /// The six request bytes as last written.
    std::array<std::uint8_t, 6> request() const;

private:
    void advance(Clock::time_point now);
    void apply_request(Clock::time_point now);
    std::array<std::uint8_t, 6> status_locked(Clock::time_point now);
    std::uint16_t read_register(std::uint16_t addr, Clock::time_point now);

    mutable std::mutex m_;
    RobotiqSettings s_;
    std::array<std::uint8_t, 6> req_{};  // action, reserved, reserved, position, speed, force
    int sta_ = 0;                        // gSTA
    std::optional<Clock::time_point> activated_at_;
    double pos_ = 0;    // actual position
    int target_ = 0;    // where the fingers head
    double start_ = 0;  // where the current motion began
    int obj_ = 0;       // gOBJ
    int flt_ = 0;       // gFLT
    bool moving_ = false;
    Clock::time_point last_{};
};

}  // namespace vekta::sim
