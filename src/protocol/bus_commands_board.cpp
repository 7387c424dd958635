// Tool-end board registers, the standard gripper over its registers, tool IO
// and the channel's own baud-rate setting.

#include "bus_payload.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vekta {

using namespace bus;
namespace SC = VCONF::ServoConf;

// VobusCmd is the only class deriving from VobusBusCommands.
VobusCmd& VobusBusCommands::channel() { return static_cast<VobusCmd&>(*this); }

namespace {
// Rejects an address that does not fit in 16 bits before the payload is sent; board_write and
// board_read both pass through here.
int checked_addr(int addr) {
    if (addr < 0 || addr > 0xFFFF) throw std::invalid_argument("The value of parameter addr can only be 0-65535.");
    return addr;
}
}  // namespace

// The value goes out as a float for the 16-bit and the 32-bit registers alike; only reg tells the
// two apart. A completed exchange returns its code with an empty value list, so callers must not
// read a value from it.
RegisterReply VobusBusCommands::board_write(std::uint8_t reg, int bid, int addr, double value) {
    Payload p;
    p.u8(bid, "bid").u16(checked_addr(addr)).f32(value, "value");
    auto r = channel().transact(reg, p, 0, channel().timeouts().get);
    if (!r) return register_write_failed();
    return {r->code, {}};
}

// Asks for four reply bytes and turns them into one number according to layout, also for the
// 16-bit reads. The number is the first and only entry of the value list, which is where the
// callers below look for it.
RegisterReply VobusBusCommands::board_read(std::uint8_t reg, int bid, int addr, Num32Layout layout) {
    Payload p;
    p.u8(bid, "bid").u16(checked_addr(addr));
    auto r = channel().transact(reg, p, 4, channel().timeouts().get);
    if (!r) return register_write_failed();
    return {r->code, {bytes_to_num32(r->values.data(), layout)}};
}

RegisterReply VobusBusCommands::tgpio_addr_w16(int addr, double value, int bid) {
    return board_write(R::TGPIO_W16B, bid, addr, value);
}
RegisterReply VobusBusCommands::tgpio_addr_r16(int addr, int bid, Num32Layout layout) {
    return board_read(R::TGPIO_R16B, bid, addr, layout);
}
RegisterReply VobusBusCommands::tgpio_addr_w32(int addr, double value, int bid) {
    return board_write(R::TGPIO_W32B, bid, addr, value);
}
RegisterReply VobusBusCommands::tgpio_addr_r32(int addr, int bid, Num32Layout layout) {
    return board_read(R::TGPIO_R32B, bid, addr, layout);
}

// The gripper calls are the tgpio calls with the bus id fixed to GRIPPER_BUS_ID, so they share the
// address check and the failure reply.
RegisterReply VobusBusCommands::gripper_addr_w16(int addr, double value) {
    return tgpio_addr_w16(addr, value, GRIPPER_BUS_ID);
}
RegisterReply VobusBusCommands::gripper_addr_r16(int addr) { return tgpio_addr_r16(addr, GRIPPER_BUS_ID); }
RegisterReply VobusBusCommands::gripper_addr_w32(int addr, double value) {
    return tgpio_addr_w32(addr, value, GRIPPER_BUS_ID);
}
RegisterReply VobusBusCommands::gripper_addr_r32(int addr) { return tgpio_addr_r32(addr, GRIPPER_BUS_ID); }

RegisterReply VobusBusCommands::gripper_set_en(int value) { return gripper_addr_w16(SC::CON_EN, value); }
RegisterReply VobusBusCommands::gripper_set_mode(int value) { return gripper_addr_w16(SC::CON_MODE, value); }
RegisterReply VobusBusCommands::gripper_set_zero() { return gripper_addr_w16(SC::MT_ZERO, 1); }
// Position is read and written through the 32-bit calls, while the other gripper settings use the
// 16-bit ones.
RegisterReply VobusBusCommands::gripper_get_pos() { return gripper_addr_r32(SC::CURR_POS); }
RegisterReply VobusBusCommands::gripper_set_pos(double pulse) { return gripper_addr_w32(SC::TAGET_POS, pulse); }
RegisterReply VobusBusCommands::gripper_set_posspd(double speed) { return gripper_addr_w16(SC::POS_SPD, speed); }
RegisterReply VobusBusCommands::gripper_clean_err() { return gripper_addr_w16(SC::RESET_ERR, 1); }
// Reads two bytes from a controller register directly, not from an address on the tool-end board.
RawReply VobusBusCommands::gripper_get_errcode() { return channel().get_nu8(R::TGPIO_ERR, 2); }

// --- tool IO ------------------------------------------------------------------------------

ReplyList<int> VobusBusCommands::tgpio_get_digital() {
    const auto r = tgpio_addr_r16(SC::DIGITAL_IN);
    const auto v = r.values.at(0);
    // Bit 0 is the first input and bit 1 the second: a register value of 2 gives {0, 1}.
    return {r.code, {int(v & 0x01), int((v >> 1) & 0x01)}};
}

RegisterReply VobusBusCommands::tgpio_set_digital(int ionum, bool value) {
    // The high byte selects the output, the low byte carries its level.
    if (ionum == 1) return tgpio_addr_w16(SC::DIGITAL_OUT, 0x0100 + (value ? 1 : 0));
    // The level sits in the bit of the chosen output, so output 2 is switched on with 0x0202 and
    // off with 0x0200, where output 1 uses 0x0101 and 0x0100.
    if (ionum == 2) return tgpio_addr_w16(SC::DIGITAL_OUT, 0x0200 + (value ? 2 : 0));
    // Any other number is answered locally with -1, and nothing is sent.
    return {-1, {-1}};
}

ReplyList<double> VobusBusCommands::tgpio_get_analog1() {
    const auto r = tgpio_addr_r16(SC::ANALOG_IO1);
    // Scales the register so that 4095 is 3.3 volts: a reading of 2048 gives about 1.65.
    return {r.code, {double(r.values.at(0)) * 3.3 / 4095.0}};
}
ReplyList<double> VobusBusCommands::tgpio_get_analog2() {
    const auto r = tgpio_addr_r16(SC::ANALOG_IO2);
    return {r.code, {double(r.values.at(0)) * 3.3 / 4095.0}};
}

// The flag only chooses which of the two timeout registers receives the same 16-bit value.
int VobusBusCommands::set_modbus_timeout(int value_ms, bool is_transparent_transmission) {
    const int v[] = {value_ms};
    return channel().set_nu16(is_transparent_transmission ? R::TGPIO_COM_TIOUT : R::TGPIO_MB_TIOUT, v);
}

// --- baud rate ------------------------------------------------------------------------------

void VobusBusCommands::set_modbus_baudrate_redirect(BaudRedirect redirect) {
    std::lock_guard lock(redirect_m_);
    // An empty function clears the redirect. The shared pointer lets a call that has already
    // fetched the old one finish with it after a replacement.
    redirect_ = redirect ? std::make_shared<const BaudRedirect>(std::move(redirect)) : nullptr;
}

RegisterReply VobusBusCommands::set_modbus_baudrate(int baud, bool use_old) {
    std::shared_ptr<const BaudRedirect> redirect;
    // Only the pointer is copied under the lock. The redirect runs after the lock is released, so
    // it can itself call set_modbus_baudrate_redirect without a deadlock, and a slow one does not
    // block other threads.
    if (!use_old) {
        std::lock_guard lock(redirect_m_);
        redirect = redirect_;
    }
    return redirect ? (*redirect)(baud) : set_modbus_baudrate_old(baud);
}

// The register holds the position of the rate in BAUDRATES, not the rate itself, so the order of
// that table matters. A rate missing from it returns -1 before any exchange.
RegisterReply VobusBusCommands::set_modbus_baudrate_old(int baud) {
    const auto& table = VCONF::BAUDRATES;
    const auto it = std::find(table.begin(), table.end(), baud);
    if (it == table.end()) return {-1, {-1}};
    const auto index = static_cast<std::int64_t>(it - table.begin());
    const auto read = tgpio_addr_r16(SC::MODBUS_BAUDRATE);
    // Writes only if the current setting could be read and differs; otherwise the read reply is
    // returned, failed or not, and the board is not rebooted.
    if (read.code == 0 && read.values.at(0) != index) {
        tgpio_addr_w16(SC::MODBUS_BAUDRATE + SC::SV3_SAVE, double(index));
        // The pause separates the saving write from the reboot. The caller then gets the reply of
        // the reboot write, which carries no register value on success.
        std::this_thread::sleep_for(std::chrono::duration<double>(SAVE_PAUSE_SEC));
        return tgpio_addr_w16(SC::SOFT_REBOOT, 1);
    }
    return read;
}

}  // namespace vekta
