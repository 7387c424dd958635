/*
 * Simulates a gripper that answers Modbus requests. No thread moves it: the position is brought up
 * to date from the elapsed time when a request or an in-process read arrives. A request passes
 * through handle(), which advances the motion, applies a due fault, checks the addresses and then
 * reads registers or stores values and runs their effects. The two concrete grippers differ in
 * speed, status word and the way an error is cleared. One mutex guards the state, and the helpers
 * that advance, read or apply writes expect it to be held.
 */
#include "vekta_sim/gripper_devices.hpp"

#include <algorithm>
#include <cmath>

namespace vekta::sim {

namespace {
namespace Reg {
constexpr std::uint16_t STATUS = 0x0000;
constexpr std::uint16_t ERROR_CODE = 0x000F;
constexpr std::uint16_t ENABLE = 0x0100;
constexpr std::uint16_t MODE = 0x0101;
constexpr std::uint16_t CLEAR_ERROR = 0x0109;
constexpr std::uint16_t SPEED = 0x0303;
constexpr std::uint16_t TARGET_HI = 0x0700;
constexpr std::uint16_t TARGET_LO = 0x0701;
constexpr std::uint16_t POSITION_HI = 0x0702;
constexpr std::uint16_t POSITION_LO = 0x0703;
constexpr std::uint16_t VERSION = 0x0801;
constexpr std::uint16_t SET_ZERO = 0x0817;
}  // namespace Reg

constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;
// A stuck gripper creeps at this rate and stops short of its target.
constexpr double kCreepPerSecond = 3;
constexpr double kStuckShortBy = 5;
// An erring gripper fails this long after its move starts.
constexpr std::chrono::milliseconds kErrorAfter{100};

// Echoes the slave address and sets the top bit of the function code, so a failed function 3
// answers 0x83. Needs at least two bytes, which handle() checks first.
Bytes exception(ByteView q, std::uint8_t code) { return {q[0], std::uint8_t(q[1] | kExceptionFlag), code}; }
// Reads the high byte first and does no bounds check; callers test the frame length before.
std::uint16_t u16_at(ByteView q, std::size_t i) { return std::uint16_t((q[i] << 8) | q[i + 1]); }
void put16(Bytes& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
}  // namespace

// Names must match exactly; an unknown one gives no value, which differs from the valid name
// "none".
std::optional<DeviceFaultKind> device_fault_kind(std::string_view name) {
    if (name == "none") return DeviceFaultKind::None;
    if (name == "stuck") return DeviceFaultKind::Stuck;
    if (name == "error") return DeviceFaultKind::Error;
    if (name == "silent") return DeviceFaultKind::Silent;
    return std::nullopt;
}

std::optional<ToolGripper> tool_gripper_kind(std::string_view name) {
    if (name == "standard") return ToolGripper::Standard;
    if (name == "glim") return ToolGripper::Glim;
    if (name == "none") return ToolGripper::None;
    return std::nullopt;
}

GripperSlave::GripperSlave(std::array<std::uint16_t, 3> version, int speed, int position, double units_per_speed,
                           int fault_error_code)
    : pos_(position),
      target_(position),
      last_(Clock::now()),
      units_per_speed_(units_per_speed),
      fault_error_code_(fault_error_code) {
    // The keys of regs_ are the address map that holds() tests, so a register missing here is
    // answered as an illegal address. Status, error code and position get their values from live
    // state in read_locked(), not from these zeros.
    for (auto r : {Reg::STATUS, Reg::ERROR_CODE, Reg::ENABLE, Reg::MODE, Reg::CLEAR_ERROR, Reg::TARGET_HI,
                   Reg::TARGET_LO, Reg::POSITION_HI, Reg::POSITION_LO, Reg::SET_ZERO})
        regs_[r] = 0;
    regs_[Reg::SPEED] = std::uint16_t(speed);
    const auto t = static_cast<std::uint32_t>(position);
    // A 32-bit target is split over two registers: 70000 becomes 1 in the high one and 4464 in the
    // low one.
    regs_[Reg::TARGET_HI] = std::uint16_t(t >> 16);
    regs_[Reg::TARGET_LO] = std::uint16_t(t);
    for (std::uint16_t i = 0; i < 3; ++i) regs_[std::uint16_t(Reg::VERSION + i)] = version[i];
}

void GripperSlave::set_fault(DeviceFaultKind fault) {
    std::lock_guard lock(m_);
    fault_ = fault;
}
void GripperSlave::set_object(std::optional<int> position) {
    std::lock_guard lock(m_);
    object_ = position;
}
void GripperSlave::set_error(int code) {
    std::lock_guard lock(m_);
    // Accounts for the movement up to this moment before the error stops it.
    advance(Clock::now());
    error_code_ = code;
    if (code != 0) {
        enabled_ = false;
        motion_ = Motion::Stopped;
    }
}
// Rounds the position left by the last advance and does not advance it, so polling this alone
// shows no movement.
int GripperSlave::position() const {
    std::lock_guard lock(m_);
    return static_cast<int>(std::lround(pos_));
}
int GripperSlave::target() const {
    std::lock_guard lock(m_);
    return target_;
}
int GripperSlave::error_code() const {
    std::lock_guard lock(m_);
    return error_code_;
}
bool GripperSlave::enabled() const {
    std::lock_guard lock(m_);
    return enabled_;
}
int GripperSlave::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}
// Direct read for in-process callers: it is not counted in requests_ and works even when the
// Silent fault keeps the bus quiet.
std::optional<std::uint16_t> GripperSlave::read(std::uint16_t addr) {
    std::lock_guard lock(m_);
    advance(Clock::now());
    if (!holds(addr)) return std::nullopt;
    return read_locked(addr);
}

bool GripperSlave::holds(std::uint16_t addr) const { return regs_.count(addr) > 0; }

// Brings the state up to `now`. Call it before reading the position or changing anything that
// affects motion, or the elapsed time is credited to the wrong state.
void GripperSlave::advance(Clock::time_point now) {
    const double dt = std::chrono::duration<double>(now - last_).count();
    // Updated even when nothing moves, so idle time is not later counted as travel.
    last_ = now;
    // Completes a delayed enable that after_write() scheduled.
    if (enabled_at_ && now >= *enabled_at_) {
        enabled_ = true;
        enabled_at_.reset();
    }
    if (motion_ != Motion::Moving) return;
    if (error_code_ != 0 || !enabled_) {
        motion_ = Motion::Stopped;
        return;
    }
    const bool stuck = fault_ == DeviceFaultKind::Stuck;
    const double direction = target_ >= pos_ ? 1.0 : -1.0;
    // Five units before the target on the side the move comes from: from 0 to 100 the goal is 95.
    const double goal = stuck ? target_ - direction * kStuckShortBy : target_;
    // With its initial speed of 1500 and 0.5 units per speed, the standard gripper moves 750 units
    // per second.
    const double rate = stuck ? kCreepPerSecond : regs_[Reg::SPEED] * units_per_speed_;
    // Never negative, so a stuck gripper already at 98 with a goal of 95 stays put instead of
    // backing up.
    const double room = std::max(0.0, (goal - pos_) * direction);
    const double next = pos_ + direction * std::min(rate * dt, room);
    // Only movement towards smaller positions can meet the object. The test covers the whole step,
    // so a long gap between requests can't jump past it: from 500 to 290 with an object at 300
    // stops at 300.
    if (object_ && direction < 0 && pos_ >= *object_ && next <= *object_) {
        pos_ = *object_;
        motion_ = Motion::Detected;
        return;
    }
    travelled_ += std::abs(next - pos_);
    pos_ = next;
    // A stuck gripper stays in Moving after it reaches its short goal, so a client polling the
    // status sees no end of the move.
    if (std::abs(pos_ - goal) < 1e-9 && !stuck) motion_ = Motion::Stopped;
}

// Runs the side effects of a write. The value must already be in regs_, because a target is put
// together from there.
void GripperSlave::after_write(std::uint16_t addr, std::uint16_t value, Clock::time_point now) {
    // The concrete gripper decides which write clears an error. Clearing does not enable the
    // gripper again; that takes a new write to ENABLE.
    if (clears_error(addr, value)) {
        error_code_ = 0;
        return;
    }
    switch (addr) {
        case Reg::ENABLE:
            // An enable request is ignored while an error is set. Otherwise it takes effect after
            // enable_delay(), or at once when the delay is zero; a gripper already enabled is left
            // as it is.
            if (value != 0 && error_code_ == 0) {
                if (!enabled_) enabled_at_ = now + enable_delay();
                if (enable_delay().count() == 0) {
                    enabled_ = true;
                    enabled_at_.reset();
                }
            } else if (value == 0) {
                enabled_ = false;
                enabled_at_.reset();
                motion_ = Motion::Stopped;
            }
            break;
        case Reg::TARGET_LO: {
            // Writing the low half starts the move, so the high half must be written before or in
            // the same block. 0xFFFF and 0xFFF6 combine to -10.
            target_ = static_cast<std::int32_t>((std::uint32_t(regs_[Reg::TARGET_HI]) << 16) | regs_[Reg::TARGET_LO]);
            // The target is kept, but enabling the gripper later does not start this move.
            if (!enabled_ || error_code_ != 0) break;
            travelled_ = 0;
            if (fault_ == DeviceFaultKind::Error) {
                // Moves a little, then fails (checked on the next read).
                motion_ = Motion::Moving;
                error_at_ = now + kErrorAfter;
            } else {
                // A target already reached goes straight to Stopped, except for a stuck gripper,
                // which reports Moving even then.
                motion_ = (std::abs(pos_ - target_) < 1e-9 && fault_ != DeviceFaultKind::Stuck) ? Motion::Stopped
                                                                                                : Motion::Moving;
            }
            break;
        }
        case Reg::SET_ZERO:
            // Only the position is reset; the target stays as it was.
            if (value == 1) pos_ = 0;
            break;
        default:
            break;
    }
}

// Callers check holds() first, since the default branch would add an unknown address to regs_ and
// so make it valid.
std::uint16_t GripperSlave::read_locked(std::uint16_t addr) {
    const auto pos = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(pos_)));
    switch (addr) {
        case Reg::STATUS:
            return status_word({motion_, enabled_, enabled_at_.has_value(), error_code_});
        case Reg::ERROR_CODE:
            return std::uint16_t(error_code_);
        case Reg::POSITION_HI:
            return std::uint16_t(pos >> 16);
        case Reg::POSITION_LO:
            return std::uint16_t(pos);
        default:
            return regs_[addr];
    }
}

// No value means no reply at all, as for a silent device or a frame too short for a function code.
// Other failures are answered with an exception frame. The length checks count no checksum bytes.
std::optional<Bytes> GripperSlave::handle(ByteView q) {
    std::lock_guard lock(m_);
    if (fault_ == DeviceFaultKind::Silent || q.size() < 2) return std::nullopt;
    // Requests that end in an exception are counted too.
    ++requests_;
    const auto now = Clock::now();
    advance(now);
    // The Error fault is applied after the advance, so the gripper has really moved before it
    // fails, and the deadline is cleared so that it fires once per move.
    if (error_at_ && now >= *error_at_) {
        error_at_.reset();
        error_code_ = fault_error_code_;
        enabled_ = false;
        motion_ = Motion::Stopped;
    }
    const std::uint8_t fc = q[1];
    // Adds in 32 bits so that a range running past 0xFFFF is refused and does not wrap to address
    // 0.
    const auto all_held = [&](std::uint32_t addr, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            if (addr + i > 0xFFFF || !holds(std::uint16_t(addr + i))) return false;
        return true;
    };
    switch (fc) {
        case 3: {
            if (q.size() != 6) return exception(q, kIllegalValue);
            const std::uint16_t addr = u16_at(q, 2), n = u16_at(q, 4);
            // 125 registers are 250 bytes, which still fits the one-byte count in the reply.
            if (n < 1 || n > 125) return exception(q, kIllegalValue);
            if (!all_held(addr, n)) return exception(q, kIllegalAddress);
            Bytes out = {q[0], fc, std::uint8_t(2 * n)};
            for (std::uint16_t i = 0; i < n; ++i) put16(out, read_locked(std::uint16_t(addr + i)));
            return out;
        }
        case 6: {
            if (q.size() != 6) return exception(q, kIllegalValue);
            const std::uint16_t addr = u16_at(q, 2), value = u16_at(q, 4);
            if (!all_held(addr, 1)) return exception(q, kIllegalAddress);
            regs_[addr] = value;
            after_write(addr, value, now);
            return Bytes(q.begin(), q.end());
        }
        case 16: {
            if (q.size() < 7) return exception(q, kIllegalValue);
            const std::uint16_t addr = u16_at(q, 2), n = u16_at(q, 4);
            // Register count, byte count and frame length must agree: two registers mean a count
            // of 4 and 11 bytes in total.
            if (n < 1 || n > 123 || q[6] != 2 * n || q.size() != 7u + 2u * n) return exception(q, kIllegalValue);
            // Checked for the whole range before anything is stored, so a refused write changes
            // nothing.
            if (!all_held(addr, n)) return exception(q, kIllegalAddress);
            // The full block is stored before the first effect runs; the effects then follow in
            // ascending address order.
            for (std::uint16_t i = 0; i < n; ++i) regs_[std::uint16_t(addr + i)] = u16_at(q, 7 + 2 * i);
            for (std::uint16_t i = 0; i < n; ++i) after_write(std::uint16_t(addr + i), u16_at(q, 7 + 2 * i), now);
            return Bytes(q.begin(), q.begin() + 6);
        }
        default:
            return exception(q, kIllegalFunction);
    }
}

// --- the two grippers ------------------------------------------------------------------------------

namespace {
constexpr int kStandardSpeed = 1500;
constexpr double kStandardUnitsPerSpeed = 0.5;
constexpr int kStandardFaultCode = 11;  // current over limit
constexpr int kGlimSpeed = 2000;
constexpr double kGlimUnitsPerSpeed = 0.05;
constexpr int kGlimFaultCode = 11;  // current over limit
constexpr int kToolBaud = 2000000;
}  // namespace

StandardGripperSlave::StandardGripperSlave(std::array<std::uint16_t, 3> version, int position)
    : GripperSlave(version, kStandardSpeed, position, kStandardUnitsPerSpeed, kStandardFaultCode) {}

// Carries the motion only. An error shows as 0 once the gripper has stopped, so clients must read
// ERROR_CODE as well.
std::uint16_t StandardGripperSlave::status_word(const Snapshot& s) const {
    switch (s.motion) {
        case Motion::Moving:
            return 1;
        case Motion::Detected:
            return 2;
        default:
            return 0;
    }
}

bool StandardGripperSlave::clears_error(std::uint16_t addr, std::uint16_t value) const {
    return addr == Reg::CLEAR_ERROR && value == 1;
}

GlimGripperSlave::GlimGripperSlave(std::array<std::uint16_t, 3> version, int position)
    : GripperSlave(version, kGlimSpeed, position, kGlimUnitsPerSpeed, kGlimFaultCode) {}

// Motion is in the two low bits and the enable state in the next two: moving while enabled is 1 |
// (2 << 2) = 9. An error replaces the motion value with 3.
std::uint16_t GlimGripperSlave::status_word(const Snapshot& s) const {
    int motion = 0;
    if (s.error_code != 0)
        motion = 3;
    else if (s.motion == Motion::Moving)
        motion = 1;
    else if (s.motion == Motion::Detected)
        motion = 2;
    const int enable = s.enabled ? 2 : s.enabling ? 1 : 0;
    return std::uint16_t(motion | (enable << 2));
}

// This gripper clears an error by a zero written to the error register itself, not through
// CLEAR_ERROR.
bool GlimGripperSlave::clears_error(std::uint16_t addr, std::uint16_t value) const {
    return addr == Reg::ERROR_CODE && value == 0;
}

// Adds nothing to the bus when the option is None. The fault is set before the device is added, so
// it applies from the first request.
void register_gripper_devices(ModbusBuses& buses, const GripperDeviceOptions& options) {
    std::shared_ptr<GripperSlave> device;
    if (options.tool_gripper == ToolGripper::Standard) device = std::make_shared<StandardGripperSlave>();
    if (options.tool_gripper == ToolGripper::Glim) device = std::make_shared<GlimGripperSlave>();
    if (!device) return;
    device->set_fault(options.fault);
    buses.add_slave(kToolHost, kGripperSlave, device, kToolBaud);
}

}  // namespace vekta::sim
