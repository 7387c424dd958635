// The simulated linear track.

#include "vekta_sim/linear_track.hpp"

#include <algorithm>
#include <cmath>

namespace vekta::sim {

namespace {
constexpr std::uint8_t kReadHolding = 3;
constexpr std::uint8_t kWriteSingle = 6;
constexpr std::uint8_t kWriteMultiple = 16;
constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;
constexpr int kMaxReadRegisters = 125;
constexpr std::uint16_t kVersion[3] = {1, 4, 2};
// 14 characters, stored one per register without the terminating zero.
constexpr char kSerial[] = "LT00SIM0000001";

std::uint16_t be16(ByteView b, std::size_t at) { return std::uint16_t((b[at] << 8) | b[at + 1]); }
void push16(Bytes& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v & 0xFF));
}
}  // namespace

// An unknown name gives no value, so callers can tell it from "none".
std::optional<TrackFault> track_fault(std::string_view name) {
    if (name == "stuck") return TrackFault::Stuck;
    if (name == "error") return TrackFault::DeviceError;
    if (name == "silent") return TrackFault::Silent;
    if (name == "none") return TrackFault::None;
    return std::nullopt;
}

LinearTrackSlave::LinearTrackSlave(LinearTrackOptions options)
    : o_(options),
      pos_(options.position),
      pos_exact_(options.position),
      at_origin_(options.at_origin),
      speed_(options.speed),
      last_(Clock::now()) {
    for (int i = 0; i < 3; ++i) store_[std::uint16_t(TrackReg::VERSION + i)] = kVersion[i];
    for (int i = 0; i < 14; ++i) store_[std::uint16_t(TrackReg::SN + i)] = std::uint8_t(kSerial[i]);
}

// Moves the track by the time since the last call; the caller holds m_. Travel is summed in
// pos_exact_ and only rounded into pos_, because with frequent polling each step may be less than
// half a count and would be lost if rounded every time.
void LinearTrackSlave::advance_locked(Clock::time_point now) {
    const double dt = std::chrono::duration<double>(now - last_).count();
    // Comes before the early return so that time spent idle or stuck is not turned into a jump
    // later.
    last_ = now;
    if (motion_ == Motion::Idle || o_.fault == TrackFault::Stuck) return;
    // Converts the speed register to mm/s and then to position counts per second.
    const double counts_per_s = speed_ / kTrackSpeedCountsPerMmS * kTrackCountsPerMm;
    const double step = counts_per_s * dt;
    const double gap = double(target_) - pos_exact_;
    // Lands exactly on the target instead of overshooting. A move to the present position ends
    // here on the next advance.
    if (std::abs(gap) <= step) {
        pos_exact_ = target_;
        // Only a finished homing run sets the origin flag, and start_locked() refuses normal moves
        // until it is set.
        if (motion_ == Motion::Homing) at_origin_ = true;
        motion_ = Motion::Idle;
    } else {
        pos_exact_ += gap > 0 ? step : -step;
    }
    pos_ = std::int32_t(std::lround(pos_exact_));
}

// Common entry for moves and homing. It clears the stopped flag even when the start is then
// refused.
void LinearTrackSlave::start_locked(std::int32_t target, Motion kind) {
    stopped_ = false;
    // With this fault each start attempt raises the configured error, so clearing the error helps
    // only until the next start.
    if (o_.fault == TrackFault::DeviceError) {
        error_ = o_.fault_error_code;
        motion_ = Motion::Idle;
        return;
    }
    if (error_ != 0) return;  // a track with an error does not move
    // A normal move needs an enabled track with a known origin; homing needs neither, since it is
    // what establishes the origin.
    if (kind == Motion::Moving && (!enabled_ || !at_origin_)) return;
    target_ = target;
    motion_ = kind;
}

// Live values come from the state and the rest from store_; no value means an illegal address. The
// caller advances first, or position and motion are out of date.
std::optional<std::uint16_t> LinearTrackSlave::read_locked(std::uint16_t addr) const {
    // Negative positions keep their two's complement bits, so -1 reads as 0xFFFF in both halves.
    const auto pos = std::uint32_t(pos_);
    switch (addr) {
        case TrackReg::POS_HIGH:
            return std::uint16_t(pos >> 16);
        case TrackReg::POS_LOW:
            return std::uint16_t(pos & 0xFFFF);
        case TrackReg::MOTION:
            // Bit 0 is set while moving or homing, bit 1 after a stop command. A stopped track
            // reads 2 until the next start.
            return std::uint16_t((motion_ != Motion::Idle ? 1 : 0) | (stopped_ ? 2 : 0));
        case TrackReg::ERROR:
            return error_;
        case TrackReg::ENABLED:
            return std::uint16_t(enabled_ ? 1 : 0);
        case TrackReg::AT_ORIGIN:
            return std::uint16_t(at_origin_ ? 1 : 0);
        case TrackReg::INPUTS:
            return std::uint16_t(o_.sci ? 2 : 0);
        case TrackReg::OUTPUTS:
            return outputs_;
        case TrackReg::SPEED:
            return speed_;
        default:
            break;
    }
    if (auto it = store_.find(addr); it != store_.end()) return it->second;
    return std::nullopt;
}

bool LinearTrackSlave::write_locked(std::uint16_t addr, std::uint16_t value) {
    // Counted before the address is judged, so writes_to() includes refused writes.
    ++writes_[addr];
    switch (addr) {
        case TrackReg::ENABLE:
            enabled_ = value != 0;
            // Disabling ends a move or homing run where it is; enabling again does not resume it.
            if (!enabled_) motion_ = Motion::Idle;
            return true;
        case TrackReg::CLEAR_ERROR:
            if (value == 1) error_ = 0;
            return true;
        case TrackReg::SPEED:
            speed_ = value;
            return true;
        case TrackReg::TARGET_HIGH:
            target_high_ = value;
            return true;
        case TrackReg::TARGET_LOW:
            // The low half starts the move with the high half written last, which is kept between
            // moves. A client that writes only the low half reuses the old high half.
            start_locked(std::int32_t((std::uint32_t(target_high_) << 16) | value), Motion::Moving);
            return true;
        case TrackReg::GO_ORIGIN:
            if (value == 1) {
                // The origin is unknown from here until homing reaches 0.
                at_origin_ = false;
                start_locked(0, Motion::Homing);
            }
            return true;
        case TrackReg::STOP:
            if (value == 1) {
                motion_ = Motion::Idle;
                stopped_ = true;
            }
            return true;
        case TrackReg::OUTPUTS:
            // Two outputs exist, so higher bits are dropped: 7 is kept as 3.
            outputs_ = value & 3;
            return true;
        default:
            break;
    }
    // Stored copies: the serial number and drive parameters; the live copy follows.
    if (addr >= TrackReg::STORED) {
        store_[addr] = value;
        // A write to a stored serial register also updates the live one that clients read, STORED
        // addresses below it.
        if (addr >= TrackReg::SN + TrackReg::STORED && addr < TrackReg::SN + TrackReg::STORED + 14)
            store_[std::uint16_t(addr - TrackReg::STORED)] = value;
        return true;
    }
    if (store_.count(addr) != 0) return false;  // version and serial are read-only
    store_[addr] = value;
    return true;
}

Bytes LinearTrackSlave::exception(ByteView request, std::uint8_t code) const {
    return {request[0], std::uint8_t(request[1] | 0x80), code};
}

// Handles one frame without checksum. A silent track or a frame under two bytes gets no reply; the
// advance before decoding makes reads and writes act on the present position.
std::optional<Bytes> LinearTrackSlave::handle(ByteView request) {
    std::lock_guard lock(m_);
    if (o_.fault == TrackFault::Silent || request.size() < 2) return std::nullopt;
    advance_locked(Clock::now());
    const std::uint8_t function = request[1];
    if (function == kReadHolding) {
        if (request.size() != 6) return exception(request, kIllegalValue);
        const std::uint16_t addr = be16(request, 2);
        const std::uint16_t n = be16(request, 4);
        if (n == 0 || n > kMaxReadRegisters) return exception(request, kIllegalValue);
        Bytes out = {request[0], function, std::uint8_t(2 * n)};
        for (std::uint16_t i = 0; i < n; ++i) {
            const auto v = read_locked(std::uint16_t(addr + i));
            // One unknown register refuses the entire read; the values collected so far are
            // discarded.
            if (!v) return exception(request, kIllegalAddress);
            push16(out, *v);
        }
        return out;
    }
    if (function == kWriteSingle) {
        if (request.size() != 6) return exception(request, kIllegalValue);
        if (!write_locked(be16(request, 2), be16(request, 4))) return exception(request, kIllegalAddress);
        return Bytes(request.begin(), request.end());
    }
    if (function == kWriteMultiple) {
        if (request.size() < 7) return exception(request, kIllegalValue);
        const std::uint16_t addr = be16(request, 2);
        const std::uint16_t n = be16(request, 4);
        // One register needs a byte count of 2 and a frame of 9 bytes.
        if (request[6] != 2 * n || request.size() != std::size_t(7 + 2 * n)) return exception(request, kIllegalValue);
        // Registers take effect one by one in ascending order, so a block holding both target
        // halves sets the high half before the low one starts the move.
        for (std::uint16_t i = 0; i < n; ++i)
            if (!write_locked(std::uint16_t(addr + i), be16(request, 7 + 2 * std::size_t(i))))
                return exception(request, kIllegalAddress);
        return Bytes(request.begin(), request.begin() + 6);
    }
    return exception(request, kIllegalFunction);
}

void LinearTrackSlave::set_fault(TrackFault fault) {
    std::lock_guard lock(m_);
    // Time up to now is settled under the old fault: a track that becomes stuck keeps its travel
    // so far, and one that is freed gains none for the time it was stuck.
    advance_locked(Clock::now());
    o_.fault = fault;
}

void LinearTrackSlave::set_sci(bool high) {
    std::lock_guard lock(m_);
    o_.sci = high;
}

void LinearTrackSlave::set_error(std::uint16_t code) {
    std::lock_guard lock(m_);
    advance_locked(Clock::now());
    error_ = code;
    if (code != 0) motion_ = Motion::Idle;
}

// In-process read that skips handle(), so it works with the Silent fault too.
std::optional<std::uint16_t> LinearTrackSlave::read(std::uint16_t addr) {
    std::lock_guard lock(m_);
    advance_locked(Clock::now());
    return read_locked(addr);
}

std::int32_t LinearTrackSlave::position_counts() {
    std::lock_guard lock(m_);
    advance_locked(Clock::now());
    return pos_;
}

int LinearTrackSlave::writes_to(std::uint16_t addr) const {
    std::lock_guard lock(m_);
    const auto it = writes_.find(addr);
    return it == writes_.end() ? 0 : it->second;
}

}  // namespace vekta::sim
