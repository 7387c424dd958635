/*
 * Keeps a register map per board host and answers reads and writes on it, with floats held as
 * their raw 32-bit patterns. The constructor creates the registers of both hosts, and a register's
 * presence in the map is what makes it readable. Bus writes go through a few address windows that
 * may differ from where the value is read back, while the setters change the map directly. Public
 * methods take the one mutex themselves, so they must not call each other while holding it.
 */
#include "vekta_sim/board_info.hpp"

#include "vekta_sim/modbus_buses.hpp"

#include <bit>
#include <cmath>

namespace vekta::sim {

namespace {
namespace R = BoardInfoReg;
constexpr int kSnRegisters = 7;
constexpr int kIdenJoints = 7;
constexpr int kIdenValues = 6;
constexpr int kIdenStride = 12;
constexpr std::array<int, 3> kBaseBoardVersion = {2, 1, 7};
// At rest and level: gravity along z.
constexpr std::array<float, 3> kLevel = {0.01f, 0.02f, 9.8f};
constexpr const char* kSn = "VB1300A0000001";

// Accepts the even offsets 0 to 82 from IDEN, the first register of each float. Joint 6, value 5
// gives 12 * 6 + 2 * 5 = 82, the last one.
bool is_iden(std::uint16_t addr) {
    if (addr < R::IDEN || addr >= R::IDEN + kIdenJoints * kIdenStride) return false;
    return (addr - R::IDEN) % 2 == 0 && (addr - R::IDEN) % kIdenStride < 2 * kIdenValues;
}
}  // namespace

BoardInfo::BoardInfo() {
    for (int host : {kToolHost, kBaseBoardHost}) {
        auto& regs = boards_[host].regs;
        // Stored as 0xFFFFFFFF; imu_switch() casts it back to -1.
        regs[R::IMU_SWITCH] = std::uint32_t(-1);
        for (int k = 0; k < kSnRegisters; ++k) regs[std::uint16_t(R::SN + k)] = 0;
        for (int i = 0; i < kIdenJoints; ++i)
            for (int j = 0; j < kIdenValues; ++j) regs[std::uint16_t(R::IDEN + kIdenStride * i + 2 * j)] = 0;
    }
    // The setters lock m_, so the constructor calls them without holding it.
    for (int host : {kToolHost, kBaseBoardHost}) {
        set_acceleration(host, kLevel);
        set_sn(host, kSn);
    }
    set_version(kBaseBoardHost, kBaseBoardVersion);
}

// The register a read of `addr` names on this host, if it is one of ours.
std::optional<std::uint16_t> BoardInfo::readable_register(int host, std::uint16_t addr) const {
    const auto b = boards_.find(host);
    if (b == boards_.end()) return std::nullopt;
    if (!b->second.regs.count(addr)) return std::nullopt;
    return addr;
}

// No value means the address is not a register here; Access{false, 0} means it exists but was
// marked unreadable.
std::optional<BoardInfo::Access> BoardInfo::read(int host, std::uint16_t addr) const {
    std::lock_guard lk(m_);
    if (!readable_register(host, addr)) return std::nullopt;
    const auto& board = boards_.at(host);
    if (board.unreadable.count(addr)) return Access{false, 0};
    return Access{true, board.regs.at(addr)};
}

std::optional<BoardInfo::Access> BoardInfo::write(int host, std::uint16_t addr, float value) {
    std::lock_guard lk(m_);
    const auto b = boards_.find(host);
    if (b == boards_.end()) return std::nullopt;
    auto& regs = b->second.regs;
    if (addr == R::IMU_SWITCH) {
        // Rounds to an integer and keeps the sign through the unsigned cast, so -1.0 reads back as
        // -1.
        regs[addr] = std::uint32_t(std::lround(value));
        return Access{true, regs[addr]};
    }
    if (addr >= R::SN_WRITE && addr < R::SN_WRITE + kSnRegisters) {
        const auto word = std::uint32_t(std::lround(value)) & 0xFFFF;
        // Written through the SN_WRITE window, but stored where reads of SN find it.
        regs[std::uint16_t(addr - R::SN_WRITE + R::SN)] = word;
        return Access{true, word};
    }
    if ((addr & R::WRITE_FLAG) && is_iden(std::uint16_t(addr & ~R::WRITE_FLAG))) {
        // The flag bit is stripped to find the register, and the float's bits are kept unchanged:
        // 1.0 is stored as 0x3F800000.
        regs[std::uint16_t(addr & ~R::WRITE_FLAG)] = std::bit_cast<std::uint32_t>(value);
        return Access{true, std::bit_cast<std::uint32_t>(value)};
    }
    return std::nullopt;
}

void BoardInfo::set_version(int host, std::array<int, 3> version) {
    std::lock_guard lk(m_);
    for (int i = 0; i < 3; ++i)
        boards_[host].regs[std::uint16_t(R::VERSION + i)] = std::uint32_t(version[std::size_t(i)]);
}

void BoardInfo::set_acceleration(int host, std::array<float, 3> xyz) {
    std::lock_guard lk(m_);
    for (int i = 0; i < 3; ++i)
        boards_[host].regs[std::uint16_t(R::ACCEL + 2 * i)] = std::bit_cast<std::uint32_t>(xyz[std::size_t(i)]);
}

void BoardInfo::set_sn(int host, const std::string& sn) {
    std::lock_guard lk(m_);
    for (int k = 0; k < kSnRegisters; ++k) {
        const auto at = [&](std::size_t i) { return i < sn.size() ? std::uint8_t(sn[i]) : std::uint8_t(0); };
        // Two characters per register, the first in the low byte: "VB" becomes 0x4256. Short
        // strings are padded with zeros, and characters after the 14th are dropped.
        boards_[host].regs[std::uint16_t(R::SN + k)] = at(2u * k) | (std::uint32_t(at(2u * k + 1)) << 8);
    }
}

void BoardInfo::set_unreadable(int host, std::uint16_t addr, bool unreadable) {
    std::lock_guard lk(m_);
    if (unreadable)
        boards_[host].unreadable.insert(addr);
    else
        boards_[host].unreadable.erase(addr);
}

int BoardInfo::imu_switch(int host) const {
    std::lock_guard lk(m_);
    const auto b = boards_.find(host);
    if (b == boards_.end()) return -1;
    return std::int32_t(b->second.regs.at(R::IMU_SWITCH));
}

// Throws std::out_of_range for a host or register that the map lacks.
float BoardInfo::iden(int host, int joint, int value) const {
    std::lock_guard lk(m_);
    return std::bit_cast<float>(boards_.at(host).regs.at(std::uint16_t(R::IDEN + kIdenStride * joint + 2 * value)));
}

}  // namespace vekta::sim
