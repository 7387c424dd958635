// Servo register reads and writes, zeroing, error clearing and the
// single-register getters.

#include "vekta/robot/servo.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace vekta {

namespace {

namespace SC = VCONF::ServoConf;

// With id_check a missing id gets the 1-7 message; without it, any id that is present passes.
// Callers dereference both optionals after this returns.
void check_register_args(std::optional<int> servo_id, std::optional<int> addr, bool id_check) {
    if (id_check && (!servo_id || *servo_id < 1 || *servo_id > 7)) throw std::invalid_argument(ServoArgText::ID_1_7);
    if (!servo_id) throw std::invalid_argument(ServoArgText::ID_MISSING);
    if (!addr) throw std::invalid_argument(ServoArgText::ADDR_MISSING);
    // The address travels as 16 bits: a wider one would silently reach another register.
    if (*addr < 0 || *addr > 0xFFFF) throw std::invalid_argument(ServoArgText::ADDR_RANGE);
}

// Only the presence of the value is checked here, not its range.
void check_write_args(std::optional<int> servo_id, std::optional<int> addr, std::optional<double> value,
                      bool id_check) {
    check_register_args(servo_id, addr, id_check);
    if (!value) throw std::invalid_argument(ServoArgText::VALUE_MISSING);
}

// The registers behind the single-register getters.
struct RegisterSpec {
    int addr;
    // Selects the read routine in read_register.
    int width;  // 16 or 32 bits
};
constexpr RegisterSpec kState{0, 16};
constexpr RegisterSpec kRotateSpeed{1, 16};
constexpr RegisterSpec kCurrentPercentage{2, 16};
constexpr RegisterSpec kCurrent{3, 16};
constexpr RegisterSpec kCommandPosition{4, 32};
constexpr RegisterSpec kPosition{6, 32};
constexpr RegisterSpec kPositionDeviation{8, 32};
constexpr RegisterSpec kElectricalAngle{11, 16};
constexpr RegisterSpec kDrv8323Sr0{12, 16};
constexpr RegisterSpec kDrv8323Sr1{13, 16};
// The same register is also the GET_TEMP entry of the PID dump.
constexpr RegisterSpec kTemperature{SC::GET_TEMP, 16};
constexpr RegisterSpec kAlarmCode{SC::ERR_CODE, 16};
constexpr RegisterSpec kAlarmCurrent{16, 16};
constexpr RegisterSpec kAlarmSpeed{17, 16};
constexpr RegisterSpec kAlarmVoltage{18, 16};
constexpr RegisterSpec kBusVoltage{24, 16};
constexpr RegisterSpec kMuState{30, 16};
constexpr RegisterSpec kMuAlarmCount{31, 16};
constexpr RegisterSpec kFeedbackPosition{64, 32};

// Current and bus voltage are kept in hundredths; scaled also when the read failed.
constexpr double kHundredths = 100.0;

}  // namespace

// --- register access -------------------------------------------------------------------------

int Servo::set_servo_addr_16(std::optional<int> servo_id, std::optional<int> addr, std::optional<double> value,
                             bool id_check) {
    // Runs before the command is issued, so bad arguments throw without any traffic and the
    // dereferences in the lambda always have a value.
    check_write_args(servo_id, addr, value, id_check);
    return guarded_cmd([&](VobusCmd& cmd) {
        const int code = cmd.servo_addr_w16(*servo_id, *addr, *value).code;
        // Logged after the command, because the log entry includes its result code.
        api_log(fmt::format("set_servo_addr_16(servo_id={}, addr={}, value={})", *servo_id, *addr, *value), code);
        return code;
    });
}

std::pair<int, int> Servo::get_servo_addr_16(std::optional<int> servo_id, std::optional<int> addr, bool id_check) {
    check_register_args(servo_id, addr, id_check);
    // The value is returned beside the code even when the code is not 0. The PID dump of a single
    // servo relies on this, as it keeps values whatever their code.
    return guarded_cmd([&](VobusCmd& cmd) {
        const auto ret = cmd.servo_addr_r16(*servo_id, *addr);
        // at() throws std::out_of_range on an empty reply instead of reading past its end.
        return std::pair{ret.code, ret.values.at(0)};
    });
}

int Servo::set_servo_addr_32(std::optional<int> servo_id, std::optional<int> addr, std::optional<double> value,
                             bool id_check) {
    // Same checks and order as the 16-bit write; only the command differs.
    check_write_args(servo_id, addr, value, id_check);
    return guarded_cmd([&](VobusCmd& cmd) {
        const int code = cmd.servo_addr_w32(*servo_id, *addr, *value).code;
        api_log(fmt::format("set_servo_addr_32(servo_id={}, addr={}, value={})", *servo_id, *addr, *value), code);
        return code;
    });
}

std::pair<int, int> Servo::get_servo_addr_32(std::optional<int> servo_id, std::optional<int> addr, bool id_check) {
    check_register_args(servo_id, addr, id_check);
    // Value and code are handed on together here too: get_servo_error_code needs the value exactly
    // when the code is HAS_ERROR.
    return guarded_cmd([&](VobusCmd& cmd) {
        const auto ret = cmd.servo_addr_r32(*servo_id, *addr);
        return std::pair{ret.code, ret.values.at(0)};
    });
}

// Accepts 8 as well, unlike register access with id_check on, which ends at 7. The id goes to the
// controller in a single command, with no loop over joints here.
int Servo::set_servo_zero(std::optional<int> servo_id) {
    if (!servo_id || *servo_id < 1 || *servo_id > 8) throw std::invalid_argument(ServoArgText::ID_1_8);
    return guarded_cmd([&](VobusCmd& cmd) {
        const int code = cmd.servo_set_zero(*servo_id);
        api_log(fmt::format("set_servo_zero(servo_id={})", *servo_id), code);
        return code;
    });
}

// Clears one servo by writing 1 to its reset register, the same write that ends
// clean_servo_pvl_err. A missing id is refused by the checks in set_servo_addr_16.
int Servo::clean_servo_error(std::optional<int> servo_id) { return set_servo_addr_16(servo_id, SC::RESET_ERR, 1); }

// --- single registers ------------------------------------------------------------------------------

std::pair<int, int> Servo::read_register(std::optional<int> servo_id, int addr, int width) {
    // Any width other than 32 is read as 16 bits. The id check follows the default of the called
    // method, since none is passed.
    return width == 32 ? get_servo_addr_32(servo_id, addr) : get_servo_addr_16(servo_id, addr);
}

// Defines a getter that returns code and raw value untouched. For example, get_servo_position(2)
// becomes read_register(2, 6, 32) and so a 32-bit read of address 6. The macro names its argument
// twice, which is harmless for the constants used here. Registers that need scaling have their own
// methods below.
#define VEKTA_SERVO_GETTER(name, reg)                              \
    std::pair<int, int> Servo::name(std::optional<int> servo_id) { \
        return read_register(servo_id, (reg).addr, (reg).width);   \
    }

VEKTA_SERVO_GETTER(get_servo_state, kState)
VEKTA_SERVO_GETTER(get_servo_rotate_speed, kRotateSpeed)
VEKTA_SERVO_GETTER(get_servo_current_percentage, kCurrentPercentage)
VEKTA_SERVO_GETTER(get_servo_command_position, kCommandPosition)
VEKTA_SERVO_GETTER(get_servo_position, kPosition)
VEKTA_SERVO_GETTER(get_servo_position_deviation, kPositionDeviation)
VEKTA_SERVO_GETTER(get_servo_electrical_angle, kElectricalAngle)
VEKTA_SERVO_GETTER(get_servo_drv8323_sr0_register, kDrv8323Sr0)
VEKTA_SERVO_GETTER(get_servo_drv8323_sr1_register, kDrv8323Sr1)
VEKTA_SERVO_GETTER(get_servo_temperature, kTemperature)
VEKTA_SERVO_GETTER(get_servo_alarm_code, kAlarmCode)
VEKTA_SERVO_GETTER(get_servo_alarm_current, kAlarmCurrent)
VEKTA_SERVO_GETTER(get_servo_alarm_speed, kAlarmSpeed)
VEKTA_SERVO_GETTER(get_servo_alarm_voltage, kAlarmVoltage)
VEKTA_SERVO_GETTER(get_servo_mu_state, kMuState)
VEKTA_SERVO_GETTER(get_servo_mu_alarm_count, kMuAlarmCount)
VEKTA_SERVO_GETTER(get_servo_feedback_position, kFeedbackPosition)

#undef VEKTA_SERVO_GETTER

std::pair<int, double> Servo::get_servo_current(std::optional<int> servo_id) {
    // Written out because the result is scaled: a raw 250 becomes 2.5. Dividing by a double keeps
    // the fraction that integer division would drop.
    const auto [code, value] = read_register(servo_id, kCurrent.addr, kCurrent.width);
    return {code, value / kHundredths};
}

std::pair<int, double> Servo::get_servo_bus_voltage(std::optional<int> servo_id) {
    // Scaled like the current, so a raw 4810 becomes 48.1; the code is passed on unchanged and
    // must be checked before the value is used.
    const auto [code, value] = read_register(servo_id, kBusVoltage.addr, kBusVoltage.width);
    return {code, value / kHundredths};
}

}  // namespace vekta
