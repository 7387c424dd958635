// The simulated tool IO board and control-box IO module.

#include "vekta_sim/io_model.hpp"

#include <algorithm>
#include <cmath>

namespace vekta::sim {

namespace {

constexpr std::array<int, 3> kToolBoardVersion = {1, 2, 3};

// Turns the set into a position in reset_on_stop_, so the enumerators must stay within that array.
std::size_t index(IoSet set) { return static_cast<std::size_t>(set); }

double distance(const IoModel::Xyz& a, const IoModel::Xyz& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

/// Applies a select/level word (bit 8+n selects line n, bit n its level) to
/// eight lines starting at `base`.
template <class Word>
Word apply_word(Word lines, std::uint16_t word, int base) {
    for (int n = 0; n < 8; ++n) {
        if (!(word & (0x0100U << n))) continue;
        const auto mask = static_cast<Word>(1U << (base + n));
        lines = (word & (1U << n)) ? static_cast<Word>(lines | mask) : static_cast<Word>(lines & ~mask);
    }
    return lines;
}

}  // namespace

// The board version lives in the ordinary register map, so it is read through the general lookup
// and set_tool_version can replace it later.
IoModel::IoModel() {
    tool_registers_[ToolIoAddr::VERSION_MAJOR] = kToolBoardVersion[0];
    tool_registers_[ToolIoAddr::VERSION_MINOR] = kToolBoardVersion[1];
    tool_registers_[ToolIoAddr::VERSION_REVISION] = kToolBoardVersion[2];
}

// Armed outputs take effect only when this is called; no timer runs in this class. The caller
// supplies both the tool position and the time, and an entry that fires is applied once and then
// dropped.
void IoModel::settle(const Xyz& tcp, Clock::time_point now) {
    std::lock_guard lk(m_);
    std::erase_if(armed_, [&](const Armed& a) {
        // An entry carries either a due time or a position, and the empty one is skipped. Both
        // limits are inclusive: a due time equal to now fires, and so does a distance equal to the
        // radius.
        const bool fire = (a.due && *a.due <= now) || (a.xyz && distance(*a.xyz, tcp) <= a.radius);
        if (fire) apply_locked(a);
        return fire;
    });
}

// --- tool IO board ---------------------------------------------------------------------------------

std::int32_t IoModel::read_tool_register(std::uint16_t addr) const {
    std::lock_guard lk(m_);
    switch (addr) {
        case ToolIoAddr::THIRD_INPUT:
            // The third input is bit 2 of the same byte but has its own address and reads as 0 or
            // 1. With tool_inputs_ at 0b101, this address gives 1 and INPUTS gives 1, as that one
            // masks bit 2 away.
            return (tool_inputs_ >> 2) & 1;
        case ToolIoAddr::INPUTS:
            return tool_inputs_ & 0x03;
        case ToolIoAddr::OUTPUTS:
            return tool_outputs_;
        case ToolIoAddr::ANALOG_IN0:
            return tool_analog_[0];
        case ToolIoAddr::ANALOG_IN1:
            return tool_analog_[1];
        default:
            break;
    }
    const auto it = tool_registers_.find(addr);
    // A register that was never written reads as 0 and is not added to the map.
    return it == tool_registers_.end() ? 0 : it->second;
}

void IoModel::write_tool_register(std::uint16_t addr, std::int32_t value) {
    std::lock_guard lk(m_);
    // A write to this address is a select/level command, not a value to store, so reading it back
    // gives the resulting levels and not the word written.
    if (addr == ToolIoAddr::OUTPUTS) {
        // Only the two outputs exist: select bits of other lines are ignored.
        const auto word = static_cast<std::uint16_t>(value & 0x0303);
        tool_outputs_ = apply_word<std::uint8_t>(tool_outputs_, word, 0);
        return;
    }
    // Writes to the input and analog addresses land in the map as well, but reading those
    // addresses still returns the live fields, so such a write does not change them.
    tool_registers_[addr] = value;
}

void IoModel::set_tool_inputs(std::uint8_t bits) {
    std::lock_guard lk(m_);
    // Only three input lines are kept; higher bits are dropped.
    tool_inputs_ = bits & 0x07;
}

void IoModel::set_tool_analog_raw(int input, std::uint16_t raw) {
    std::lock_guard lk(m_);
    // An index outside the array, negative ones included since they turn into huge unsigned
    // numbers, makes at() throw. Readings above kAdcMax are clamped.
    tool_analog_.at(static_cast<std::size_t>(input)) = std::min(raw, kAdcMax);
}

void IoModel::set_tool_version(std::array<int, 3> version) {
    std::lock_guard lk(m_);
    tool_registers_[ToolIoAddr::VERSION_MAJOR] = version[0];
    tool_registers_[ToolIoAddr::VERSION_MINOR] = version[1];
    tool_registers_[ToolIoAddr::VERSION_REVISION] = version[2];
}

std::uint8_t IoModel::tool_outputs() const {
    std::lock_guard lk(m_);
    return tool_outputs_;
}

// --- control-box IO module -------------------------------------------------------------------------

std::uint16_t IoModel::controller_inputs() const {
    std::lock_guard lk(m_);
    return ctrl_inputs_;
}

void IoModel::set_controller_inputs(std::uint16_t bits) {
    std::lock_guard lk(m_);
    ctrl_inputs_ = bits;
}

std::uint16_t IoModel::controller_outputs() const {
    std::lock_guard lk(m_);
    return ctrl_outputs_;
}

void IoModel::write_controller_outputs(const std::vector<std::uint16_t>& words) {
    std::lock_guard lk(m_);
    for (std::size_t i = 0; i < words.size() && i < 2; ++i)
        ctrl_outputs_ = apply_word<std::uint16_t>(ctrl_outputs_, words[i], static_cast<int>(8 * i));
}

std::uint16_t IoModel::controller_analog_in_raw(int input) const {
    std::lock_guard lk(m_);
    return ctrl_analog_in_.at(static_cast<std::size_t>(input));
}

void IoModel::set_controller_analog_in_raw(int input, std::uint16_t raw) {
    std::lock_guard lk(m_);
    ctrl_analog_in_.at(static_cast<std::size_t>(input)) = std::min(raw, kAdcMax);
}

std::uint16_t IoModel::controller_analog_out_raw(int output) const {
    std::lock_guard lk(m_);
    return ctrl_analog_out_.at(static_cast<std::size_t>(output));
}

void IoModel::set_controller_analog_out_raw(int output, std::uint16_t raw) {
    std::lock_guard lk(m_);
    ctrl_analog_out_.at(static_cast<std::size_t>(output)) = std::min(raw, kAdcMax);
}

// A bad line is reported as false before the lock is taken, whereas the matching getter throws for
// it.
bool IoModel::set_input_function(int line, std::uint8_t fun) {
    if (line < 0 || line >= kControllerLines) return false;
    std::lock_guard lk(m_);
    in_fun_[static_cast<std::size_t>(line)] = fun;
    return true;
}

bool IoModel::set_output_function(int line, std::uint8_t fun) {
    if (line < 0 || line >= kControllerLines) return false;
    std::lock_guard lk(m_);
    out_fun_[static_cast<std::size_t>(line)] = fun;
    return true;
}

std::uint8_t IoModel::input_function(int line) const {
    std::lock_guard lk(m_);
    return in_fun_.at(static_cast<std::size_t>(line));
}

std::uint8_t IoModel::output_function(int line) const {
    std::lock_guard lk(m_);
    return out_fun_.at(static_cast<std::size_t>(line));
}

void IoModel::set_module_status(IoModuleStatus status) {
    std::lock_guard lk(m_);
    status_ = status;
}

// The layout is positional: 2 status bytes, 8 big-endian words and 16 function bytes, 34 in total.
// The wide form only appends to that, so the first 34 bytes mean the same in both forms. The lock
// is held throughout, which keeps all values from one moment.
std::vector<std::uint8_t> IoModel::state_payload(bool wide) const {
    std::lock_guard lk(m_);
    std::vector<std::uint8_t> out = {status_.state, status_.error_code};
    auto word = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    };
    // Functional and configuring states are the same lines here.
    word(ctrl_inputs_);
    word(ctrl_inputs_);
    word(ctrl_outputs_);
    word(ctrl_outputs_);
    word(ctrl_analog_in_[0]);
    word(ctrl_analog_in_[1]);
    word(ctrl_analog_out_[0]);
    word(ctrl_analog_out_[1]);
    out.insert(out.end(), in_fun_.begin(), in_fun_.begin() + 8);
    out.insert(out.end(), out_fun_.begin(), out_fun_.begin() + 8);
    if (wide) {
        // Functions of the lines from 8 up follow as a block, inputs before outputs, rather than
        // joining the lower lines above.
        out.insert(out.end(), in_fun_.begin() + 8, in_fun_.end());
        out.insert(out.end(), out_fun_.begin() + 8, out_fun_.end());
    }
    return out;
}

// --- armed outputs and reset on stop -------------------------------------------------------------

void IoModel::arm_delayed(IoSet set, int line, bool on, double seconds, Clock::time_point now) {
    // Converting to the clock's own unit drops any fraction of a tick. A delay of zero or less is
    // already due, yet still waits for the next settle call.
    const auto due = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::lock_guard lk(m_);
    // The values follow the field order of Armed: set, line, analog flag, level, raw value, due
    // time, position, radius. A delayed entry leaves the position empty so that only time can fire
    // it.
    armed_.push_back({set, line, false, on, 0, due, std::nullopt, 0});
}

void IoModel::arm_position_digital(IoSet set, int line, bool on, const Xyz& xyz, double radius) {
    std::lock_guard lk(m_);
    armed_.push_back({set, line, false, on, 0, std::nullopt, xyz, radius});
}

void IoModel::arm_position_analog(int output, std::uint16_t raw, const Xyz& xyz, double radius) {
    std::lock_guard lk(m_);
    // Analog entries are filed under the controller set, so its reset flag decides whether a stop
    // discards them. The raw value is clamped now because apply_locked stores it unchanged.
    armed_.push_back({IoSet::Controller, output, true, false, std::min(raw, kAdcMax), std::nullopt, xyz, radius});
}

std::size_t IoModel::pending() const {
    std::lock_guard lk(m_);
    return armed_.size();
}

void IoModel::set_reset_on_stop(IoSet set, bool on) {
    std::lock_guard lk(m_);
    reset_on_stop_[index(set)] = on;
}

bool IoModel::reset_on_stop(IoSet set) const {
    std::lock_guard lk(m_);
    return reset_on_stop_[index(set)];
}

// Each set is handled by its own flag: its outputs go to zero and its armed entries are discarded.
// Without the flag, outputs keep their levels and armed entries can still fire after the stop.
void IoModel::on_stop() {
    std::lock_guard lk(m_);
    if (reset_on_stop_[index(IoSet::Controller)]) {
        ctrl_outputs_ = 0;
        ctrl_analog_out_ = {};
    }
    if (reset_on_stop_[index(IoSet::Tool)]) tool_outputs_ = 0;
    // Dropping the entries under the same lock as the zeroing prevents a later settle from
    // switching an output back on after the reset.
    std::erase_if(armed_, [&](const Armed& a) { return reset_on_stop_[index(a.set)]; });
}

// The caller must already hold the lock; settle calls this from inside its own locked section.
void IoModel::apply_locked(const Armed& a) {
    if (a.analog) {
        ctrl_analog_out_.at(static_cast<std::size_t>(a.line)) = a.raw;
        return;
    }
    set_output_locked(a.set, a.line, a.on);
}

void IoModel::set_output_locked(IoSet set, int line, bool on) {
    if (set == IoSet::Tool) {
        const auto mask = static_cast<std::uint8_t>(1U << line);
        tool_outputs_ =
            on ? static_cast<std::uint8_t>(tool_outputs_ | mask) : static_cast<std::uint8_t>(tool_outputs_ & ~mask);
    } else {
        const auto mask = static_cast<std::uint16_t>(1U << line);
        ctrl_outputs_ =
            on ? static_cast<std::uint16_t>(ctrl_outputs_ | mask) : static_cast<std::uint16_t>(ctrl_outputs_ & ~mask);
    }
}

}  // namespace vekta::sim
