/*
 * Carries out register requests without knowing how they are framed: helpers encode their
 * arguments as bytes, pass them to transact and turn the reply bytes back into numbers. transact
 * holds the channel lock while send_vobus writes and send_pend waits, and the serial and TCP
 * subclasses supply both. Those subclasses call back into check_state_bits, which maps the reply's
 * state byte to the code that helpers return. A request that could not be sent gives ERR_NOTTCP,
 * while an unanswered one keeps the code send_pend chose.
 */
#include "vekta/protocol/vobus_cmd.hpp"

#include "utils/console.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vekta {

namespace R = VCONF::VobusReg;
using VCONF::VobusState::ERR_NOTTCP;

double monotonic_seconds() {
    // The steady clock does not jump when the system time is set, so differences of these values
    // are usable as waiting times.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Bytes to_bytes_checked(std::span<const int> values) {
    Bytes out;
    out.reserve(values.size());
    for (int v : values) {
        // Throws instead of truncating, so 256 is not sent as 0.
        if (v < 0 || v > 255) throw std::invalid_argument("byte must be in range(0, 256)");
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}
Bytes to_bytes_checked(std::initializer_list<int> values) {
    // The view refers to the braced list, which lives until the call ends; the result owns its own
    // bytes.
    return to_bytes_checked(std::span<const int>(values.begin(), values.size()));
}

namespace {
template <class T>
ReplyList<T> filled(int code, std::size_t n, T value) {
    return {code, std::vector<T>(n, value)};
}
// Makes a negative length, used for an open-ended reply, an empty list instead of a huge size.
std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }
}  // namespace

// --- state ----------------------------------------------------------------------

void VobusCmd::touch_comm_time() {
    // One reading serves both stamps, so they start out equal.
    const double now = monotonic_seconds();
    last_comm_time_ = now;
    last_modbus_comm_time_ = now;
}

ChannelTimeouts VobusCmd::timeouts() const { return {set_timeout_.load(), get_timeout_.load()}; }

ChannelTimeouts VobusCmd::set_timeout(double timeout) {
    // Zero or a negative number changes nothing, and the caller gets back the values in force.
    if (timeout > 0) {
        set_timeout_ = timeout;
        get_timeout_ = timeout;
    }
    return timeouts();
}

ChannelTimeouts VobusCmd::set_timeout(std::span<const double> t) {
    // Each entry is judged alone: {0, 5} keeps the set timeout and makes the get timeout 5.
    // Entries after the second are ignored.
    if (t.size() >= 2) {
        if (t[0] > 0) set_timeout_ = t[0];
        if (t[1] > 0) get_timeout_ = t[1];
    } else if (t.size() == 1) {
        // A single entry applies to both timeouts; an empty span falls through and changes
        // nothing.
        return set_timeout(t[0]);
    }
    return timeouts();
}

int VobusCmd::check_state_bits(std::uint8_t state) {
    // The raw state is noted first, so it is recorded whichever branch returns.
    note_reply_state(state);
    // Tested before the other bits and returned without touching has_err_warn_, which keeps its
    // last value.
    if (state & 0x08) return VCONF::VobusState::INVALID;
    // An error outranks a warning: state 0x60 has both bits and gives ERR_CODE.
    if (state & 0x40) {
        has_err_warn_ = true;
        return VCONF::VobusState::ERR_CODE;
    }
    if (state & 0x20) {
        has_err_warn_ = true;
        return VCONF::VobusState::WAR_CODE;
    }
    // A reply with none of the three bits clears the flag, so it follows the latest usable reply.
    has_err_warn_ = false;
    return 0;
}

void VobusCmd::debug_print(std::string_view label, ByteView data) const {
    if (debug_) console::print(fmt::format("{}:{}", label, to_hex(data)));
}

// --- transactions -----------------------------------------------------------------

std::optional<RawReply> VobusCmd::transact(std::uint8_t reg, ByteView payload, int n, double timeout) {
    // Sending and waiting share one lock, as a second request in between could flush this reply
    // away.
    auto guard = lock();
    // An empty optional means that nothing was sent, which lets callers tell it from a timeout; a
    // timeout comes back as a reply with its own code.
    if (send_vobus(reg, payload) != 0) return std::nullopt;
    return send_pend(reg, n, timeout);
}

int VobusCmd::set_nu8(std::uint8_t reg, ByteView data, std::optional<double> timeout) {
    // A length of 0 asks for the state only, so reply data is dropped.
    auto r = transact(reg, data, 0, timeout.value_or(set_timeout_));
    return r ? r->code : ERR_NOTTCP;
}

int VobusCmd::set_nu8(std::uint8_t reg, std::initializer_list<int> data, std::optional<double> timeout) {
    return set_nu8(reg, to_bytes_checked(data), timeout);
}

ReplyList<std::uint8_t> VobusCmd::getset_nu8(std::uint8_t reg, ByteView data, int n_get) {
    auto r = transact(reg, data, n_get, set_timeout_);
    // Here a failed send returns no values, whereas get_nu8 fills its list; callers must look at
    // the code before indexing.
    return r ? std::move(*r) : RawReply{ERR_NOTTCP, {}};
}

ReplyList<std::uint8_t> VobusCmd::get_nu8(std::uint8_t reg, int n) {
    auto r = transact(reg, {}, n, get_timeout_);
    return r ? std::move(*r) : filled<std::uint8_t>(ERR_NOTTCP, count(n), ERR_NOTTCP);
}

int VobusCmd::set_nu16(std::uint8_t reg, std::span<const int> values) {
    auto r = transact(reg, u16s_to_bytes(values), 0, set_timeout_);
    return r ? r->code : ERR_NOTTCP;
}

ReplyList<std::uint16_t> VobusCmd::get_nu16(std::uint8_t reg, int n) {
    auto r = transact(reg, {}, n * 2, get_timeout_);
    if (!r) return filled<std::uint16_t>(ERR_NOTTCP, count(n) * 2, ERR_NOTTCP);
    // Converting is in bounds even after a timeout, as send_pend hands back n * 2 bytes, zero
    // where none came.
    return {r->code, bytes_to_u16s(r->values.data(), count(n))};
}

int VobusCmd::set_nfp32(std::uint8_t reg, std::span<const double> values) {
    auto r = transact(reg, fp32s_to_bytes(values), 0, set_timeout_);
    return r ? r->code : ERR_NOTTCP;
}

ReplyList<std::uint8_t> VobusCmd::set_nfp32_with_bytes(std::uint8_t reg, std::span<const double> values, ByteView extra,
                                                       int rx_len, std::optional<double> timeout) {
    Bytes payload = fp32s_to_bytes(values);
    // The extra bytes follow the singles directly, without a separator or a count.
    payload.insert(payload.end(), extra.begin(), extra.end());
    auto r = transact(reg, payload, rx_len, timeout.value_or(set_timeout_));
    return r ? std::move(*r) : RawReply{ERR_NOTTCP, {}};
}

int VobusCmd::set_nint32(std::uint8_t reg, std::span<const int> values) {
    auto r = transact(reg, int32s_to_bytes(values), 0, set_timeout_);
    return r ? r->code : ERR_NOTTCP;
}

ReplyList<float> VobusCmd::get_nfp32(std::uint8_t reg, int n, std::optional<double> timeout) {
    auto r = transact(reg, {}, n * 4, timeout.value_or(get_timeout_));
    if (!r) return filled<float>(ERR_NOTTCP, count(n) * 4, ERR_NOTTCP);
    // Bytes are requested and singles returned: n = 6 reads 24 bytes and yields six values.
    return {r->code, bytes_to_fp32s(r->values.data(), count(n))};
}

ReplyList<float> VobusCmd::get_nfp32_with_datas(std::uint8_t reg, ByteView data, int n_get,
                                                std::optional<double> timeout) {
    // The data goes out unchanged; only the reply is taken as singles.
    auto r = transact(reg, data, n_get * 4, timeout.value_or(get_timeout_));
    if (!r) return {ERR_NOTTCP, {}};
    return {r->code, bytes_to_fp32s(r->values.data(), count(n_get))};
}

ReplyList<float> VobusCmd::swop_nfp32(std::uint8_t reg, std::span<const double> values, int rxn) {
    // Sends singles and reads singles in one exchange, waiting for the get timeout because the
    // answer matters.
    auto r = transact(reg, fp32s_to_bytes(values), rxn * 4, get_timeout_);
    if (!r) return filled<float>(ERR_NOTTCP, count(rxn), ERR_NOTTCP);
    return {r->code, bytes_to_fp32s(r->values.data(), count(rxn))};
}

ReplyList<std::uint8_t> VobusCmd::is_nfp32(std::uint8_t reg, std::span<const double> values) {
    auto r = transact(reg, fp32s_to_bytes(values), 1, get_timeout_);
    // The answer is one byte in values[0], and a failed send puts the code there too.
    return r ? std::move(*r) : RawReply{ERR_NOTTCP, {ERR_NOTTCP}};
}

// --- commands ------------------------------------------------------------------------

int VobusCmd::motion_en(int axis, bool enable) {
    // Waits at least two seconds: a set timeout of 1 becomes 2, while 5 stays 5.
    return set_nu8(R::MOTION_EN, {axis, enable ? 1 : 0}, std::max(set_timeout_.load(), 2.0));
}

int VobusCmd::set_mode(int mode, int detection_param) {
    // A negative detection_param means it is left out, which makes the payload one byte instead of
    // two.
    if (detection_param >= 0) return set_nu8(R::SET_MODE, {mode, detection_param});
    return set_nu8(R::SET_MODE, {mode});
}

ReplyList<std::int32_t> VobusCmd::servo_write(std::uint8_t reg, int axis, int addr, double value) {
    Bytes payload = to_bytes_checked({axis});
    const Bytes a = u16_to_bytes(addr);
    // The value travels as a single for 16-bit and 32-bit writes alike; only the register tells
    // them apart. The payload is 1 + 2 + 4 = 7 bytes.
    const Bytes v = fp32_to_bytes(static_cast<float>(value));
    payload.insert(payload.end(), a.begin(), a.end());
    payload.insert(payload.end(), v.begin(), v.end());
    auto r = transact(reg, payload, 0, get_timeout_);
    if (!r) return filled<std::int32_t>(ERR_NOTTCP, 7, ERR_NOTTCP);
    // An answered write has only a code, so values is empty here but holds seven entries after a
    // failed send.
    return {r->code, {}};
}

ReplyList<std::int32_t> VobusCmd::servo_read(std::uint8_t reg, int axis, int addr) {
    Bytes payload = to_bytes_checked({axis});
    const Bytes a = u16_to_bytes(addr);
    payload.insert(payload.end(), a.begin(), a.end());
    // Four bytes are asked for even when the register is a 16-bit one, so the conversion below has
    // its full input. After a timeout they are zeros, and the code must be checked before the
    // value is used.
    auto r = transact(reg, payload, 4, get_timeout_);
    if (!r) return filled<std::int32_t>(ERR_NOTTCP, 7, ERR_NOTTCP);
    return {r->code, {bytes_to_long_big(r->values.data())}};
}

ReplyList<std::int32_t> VobusCmd::servo_addr_w16(int axis, int addr, double value) {
    return servo_write(R::SERVO_W16B, axis, addr, value);
}
ReplyList<std::int32_t> VobusCmd::servo_addr_r16(int axis, int addr) { return servo_read(R::SERVO_R16B, axis, addr); }
ReplyList<std::int32_t> VobusCmd::servo_addr_w32(int axis, int addr, double value) {
    return servo_write(R::SERVO_W32B, axis, addr, value);
}
ReplyList<std::int32_t> VobusCmd::servo_addr_r32(int axis, int addr) { return servo_read(R::SERVO_R32B, axis, addr); }
ReplyList<std::int32_t> VobusCmd::servo_error_addr_r32(int axis, int addr) {
    return servo_read(R::SERVO_ERROR, axis, addr);
}

}  // namespace vekta
