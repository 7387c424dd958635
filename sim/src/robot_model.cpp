/*
 * Holds the simulated controller's state: mode, error and warning codes, motor and brake bits, and
 * a register set and fault for each servo slot. Accessors take m_ for the whole of their work, so
 * a snapshot or a status byte describes one moment. Motor and brake calls turn an axis number into
 * a bit mask, while servo calls turn an id into an array index. Active faults take priority over
 * stored registers on reads, and certain register writes clear them instead of storing anything.
 */
#include "vekta_sim/robot_model.hpp"

#include "vekta_sim/frame.hpp"

namespace vekta::sim {

namespace {
constexpr std::array<std::uint16_t, 3> kPositionRegisters = {ServoAddr::COMMAND_POSITION, ServoAddr::POSITION,
                                                             ServoAddr::FEEDBACK_POSITION};
constexpr std::int32_t kResetErrValue = 1;
constexpr std::int32_t kResetPvlValue = 2;

// Servo ids start at 1, so servo 1 is index 0. Id 0 would wrap round to a huge index, so callers
// check the id first.
std::size_t slot(int id) { return static_cast<std::size_t>(id - 1); }
}  // namespace

RobotModel::RobotModel(Identity identity, InitialState initial)
    : identity_(std::move(identity)),
      state_(initial.state),
      mode_(initial.mode),
      error_code_(initial.error_code),
      warn_code_(initial.warn_code),
      cmd_num_(initial.cmd_num),
      servos_{ServoRegisters(1), ServoRegisters(2), ServoRegisters(3), ServoRegisters(4),
              ServoRegisters(5), ServoRegisters(6), ServoRegisters(7), ServoRegisters(8)},
      motion_(std::make_unique<MotionModel>(*this)) {
    // Both masks start equal because an enabled motor has its brake released; a set brake bit
    // means released.
    if (initial.motors_enabled) enable_bits_ = brake_bits_ = joint_mask();
}

RobotSnapshot RobotModel::snapshot() const {
    std::lock_guard lk(m_);
    return {state_, mode_, detection_param_, error_code_, warn_code_, cmd_num_, enable_bits_, brake_bits_};
}

int RobotModel::state() const {
    std::lock_guard lk(m_);
    return state_;
}

void RobotModel::set_state(int state) {
    std::lock_guard lk(m_);
    state_ = state;
}

bool RobotModel::request_state(int request) {
    std::lock_guard lk(m_);
    switch (request) {
        case StateRequest::START:
            state_ = ControllerState::SLEEPING;
            return true;
        case StateRequest::PAUSE:
            state_ = ControllerState::SUSPENDED;
            return true;
        case StateRequest::STOP:
            state_ = ControllerState::STOPPING;
            io_->on_stop();
            return true;
        default:
            return false;
    }
}

int RobotModel::mode() const {
    std::lock_guard lk(m_);
    return mode_;
}

// An invalid mode is turned down before anything changes. An accepted one also replaces the
// detection parameter, so leaving it out erases the value from an earlier call.
bool RobotModel::set_mode(int mode, std::optional<int> detection_param) {
    if (mode < 0 || mode > kMaxMode) return false;
    std::lock_guard lk(m_);
    mode_ = mode;
    detection_param_ = detection_param;
    return true;
}

// Unlike set_mode(), this applies no range check and always drops the detection parameter.
void RobotModel::force_mode(int mode) {
    std::lock_guard lk(m_);
    mode_ = mode;
    detection_param_.reset();
}

int RobotModel::error_code() const {
    std::lock_guard lk(m_);
    return error_code_;
}

void RobotModel::set_error_code(int code) {
    std::lock_guard lk(m_);
    error_code_ = code;
}

int RobotModel::warn_code() const {
    std::lock_guard lk(m_);
    return warn_code_;
}

void RobotModel::set_warn_code(int code) {
    std::lock_guard lk(m_);
    warn_code_ = code;
}

void RobotModel::clean_error() {
    std::lock_guard lk(m_);
    error_code_ = 0;
    // Servo faults go together with the controller error; otherwise reads of CURR_POS would keep
    // returning the old fault code.
    faults_.fill(ServoFault{});
}

void RobotModel::clean_warning() {
    std::lock_guard lk(m_);
    warn_code_ = 0;
}

int RobotModel::cmd_num() const {
    std::lock_guard lk(m_);
    return cmd_num_;
}

void RobotModel::set_cmd_num(int n) {
    std::lock_guard lk(m_);
    cmd_num_ = n;
}

// Joint n maps to bit n-1, so axis 3 gives 0x04. An axis outside the configured joints gives no
// mask, which callers report as failure without touching any state.
std::optional<std::uint8_t> RobotModel::axis_mask(int axis) const {
    if (axis == kAllJoints) return joint_mask();
    if (axis >= 1 && axis <= identity_.axis) return static_cast<std::uint8_t>(1u << (axis - 1));
    return std::nullopt;
}

bool RobotModel::set_motion_enable(int axis, bool enable) {
    const auto mask = axis_mask(axis);
    if (!mask) return false;
    std::lock_guard lk(m_);
    // Enabling a motor releases its brake; disabling engages it.
    if (enable) {
        enable_bits_ |= *mask;
        brake_bits_ |= *mask;
    } else {
        // The complement is computed as an int, so it is narrowed back to eight bits before
        // masking. Clearing axis 3 from 0x7F uses 0xFB and leaves 0x7B.
        enable_bits_ &= static_cast<std::uint8_t>(~*mask);
        brake_bits_ &= static_cast<std::uint8_t>(~*mask);
    }
    return true;
}

// Changes the brake alone, so a brake can be released while its motor stays disabled, until the
// next set_motion_enable() for that axis sets both bits alike again.
bool RobotModel::set_brake(int axis, bool released) {
    const auto mask = axis_mask(axis);
    if (!mask) return false;
    std::lock_guard lk(m_);
    if (released)
        brake_bits_ |= *mask;
    else
        brake_bits_ &= static_cast<std::uint8_t>(~*mask);
    return true;
}

std::uint8_t RobotModel::motor_enable_bits() const {
    std::lock_guard lk(m_);
    return enable_bits_;
}

std::uint8_t RobotModel::brake_bits() const {
    std::lock_guard lk(m_);
    return brake_bits_;
}

// The caller must already hold m_. Every configured joint has to be enabled, so one disabled motor
// makes the whole robot not ready; brake bits play no part.
bool RobotModel::ready_locked() const {
    const bool stopped = state_ == ControllerState::STOPPING || state_ == ControllerState::STOPPED;
    return !stopped && (enable_bits_ & joint_mask()) == joint_mask();
}

bool RobotModel::ready() const {
    std::lock_guard lk(m_);
    return ready_locked();
}

std::uint8_t RobotModel::state_bits() const {
    std::lock_guard lk(m_);
    std::uint8_t bits = 0;
    if (error_code_ != 0) bits |= StateBit::ERROR;
    if (warn_code_ != 0) bits |= StateBit::WARNING;
    // Uses the variant that does not lock, because m_ is already held here and all three bits
    // should come from the same moment.
    if (!ready_locked()) bits |= StateBit::NOT_READY;
    return bits;
}

// Accepts kAllJoints as an id of its own. Register access then uses that id's slot and is not
// spread over the joints, unlike the mask from axis_mask().
bool RobotModel::is_servo(int id) const { return (id >= 1 && id <= identity_.axis) || id == kAllJoints; }

std::optional<std::int32_t> RobotModel::read_servo_register(int id, std::uint16_t addr) const {
    if (!is_servo(id)) return std::nullopt;
    std::lock_guard lk(m_);
    const auto& fault = faults_[slot(id)];
    // An active fault code hides the stored value of this register until the fault is cleared; the
    // other registers still read normally.
    if (base_address(addr) == ServoAddr::CURR_POS && fault.code != 0) return fault.code;
    return servos_[slot(id)].read(addr);
}

bool RobotModel::write_servo_register(int id, std::uint16_t addr, std::int32_t value) {
    if (!is_servo(id)) return false;
    std::lock_guard lk(m_);
    auto& fault = faults_[slot(id)];
    switch (base_address(addr)) {
        case ServoAddr::RESET_ERR:
            // Only the matching value clears the fault. Other values are still acknowledged with
            // true, and nothing is stored in the register.
            if (value == kResetErrValue) fault = ServoFault{};
            return true;
        case ServoAddr::RESET_PVL:
            // Narrower than RESET_ERR: a fault with a different code survives this reset.
            if (value == kResetPvlValue && fault.code == kPositionValueLost) fault = ServoFault{};
            return true;
        default:
            servos_[slot(id)].write(addr, value);
            return true;
    }
}

std::optional<std::int32_t> RobotModel::read_servo_error_path(int id, std::uint16_t addr) const {
    const auto value = read_servo_register(id, addr);
    if (!value) return std::nullopt;
    // Moves the low 16 bits to the upper half and drops the rest, so 0x00120034 becomes
    // 0x00340000. The unsigned cast keeps the shift well defined for negative values.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(*value) & 0xFFFFu) << 16);
}

bool RobotModel::zero_servo(int axis) {
    const auto mask = axis_mask(axis);
    if (!mask) return false;
    std::lock_guard lk(m_);
    for (int j = 1; j <= identity_.axis; ++j) {
        if (!(*mask & (1u << (j - 1)))) continue;
        // Writes zero to all three position registers of a selected joint, so commanded and
        // reported positions agree afterwards.
        for (auto addr : kPositionRegisters) servos_[slot(j)].write(addr, 0);
    }
    return true;
}

// Faults are kept apart from the registers and survive this call; clean_error() clears those.
void RobotModel::reset_servo_registers() {
    std::lock_guard lk(m_);
    for (auto& s : servos_) s.reset();
}

ServoFault RobotModel::servo_fault(int id) const {
    // The bound is the number of slots, not the configured joints, so faults can also be held for
    // slots that have no joint. Other ids read as no fault.
    if (id < 1 || id > kServoSlots) return {};
    std::lock_guard lk(m_);
    return faults_[slot(id)];
}

void RobotModel::set_servo_fault(int id, ServoFault fault) {
    if (id < 1 || id > kServoSlots) return;
    std::lock_guard lk(m_);
    faults_[slot(id)] = fault;
}

// Two bytes per slot, status then code, in slot order: servo 2 occupies bytes 2 and 3. Slots
// without a fault are included as well.
std::array<std::uint8_t, 2 * kServoSlots> RobotModel::servo_debug_message() const {
    std::lock_guard lk(m_);
    std::array<std::uint8_t, 2 * kServoSlots> out{};
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        out[2 * i] = faults_[i].status;
        out[2 * i + 1] = faults_[i].code;
    }
    return out;
}

}  // namespace vekta::sim
