// The force-torque sensor: zeroing, sampling, force mode, data, load
// identification and calibration, configuration, errors, and its identity
// registers on bus board 8.

#include "vekta/devices/ft_sensor.hpp"

#include "../robot/api_line.hpp"
#include "../robot/long_transaction.hpp"

#include <fmt/ranges.h>

#include <cctype>
#include <stdexcept>

namespace vekta {

namespace {

constexpr int kSensorBoard = 8;  // the sensor answers the servo register commands as board 8
constexpr std::size_t kSnLength = 14;
constexpr std::size_t kIdenValues = 10;
constexpr int kLoadZOffset = 32;  // mm between the sensor's flange and the load's frame
constexpr double kRegisterPause = 0.05;

/// Read address of serial character i; the stored copy is written 0x1000 higher.
int sn_read_addr(std::size_t i) { return i < 8 ? 0x0300 + int(i) : 0x0400 + int(i - 8); }
// Characters 0-7 are read at 0x0300-0x0307 and characters 8-13 at 0x0400-0x0405. Character 9 is
// thus read at 0x0401 and written at 0x1401.
int sn_write_addr(std::size_t i) { return sn_read_addr(i) + VCONF::ServoConf::SV3_SAVE; }

constexpr int kVersionRegs[3] = {2049, 2050, 2051};
// The limits are exclusive: a minor number of 99 is shown, while 100 becomes "*".
constexpr int kVersionLimits[3] = {10, 100, 1000};  // major, minor, revision shown below these
// ASCII codes of 'A' and 'I'. get_ft_sensor_sn accepts either letter in either of the first two
// places.
constexpr int kSnLetterA = 65;
constexpr int kSnLetterI = 73;

// The range test looks at the full value, not the masked byte: 321 is 0x141 and would otherwise
// pass as 'A'. The -1 that stands for a failed read becomes '*' in the same way. The unsigned char
// keeps the argument of isalnum in its defined range.
char printable(std::int64_t code) {
    const auto c = static_cast<unsigned char>(code & 0xFF);
    return (code >= 0 && code < 256 && std::isalnum(c)) ? char(c) : '*';
}

}  // namespace

int FtSensor::ft_sensor_set_zero() {
    if (auto refused = vekta_is_connected()) return *refused;
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = check_code(cmd->ft_sensor_set_zero());
    VEKTA_API_LINE(code, "API -> ft_sensor_set_zero -> code={}", code);
    return code;
}

std::pair<int, std::vector<double>> FtSensor::ft_sensor_iden_load() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = long_transaction([](VobusCmd& c) { return c.ft_sensor_iden_load(); });
    const int code = check_code(ret.code);
    VEKTA_API_LINE(code, "API -> ft_sensor_iden_load -> code={}", code);
    std::vector<double> values(ret.values.begin(), ret.values.end());
    // Gives ten entries whatever the reply held, so the scaling below can index 1-3 and the result
    // has the length ft_sensor_cali_load asks for.
    values.resize(kIdenValues, 0.0);
    // A failed call that still delivered more than five values is scaled too, so its centroid is
    // in millimetres like that of a successful one: 0.032 becomes 32.
    if (code == 0 || ret.values.size() > 5)
        for (std::size_t i = 1; i <= 3; ++i) values[i] *= 1000;  // metres to millimetres
    return {code, values};
}

// Takes the list in the form ft_sensor_iden_load returns, with the mass first and the centroid in
// millimetres at 1-3. Entries after the tenth are not sent.
int FtSensor::ft_sensor_cali_load(const std::vector<double>& iden_result_list, bool association_setting_tcp_load,
                                  const FtSensorBody& body) {
    if (auto refused = vekta_is_connected()) return *refused;
    if (iden_result_list.size() < kIdenValues) return APIState::PARAM_ERROR;
    // The conversion works on a copy because the log line and the centre calculation below still
    // need the millimetre values.
    std::vector<double> wire(iden_result_list.begin(), iden_result_list.begin() + kIdenValues);
    for (std::size_t i = 1; i <= 3; ++i) wire[i] /= 1000;  // the controller takes the centroid in metres
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = check_code(cmd->ft_sensor_cali_load(wire));
    VEKTA_API_LINE(code, "API -> ft_sensor_cali_load -> code={}, iden_result_list=[{}]", code,
                   fmt::join(iden_result_list, ", "));
    // A failed calibration leaves the TCP load as it was.
    if (code != 0 || !association_setting_tcp_load) return code;
    const auto& p = iden_result_list;
    const double total = p[0] + body.m;
    if (total == 0) return APIState::API_EXCEPTION;  // no mass: there is no centre to set
    // Mass-weighted mean of the sensor body and the load, with the load's z first shifted into the
    // flange frame. A body of 0.5 at z = 16 and a load of 1.5 at z = 8 give (0.5 * 16 + 1.5 * (32
    // + 8)) / 2 = 34.
    const std::vector<double> centre = {(body.m * body.x + p[0] * p[1]) / total,
                                        (body.m * body.y + p[0] * p[2]) / total,
                                        (body.m * body.z + p[0] * (kLoadZOffset + p[3])) / total};
    // The calibration has already been accepted here, so a nonzero code from this step concerns
    // the TCP load alone.
    return set_tcp_load(total, centre);
}

int FtSensor::ft_sensor_enable(int on_off) {
    if (auto refused = vekta_is_connected()) return *refused;
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = check_code(cmd->ft_sensor_enable(on_off));
    VEKTA_API_LINE(code, "API -> ft_sensor_enable -> code={}, on_off={}", code, on_off);
    return code;
}

int FtSensor::ft_sensor_app_set(int app_code) {
    if (auto refused = vekta_is_connected()) return *refused;
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = check_code(cmd->ft_sensor_app_set(app_code));
    VEKTA_API_LINE(code, "API -> ft_sensor_app_set -> code={}, app_code={}", code, app_code);
    return code;
}

std::pair<int, int> FtSensor::ft_sensor_app_get() {
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, 0};
    const auto r = cmd->ft_sensor_app_get();
    // An empty reply gives 0, so the value means something only together with the code.
    return {check_code(r.code), r.values.empty() ? 0 : int(r.values[0])};
}

std::pair<int, std::vector<double>> FtSensor::get_ft_sensor_data() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, {}};
    // The flag tells the command whether the controller version is at least 1.8.3.
    const auto r = cmd->ft_sensor_get_data(version_is_ge(1, 8, 3));
    std::vector<double> values(r.values.begin(), r.values.end());
    // Once past the connection checks, callers can index six values even after a failure; missing
    // ones are 0.
    values.resize(6, 0.0);
    return {check_code(r.code), values};
}

std::pair<int, FtSensorConfig> FtSensor::get_ft_sensor_config() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, {}};
    const auto r = cmd->ft_sensor_get_config();
    int code = check_code(r.code);
    // A reply that holds too little to decode is a length fault, not a configuration of zeros.
    if (code == 0 && !r.config) code = VCONF::VobusState::ERR_LENG;
    return {code, r.config.value_or(FtSensorConfig{})};
}

std::pair<int, int> FtSensor::get_ft_sensor_error() {
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, 0};
    const auto r = cmd->ft_sensor_get_error();
    return {check_code(r.code), r.values.empty() ? 0 : int(r.values[0])};
}

int FtSensor::set_ft_sensor_sn(const std::string& sn) {
    // Checked before the connection, so a short serial number throws even when the arm is offline.
    if (sn.size() < kSnLength) throw std::invalid_argument("The length of SN is wrong");
    int code = 0;
    if (sn.size() == kSnLength) {
        auto cmd = arm_cmd();
        if (!cmd) return APIState::NOT_CONNECTED;
        const auto epoch = session_epoch();
        for (std::size_t i = 0; i < kSnLength; ++i) {
            code =
                check_code(cmd->servo_addr_w16(kSensorBoard, sn_write_addr(i), static_cast<unsigned char>(sn[i])).code);
            // Leaving the loop instead of returning keeps the log line below. Characters written
            // before the failure stay written.
            if (code != 0) break;
            // A false result means the session did not last through the pause, so writing ends and
            // the loss is reported as NOT_CONNECTED.
            if (!sleep_in_session(kRegisterPause, epoch)) {
                code = APIState::NOT_CONNECTED;
                break;
            }
        }
    }
    VEKTA_API_LINE(code, "API -> set_ft_sensor_sn -> code={}, sn={}", code, sn);
    return code;
}

std::pair<int, std::string> FtSensor::get_ft_sensor_sn() {
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, {}};
    const auto epoch = session_epoch();
    int code = 0;
    std::string text;
    for (std::size_t i = 0; i < kSnLength; ++i) {
        const auto r = cmd->servo_addr_r16(kSensorBoard, sn_read_addr(i));
        code = check_code(r.code);
        // -1 cannot equal a letter code, so a failed read of either of the first two characters
        // ends in the same {1, "********"} answer as a wrong letter.
        const std::int64_t value = (code == 0 && !r.values.empty()) ? r.values[0] : -1;
        if (i < 2 && value != kSnLetterA && value != kSnLetterI) return {1, "********"};
        text.push_back(printable(value));
        // No pause follows the last character, since no further read needs spacing.
        if (i + 1 < kSnLength && !sleep_in_session(kRegisterPause, epoch)) {
            code = APIState::NOT_CONNECTED;
            break;
        }
    }
    VEKTA_API_LINE(code, "API -> get_ft_sensor_sn -> code={}, sn={}", code, text);
    return {code, text};
}

std::pair<int, std::string> FtSensor::get_ft_sensor_version() {
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, "*.*.*"};
    // Later parts are still read after a failure, but the code of the first one is kept. A number
    // over its limit is no failure: 1, 100, 5 gives "1.*.5" with code 0.
    int first_failure = 0;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto r = cmd->servo_addr_r16(kSensorBoard, kVersionRegs[i]);
        const int code = check_code(r.code);
        if (code != 0 && first_failure == 0) first_failure = code;
        const bool shown = code == 0 && !r.values.empty() && r.values[0] >= 0 && r.values[0] < kVersionLimits[i];
        parts.push_back(shown ? std::to_string(r.values[0]) : "*");
    }
    return {first_failure, fmt::format("{}", fmt::join(parts, "."))};
}

}  // namespace vekta
