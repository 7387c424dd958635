// Servo diagnostics built on the register reads: the debug message, firmware
// versions, gear types, error codes, clearing a lost position value and the
// PID dumps.

#include "vekta/config/code_tables.hpp"
#include "vekta/robot/servo.hpp"
#include "utils/console.hpp"
#include "vekta/utils/log.hpp"

#include <array>
#include <stdexcept>

namespace vekta {

namespace {

namespace SC = VCONF::ServoConf;

// The debug reply holds one (status, code) pair per slot, so eight slots need 16 values.
constexpr int kServoSlots = 8;
// Same number as kAllJointsId but a different meaning: here it is a position in the debug reply,
// there a servo id passed by the caller.
constexpr int kGripperSlot = 8;
/// Servo id 8 addresses every joint of the largest arm.
constexpr int kAllJointsId = 8;
constexpr int kMaxJoints = 7;
/// The controller's error codes 11-17 name the servo of joints 1-7.
constexpr int kServoErrorBase = 10;
/// Servo error code "position value lost".
constexpr int kPositionValueLost = 18;
constexpr int kResetPvlValue = 2;
constexpr int kResetErrValue = 1;
/// Entry of a PID dump whose read failed.
constexpr int kPidUnread = 9999;

// Order matters: servo_version_text joins the three values with dots in this sequence.
constexpr std::array<int, 3> kVersionRegisters = {SC::SOFT_VER, SC::SOFT_VER + 1, SC::SOFT_VER + 2};
constexpr int kHarmonicTypeRegister = 0x081F;
// The order is part of the result: a PID dump carries no names, so callers find a value by its
// index here, POS_KP at 0 and OVER_TEMP at 13. Adding an entry in the middle shifts every value
// after it.
constexpr std::array<int, 14> kPidRegisters = {
    SC::POS_KP,    SC::POS_FWDKP, SC::POS_PWDTC,  SC::SPD_KP, SC::SPD_KI,     SC::CURR_KP,  SC::CURR_KI,
    SC::SPD_IFILT, SC::SPD_OFILT, SC::CURR_IFILT, SC::POS_KD, SC::POS_CMDILT, SC::GET_TEMP, SC::OVER_TEMP};

/// Words of the debug message table in one language.
struct DebugMsgWords {
    std::string_view servo_name;  // with {} for the servo number
    std::string_view gripper_name;
    std::string_view header;
    std::string_view status;
    std::string_view code;
    std::string_view info;
};
// Both tables are filled by position, so their texts must follow the field order of DebugMsgWords.
constexpr DebugMsgWords kDebugWordsEn{"Servo-{}", "Gripper", "GetServoDebugMsg", "Status", "Code", "Info"};
constexpr DebugMsgWords kDebugWordsCn{"伺服-{}", "机械爪", "获取伺服信息", "状态", "错误码", "信息"};

void check_id_1_8(std::optional<int> servo_id) {
    if (!servo_id || *servo_id < 1 || *servo_id > 8) throw std::invalid_argument(ServoArgText::ID_1_8);
}

// A missing id passes, because servos_for reads it as all joints of this arm.
void check_optional_id(std::optional<int> servo_id) {
    if (servo_id && *servo_id < 1) throw std::invalid_argument(ServoArgText::ID_AT_LEAST_1);
}

std::vector<int> joints_up_to(int n) {
    std::vector<int> out;
    for (int j = 1; j <= n; ++j) out.push_back(j);
    return out;
}

}  // namespace

// Turns the caller's id into the servos to visit. On a 6-axis arm, 3 gives {3}, while no id or 7
// gives 1-6, and 8 gives 1-7, one more than the arm has. Ids below 1 must be refused beforehand,
// as check_optional_id does, since they would come back as a single servo.
std::vector<int> Servo::servos_for(std::optional<int> servo_id) const {
    if (servo_id && *servo_id <= axis()) return {*servo_id};
    return joints_up_to(servo_id == kAllJointsId ? kMaxJoints : axis());
}

// --- debug message ---------------------------------------------------------------------------------

std::pair<int, std::vector<ServoDebugEntry>> Servo::get_servo_debug_msg(bool show, const std::string& lang_in) {
    return guarded_cmd([&](VobusCmd& cmd) {
        // Any language other than "cn" falls back to English.
        const std::string lang = lang_in == "cn" ? "cn" : "en";
        const DebugMsgWords& words = lang == "cn" ? kDebugWordsCn : kDebugWordsEn;

        const auto ret = cmd.servo_get_dbmsg();
        std::vector<ServoDebugEntry> entries;
        // A failed or short reply leaves the list empty. The caller still gets the raw reply code,
        // not the result of check_code.
        if (check_code(ret.code) == 0 && ret.values.size() >= 2 * kServoSlots) {
            for (int i = 1; i <= kServoSlots; ++i) {
                // Slots count from 1 and pairs from index 0: slot 3 has its status at index 4 and
                // its code at index 5.
                const int status = ret.values[std::size_t(2 * i - 2)];
                const int code = ret.values[std::size_t(2 * i - 1)];
                const ServoError err(code, status);
                // fmt::runtime is needed because the pattern depends on the language and is not a
                // compile-time constant. Title and description are copied into strings, so the
                // entry does not depend on err, which ends with this pass.
                entries.push_back({i < kGripperSlot ? fmt::format(fmt::runtime(words.servo_name), i)
                                                    : std::string(words.gripper_name),
                                   i, status, code, std::string(err.title(lang)), std::string(err.description(lang))});
            }
        }
        if (show) {
            // The heading is printed even when the read failed, so the code is visible above an
            // empty table.
            console::print(fmt::format("************* {}, {}: {} **************", words.header, words.status, ret.code),
                           "light_blue");
            for (const auto& e : entries)
                console::print(fmt::format("* {}, {}: {}, {}: {}, {}: {}", e.name, words.status, e.status, words.code,
                                           e.code, words.info, e.title),
                               e.status == 0 && e.code == 0 ? "" : "red");
            console::print(std::string(50, '*'), "light_blue");
        }
        // The move must stay behind the printing, which still reads the entries.
        return std::pair{ret.code, std::move(entries)};
    });
}

// --- versions and gear types -----------------------------------------------------------------------

std::pair<int, std::string> Servo::servo_version_text(int servo_id) {
    // Builds a text such as "2.*.5" when the second of three reads fails. The returned code is
    // then that of the failed read, or of the last one when several fail.
    int code = 0;
    std::string text;
    for (const int addr : kVersionRegisters) {
        const auto [c, value] = get_servo_addr_16(servo_id, addr);
        if (!text.empty()) text += '.';
        if (c == 0) {
            text += std::to_string(value);
        } else {
            text += '*';
            code = c;
        }
    }
    return {code, text};
}

// An id within the arm's joints yields one text. A larger one, such as 7 or 8 on a 6-axis arm,
// yields a list with one text per joint. Unlike the error code query, the id is required.
std::pair<int, OneOrAll<std::string>> Servo::get_servo_version(std::optional<int> servo_id) {
    check_id_1_8(servo_id);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    if (*servo_id <= axis()) return servo_version_text(*servo_id);
    int code = 0;
    std::vector<std::string> texts;
    for (const int joint : joints_up_to(axis())) {
        auto [c, text] = servo_version_text(joint);
        // A failing joint does not stop the loop; its text keeps a place in the list, so entry i
        // still belongs to joint i+1.
        if (c != 0) code = c;
        texts.push_back(std::move(text));
    }
    return {code, std::move(texts)};
}

// Chooses between one value and a list as get_servo_version does. In the list, the value of a
// failed read is kept too, and the code reports the last failure.
std::pair<int, OneOrAll<int>> Servo::get_harmonic_type(std::optional<int> servo_id) {
    check_id_1_8(servo_id);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    if (*servo_id <= axis()) return get_servo_addr_16(*servo_id, kHarmonicTypeRegister);
    int code = 0;
    std::vector<int> types;
    for (const int joint : joints_up_to(axis())) {
        const auto [c, value] = get_servo_addr_16(joint, kHarmonicTypeRegister);
        if (c != 0) code = c;
        types.push_back(value);
    }
    return {code, std::move(types)};
}

// --- error codes ---------------------------------------------------------------------------------------

std::pair<int, OneOrAll<int>> Servo::get_servo_error_code(std::optional<int> servo_id) {
    check_optional_id(servo_id);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    // Must match the first test in servos_for: when it holds, the loop visits exactly one servo
    // and front() below has an entry.
    const bool one = servo_id && *servo_id <= axis();
    int code = 0;
    std::vector<int> values;
    for (const int servo : servos_for(servo_id)) {
        const auto [c, value] = get_servo_addr_32(servo, SC::CURR_POS);
        // Stays 0 unless the read reports a controller error.
        int entry = 0;
        if (c == APIState::HAS_ERROR) {
            // Read while the controller holds an error, the register yields
            // the servo's error code; it belongs to this servo only when the
            // controller's error names it.
            const auto [ret, errwarn] = get_err_warn_code();
            if (ret == 0) {
                // With controller error 13, only servo 3 keeps its value, since 10 + 3 = 13; the
                // other servos get 0.
                entry = errwarn[0] == kServoErrorBase + servo ? value : 0;
            } else {
                // Without the controller's error the owner is unknown, so the value is kept as
                // read and the failure goes into the returned code.
                code = ret;
                VLOG_ERROR("Get controller errwarn: ret={}, errwarn=[{}, {}]", ret, errwarn[0], errwarn[1]);
                entry = value;
            }
        }
        values.push_back(entry);
    }
    if (one) return {code, values.front()};
    return {code, std::move(values)};
}

int Servo::clean_servo_pvl_err(std::optional<int> servo_id) {
    check_optional_id(servo_id);
    if (auto refused = vekta_is_connected()) return *refused;
    const std::vector<int> servos = servos_for(servo_id);
    // Asks without an id to get the list form, which has an entry for each joint of the arm and
    // can be indexed by servo number.
    const auto errors = get_servo_error_code().second;
    const auto* list = std::get_if<std::vector<int>>(&errors);
    if (!list) return 0;
    for (const int servo : servos) {
        // Servos beyond the joints the error list covers are left alone.
        if (servo > static_cast<int>(list->size())) continue;
        // Entry 0 is servo 1. Only servos showing code 18 are written to; others keep their
        // errors.
        if ((*list)[std::size_t(servo - 1)] != kPositionValueLost) continue;
        // The lost position value is reset before the servo's error. Neither write's code reaches
        // the caller: the method returns 0 once connected.
        set_servo_addr_16(servo, SC::RESET_PVL, kResetPvlValue);
        set_servo_addr_16(servo, SC::RESET_ERR, kResetErrValue);
    }
    return 0;
}

// --- PID dumps -----------------------------------------------------------------------------------------

std::pair<int, std::variant<std::vector<int>, std::vector<std::vector<int>>>> Servo::get_servo_all_pids(
    std::optional<int> servo_id) {
    check_optional_id(servo_id);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    // While the controller holds an error, a register read can yield an error code instead of the
    // register's content, so errors and warnings are cleared first. This read therefore changes
    // the controller's state.
    clean_error();
    clean_warn();
    if (servo_id && *servo_id <= axis()) {
        // One servo: every value as read, whatever its code.
        std::vector<int> values;
        for (const int addr : kPidRegisters) values.push_back(get_servo_addr_16(*servo_id, addr).second);
        return {0, std::move(values)};
    }
    std::vector<std::vector<int>> all;
    for (const int servo : servos_for(servo_id)) {
        // Prefilled so that a failed read leaves 9999 in its place and the later values keep their
        // index.
        std::vector<int> values(kPidRegisters.size(), kPidUnread);
        for (std::size_t i = 0; i < kPidRegisters.size(); ++i) {
            const auto [c, value] = get_servo_addr_16(servo, kPidRegisters[i]);
            if (c == 0) values[i] = value;
        }
        all.push_back(std::move(values));
    }
    return {0, std::move(all)};
}

}  // namespace vekta
