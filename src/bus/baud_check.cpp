// The bus rate check: the board's baud index, its change (save, reboot,
// clean-up of the bus error the reboot raises) and the tool-end timeout.

#include "vekta/bus/modbus_bus.hpp"

#include "vekta/utils/log.hpp"

#include <algorithm>

namespace vekta {

namespace {
namespace SC = VCONF::ServoConf;
// Waited between the saving write and the reboot that follows it, so the restart does not come
// right behind the save.
constexpr double SAVE_PAUSE_SEC = 0.3;
constexpr double RECOVER_PAUSE_SEC = 1.0;

// Position of the rate in BAUDRATES, which is the value the board's register holds. A rate missing
// from the table gives nullopt, so nothing is written for it.
std::optional<int> baud_index(int baud) {
    const auto& t = VCONF::BAUDRATES;
    const auto it = std::find(t.begin(), t.end(), baud);
    if (it == t.end()) return std::nullopt;
    return int(it - t.begin());
}
bool valid_index(int index) { return index >= 0 && index < int(VCONF::BAUDRATES.size()); }
}  // namespace

// Returns the code and the raw register value. A code of 0 does not prove the value lies inside
// the table, so callers test it with valid_index before using it as an index. Every failed
// connection test gives -1 as the index.
std::pair<int, int> ModbusBus::get_modbus_baudrate_inx(int host_id) {
    if (auto refused = vekta_is_connected()) return {*refused, -1};
    const auto ch = arm_cmd();
    if (!ch) return {APIState::NOT_CONNECTED, -1};
    const auto r = ch->tgpio_addr_r16(SC::MODBUS_BAUDRATE, host_id);
    int code = r.code;
    const int value = int(r.values.at(0));
    // A flagged error or warning that is not this bus's failure does not spoil the read.
    if ((code == VCONF::VobusState::ERR_CODE || code == VCONF::VobusState::WAR_CODE) &&
        !bus_error_after_refresh(host_id))
        code = 0;
    // Only a successful read with a known index refreshes the cache; after a failed one the last
    // stored rate stays.
    if (code == 0 && valid_index(value)) store_baud(host_id, VCONF::BAUDRATES[std::size_t(value)]);
    return {code, value};
}

// Returns 0 when the sequence ran through, not when the board took the index: the replies to the
// writes are not examined, so checkset_modbus_baud reads the index back afterwards.
int ModbusBus::change_baud_index(const std::shared_ptr<VobusCmd>& ch, int index, int host_id) {
    const std::uint64_t epoch = session_epoch();
    try {
        // Raised before the first write because the reboot provokes a bus error. Both the normal
        // end and the catch block must lower the two flags again.
        ignore_error_ = true;
        const int state = read_state([](const RobotState& s) { return s.state; });
        // In states 4 and 5 the flag stays down, and the clean-up below then leaves the state
        // alone.
        if (state != 4 && state != 5) ignore_state_ = true;
        ch->tgpio_addr_w16(SC::MODBUS_BAUDRATE + SC::SV3_SAVE, index, host_id);
        sleep_in_session(SAVE_PAUSE_SEC, epoch);
        // The track's bus takes the new rate without a restart.
        if (host_id != VCONF::LINEER_TRACK_HOST_ID) ch->tgpio_addr_w16(SC::SOFT_REBOOT, 1, host_id);
        if (bus_error_after_refresh(host_id)) {
            clean_error();
            // Puts back the state read before the change: 3 is set again as 3, while 2 becomes 0.
            if (ignore_state_) set_state(state >= 3 ? state : 0);
            sleep_in_session(RECOVER_PAUSE_SEC, epoch);
        }
        ignore_error_ = false;
        ignore_state_ = false;
        return 0;
    } catch (const std::exception& e) {
        ignore_error_ = false;
        ignore_state_ = false;
        VLOG_ERROR("checkset_modbus_baud error: {}", e.what());
        return APIState::API_EXCEPTION;
    }
}

// With check set this is the cheap test before an exchange: a disabled switch, a rate of 0 or
// less, or a matching cached rate returns 0 without asking the board. Without it the board is
// always read.
int ModbusBus::checkset_modbus_baud(int baudrate, bool check, int host_id) {
    if (auto refused = vekta_is_connected()) return *refused;
    // Held over read, change and read-back, so no other holder uses this bus halfway. The lock is
    // recursive because modbus_exchange already holds it when it calls here.
    auto held = bus_lock(host_id);
    if (check) {
        if (!checkset_enabled() || baudrate <= 0) return 0;
        if (cached_baud(host_id) == baudrate) return 0;
    }
    const auto index = baud_index(baudrate);
    if (!index) return APIState::MODBUS_BAUD_NOT_SUPPORT;
    auto [code, read_index] = get_modbus_baudrate_inx(host_id);
    // A failed first read skips the change, since the present index is then unknown; the tests at
    // the end decide the result.
    if (code == 0 && read_index != *index) {
        const auto ch = arm_cmd();
        if (!ch) return APIState::NOT_CONNECTED;
        if (change_baud_index(ch, *index, host_id) != 0) return APIState::API_EXCEPTION;
        // The read-back also stores the new rate in the cache that the next test relies on.
        std::tie(code, read_index) = get_modbus_baudrate_inx(host_id);
        if (code == 0)
            VLOG_INFO("API -> checkset_modbus_baud -> code={}, baud_inx={}", code, read_index);
        else
            VLOG_ERROR("API -> checkset_modbus_baud -> code={}, baud_inx={}", code, read_index);
    }
    // For these two hosts the cached rate decides, not the code of the last read.
    if (host_id == VCONF::TGPIO_HOST_ID || host_id == VCONF::LINEER_TRACK_HOST_ID)
        return cached_baud(host_id) == baudrate ? 0 : APIState::MODBUS_BAUD_NOT_CORRECT;
    // Other hosts have no cache, so the index just read must itself name the wanted rate.
    const bool named = code == 0 && valid_index(read_index) && VCONF::BAUDRATES[std::size_t(read_index)] == baudrate;
    return named ? 0 : APIState::MODBUS_BAUD_NOT_CORRECT;
}

int ModbusBus::set_tgpio_modbus_baudrate(int baud) {
    // Passing false makes an explicit setting ignore both the switch and the cached rate.
    const int code = checkset_modbus_baud(baud, false, VCONF::TGPIO_HOST_ID);
    api_log("set_tgpio_modbus_baudrate", code);
    return code;
}

std::pair<int, int> ModbusBus::get_tgpio_modbus_baudrate() {
    if (auto refused = vekta_is_connected()) return {*refused, -1};
    const auto [code, index] = get_modbus_baudrate_inx(VCONF::TGPIO_HOST_ID);
    (void)index;
    // The rate comes from the cache the read has just refreshed. When the read failed, it is the
    // last stored rate beside a non-zero code.
    return {code, cached_baud(VCONF::TGPIO_HOST_ID)};
}

int ModbusBus::set_tgpio_modbus_timeout(int timeout, bool is_transparent_transmission, std::optional<bool> is_tt) {
    if (auto refused = vekta_is_connected()) return *refused;
    const auto ch = arm_cmd();
    if (!ch) return APIState::NOT_CONNECTED;
    // is_tt, when given, overrides is_transparent_transmission, even with false.
    const int code = ch->set_modbus_timeout(timeout, is_tt.value_or(is_transparent_transmission));
    api_log("set_tgpio_modbus_timeout", code);
    return code;
}

}  // namespace vekta
