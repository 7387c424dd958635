// Raw Modbus exchanges through the controller and the judgement of their
// replies.

#include "vekta/bus/modbus_bus.hpp"
#include "bus/modbus_frame.hpp"

#include "vekta/utils/log.hpp"

#include <fmt/ranges.h>

#include <stdexcept>

namespace vekta {

namespace {
namespace S = VCONF::VobusState;
constexpr std::size_t MIN_REQUEST = 2;  // slave id and function code
}  // namespace

// Judges a reply in order: the code, then the length, then the host id. only_check_code skips the
// last two, for replies whose values are of no interest.
int ModbusBus::check_modbus_code(const RawReply& ret, int length, bool only_check_code, int host_id) {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = ret.code;
    if (check_code(code) != 0) return code;
    if (!only_check_code) {
        // The list must reach the host id (position 1) before it is read.
        if (ret.size() < std::size_t(std::max(length, 2))) return APIState::MODBUS_ERR_LENG;
        if (ret.values[0] != host_id) return APIState::HOST_ID_ERR;
    }
    // These three codes can report trouble elsewhere on the controller. They count as a failure
    // only when the current error belongs to this host's bus; otherwise the reply is accepted with
    // 0.
    if (code == S::ERR_CODE || code == S::WAR_CODE || code == S::STATE_NOT_READY)
        return bus_error_after_refresh(host_id) ? code : 0;
    return 0;
}

std::pair<int, Bytes> ModbusBus::exchange(const std::shared_ptr<VobusCmd>& ch, ByteView request, int min_res_len,
                                          int host_id, double limit_sec, bool transparent) {
    const RawReply r = ch->tgpio_set_modbus(request, int(request.size()), host_id, limit_sec, transparent);
    // The 2 covers the entries ahead of the response: for a minimum of 5 bytes the reply must have
    // a size of at least 7.
    const int code = check_modbus_code(r, min_res_len + 2, false, host_id);
    // On failure the bytes after the host id are still handed back, so the caller can log them.
    // The size test keeps begin() + 1 inside a list that may be empty.
    if (code != 0) return {code, r.values.size() > 1 ? Bytes(r.values.begin() + 1, r.values.end()) : Bytes{}};
    Bytes response(r.values.begin() + 1, r.values.end());
    // Transparent transmission carries whatever the device speaks; a Modbus
    // response must answer its request before any byte of it is used.
    if (!transparent) {
        // An exception response passes with code 0: for function 3 the caller gets 0x83 and one
        // code byte, and must look for it. Every other fault becomes MODBUS_ERR_LENG with no
        // bytes, even a wrong slave.
        const auto fault = bus::check_modbus_response(request, response);
        if (fault != bus::ModbusReplyFault::None && fault != bus::ModbusReplyFault::Exception)
            return {APIState::MODBUS_ERR_LENG, {}};
    }
    return {0, std::move(response)};
}

// Sends one request as it is, without taking the bus lock or testing the rate; modbus_exchange
// does both.
std::pair<int, Bytes> ModbusBus::getset_tgpio_modbus_data(std::span<const int> datas, int min_res_len, bool ignore_log,
                                                          int host_id, bool is_transparent_transmission,
                                                          bool use_503_port, std::optional<bool> is_tt) {
    const Bytes request = to_bytes_checked(datas);
    // Bad arguments throw before the connection is tested, so they show up even when the arm is
    // offline.
    if (request.size() < MIN_REQUEST) throw std::invalid_argument("datas must hold at least the slave id and function");
    if (host_id < 0 || host_id > 255) throw std::invalid_argument("host_id must be in range(0, 256)");
    if (min_res_len < 0) throw std::invalid_argument("min_res_len must not be negative");
    if (!connected()) return {APIState::NOT_CONNECTED, {}};
    const bool transparent = is_tt.value_or(is_transparent_transmission);
    std::shared_ptr<VobusCmd> ch;
    // Port 503 serves transparent transmission only; for an ordinary Modbus request use_503_port
    // has no effect.
    if (transparent && use_503_port) {
        // The second connection is opened on first use and again whenever it is found down.
        if (!connected_503() && connect_503() != 0) return {APIState::NOT_CONNECTED, {}};
        // connect_503 may replace the command at any time, so the pointer is copied under its
        // lock. The copy keeps that command alive through the exchange.
        std::lock_guard lock(conn_m_);
        ch = arm_cmd_503_;
    } else {
        ch = arm_cmd();
    }
    if (!ch) return {APIState::NOT_CONNECTED, {}};
    auto result = exchange(ch, request, min_res_len, host_id, 0, transparent);
    if (!ignore_log) {
        const auto line = fmt::format("API -> getset_tgpio_modbus_data -> code={}, response=[{}]", result.first,
                                      fmt::join(result.second, ", "));
        if (result.first == 0)
            VLOG_INFO("{}", line);
        else
            VLOG_ERROR("{}", line);
    }
    return result;
}

// Bus lock, rate test, then exchange: the order matters, because a rate tested before locking
// could be changed by another holder before the request goes out.
std::pair<int, Bytes> ModbusBus::modbus_exchange(int host_id, int baud, ByteView request,
                                                 const ModbusExchangeOptions& options) {
    if (request.size() < MIN_REQUEST)
        throw std::invalid_argument("a Modbus request holds at least slave id and function");
    if (host_id < 0 || host_id > 255) throw std::invalid_argument("host_id must be in range(0, 256)");
    if (!connected()) return {APIState::NOT_CONNECTED, {}};
    // Lives until the return, so it covers the exchange as well as the rate test.
    auto held = bus_lock(host_id);
    // A rate of 0 leaves the bus at whatever rate it has. Any other failing test ends the call
    // before the request is sent.
    if (baud != 0) {
        const int code = checkset_modbus_baud(baud, true, host_id);
        if (code != 0) return {code, {}};
    }
    const auto ch = arm_cmd();
    if (!ch) return {APIState::NOT_CONNECTED, {}};
    // Never transparent, so the response is always checked against the request before it is
    // returned.
    auto result = exchange(ch, request, options.min_res_len, host_id, options.limit_sec, false);
    if (!options.ignore_log) api_log("getset_tgpio_modbus_data", result.first);
    return result;
}

}  // namespace vekta
