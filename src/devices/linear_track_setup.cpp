// The linear track's identity (version, serial number) and its default
// drive parameters.

#include "vekta/devices/linear_track.hpp"

#include "linear_track_regs.hpp"

#include "../robot/api_line.hpp"

#include <cctype>
#include <stdexcept>

namespace vekta {

namespace {

// Seconds between consecutive register accesses. The 13 gaps of a full serial number add at least
// 0.65 s to the call.
constexpr double kRegisterPause = 0.05;

/// One group of default drive parameters: consecutive registers from `addr`.
struct ParamGroup {
    int addr;
    std::vector<int> values;
};

// Motor type, power level, speed, torque filter, position gain, filter time
// and speed loop, acceleration and smoothing, speed filters and limits with
// the homing speed, current loop, origin flag and target end, angle range
// and stop flag, origin flag; written in this order.
const std::vector<ParamGroup>& default_params() {
    // Built once, on the first call. A group's values go to rising addresses in one request:
    // {0x1202, {5, 200, 150}} fills 0x1202, 0x1203 and 0x1204.
    static const std::vector<ParamGroup> groups = {
        {0x1804, {610}},        {0x1901, {1}},           {0x0303, {5000}},         {0x0501, {0}},
        {0x1200, {250}},        {0x1202, {5, 200, 150}}, {0x1300, {300, 300, 10}}, {0x1401, {160, 160, 10000, 1533}},
        {0x190C, {6000, 1000}}, {0x1A0A, {0, 1000}},     {0x1A0D, {1800, 0}},      {0x1A25, {0}},
    };
    return groups;
}

// Uses the low byte only. The unsigned char matters because std::isalnum is undefined for negative
// values other than EOF; a zero or punctuation byte becomes '*'.
char printable(int word) {
    const auto c = static_cast<unsigned char>(word & 0xFF);
    return std::isalnum(c) ? char(c) : '*';
}

}  // namespace

// Reads the three parts one by one, so a failed part does not hide the others: if only the middle
// read fails, the text is like "1.*.3". The code returned is that of the last part that failed, or
// 0.
std::pair<int, std::string> Track::get_linear_track_version() {
    if (auto refused = vekta_is_connected()) return {*refused, "*.*.*"};
    if (auto skipped = vekta_is_not_simulation_mode(0)) return {*skipped, {}};
    if (const int baud = baud_check(); baud != 0) return {baud, "*.*.*"};
    int code = 0;
    std::string text;
    for (int i = 0; i < 3; ++i) {
        const auto [c, regs] = read_registers(track_reg::VERSION + i, 1);
        if (i > 0) text += '.';
        if (c == 0) {
            text += std::to_string((int(regs[0]) << 8) | regs[1]);
        } else {
            text += '*';
            code = c;
        }
    }
    return {code, text};
}

// Builds the text one register at a time, with '*' for a failed read or a character that is not
// alphanumeric. If the session ends during a pause, the characters gathered so far are returned
// with NOT_CONNECTED.
std::pair<int, std::string> Track::get_linear_track_sn() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    if (auto skipped = vekta_is_not_simulation_mode(0)) return {*skipped, {}};
    if (const int baud = baud_check(); baud != 0) return {baud, {}};
    // Taken once before the loop, so every pause is tied to the session in which the reading
    // began.
    const auto epoch = session_epoch();
    int code = 0;
    std::string text;
    for (int i = 0; i < track_reg::SN_LENGTH; ++i) {
        const auto [c, regs] = read_registers(track_reg::SN_READ + i, 1);
        code = c;
        text.push_back(c == 0 ? printable(regs[1]) : '*');
        if (i + 1 < track_reg::SN_LENGTH && !sleep_in_session(kRegisterPause, epoch))
            return {APIState::NOT_CONNECTED, text};
    }
    return {code, text};
}

int Track::set_linear_track_sn(const std::string& sn) {
    if (sn.size() < std::size_t(track_reg::SN_LENGTH)) throw std::invalid_argument(LinearTrackArgText::SN_LENGTH);
    if (auto done = begin_operation()) return *done;
    if (sn.size() != std::size_t(track_reg::SN_LENGTH)) return 0;
    const auto epoch = session_epoch();
    int code = 0;
    for (int i = 0; i < track_reg::SN_LENGTH; ++i) {
        // The unsigned char cast keeps bytes above 127 positive: 0xE9 is sent as 00 E9, not FF E9.
        // Each character is its own request, so a failure part way leaves the earlier characters
        // written.
        code = write_registers(track_reg::SN_WRITE + i, {static_cast<unsigned char>(sn[std::size_t(i)])});
        if (code != 0) break;
        if (i + 1 < track_reg::SN_LENGTH && !sleep_in_session(kRegisterPause, epoch)) return APIState::NOT_CONNECTED;
    }
    VEKTA_API_LINE(code, "API -> set_linear_track_sn -> code={}, sn={}", code, sn);
    return code;
}

// Keeps going after a failed group, so one refusal does not stop the later groups from being sent,
// and returns the first failure. The writes pass baud as false, unlike the serial number's.
int Track::set_linear_track_default_parmas() {
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    const auto epoch = session_epoch();
    int first = 0;
    for (const auto& group : default_params()) {
        const int code = write_registers(group.addr, group.values, false);
        if (first == 0) first = code;
        // The pause also follows the last group, so a session that ends there still reports
        // NOT_CONNECTED, unless an earlier write failed, whose code takes precedence.
        if (!sleep_in_session(kRegisterPause, epoch)) return first != 0 ? first : int(APIState::NOT_CONNECTED);
    }
    VEKTA_API_LINE(first, "API -> set_linear_track_default_parmas -> code={}", first);
    return first;
}

}  // namespace vekta
