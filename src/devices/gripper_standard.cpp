// The standard gripper: the public operations, which pick the Modbus path
// (slave 8 on the tool bus) or the register path (tool registers of bus id
// 8), and the Modbus path itself.

#include "vekta/devices/gripper.hpp"

#include "../robot/api_line.hpp"
#include "gripper_args.hpp"
#include "utils/console.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vekta {

using namespace gripper_detail;

namespace {
// Runs the standard gripper's operations over one of two paths that is_modbus selects. An
// operation checks the connection, takes the tool bus lock and checks the baud rate before it
// talks to the device. On the Modbus path a write is followed by an error read, and the fault kept
// in gripper_error_code_ outranks the write's own code. Enable state, speed and version numbers
// are cached under state_m_, a lock separate from the bus lock. Positioning gives the bus back
// before it starts to wait.
constexpr int kTool = VCONF::TGPIO_HOST_ID;
// Registers of the standard gripper (slave 8).
constexpr int kStatusReg = 0x0000;
// The index of a register in this table is also the index of its number in the cached version
// array.
constexpr int kVersionRegs[] = {0x0801, 0x0802, 0x0803};  // major, minor, revision
// Error codes from here on are the gripper's notices, not faults.
constexpr int kFirstNoticeCode = 128;
// A one-register read answers code, host, slave, function, byte count, two data bytes.
constexpr std::size_t kOneRegisterReply = 7;
}  // namespace

// --- cached device state ---------------------------------------------------------------------------

bool Gripper::gripper_is_enabled() const {
    // The flag follows acknowledged Modbus enable commands and is cleared when a Modbus error read
    // finds a fault. The register path does not update it.
    std::lock_guard lock(state_m_);
    return caches_.gripper_is_enabled;
}
// Holds the speed as the caller gave it, fraction included, once a Modbus write of it succeeded. A
// fault puts it back to 0, so the next move with a nonzero speed sends the speed again.
double Gripper::gripper_speed() const {
    std::lock_guard lock(state_m_);
    return caches_.gripper_speed;
}
// A part equal to -1 counts as not yet read for gripper_is_support_status.
std::array<int, 3> Gripper::gripper_version_numbers() const {
    std::lock_guard lock(state_m_);
    return caches_.gripper_version_numbers;
}
bool Gripper::glim_gripper_is_enabled() const {
    std::lock_guard lock(state_m_);
    return caches_.glim_gripper_is_enabled;
}
double Gripper::glim_gripper_speed() const {
    std::lock_guard lock(state_m_);
    return caches_.glim_gripper_speed;
}
int Gripper::glim_gripper_error_code() const {
    std::lock_guard lock(state_m_);
    return caches_.glim_gripper_error_code;
}

// --- Modbus path -------------------------------------------------------------------------------------

int Gripper::gripper_baud_check() { return checkset_modbus_baud(default_baud(BaudDevice::GRIPPER)); }

// Hands over the code with an empty value list, so the reply's bytes are not judged here. The raw
// register reads below therefore check the reply length themselves before they index into it.
int Gripper::normalise(int code) { return check_modbus_code(RawReply{code, {}}, 2, true, kTool); }

// Returns the number as the gripper reported it but stores only those below 128. A notice such as
// 130 comes back as {0, 130} and leaves gripper_error_code_ as it was, while a 0 clears a stored
// fault. A failed read changes nothing either, so an earlier fault stays in force.
std::pair<int, int> Gripper::modbus_read_errcode() {
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, 0};
    const auto r = cmd->gripper_modbus_get_errcode();
    const int code = normalise(r.code);
    if (code != 0) return {code, 0};
    const int err = static_cast<int>(r.values.at(0));
    if (err < kFirstNoticeCode) {
        gripper_error_code_ = err;
        if (err != 0) {
            // A fault makes the cached enable and speed worthless. Clearing them makes
            // modbus_set_position send both again instead of skipping them as already set.
            std::lock_guard lock(state_m_);
            caches_.gripper_is_enabled = false;
            caches_.gripper_speed = 0;
        }
    }
    return {0, err};
}

// Common end of the Modbus writes. The callers already hold the bus lock and have checked the baud
// rate, so the write and the error read after it stay together. on_success, which may be null,
// runs only when the write succeeded and no fault is stored.
int Gripper::modbus_write(const std::string& what, const std::function<RawReply(VobusCmd&)>& write,
                          bool reset_stored_error, const std::function<void()>& on_success) {
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const RawReply r = write(*cmd);
    // This has to come before the error read. The read then stores any fault the gripper still
    // reports; but if it failed or returned a notice, the old fault would stay and a successful
    // clean would end as END_EFFECTOR_HAS_FAULT.
    if (reset_stored_error) gripper_error_code_ = 0;
    const auto [code2, err] = modbus_read_errcode();
    VEKTA_API_LINE(r.code, "API -> {} -> code={}, code2={}, err={}", what, r.code, code2, err);
    const int code = normalise(r.code);
    // code2 is only logged: a failed error read does not by itself fail a write that went through,
    // though a fault stored earlier still does.
    if (gripper_error_code_ != 0) return APIState::END_EFFECTOR_HAS_FAULT;
    if (code == 0 && on_success) on_success();
    return code;
}

// Reads the position first and the error second, so the fault check covers the moment after the
// position was taken. A stored fault outranks a failed position read, and the position is empty in
// every result whose code is not 0.
std::pair<int, std::optional<int>> Gripper::modbus_read_position() {
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, std::nullopt};
    const auto r = cmd->gripper_modbus_get_pos();
    const int code = normalise(r.code);
    const auto [code2, err] = modbus_read_errcode();
    (void)err;
    if (gripper_error_code_ != 0) return {APIState::END_EFFECTOR_HAS_FAULT, std::nullopt};
    if (code != 0) return {code, std::nullopt};
    // A notice (128 and above) is no fault: the position stands.
    if (code2 != 0) return {code2, std::nullopt};
    return {0, static_cast<int>(r.values.at(0))};
}

// Takes no lock itself: get_gripper_status and wait_by_status hold the bus around the call.
std::pair<int, int> Gripper::modbus_read_status() {
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, 0};
    const auto r = cmd->gripper_modbus_r16s(kStatusReg, 1);
    int code = normalise(r.code);
    if (code != 0) return {code, 0};
    // A short or exception answer carries no status word.
    if (r.size() != kOneRegisterReply) return {APIState::RES_LENGTH_ERROR, 0};
    // The size counts the leading code but the values do not, which puts the two data bytes at 4
    // and 5, high byte first. Bytes 0x01 and 0x02 give 258.
    return {0, (r.values[4] << 8) | r.values[5]};
}

// A part that fails shows as "*" and keeps its earlier cached number. If 3 and 1 are read but the
// middle part fails, the text is "3.*.1" and the code is that of the failed part; with several
// failures the last one's code is returned.
std::pair<int, std::string> Gripper::read_gripper_version() {
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, "*.*.*"};
    int code = 0;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < std::size(kVersionRegs); ++i) {  // every part is read, even after a failure
        const auto r = cmd->gripper_modbus_r16s(kVersionRegs[i], 1);
        int c = normalise(r.code);
        if (c == 0 && r.size() != kOneRegisterReply) c = APIState::RES_LENGTH_ERROR;
        if (c == 0) {
            const int v = (r.values[4] << 8) | r.values[5];
            {
                std::lock_guard lock(state_m_);
                caches_.gripper_version_numbers[i] = v;
            }
            parts.push_back(std::to_string(v));
        } else {
            parts.emplace_back("*");
            code = c;
        }
    }
    return {code, fmt::format("{}", fmt::join(parts, "."))};
}

// --- public operations -----------------------------------------------------------------------------------

std::pair<int, int> Gripper::get_gripper_status() {
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    auto held = bus_lock(kTool);
    if (int c = gripper_baud_check()) return {c, 0};
    return modbus_read_status();
}

std::pair<int, std::string> Gripper::get_gripper_version() {
    if (auto refused = vekta_is_connected()) return {*refused, "*.*.*"};
    // A simulated robot reports success with no version, and the cached numbers stay unchanged.
    if (check_is_simulation_robot()) return {0, "*.*.*"};
    auto held = bus_lock(kTool);
    if (int c = gripper_baud_check()) return {c, "*.*.*"};
    return read_gripper_version();
}

// Goes to the device only while a cached part is -1, so later calls cost no bus traffic. The
// result of that read is not looked at: a part that is still -1 means no support. The arrays
// compare from the major number down, so {3, 5, 0} counts as newer than {3, 4, 9}.
bool Gripper::gripper_is_support_status() {
    auto v = gripper_version_numbers();
    if (v[0] == -1 || v[1] == -1 || v[2] == -1) {
        get_gripper_version();
        v = gripper_version_numbers();
    }
    if (v[0] == -1 || v[1] == -1 || v[2] == -1) return false;
    return v >= GRIPPER_STATUS_SINCE;
}

// The register path returns the command's own code, without an error read and without touching the
// cache. On the Modbus path the cached flag changes only after a successful write, for enabling
// and disabling alike.
int Gripper::set_gripper_enable(bool enable, bool is_modbus) {
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    auto held = bus_lock(kTool);
    if (int c = gripper_baud_check()) return c;
    if (!is_modbus) {
        auto cmd = arm_cmd();
        if (!cmd) return APIState::NOT_CONNECTED;
        const int code = cmd->gripper_set_en(enable ? 1 : 0).code;
        VEKTA_API_LINE(code, "API -> set_gripper_enable(enable={}) -> code={}", py_bool(enable), code);
        return code;
    }
    return modbus_write(
        fmt::format("set_modbus_gripper_enable(enable={})", py_bool(enable)),
        [&](VobusCmd& c) { return c.gripper_modbus_set_en(enable ? 1 : 0); }, false,
        [&] {
            // state_m_ is taken here inside the bus lock. Code that took the two in the opposite
            // order could deadlock with this.
            std::lock_guard lock(state_m_);
            caches_.gripper_is_enabled = enable;
        });
}

int Gripper::set_gripper_mode(int mode, bool is_modbus) {
    // Called only for its exception: a mode outside 0-65535 throws even when the arm is not
    // connected.
    u16(mode, "mode");
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    auto held = bus_lock(kTool);
    if (int c = gripper_baud_check()) return c;
    if (!is_modbus) {
        auto cmd = arm_cmd();
        if (!cmd) return APIState::NOT_CONNECTED;
        const int code = cmd->gripper_set_mode(mode).code;
        VEKTA_API_LINE(code, "API -> set_gripper_mode(mode={}) -> code={}", mode, code);
        return code;
    }
    return modbus_write(
        fmt::format("set_modbus_gripper_mode(mode={})", mode),
        [&](VobusCmd& c) { return c.gripper_modbus_set_mode(mode); }, false, nullptr);
}

// The device gets the truncated value while the cache keeps the caller's. A speed of 1500.7 sends
// 1500 and caches 1500.7, so the same 1500.7 given later to modbus_set_position compares equal and
// is not sent again.
int Gripper::set_gripper_speed(double speed, bool is_modbus) {
    const int value = u16(speed, "speed");
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    auto held = bus_lock(kTool);
    if (int c = gripper_baud_check()) return c;
    if (!is_modbus) {
        auto cmd = arm_cmd();
        if (!cmd) return APIState::NOT_CONNECTED;
        const int code = cmd->gripper_set_posspd(value).code;
        VEKTA_API_LINE(code, "API -> set_gripper_speed(speed={}) -> code={}", speed, code);
        return code;
    }
    return modbus_write(
        fmt::format("set_modbus_gripper_speed(speed={})", speed),
        [&](VobusCmd& c) { return c.gripper_modbus_set_posspd(value); }, false,
        [&] {
            std::lock_guard lock(state_m_);
            caches_.gripper_speed = speed;
        });
}

// Frame for commands that have no argument to check and no state to cache. Exactly one of the two
// callables runs, and only after the guards, the lock and the baud check have passed. The plain
// one returns a bare code, while the Modbus one returns the reply that modbus_write needs.
int Gripper::plain_or_modbus(bool is_modbus, std::string_view api, const std::function<int(VobusCmd&)>& plain,
                             const std::string& modbus_what, const std::function<RawReply(VobusCmd&)>& modbus,
                             bool reset_stored_error) {
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    auto held = bus_lock(kTool);
    if (int c = gripper_baud_check()) return c;
    if (!is_modbus) {
        auto cmd = arm_cmd();
        if (!cmd) return APIState::NOT_CONNECTED;
        const int code = plain(*cmd);
        VEKTA_API_LINE(code, "API -> {} -> code={}", api, code);
        return code;
    }
    return modbus_write(modbus_what, modbus, reset_stored_error, nullptr);
}

int Gripper::set_gripper_zero(bool is_modbus) {
    return plain_or_modbus(
        is_modbus, "set_gripper_zero", [](VobusCmd& c) { return c.gripper_set_zero().code; }, "set_modbus_gripper_zero",
        [](VobusCmd& c) { return c.gripper_modbus_set_zero(); }, false);
}

// The final true makes the Modbus path forget the stored fault. The register path leaves
// gripper_error_code_ alone until the next error read.
int Gripper::clean_gripper_error(bool is_modbus) {
    return plain_or_modbus(
        is_modbus, "clean_gripper_error", [](VobusCmd& c) { return c.gripper_clean_err().code; },
        "clean_modbus_gripper_error", [](VobusCmd& c) { return c.gripper_modbus_clean_err(); }, true);
}

// Both reads refresh gripper_error_code_, but by different rules: the Modbus read keeps notices
// out of it, while the register read stores whatever number came, or 0 for a reply without values.
std::pair<int, int> Gripper::get_gripper_err_code(bool is_modbus) {
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    if (check_is_simulation_robot()) return {0, 0};
    auto held = bus_lock(kTool);
    if (int c = gripper_baud_check()) return {c, 0};
    return is_modbus ? modbus_read_errcode() : register_read_errcode();
}

std::pair<int, std::optional<int>> Gripper::get_gripper_position(bool is_modbus) {
    if (auto refused = vekta_is_connected()) return {*refused, std::nullopt};
    // A simulated robot gives a real position of 0, not an empty one, so callers see a successful
    // read.
    if (check_is_simulation_robot()) return {0, 0};
    auto held = bus_lock(kTool);
    if (int c = gripper_baud_check()) return {c, std::nullopt};
    return is_modbus ? modbus_read_position() : register_read_position();
}

// The error and stop states are noted before the wait because they decide how its result is read.
// An arm that was already stopped or in error does not keep the gripper from moving, but a stop or
// error that first appears during the wait is returned and cancels the move.
int Gripper::wait_before_move(bool wait_motion) {
    if (!wait_motion) return 0;
    const bool had_error = has_error();
    const bool was_stopped = is_stop();
    const int code = wait_move();
    if (code == 0 || (was_stopped && code == APIState::EMERGENCY_STOP) || (had_error && code == APIState::HAS_ERROR))
        return 0;
    return code;
}

// Bad arguments throw before any waiting starts. The pause and the arm's motion are then waited
// out without the bus lock, which the chosen path takes for itself. The target loses its fraction
// towards zero: 400.9 becomes 400 and -3.7 becomes -3.
int Gripper::set_gripper_position(double pos, bool wait, std::optional<double> speed, bool auto_enable,
                                  std::optional<double> timeout, bool is_modbus, const GripperMoveOptions& options) {
    const int target = pulse_of(pos);
    // The converted value is dropped; the check is made here so that a bad speed throws before the
    // waits. Each path converts the speed again when it sends it.
    if (speed) u16(*speed, "speed");
    wait_until_not_pause();
    if (auto refused = vekta_is_connected()) return *refused;
    if (int c = wait_before_move(options.wait_motion)) return c;
    if (check_is_simulation_robot()) return 0;
    return is_modbus ? modbus_set_position(target, wait, speed, auto_enable, timeout)
                     : register_set_position(target, wait, speed, auto_enable, timeout);
}

int Gripper::modbus_set_position(int target, bool wait, std::optional<double> speed, bool auto_enable,
                                 std::optional<double> timeout) {
    int code = 0;
    {
        auto held = bus_lock(kTool);
        if (int c = gripper_baud_check()) return c;
        auto cmd = arm_cmd();
        if (!cmd) return APIState::NOT_CONNECTED;
        // A failed enable or speed command does not stop the move. It only leaves the cache
        // unchanged, so the next call tries that command again.
        if (auto_enable && !gripper_is_enabled()) {
            if (normalise(cmd->gripper_modbus_set_en(1).code) == 0) {
                std::lock_guard lock(state_m_);
                caches_.gripper_is_enabled = true;
            }
        }
        if (speed && *speed != gripper_speed()) {
            if (normalise(cmd->gripper_modbus_set_posspd(u16(*speed, "speed")).code) == 0) {
                std::lock_guard lock(state_m_);
                caches_.gripper_speed = *speed;
            }
        }
        const RawReply r = cmd->gripper_modbus_set_pos(target);
        VEKTA_API_LINE(r.code, "API -> set_modbus_gripper_position(pos={}) -> code={}", target, r.code);
        // Called for its effect on gripper_error_code_, which the next line tests. A fault found
        // there is returned in place of the move command's own code.
        modbus_read_errcode();
        if (gripper_error_code_ != 0) {
            console::printf("Vekta Gripper ErrorCode: {}", gripper_error_code_.load());
            return APIState::END_EFFECTOR_HAS_FAULT;
        }
        code = normalise(r.code);
    }
    // Without wait, a 0 means only that the move was accepted, not that the gripper arrived. The
    // version read and both waits take the bus lock themselves, which is why they come after the
    // block that held it.
    if (!wait || code != 0) return code;
    // The wait reads the device without holding the bus between polls.
    return gripper_is_support_status() ? wait_by_status(timeout) : wait_by_position(target, timeout);
}

}  // namespace vekta
