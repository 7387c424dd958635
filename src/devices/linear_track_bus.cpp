// The linear track's register access over the control-box bus: requests,
// reply checks, and the decoding of the status window into the cache.

#include "vekta/devices/linear_track.hpp"

#include "linear_track_regs.hpp"

#include "vekta/bus/modbus_bus.hpp"
#include "bus/modbus_frame.hpp"

#include <cmath>

namespace vekta {

namespace {

namespace F = bus::ModbusFunction;

// Begins a request with slave, function and register address, high byte first, so address 0x0A20
// goes out as 0A 20. Callers append the count or value, also through push16, which keeps only the
// low 16 bits of an int.
Bytes request_head(std::uint8_t function, int addr) {
    return {std::uint8_t(VCONF::TRACK_ID), function, std::uint8_t((addr >> 8) & 0xFF), std::uint8_t(addr & 0xFF)};
}

void push16(Bytes& b, int v) {
    b.push_back(std::uint8_t((v >> 8) & 0xFF));
    b.push_back(std::uint8_t(v & 0xFF));
}

// Joins register i's two bytes into a value from 0 to 65535, so the sign of a wider value must be
// restored by the caller. There is no bounds check: regs must hold at least 2 * i + 2 bytes.
int word_at(const Bytes& regs, std::size_t i) { return (int(regs[2 * i]) << 8) | regs[2 * i + 1]; }

ModbusExchangeOptions track_options(int response_len) {
    return {.min_res_len = response_len, .ignore_log = true, .limit_sec = VobusBusCommands::TRACK_LIMIT_SEC};
}

}  // namespace

// Finds the bus side of the same object at run time. The result is null when the object is not a
// ModbusBus, which the callers turn into NOT_CONNECTED before building a request.
ModbusBus* Track::bus() { return dynamic_cast<ModbusBus*>(this); }

int Track::baud_check() {
    auto* b = bus();
    if (!b) return APIState::NOT_CONNECTED;
    return b->checkset_modbus_baud(b->default_baud(BaudDevice::LINEAR_TRACK), true, VCONF::LINEER_TRACK_HOST_ID);
}

// Returns the register bytes alone, two per register; on any non-zero code they are empty, so
// callers must test the code before indexing. For n = 2 the reply needs 7 bytes and the last 4 are
// returned.
std::pair<int, Bytes> Track::read_registers(int addr, int n) {
    auto* b = bus();
    if (!b) return {APIState::NOT_CONNECTED, {}};
    Bytes req = request_head(F::READ_HOLDING_REGISTERS, addr);
    push16(req, n);
    // Response: slave, function, byte count, then the registers.
    auto [code, response] = b->modbus_exchange(VCONF::LINEER_TRACK_HOST_ID, b->default_baud(BaudDevice::LINEAR_TRACK),
                                               req, track_options(3 + 2 * n));
    if (code != 0) return {code, {}};
    // The iterators below would run past the end of a shorter reply.
    if (response.size() < std::size_t(3 + 2 * n)) return {APIState::MODBUS_ERR_LENG, {}};
    return {0, Bytes(response.begin() + 3, response.begin() + 3 + 2 * n)};
}

// The byte count travels in one byte, so at most 127 values fit. With baud false a rate of 0 is
// passed in place of the track's default rate.
int Track::write_registers(int addr, const std::vector<int>& values, bool baud) {
    auto* b = bus();
    if (!b) return APIState::NOT_CONNECTED;
    Bytes req = request_head(F::WRITE_MULTIPLE_REGISTERS, addr);
    push16(req, int(values.size()));
    req.push_back(std::uint8_t(2 * values.size()));
    for (int v : values) push16(req, v);
    const int rate = baud ? b->default_baud(BaudDevice::LINEAR_TRACK) : 0;
    // Response: slave, function, address, count.
    return b->modbus_exchange(VCONF::LINEER_TRACK_HOST_ID, rate, req, track_options(6)).first;
}

int Track::write_single(int addr, int value) {
    auto* b = bus();
    if (!b) return APIState::NOT_CONNECTED;
    Bytes req = request_head(F::WRITE_SINGLE_REGISTER, addr);
    push16(req, value);
    return b
        ->modbus_exchange(VCONF::LINEER_TRACK_HOST_ID, b->default_baud(BaudDevice::LINEAR_TRACK), req, track_options(6))
        .first;
}

void Track::set_session_enabled(bool on) {
    std::lock_guard lock(state_m_);
    caches_.linear_track_is_enabled = on;
}

// Decodes by absolute register address, so a window may start and end anywhere. Only fields whose
// registers lie inside it change, and a failed read leaves the cache as it was.
int Track::read_window(int addr, int n) {
    const auto [code, regs] = read_registers(addr, n);
    if (code != 0) return code;
    // Carries the enabled bit out of the block, so status_m_ is released before
    // set_session_enabled takes state_m_. It stays empty when the window does not include ENABLED,
    // and the session flag is then left alone.
    std::optional<bool> enabled;
    {
        std::lock_guard lock(status_m_);
        for (int reg = addr; reg < addr + n; ++reg) {
            const auto i = std::size_t(reg - addr);
            switch (reg) {
                case track_reg::POSITION:
                    // The position needs both of its registers; a window ending on the high word
                    // keeps the old value.
                    if (i + 1 < std::size_t(n)) {
                        // Joined as unsigned, then read as signed: words 0xFFFF and 0xF060 give
                        // -4000 counts, which is -2 mm.
                        const auto counts =
                            std::int32_t((std::uint32_t(word_at(regs, i)) << 16) | std::uint32_t(word_at(regs, i + 1)));
                        // Default rounding: to nearest, halves to even.
                        status_.pos = int(std::nearbyint(counts / track_reg::COUNTS_PER_MM));
                    }
                    break;
                case track_reg::STATUS:
                    status_.status = word_at(regs, i);
                    break;
                case track_reg::ERROR:
                    status_.error = word_at(regs, i);
                    break;
                case track_reg::ENABLED:
                    status_.is_enabled = word_at(regs, i) & 1;
                    enabled = status_.is_enabled == 1;
                    break;
                case track_reg::ON_ZERO:
                    status_.on_zero = word_at(regs, i) & 1;
                    break;
                case track_reg::SCI:
                    status_.sci = (word_at(regs, i) >> 1) & 1;
                    break;
                case track_reg::SCO:
                    status_.sco = {word_at(regs, i) & 1, (word_at(regs, i) >> 1) & 1};
                    break;
                default:
                    break;
            }
        }
    }
    if (enabled) set_session_enabled(*enabled);
    return 0;
}

}  // namespace vekta
