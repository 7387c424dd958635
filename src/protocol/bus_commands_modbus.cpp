// Raw Modbus RTU requests passed through the controller to a bus host, and
// the gripper and linear-track forms built on them.

#include "bus_payload.hpp"

#include <chrono>
#include <thread>

namespace vekta {

using namespace bus;

namespace {
constexpr int FC_READ_HOLDING = 3;
constexpr int FC_WRITE_MULTIPLE = 16;
}  // namespace

// Sends one raw request to a bus host and returns the whole reply. The bytes go out as given after
// the host id; no checksum is added here.
RawReply VobusBusCommands::tgpio_set_modbus(ByteView modbus_t, int len_t, int host_id, double limit_sec,
                                            bool is_transparent_transmission) {
    // Tested before the cast to size_t, where a negative length would turn into a huge one.
    if (len_t < 0) throw std::invalid_argument("len_t must not be negative");
    Payload p;
    p.u8(host_id, "host_id").raw(first(modbus_t, std::size_t(len_t), "modbus_t"));
    // Rejected before the lock is taken, since the value may become a sleep time.
    finite(limit_sec, "limit_sec");

    VobusCmd& ch = channel();
    // Held through the pause, the send and the wait, so other users of the lock cannot slip a
    // request between this one and its reply. They also wait out the pause.
    auto guard = ch.lock();
    if (limit_sec > 0) {
        const double since = monotonic_seconds() - ch.last_modbus_comm_time();
        // Sleeps only for the rest of the gap: with a limit of 0.1 s and 0.04 s gone since the
        // last exchange, it waits 0.06 s.
        if (since < limit_sec) std::this_thread::sleep_for(std::chrono::duration<double>(limit_sec - since));
    }
    const std::uint8_t reg = is_transparent_transmission ? R::TGPIO_COM_DATA : R::TGPIO_MODBUS;
    if (ch.send_vobus(reg, p) != 0) {
        // A failed attempt also restarts the gap for the next request.
        ch.set_last_modbus_comm_time(monotonic_seconds());
        return modbus_write_failed();
    }
    // A length of -1 asks send_pend for whatever payload the reply announces, as the size depends
    // on the Modbus function.
    auto reply = ch.send_pend(R::TGPIO_MODBUS, -1, ch.timeouts().get);
    ch.set_last_modbus_comm_time(monotonic_seconds());
    return reply;
}

RawReply VobusBusCommands::tgpio_set_modbus(std::span<const int> modbus_t, int len_t, int host_id, double limit_sec,
                                            bool is_transparent_transmission) {
    if (len_t < 0) throw std::invalid_argument("len_t must not be negative");
    // Range-checks each int as a byte, then hands over to the byte overload, which does the timing
    // and the exchange.
    const Bytes bytes = to_bytes_checked(first(modbus_t, std::size_t(len_t), "modbus_t"));
    return tgpio_set_modbus(ByteView(bytes), len_t, host_id, limit_sec, is_transparent_transmission);
}

namespace {
// slave, 16, u16 addr, u16 n, u8 2n, the 2n value bytes.
Bytes write_multiple(int slave, int addr, std::span<const int> value_bytes, int n) {
    // The byte count must fit one byte: 123 registers make 246. The request is then 7 + 246 = 253
    // bytes, and with the host id in front it just fits a serial frame's length byte.
    if (n < 1 || n > 123) throw std::invalid_argument("register count must be 1-123");
    Payload p;
    p.u8(slave).u8(FC_WRITE_MULTIPLE).u16(addr).u16(n).u8(2 * n).u8s(value_bytes, std::size_t(2 * n), "value bytes");
    return p.bytes();
}
// slave, fcode, u16 addr, u16 n.
Bytes read_registers(int slave, int fcode, int addr, int n) {
    // 125 registers give 250 data bytes, so the reply's one-byte count can still hold the size.
    if (n < 1 || n > 125) throw std::invalid_argument("register count must be 1-125");
    Payload p;
    p.u8(slave).u8(fcode, "fcode").u16(addr).u16(n);
    return p.bytes();
}
int checked_addr(int addr) {
    // Runs while the arguments are evaluated, so a bad address throws before any request bytes are
    // built.
    if (addr < 0 || addr > 0xFFFF) throw std::invalid_argument("The value of parameter addr can only be 0-65535.");
    return addr;
}
}  // namespace

RawReply VobusBusCommands::gripper_modbus_w16s(int addr, std::span<const int> value_bytes, int n) {
    // n counts registers, so value_bytes must hold at least 2 * n entries, high byte first within
    // a register.
    const Bytes req = write_multiple(GRIPPER_BUS_ID, checked_addr(addr), value_bytes, n);
    return tgpio_set_modbus(ByteView(req), int(req.size()));
}

RawReply VobusBusCommands::gripper_modbus_r16s(int addr, int n) {
    const Bytes req = read_registers(GRIPPER_BUS_ID, FC_READ_HOLDING, checked_addr(addr), n);
    return tgpio_set_modbus(ByteView(req), int(req.size()));
}

RawReply VobusBusCommands::gripper_modbus_w16(int addr, int value) {
    const Bytes v = u16_to_bytes(value);
    // The list form takes one int per byte, so 300 is passed on as 1 and 44.
    const int bytes[] = {v[0], v[1]};
    return gripper_modbus_w16s(addr, bytes, 1);
}

RawReply VobusBusCommands::gripper_modbus_set_en(int value) { return gripper_modbus_w16(0x0100, value); }
RawReply VobusBusCommands::gripper_modbus_set_mode(int value) { return gripper_modbus_w16(0x0101, value); }
RawReply VobusBusCommands::gripper_modbus_set_zero() { return gripper_modbus_w16(0x0817, 1); }
RawReply VobusBusCommands::gripper_modbus_set_posspd(int speed) { return gripper_modbus_w16(0x0303, speed); }
RawReply VobusBusCommands::gripper_modbus_clean_err() { return gripper_modbus_w16(0x0109, 1); }

RawReply VobusBusCommands::gripper_modbus_set_pos(long long pulse) {
    // Going through int32 and then uint32 gives negative positions their two's complement bits: -1
    // becomes four bytes of 255.
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(pulse));
    const int bytes[] = {int(u >> 24 & 0xFF), int(u >> 16 & 0xFF), int(u >> 8 & 0xFF), int(u & 0xFF)};
    // The 32-bit position fills two registers, high half first; 100000 goes out as 0, 1, 134, 160.
    return gripper_modbus_w16s(0x0700, bytes, 2);
}

namespace {
// The value of a register read: `count` reply bytes from list position 5 (the
// reply list is code, host, slave, function, byte count, data...).
RegisterReply modbus_value(const RawReply& r, std::size_t list_size, bool wide) {
    if (carries_values(r.code) && r.size() == list_size) {
        // Skips host, slave, function and byte count. The code is kept outside values, hence 4 and
        // not 5.
        const std::uint8_t* d = r.values.data() + 4;
        return {r.code, {wide ? std::int64_t(bytes_to_long_big(d)) : std::int64_t(bytes_to_u16(d))}};
    }
    // A good code with the wrong size becomes ERR_LENG, so the filler 0 cannot pass for a reading;
    // other codes are kept.
    return {r.code == 0 ? S::ERR_LENG : r.code, {0}};
}
}  // namespace

RegisterReply VobusBusCommands::gripper_modbus_get_pos() {
    // 9 is the code, four leading bytes and four data bytes; the one-register read below has two
    // data bytes and so expects 7.
    return modbus_value(gripper_modbus_r16s(0x0702, 2), 9, true);
}
RegisterReply VobusBusCommands::gripper_modbus_get_errcode() {
    return modbus_value(gripper_modbus_r16s(0x000F, 1), 7, false);
}

RawReply VobusBusCommands::track_modbus_w16s(int addr, std::span<const int> value_bytes, int n) {
    const Bytes req = write_multiple(VCONF::TRACK_ID, checked_addr(addr), value_bytes, n);
    // Passes the track's own host id and minimum gap, where the gripper calls rely on the default
    // arguments.
    return tgpio_set_modbus(ByteView(req), int(req.size()), VCONF::LINEER_TRACK_HOST_ID, TRACK_LIMIT_SEC);
}

RawReply VobusBusCommands::track_modbus_r16s(int addr, int n, int fcode) {
    // The function code comes from the caller, so the same request form serves other register
    // reads than function 3.
    const Bytes req = read_registers(VCONF::TRACK_ID, fcode, checked_addr(addr), n);
    return tgpio_set_modbus(ByteView(req), int(req.size()), VCONF::LINEER_TRACK_HOST_ID, TRACK_LIMIT_SEC);
}

}  // namespace vekta
