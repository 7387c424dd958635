#pragma once
// The information registers of the small boards behind the register
// pass-through: the arm's base board (host 10) and the tool-end board
// (host 9). Firmware version (base board only; the tool board's is the IO
// model's), serial number (read block and write block), the inertial
// sensor's switch and acceleration, and per-joint identification values.
// Registers hold 32-bit words: singles are kept as their bits, so a single
// written reads back as the same single. Safe to call from any thread.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vekta::sim {

inline constexpr int kBaseBoardHost = 10;

namespace BoardInfoReg {
inline constexpr std::uint16_t VERSION = 0x0801;  // major, minor, revision
inline constexpr std::uint16_t IMU_SWITCH = 0x0606;
inline constexpr std::uint16_t SN = 0x0900;  // seven registers, two characters each
inline constexpr std::uint16_t SN_WRITE = 0x1900;
inline constexpr std::uint16_t ACCEL = 0x0C00;  // x, y, z two registers apart
inline constexpr std::uint16_t IDEN = 0x0D00;   // joint i value j at IDEN + 12 i + 2 j
inline constexpr std::uint16_t WRITE_FLAG = 0x1000;
}  // namespace BoardInfoReg

class BoardInfo {
public:
    BoardInfo();

    /// How a register access ended: not a register of this store, refused, or done.
    struct Access {
        bool ok = false;
        std::uint32_t word = 0;
    };
    /// Nothing when the register is not one of these boards'.
    std::optional<Access> read(int host, std::uint16_t addr) const;
    /// `value` is the single the command carried. Nothing when the register
    /// is not one of these boards'.
    std::optional<Access> write(int host, std::uint16_t addr, float value);

    void set_version(int host, std::array<int, 3> version);
    void set_acceleration(int host, std::array<float, 3> xyz);
    /// Up to 14 characters.
    void set_sn(int host, const std::string& sn);
    /// Makes a register refuse reads (fault injection).
    void set_unreadable(int host, std::uint16_t addr, bool unreadable = true);
    /// The value last written to the inertial sensor's switch; -1 before any.
    int imu_switch(int host) const;
    float iden(int host, int joint, int value) const;

private:
    struct Board {
        std::map<std::uint16_t, std::uint32_t> regs;
        std::set<std::uint16_t> unreadable;
    };
    std::optional<std::uint16_t> readable_register(int host, std::uint16_t addr) const;
    mutable std::mutex m_;
    std::map<int, Board> boards_;
};

}  // namespace vekta::sim
