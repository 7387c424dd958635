// Identity and status queries of the session, and clearing errors and warnings.

#include "vekta/robot/base.hpp"
#include "robot/version_text.hpp"

namespace vekta {

namespace {
// The length is passed explicitly so that NUL bytes survive; get_robot_sn needs them to split its
// reply.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
}  // namespace

std::pair<int, std::optional<std::string>> Base::get_version() {
    if (!vekta_is_connected_check()) return {APIState::NOT_CONNECTED, std::nullopt};
    const auto ret = arm_cmd()->get_version();
    const int code = check_code(ret.code);
    // Taken only after the exchange with the controller, so other users of the identity fields do
    // not wait for the line.
    std::lock_guard lock(id_m_);
    if (code == 0) version_text_ = text_before_nul(as_text(ret.values));
    // After a failed query this is the last version stored, or nothing if there was none.
    return {code, version_text_};
}

std::pair<int, std::optional<std::string>> Base::get_robot_sn() {
    if (!vekta_is_connected_check()) return {APIState::NOT_CONNECTED, std::nullopt};
    const auto ret = arm_cmd()->get_robot_sn();
    const int code = check_code(ret.code);
    std::lock_guard lock(id_m_);
    if (code == 0) {
        const std::string all = as_text(ret.values);
        // The reply carries two texts split by a NUL: "AB\0CD" gives serial number "AB" and
        // control box number "CD". Without a NUL the whole reply is the serial number and the
        // other text is empty.
        const auto nul = all.find('\0');
        sn_ = all.substr(0, nul);
        const std::string rest = nul == std::string::npos ? std::string() : all.substr(nul + 1);
        control_box_sn_ = trim(text_before_nul(rest));
        // Derived from the number just stored, under the same lock, so the two change together.
        control_box_1300_ = vekta::control_box_is_1300(*control_box_sn_);
    }
    return {code, sn_};
}

std::pair<int, int> Base::get_state() {
    if (!vekta_is_connected_check()) return {APIState::NOT_CONNECTED, 0};
    const auto ret = arm_cmd()->get_state();
    const int code = check_code(ret.code);
    if (code == 0) {
        const int value = ret.values.at(0);
        // Stores the state without a notification; poll_pass compares the record before and after
        // its queries and fires that itself.
        update_state([&](RobotState& s) { s.state = value; });
        return {code, value};
    }
    return {code, read_state([](const RobotState& s) { return s.state; })};
}

std::pair<int, int> Base::get_cmdnum() {
    if (!vekta_is_connected_check()) return {APIState::NOT_CONNECTED, 0};
    const auto ret = arm_cmd()->get_cmdnum();
    const int code = check_code(ret.code);
    if (code == 0) {
        const int value = ret.values.at(0);
        bool changed = false;
        update_state([&](RobotState& s) {
            // Compared and replaced within one update, so the test refers to the value actually
            // overwritten. The notification waits until the update is finished.
            changed = s.cmd_num != value;
            s.cmd_num = value;
        });
        if (changed) fire_cmdnum_changed(value);
    }
    return {code, read_state([](const RobotState& s) { return s.cmd_num; })};
}

std::pair<int, std::array<int, 2>> Base::get_err_warn_code(bool show, const std::string& lang) {
    if (!vekta_is_connected_check()) return {APIState::NOT_CONNECTED, {0, 0}};
    const auto ret = arm_cmd()->get_err_code();
    const int code = check_code(ret.code);
    std::array<int, 2> codes{};
    if (code == 0) {
        // Error first, then warning; get_servo_error_code reads the error at index 0.
        codes = {ret.values.at(0), ret.values.at(1)};
        update_state([&](RobotState& s) {
            s.error_code = codes[0];
            s.warn_code = codes[1];
        });
    } else {
        // A failed query returns the last stored pair, so callers must look at the code to tell
        // old values from new.
        codes = read_state([](const RobotState& s) { return std::array<int, 2>{s.error_code, s.warn_code}; });
    }
    if (show) show_err_warn_code(code, codes[0], codes[1], lang);
    return {code, codes};
}

int Base::clean_error() {
    if (!vekta_is_connected_check()) return APIState::NOT_CONNECTED;
    const int code = arm_cmd()->clean_err();
    // The state is read again after clearing, so the record is refreshed before readiness is
    // judged. The returned code is that of the clear command alone.
    get_state();
    reevaluate_ready("[clean_error]");
    api_log("clean_error", code);
    return code;
}

int Base::clean_warn() {
    if (!vekta_is_connected_check()) return APIState::NOT_CONNECTED;
    const int code = arm_cmd()->clean_war();
    api_log("clean_warn", code);
    return code;
}

int Base::warn_code() {
    // Without reports nothing else refreshes the record on access, so the controller is asked
    // first. If that fails, the stored value is returned with no sign of the failure.
    if (!options_.enable_report) get_err_warn_code();
    return read_state([](const RobotState& s) { return s.warn_code; });
}

int Base::error_code() {
    // The same query refreshes both codes, so this also updates the stored warning.
    if (!options_.enable_report) get_err_warn_code();
    return read_state([](const RobotState& s) { return s.error_code; });
}

}  // namespace vekta
