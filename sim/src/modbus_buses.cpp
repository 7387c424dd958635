/*
 * Simulates the Modbus RTU side of an arm: bus boards with their own registers, the slave devices
 * wired to them, and faults injected between the two. A transfer looks up the board and device,
 * frames the request with a CRC, lets the device answer, and checks the reply's CRC as the
 * controller would before handing back the bare body. The baud rate chosen on a board decides
 * whether a device hears the request at all. One mutex guards boards, devices and the fault, while
 * each register slave has its own.
 */
#include "vekta_sim/modbus_buses.hpp"

namespace vekta::sim {

namespace {
constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;

// Needs a request of at least two bytes. The reply echoes the unit address and sets the top bit of
// the function code, so a refused function 3 comes back as 0x83 plus the code.
Bytes exception(ByteView request, std::uint8_t code) {
    return {request[0], std::uint8_t(request[1] | kExceptionFlag), code};
}
// Body followed by its CRC-16/MODBUS, low byte first.
Bytes modbus_rtu_frame_sim(ByteView body) {
    Bytes out(body.begin(), body.end());
    const auto crc = crc_modbus(body);
    out.insert(out.end(), crc.begin(), crc.end());
    return out;
}
void put16(Bytes& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
}  // namespace

// An unknown name gives nullopt, which keeps it distinct from the valid name "none".
std::optional<ModbusFaultKind> modbus_fault_kind(std::string_view name) {
    if (name == "none") return ModbusFaultKind::None;
    if (name == "silent") return ModbusFaultKind::Silent;
    if (name == "wrong-length") return ModbusFaultKind::WrongLength;
    if (name == "wrong-crc") return ModbusFaultKind::WrongCrc;
    if (name == "exception") return ModbusFaultKind::Exception;
    return std::nullopt;
}

// --- register slave ----------------------------------------------------------------------------

RegisterSlave::RegisterSlave(std::map<std::uint16_t, std::uint16_t> registers) : regs_(std::move(registers)) {}

std::optional<std::uint16_t> RegisterSlave::get(std::uint16_t addr) const {
    std::lock_guard lock(m_);
    const auto it = regs_.find(addr);
    if (it == regs_.end()) return std::nullopt;
    return it->second;
}

void RegisterSlave::set(std::uint16_t addr, std::uint16_t value) {
    std::lock_guard lock(m_);
    regs_[addr] = value;
}

// The request is a frame body without CRC. Under two bytes there is no function code to echo, so
// the slave stays silent; any other bad request gets an exception reply.
std::optional<Bytes> RegisterSlave::handle(ByteView q) {
    if (q.size() < 2) return std::nullopt;
    std::lock_guard lock(m_);
    const std::uint8_t fc = q[1];
    // The sum is 32 bits wide so that a range running past the last address is refused instead of
    // wrapping: address 0xFFFF with count 2 reaches 0x10000, which the cast alone would turn into
    // register 0.
    const auto held = [&](std::uint32_t addr, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            if (!regs_.count(std::uint16_t(addr + i)) || addr + i > 0xFFFF) return false;
        return true;
    };
    switch (fc) {
        case 3:
        case 4: {
            if (q.size() != 6) return exception(q, kIllegalValue);
            const std::uint16_t addr = bytes_to_u16(q.data() + 2), n = bytes_to_u16(q.data() + 4);
            // The limit of 125 also keeps the reply's byte count within one byte, 2 * 125 = 250.
            if (n < 1 || n > 125) return exception(q, kIllegalValue);
            if (!held(addr, n)) return exception(q, kIllegalAddress);
            Bytes out = {q[0], fc, std::uint8_t(2 * n)};
            for (std::uint16_t i = 0; i < n; ++i) put16(out, regs_[std::uint16_t(addr + i)]);
            return out;
        }
        case 6: {
            if (q.size() != 6) return exception(q, kIllegalValue);
            const std::uint16_t addr = bytes_to_u16(q.data() + 2);
            if (!held(addr, 1)) return exception(q, kIllegalAddress);
            regs_[addr] = bytes_to_u16(q.data() + 4);
            return Bytes(q.begin(), q.end());
        }
        case 16: {
            if (q.size() < 7) return exception(q, kIllegalValue);
            const std::uint16_t addr = bytes_to_u16(q.data() + 2), n = bytes_to_u16(q.data() + 4);
            // The stated count, the byte count and the real length must all agree; two registers
            // need q[6] == 4 and 11 bytes in total.
            if (n < 1 || n > 123 || q[6] != 2 * n || q.size() != 7u + 2u * n) return exception(q, kIllegalValue);
            // The whole range is checked before the first write, so a refused request changes no
            // register.
            if (!held(addr, n)) return exception(q, kIllegalAddress);
            for (std::uint16_t i = 0; i < n; ++i) regs_[std::uint16_t(addr + i)] = bytes_to_u16(q.data() + 7 + 2 * i);
            // The reply repeats only unit, function, address and count, not the values.
            return Bytes(q.begin(), q.begin() + 6);
        }
        default:
            return exception(q, kIllegalFunction);
    }
}

// --- buses ---------------------------------------------------------------------------------------

ModbusBuses::ModbusBuses() {
    for (int host : {kToolHost, kControlBoxHost}) boards_[host] = Board{};
    auto& tool = boards_[kToolHost].regs;
    for (auto r : {BoardReg::DIGITAL_IN, BoardReg::DIGITAL_OUT, BoardReg::ANALOG_IN1, BoardReg::ANALOG_IN2})
        tool[r] = 0;
}

// Replaces a device already at this address. A baud of zero or less makes the device answer at
// whatever rate the board uses.
void ModbusBuses::add_slave(int host, int slave, std::shared_ptr<ModbusSlave> device, int baud) {
    std::lock_guard lock(m_);
    devices_[{host, slave}] = Device{std::move(device), baud};
}

bool ModbusBuses::remove_slave(int host, int slave) {
    std::lock_guard lock(m_);
    return devices_.erase({host, slave}) > 0;
}

bool ModbusBuses::has_bus(int host) const {
    std::lock_guard lock(m_);
    return boards_.count(host) > 0;
}

ModbusBuses::Transfer ModbusBuses::transfer(int host, ByteView request) {
    if (request.size() < 2) return {};
    std::shared_ptr<ModbusSlave> slave;
    ModbusFault fault;
    {
        std::lock_guard lock(m_);
        const auto board = boards_.find(host);
        const auto it = devices_.find({host, request[0]});
        if (board == boards_.end() || it == devices_.end()) return {};
        // A device at another rate hears only noise.
        if (it->second.baud > 0 && kBaudRates[board->second.baud_index] != it->second.baud) return {};
        // The shared pointer is copied so the device can be called after the lock is released, and
        // stays alive even if remove_slave drops it meanwhile.
        slave = it->second.slave;
        fault = fault_;
    }
    // A fault without a host applies to every bus.
    const bool faulty = fault.kind != ModbusFaultKind::None && (!fault.host || *fault.host == host);
    // Silence comes before the device is called, so a write has no effect. With the other faults
    // the device has already carried out the request.
    if (faulty && fault.kind == ModbusFaultKind::Silent) return {};
    // The request crosses the wire with its CRC; the device sees the frame body.
    const Bytes wire = modbus_rtu_frame_sim(request);
    auto response = slave->handle(ByteView(wire).first(wire.size() - 2));
    if (!response || response->empty()) return {};
    if (faulty && fault.kind == ModbusFaultKind::Exception)
        response = exception(request, std::uint8_t(fault.exception_code));
    // The byte is dropped before the reply is framed, so the CRC matches the short body and the
    // caller does receive it.
    if (faulty && fault.kind == ModbusFaultKind::WrongLength) response->pop_back();
    Bytes back = modbus_rtu_frame_sim(*response);
    if (faulty && fault.kind == ModbusFaultKind::WrongCrc) back.back() ^= 0xFF;
    // The controller drops a frame whose CRC is wrong.
    const auto crc = crc_modbus(ByteView(back).first(back.size() - 2));
    if (crc[0] != back[back.size() - 2] || crc[1] != back[back.size() - 1]) return {};
    back.resize(back.size() - 2);
    return {true, std::move(back)};
}

std::optional<std::int32_t> ModbusBuses::read_board(int host, std::uint16_t addr) const {
    std::lock_guard lock(m_);
    const auto b = boards_.find(host);
    if (b == boards_.end()) return std::nullopt;
    // Both addresses read the one stored index, so a saved rate and the active rate cannot differ.
    if (addr == BoardReg::BAUD_INDEX || addr == BoardReg::BAUD_INDEX_SAVED) return b->second.baud_index;
    const auto r = b->second.regs.find(addr);
    if (r == b->second.regs.end()) return std::nullopt;
    return r->second;
}

// Only registers the board already has can be written, and only accepted writes are counted. A new
// baud index takes effect with the next transfer.
bool ModbusBuses::write_board(int host, std::uint16_t addr, std::int32_t value) {
    std::lock_guard lock(m_);
    const auto b = boards_.find(host);
    if (b == boards_.end()) return false;
    Board& board = b->second;
    if (addr == BoardReg::BAUD_INDEX_SAVED || addr == BoardReg::BAUD_INDEX) {
        if (value < 0 || value >= kBaudIndexCount) return false;
        board.baud_index = value;
    } else if (addr == BoardReg::SOFT_REBOOT) {
        // A reboot is only counted; registers and baud index keep their values.
        if (value != 1) return false;
        board.reboots++;
    } else if (board.regs.count(addr)) {
        board.regs[addr] = value;
    } else {
        return false;
    }
    board.writes++;
    return true;
}

int ModbusBuses::baud_index(int host) const {
    std::lock_guard lock(m_);
    const auto b = boards_.find(host);
    return b == boards_.end() ? -1 : b->second.baud_index;
}

// Creates the board if the host is unknown, after which has_bus reports it. Unlike write_board,
// this does not count as a write.
void ModbusBuses::set_baud_index(int host, int index) {
    std::lock_guard lock(m_);
    boards_[host].baud_index = index;
}

int ModbusBuses::reboots(int host) const {
    std::lock_guard lock(m_);
    const auto b = boards_.find(host);
    return b == boards_.end() ? 0 : b->second.reboots;
}

int ModbusBuses::board_writes(int host) const {
    std::lock_guard lock(m_);
    const auto b = boards_.find(host);
    return b == boards_.end() ? 0 : b->second.writes;
}

// Adds the register if it is missing, which also makes it writable through write_board.
void ModbusBuses::set_board_register(int host, std::uint16_t addr, std::int32_t value) {
    std::lock_guard lock(m_);
    boards_[host].regs[addr] = value;
}

void ModbusBuses::set_fault(ModbusFault fault) {
    std::lock_guard lock(m_);
    fault_ = fault;
}

ModbusFault ModbusBuses::fault() const {
    std::lock_guard lock(m_);
    return fault_;
}

}  // namespace vekta::sim
