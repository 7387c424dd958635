#pragma once
// The simulated IO: the tool IO board at the flange (bus host 9: two digital
// inputs and a read-only third, two digital outputs, two 12-bit analog
// inputs, firmware version, any other register stored as written) and the
// control box's IO module (16 digital inputs and outputs, two analog inputs
// and outputs as 12-bit raw values, line functions, module state). Outputs
// can be armed to switch after a delay or when the tool centre point comes
// near a position; outputs of either set can be reset when the arm stops.
//
// Armed outputs are settled whenever the IO is touched (settle()), against
// the time and the TCP position of that moment. Every member is safe to call
// from any thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace vekta::sim {

namespace ToolIoAddr {
inline constexpr std::uint16_t VERSION_MAJOR = 0x0801;
inline constexpr std::uint16_t VERSION_MINOR = 0x0802;
inline constexpr std::uint16_t VERSION_REVISION = 0x0803;
inline constexpr std::uint16_t THIRD_INPUT = 0x0A12;  ///< bit 0: input 2
inline constexpr std::uint16_t INPUTS = 0x0A14;       ///< bits 0, 1: inputs 0, 1
inline constexpr std::uint16_t OUTPUTS = 0x0A15;      ///< write: bit 8+n selects output n, bit n its level
inline constexpr std::uint16_t ANALOG_IN0 = 0x0A16;
inline constexpr std::uint16_t ANALOG_IN1 = 0x0A17;
}  // namespace ToolIoAddr

inline constexpr int kToolBoardHost = 9;
inline constexpr int kControllerLines = 16;
inline constexpr std::uint16_t kAdcMax = 4095;

/// Which IO set an output, a delay or a reset setting belongs to.
enum class IoSet { Controller = 0, Tool = 1 };

struct IoModuleStatus {
    std::uint8_t state = 0;  ///< 0 normal, 1 wrong, 6 communication failure
    std::uint8_t error_code = 0;
};

class IoModel {
public:
    using Clock = std::chrono::steady_clock;
    using Xyz = std::array<double, 3>;

    IoModel();

    /// Applies due delayed outputs and the position triggers reached at `tcp` (mm).
    void settle(const Xyz& tcp, Clock::time_point now = Clock::now());

    // --- tool IO board ----------------------------------------------------------------------------
    std::int32_t read_tool_register(std::uint16_t addr) const;
    /// The output register applies its select/level word; others store the value.
    void write_tool_register(std::uint16_t addr, std::int32_t value);
    /// Bit n: tool input n (0-2).
    void set_tool_inputs(std::uint8_t bits);
    void set_tool_analog_raw(int input, std::uint16_t raw);
    void set_tool_version(std::array<int, 3> version);
    /// Bit n: tool output n.
    std::uint8_t tool_outputs() const;

    // --- control-box IO module -----------------------------------------------------------------------
    std::uint16_t controller_inputs() const;
    void set_controller_inputs(std::uint16_t bits);
    std::uint16_t controller_outputs() const;
    /// One select/level word for lines 0-7, a second for lines 8-15.
    void write_controller_outputs(const std::vector<std::uint16_t>& words);
    std::uint16_t controller_analog_in_raw(int input) const;
    void set_controller_analog_in_raw(int input, std::uint16_t raw);
    std::uint16_t controller_analog_out_raw(int output) const;
    void set_controller_analog_out_raw(int output, std::uint16_t raw);
    /// False for a line outside 0-15.
    bool set_input_function(int line, std::uint8_t fun);
    bool set_output_function(int line, std::uint8_t fun);
    std::uint8_t input_function(int line) const;
    std::uint8_t output_function(int line) const;
    void set_module_status(IoModuleStatus status);
    /// The module state reply: state, error code, eight big-endian words, the
    /// functions of lines 0-7 (inputs, outputs) and, when `wide`, of lines 8-15.
    std::vector<std::uint8_t> state_payload(bool wide) const;

    // --- armed outputs and reset on stop --------------------------------------------------------------
    void arm_delayed(IoSet set, int line, bool on, double seconds, Clock::time_point now = Clock::now());
    void arm_position_digital(IoSet set, int line, bool on, const Xyz& xyz, double radius);
    void arm_position_analog(int output, std::uint16_t raw, const Xyz& xyz, double radius);
    /// Outputs armed and not yet switched.
    std::size_t pending() const;
    void set_reset_on_stop(IoSet set, bool on);
    bool reset_on_stop(IoSet set) const;
    /// The arm stopped: outputs of the sets configured to reset go low (analog
    /// outputs to 0) and that set's armed outputs are dropped.
    void on_stop();

private:
    struct Armed {
        IoSet set;
        int line;
        bool analog = false;
        bool on = false;
        std::uint16_t raw = 0;
        std::optional<Clock::time_point> due;
        std::optional<Xyz> xyz;
        double radius = 0;
    };
    void apply_locked(const Armed& a);
    void set_output_locked(IoSet set, int line, bool on);

    mutable std::mutex m_;
    std::uint8_t tool_inputs_ = 0;
    std::uint8_t tool_outputs_ = 0;
    std::array<std::uint16_t, 2> tool_analog_{};
    std::map<std::uint16_t, std::int32_t> tool_registers_;
    std::uint16_t ctrl_inputs_ = 0;
    std::uint16_t ctrl_outputs_ = 0;
    std::array<std::uint16_t, 2> ctrl_analog_in_{};
    std::array<std::uint16_t, 2> ctrl_analog_out_{};
    std::array<std::uint8_t, kControllerLines> in_fun_{};
    std::array<std::uint8_t, kControllerLines> out_fun_{};
    IoModuleStatus status_{};
    std::array<bool, 2> reset_on_stop_{};  // by IoSet
    std::vector<Armed> armed_;
};

}  // namespace vekta::sim
