#pragma once
// A linear track on the control box's RS-485 bus: a Modbus slave whose
// carriage moves over time at its commanded speed, goes back to origin on
// request, and reports position, motion status, error, enable, origin and
// IO in its registers. Time is read from a clock on every request, so the
// model needs no thread of its own.

#include "vekta_sim/modbus_buses.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace vekta::sim {

/// Register map of the track (16-bit holding registers).
namespace TrackReg {
inline constexpr std::uint16_t POS_HIGH = 0x0A20;  // counts, signed 32-bit, high word first
inline constexpr std::uint16_t POS_LOW = 0x0A21;
inline constexpr std::uint16_t MOTION = 0x0A22;  // bit 0 moving, bit 1 stopped
inline constexpr std::uint16_t ERROR = 0x0A23;
inline constexpr std::uint16_t ENABLED = 0x0A24;
inline constexpr std::uint16_t AT_ORIGIN = 0x0A25;
inline constexpr std::uint16_t INPUTS = 0x0A26;   // bit 1: sci
inline constexpr std::uint16_t OUTPUTS = 0x0A27;  // bits 0, 1: sco
inline constexpr std::uint16_t ENABLE = 0x0100;
inline constexpr std::uint16_t CLEAR_ERROR = 0x0109;
inline constexpr std::uint16_t SPEED = 0x0303;  // counts per 6.667 mm/s
inline constexpr std::uint16_t TARGET_HIGH = 0x0700;
inline constexpr std::uint16_t TARGET_LOW = 0x0701;
inline constexpr std::uint16_t GO_ORIGIN = 0x0A0A;
inline constexpr std::uint16_t STOP = 0x0A0E;
inline constexpr std::uint16_t VERSION = 0x0801;  // 3 registers
inline constexpr std::uint16_t SN = 0x0B10;       // 14 registers
inline constexpr std::uint16_t STORED = 0x1000;   // offset of the stored copies
}  // namespace TrackReg

inline constexpr int kTrackSlave = 1;
inline constexpr int kTrackBaud = 2000000;
inline constexpr double kTrackCountsPerMm = 2000;
inline constexpr double kTrackSpeedCountsPerMmS = 6.667;

/// Ways the track misbehaves on purpose.
enum class TrackFault {
    None,
    Stuck,        ///< accepts targets and reports motion, but never arrives
    DeviceError,  ///< raises its error code when a motion starts
    Silent,       ///< never answers
};

/// "stuck", "error", "silent"; nothing for another text.
std::optional<TrackFault> track_fault(std::string_view name);

struct LinearTrackOptions {
    TrackFault fault = TrackFault::None;
    std::uint16_t fault_error_code = 0x13;  ///< the error DeviceError raises
    std::uint16_t speed = 5000;             ///< speed register at power-on
    std::int32_t position = 0;              ///< counts at power-on
    bool at_origin = false;                 ///< homed at power-on
    bool sci = true;                        ///< input signal level
};

class LinearTrackSlave : public ModbusSlave {
public:
    using Clock = std::chrono::steady_clock;
    explicit LinearTrackSlave(LinearTrackOptions options = {});

    std::optional<Bytes> handle(ByteView request) override;

    // --- for tests ------------------------------------------------------------------------
    void set_fault(TrackFault fault);
    void set_sci(bool high);
    void set_error(std::uint16_t code);
    /// A register as the track would answer it now; nothing for an unknown one.
    std::optional<std::uint16_t> read(std::uint16_t addr);
    std::int32_t position_counts();
    /// Register writes seen (function 6 and 16), by first register.
    int writes_to(std::uint16_t addr) const;

private:
    enum class Motion { Idle, Moving, Homing };
    /// Moves the carriage to now at the speed in force.
    void advance_locked(Clock::time_point now);
    void start_locked(std::int32_t target, Motion kind);
    std::optional<std::uint16_t> read_locked(std::uint16_t addr) const;
    /// False when the register cannot be written.
    bool write_locked(std::uint16_t addr, std::uint16_t value);
    Bytes exception(ByteView request, std::uint8_t code) const;

    mutable std::mutex m_;
    LinearTrackOptions o_;
    std::int32_t pos_;
    std::int32_t target_ = 0;
    double pos_exact_;
    Motion motion_ = Motion::Idle;
    bool stopped_ = false;
    bool enabled_ = false;
    bool at_origin_;
    std::uint16_t error_ = 0;
    std::uint16_t speed_;
    std::uint16_t target_high_ = 0;
    std::uint16_t outputs_ = 0;
    Clock::time_point last_;
    std::map<std::uint16_t, std::uint16_t> store_;  // versions, serial, drive parameters
    std::map<std::uint16_t, int> writes_;
};

}  // namespace vekta::sim
