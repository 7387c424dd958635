/*
 * Answers servo register reads from values written earlier, or from computed defaults when nothing
 * was written. Written values are looked up by base address, and the defaults reduce the address
 * in the same way, so addresses sharing a base share one value. No read fails: an address without
 * a listed default gets a made-up but repeatable number.
 */
#include "vekta_sim/servo_registers.hpp"

#include <array>

namespace vekta::sim {

namespace {

struct KnownRegister {
    std::uint16_t addr;
    std::int32_t value;  // kJointNumber stands for the servo's own number
};
constexpr std::int32_t kJointNumber = -1;

// Plausible values for registers the client interprets, so its diagnostics
// show sensible numbers.
constexpr std::array kKnownRegisters = {
    KnownRegister{ServoAddr::STATE, 0},
    KnownRegister{ServoAddr::COMMAND_POSITION, 0},
    KnownRegister{ServoAddr::POSITION, 0},
    KnownRegister{ServoAddr::TEMPERATURE, 30},
    KnownRegister{ServoAddr::BUS_VOLTAGE, 4800},  // hundredths of a volt
    KnownRegister{ServoAddr::FEEDBACK_POSITION, 0},
    KnownRegister{ServoAddr::RESET_ERR, 0},
    KnownRegister{ServoAddr::IDENTITY, kJointNumber},
    KnownRegister{ServoAddr::CURR_POS, 0},
    KnownRegister{ServoAddr::SOFT_VER_MAJOR, 3},
    KnownRegister{ServoAddr::SOFT_VER_MINOR, 1},
    KnownRegister{ServoAddr::SOFT_VER_REVISION, 0},
    KnownRegister{ServoAddr::RESET_PVL, 0},
    KnownRegister{ServoAddr::HARMONIC_TYPE, 1},
};

}  // namespace

std::int32_t default_servo_register(int servo, std::uint16_t addr) {
    addr = base_address(addr);
    for (const auto& known : kKnownRegisters)
        if (known.addr == addr) return known.value == kJointNumber ? servo : known.value;
    // Puts the servo number in the top four of 16 bits and the address below, so servo 3 at base
    // address 0x0123 reads 0x3123. Values thus differ between servos and are easy to trace.
    return ((servo & 0xF) << 12) | (addr & 0x0FFF);
}

std::int32_t ServoRegisters::read(std::uint16_t addr) const {
    if (auto v = written(addr)) return *v;
    return default_servo_register(servo_, addr);
}

// An empty result means never written, which differs from a written zero; read() falls back to the
// default only in the first case.
std::optional<std::int32_t> ServoRegisters::written(std::uint16_t addr) const {
    const auto it = written_.find(base_address(addr));
    if (it == written_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vekta::sim
