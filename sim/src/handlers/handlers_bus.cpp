// The bus boards' register commands, the Modbus pass-through to the buses
// and the tool-end Modbus timeouts.

#include "handlers/families.hpp"
#include "handlers/payload.hpp"

#include "vekta_sim/io_model.hpp"
#include "vekta_sim/modbus_buses.hpp"

#include "registers.hpp"

#include <cmath>

namespace vekta::sim {

namespace {

namespace Reg = reg;
constexpr int kToolBusError = 19;       // end effector communication error
constexpr int kHostBusErrorBase = 100;  // 100 + host for the other buses

int bus_error(int host) { return host == kToolHost ? kToolBusError : kHostBusErrorBase + host; }

// The tool-end board is two things behind one host id: the bus board (baud
// index and reboot) and the tool IO board, whose registers the IO model keeps.
bool bus_board_register(std::uint16_t addr) {
    return addr == BoardReg::BAUD_INDEX || addr == BoardReg::BAUD_INDEX_SAVED || addr == BoardReg::SOFT_REBOOT;
}

bool tool_io_register(int host, std::uint16_t addr) { return host == kToolHost && !bus_board_register(addr); }

Reply board_write(ModbusBuses& buses, CommandContext& c) {
    const Bytes& p = c.request.payload;
    const int host = p[0];
    const std::uint16_t addr = bytes_to_u16(p.data() + 1);
    const float f = bytes_to_fp32(p.data() + 3);
    if (!std::isfinite(f)) return Reply::refused();
    if (const auto info = buses.board_info().write(host, addr, f)) return info->ok ? Reply::ok() : Reply::refused();
    const auto value = static_cast<std::int32_t>(std::lround(f));
    if (tool_io_register(host, addr)) {
        settled_io(c).write_tool_register(addr, value);
        return Reply::ok();
    }
    if (!buses.write_board(host, addr, value)) return Reply::refused();
    // The restarting board drops off its bus until the error is cleared.
    if (addr == BoardReg::SOFT_REBOOT) c.model.set_error_code(bus_error(host));
    return Reply::ok();
}

Reply board_read(ModbusBuses& buses, CommandContext& c) {
    const Bytes& p = c.request.payload;
    const std::uint16_t addr = bytes_to_u16(p.data() + 1);
    if (const auto info = buses.board_info().read(p[0], addr))
        return info->ok ? Reply::ok(be32_bytes(std::int32_t(info->word))) : Reply::refused();
    if (tool_io_register(p[0], addr)) return Reply::ok(be32_bytes(settled_io(c).read_tool_register(addr)));
    const auto value = buses.read_board(p[0], addr);
    return value ? Reply::ok(be32_bytes(*value)) : Reply::refused();
}

// Payload: host id, then a Modbus request without CRC. The answer carries the
// host id and the response; both forms are answered under the plain register.
Reply pass_through(ModbusBuses& buses, CommandContext& c) {
    const Bytes& p = c.request.payload;
    const int host = p[0];
    if (!buses.has_bus(host)) return Reply::refused();
    auto t = buses.transfer(host, ByteView(p).subspan(1));
    Reply r = Reply::ok({std::uint8_t(host)});
    if (t.answered)
        r.payload.insert(r.payload.end(), t.response.begin(), t.response.end());
    else
        c.model.set_error_code(bus_error(host));
    r.reply_reg = Reg::TGPIO_MODBUS;
    return r;
}

}  // namespace

void register_bus_handlers(HandlerRegistry& registry, ModbusBuses& buses) {
    using P = PayloadSize;
    ModbusBuses* b = &buses;
    const auto write = [b](CommandContext& c) { return board_write(*b, c); };
    const auto read = [b](CommandContext& c) { return board_read(*b, c); };
    const auto modbus = [b](CommandContext& c) { return pass_through(*b, c); };
    registry.add({Reg::TGPIO_W16B, "tgpio_addr_w16", P::exactly(7), write});
    registry.add({Reg::TGPIO_R16B, "tgpio_addr_r16", P::exactly(3), read});
    registry.add({Reg::TGPIO_W32B, "tgpio_addr_w32", P::exactly(7), write});
    registry.add({Reg::TGPIO_R32B, "tgpio_addr_r32", P::exactly(3), read});
    registry.add({Reg::TGPIO_MODBUS, "tgpio_set_modbus", P::between(3, kMaxRequestLength), modbus});
    registry.add({Reg::TGPIO_COM_DATA, "tgpio_set_modbus_transparent", P::between(2, kMaxRequestLength), modbus});
    const auto ack = [](CommandContext&) { return Reply::ok(); };
    registry.add({Reg::TGPIO_MB_TIOUT, "set_modbus_timeout", P::exactly(2), ack});
    registry.add({Reg::TGPIO_COM_TIOUT, "set_modbus_timeout_transparent", P::exactly(2), ack});
    registry.add({Reg::TGPIO_ERR, "gripper_get_errcode", P::exactly(0), [](CommandContext&) {
                      return Reply::ok({0, 0});
                  }});
}

}  // namespace vekta::sim
