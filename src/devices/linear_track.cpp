// The linear track's operations: status reads, enable, origin, positioning
// and speed, stop, error clearing, and the waits for the end of a motion.

#include "vekta/devices/linear_track.hpp"

#include "linear_track_regs.hpp"

#include "../robot/api_line.hpp"

#include "vekta/utils/interrupt.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vekta {

namespace {

// Turns track operations into register writes, followed in most cases by a read of neighbouring
// state registers whose values are then taken from the cached status_. Enable, origin and
// positioning let an error found there outrank the write's own code. A move is refused when the
// state read shows that the track is not at origin, so the origin run comes first. status_m_
// guards the cached status and state_m_ the cached speed. wait_track polls for the end of both
// kinds of motion.
constexpr double kPollSec = 0.1;
// Failed reads are counted in a row: ten are tolerated, the eleventh ends the wait with
// CHECK_FAILED, and one good read starts the count again.
constexpr int kMaxFailedReads = 10;
constexpr double kStopWaitSec = 100;
constexpr double kOriginWaitSec = 10;
// One read brings everything wait_track tests, so its decisions rest on values from the same
// exchange.
constexpr int kWaitWindowAddr = track_reg::STATUS;
constexpr int kWaitWindowRegs = 5;  // status, error, enabled, at origin, sci
constexpr int kStateWindowAddr = track_reg::ERROR;
constexpr int kStateWindowRegs = 3;  // error, enabled, at origin

// The position takes two registers, so a window that starts there with only one is refused. Any
// other window must start between STATUS and SCO, both included, and hold at least one register.
bool window_ok(const LinearTrackWindow& w) {
    return (w.addr == track_reg::POSITION && w.number_of_registers >= 2) ||
           (w.addr >= track_reg::STATUS && w.addr <= track_reg::SCO && w.number_of_registers >= 1);
}

}  // namespace

// An empty result means go on; a value means the operation ends now with that code. Callers must
// test for presence, not for nonzero, because the simulation check is given 0 as its code.
std::optional<int> Track::begin_operation() {
    if (auto refused = vekta_is_connected()) return refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return skipped;
    // Once the rate is wrong every exchange would fail on it again (a silent
    // bus costs a timeout each time): give up before the first one.
    if (const int baud = baud_check(); baud != 0) return baud;
    return std::nullopt;
}

// Returns a copy made under the lock, so a caller can look at several fields without another
// thread changing them in between.
LinearTrackStatus Track::linear_track_status() const {
    std::lock_guard lock(status_m_);
    return status_;
}

int Track::linear_track_error_code() const {
    std::lock_guard lock(status_m_);
    return status_.error;
}

void Track::set_linear_track_error_code(int error) {
    std::lock_guard lock(status_m_);
    status_.error = error;
}

// A bad window throws before the connection is looked at. The returned status is the cached one in
// every case, so after a refused or failed read its fields can be older values and the code has to
// be checked first.
std::pair<int, LinearTrackStatus> Track::get_linear_track_registers(const LinearTrackWindow& window) {
    if (!window_ok(window)) throw std::invalid_argument(LinearTrackArgText::WINDOW);
    if (auto refused = vekta_is_connected()) return {*refused, linear_track_status()};
    if (auto skipped = vekta_is_not_simulation_mode(0)) return {*skipped, linear_track_status()};
    const int code = read_window(window.addr, window.number_of_registers);
    return {code, linear_track_status()};
}

// Reads n registers at addr and lets field pick its value out of the status copy. When the read
// fails, that value is the cached one, returned next to the error code.
template <class T, class F>
std::pair<int, T> Track::single(int addr, int n, F field) {
    const auto [code, st] = get_linear_track_registers({.addr = addr, .number_of_registers = n});
    return {code, field(st)};
}

std::pair<int, int> Track::get_linear_track_pos() {
    return single<int>(track_reg::POSITION, 2, [](const LinearTrackStatus& s) { return s.pos; });
}
std::pair<int, int> Track::get_linear_track_status() {
    return single<int>(track_reg::STATUS, 1, [](const LinearTrackStatus& s) { return s.status; });
}
std::pair<int, int> Track::get_linear_track_error() {
    return single<int>(track_reg::ERROR, 1, [](const LinearTrackStatus& s) { return s.error; });
}
std::pair<int, int> Track::get_linear_track_is_enabled() {
    return single<int>(track_reg::ENABLED, 1, [](const LinearTrackStatus& s) { return s.is_enabled; });
}
std::pair<int, int> Track::get_linear_track_on_zero() {
    return single<int>(track_reg::ON_ZERO, 1, [](const LinearTrackStatus& s) { return s.on_zero; });
}
std::pair<int, int> Track::get_linear_track_sci() {
    return single<int>(track_reg::SCI, 1, [](const LinearTrackStatus& s) { return s.sci; });
}
std::pair<int, std::array<int, 2>> Track::get_linear_track_sco() {
    return single<std::array<int, 2>>(track_reg::SCO, 1, [](const LinearTrackStatus& s) { return s.sco; });
}

int Track::set_linear_track_enable(bool enable) {
    if (auto done = begin_operation()) return *done;
    const int code = write_registers(track_reg::ENABLE, {enable ? 1 : 0});
    const int code2 = read_window(kStateWindowAddr, kStateWindowRegs);
    const auto st = linear_track_status();
    // All four conditions must hold, so disabling, a failed write or a reported error each mark
    // the session as not enabled.
    set_session_enabled(code == 0 && st.error == 0 && enable && st.is_enabled == 1);
    VEKTA_API_LINE(code, "API -> set_linear_track_enable(enable={}) -> code1={}, code2={}, err={}, enabled={}, zero={}",
                   enable, code, code2, st.error, st.is_enabled, st.on_zero);
    return st.error != 0 ? APIState::LINEAR_TRACK_HAS_FAULT : code;
}

int Track::set_linear_track_back_origin(bool wait, const LinearTrackOriginOptions& options) {
    if (auto done = begin_operation()) return *done;
    int code = write_single(track_reg::BACK_ORIGIN, 1);
    const int code2 = read_window(kStateWindowAddr, kStateWindowRegs);
    const auto st = linear_track_status();
    VEKTA_API_LINE(code, "API -> set_linear_track_back_origin() -> code1={}, code2={}, err={}, enabled={}, zero={}",
                   code, code2, st.error, st.is_enabled, st.on_zero);
    // Only an accepted command is waited for, and the result of the wait then replaces the write's
    // code.
    if (code == 0 && wait) code = wait_track(true, options.timeout);
    if (options.auto_enable) {
        const int enabled = set_linear_track_enable(true);
        // A failed or timed-out origin stays the result; the enable's counts once the origin succeeded.
        if (code == 0) code = enabled;
    }
    // The error is fetched afresh because st was copied before the wait and the enable, either of
    // which may have brought a new one.
    return linear_track_error_code() != 0 ? APIState::LINEAR_TRACK_HAS_FAULT : code;
}

int Track::set_linear_track_pos(double pos, std::optional<double> speed, bool wait, std::optional<double> timeout,
                                const LinearTrackMoveOptions& options) {
    const double counts = std::trunc(pos * track_reg::COUNTS_PER_MM);
    // NaN compares false against both limits, so it needs the finite check. The range check in
    // turn must come before the cast to 32 bits below, which is undefined for a value that does
    // not fit.
    if (!std::isfinite(counts) || counts < std::numeric_limits<std::int32_t>::min() ||
        counts > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument("pos must be a finite number of millimetres within the track's range");
    // The same test is made in set_linear_track_speed, but that call comes after the track may
    // have been enabled. Checking here makes a bad speed throw before anything is sent.
    if (speed) {
        const double c = std::trunc(*speed * track_reg::SPEED_COUNTS_PER_MM_S);
        if (!std::isfinite(c) || c < 0 || c > 0xFFFF)
            throw std::invalid_argument("speed must be a finite number of mm/s within the track's range");
    }
    if (auto done = begin_operation()) return *done;
    const int check = read_window(kStateWindowAddr, kStateWindowRegs);
    if (check == 0 && linear_track_status().on_zero != 1) {
        VLOG_WARNING("linear track is not on zero, please set linear track back to origin");
        return APIState::LINEAR_TRACK_NOT_INIT;
    }
    // A failed state read counts as not enabled. The result of the enable is not used here; the
    // write and the state read after it decide the outcome.
    if (options.auto_enable && (check != 0 || linear_track_status().is_enabled != 1)) set_linear_track_enable(true);
    if (speed) {
        double last = 0;
        {
            // The cached speed is copied out and the lock released at once, because
            // set_linear_track_speed takes the same mutex to store the new speed.
            std::lock_guard lock(state_m_);
            last = caches_.linear_track_speed;
        }
        if (*speed != last) set_linear_track_speed(*speed);
    }
    // The signed count is reinterpreted as two's complement and sent high word first. 70000 goes
    // out as 1 and 4464, and -2 as 65535 and 65534.
    const auto target = static_cast<std::uint32_t>(static_cast<std::int32_t>(counts));
    const int code = write_registers(track_reg::TARGET, {int(target >> 16), int(target & 0xFFFF)});
    read_window(kStateWindowAddr, kStateWindowRegs);
    const auto st = linear_track_status();
    VEKTA_API_LINE(code, "API -> set_linear_track_pos(pos={}) -> code={}, err={}, enabled={}, zero={}", pos, code,
                   st.error, st.is_enabled, st.on_zero);
    // wait_track tests the error itself, so its result is returned as it is.
    if (code == 0 && wait) return wait_track(false, timeout);
    return st.error != 0 ? APIState::LINEAR_TRACK_HAS_FAULT : code;
}

// Zero is a valid speed. The cache takes the caller's mm/s value, not the counts, and only after a
// successful write, so a speed that failed to go out is not mistaken for the current one by the
// next move.
int Track::set_linear_track_speed(double speed) {
    const double counts = std::trunc(speed * track_reg::SPEED_COUNTS_PER_MM_S);
    if (!std::isfinite(counts) || counts < 0 || counts > 0xFFFF)
        throw std::invalid_argument("speed must be a finite number of mm/s within the track's range");
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    const int code = write_registers(track_reg::SPEED, {int(counts)});
    if (code == 0) {
        std::lock_guard lock(state_m_);
        caches_.linear_track_speed = speed;
    }
    VEKTA_API_LINE(code, "API -> set_linear_track_speed(speed={}) -> code={}", speed, code);
    return code;
}

int Track::set_linear_track_stop() {
    if (auto done = begin_operation()) return *done;
    const int code = write_registers(track_reg::STOP, {1});
    // Two registers from STATUS bring the status and the error together. Both only go to the log:
    // the result is the code of the stop write alone.
    const int code2 = read_window(track_reg::STATUS, 2);
    const auto st = linear_track_status();
    VEKTA_API_LINE(code, "API -> set_linear_track_stop() -> code={}, code2={}, status={}, err={}", code, code2,
                   st.status, st.error);
    return code;
}

int Track::clean_linear_track_error() {
    if (auto done = begin_operation()) return *done;
    // Cleared before the exchange because a failed read-back returns the cached error. The old
    // number would then look like an error that the track still reports.
    set_linear_track_error_code(0);
    const int code = write_registers(track_reg::CLEAR_ERROR, {1});
    const auto [code2, err] = get_linear_track_error();
    VEKTA_API_LINE(code, "API -> clean_linear_track_error -> code={}, code2={}, err={}", code, code2, err);
    // As for enable and position: an error the track still reports outweighs the write's code.
    return err != 0 ? APIState::LINEAR_TRACK_HAS_FAULT : code;
}

// Polls until the motion ends: for an origin run when on_zero is 1, otherwise when bit 0 of the
// status is clear, so status 2 is finished and status 3 is not. A timeout that is absent, not
// finite or not positive gives way to 10 s for the origin and 100 s for a move.
int Track::wait_track(bool origin, std::optional<double> timeout) {
    const double fallback = origin ? kOriginWaitSec : kStopWaitSec;
    const double limit = (timeout && std::isfinite(*timeout) && *timeout > 0) ? *timeout : fallback;
    const auto epoch = session_epoch();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    int failures = 0;
    while (connected() && !interrupt_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        if (read_window(kWaitWindowAddr, kWaitWindowRegs) == 0) {
            failures = 0;
            const auto st = linear_track_status();
            // The order matters: a low sci is reported ahead of an error, and either one ahead of
            // success, even if the track has already come to rest.
            if (st.sci == 0) return APIState::LINEAR_TRACK_SCI_IS_LOW;
            if (st.error != 0) return APIState::LINEAR_TRACK_HAS_FAULT;
            if (origin ? st.on_zero == 1 : (st.status & 1) == 0) return 0;
        } else if (++failures > kMaxFailedReads) {
            return APIState::CHECK_FAILED;
        }
        // The time left is worked out again because the read itself takes time. With 0.03 s left
        // the sleep lasts 0.03 s instead of 0.1 s, so it does not run past the deadline.
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !sleep_in_session(std::min(kPollSec, left), epoch)) break;
    }
    // A passed deadline, a lost connection, an interrupt and a sleep cut short all end here with
    // the same code.
    return APIState::WAIT_FINISH_TIMEOUT;
}

}  // namespace vekta
