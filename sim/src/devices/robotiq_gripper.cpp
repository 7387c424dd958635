/*
 * Simulates a gripper controlled through a three-register request block and watched through a
 * three-register status block. A write updates the request bytes and interprets them as a whole:
 * activate, go to a position, or reset. Movement and activation have no thread; they are worked
 * out from the elapsed time whenever status is read or a request is written. Reading the request
 * block back returns the stored bytes without advancing anything. The private helpers expect the
 * mutex to be held.
 */
#include "vekta_sim/robotiq_gripper.hpp"

#include <algorithm>
#include <cmath>

namespace vekta::sim {

namespace {

constexpr std::uint16_t kRequestBase = 0x03E8;
constexpr std::uint16_t kStatusBase = 0x07D0;
constexpr std::uint16_t kBlockRegisters = 3;

constexpr std::uint8_t kReadHolding = 3;
constexpr std::uint8_t kReadInput = 4;
constexpr std::uint8_t kWriteMultiple = 16;
constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;

// Action request bits.
constexpr std::uint8_t kAct = 0x01;
constexpr std::uint8_t kGto = 0x08;

// gSTA, gOBJ and gFLT values of the manual.
constexpr int kStaReset = 0;
constexpr int kStaActivating = 1;
constexpr int kStaActive = 3;
constexpr int kObjMoving = 0;
constexpr int kObjContactOpening = 1;
constexpr int kObjContactClosing = 2;
constexpr int kObjArrived = 3;
constexpr int kFltActionDelayed = 0x05;
constexpr int kFltActivateFirst = 0x07;

// Finger travel in position units per second at speed byte 0 and 255.
constexpr double kSlowest = 60;
constexpr double kFastest = 450;
constexpr std::uint8_t kMovingCurrent = 10;

Bytes exception(ByteView q, std::uint8_t code) { return {q[0], std::uint8_t(q[1] | 0x80), code}; }

// The whole range must lie inside the block, and an empty range is refused. Two registers from
// 0x07D1 end at the block's limit 0x07D3 and pass; three do not.
bool in_block(std::uint16_t addr, std::uint16_t n, std::uint16_t base) {
    return n >= 1 && addr >= base && addr + n <= base + kBlockRegisters;
}

}  // namespace

std::optional<RobotiqFaultKind> robotiq_fault_kind(std::string_view name) {
    if (name == "none") return RobotiqFaultKind::None;
    if (name == "stall") return RobotiqFaultKind::Stall;
    if (name == "no-activation") return RobotiqFaultKind::NoActivation;
    if (name == "error") return RobotiqFaultKind::Error;
    if (name == "silent") return RobotiqFaultKind::Silent;
    return std::nullopt;
}

// The fingers start fully open and the device is not yet activated.
RobotiqGripper::RobotiqGripper(RobotiqSettings settings) : s_(settings), last_(Clock::now()) { pos_ = s_.open_stop; }

void RobotiqGripper::set_object_at(std::optional<int> position) {
    std::lock_guard lk(m_);
    s_.object_at = position;
}

void RobotiqGripper::set_fault(RobotiqFaultKind kind, int code) {
    std::lock_guard lk(m_);
    s_.fault = kind;
    s_.fault_code = code;
}

std::array<std::uint8_t, 6> RobotiqGripper::request() const {
    std::lock_guard lk(m_);
    return req_;
}

// Not a plain getter: it advances the motion, as a status read over the bus does.
std::array<std::uint8_t, 6> RobotiqGripper::status() {
    std::lock_guard lk(m_);
    return status_locked(Clock::now());
}

// Finishes a due activation first and then moves the fingers by the time since the last call.
void RobotiqGripper::advance(Clock::time_point now) {
    const double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // With the NoActivation fault the state stays at activating, however long the client waits.
    if (sta_ == kStaActivating && activated_at_ && now - *activated_at_ >= s_.activation_time &&
        s_.fault != RobotiqFaultKind::NoActivation) {
        sta_ = kStaActive;
        if (flt_ == kFltActionDelayed) flt_ = 0;
        // The state is active by now, so apply_request() starts the move instead of flagging a
        // delay again. The move uses the request bytes as last written.
        if (req_[0] & kGto) apply_request(now);  // the delayed go-to starts now
    }
    if (!moving_) return;
    // Linear between the two limits: speed byte 51 gives 60 + 390 * 51 / 255 = 138 units per
    // second. It is read on each advance, so a new speed byte also affects a running move.
    const double speed = kSlowest + (kFastest - kSlowest) * req_[4] / 255.0;
    const double step = speed * dt;
    const double before = pos_;
    // The stall stops halfway; arrival is then never reported.
    const double goal = s_.fault == RobotiqFaultKind::Stall ? (start_ + target_) / 2.0 : double(target_);
    pos_ = goal > pos_ ? std::min(goal, pos_ + step) : std::max(goal, pos_ - step);
    // Closing means growing positions. Testing the whole step catches an object between two polls,
    // however far apart they are.
    if (s_.object_at && goal > before && *s_.object_at > before && *s_.object_at <= pos_) {
        pos_ = *s_.object_at;
        moving_ = false;
        obj_ = kObjContactClosing;
        return;
    }
    if (s_.object_at && goal < before && *s_.object_at < before && *s_.object_at >= pos_) {
        pos_ = *s_.object_at;
        moving_ = false;
        obj_ = kObjContactOpening;
        return;
    }
    // Exact comparison works because min and max return the goal itself once the step reaches it.
    if (pos_ == goal) {
        moving_ = false;
        obj_ = s_.fault == RobotiqFaultKind::Stall ? kObjMoving : kObjArrived;
    }
}

// Acts on the request bytes in order of priority: a cleared activate bit resets, a set one
// activates if needed, and only then is a go-to considered.
void RobotiqGripper::apply_request(Clock::time_point now) {
    const bool act = req_[0] & kAct;
    const bool gto = req_[0] & kGto;
    if (!act) {
        sta_ = kStaReset;
        activated_at_.reset();
        moving_ = false;  // the fingers stay where they are, and so does the object flag
        flt_ = gto ? kFltActivateFirst : 0;
        return;
    }
    // The timer starts only from reset, so repeated writes during activation do not prolong it.
    if (sta_ == kStaReset) {
        sta_ = kStaActivating;
        activated_at_ = now;
        flt_ = 0;
    }
    if (!gto) return;
    // The go-to is not lost: advance() applies it when activation completes.
    if (sta_ != kStaActive) {
        flt_ = kFltActionDelayed;
        return;
    }
    flt_ = 0;
    start_ = pos_;
    // Requests beyond the mechanical stops end at the stop, while the status still echoes the
    // requested byte. The open stop must not be greater than the closed stop.
    target_ = std::clamp<int>(req_[3], s_.open_stop, s_.closed_stop);
    // Clears an earlier contact or arrival, so the next status can't show the result of the
    // previous move.
    obj_ = kObjMoving;
    moving_ = true;
}

std::array<std::uint8_t, 6> RobotiqGripper::status_locked(Clock::time_point now) {
    advance(now);
    const bool act = req_[0] & kAct;
    const bool gto = req_[0] & kGto;
    // The Error fault only replaces the reported code; the fingers still move.
    const int flt = s_.fault == RobotiqFaultKind::Error ? s_.fault_code : flt_;
    std::uint8_t current = 0;
    if (moving_) current = kMovingCurrent;
    // In contact the current follows the force byte: 255 gives 64 and 0 gives 1.
    if (obj_ == kObjContactOpening || obj_ == kObjContactClosing) current = std::uint8_t(req_[5] / 4 + 1);
    // Arrived, active and both request bits set give 192 + 48 + 8 + 1 = 0xF9.
    return {std::uint8_t((obj_ << 6) | (sta_ << 4) | (gto ? 0x08 : 0) | (act ? 0x01 : 0)),
            0,
            std::uint8_t(flt & 0x0F),
            req_[3],
            std::uint8_t(std::lround(pos_)),
            current};
}

std::optional<Bytes> RobotiqGripper::handle(ByteView q) {
    std::lock_guard lk(m_);
    if (s_.fault == RobotiqFaultKind::Silent || q.size() < 2) return std::nullopt;
    const auto now = Clock::now();
    const std::uint8_t fc = q[1];
    // Both read functions serve both blocks.
    if (fc == kReadHolding || fc == kReadInput) {
        if (q.size() != 6) return exception(q, kIllegalValue);
        const std::uint16_t addr = bytes_to_u16(q.data() + 2), n = bytes_to_u16(q.data() + 4);
        const bool status = in_block(addr, n, kStatusBase);
        if (!status && !in_block(addr, n, kRequestBase)) return exception(q, kIllegalAddress);
        const auto bytes = status ? status_locked(now) : req_;
        // Two bytes per register, so a read from 0x07D1 starts at status byte 2.
        const std::size_t first = std::size_t(addr - (status ? kStatusBase : kRequestBase)) * 2;
        Bytes out = {q[0], fc, std::uint8_t(2 * n)};
        out.insert(out.end(), bytes.begin() + long(first), bytes.begin() + long(first + 2u * n));
        return out;
    }
    if (fc == kWriteMultiple) {
        if (q.size() < 7) return exception(q, kIllegalValue);
        const std::uint16_t addr = bytes_to_u16(q.data() + 2), n = bytes_to_u16(q.data() + 4);
        if (q[6] != 2 * n || q.size() != 7u + 2u * n) return exception(q, kIllegalValue);
        // A count of zero passes the length test above and is refused here.
        if (!in_block(addr, n, kRequestBase)) return exception(q, kIllegalAddress);
        // Must come before the copy: the time already passed belongs to the old speed byte and the
        // old request.
        advance(now);
        // A partial write leaves the other request bytes as they were, and the call below then
        // applies old and new bytes together.
        std::copy(q.begin() + 7, q.end(), req_.begin() + long(addr - kRequestBase) * 2);
        apply_request(now);
        return Bytes(q.begin(), q.begin() + 6);
    }
    return exception(q, kIllegalFunction);
}

}  // namespace vekta::sim
