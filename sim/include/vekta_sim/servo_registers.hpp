#pragma once
// Parameter registers of one servo drive. Address = function group * 256 +
// index. Only written registers are stored; every other address answers a
// deterministic default, so reads need no preloaded table.

#include <cstdint>
#include <map>
#include <optional>

namespace vekta::sim {

namespace ServoAddr {
inline constexpr std::uint16_t STATE = 0x0000;
inline constexpr std::uint16_t COMMAND_POSITION = 0x0004;
inline constexpr std::uint16_t POSITION = 0x0006;
inline constexpr std::uint16_t TEMPERATURE = 0x000E;
inline constexpr std::uint16_t BUS_VOLTAGE = 0x0018;
inline constexpr std::uint16_t FEEDBACK_POSITION = 0x0040;
inline constexpr std::uint16_t RESET_ERR = 0x0109;
inline constexpr std::uint16_t IDENTITY = 0x0600;  ///< answers the drive's own joint number
inline constexpr std::uint16_t CURR_POS = 0x0702;  ///< yields the servo error code while one is held
inline constexpr std::uint16_t SOFT_VER_MAJOR = 0x0801;
inline constexpr std::uint16_t SOFT_VER_MINOR = 0x0802;
inline constexpr std::uint16_t SOFT_VER_REVISION = 0x0803;
inline constexpr std::uint16_t RESET_PVL = 0x0813;
inline constexpr std::uint16_t HARMONIC_TYPE = 0x081F;
/// Writes with this bit set are the "save" form of the same register.
inline constexpr std::uint16_t SAVE_BIT = 0x1000;
}  // namespace ServoAddr

/// The register a (possibly save-form) address refers to.
inline constexpr std::uint16_t base_address(std::uint16_t addr) {
    return static_cast<std::uint16_t>(addr & ~ServoAddr::SAVE_BIT);
}

/// Default value of a register: a few well-known ones from a table, every
/// other one 0xSAAA (servo number in the top hex digit, address in the
/// rest), so a read names its servo and address without any setup.
std::int32_t default_servo_register(int servo, std::uint16_t addr);

class ServoRegisters {
public:
    explicit ServoRegisters(int servo) : servo_(servo) {}

    std::int32_t read(std::uint16_t addr) const;
    void write(std::uint16_t addr, std::int32_t value) { written_[base_address(addr)] = value; }
    /// The stored value when the register was written since the last reset.
    std::optional<std::int32_t> written(std::uint16_t addr) const;
    void reset() { written_.clear(); }
    int servo() const { return servo_; }

private:
    int servo_;
    std::map<std::uint16_t, std::int32_t> written_;
};

}  // namespace vekta::sim
