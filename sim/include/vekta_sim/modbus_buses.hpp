#pragma once
// The buses behind the simulated controller: the tool-end bus (host 9) and
// the control box's RS-485 bus (host 11), each with a bus board (baud index,
// saved index, soft reboot, a small register store) and the Modbus RTU
// slaves on it. A device is a ModbusSlave registered by host and slave id;
// the bus frames every request and response with its CRC, so a slave that
// answers with a broken CRC is treated as the controller would treat it: as
// no answer. Every member is safe to call from any thread.

#include "vekta_sim/board_info.hpp"

#include "vekta/utils/bytes.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vekta::sim {

inline constexpr int kToolHost = 9;
inline constexpr int kControlBoxHost = 11;

/// Bus board registers (the simulator's own numbering of the board).
namespace BoardReg {
inline constexpr std::uint16_t BAUD_INDEX = 0x0A0B;
inline constexpr std::uint16_t BAUD_INDEX_SAVED = 0x1A0B;
inline constexpr std::uint16_t SOFT_REBOOT = 0x0607;
inline constexpr std::uint16_t DIGITAL_IN = 0x0A14;
inline constexpr std::uint16_t DIGITAL_OUT = 0x0A15;
inline constexpr std::uint16_t ANALOG_IN1 = 0x0A16;
inline constexpr std::uint16_t ANALOG_IN2 = 0x0A17;
}  // namespace BoardReg

/// Rates by the index a board stores.
inline constexpr int kBaudRates[] = {4800,   9600,   19200,   38400,   57600,   115200, 230400,
                                     460800, 921600, 1000000, 1500000, 2000000, 2500000};
inline constexpr int kBaudIndexCount = 13;

/// A device on a bus. `request` and the result are Modbus RTU without CRC,
/// slave id first; nothing means the device stays silent.
class ModbusSlave {
public:
    virtual ~ModbusSlave() = default;
    virtual std::optional<Bytes> handle(ByteView request) = 0;
};

/// A slave of plain 16-bit holding registers (functions 3, 4, 6, 16);
/// registers it does not hold give exception 2 (illegal data address),
/// unknown functions exception 1.
class RegisterSlave : public ModbusSlave {
public:
    explicit RegisterSlave(std::map<std::uint16_t, std::uint16_t> registers = {});
    std::optional<Bytes> handle(ByteView request) override;
    std::optional<std::uint16_t> get(std::uint16_t addr) const;
    void set(std::uint16_t addr, std::uint16_t value);

private:
    mutable std::mutex m_;
    std::map<std::uint16_t, std::uint16_t> regs_;
};

/// Ways a bus misbehaves on purpose.
enum class ModbusFaultKind { None, Silent, WrongLength, WrongCrc, Exception };

struct ModbusFault {
    ModbusFaultKind kind = ModbusFaultKind::None;
    std::optional<int> host{};  ///< only this host (any when absent)
    int exception_code = 4;     ///< for Exception: slave device failure
    bool operator==(const ModbusFault&) const = default;
};

/// "silent", "wrong-length", "wrong-crc", "exception"; nothing for another text.
std::optional<ModbusFaultKind> modbus_fault_kind(std::string_view name);

class ModbusBuses {
public:
    ModbusBuses();

    /// Registers (or replaces) the device `slave` on `host`. With `baud` above
    /// 0 the device only hears the bus while the board runs at that rate.
    void add_slave(int host, int slave, std::shared_ptr<ModbusSlave> device, int baud = 0);
    bool remove_slave(int host, int slave);

    /// The outcome of one pass-through request.
    struct Transfer {
        bool answered = false;  ///< false: no valid frame came back (timeout or broken CRC)
        Bytes response;         ///< slave id on, without CRC
    };
    /// Sends `request` (slave id on, without CRC) on the host's bus.
    Transfer transfer(int host, ByteView request);
    bool has_bus(int host) const;

    // --- bus boards ------------------------------------------------------------------------
    /// A board register; nothing for a register the board does not have.
    std::optional<std::int32_t> read_board(int host, std::uint16_t addr) const;
    /// false for an unknown board or register. Writing 1 to the soft reboot
    /// register restarts the board: reboots() counts it.
    bool write_board(int host, std::uint16_t addr, std::int32_t value);
    int baud_index(int host) const;
    void set_baud_index(int host, int index);
    int reboots(int host) const;
    /// Board register writes seen (saved index and reboot included).
    int board_writes(int host) const;
    /// Sets a board register directly (tool inputs, analog values).
    void set_board_register(int host, std::uint16_t addr, std::int32_t value);

    void set_fault(ModbusFault fault);
    ModbusFault fault() const;

    /// The information registers of the base board (host 10) and the tool board.
    BoardInfo& board_info() { return board_info_; }

private:
    struct Device {
        std::shared_ptr<ModbusSlave> slave;
        int baud = 0;
    };
    struct Board {
        int baud_index = 11;  // 2000000
        int reboots = 0;
        int writes = 0;
        std::map<std::uint16_t, std::int32_t> regs;
    };
    mutable std::mutex m_;
    std::map<int, Board> boards_;
    std::map<std::pair<int, int>, Device> devices_;
    ModbusFault fault_;
    BoardInfo board_info_;
};

}  // namespace vekta::sim
