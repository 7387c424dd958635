// The Glim gripper: raw Modbus RTU frames to slave 8 on the tool bus.

#include "vekta/devices/gripper.hpp"

#include "../robot/api_line.hpp"
#include "gripper_args.hpp"
#include "utils/console.hpp"
#include "vekta/utils/interrupt.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vekta {

using namespace gripper_detail;
namespace GS = VCONF::GlimGripperState;

namespace {
constexpr int kTool = VCONF::TGPIO_HOST_ID;
constexpr std::uint8_t kSlave = VCONF::GRIPPER_ID;
constexpr std::uint8_t kWriteOne = 6;
constexpr std::uint8_t kWriteMany = 16;
constexpr std::uint8_t kReadHolding = 3;
constexpr int kStatusReg = 0x0000;
constexpr int kErrorReg = 0x000F;
constexpr int kVersionReg = 0x0801;
constexpr int kMaxReadCount = 125;
// A single-register write is echoed whole: slave, function, address, value.
constexpr int kWriteReplyLen = 6;
constexpr double kPoll = 0.1;
// Counts consecutive failures; a good read resets the count. The comparison is "greater than", so
// the eleventh failure in a row ends a wait.
constexpr int kMaxFailedReads = 10;
constexpr double kAutoEnableTimeout = 3;

std::uint8_t hi(int v) { return std::uint8_t((v >> 8) & 0xFF); }
std::uint8_t lo(int v) { return std::uint8_t(v & 0xFF); }

// Slave, function, register and value, high byte first. The frame stops at the data; no checksum
// bytes are added here.
Bytes write_one(int reg, int value) { return {kSlave, kWriteOne, hi(reg), lo(reg), hi(value), lo(value)}; }

// Writes two registers from 0x0700 as one 32-bit value, high byte first. Position 1000 is
// 0x000003E8 and goes out as 00 00 03 E8. The unsigned conversion gives negative positions their
// two's complement bytes, so -1 is sent as FF FF FF FF.
Bytes position_frame(int pos) {
    const auto u = static_cast<std::uint32_t>(pos);
    return {kSlave,
            kWriteMany,
            0x07,
            0x00,
            0x00,
            0x02,
            0x04,
            std::uint8_t(u >> 24),
            std::uint8_t(u >> 16),
            std::uint8_t(u >> 8),
            std::uint8_t(u)};
}

/// The last two bytes of a response, most significant first.
int last_word(const Bytes& r) { return (r[r.size() - 2] << 8) | r[r.size() - 1]; }

}  // namespace

// The methods that decode replies index into them without a size test, so min_res_len has to cover
// every byte they read.
std::pair<int, Bytes> Gripper::glim_send(ByteView frame, int min_res_len) {
    return modbus_exchange(kTool, default_baud(BaudDevice::GLIM_GRIPPER), frame,
                           ModbusExchangeOptions{.min_res_len = min_res_len, .ignore_log = true});
}

int Gripper::set_glim_gripper_enable(bool enable, bool wait, double timeout) {
    finite(timeout, "timeout");
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    int code = glim_send(write_one(0x0100, enable ? 1 : 0), kWriteReplyLen).first;
    // Disabling clears the cached flag at once. Enabling leaves it alone, because it is set from
    // the enable bits the gripper reports in get_glim_gripper_status.
    if (code == 0 && !enable) {
        std::lock_guard lock(state_m_);
        caches_.glim_gripper_is_enabled = false;
    }
    if (code == 0 && enable && wait) code = glim_wait_enabled(timeout);
    VEKTA_API_LINE(code, "API -> set_glim_gripper_enable(enable={}, wait={}, timeout={}) ->code={}", py_bool(enable),
                   py_bool(wait), timeout, code);
    return code;
}

int Gripper::set_glim_gripper_speed(int speed) {
    u16(speed, "speed");
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    const int code = glim_send(write_one(0x0303, speed), kWriteReplyLen).first;
    // The cache changes after an accepted write only, so after a failed one
    // set_glim_gripper_position still sees a different speed and sends it again.
    if (code == 0) {
        std::lock_guard lock(state_m_);
        caches_.glim_gripper_speed = speed;
    }
    VEKTA_API_LINE(code, "API -> set_glim_gripper_speed(speed={}) ->code={}", speed, code);
    return code;
}

int Gripper::set_glim_gripper_position(double pos, int speed, bool wait, double timeout,
                                       const GlimMoveOptions& options) {
    // The arguments are converted and checked before the connection is tested and before any
    // motion is waited for.
    const int target = pulse_of(pos);
    if (speed != 0) u16(speed, "speed");
    finite(timeout, "timeout");
    if (auto refused = vekta_is_connected()) return *refused;
    if (int c = wait_before_move(options.wait_motion)) return c;
    if (check_is_simulation_robot()) return 0;
    // Relies on the cached flag: a gripper last seen enabled costs no extra frames, otherwise the
    // enable is sent and awaited for up to 3 seconds.
    if (options.auto_enable && !glim_gripper_is_enabled()) set_glim_gripper_enable(true, true, kAutoEnableTimeout);
    // Speed 0 keeps the current setting, and a speed equal to the cached one is not sent again.
    // This goes before the position frame so that the move starts with the new speed.
    if (speed > 0 && speed != glim_gripper_speed()) set_glim_gripper_speed(speed);
    // The reply to a multiple-register write holds slave, function, address and register count,
    // which is also six bytes, so the same minimum length fits.
    int code = glim_send(position_frame(target), kWriteReplyLen).first;
    // With want_object false, stopping at the target and stopping on an object both count as
    // finished.
    if (code == 0 && wait) code = glim_wait_motion(timeout, false);
    VEKTA_API_LINE(code, "API -> set_glim_gripper_position(pos={}, wait={}, timeout={}) ->code={}", target,
                   py_bool(wait), timeout, code);
    return code;
}

int Gripper::open_glim_gripper(int speed, bool wait, double timeout, const GlimMoveOptions& options) {
    return set_glim_gripper_position(GLIM_GRIPPER_OPEN_POS, speed, wait, timeout, options);
}

int Gripper::close_glim_gripper(int speed, bool wait, double timeout, const GlimMoveOptions& options) {
    return set_glim_gripper_position(GLIM_GRIPPER_CLOSE_POS, speed, wait, timeout, options);
}

// Range errors throw before the connection is looked at. The status, error and version reads go
// through here.
std::pair<int, Bytes> Gripper::get_glim_gripper_register(int address, int number_of_registers) {
    if (address < 0 || address > 0xFFFF)
        throw std::invalid_argument("The value of parameter address can only be 0-65535.");
    if (number_of_registers < 1 || number_of_registers > kMaxReadCount)
        throw std::invalid_argument("The value of parameter number_of_registers can only be 1-125.");
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const Bytes frame = {
        kSlave, kReadHolding, hi(address), lo(address), hi(number_of_registers), lo(number_of_registers)};
    // Three leading bytes (slave, function, byte count) and two per register: three registers need
    // at least 9 bytes.
    return glim_send(frame, 3 + 2 * number_of_registers);
}

std::pair<int, int> Gripper::get_glim_gripper_status() {
    if (auto refused = vekta_is_connected()) return {*refused, -1};
    if (check_is_simulation_robot()) return {0, 0};
    const auto [code, reply] = get_glim_gripper_register(kStatusReg, 1);
    if (code != 0) return {code, -1};
    const int status = last_word(reply);
    // Bits 0-1 hold the motion state and bits 2-3 the enable state. A status of 5 (binary 0101)
    // has 1 in both fields.
    if ((status & 0x3) == GS::IS_FAULT) {
        // get_glim_gripper_error locks state_m_ itself, so it is called while this method does not
        // hold the lock. The inner scope in the other branch likewise releases the lock before it
        // is taken again below.
        get_glim_gripper_error();
    } else {
        std::lock_guard lock(state_m_);
        caches_.glim_gripper_error_code = 0;
    }
    std::lock_guard lock(state_m_);
    caches_.glim_gripper_is_enabled = ((status >> 2) & 0x3) == GS::IS_ENABLED;
    return {0, status};
}

std::pair<int, int> Gripper::get_glim_gripper_error() {
    if (auto refused = vekta_is_connected()) return {*refused, -1};
    if (check_is_simulation_robot()) return {0, 0};
    const auto [code, reply] = get_glim_gripper_register(kErrorReg, 1);
    if (code != 0) return {code, -1};
    const int err = last_word(reply);
    std::lock_guard lock(state_m_);
    // Stored for the wait loops and their callers, which read the cached code instead of asking
    // the gripper again.
    caches_.glim_gripper_error_code = err;
    return {0, err};
}

std::pair<int, std::string> Gripper::get_glim_gripper_version() {
    // Tested before the connection, so a simulated robot gives the placeholder version with code
    // 0.
    if (check_is_simulation_robot()) return {0, "*.*.*"};
    if (auto refused = vekta_is_connected()) return {*refused, "*.*.*"};
    const auto [code, reply] = get_glim_gripper_register(kVersionReg, 3);
    if (code != 0) return {code, "*.*.*"};
    // slave, function, byte count, then the three words
    const std::array<int, 3> parts = {(reply[3] << 8) | reply[4], (reply[5] << 8) | reply[6],
                                      (reply[7] << 8) | reply[8]};
    // Data bytes 00 01 00 02 00 03 give "1.2.3".
    return {0, fmt::format("{}", fmt::join(parts, "."))};
}

int Gripper::clean_glim_gripper_error() {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = glim_send(write_one(kErrorReg, 0), kWriteReplyLen).first;
    VEKTA_API_LINE(code, "API -> clean_glim_gripper_error -> code={}", code);
    // Refreshes the cached error code and enable flag after the clear. The returned code is still
    // that of the write.
    get_glim_gripper_status();
    return code;
}

bool Gripper::check_glim_gripper_is_catch(double timeout) {
    finite(timeout, "timeout");
    if (auto refused = vekta_is_connected()) return false;
    if (check_is_simulation_robot()) return false;
    // True needs a detected object and an enabled gripper before the timeout; a fault, a lost
    // connection or repeated read failures all give false.
    return glim_wait_motion(timeout, true) == 0;
}

// Polls the status until its enable bits say the gripper is on. An interrupt request ends the loop
// like the deadline does, with WAIT_FINISH_TIMEOUT.
int Gripper::glim_wait_enabled(double timeout) {
    const auto deadline = deadline_after(timeout);
    auto epoch = session_epoch();
    int failed = 0;
    while (Clock::now() < deadline && !interrupt_requested()) {
        const int code = get_glim_gripper_status().first;
        if (code == 0) {
            failed = 0;
            if (glim_gripper_is_enabled()) return 0;
        } else if (code == APIState::NOT_CONNECTED) {
            // A missing connection ends the wait at once, whereas other read errors are tolerated
            // up to the failure limit.
            return code;
        } else if (++failed > kMaxFailedReads) {
            return APIState::CHECK_FAILED;
        }
        // When the pause is cut short, the current session's epoch is taken so that later pauses
        // are measured against it. The next status read then decides whether the wait goes on.
        if (!sleep_in_session(kPoll, epoch)) epoch = session_epoch();
    }
    return APIState::WAIT_FINISH_TIMEOUT;
}

int Gripper::glim_wait_motion(double timeout, bool want_object) {
    const auto deadline = deadline_after(timeout);
    auto epoch = session_epoch();
    int failed = 0;
    // Stands unless the loop finds another outcome, so it covers both the deadline and an
    // interrupt.
    int result = APIState::WAIT_FINISH_TIMEOUT;
    while (Clock::now() < deadline && !interrupt_requested()) {
        const auto [code, status] = get_glim_gripper_status();
        if (code == 0) {
            failed = 0;
            const int motion = status & 0x3;
            if (motion == GS::IS_FAULT) {
                result = APIState::END_EFFECTOR_HAS_FAULT;
                break;
            }
            // With want_object set, a gripper that stopped without an object does not end the
            // wait; polling goes on until an object is detected or time runs out.
            if (motion != GS::IS_MOTION && (!want_object || motion == GS::IS_DETECTED)) {
                result = 0;
                break;
            }
        } else if (code == APIState::NOT_CONNECTED) {
            result = code;
            break;
        } else if (++failed > kMaxFailedReads) {
            result = APIState::CHECK_FAILED;
            break;
        }
        if (!sleep_in_session(kPoll, epoch)) epoch = session_epoch();
    }
    // Leaving the loop by break, not return, brings every outcome through here, so a cached error
    // code is printed even after a timeout.
    if (const int err = glim_gripper_error_code(); err != 0) console::printf("GLIM Gripper ErrorCode: {}", err);
    // Uses the flag from the last good status read. A finished motion is reported as
    // END_EFFECTOR_NOT_ENABLED if the gripper was off, while earlier failures keep their own code.
    if (result == 0 && !glim_gripper_is_enabled()) result = APIState::END_EFFECTOR_NOT_ENABLED;
    return result;
}

}  // namespace vekta
