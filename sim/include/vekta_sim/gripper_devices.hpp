#pragma once
// Grippers on the simulated tool-end bus (host 9, Modbus slave 8): the
// standard electric gripper and the Glim gripper. Both hold 16-bit registers
// (functions 3, 6 and 16) and move over time at their commanded speed
// toward the commanded target; what they report (position, status word,
// error code) follows that motion. One of them sits on slave 8 at a time.
//
// Register map (the simulator's own):
//   0x0000 status word     standard: bits 0-1 = 1 moving, 0 stopped
//                          Glim: bits 0-1 = 0 stopped, 1 moving, 2 stopped on
//                          an object, 3 fault; bits 2-3 = 0 disabled,
//                          1 enabling, 2 enabled
//   0x000F error code      Glim: writing 0 clears the error
//   0x0100 enable          1 / 0
//   0x0101 mode
//   0x0109 clear error     standard: writing 1 clears the error
//   0x0303 speed           standard: position units per second = speed / 2;
//                          Glim: = speed / 20
//   0x0700-0x0701 target   signed 32-bit, high word first
//   0x0702-0x0703 position signed 32-bit, high word first (read only)
//   0x0801-0x0803 firmware version major, minor, revision
//   0x0817 set zero        writing 1 makes the current position 0

#include "vekta_sim/modbus_buses.hpp"

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace vekta::sim {

inline constexpr int kGripperSlave = 8;

/// Ways a gripper misbehaves on purpose.
enum class DeviceFaultKind {
    None,
    Stuck,   ///< creeps and never reaches its target; reports moving for ever
    Error,   ///< raises an error code shortly after a move starts, and stops
    Silent,  ///< never answers
};

/// "none", "stuck", "error", "silent"; nothing for another text.
std::optional<DeviceFaultKind> device_fault_kind(std::string_view name);

/// Which gripper sits on slave 8 of the tool bus.
enum class ToolGripper { Standard, Glim, None };

/// "standard", "glim", "none"; nothing for another text.
std::optional<ToolGripper> tool_gripper_kind(std::string_view name);

struct GripperDeviceOptions {
    ToolGripper tool_gripper = ToolGripper::Standard;
    DeviceFaultKind fault = DeviceFaultKind::None;
    bool operator==(const GripperDeviceOptions&) const = default;
};

class GripperSlave : public ModbusSlave {
public:
    std::optional<Bytes> handle(ByteView request) override;

    void set_fault(DeviceFaultKind fault);
    /// An object the jaws stop on when closing past it (Glim reports "detected").
    void set_object(std::optional<int> position);
    /// Puts the device in error at once (0 clears it).
    void set_error(int code);
    int position() const;
    int target() const;
    int error_code() const;
    bool enabled() const;
    /// Requests answered (silent ones excluded).
    int requests() const;
    /// A register as a reader sees it now.
    std::optional<std::uint16_t> read(std::uint16_t addr);

protected:
    GripperSlave(std::array<std::uint16_t, 3> version, int speed, int position, double units_per_speed,
                 int fault_error_code);

    enum class Motion { Stopped, Moving, Detected };
    struct Snapshot {
        Motion motion;
        bool enabled;
        bool enabling;
        int error_code;
    };
    virtual std::uint16_t status_word(const Snapshot& s) const = 0;
    /// A write that clears the device error.
    virtual bool clears_error(std::uint16_t addr, std::uint16_t value) const = 0;
    /// Time between the enable write and the device being enabled.
    virtual std::chrono::milliseconds enable_delay() const = 0;

private:
    using Clock = std::chrono::steady_clock;
    void advance(Clock::time_point now);
    void after_write(std::uint16_t addr, std::uint16_t value, Clock::time_point now);
    std::uint16_t read_locked(std::uint16_t addr);
    bool holds(std::uint16_t addr) const;

    mutable std::mutex m_;
    std::map<std::uint16_t, std::uint16_t> regs_;
    double pos_;
    int target_;
    bool enabled_ = false;
    std::optional<Clock::time_point> enabled_at_;
    std::optional<Clock::time_point> error_at_;
    Motion motion_ = Motion::Stopped;
    int error_code_ = 0;
    double travelled_ = 0;  // since the move started
    std::optional<int> object_;
    DeviceFaultKind fault_ = DeviceFaultKind::None;
    Clock::time_point last_;
    double units_per_speed_;
    int fault_error_code_;
    int requests_ = 0;
};

class StandardGripperSlave : public GripperSlave {
public:
    /// Firmware 3.4.3 answers the status register; older firmware is watched by position.
    explicit StandardGripperSlave(std::array<std::uint16_t, 3> version = {3, 4, 3}, int position = 0);

protected:
    std::uint16_t status_word(const Snapshot& s) const override;
    bool clears_error(std::uint16_t addr, std::uint16_t value) const override;
    std::chrono::milliseconds enable_delay() const override { return std::chrono::milliseconds(0); }
};

class GlimGripperSlave : public GripperSlave {
public:
    explicit GlimGripperSlave(std::array<std::uint16_t, 3> version = {1, 2, 0}, int position = 130);

protected:
    std::uint16_t status_word(const Snapshot& s) const override;
    bool clears_error(std::uint16_t addr, std::uint16_t value) const override;
    std::chrono::milliseconds enable_delay() const override { return std::chrono::milliseconds(200); }
};

/// Puts the chosen gripper on slave 8 of the tool bus at 2000000 baud.
void register_gripper_devices(ModbusBuses& buses, const GripperDeviceOptions& options);

}  // namespace vekta::sim
